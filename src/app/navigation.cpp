/*
 * Works out what a role may navigate to and which entry a path belongs to. navFor and tabsFor
 * answer the direction role from lists of its own and, for other roles, filter a table in display
 * order through allowed(). isActive holds the matching rule that selectedTab and navOffers share,
 * while entryPathOf looks its answer up in navFor so that it names only an entry the role has.
 * Nothing is kept between calls.
 */
#include "app/navigation.h"

#include "core/locations.h"
#include "core/theme/icons.h"

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

using R = AgentRoleValue;

struct Entry {
    NavItem item;
    std::initializer_list<R> roles; // empty: every role
};

// A role that no list names still passes on an empty one, so it sees the kAll entries and nothing
// else.
bool allowed(const Entry& e, AgentRole role) {
    if (e.roles.size() == 0)
        return true;
    for (R r : e.roles)
        if (role == r)
            return true;
    return false;
}

// A std::initializer_list does not own its elements; at namespace scope their arrays last for the
// whole run, so the tables can copy these lists.
constexpr std::initializer_list<R> kAll = {};
constexpr std::initializer_list<R> kSellers = {R::guichet, R::chefGare};
constexpr std::initializer_list<R> kNotControl = {R::guichet, R::soute, R::courrier, R::chefGare,
                                                  R::direction};

} // namespace

QList<NavSection> navFor(AgentRole role) {
    namespace i = icons;
    // Direction leaves here, so an entry added to the table below does not reach it, not even one
    // marked kAll.
    if (role == R::direction) {
        return {
            {u"Pilotage"_s,
             {{loc::home(), u"Tableau de bord"_s, i::dashboard},
              {loc::managementReports(), u"Rapports"_s, i::report}}},
            {u"Réseau"_s,
             {{loc::adminRoutes(), u"Lignes et prix"_s, i::route},
              {loc::adminStations(), u"Gares"_s, i::station},
              {loc::adminBuses(), u"Cars"_s, i::coach},
              {loc::adminRates(), u"Tarifs"_s, i::priceTag},
              {loc::adminBrokers(), u"Apporteurs"_s, i::brokers}}},
            {u"Équipes"_s,
             {{loc::adminAgents(), u"Utilisateurs"_s, i::users},
              {loc::adminStaff(), u"Chauffeurs"_s, i::staff},
              {loc::adminDevices(), u"Postes autorisés"_s, i::device}}},
        };
    }
    const struct {
        QString title;
        std::initializer_list<Entry> entries;
    } table[] = {
        {u"Opérations"_s,
         {{{loc::home(), u"Tableau de bord"_s, i::dashboard}, kAll},
          {{loc::departures(), u"Départs"_s, i::coach}, kAll},
          {{loc::sellPick(), u"Vente guichet"_s, i::ticket}, kSellers},
          {{loc::history(), u"Historique des ventes"_s, i::history}, kSellers},
          {{loc::bookings(), u"Retrouver un ticket"_s, i::search}, kSellers}}},
        {u"Contrôle"_s,
         {{{loc::control(), u"Embarquement"_s, i::boardingCheck}, {R::controleur, R::chefGare}}}},
        {u"Colis & soute"_s,
         {{{loc::mail(), u"Courrier"_s, i::parcel}, {R::courrier, R::guichet, R::chefGare}},
          {{loc::hold(), u"Bagages & fret"_s, i::luggage}, {R::soute, R::guichet, R::chefGare}}}},
        {u"Finances"_s,
         {{{loc::cash(), u"Caisse"_s, i::cashDrawer}, kNotControl},
          {{loc::reports(), u"Rapports"_s, i::chart}, kAll},
          {{loc::managementReports(), u"Rapports de gestion"_s, i::report}, {R::chefGare}}}},
    };
    QList<NavSection> out;
    for (const auto& section : table) {
        NavSection s{section.title, {}};
        for (const Entry& e : section.entries)
            if (allowed(e, role))
                s.items.append(e.item);
        // For R::soute the first section keeps two entries, Contrôle none and is dropped, Colis &
        // soute one and Finances two: three sections in all.
        if (!s.items.isEmpty())
            out.append(std::move(s));
    }
    return out;
}

QList<NavItem> tabsFor(AgentRole role) {
    namespace i = icons;
    if (role == R::direction) {
        return {{loc::home(), u"Chiffres"_s, i::chart},
                {loc::adminRoutes(), u"Lignes"_s, i::route},
                {loc::adminAgents(), u"Équipe"_s, i::users},
                {loc::admin(), u"Paramètres"_s, i::parameters}};
    }
    // Filtered, this gives guichet, soute and chefGare five tabs, controleur and courrier four.
    const Entry table[] = {
        {{loc::home(), u"Accueil"_s, i::dashboard}, kAll},
        {{loc::control(), u"Contrôle"_s, i::boardingCheck}, {R::controleur}},
        {{loc::departures(), u"Départs"_s, i::coach},
         {R::guichet, R::controleur, R::soute, R::chefGare, R::direction}},
        {{loc::sellPick(), u"Vendre"_s, i::ticket}, kSellers},
        {{loc::mail(), u"Courrier"_s, i::parcel}, {R::courrier}},
        {{loc::hold(), u"Soute"_s, i::luggage}, {R::soute}},
        {{loc::cash(), u"Caisse"_s, i::cashDrawer}, kNotControl},
        {{loc::reports(), u"Rapports"_s, i::chart}, kAll},
    };
    QList<NavItem> out;
    for (const Entry& e : table)
        if (allowed(e, role))
            out.append(e.item);
    return out;
}

NavItem settingsItem() {
    return {loc::settings(), u"Réglages"_s, icons::settings};
}

// Takes a path without its query: "/departures?x=1" would match neither test for "/departures".
bool isActive(const QString& path, const QString& location) {
    if (location == loc::home())
        return path == location;
    // "/departures" is current below it ("/departures/x/sell") but not at "/departuresx".
    return path == location || path.startsWith(location + u'/');
}

QString entryPathOf(AgentRole role, const QString& path) {
    // "/departures/<id>/hold", "/departures/<id>/mail-load" and "/departures/<id>/control":
    // the id is one escaped segment.
    const QStringList parts = path.split(u'/');
    // "/departures/42/hold" splits into "", "departures", "42" and "hold", hence four parts with
    // an empty first; a trailing slash makes five and the path comes back unchanged.
    if (parts.size() != 4 || !parts[0].isEmpty() || u'/' + parts[1] != loc::departures())
        return path;
    QString entry;
    if (parts[3] == u"hold")
        entry = loc::hold();
    else if (parts[3] == u"mail-load")
        entry = loc::mail();
    else if (parts[3] == u"control")
        entry = loc::control();
    else
        return path;
    // A controleur has no hold entry, so its "/departures/42/hold" comes back as it is and stays
    // below the departures entry.
    for (const NavSection& s : navFor(role))
        for (const NavItem& item : s.items)
            if (item.location == entry)
                return entry;
    return path;
}

int selectedTab(const QList<NavItem>& tabs, const QString& path) {
    int best = -1;
    for (int i = 0; i < tabs.size(); ++i) {
        if (!isActive(path, tabs[i].location))
            continue;
        // With tabs at "/a" and "/a/b", the path "/a/b/c" matches both and the second wins, 4
        // characters to 2.
        if (best < 0 || tabs[i].location.size() >= tabs[best].location.size())
            best = i;
    }
    // An empty list gives 0 as well, so a caller must check that it has tabs before indexing.
    return best < 0 ? 0 : best;
}

bool navOffers(AgentRole role, const QString& path) {
    if (path == loc::home() || isActive(path, settingsItem().location))
        return true;
    for (const NavSection& s : navFor(role))
        for (const NavItem& item : s.items)
            if (isActive(path, item.location))
                return true;
    // The tabs are asked too because they can lead where no section does, as direction's tab to
    // loc::admin().
    for (const NavItem& item : tabsFor(role))
        if (isActive(path, item.location))
            return true;
    return false;
}

} // namespace ovra::app
