// The route table: every location of the application and the screen it builds, in the
// order they are matched. One entry per line; a screen not yet there opens a placeholder.

#include "app/placeholder_page.h"
#include "app/router.h"
#include "app/splash_page.h"
#include "core/locations.h"
#include "features/auth/login_screen.h"
#include "features/departures/departures_screen.h"
#include "features/mail/mail_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_form.h"
#include "features/mail/parcel_scan.h"
#include "features/sales/sale_screen.h"

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

namespace P = loc::pattern;
using S = state::ProviderScope;
using Params = RouteParams;

constexpr RouteFrame top = RouteFrame::top;
constexpr RouteFrame shell = RouteFrame::shell;

Route at(RouteFrame frame, QStringView path, QStringView parent, ScreenFactory build) {
    return {frame, path.toString(), parent.toString(), std::move(build)};
}

// A placeholder entry: the screen's title, shown with its location.
Route soon(RouteFrame frame, QStringView path, QStringView parent, QString title) {
    return at(frame, path, parent, placeholder(std::move(title), path.toString()));
}

} // namespace

std::vector<Route> routeTable() {
    return {
        // clang-format off
        at(top, P::splash, {}, [](S&, const Params&) -> QWidget* { return new SplashPage; }),
        at(top, P::login, {}, [](S& s, const Params&) -> QWidget* { return new features::LoginScreen(s); }),
        soon(shell, P::home, {}, u"Accueil"_s),
        at(shell, P::departures, {}, [](S& s, const Params&) -> QWidget* { return new features::DeparturesScreen(s, false); }),
        soon(shell, P::departure, P::departures, u"Départ"_s),
        at(shell, P::sell, P::departure, [](S& s, const Params& p) -> QWidget* { return new features::SaleScreen(s, p.value(u"id"_s)); }),
        soon(shell, P::departureHold, P::departure, u"Soute"_s),
        at(shell, P::mailLoad, P::departure, [](S& s, const Params& p) -> QWidget* { return new features::ParcelLoadScreen(s, p.value(u"id"_s)); }),
        soon(shell, P::departureControl, P::departure, u"Contrôle à l’embarquement"_s),
        at(shell, P::mail, {}, [](S& s, const Params&) -> QWidget* { return new features::MailScreen(s); }),
        at(shell, P::mailNew, P::mail, [](S& s, const Params&) -> QWidget* { return new features::ParcelFormScreen(s); }),
        soon(shell, P::mailArrival, P::mail, u"Réception des colis"_s),
        at(shell, P::parcel, P::mail, [](S& s, const Params& p) -> QWidget* { return new features::ParcelDetailScreen(s, p.value(u"ref"_s)); }),
        soon(shell, P::hold, {}, u"Bagages & fret"_s),
        soon(shell, P::control, {}, u"Embarquement"_s),
        soon(shell, P::bookings, {}, u"Retrouver un ticket"_s),
        soon(shell, P::history, {}, u"Historique des ventes"_s),
        soon(shell, P::managementReports, {}, u"Rapports de gestion"_s),
        soon(shell, P::managementReport, P::managementReports, u"Rapport de gestion"_s),
        soon(shell, P::admin, {}, u"Administration"_s),
        soon(shell, P::adminStations, P::admin, u"Gares"_s),
        soon(shell, P::adminRoutes, P::admin, u"Lignes et prix"_s),
        soon(shell, P::adminBuses, P::admin, u"Cars"_s),
        soon(shell, P::adminStaff, P::admin, u"Chauffeurs"_s),
        soon(shell, P::adminAgents, P::admin, u"Utilisateurs"_s),
        soon(shell, P::adminDevices, P::admin, u"Postes autorisés"_s),
        soon(shell, P::adminRates, P::admin, u"Tarifs"_s),
        soon(shell, P::adminBrokers, P::admin, u"Apporteurs"_s),
        at(shell, P::sellPick, {}, [](S& s, const Params&) -> QWidget* { return new features::DeparturesScreen(s, true); }),
        soon(shell, P::soon, {}, u"Bientôt disponible"_s),
        soon(shell, P::cash, {}, u"Caisse"_s),
        soon(shell, P::reports, {}, u"Rapports"_s),
        soon(shell, P::settings, {}, u"Réglages"_s),
        // clang-format on
    };
}

} // namespace ovra::app
