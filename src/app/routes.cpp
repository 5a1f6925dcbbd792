// The route table: every location of the application and the screen it builds, in the
// order they are matched. One entry per line; a screen not yet there opens a placeholder.

#include "app/placeholder_page.h"
#include "app/router.h"
#include "app/splash_page.h"
#include "features/auth/login_screen.h"
#include "features/departures/departures_screen.h"
#include "features/sales/sale_screen.h"

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

constexpr RouteFrame top = RouteFrame::top;
constexpr RouteFrame shell = RouteFrame::shell;

// A placeholder entry: the screen's title, shown with its location.
Route soon(RouteFrame frame, QString path, QString parent, QString title) {
    ScreenFactory build = placeholder(std::move(title), path);
    return {frame, std::move(path), std::move(parent), std::move(build)};
}

} // namespace

std::vector<Route> routeTable() {
    return {
        // clang-format off
        {top, u"/splash"_s, {}, [](const RouteParams&) -> QWidget* { return new SplashPage; }},
        {top, u"/login"_s, {}, [](const RouteParams&) -> QWidget* { return new features::LoginScreen; }},
        soon(shell, u"/"_s, {}, u"Accueil"_s),
        {shell, u"/departures"_s, {}, [](const RouteParams&) -> QWidget* { return new ui::DeparturesScreen(*state::ProviderScope::instance(), false); }},
        soon(shell, u"/departures/:id"_s, u"/departures"_s, u"Départ"_s),
        {shell, u"/departures/:id/sell"_s, u"/departures/:id"_s, [](const RouteParams& p) -> QWidget* { return new ui::SaleScreen(p.value(u"id"_s)); }},
        soon(shell, u"/departures/:id/hold"_s, u"/departures/:id"_s, u"Soute"_s),
        soon(shell, u"/departures/:id/mail-load"_s, u"/departures/:id"_s, u"Chargement des colis"_s),
        soon(shell, u"/departures/:id/control"_s, u"/departures/:id"_s, u"Contrôle à l’embarquement"_s),
        soon(shell, u"/mail"_s, {}, u"Courrier"_s),
        soon(shell, u"/mail/new"_s, u"/mail"_s, u"Nouvel envoi"_s),
        soon(shell, u"/mail/arrival/:depId"_s, u"/mail"_s, u"Réception des colis"_s),
        soon(shell, u"/mail/:ref"_s, u"/mail"_s, u"Colis"_s),
        soon(shell, u"/hold"_s, {}, u"Bagages & fret"_s),
        soon(shell, u"/control"_s, {}, u"Embarquement"_s),
        soon(shell, u"/bookings"_s, {}, u"Retrouver un ticket"_s),
        soon(shell, u"/history"_s, {}, u"Historique des ventes"_s),
        soon(shell, u"/management-reports"_s, {}, u"Rapports de gestion"_s),
        soon(shell, u"/management-reports/:type"_s, u"/management-reports"_s, u"Rapport de gestion"_s),
        soon(shell, u"/admin"_s, {}, u"Administration"_s),
        soon(shell, u"/admin/stations"_s, u"/admin"_s, u"Gares"_s),
        soon(shell, u"/admin/routes"_s, u"/admin"_s, u"Lignes et prix"_s),
        soon(shell, u"/admin/buses"_s, u"/admin"_s, u"Cars"_s),
        soon(shell, u"/admin/staff"_s, u"/admin"_s, u"Chauffeurs"_s),
        soon(shell, u"/admin/agents"_s, u"/admin"_s, u"Utilisateurs"_s),
        soon(shell, u"/admin/devices"_s, u"/admin"_s, u"Postes autorisés"_s),
        soon(shell, u"/admin/rates"_s, u"/admin"_s, u"Tarifs"_s),
        soon(shell, u"/admin/brokers"_s, u"/admin"_s, u"Apporteurs"_s),
        {shell, u"/sell"_s, {}, [](const RouteParams&) -> QWidget* { return new ui::DeparturesScreen(*state::ProviderScope::instance(), true); }},
        soon(shell, u"/soon/:module"_s, {}, u"Bientôt disponible"_s),
        soon(shell, u"/cash"_s, {}, u"Caisse"_s),
        soon(shell, u"/reports"_s, {}, u"Rapports"_s),
        soon(shell, u"/settings"_s, {}, u"Réglages"_s),
        // clang-format on
    };
}

} // namespace ovra::app
