#pragma once

// How a departure shows wherever it is listed: its status badge, its time and route texts,
// its number tile, its fill, the compact tile, the board table and the panel that picks one
// of the two by layout class.

#include "core/models.h"
#include "core/theme/app_context.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/ink.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/paginator.h"
#include "core/widgets/row_model.h"

#include <functional>

#include <QList>
#include <QPointer>

namespace ovra::ui {
class Meter;
class Panel;
class RichLabel;
class StatusBadge;
} // namespace ovra::ui

namespace ovra::features {

// The badge of the departure's status (text and tone, always with its dot).
ui::CellBadge departureBadgeCell(const Departure& departure);
ui::StatusBadge* departureBadge(const Departure& departure, QWidget* parent = nullptr);
// "Au remplissage", or "À " and the departure time.
QString departureWhen(const Departure& departure);
// "Via " and the stops on the way, or "Direct".
QString departureRoute(const Departure& departure);
// Capacity less sold, never below 0.
qint64 freeSeats(const Departure& departure);
// Open and with at least one free seat: a sale can be offered.
bool canSell(const Departure& departure);

// The square tile of the departure's number of the day ("–" without one).
class DepartureNo : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit DepartureNo(const Departure& departure, qreal size = 44, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    bool isBrand() const { return m_open; }
    // The number's style: smaller than the tile's own when needed to show it whole within
    // `numberRoom()`.
    ui::TextStyle numberStyle() const;
    qreal numberRoom() const { return m_size - 8; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    bool m_open;
    qreal m_size;
};

// Sold over capacity with the fill percentage, over a meter.
class FillCell : public ui::ThemedWidget {
    Q_OBJECT
public:
    // A width of 0 or less takes the room it is given.
    explicit FillCell(const Departure& departure, qreal width = 0, QWidget* parent = nullptr);
    // Sold / capacity × 100 rounded, halves away from zero; 0 for a capacity of 0.
    static qint64 percent(qint64 sold, qint64 capacity);
    static qreal ratio(qint64 sold, qint64 capacity);
    QString percentText() const;
    ui::Meter* meter() const { return m_meter; }
    // Its figures side by side, uncut.
    QSize minimumSizeHint() const override;

private:
    ui::RichLabel* m_sold;
    ui::RichLabel* m_capacity;
    ui::RichLabel* m_percent;
    ui::Meter* m_meter;
};

// One departure in the compact layout: the whole tile opens it.
class DepartureTile : public ui::ThemedWidget {
    Q_OBJECT
public:
    DepartureTile(const Departure& departure, std::function<void()> onTap,
                  std::function<void()> onSell = {}, QWidget* parent = nullptr);
    QWidget* sellButton() const { return m_sell; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::Ink* m_ink;
    QWidget* m_sell = nullptr;
};

using DepartureAction = std::function<void(const Departure&)>;

// The departures a board page or the tiles show, one row each, known by their ids.
class DepartureRecords : public ui::Records<Departure> {
    Q_OBJECT
public:
    explicit DepartureRecords(QObject* parent = nullptr)
        : ui::Records<Departure>([](const Departure& d) { return d.id; }, parent) {}
};

// The departures as a table in pages of 20 (medium and expanded layouts). Short of width the
// fixed columns give up what their cells do not need, the destination keeps more than the
// coach, and below that the table scrolls sideways: no column is ever cut to nothing.
class DepartureBoard : public ui::ThemedWidget {
    Q_OBJECT
public:
    DepartureBoard(QList<Departure> departures, DepartureAction onOpen, DepartureAction onSell = {},
                   QWidget* parent = nullptr);
    void setDepartures(QList<Departure> departures);
    // The grid of the page shown.
    ui::DataGrid* grid() const;
    ui::PagedBase* pager() const { return m_paged; }
    static QList<ui::Col> columns(bool withSell);
    // The destination cell: the city over the time and then the stops (a long route is cut
    // at its end, never the time).
    static ui::CellText destinationCell(const Departure& departure);

private:
    QWidget* buildPage(const QList<Departure>& page);
    ui::TRow boardRow(const Departure& departure) const;
    DepartureAction m_onOpen;
    DepartureAction m_onSell;
    ui::Paged<Departure>* m_paged;
};

// The compact tiles of a list, one under the other with a hairline between them, built as they
// come into view (a lazy column): a day of thousands costs the tiles on screen. Tab and
// Shift+Tab go from tile to tile, sale button included, through every departure.
class DepartureTiles : public ui::LazyColumn {
    Q_OBJECT
public:
    DepartureTiles(QList<Departure> departures, DepartureAction onOpen, DepartureAction onSell = {},
                   QWidget* parent = nullptr);

    // New departures in the same place; the row that had the keyboard keeps it.
    void setDepartures(QList<Departure> departures);
    const QList<Departure>& departures() const { return m_records->items(); }
    // The tiles built now, in the list's order.
    QList<DepartureTile*> built() const;
    // The tile of `row`, built now if it was not.
    DepartureTile* tileAt(int row);

private:
    DepartureTiles(DepartureRecords* records, QList<Departure> departures, DepartureAction onOpen,
                   DepartureAction onSell, QWidget* parent);
    // Tiles with a sale button are taller than those without: one height for each.
    int kindOf(int row) const;
    DepartureTile* make(int row);

    DepartureRecords* m_records;
    DepartureAction m_onOpen;
    DepartureAction m_onSell;
};

// A panel of departures: tiles one under the other in the compact layout, the board
// otherwise; `empty` in place of both when there are none. Without `onSell` no sale is
// offered anywhere in it.
class DeparturesPanel : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString title = {};
        QString subtitle = {};
        QList<QWidget*> actions = {};
        QList<Departure> departures = {};
        DepartureAction onOpen = {};
        DepartureAction onSell = {};
        QWidget* empty = nullptr;
    };
    explicit DeparturesPanel(Params params, QWidget* parent = nullptr);

    // New departures for the same panel; the same list keeps what is shown.
    void setDepartures(const QList<Departure>& departures);
    // What the body shows while the list is empty, in place of the one it had (the loading
    // rows give way to the empty state once the day came): the panel itself stays.
    void setEmptyControl(QWidget* empty);
    const QList<Departure>& departures() const { return m_departures; }
    ui::Panel* panel() const { return m_panel; }
    // What the body shows now: the empty control, the tiles' column or the board.
    QWidget* emptyControl() const { return m_empty; }
    // The tiles built now (those in view and about), in the list's order.
    QList<DepartureTile*> tiles() const;
    DepartureTiles* tileList() const;
    DepartureBoard* board() const;

protected:
    void themeChanged() override;
    void showEvent(QShowEvent* e) override;

private:
    // Builds tiles or board afresh when the window's class is not the one they were made for.
    void followLayoutClass();
    void rebuildBody();
    QList<Departure> m_departures;
    DepartureAction m_onOpen;
    DepartureAction m_onSell;
    ui::Panel* m_panel;
    QWidget* m_body;
    QPointer<QWidget> m_empty;
    QPointer<QWidget> m_list;
    int m_builtFor = -1; // 1 compact, 0 other, -1 nothing built
};

} // namespace ovra::features
