/*
 * Presents departures as badges, number tiles, fill cells, tappable tiles and a table, with shared
 * rules for free seats and sales. DeparturesPanel is the outer piece: it shows either a
 * DepartureBoard or a DepartureTiles list, chosen by layout class and available width, and updates
 * the one in place while the form stays the same. Both keep their rows in DepartureRecords, so new
 * values enter through its set(). The width a board needs is noted on the panel, and the choice is
 * checked again from queued calls, outside the resize or rebuild that prompted it.
 */
#include "features/departures/departure_visuals.h"

#include "core/format.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/hscroll.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

// A departed coach without a recorded time reads plain "Parti". A status value outside the cases
// ends at the last line, with a blank label and the neutral tone.
CellBadge departureBadgeCell(const Departure& d) {
    switch (d.status.value()) {
    case DepartureStatus::programme:
        return {QStringLiteral("Prévu ") + format::time(d.departureAt), Tone::info, true};
    case DepartureStatus::embarquement:
        return {QStringLiteral("En chargement"), Tone::success, true};
    case DepartureStatus::retarde:
        return {QStringLiteral("Retardé"), Tone::warning, true};
    case DepartureStatus::parti:
        return {d.departedAt ? QStringLiteral("Parti ") + format::time(*d.departedAt)
                             : QStringLiteral("Parti"),
                Tone::neutral, true};
    case DepartureStatus::arrive:
        return {QStringLiteral("Arrivé"), Tone::neutral, true};
    case DepartureStatus::annule:
        return {QStringLiteral("Annulé"), Tone::danger, true};
    }
    return {QString(), Tone::neutral, true};
}

StatusBadge* departureBadge(const Departure& departure, QWidget* parent) {
    const CellBadge b = departureBadgeCell(departure);
    return new StatusBadge(b.label, b.tone, b.dot, parent);
}

QString departureWhen(const Departure& d) {
    return d.fillMode ? QStringLiteral("Au remplissage")
                      : QStringLiteral("À ") + format::time(d.departureAt);
}

QString departureRoute(const Departure& d) {
    const QString via = d.via();
    return via.isEmpty() ? QStringLiteral("Direct") : QStringLiteral("Via ") + via;
}

// Stops at zero: 52 sold on 50 seats gives 0, not -2, so the figure can be shown as it is. The
// explicit type is needed because std::max takes two arguments of one type and the literal 0 is an
// int.
qint64 freeSeats(const Departure& d) {
    return std::max<qint64>(0, d.capacity - d.sold);
}

bool canSell(const Departure& d) {
    return d.status.isOpen() && freeSeats(d) > 0;
}

// ---------------------------------------------------------------------------------------

DepartureNo::DepartureNo(const Departure& departure, qreal size, QWidget* parent)
    : ThemedWidget(parent)
    , m_text(departure.number ? QString::number(*departure.number) : QStringLiteral("–"))
    , m_open(departure.status.isOpen())
    , m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The number is painted rather than held by a label, so the accessible name is what gives
    // assistive tools its text.
    setAccessibleName(m_text);
}

// Rounds up, so a fractional size such as 36.5 gets 37 pixels and the box is not cut.
QSize DepartureNo::sizeHint() const {
    const int s = int(std::ceil(m_size));
    return QSize(s, s);
}

// Worked out at each paint, so it follows the theme. The size starts at 0.4 of the tile, 17.6 for
// a tile of 44. If the text then measures 1.25 times the room, it becomes 17.6 / 1.25 × 0.98,
// about 13.8; the 0.98 leaves a small margin.
TextStyle DepartureNo::numberStyle() const {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    TextStyle style = Tnum::tnum(ctx.text().labelLarge)
                          .withSize(0.4 * m_size)
                          .withWeight(700)
                          .withColor(m_open ? c.brandFg : c.textSecondary);
    // A number of four digits or more is set smaller to stay whole inside the tile.
    if (const qreal w = textWidth(m_text, style); w > numberRoom())
        style = style.withSize(0.4 * m_size * numberRoom() / w * 0.98);
    return style;
}

void DepartureNo::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box keeps its own size when the widget is taller: a height of 44 with a size of 36 puts
    // it 4 down.
    const QRectF box(0, (height() - m_size) / 2, m_size, m_size);
    drawRoundedBox(p, box, 8, m_open ? c.brandBg : c.surfaceMuted,
                   m_open ? fixed::brandLine() : c.border, 1);
    drawTextLine(p, box, m_text, numberStyle(), Qt::AlignHCenter);
}

// ---------------------------------------------------------------------------------------

qint64 FillCell::percent(qint64 sold, qint64 capacity) {
    // A coach without seats gives 0 instead of a division by zero. Otherwise 1 sold of 8 is 12.5
    // and gives 13. Nothing caps the result: 52 sold of 50 gives 104.
    if (capacity == 0)
        return 0;
    // std::llround rounds halves away from zero; a half is exact in a double quotient.
    return std::llround(double(sold) * 100.0 / double(capacity));
}

// The unrounded share for the meter, with the same guard for a capacity of 0. It passes 1 when
// more is sold than the capacity.
qreal FillCell::ratio(qint64 sold, qint64 capacity) {
    return capacity == 0 ? 0.0 : qreal(sold) / qreal(capacity);
}

// A positive width fixes the cell, cut to whole pixels. Zero or less lets it expand with its
// container, which is how both the tile and the board use it.
FillCell::FillCell(const Departure& d, qreal width, QWidget* parent)
    : ThemedWidget(parent) {
    if (width > 0) {
        setFixedWidth(int(width));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    m_sold = new RichLabel(QString::number(d.sold),
                           TextLook(TextRole::bodyMedium).weight(600).tnum(), this);
    m_capacity = new RichLabel(QStringLiteral(" / ") + QString::number(d.capacity),
                               TextLook(TextRole::bodySmall).tnum(), this);
    m_percent = new RichLabel(QString::number(percent(d.sold, d.capacity)) + QStringLiteral(" %"),
                              TextLook(TextRole::bodySmall).tnum(), this);
    for (RichLabel* l : {m_sold, m_capacity, m_percent})
        l->setMaxLines(1);
    line->addWidget(m_sold, 0, Qt::AlignBottom);
    line->addWidget(m_capacity, 0, Qt::AlignBottom);
    line->addStretch(1);
    // The stretch pushes the percentage to the right edge but can shrink to nothing; this fixed 8
    // keeps the figures apart even then. minimumSizeHint counts the same 8.
    line->addSpacing(8);
    line->addWidget(m_percent, 0, Qt::AlignBottom);
    col->addLayout(line);
    col->addSpacing(6);
    m_meter = new Meter(ratio(d.sold, d.capacity), 6, std::nullopt, this);
    col->addWidget(m_meter);
}

// Keeps a narrowed cell from cutting its figures: labels 20, 30 and 32 wide plus the gap of 8 give
// 90. The sum mirrors the line laid out in the constructor, so a change to its spacing must be
// repeated here. The height stays the one the layout asks for.
QSize FillCell::minimumSizeHint() const {
    const int w = m_sold->sizeHint().width() + m_capacity->sizeHint().width() + 8 +
                  m_percent->sizeHint().width();
    return QSize(w, QWidget::minimumSizeHint().height());
}

QString FillCell::percentText() const {
    return m_percent->text();
}

// ---------------------------------------------------------------------------------------

DepartureTile::DepartureTile(const Departure& d, std::function<void()> onTap,
                             std::function<void()> onSell, QWidget* parent)
    : ThemedWidget(parent)
    , m_ink(new Ink(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    new TapArea(this, m_ink, std::move(onTap));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new DepartureNo(d, 44, this), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* city = new RichLabel(d.toCity, TextLook(TextRole::titleSmall), this);
    city->setMaxLines(1);
    auto* line = new RichLabel(departureRoute(d) + QStringLiteral(" · ") + d.bus.label(),
                               TextLook(TextRole::bodySmall), this);
    line->setMaxLines(1);
    names->addWidget(city);
    names->addWidget(line);
    top->addLayout(names, 1);
    top->addWidget(departureBadge(d, this), 0, Qt::AlignTop);
    col->addLayout(top);

    col->addSpacing(12);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    bottom->addWidget(new FillCell(d, 0, this), 1);
    auto* revenue =
        new RichLabel(format::money(d.revenue), TextLook(TextRole::labelLarge).tnum(), this);
    revenue->setMaxLines(1);
    bottom->addWidget(revenue, 0, Qt::AlignVCenter);
    col->addLayout(bottom);

    // The button needs both a handler and a departure that can be sold, and m_sell is assigned
    // only then. DepartureTiles::kindOf makes the same test to tell the two tile heights apart, so
    // the conditions must change together.
    if (onSell && canSell(d)) {
        col->addSpacing(12);
        Button* sell = filledButton(QStringLiteral("Vendre · ") + QString::number(freeSeats(d)) +
                                        QStringLiteral(" places libres"),
                                    0, this);
        QObject::connect(sell, &QAbstractButton::clicked, this, std::move(onSell));
        col->addWidget(sell);
        m_sell = sell;
    }
}

void DepartureTile::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The hover and splash are limited to the part of the tile inside the panel's clip. An empty
    // clip is skipped, because intersecting with it would leave nothing to paint.
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    const QPainterPath card = Panel::clipFor(this);
    if (!card.isEmpty())
        shape = shape.intersected(card);
    m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
}

// ---------------------------------------------------------------------------------------

QList<Col> DepartureBoard::columns(bool withSell) {
    // The order must match the cells of boardRow. Both add their seventh entry under the same
    // condition, a sale callback being set, so that headers and cells stay in step.
    QList<Col> cols = {
        {.label = QStringLiteral("N°"), .width = 40},
        {.label = QStringLiteral("Destination"), .flex = 5, .minWidth = 150},
        {.label = QStringLiteral("Car"), .flex = 4, .minWidth = 110},
        {.label = QStringLiteral("Statut"), .width = 150},
        {.label = QStringLiteral("Remplissage"), .width = 140},
        {.label = QStringLiteral("Recette"), .width = 96, .align = Qt::AlignRight},
    };
    if (withSell)
        cols.append({.label = QString(), .width = 88, .align = Qt::AlignRight});
    return cols;
}

CellText DepartureBoard::destinationCell(const Departure& d) {
    return CellText{.text = d.toCity,
                    .sub = departureWhen(d) + QStringLiteral(" · ") + departureRoute(d),
                    .strong = true};
}

DepartureBoard::DepartureBoard(QList<Departure> departures, DepartureAction onOpen,
                               DepartureAction onSell, QWidget* parent)
    : ThemedWidget(parent)
    , m_onOpen(std::move(onOpen))
    , m_onSell(std::move(onSell)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_paged = new Paged<Departure>(
        {.items = std::move(departures),
         .builder = [this](const QList<Departure>& page) { return buildPage(page); },
         .unit = QStringLiteral("départs"),
         .pageSize = 20,
         // The page's departures take their new values in place.
         .fill =
             [](QWidget* body, const QList<Departure>& page) {
                 // Expects the nesting buildPage makes: an HScroll around a DataGrid whose model
                 // is a DepartureRecords. If a step does not match, the nulls run down the chain
                 // and false is returned with nothing changed.
                 auto* scroll = qobject_cast<HScroll*>(body);
                 auto* grid = scroll ? qobject_cast<DataGrid*>(scroll->widget()) : nullptr;
                 auto* rows = grid ? qobject_cast<DepartureRecords*>(grid->model()) : nullptr;
                 if (rows)
                     rows->set(page);
                 return rows != nullptr;
             }},
        this);
    col->addWidget(m_paged);
}

void DepartureBoard::setDepartures(QList<Departure> departures) {
    m_paged->setItems(std::move(departures));
}

// Unwraps the page body made by buildPage. It gives null when the body has another form, so
// callers must test the result.
DataGrid* DepartureBoard::grid() const {
    auto* scroll = qobject_cast<HScroll*>(m_paged->body());
    return scroll ? qobject_cast<DataGrid*>(scroll->widget()) : nullptr;
}

// Builds a row in the order of columns(). Widgets are described by factories, and each closure
// holds its own copy of the departure and of the callback it needs, so it does not depend on the
// list or the reference passed in still being there when it runs.
TRow DepartureBoard::boardRow(const Departure& d) const {
    TRow row;
    row.cells = {
        CellControl{.make = [d]() -> QWidget* { return new DepartureNo(d, 36); }},
        destinationCell(d),
        CellText{.text = d.bus.label(),
                 .sub = d.bus.plate + QStringLiteral(" · ") +
                        (d.driver ? d.driver->name : QStringLiteral("sans chauffeur"))},
        departureBadgeCell(d),
        CellControl{.make = [d]() -> QWidget* {
            // The fill takes its column up to 140 and gives up room down to its figures.
            auto* fill = new FillCell(d, 0);
            fill->setMaximumWidth(140);
            return fill;
        }},
        CellControl{.make = [d]() -> QWidget* {
            auto* revenue = new RichLabel(format::money(d.revenue),
                                          TextLook(TextRole::bodyMedium).weight(600).tnum());
            revenue->setMaxLines(1);
            revenue->setAlignment(Qt::AlignRight);
            return revenue;
        }},
    };
    if (m_onSell) {
        if (canSell(d)) {
            row.cells.append(CellControl{.make = [onSell = m_onSell, d]() -> QWidget* {
                Button* sell = outlinedButton(QStringLiteral("Vendre"));
                QObject::connect(sell, &QAbstractButton::clicked, sell, [onSell, d] { onSell(d); });
                return sell;
            }});
        } else {
            // An empty cell stands in for the button, so the row still has seven cells for its
            // seven columns.
            row.cells.append(CellText{});
        }
    }
    // The callback is tested at the tap because calling an empty std::function throws.
    row.onTap = [onOpen = m_onOpen, d] {
        if (onOpen)
            onOpen(d);
    };
    return row;
}

// The row callback reads the model when it is called, so after a refill through set() a row is
// made from the new departure, not from the page given here.
QWidget* DepartureBoard::buildPage(const QList<Departure>& page) {
    auto* rows = new DepartureRecords;
    rows->set(page);
    auto* grid = new DataGrid({.columns = columns(bool(m_onSell)),
                               .wholeColumns = true,
                               .model = rows,
                               .row = [this, rows](int i) { return boardRow(rows->at(i)); }});
    // The grid needs the model at construction, so the model exists first without a parent and
    // gets its owner here; from now on it is destroyed with the grid.
    rows->setParent(grid);
    return new HScroll(grid);
}

// ---------------------------------------------------------------------------------------

DepartureTiles::DepartureTiles(QList<Departure> departures, DepartureAction onOpen,
                               DepartureAction onSell, QWidget* parent)
    : DepartureTiles(new DepartureRecords, std::move(departures), std::move(onOpen),
                     std::move(onSell), parent) {}

// The public constructor delegates here so that the model exists before the LazyColumn base
// receives it. The base is built ahead of m_records and the callbacks, which its lambdas read
// through `this`, so they must not run during its construction. Filling the model therefore comes
// last, when those members are ready.
DepartureTiles::DepartureTiles(DepartureRecords* records, QList<Departure> departures,
                               DepartureAction onOpen, DepartureAction onSell, QWidget* parent)
    : LazyColumn({.build = [this](int row) -> QWidget* { return make(row); },
                  .kindOf = [this](int row) { return kindOf(row); },
                  .kinds = 2,
                  .sameHeightPerKind = true},
                 records, parent)
    , m_records(records)
    , m_onOpen(std::move(onOpen))
    , m_onSell(std::move(onSell)) {
    m_records->setParent(this);
    m_records->set(std::move(departures));
}

// A tile with a sale button is taller, so it forms kind 1 and the others kind 0. The base is told
// that a kind has one height, so this must agree with what the DepartureTile constructor really
// adds.
int DepartureTiles::kindOf(int row) const {
    return m_onSell && canSell(m_records->at(row)) ? 1 : 0;
}

// The unchecked cast holds because this list's rows come from make(), which returns a
// DepartureTile.
QList<DepartureTile*> DepartureTiles::built() const {
    QList<DepartureTile*> out;
    for (QWidget* w : LazyColumn::built())
        out.append(static_cast<DepartureTile*>(w));
    return out;
}

DepartureTile* DepartureTiles::tileAt(int row) {
    return static_cast<DepartureTile*>(rowWidget(row));
}

void DepartureTiles::setDepartures(QList<Departure> departures) {
    m_records->set(std::move(departures));
}

DepartureTile* DepartureTiles::make(int row) {
    const Departure& d = m_records->at(row);
    std::function<void()> sell;
    // Wrapped only when a callback is set. A lambda around an empty one would itself count as set,
    // and the tile would show a button whose click throws.
    if (m_onSell)
        sell = [onSell = m_onSell, d] { onSell(d); };
    return new DepartureTile(
        d,
        [onOpen = m_onOpen, d] {
            if (onOpen)
                onOpen(d);
        },
        std::move(sell));
}

// ---------------------------------------------------------------------------------------

namespace {

// The width the board of a panel needs to show every column whole, once it has been laid out.
constexpr char kBoardWidth[] = "boardMinimumWidth";

// Calls back after each resize of the widget it watches.
class ResizeWatch : public QObject {
public:
    // The watched widget becomes the parent, so the watch needs no other owner and goes when the
    // widget does.
    ResizeWatch(QWidget* watched, std::function<void()> onResize)
        : QObject(watched)
        , m_onResize(std::move(onResize)) {
        watched->installEventFilter(this);
    }
    // Returning false lets the event go on to the widget, which still has to handle its own
    // resize.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize)
            m_onResize();
        return false;
    }

private:
    std::function<void()> m_onResize;
};

// The width is stored on the panel, not on the board, so it outlasts the board. Once tiles have
// replaced it this function does nothing, and showsTiles still has the last width to judge whether
// a board would fit again.
void noteBoardWidth(DeparturesPanel* panel) {
    if (DepartureBoard* b = panel->board())
        if (DataGrid* grid = b->grid())
            panel->setProperty(kBoardWidth, grid->minimumWidth());
}

// Tiles on a phone, and wherever the panel is too narrow for its board: scrolled sideways,
// the board would hide its last columns, the row's "Vendre" among them.
bool showsTiles(const QWidget* panel, const QWidget* body) {
    if (AppContext(panel).compact())
        return true;
    // An unset property reads as 0, so outside the compact layout a board is tried until one has
    // been measured. With 760 noted, a body 700 wide gets tiles and one 760 wide gets the board.
    const int need = panel->property(kBoardWidth).toInt();
    return need > 0 && body->width() < need;
}

} // namespace

DeparturesPanel::DeparturesPanel(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_departures(std::move(params.departures))
    , m_onOpen(std::move(params.onOpen))
    , m_onSell(std::move(params.onSell))
    , m_body(new QWidget)
    , m_empty(params.empty) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    if (m_empty) {
        body->addWidget(m_empty);
        m_empty->setVisible(m_departures.isEmpty());
    }
    m_panel = new Panel({.title = params.title,
                         .subtitle = params.subtitle,
                         .actions = params.actions,
                         .child = m_body,
                         .padding = QMargins()},
                        this);
    col->addWidget(m_panel);
    new ResizeWatch(m_body, [this] {
        // The width is noted at once, but the check that may replace the list is queued. The call
        // is bound to the panel, so it is dropped if the panel is destroyed first.
        noteBoardWidth(this);
        // Not inside the resize: the board may be the sender's child.
        QMetaObject::invokeMethod(
            this, [this] { followLayoutClass(); }, Qt::QueuedConnection);
    });
    // Comes last because it uses the layout of m_body and places the first list in it.
    rebuildBody();
}

void DeparturesPanel::setDepartures(const QList<Departure>& departures) {
    if (departures == m_departures)
        return;
    m_departures = departures;
    rebuildBody();
}

// The former control is retired, so the caller must not use it again; null only removes it.
// Passing the control already held is ignored, since going on would retire the very widget being
// set.
void DeparturesPanel::setEmptyControl(QWidget* empty) {
    if (empty == m_empty)
        return;
    auto* body = static_cast<QVBoxLayout*>(m_body->layout());
    if (m_empty) {
        body->removeWidget(m_empty);
        retireWidget(m_empty);
    }
    m_empty = empty;
    if (m_empty) {
        // Index 0 keeps the control ahead of the list, the place the constructor gives it.
        body->insertWidget(0, m_empty);
        m_empty->setVisible(m_departures.isEmpty());
    }
}

QList<DepartureTile*> DeparturesPanel::tiles() const {
    const DepartureTiles* list = tileList();
    return list ? list->built() : QList<DepartureTile*>();
}

// m_list holds one form or the other. The cast gives null for the board or for no list, so this
// and board() also tell which form is up.
DepartureTiles* DeparturesPanel::tileList() const {
    return qobject_cast<DepartureTiles*>(m_list.data());
}

DepartureBoard* DeparturesPanel::board() const {
    return qobject_cast<DepartureBoard*>(m_list.data());
}

void DeparturesPanel::themeChanged() {
    followLayoutClass();
}

// Showing the panel is one more moment to compare the form built with the one that the layout
// class and width now call for.
void DeparturesPanel::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    followLayoutClass();
}

// m_builtFor is 1 for tiles, 0 for a board and -1 for nothing. An empty panel is left out because
// -1 differs from both wanted values and would ask for a rebuild at each check.
void DeparturesPanel::followLayoutClass() {
    const int tiles = showsTiles(this, m_body) ? 1 : 0;
    if (tiles != m_builtFor && !m_departures.isEmpty())
        rebuildBody();
}

// Brings the body in line with m_departures: no list when there are none, an update in place when
// the form is unchanged, and otherwise a new list in place of the old.
void DeparturesPanel::rebuildBody() {
    auto* body = static_cast<QVBoxLayout*>(m_body->layout());
    if (m_empty)
        m_empty->setVisible(m_departures.isEmpty());
    if (m_departures.isEmpty()) {
        retireWidget(m_list);
        // Besides recording that nothing is built, -1 keeps the in-place branches below from
        // updating the retired list when departures come back.
        m_builtFor = -1;
        return;
    }
    const bool compact = showsTiles(this, m_body);
    // The same form keeps what it shows (the board its page, the tiles their scroll).
    if (!compact && m_builtFor == 0 && board()) {
        board()->setDepartures(m_departures);
        return;
    }
    if (compact && m_builtFor == 1 && tileList()) {
        tileList()->setDepartures(m_departures);
        return;
    }
    retireWidget(m_list);
    if (compact)
        m_list = new DepartureTiles(m_departures, m_onOpen, m_onSell, m_body);
    else
        m_list = new DepartureBoard(m_departures, m_onOpen, m_onSell, m_body);
    body->addWidget(m_list);
    m_list->show();
    // Recorded before the check queued below, which compares against it.
    m_builtFor = compact ? 1 : 0;
    // Suppose the new board needs 760 in a body 700 wide. The queued check finds it too narrow and
    // swaps in tiles; the 760 stays noted, so later checks settle on tiles until the body is wide
    // enough instead of trying the board again.
    if (!compact) {
        // A board built where tiles were (a phone widened) may not fit a body whose width
        // does not change: what it needs is known now, and read once the body is laid out.
        noteBoardWidth(this);
        QMetaObject::invokeMethod(
            this, [this] { followLayoutClass(); }, Qt::QueuedConnection);
    }
}

} // namespace ovra::features
