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
#include "features/departures/departure_passengers.h"
#include "features/departures/seat_plan.h"

#include <functional>
#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class Button;
class KeyValue;
class Meter;
class Metric;
class PageHeader;
class PageScroll;
class Panel;
class StatusBadge;
} // namespace ovra::ui

namespace ovra::features {

class StopRow;
struct DepartureView;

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
    ui::PageHeader* header() const; // out of line: PageHeader is only declared here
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
    void showUnloaded();
    // Makes the page's widgets for the layout class in force; they stay until it changes.
    void build();
    void apply(const DepartureView& v);
    QList<QWidget*> headerActions();
    QWidget* informations();
    void showStops(const QList<Destination>& stops);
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

    // What the page shows; a change of either is applied to the widgets in place.
    std::optional<Departure> m_built;
    std::optional<AgentRole> m_builtRole;
    int m_builtLayout = -1; // the layout class the widgets were made for
    std::optional<Departure> m_bannerFor;

    ui::PageScroll* m_page = nullptr;
    QPointer<ui::PageScroll> m_standalone;
    ui::Panel* m_standalonePanel = nullptr;
    int m_standaloneKind = -1; // 0 loading, 1 failed
    QWidget* m_content = nullptr;
    QWidget* m_bannerSlot;

    // Made by build().
    QPointer<ui::PageHeader> m_header;
    ui::StatusBadge* m_badge = nullptr;
    QPointer<ui::Button> m_printButton;
    QPointer<ui::Button> m_departButton;
    ui::Button* m_holdButton = nullptr;
    ui::Button* m_controlButton = nullptr;
    ui::Button* m_controlMainButton = nullptr; // "Contrôler" as the page's main action
    ui::Button* m_sellButton = nullptr;
    ui::Metric* m_soldFigure = nullptr;
    ui::Metric* m_freeFigure = nullptr;
    ui::Metric* m_revenueFigure = nullptr;
    ui::KeyValue* m_lineRow = nullptr;
    ui::KeyValue* m_whenRow = nullptr;
    ui::KeyValue* m_busRow = nullptr;
    ui::KeyValue* m_driverRow = nullptr;
    ui::KeyValue* m_conveyorRow = nullptr;
    ui::KeyValue* m_onlineRow = nullptr;
    ui::KeyValue* m_controlRow = nullptr;
    ui::Meter* m_fill = nullptr;
    ui::Button* m_editCrewButton = nullptr;
    QWidget* m_stops = nullptr;
    QList<StopRow*> m_stopRows;
    ui::Panel* m_planPanel = nullptr;
    QPointer<SeatPlan> m_plan;
    QPointer<DeparturePassengers> m_passengers;

    // The actions run one at a time each; a second tap while one runs is ignored.
    ui::Busy m_printing;
    ui::Busy m_departing;
    ui::Busy m_crew;
};

} // namespace ovra::features
