#include "core/widgets/choice_chip.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/ink.h"

#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QKeyEvent>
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
// The least of a label a narrowed chip shows: a few letters and the ellipsis.
constexpr qreal kLeastLabel = 64;
} // namespace

ChoiceChip::ChoiceChip(const QString& label, bool selected, QWidget* parent)
    : InkButton<>(parent)
    , m_selected(selected) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A chip wider than its row would make the row, and all that holds it, wider than the
    // window: every height below would then be measured for a width it does not have.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

namespace {

// The chips of one group: the selected one (or the first) takes Tab, the arrows go along.
class ChipGroup : public QObject {
public:
    explicit ChipGroup(const QList<ChoiceChip*>& chips)
        : QObject(chips.first()) {
        for (ChoiceChip* chip : chips) {
            m_chips.append(chip);
            chip->installEventFilter(this);
        }
        settle(nullptr);
    }
    // The Tab stop: the chip with the focus, else the selected one, else the first.
    void settle(ChoiceChip* focused) {
        m_chips.removeAll(nullptr);
        ChoiceChip* stop = focused;
        for (const QPointer<ChoiceChip>& c : m_chips)
            if (!stop && c->isSelected())
                stop = c;
        if (!stop && !m_chips.isEmpty())
            stop = m_chips.first();
        for (const QPointer<ChoiceChip>& c : m_chips)
            c->setFocusPolicy(c == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* chip = static_cast<ChoiceChip*>(watched);
        if (event->type() == QEvent::FocusIn) {
            settle(chip);
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the group: Tab comes back to what is chosen.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    for (const QPointer<ChoiceChip>& c : m_chips)
                        if (c && c->hasFocus())
                            return;
                    settle(nullptr);
                },
                Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const int step = key == Qt::Key_Right || key == Qt::Key_Down ? 1
                             : key == Qt::Key_Left || key == Qt::Key_Up  ? -1
                                                                         : 0;
            if (step != 0) {
                m_chips.removeAll(nullptr);
                const qsizetype at = m_chips.indexOf(chip);
                const qsizetype to = at + step;
                if (at >= 0 && to >= 0 && to < m_chips.size() && m_chips[to]->isEnabled()) {
                    m_chips[to]->setFocusPolicy(Qt::StrongFocus);
                    m_chips[to]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                }
                return true;
            }
        }
        return false;
    }

private:
    QList<QPointer<ChoiceChip>> m_chips;
};

} // namespace

void ChoiceChip::groupForTab(const QList<ChoiceChip*>& chips) {
    if (chips.isEmpty())
        return;
    auto* group = new ChipGroup(chips);
    for (ChoiceChip* chip : chips)
        chip->m_group = group;
}

void ChoiceChip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
    // The Tab stop of a group follows the choice while the group has not the focus.
    if (auto* group = static_cast<ChipGroup*>(m_group.data()); group && !hasFocus())
        group->settle(nullptr);
}

namespace {
// The room around the label: the leading pad, with the check when selected, and the trailing one.
qreal padsAround(bool selected) {
    return selected ? kPadWithIcon + kCheck + kGap + kPad : 2 * kPad;
}
} // namespace

QSize ChoiceChip::sizeHint() const {
    const qreal label = textWidth(text(), AppContext(this).text().labelLarge);
    return QSize(int(std::ceil(padsAround(m_selected) + label)), int(kHeight));
}

QSize ChoiceChip::minimumSizeHint() const {
    const int least = int(std::ceil(padsAround(m_selected) + kLeastLabel));
    return {std::min(sizeHint().width(), least), int(kHeight)};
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
    if (showsFocus())
        drawRoundedBox(p, r.adjusted(1, 1, -1, -1), kRadius - 1, QColor(), fixed::focusRing(),
                       metrics::focusRingWidth);
}

} // namespace ovra::ui
