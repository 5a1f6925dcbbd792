/*
 * Turns a seat map into a paged passenger list that takes new values without rebuilding its
 * widgets. setSeatMap extracts and sorts the occupied seats, stops if they equal the list it
 * holds, and otherwise hands them to the pager. The pager works through two callbacks: buildPage
 * makes a compact list or a grid and fills it, and fillPage refills one made earlier or reports
 * that it no longer suits the layout class. Both forms dereference the seat's passenger unchecked,
 * which holds because passengersOf keeps only seats that have one.
 */
#include "features/departures/departure_passengers.h"

#include "core/format.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/divider.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Sorting on the integer puts "9" before "10", which a text sort would not. The whole text must
// parse: "A3" gives 0 and so comes ahead of seat 1.
qint64 seatOrder(const QString& number) {
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    return ok ? n : 0;
}

// The seat number on a small chip.
class SeatChip : public ThemedWidget {
public:
    explicit SeatChip(QString number, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_number(std::move(number)) {
        setFixedSize(36, 28);
    }
    QSize sizeHint() const override { return QSize(36, 28); }
    // Chips are reused from page to page, so an unchanged number returns early and costs no
    // repaint.
    void setNumber(const QString& number) {
        if (number == m_number)
            return;
        m_number = number;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6,
                       ctx.colors().surfaceSubtle, ctx.colors().border, 1);
        TextStyle style = Tnum::tnum(ctx.text().labelMedium);
        style.weight = 600;
        drawTextLine(p, QRectF(rect()), m_number, style, Qt::AlignHCenter, ctx.colors().text);
    }

private:
    QString m_number;
};

// One passenger in the compact list: seat chip, name over destination and code, channel.
// Every row but the first has its divider above it.
class SeatRow : public QWidget {
public:
    // Leaves the widgets blank, so set() must follow before the row is seen. The divider is fixed
    // for the row's life; this works because SeatRows adds and removes rows only at the end, so
    // the first row stays the first.
    explicit SeatRow(bool divided) {
        QVBoxLayout* col = columnOf(this);
        if (divided)
            col->addWidget(new Divider);
        auto* line = new QWidget;
        auto* r = new QHBoxLayout(line);
        r->setContentsMargins(space::lg, space::md, space::lg, space::md);
        r->setSpacing(space::md);
        m_chip = new SeatChip(QString());
        m_text = new CellTextView({});
        m_channel = new StatusBadge(QString(), Tone::neutral, false);
        r->addWidget(m_chip, 0, Qt::AlignVCenter);
        r->addWidget(m_text, 1);
        r->addWidget(m_channel, 0, Qt::AlignVCenter);
        col->addWidget(line);
    }
    // The seat must carry a passenger. The number, the text and the channel are all rewritten, so
    // nothing remains of the passenger the row showed before.
    void set(const Seat& seat) {
        const SeatPassenger& p = *seat.passenger;
        m_chip->setNumber(seat.number);
        m_text->setCell({.text = p.name,
                         .sub = p.destination.value_or(QString()) + u" · "_s + p.code,
                         .strong = true});
        if (p.online)
            m_channel->set(u"En ligne"_s, Tone::info, false);
        else
            m_channel->set(u"Guichet"_s, Tone::neutral, false);
    }

private:
    SeatChip* m_chip;
    CellTextView* m_text;
    StatusBadge* m_channel;
};

// The rows of a compact page, kept from one page to the next: only their count changes.
class SeatRows : public QWidget {
public:
    SeatRows() { columnOf(this); }
    // Adjusts the count at the end of the list, then rewrites every row left. Going from 20 rows
    // to a page of 3 retires 17 and gives the first 3 their new seats.
    void setSeats(const QList<Seat>& page) {
        while (m_rows.size() > page.size())
            retireWidget(m_rows.takeLast());
        while (m_rows.size() < page.size()) {
            // The emptiness test runs before the append, so the row made into an empty list is the
            // one without a divider.
            auto* row = new SeatRow(!m_rows.isEmpty());
            m_rows.append(row);
            layout()->addWidget(row);
        }
        for (qsizetype i = 0; i < page.size(); ++i)
            m_rows[i]->set(page[i]);
    }

private:
    QList<SeatRow*> m_rows;
};

// Makes the grid's rows for a page, taking over by position the chips of the rows shown before.
// With 5 rows before and a page of 8, five chips are renumbered and three are made. The other
// cells are plain values and are made anew.
QList<TRow> gridRows(const QList<Seat>& page, const QList<TRow>& before) {
    QList<TRow> rows;
    rows.reserve(page.size());
    for (qsizetype i = 0; i < page.size(); ++i) {
        const Seat& seat = page[i];
        const SeatPassenger& p = *seat.passenger;
        // The chip of the row at this place, if any, takes the new number.
        SeatChip* chip = nullptr;
        // On a first fill `before` is empty and each row gets a new chip. SeatChip has no
        // Q_OBJECT, so qobject_cast cannot be used on it; dynamic_cast gives null for another kind
        // of widget, which also leads to a new chip.
        if (i < before.size())
            if (auto* const* w = std::get_if<QWidget*>(&before[i].cells[0]))
                chip = dynamic_cast<SeatChip*>(*w);
        if (chip)
            chip->setNumber(seat.number);
        else
            chip = new SeatChip(seat.number);
        const QString phone = format::phone(p.phone);
        // Payment is tested first: an unpaid online ticket keeps the label "En ligne" but takes
        // the warning tone.
        const Tone tone = !p.paid ? Tone::warning : p.online ? Tone::info : Tone::neutral;
        rows.append({.cells = {chip, CellText{.text = p.name, .strong = true},
                               CellText{.text = p.destination.value_or(u"—"_s)},
                               CellText{.text = phone.isEmpty() ? u"—"_s : phone, .tnum = true},
                               CellText{.text = p.code, .tnum = true},
                               CellBadge{p.online ? u"En ligne"_s : u"Guichet"_s, tone, false}}});
    }
    return rows;
}

} // namespace

// Starts in the empty state: notice visible, pager hidden, count at 0. setSeatMap relies on this,
// since a first map without passengers equals the empty list already held and changes nothing.
DeparturePassengers::DeparturePassengers(QWidget* parent)
    : ThemedWidget(parent) {
    m_empty = new EmptyState({.icon = icons::people,
                              .title = u"Aucun passager"_s,
                              .message = u"Les billets vendus apparaissent ici."_s});
    m_pager = new Paged<Seat>(
        {.items = {},
         .builder = [this](const QList<Seat>& page) { return buildPage(page); },
         .unit = u"passagers"_s,
         .pageSize = 20,
         .fill = [this](QWidget* built,
                        const QList<Seat>& page) { return fillPage(built, page); }});
    m_pager->hide();
    auto* body = new QWidget;
    QVBoxLayout* col = columnOf(body);
    col->addWidget(m_empty);
    col->addWidget(m_pager);
    m_panel = new Panel({.title = u"Passagers"_s,
                         .subtitle = u"0 passager(s)"_s,
                         .child = body,
                         .padding = QMargins(0, 0, 0, 0)},
                        this);
    columnOf(this)->addWidget(m_panel);
}

QList<Seat> DeparturePassengers::passengersOf(const SeatMap& map) {
    QList<Seat> out;
    for (const auto& [number, seat] : map.seats)
        if (seat.passenger)
            out.append(seat);
    // The sort is stable, so seats with the same key, such as several whose number is not an
    // integer, keep the map's order.
    std::stable_sort(out.begin(), out.end(), [](const Seat& a, const Seat& b) {
        return seatOrder(a.number) < seatOrder(b.number);
    });
    return out;
}

// A missing map counts as one without passengers. The count, the pager's items and the choice
// between notice and pager change together, so they agree on the same list.
void DeparturePassengers::setSeatMap(const std::optional<SeatMap>& map) {
    QList<Seat> seats = map ? passengersOf(*map) : QList<Seat>();
    if (seats == m_seats)
        return;
    m_seats = std::move(seats);
    m_panel->subtitleLabel()->setText(QString::number(m_seats.size()) + u" passager(s)"_s);
    m_pager->setItems(m_seats); // the page shown stays
    m_empty->setVisible(m_seats.isEmpty());
    m_pager->setVisible(!m_seats.isEmpty());
}

// Makes the form without rows and leaves the rows to fillPage, so a first display and a later
// refill go through the same code.
QWidget* DeparturePassengers::buildPage(const QList<Seat>& page) {
    QWidget* built = nullptr;
    if (AppContext(this).compact())
        built = new SeatRows;
    else
        built =
            new DataGrid({.columns = {{.label = u"Place"_s, .width = 56},
                                      {.label = u"Passager"_s, .flex = 3},
                                      {.label = u"Descend à"_s, .flex = 2},
                                      {.label = u"Téléphone"_s, .flex = 2},
                                      {.label = u"Ticket"_s, .flex = 2},
                                      {.label = u"Canal"_s, .flex = 2, .align = Qt::AlignRight}}});
    fillPage(built, page);
    return built;
}

// Works only when `built` is of the type the current layout class needs. A SeatRows met in the
// wide layout fails the cast, is left untouched and gives false.
bool DeparturePassengers::fillPage(QWidget* built, const QList<Seat>& page) {
    if (AppContext(this).compact()) {
        auto* rows = dynamic_cast<SeatRows*>(built);
        if (rows)
            rows->setSeats(page);
        return rows != nullptr;
    }
    auto* grid = qobject_cast<DataGrid*>(built);
    // The grid's present rows are read before setRows replaces them, so that gridRows can carry
    // their chips over.
    if (grid)
        grid->setRows(gridRows(page, grid->rows()));
    return grid != nullptr;
}

} // namespace ovra::features
