/*
 * Draws a coach's seats as places inside a bus outline, scales that map to a width and explains
 * its colours. build() makes the cells from the map's rows, refresh() gives them kind, tooltip and
 * tappability from the seats, and place() positions them with the same Geometry that paintEvent()
 * uses for the outline. The cells have to stay in step with the rows they were built from, so a
 * change of layout or cell size goes through build() again. Mouse and keyboard taps meet in the
 * cell's clicked handler, which calls onTap; the selection itself changes through setSelected().
 */
#include "features/departures/seat_map_view.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/card_shadow.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/rich_label.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Milliseconds a place takes to fade from one kind's colours to the next.
constexpr int kKindMs = 140;

QString placeText(const QString& number) {
    return QStringLiteral("Place ") + number;
}

} // namespace

// The one source of seat colours for the map and the legend, so the two agree.
SeatColors SeatColors::of(SeatKind kind, const AppColors& c) {
    switch (kind) {
    case SeatKind::free:
        return {c.seatFree, c.borderStrong, c.textSecondary};
    case SeatKind::selected:
        return {c.brand, c.brand, QColor(Qt::white)};
    case SeatKind::sold:
        return {c.seatSold, c.border, c.textMuted};
    case SeatKind::online:
        return {c.infoBg, c.infoLine, c.infoFg};
    case SeatKind::unpaid:
        return {c.warningBg, c.warningLine, c.warningFg};
    }
    // Reached by a value outside the enumerators, which gets the colours of a free place.
    return {c.seatFree, c.borderStrong, c.textSecondary};
}

// ---------------------------------------------------------------------------------------

SeatCell::SeatCell(QString number, qreal size, QWidget* parent)
    : InkButton<>(parent)
    , m_number(std::move(number))
    , m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click must not move the focus here: the map as a whole holds the keyboard and rings a
    // place itself.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(placeText(m_number));
    m_anim.setDuration(kKindMs);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    // Each tick moves m_progress from 0 towards 1; currentColors() turns it into a blend at the
    // next paint.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
    // Free and selected seats stand out with the light card shadow.
    CardShadow::attach(this, 0.28 * m_size);
}

void SeatCell::setKind(SeatKind kind) {
    if (kind == m_kind)
        return;
    // Runs before m_kind is overwritten. A change during a fade keeps that fade's starting kind:
    // free to selected, then to sold before the end, fades from free to sold.
    m_from = m_progress >= 1 ? m_kind : m_from;
    m_kind = kind;
    if (kind == SeatKind::free || kind == SeatKind::selected)
        CardShadow::attach(this, 0.28 * m_size);
    else
        CardShadow::detach(this);
    // Stopped before the progress is set, or a running fade would overwrite the 1 given to a
    // hidden place.
    m_anim.stop();
    // A place nobody sees takes its final colours at once; a map already on screen fades its
    // places.
    if (isVisible()) {
        m_progress = 0;
        m_anim.start();
    } else {
        m_progress = 1;
    }
    update();
}

// Disabling the button also makes click() do nothing, so an untappable place never reaches the tap
// handler.
void SeatCell::setTappable(bool on) {
    m_tappable = on;
    setEnabled(on);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Blends each colour by m_progress: at 0 the old kind shows, at 0.5 an even mix, at 1 the new kind
// alone.
SeatColors SeatCell::currentColors() const {
    const AppColors& c = AppContext(this).colors();
    const SeatColors to = SeatColors::of(m_kind, c);
    if (m_progress >= 1)
        return to;
    const SeatColors from = SeatColors::of(m_from, c);
    return {mixColors(from.fill, to.fill, m_progress),
            mixColors(from.border, to.border, m_progress),
            mixColors(from.number, to.number, m_progress)};
}

// Rounded to whole pixels: a cell size of 33.5 asks for 34 by 34.
QSize SeatCell::sizeHint() const {
    const int s = int(std::round(m_size));
    return QSize(s, s);
}

void SeatCell::setRing(bool on) {
    if (on == m_ring)
        return;
    m_ring = on;
    update();
}

// Traces the place clockwise from the top left; the negative sweeps matter because Qt counts arc
// angles counter-clockwise. The radii are capped at half the height so that opposite corners
// cannot overlap.
QPainterPath SeatCell::shape(const QRectF& r) const {
    // Rounded more at the top than at the bottom, like a seat back.
    const qreal top = std::min(0.28 * m_size, r.height() / 2);
    const qreal bottom = std::min<qreal>(6, r.height() / 2);
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0,
               -90);
    path.lineTo(r.left() + bottom, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(r.left(), r.top() + top);
    path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

void SeatCell::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const SeatColors colors = currentColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 1 px border, so that the whole stroke falls inside the widget.
    const QPainterPath path = shape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillPath(path, colors.fill);
    // Painted between the fill and the border, so the press effect covers neither the border nor
    // the number.
    if (m_tappable)
        ink()->paint(p, path, QColor(), ctx.theme().splashColor);
    p.setPen(QPen(colors.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    if (m_ring) {
        // The ring is inset by half its own width for the same reason as the border, and drawn
        // over it.
        const qreal w = metrics::focusRingWidth;
        p.setPen(QPen(fixed::focusRing(), w));
        p.drawPath(shape(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2)));
    }

    // The number scales with the cell, about 14.7 px at a cell size of 46. Weight and strike-out
    // follow the new kind at once, while the colour fades.
    TextStyle style = Tnum::tnum(ctx.text().labelSmall)
                          .withSize(0.32 * m_size)
                          .withWeight(m_kind == SeatKind::selected ? 700 : 600);
    QFont font = style.font();
    font.setStrikeOut(m_kind == SeatKind::sold);
    p.setFont(font);
    p.setPen(colors.number);
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_number);
}

// ---------------------------------------------------------------------------------------

SeatMapView::SeatMapView(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_map(std::move(params.map))
    , m_selected(std::move(params.selected))
    , m_onTap(std::move(params.onTap))
    , m_cell(params.cellSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab only: a tap on a place leaves the keyboard where the agent was typing.
    if (m_onTap)
        setFocusPolicy(Qt::TabFocus);
    build();
}

// Counts the positions of the longest row, blank ones included, since shorter rows share the same
// grid.
int SeatMapView::columnCount() const {
    // Without rows the outline still needs a width, so it takes that of five columns.
    if (m_map.rows.isEmpty())
        return 5;
    qsizetype longest = 0;
    for (const auto& row : m_map.rows)
        longest = std::max(longest, row.size());
    return int(longest);
}

// The order of the tests sets the precedence. Selection wins over the seat's own state, a number
// without a seat looks free, and a passenger who has not paid shows as unpaid even if booked
// online. A seat that is not free but has no passenger counts as sold.
SeatKind SeatMapView::kindOf(const Seat* seat, const QString& number,
                             const std::optional<QString>& selected) {
    if (selected && *selected == number)
        return SeatKind::selected;
    if (!seat || seat->isFree())
        return SeatKind::free;
    if (seat->passenger && !seat->passenger->paid)
        return SeatKind::unpaid;
    if (!seat->passenger || !seat->passenger->online)
        return SeatKind::sold;
    return SeatKind::online;
}

// Without a passenger, a missing seat reads as free like in kindOf(), and a seat that is taken
// reads as unavailable. With one, the name follows the number, then the destination if it is
// known.
QString SeatMapView::tooltipOf(const Seat* seat, const QString& number) {
    if (!seat || !seat->passenger) {
        const bool free = !seat || seat->isFree();
        return placeText(number) +
               (free ? QStringLiteral(" · libre") : QStringLiteral(" · indisponible"));
    }
    QString text = placeText(number) + QStringLiteral(" · ") + seat->passenger->name;
    if (seat->passenger->destination)
        text += QStringLiteral(" → ") + *seat->passenger->destination;
    return text;
}

// Derives the whole layout from the cell size. With cells of 46 and five columns the gap is 7.36,
// the grid 5 × 46 + 4 × 7.36 = 259.44 wide and the outline 259.44 + 2 × 18.4 = 296.24 wide. The
// width is proportional to the cell size, which FittedSeatMap::cellFor() relies on.
SeatMapView::Geometry SeatMapView::geometryAt(qreal cellSize) const {
    const qreal c = cellSize;
    const int cols = columnCount();
    Geometry g{};
    g.gap = 0.16 * c;
    g.gridWidth = cols * c + (cols - 1) * g.gap;
    g.padSide = 0.4 * c;
    g.padTop = 0.35 * c;
    // The floor of 18 leaves room for the front icon, which keeps its size when the cells shrink.
    // It makes the height, unlike the width, not strictly proportional to the cell size.
    g.frontHeight = std::max<qreal>(0.7 * c, 18);
    g.gridTop = g.padTop + g.frontHeight + 0.4 * c;
    // Each row brings its gap, the last one too, so the space behind the rear row is a gap plus
    // 0.4 of a cell.
    const qreal rowsHeight = m_map.rows.size() * (c + g.gap);
    g.outline = QSizeF(g.gridWidth + 2 * g.padSide, g.gridTop + rowsHeight + 0.4 * c);
    return g;
}

// Rounded up, so that a fraction of a pixel does not cut the outline.
QSize SeatMapView::sizeHint() const {
    const Geometry g = geometry();
    return QSize(int(std::ceil(g.outline.width())), int(std::ceil(g.outline.height())));
}

// Searches in row order and returns null when no place has the number, which callers have to
// check.
SeatCell* SeatMapView::cell(const QString& number) const {
    for (SeatCell* c : m_cells)
        if (c->number() == number)
            return c;
    return nullptr;
}

void SeatMapView::setMap(const SeatMap& map) {
    if (map == m_map)
        return;
    // Compared with the rows the cells were built from. When they match, the cells stay and can
    // fade to their new kinds; otherwise the cells no longer fit the grid and are made anew.
    const bool sameLayout = map.rows == m_builtRows;
    m_map = map;
    if (sameLayout)
        refresh();
    else
        build();
}

// Recolours the places without calling onTap, so the owner can set the selection from its own tap
// handler.
void SeatMapView::setSelected(const std::optional<QString>& number) {
    if (number == m_selected)
        return;
    m_selected = number;
    refresh();
}

void SeatMapView::setCellSize(qreal size) {
    // fit() calls this at each resize, so an unchanged size must stop here rather than rebuild the
    // cells.
    if (qFuzzyCompare(size, m_cell))
        return;
    m_cell = size;
    // A cell's size is fixed when it is constructed, so a new size needs new cells.
    build();
}

// m_maxCell is read in the initialiser list, before the params are moved into the view.
FittedSeatMap::FittedSeatMap(SeatMapView::Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_maxCell(params.cellSize) {
    m_view = new SeatMapView(std::move(params), this);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Lets a layout ask heightForWidth(), because a narrower map is also a shorter one.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// The new map may have another number of columns or rows, so the cell size is worked out again and
// the parent layout is told that the height may differ.
void FittedSeatMap::setMap(const SeatMap& map) {
    m_view->setMap(map);
    fit();
    updateGeometry();
}

// Scales the cell by the width at hand over the natural width, then rounds down to a half pixel so
// that the outline still fits. For 200 px, a maximum of 46 and five columns: 46 × 200 / 296.24 is
// about 31.06, which gives 31 and an outline 199.64 wide.
qreal FittedSeatMap::cellFor(int width) const {
    const qreal natural = m_view->outlineAt(m_maxCell).width();
    // A width of zero or less, as before the first layout, gives the full size, as does a width
    // with room to spare.
    if (width <= 0 || natural <= width)
        return m_maxCell;
    // Cells stop shrinking at 8 px, so below that the outline may be wider than the width given.
    return std::max(8.0, std::floor(m_maxCell * width / natural * 2) / 2);
}

int FittedSeatMap::heightForWidth(int width) const {
    return int(std::ceil(m_view->outlineAt(cellFor(width)).height()));
}

QSize FittedSeatMap::sizeHint() const {
    const QSizeF s = m_view->outlineAt(m_maxCell);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

// The zero width lets a layout squeeze the map below its natural width; the height is the one the
// current width needs.
QSize FittedSeatMap::minimumSizeHint() const {
    return QSize(0, heightForWidth(width()));
}

void FittedSeatMap::resizeEvent(QResizeEvent*) {
    fit();
}

// The view is in no layout, so it is sized and centred by hand. The cell size has to be set first
// because the size hint depends on it: 310 px around a view of 297 puts it at x = 6.
void FittedSeatMap::fit() {
    m_view->setCellSize(cellFor(width()));
    const QSize s = m_view->sizeHint();
    m_view->setGeometry((width() - s.width()) / 2, 0, s.width(), s.height());
}

// Replaces every cell. The keyboard's place and the last tap are kept as numbers, not pointers, so
// they still hold for the new cells.
void SeatMapView::build() {
    qDeleteAll(m_cells);
    m_cells.clear();
    m_builtRows = m_map.rows;
    for (const auto& row : m_map.rows) {
        for (const auto& number : row) {
            // A blank position gets no cell, so m_cells is shorter than the grid; place() skips
            // the same positions.
            if (!number)
                continue;
            auto* cell = new SeatCell(*number, m_cell, this);
            // Mouse clicks and the keyboard's click() both arrive here. The guard compares numbers
            // too, so quick taps on two different places both count.
            connect(cell, &QAbstractButton::clicked, this, [this, cell] {
                // The second click of a double click is no tap: it would undo the first.
                if (m_lastTap.isValid() && m_lastTapped == cell->number() &&
                    m_lastTap.elapsed() < QApplication::doubleClickInterval())
                    return;
                // Restarted for accepted taps alone. With an interval of 400 ms, taps on one place
                // at 0, 300 and 500 ms count at 0 and 500.
                m_lastTap.start();
                m_lastTapped = cell->number();
                // Looked up at tap time: the map may have changed since the place was made.
                if (const Seat* seat = m_map.seats.find(cell->number()); seat && m_onTap)
                    m_onTap(*seat);
            });
            m_cells.append(cell);
            // A child made after its parent is on screen stays hidden until it is shown.
            cell->show();
        }
    }
    // The order matters for ring(), which follows once the cells are complete; updateGeometry()
    // then reports a size hint that may have changed.
    refresh();
    place();
    ring();
    updateGeometry();
    update();
}

// Finds the target of a key without moving there. It returns null when no place is tappable or
// none lies that way.
SeatCell* SeatMapView::toward(const SeatCell* from, int key) const {
    const auto tappable = [](const SeatCell* c) { return c->isTappable(); };
    const auto first = std::find_if(m_cells.begin(), m_cells.end(), tappable);
    if (first == m_cells.end())
        return nullptr;
    // A tappable place exists at this point, so the search from the back finds one too.
    const auto last = std::find_if(m_cells.rbegin(), m_cells.rend(), tappable);
    // With no starting place, whatever the key, the first tappable place is the answer.
    if (!from || key == Qt::Key_Home)
        return *first;
    if (key == Qt::Key_End)
        return *last;
    // Left and Right walk the cells in row order, so they run on from the end of one row to the
    // start of the next. They skip untappable places and stop at either end without wrapping
    // round.
    const qsizetype at = m_cells.indexOf(from);
    if (key == Qt::Key_Right || key == Qt::Key_Left) {
        const int step = key == Qt::Key_Right ? 1 : -1;
        for (qsizetype i = at + step; i >= 0 && i < m_cells.size(); i += step)
            if (m_cells[i]->isTappable())
                return m_cells[i];
        return nullptr;
    }
    // Up and down: the nearest row above or below that has a tappable place, then the place
    // of that row nearest across.
    const QPoint centre = from->geometry().center();
    const bool up = key == Qt::Key_Up;
    SeatCell* best = nullptr;
    int bestRow = 0;
    int bestAcross = 0;
    for (SeatCell* c : m_cells) {
        const int dy = c->geometry().center().y() - centre.y();
        // Drops the places in the starting row as well, where dy is 0.
        if (!c->isTappable() || (up ? dy >= 0 : dy <= 0))
            continue;
        const int row = std::abs(dy);
        const int across = std::abs(c->geometry().center().x() - centre.x());
        // Row distance decides before the distance across. With cells of 46 the rows lie about 53
        // px apart, so a place one row down beats one straight below two rows down. On a full tie
        // the earlier, left-hand place stays.
        if (!best || row < bestRow || (row == bestRow && across < bestAcross)) {
            best = c;
            bestRow = row;
            bestAcross = across;
        }
    }
    return best;
}

// Null leaves the current place as it is, so an arrow with nowhere to go changes nothing.
void SeatMapView::setCurrent(SeatCell* c, bool scroll) {
    if (!c)
        return;
    m_current = c->number();
    ring();
    if (!scroll)
        return;
    // From the event loop: a scroll area reached by Tab brings the map's top into view after
    // the map took the focus, which may hide the place.
    QTimer::singleShot(0, this, [this] {
        // Looked up again by number, because the cells may have been rebuilt before the timer
        // fired.
        SeatCell* now = cell(m_current);
        for (QWidget* up = parentWidget(); now && up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(now, 8, 8);
                // The nearest enclosing scroll area is the one that scrolls; outer ones are left
                // alone.
                break;
            }
    });
}

// Goes over all the cells, so the old place loses its ring in the same pass as the new one gains
// it.
void SeatMapView::ring() {
    for (SeatCell* c : m_cells)
        c->setRing(hasFocus() && c->number() == m_current);
}

// The handled keys return without the base class, even when they lead nowhere, so the event is not
// passed on to a parent that might scroll or submit.
void SeatMapView::keyPressEvent(QKeyEvent* e) {
    SeatCell* now = m_current.isEmpty() ? nullptr : cell(m_current);
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        setCurrent(toward(now, e->key()));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored so that a held key taps once. click() goes through the same
        // handler as the mouse, double-tap guard included.
        if (now && now->isTappable() && !e->isAutoRepeat())
            now->click();
        return;
    default:
        ThemedWidget::keyPressEvent(e);
    }
}

void SeatMapView::focusInEvent(QFocusEvent* e) {
    // The chosen place first, else the first free one, else the first that can be tapped.
    SeatCell* start = m_current.isEmpty() ? nullptr : cell(m_current);
    // The place the keyboard was last on comes before the selected one, as long as it still exists
    // and can be tapped.
    if (!start || !start->isTappable())
        start = m_selected ? cell(*m_selected) : nullptr;
    if (!start || !start->isTappable()) {
        start = nullptr;
        for (SeatCell* c : m_cells)
            if (c->isTappable() && c->kind() == SeatKind::free) {
                start = c;
                break;
            }
    }
    // A sheet that opens with the map focused is still moving in: only Tab scrolls to the place.
    const bool byTab = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    // toward() with no start gives the first tappable place, or null when there is none.
    setCurrent(start ? start : toward(nullptr, Qt::Key_Home), byTab);
    // Repeated because setCurrent() returns early on null, while the focus has changed all the
    // same.
    ring();
    ThemedWidget::focusInEvent(e);
}

void SeatMapView::focusOutEvent(QFocusEvent* e) {
    // Qt has already moved the focus when this event arrives, so hasFocus() is false and the ring
    // goes out.
    ring();
    ThemedWidget::focusOutEvent(e);
}

// Brings the cells in line with m_map and m_selected without creating or moving them.
void SeatMapView::refresh() {
    for (SeatCell* cell : m_cells) {
        const Seat* seat = m_map.seats.find(cell->number());
        cell->setKind(kindOf(seat, cell->number(), m_selected));
        cell->setToolTip(tooltipOf(seat, cell->number()));
        // Having a seat is enough, whatever its kind, so onTap can also receive a seat that is
        // sold.
        cell->setTappable(seat != nullptr);
    }
}

// Walks the rows just as build() did and takes the next cell at each numbered position. This holds
// as long as m_map.rows are the rows the cells were built from.
void SeatMapView::place() {
    const Geometry g = geometry();
    const int cols = columnCount();
    // Places spread over the grid width: the first and last touch its edges.
    const qreal step = cols > 1 ? (g.gridWidth - m_cell) / (cols - 1) : 0;
    int index = 0;
    for (int r = 0; r < m_map.rows.size(); ++r) {
        const qreal y = g.gridTop + r * (m_cell + g.gap);
        const auto& row = m_map.rows[r];
        for (int col = 0; col < row.size(); ++col) {
            if (!row[col])
                continue;
            // The index moves on for numbered positions alone, whereas col counts blanks too, so
            // an aisle keeps its width.
            SeatCell* cell = m_cells[index++];
            const qreal x = g.padSide + col * step;
            cell->setGeometry(QRectF(x, y, m_cell, m_cell).toRect());
        }
    }
}

// Paints the coach and its front row; the places are child widgets and appear on top.
void SeatMapView::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    const Geometry g = geometry();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The coach: rounded front, tighter rear corners.
    const QRectF body = QRectF(QPointF(0, 0), g.outline).adjusted(0.75, 0.75, -0.75, -0.75);
    // The front radius grows with the cell, 41.4 at 46, but stays within half the width so that
    // the two front arcs cannot cross.
    const qreal front = std::min(0.9 * m_cell, body.width() / 2);
    const qreal rear = std::min<qreal>(12, body.height() / 2);
    QPainterPath outline;
    outline.moveTo(body.left() + front, body.top());
    outline.lineTo(body.right() - front, body.top());
    outline.arcTo(QRectF(body.right() - 2 * front, body.top(), 2 * front, 2 * front), 90, -90);
    outline.lineTo(body.right(), body.bottom() - rear);
    outline.arcTo(QRectF(body.right() - 2 * rear, body.bottom() - 2 * rear, 2 * rear, 2 * rear), 0,
                  -90);
    outline.lineTo(body.left() + rear, body.bottom());
    outline.arcTo(QRectF(body.left(), body.bottom() - 2 * rear, 2 * rear, 2 * rear), 270, -90);
    outline.lineTo(body.left(), body.top() + front);
    outline.arcTo(QRectF(body.left(), body.top(), 2 * front, 2 * front), 180, -90);
    outline.closeSubpath();
    p.fillPath(outline, c.surfaceSubtle);
    // The body is inset by 0.75, half of this pen, which keeps the stroke inside the widget.
    p.setPen(QPen(c.border, 1.5));
    p.drawPath(outline);

    // Front row: the front mark and "Avant" at the left, the driver's box at the right.
    const QRectF row(g.padSide, g.padTop, g.gridWidth, g.frontHeight);
    // The icon takes 18 px and the text starts at 24, leaving 6 px between them at every cell
    // size.
    drawIcon(p, QRectF(row.left(), row.top(), 18, row.height()), icons::coachFront, 18,
             c.textMuted);
    const TextStyle label = ctx.text().labelSmall.withColor(c.textMuted);
    drawTextLine(p, QRectF(row.left() + 24, row.top(), row.width() / 2, row.height()),
                 QStringLiteral("Avant"), label);
    // One cell wide and flush with the right edge of the grid, so it lines up with the last
    // column. It is centred in height: a cell of 20 makes it 14 high in a front row of 18, hence 2
    // px down.
    const QRectF driver(row.right() - m_cell, row.top() + (row.height() - 0.7 * m_cell) / 2, m_cell,
                        0.7 * m_cell);
    drawRoundedBox(p, driver, 8, c.surfaceMuted, c.border, 1);
    drawTextLine(p, driver, QStringLiteral("Chauff."), label.withSize(10).withLineHeight(14),
                 Qt::AlignHCenter);
}

// ---------------------------------------------------------------------------------------

namespace {

// One line of the legend. The label is a child widget in the layout, while the swatch is painted
// into the left margin kept free for it.
class LegendEntry : public ThemedWidget {
public:
    LegendEntry(SeatKind kind, const QString& label, QWidget* parent)
        : ThemedWidget(parent)
        , m_kind(kind) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 0, 0, 0); // the swatch and its 6 px gap
        row->setSpacing(0);
        m_label = new RichLabel(label, TextLook(TextRole::bodySmall), this);
        m_label->setMaxLines(1);
        row->addWidget(m_label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SeatColors colors = SeatColors::of(m_kind, AppContext(this).colors());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred on the widget's height, so the swatch stays level with the label whatever the
        // font size.
        drawRoundedBox(p, QRectF(0, (height() - 12) / 2.0, 12, 12), 3, colors.fill, colors.border,
                       1);
    }

private:
    SeatKind m_kind;
    RichLabel* m_label;
};

} // namespace

// Lays the entries out in a flow that can wrap in a narrow panel.
SeatLegend::SeatLegend(bool withSelected, QWidget* parent)
    : ThemedWidget(parent) {
    auto* flow = new FlowLayout(this, 16, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const std::pair<SeatKind, QString> entries[] = {
        {SeatKind::free, QStringLiteral("Libre")},
        {SeatKind::selected, QStringLiteral("Choisie")},
        {SeatKind::sold, QStringLiteral("Vendue")},
        {SeatKind::online, QStringLiteral("En ligne")},
        {SeatKind::unpaid, QStringLiteral("À payer")},
    };
    for (const auto& [kind, label] : entries) {
        // A map that is just for viewing has no chosen place to explain.
        if (kind == SeatKind::selected && !withSelected)
            continue;
        flow->addWidget(new LegendEntry(kind, label, this));
        // Collected after the skip, so labels() lists the entries shown, in their order.
        m_labels.append(label);
    }
}

} // namespace ovra::features
