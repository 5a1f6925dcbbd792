#include "core/widgets/choice_chip.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/ink.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace ovra::ui {

namespace {
constexpr qreal kHeight = 32;
constexpr qreal kRadius = 8;
constexpr qreal kPad = 16;
constexpr qreal kPadWithIcon = 8;
constexpr qreal kCheck = 18;
constexpr qreal kGap = 8;
} // namespace

ChoiceChip::ChoiceChip(const QString& label, bool selected, QWidget* parent)
    : InkButton<>(parent)
    , m_selected(selected) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChoiceChip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
}

QSize ChoiceChip::sizeHint() const {
    const qreal label = textWidth(text(), AppContext(this).text().labelLarge);
    const qreal w = m_selected ? kPadWithIcon + kCheck + kGap + label + kPad : 2 * kPad + label;
    return QSize(int(std::ceil(w)), int(kHeight));
}

void ChoiceChip::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    const QRectF r(rect());
    if (m_selected)
        drawRoundedBox(p, r, kRadius, c.brandBg);
    else
        drawRoundedBox(p, r, kRadius, c.surface, c.border, 1);
    QPainterPath shape;
    shape.addRoundedRect(r, kRadius, kRadius);
    ink()->paint(p, shape, m_selected ? QColor() : c.surfaceSubtle, c.surfaceMuted);
    const QColor fg = m_selected ? c.brandFg : c.textSecondary;
    qreal x = kPad;
    if (m_selected) {
        drawIcon(p, QRectF(kPadWithIcon, 0, kCheck, r.height()), icons::done, kCheck, fg);
        x = kPadWithIcon + kCheck + kGap;
    }
    drawTextLine(p, QRectF(x, 0, r.width() - x - kPad + 1, r.height()), text(),
                 ctx.text().labelLarge, Qt::AlignLeft, fg);
}

} // namespace ovra::ui
