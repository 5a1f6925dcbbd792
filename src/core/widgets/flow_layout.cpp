/*
 * Places items in rows that wrap at the available width. Measuring and placing share one routine,
 * doLayout: heightForWidth runs it without touching the items, setGeometry runs it to move them,
 * so both break lines at the same points for the same width. The layout owns the items in its
 * list, and empty ones (hidden widgets, for instance) take neither room nor spacing.
 */
#include "core/widgets/flow_layout.h"

#include <QWidget>

namespace ovra::ui {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_h(hSpacing)
    , m_v(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt unlinks the item before it is deleted and returns null once the list is empty, which
    // ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::setSpacings(int horizontal, int vertical) {
    if (horizontal == m_h && vertical == m_v)
        return;
    m_h = horizontal;
    m_v = vertical;
    invalidate();
}

void FlowLayout::setLineAlignment(Qt::Alignment align) {
    m_lineAlign = align & Qt::AlignHorizontal_Mask;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}
int FlowLayout::count() const {
    return int(m_items.size());
}
QLayoutItem* FlowLayout::itemAt(int index) const {
    // QList::value gives null for an index out of range, which Qt relies on when it walks a layout
    // until itemAt returns null.
    return m_items.value(index);
}
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}
bool FlowLayout::hasHeightForWidth() const {
    return true;
}
int FlowLayout::heightForWidth(int width) const {
    // The zero height does no harm: doLayout reads only the position and width of the area.
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // The widest item decides, not the sum, because each item can have a line to itself.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int w = 0;
    int h = 0;
    bool first = true;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        w += (first ? 0 : m_h) + s.width();
        h = std::max(h, s.height());
        first = false;
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    // Items wait here until their line is complete, as aligning and centring them needs the width
    // and height of the whole line.
    QList<Placed> line;
    int y = area.y();
    int lineWidth = 0;
    int lineHeight = 0;
    auto flush = [&] {
        if (line.isEmpty())
            return;
        int x = area.x();
        if (m_lineAlign & Qt::AlignRight)
            x = area.right() + 1 - lineWidth;
        else if (m_lineAlign & Qt::AlignHCenter)
            x = area.x() + (area.width() - lineWidth) / 2;
        if (apply) {
            for (const Placed& p : line) {
                // Items of one line share its height and sit centred in it.
                const int dy = (lineHeight - p.size.height()) / 2;
                p.item->setGeometry(QRect(QPoint(x, y + dy), p.size));
                x += p.size.width() + m_h;
            }
        }
        // Advances when only measuring too, since the returned height is taken from y.
        y += lineHeight + m_v;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize s = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
        // An item wider than the area is narrowed to it, even below its minimum width. The height
        // is asked for afterwards so that it matches the final width.
        s.setWidth(std::min(s.width(), std::max(area.width(), 0)));
        if (item->hasHeightForWidth())
            s.setHeight(item->heightForWidth(s.width()));
        // With an area of 100 and a gap of 8, items of 50 and 40 need 98 and share a line; 50 and
        // 45 need 103 and wrap.
        const int needed = line.isEmpty() ? s.width() : lineWidth + m_h + s.width();
        if (!line.isEmpty() && needed > area.width())
            flush();
        lineWidth = line.isEmpty() ? s.width() : lineWidth + m_h + s.width();
        lineHeight = std::max(lineHeight, s.height());
        line.append({item, s});
    }
    flush();
    const int used = y - area.y();
    // Each flush adds a gap below its line, so the last one is taken off: two lines of 20 with a
    // gap of 8 advance y by 56 and give 48.
    return (used > 0 ? used - m_v : 0) + m.top() + m.bottom();
}

} // namespace ovra::ui
