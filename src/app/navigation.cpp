#include "app/navigation.h"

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

bool allowed(const Entry& e, AgentRole role) {
    if (e.roles.size() == 0)
        return true;
    for (R r : e.roles)
        if (role == r)
            return true;
    return false;
}

constexpr std::initializer_list<R> kAll = {};
constexpr std::initializer_list<R> kSellers = {R::guichet, R::chefGare};
constexpr std::initializer_list<R> kNotControl = {R::guichet, R::soute, R::courrier, R::chefGare,
                                                  R::direction};

} // namespace

QList<NavSection> navFor(AgentRole role) {
    namespace i = icons;
    if (role == R::direction) {
        return {
            {u"Pilotage"_s,
             {{u"/"_s, u"Tableau de bord"_s, i::dashboard},
              {u"/management-reports"_s, u"Rapports"_s, i::report}}},
            {u"Réseau"_s,
             {{u"/admin/routes"_s, u"Lignes et prix"_s, i::route},
              {u"/admin/stations"_s, u"Gares"_s, i::station},
              {u"/admin/buses"_s, u"Cars"_s, i::coach},
              {u"/admin/rates"_s, u"Tarifs"_s, i::priceTag},
              {u"/admin/brokers"_s, u"Apporteurs"_s, i::brokers}}},
            {u"Équipes"_s,
             {{u"/admin/agents"_s, u"Utilisateurs"_s, i::users},
              {u"/admin/staff"_s, u"Chauffeurs"_s, i::staff},
              {u"/admin/devices"_s, u"Postes autorisés"_s, i::device}}},
        };
    }
    const struct {
        QString title;
        std::initializer_list<Entry> entries;
    } table[] = {
        {u"Opérations"_s,
         {{{u"/"_s, u"Tableau de bord"_s, i::dashboard}, kAll},
          {{u"/departures"_s, u"Départs"_s, i::coach}, kAll},
          {{u"/sell"_s, u"Vente guichet"_s, i::ticket}, kSellers},
          {{u"/history"_s, u"Historique des ventes"_s, i::history}, kSellers},
          {{u"/bookings"_s, u"Retrouver un ticket"_s, i::search}, kSellers}}},
        {u"Contrôle"_s,
         {{{u"/control"_s, u"Embarquement"_s, i::boardingCheck}, {R::controleur, R::chefGare}}}},
        {u"Colis & soute"_s,
         {{{u"/mail"_s, u"Courrier"_s, i::parcel}, {R::courrier, R::guichet, R::chefGare}},
          {{u"/hold"_s, u"Bagages & fret"_s, i::luggage}, {R::soute, R::guichet, R::chefGare}}}},
        {u"Finances"_s,
         {{{u"/cash"_s, u"Caisse"_s, i::cashDrawer}, kNotControl},
          {{u"/reports"_s, u"Rapports"_s, i::chart}, kAll},
          {{u"/management-reports"_s, u"Rapports de gestion"_s, i::report}, {R::chefGare}}}},
    };
    QList<NavSection> out;
    for (const auto& section : table) {
        NavSection s{section.title, {}};
        for (const Entry& e : section.entries)
            if (allowed(e, role))
                s.items.append(e.item);
        if (!s.items.isEmpty())
            out.append(std::move(s));
    }
    return out;
}

QList<NavItem> tabsFor(AgentRole role) {
    namespace i = icons;
    if (role == R::direction) {
        return {{u"/"_s, u"Chiffres"_s, i::chart},
                {u"/admin/routes"_s, u"Lignes"_s, i::route},
                {u"/admin/agents"_s, u"Équipe"_s, i::users},
                {u"/admin"_s, u"Paramètres"_s, i::parameters}};
    }
    const Entry table[] = {
        {{u"/"_s, u"Accueil"_s, i::dashboard}, kAll},
        {{u"/control"_s, u"Contrôle"_s, i::boardingCheck}, {R::controleur}},
        {{u"/departures"_s, u"Départs"_s, i::coach},
         {R::guichet, R::controleur, R::soute, R::chefGare, R::direction}},
        {{u"/sell"_s, u"Vendre"_s, i::ticket}, kSellers},
        {{u"/mail"_s, u"Courrier"_s, i::parcel}, {R::courrier}},
        {{u"/hold"_s, u"Soute"_s, i::luggage}, {R::soute}},
        {{u"/cash"_s, u"Caisse"_s, i::cashDrawer}, kNotControl},
        {{u"/reports"_s, u"Rapports"_s, i::chart}, kAll},
    };
    QList<NavItem> out;
    for (const Entry& e : table)
        if (allowed(e, role))
            out.append(e.item);
    return out;
}

NavItem settingsItem() {
    return {u"/settings"_s, u"Réglages"_s, icons::settings};
}

bool isActive(const QString& path, const QString& location) {
    if (location == u"/"_s)
        return path == location;
    // "/departures" is current below it ("/departures/x/sell") but not at "/departuresx".
    return path == location || path.startsWith(location + u'/');
}

int selectedTab(const QList<NavItem>& tabs, const QString& path) {
    int best = -1;
    for (int i = 0; i < tabs.size(); ++i) {
        if (!isActive(path, tabs[i].location))
            continue;
        if (best < 0 || tabs[i].location.size() >= tabs[best].location.size())
            best = i;
    }
    return best < 0 ? 0 : best;
}

bool navOffers(AgentRole role, const QString& path) {
    if (path == u"/"_s || isActive(path, settingsItem().location))
        return true;
    for (const NavSection& s : navFor(role))
        for (const NavItem& item : s.items)
            if (isActive(path, item.location))
                return true;
    for (const NavItem& item : tabsFor(role))
        if (isActive(path, item.location))
            return true;
    return false;
}

} // namespace ovra::app
