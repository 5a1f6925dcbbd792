// The route table: every location of the application and the screen it builds, in the
// order they are matched. One entry per line.

#include "app/router.h"
#include "app/splash_page.h"
#include "core/locations.h"
#include "core/session.h"
#include "features/auth/login_screen.h"
#include "features/cash/cash_screen.h"
#include "features/control/boarding_screen.h"
#include "features/control/control_pick_screen.h"
#include "features/departures/departure_detail_screen.h"
#include "features/departures/departures_screen.h"
#include "features/direction/admin_agents.h"
#include "features/direction/admin_devices.h"
#include "features/direction/admin_fleet.h"
#include "features/direction/admin_hub.h"
#include "features/direction/admin_routes.h"
#include "features/direction/admin_stations.h"
#include "features/direction/brokers_admin.h"
#include "features/direction/dashboard_screen.h"
#include "features/direction/rates_admin.h"
#include "features/hold/hold_screen.h"
#include "features/home/home_screen.h"
#include "features/mail/mail_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_form.h"
#include "features/mail/parcel_scan.h"
#include "features/mail/transfer_banner.h"
#include "features/reports/day_report_screen.h"
#include "features/reports/management_reports_screen.h"
#include "features/sales/bookings_screen.h"
#include "features/sales/sale_screen.h"
#include "features/sales/sales_history_screen.h"
#include "features/settings/settings_screen.h"

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

namespace P = loc::pattern;
using S = state::ProviderScope;
using Params = RouteParams;

// Short names for the two frames, so that a table entry still fits on one line. The splash and
// login entries use top; every other entry uses shell.
constexpr RouteFrame top = RouteFrame::top;
constexpr RouteFrame shell = RouteFrame::shell;

// Makes one entry. The path and the parent arrive as views and are copied into strings, so the
// Route does not depend on the characters they point to. An entry without a parent passes {}, an
// empty view, which becomes an empty string. The values fill Route by position, and path and
// parent are both strings: swapping them would still compile.
Route at(RouteFrame frame, QStringView path, QStringView parent, ScreenFactory build) {
    return {frame, path.toString(), parent.toString(), std::move(build)};
}

// "/" by role: the direction's dashboard, the station's home for every other role.
QWidget* homeFor(S& s, const Params&) {
    // The role is read when the location is built, so the choice stands for that widget: a role
    // that changes later counts only when this function is called again. The dashboard's
    // constructor is inside the try too, so a std::exception from either step ends in the station
    // home; an exception of another type goes on to the caller.
    try {
        if (s.read(agentProvider).role == AgentRole::direction)
            return new features::DashboardScreen(s);
    } catch (const std::exception&) {
        // Nobody signed in: the shell is not shown, the station home waits for the redirect.
    }
    return new features::HomeScreen(s);
}

// A departure's page, with the mail counter's banner of the parcels waiting for its coach
// under the header (the banner decides by itself whether it shows, and for whom).
QWidget* departurePage(S& s, const Params& p) {
    // Captures nothing: the scope and the departure are arguments, so the function can still be
    // run after departurePage() has returned. Capturing s or p by reference would tie it to
    // objects that belong to this call.
    const auto banner = [](S& scope, const Departure& d) -> QWidget* {
        return new features::TransferBanner(scope, d);
    };
    // The key is looked up as text, so it has to be spelled as the departure pattern names it; the
    // compiler cannot check that. The entries for sell, departureHold, mailLoad and
    // departureControl read the same key.
    return new features::DepartureDetailScreen(s, p.value(u"id"_s), {.transferBanner = banner});
}

} // namespace

// Gives a fresh table at each call and creates no widget: the entries hold functions, and a screen
// exists only once its function is called. Each function returns a new widget, given no parent,
// and keeps no pointer to it, so the caller has to take it over.
std::vector<Route> routeTable() {
    // The order matters where two patterns can fit one location: mailNew and mailArrival stand
    // before parcel, which takes a `ref`. The third argument is the parent's pattern, and parents
    // chain: sell leads to departure, departure to departures, which has none. Every parent named
    // here has an entry of its own. DeparturesScreen serves two locations, with false for
    // departures and true for sellPick.
    return {
        // clang-format off
        at(top, P::splash, {}, [](S&, const Params&) -> QWidget* { return new SplashPage; }),
        at(top, P::login, {}, [](S& s, const Params&) -> QWidget* { return new features::LoginScreen(s); }),
        at(shell, P::home, {}, homeFor),
        at(shell, P::departures, {}, [](S& s, const Params&) -> QWidget* { return new features::DeparturesScreen(s, false); }),
        at(shell, P::departure, P::departures, departurePage),
        at(shell, P::sell, P::departure, [](S& s, const Params& p) -> QWidget* { return new features::SaleScreen(s, p.value(u"id"_s)); }),
        at(shell, P::departureHold, P::departure, [](S& s, const Params& p) -> QWidget* { return new features::HoldScreen(s, p.value(u"id"_s)); }),
        at(shell, P::mailLoad, P::departure, [](S& s, const Params& p) -> QWidget* { return new features::ParcelLoadScreen(s, p.value(u"id"_s)); }),
        at(shell, P::departureControl, P::departure, [](S& s, const Params& p) -> QWidget* { return new features::BoardingScreen(s, p.value(u"id"_s)); }),
        at(shell, P::mail, {}, [](S& s, const Params&) -> QWidget* { return new features::MailScreen(s); }),
        at(shell, P::mailNew, P::mail, [](S& s, const Params&) -> QWidget* { return new features::ParcelFormScreen(s); }),
        at(shell, P::mailArrival, P::mail, [](S& s, const Params& p) -> QWidget* { return new features::ParcelReceiveScreen(s, p.value(u"depId"_s)); }),
        at(shell, P::parcel, P::mail, [](S& s, const Params& p) -> QWidget* { return new features::ParcelDetailScreen(s, p.value(u"ref"_s)); }),
        at(shell, P::hold, {}, [](S& s, const Params&) -> QWidget* { return new features::HoldPickScreen(s); }),
        at(shell, P::control, {}, [](S& s, const Params&) -> QWidget* { return new features::ControlPickScreen(s); }),
        at(shell, P::bookings, {}, [](S& s, const Params&) -> QWidget* { return new features::BookingsScreen(s); }),
        at(shell, P::history, {}, [](S& s, const Params&) -> QWidget* { return new features::SalesHistoryScreen(s); }),
        at(shell, P::managementReports, {}, [](S& s, const Params&) -> QWidget* { return new features::ManagementReportsScreen(s); }),
        at(shell, P::managementReport, P::managementReports, [](S& s, const Params& p) -> QWidget* { return new features::ManagementReportScreen(s, p.value(u"type"_s)); }),
        at(shell, P::admin, {}, [](S& s, const Params&) -> QWidget* { return new features::AdminHubScreen(s); }),
        at(shell, P::adminStations, P::admin, [](S& s, const Params&) -> QWidget* { return new features::StationsAdminScreen(s); }),
        at(shell, P::adminRoutes, P::admin, [](S& s, const Params&) -> QWidget* { return new features::RoutesAdminScreen(s); }),
        at(shell, P::adminBuses, P::admin, [](S& s, const Params&) -> QWidget* { return new features::BusesAdminScreen(s); }),
        at(shell, P::adminStaff, P::admin, [](S& s, const Params&) -> QWidget* { return new features::StaffAdminScreen(s); }),
        at(shell, P::adminAgents, P::admin, [](S& s, const Params&) -> QWidget* { return new features::AgentsAdminScreen(s); }),
        at(shell, P::adminDevices, P::admin, [](S& s, const Params&) -> QWidget* { return new features::DevicesAdminScreen(s); }),
        at(shell, P::adminRates, P::admin, [](S& s, const Params&) -> QWidget* { return new features::RatesAdminScreen(s); }),
        at(shell, P::adminBrokers, P::admin, [](S& s, const Params&) -> QWidget* { return new features::BrokersAdminScreen(s); }),
        at(shell, P::sellPick, {}, [](S& s, const Params&) -> QWidget* { return new features::DeparturesScreen(s, true); }),
        at(shell, P::soon, {}, [](S&, const Params& p) -> QWidget* { return new features::SoonScreen(p.value(u"module"_s)); }),
        at(shell, P::cash, {}, [](S& s, const Params&) -> QWidget* { return new features::CashScreen(s); }),
        at(shell, P::reports, {}, [](S& s, const Params&) -> QWidget* { return new features::ReportScreen(s); }),
        at(shell, P::settings, {}, [](S& s, const Params&) -> QWidget* { return new features::SettingsScreen(s); }),
        // clang-format on
    };
}

} // namespace ovra::app
