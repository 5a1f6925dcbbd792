#pragma once

// The page of one departure: its status and the actions the agent's role allows in that state,
// its figures, crew and boarding control, stops and fares, the seat map and the passengers.
// From it the station prints the route sheet, edits the crew, declares the coach gone, reaches
// the hold, the boarding control and the sale, and reprints a passenger's ticket.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"

#include <functional>
#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class Button;
class PageHeader;
class PageScroll;
class Panel;
template <class T>
class Paged;
} // namespace ovra::ui

namespace ovra::features {

class SeatMapView;

// The body of the page's "Plan du car": the seat map scaled down to the width it is given
// (never enlarged), its error with a retry, or placeholder rows while it first loads.
class SeatPlan : public ui::ThemedWidget {
    Q_OBJECT
public:
    SeatPlan(std::function<void(const Seat&)> onTap, std::function<void()> onRetry,
             QWidget* parent = nullptr);
    void setValue(const state::AsyncValue<SeatMap>& value);
    // The map shown, if any.
    SeatMapView* mapView() const;
    QWidget* current() const { return m_current; }

    // The cell size of the map at its natural size.
    static constexpr qreal kCell = 44;

private:
    void show(QWidget* w);
    std::function<void(const Seat&)> m_onTap;
    std::function<void()> m_onRetry;
    QPointer<QWidget> m_current;
    class FittedSeatMap* m_fitted = nullptr;
};

// The panel of the departure's passengers: the seats that carry one, in seat-number order, a
// page of 20 at a time, as rows in the compact layout and as a table otherwise.
class DeparturePassengers : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit DeparturePassengers(QWidget* parent = nullptr);
    // Nothing: no seat map has come yet.
    void setSeatMap(const std::optional<SeatMap>& map);
    const QList<Seat>& seats() const { return m_seats; }
    // The seats of `map` that carry a passenger, by number read as an integer (0 when it is
    // none), ascending.
    static QList<Seat> passengersOf(const SeatMap& map);
    ui::Panel* panel() const { return m_panel; }

private:
    QWidget* buildPage(const QList<Seat>& page);
    ui::Panel* m_panel;
    QList<Seat> m_seats;
    ui::Paged<Seat>* m_pager = nullptr;
};

// What the agent's role may do on a departure in its state. Every role prints the route
// sheet; the rest only while the departure is open.
struct DepartureActions {
    bool sell = false;          // "Vendre" (disabled without a free seat)
    bool hold = false;          // "Soute"
    bool depart = false;        // "Le car part"
    bool control = false;       // "Contrôler"
    bool controlFilled = false; // "Contrôler" is the page's main action
    bool editCrew = false;      // "Modifier" on the crew

    static DepartureActions of(AgentRole role, const Departure& departure);
    bool operator==(const DepartureActions&) const = default;
};

// Builds what the mail counter shows under the header of a departure's page (the parcels
// waiting for this coach). Called with each new value of the departure; what it returns
// replaces what the slot held, and may be nothing.
using TransferBannerBuilder = std::function<QWidget*(state::ProviderScope&, const Departure&)>;

struct DeparturePageParams {
    // Fills the transfer banner slot; without it the slot stays empty.
    TransferBannerBuilder transferBanner = {};
};

class DepartureDetailScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    using Params = DeparturePageParams;
    DepartureDetailScreen(state::ProviderScope& scope, QString departureId, Params params = {},
                          QWidget* parent = nullptr);

    const QString& departureId() const { return m_id; }

    // The place right under the header where the transfer banner goes (object name
    // "transferBannerSlot"). It takes no room while it holds nothing. Fill it through
    // Params::transferBanner, or with setTransferBanner.
    QWidget* transferBannerSlot() const { return m_bannerSlot; }
    // Puts `banner` in the slot in place of what it held (nullptr empties it); the slot owns it.
    void setTransferBanner(QWidget* banner);

    // What the page shows now (null while the departure has no value).
    ui::PageHeader* header() const { return m_header; }
    SeatPlan* seatPlan() const { return m_plan; }
    DeparturePassengers* passengers() const { return m_passengers; }
    // The page or, while the departure has no value, its loading or error panel.
    ui::PageScroll* page() const;
    std::optional<Departure> shownDeparture() const { return m_built; }

    // Reloads the departure, its seat map and the day's list.
    void refresh();
    // The header's and the crew panel's actions.
    QCoro::Task<> printSheet();
    QCoro::Task<> editCrew();
    QCoro::Task<> depart();
    // The passenger sheet of a seat; nothing for a seat without a passenger.
    QCoro::Task<> showSeat(Seat seat);

protected:
    void themeChanged() override;

private:
    void render();
    void build(const Departure& d);
    QList<QWidget*> headerActions(const Departure& d, const DepartureActions& can);
    void seatsChanged();
    void go(const QString& location);
    std::optional<AgentRole> role() const;
    void followBusy();

    state::ProviderScope& m_scope;
    QString m_id;
    Params m_params;
    std::optional<Agent> m_agent;
    state::AsyncValue<Departure> m_departure = state::AsyncValue<Departure>::loading();
    state::AsyncValue<SeatMap> m_seats = state::AsyncValue<SeatMap>::loading();

    // What the page was built from; a change of any builds it again.
    std::optional<Departure> m_built;
    std::optional<AgentRole> m_builtRole;
    int m_builtLayout = -1;
    std::optional<Departure> m_bannerFor;

    ui::PageScroll* m_page = nullptr;
    QPointer<ui::PageScroll> m_standalone;
    QWidget* m_content = nullptr;
    QWidget* m_bannerSlot;
    QPointer<ui::PageHeader> m_header;
    QPointer<SeatPlan> m_plan;
    QPointer<DeparturePassengers> m_passengers;
    QPointer<ui::Button> m_printButton;
    QPointer<ui::Button> m_departButton;

    // The actions run one at a time each; a second tap while one runs is ignored.
    ui::Busy m_printing;
    ui::Busy m_departing;
    ui::Busy m_crew;
};

} // namespace ovra::features
