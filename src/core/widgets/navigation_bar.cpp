/*
 * Draws a row of equally wide destinations and turns a left click on one into the `selected`
 * signal. Mouse handlers map a position to an index through `indexAt` and keep hover and press
 * state, which `paintEvent` reads along with the current index. A click does not move the
 * selection: whoever receives the signal calls `setCurrentIndex`, which emits nothing.
 */
#include "core/widgets/navigation_bar.h"

#include "core/theme/paint.h"

#include <QMouseEvent>
#include <QPainter>

namespace ovra::ui {

namespace {
constexpr qreal kIndicatorW = 64;
constexpr qreal kIndicatorH = 32;
constexpr qreal kLabelGap = 4;
constexpr qreal kLabelLine = 16;
} // namespace

NavigationBar::NavigationBar(QWidget* parent)
    : ThemedWidget(parent) {
    // Without tracking, moves arrive only while a button is down and hover would never show.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void NavigationBar::setItems(const QList<Item>& items) {
    m_items = items;
    // A shorter list can leave the old index past its end; the selection then returns to the first
    // destination.
    if (m_current >= m_items.size())
        m_current = 0;
    update();
}

void NavigationBar::setCurrentIndex(int index) {
    if (index == m_current)
        return;
    m_current = index;
    update();
}

QSize NavigationBar::sizeHint() const {
    return QSize(360, int(metrics::bottomNavHeight));
}

QRect NavigationBar::itemRect(int index) const {
    if (m_items.isEmpty() || index < 0 || index >= m_items.size())
        return {};
    const qreal w = width() / qreal(m_items.size());
    // Rounds outwards, so neighbours can share a pixel column: 100 wide with 3 items gives 0–33
    // and 33–66.
    return QRectF(index * w, 0, w, height()).toAlignedRect();
}

int NavigationBar::indexAt(const QPoint& pos) const {
    if (m_items.isEmpty() || !rect().contains(pos))
        return -1;
    // Integer division picks the cell: at 360 wide with 4 items, x = 100 gives 400 / 360 = 1.
    return std::clamp(int(pos.x() * m_items.size() / std::max(1, width())), 0,
                      int(m_items.size()) - 1);
}

void NavigationBar::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.surface);
    const qreal block = kIndicatorH + kLabelGap + kLabelLine;
    // Centres icon and label as one block of 32 + 4 + 16 = 52; a height of 68 leaves 8 above.
    const qreal top = (height() - block) / 2;
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF cell = itemRect(i);
        const bool sel = i == m_current;
        const QRectF indicator(cell.center().x() - kIndicatorW / 2, top, kIndicatorW, kIndicatorH);
        if (sel)
            drawRoundedBox(p, indicator, kIndicatorH / 2, c.brandBg);
        else if (i == m_hover || i == m_pressed)
            drawRoundedBox(p, indicator, kIndicatorH / 2, c.surfaceMuted);
        drawIcon(p, indicator, m_items[i].icon, metrics::bottomNavIcon,
                 sel ? c.brandFg : c.textMuted);
        const TextStyle label{metrics::bottomNavLabel,
                              sel ? 600 : 500,
                              kLabelLine,
                              0,
                              sel ? c.brandFg : c.textMuted,
                              false};
        drawTextLine(
            p,
            QRectF(cell.left() + 2, indicator.bottom() + kLabelGap, cell.width() - 4, kLabelLine),
            m_items[i].label, label, Qt::AlignHCenter);
    }
}

void NavigationBar::mouseMoveEvent(QMouseEvent* e) {
    const int i = indexAt(e->position().toPoint());
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void NavigationBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = indexAt(e->position().toPoint());
    update();
}

void NavigationBar::mouseReleaseEvent(QMouseEvent* e) {
    const int i = indexAt(e->position().toPoint());
    // Kept before the reset, since the press ends whichever button is released; sliding to another
    // destination before letting go selects nothing.
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    if (e->button() == Qt::LeftButton && i >= 0 && i == pressed)
        Q_EMIT selected(i);
}

void NavigationBar::leaveEvent(QEvent*) {
    m_hover = -1;
    update();
}

} // namespace ovra::ui
