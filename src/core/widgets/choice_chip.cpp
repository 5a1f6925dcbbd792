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
    : Themed<QAbstractButton>(parent)
    , m_selected(selected)
    , m_ink(new Ink(this)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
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
    const qreal label = textWidth(text(), AppContext(this).t().labelLarge);
    const qreal w = m_selected ? kPadWithIcon + kCheck + kGap + label + kPad : 2 * kPad + label;
    return QSize(int(std::ceil(w)), int(kHeight));
}

void ChoiceChip::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.c();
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
    m_ink->paint(p, shape, m_selected ? QColor() : c.surfaceSubtle, c.surfaceMuted);
    const QColor fg = m_selected ? c.brandFg : c.textSecondary;
    qreal x = kPad;
    if (m_selected) {
        drawIcon(p, QRectF(kPadWithIcon, 0, kCheck, r.height()), icons::done, kCheck, fg);
        x = kPadWithIcon + kCheck + kGap;
    }
    drawTextLine(p, QRectF(x, 0, r.width() - x - kPad + 1, r.height()), text(), ctx.t().labelLarge,
                 Qt::AlignLeft, fg);
}

bool ChoiceChip::event(QEvent* e) {
    if (e->type() == QEvent::HoverEnter)
        m_ink->setHovered(true);
    else if (e->type() == QEvent::HoverLeave)
        m_ink->setHovered(false);
    return Themed<QAbstractButton>::event(e);
}

void ChoiceChip::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_ink->press(e->position());
    Themed<QAbstractButton>::mousePressEvent(e);
}

void ChoiceChip::mouseReleaseEvent(QMouseEvent* e) {
    m_ink->release();
    Themed<QAbstractButton>::mouseReleaseEvent(e);
}

} // namespace ovra::ui
