/*
 * Pins which sections and tabs each role gets, and which of them a path marks. Labels are compared
 * in order, so moving an entry fails just as removing one does. Marking takes two steps:
 * entryPathOf turns certain departure pages into the path of their own entry for the role, then
 * selectedTab turns a path into an index in the role's tab list. A path without a matching tab
 * gives the first one.
 */
#include "app/navigation.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::app;
using namespace Qt::StringLiterals;

namespace {

QStringList labels(const QList<NavItem>& items) {
    QStringList out;
    for (const NavItem& i : items)
        out << i.label;
    return out;
}

TEST(Navigation, SectionsByRole) {
    // The titles and sizes run in parallel: for guichet, {5, 2, 2} means five items under the
    // first title and two under each of the others.
    struct Case {
        AgentRole role;
        QStringList titles;
        QList<int> sizes;
    };
    const Case cases[] = {
        {AgentRole::chefGare,
         {u"Opérations"_s, u"Contrôle"_s, u"Colis & soute"_s, u"Finances"_s},
         {5, 1, 2, 3}},
        {AgentRole::guichet, {u"Opérations"_s, u"Colis & soute"_s, u"Finances"_s}, {5, 2, 2}},
        {AgentRole::controleur, {u"Opérations"_s, u"Contrôle"_s, u"Finances"_s}, {2, 1, 1}},
        {AgentRole::soute, {u"Opérations"_s, u"Colis & soute"_s, u"Finances"_s}, {2, 1, 2}},
        {AgentRole::courrier, {u"Opérations"_s, u"Colis & soute"_s, u"Finances"_s}, {2, 1, 2}},
        {AgentRole::direction, {u"Pilotage"_s, u"Réseau"_s, u"Équipes"_s}, {2, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.label().toStdString());
        const QList<NavSection> sections = navFor(c.role);
        QStringList titles;
        QList<int> sizes;
        for (const NavSection& s : sections) {
            titles << s.title;
            // size() is a 64-bit type in Qt 6 on 64-bit platforms, hence the cast to the list's
            // int.
            sizes << int(s.items.size());
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(sizes, c.sizes);
    }
    // The sizes only say that this last section has one item; here its label is checked.
    EXPECT_EQ(labels(navFor(AgentRole::controleur).last().items), QStringList{u"Rapports"_s});
}

TEST(Navigation, TabsByRole) {
    EXPECT_EQ(labels(tabsFor(AgentRole::guichet)),
              (QStringList{u"Accueil"_s, u"Départs"_s, u"Vendre"_s, u"Caisse"_s, u"Rapports"_s}));
    // Same tabs although the sections differ: chefGare has four, guichet three.
    EXPECT_EQ(labels(tabsFor(AgentRole::chefGare)), labels(tabsFor(AgentRole::guichet)));
    EXPECT_EQ(labels(tabsFor(AgentRole::controleur)),
              (QStringList{u"Accueil"_s, u"Contrôle"_s, u"Départs"_s, u"Rapports"_s}));
    EXPECT_EQ(labels(tabsFor(AgentRole::soute)),
              (QStringList{u"Accueil"_s, u"Départs"_s, u"Soute"_s, u"Caisse"_s, u"Rapports"_s}));
    EXPECT_EQ(labels(tabsFor(AgentRole::courrier)),
              (QStringList{u"Accueil"_s, u"Courrier"_s, u"Caisse"_s, u"Rapports"_s}));
    EXPECT_EQ(labels(tabsFor(AgentRole::direction)),
              (QStringList{u"Chiffres"_s, u"Lignes"_s, u"Équipe"_s, u"Paramètres"_s}));
}

TEST(Navigation, ActiveEntryAndSelectedTab) {
    struct Case {
        AgentRole role;
        QString path;
        QString tab;
    };
    // The start of a path decides, not its end: for guichet, /departures/D1/sell gives "Départs"
    // while /sell gives "Vendre". The first tab depends on the role, so the fallback is "Accueil"
    // for guichet but would be "Chiffres" for direction.
    const Case cases[] = {
        {AgentRole::direction, u"/admin/routes"_s, u"Lignes"_s},
        {AgentRole::direction, u"/admin/buses"_s, u"Paramètres"_s},
        {AgentRole::direction, u"/management-reports"_s, u"Chiffres"_s},
        {AgentRole::guichet, u"/departures/D1/sell"_s, u"Départs"_s},
        {AgentRole::guichet, u"/sell"_s, u"Vendre"_s},
        {AgentRole::guichet, u"/settings"_s, u"Accueil"_s},
        {AgentRole::guichet, u"/"_s, u"Accueil"_s},
        // Pages without a tab of their own: no tab matches, the first one is shown.
        {AgentRole::guichet, u"/history"_s, u"Accueil"_s},
        {AgentRole::chefGare, u"/bookings"_s, u"Accueil"_s},
        {AgentRole::chefGare, u"/management-reports"_s, u"Accueil"_s},
        {AgentRole::guichet, u"/mail"_s, u"Accueil"_s},
        {AgentRole::direction, u"/admin/stations"_s, u"Paramètres"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QList<NavItem> tabs = tabsFor(c.role);
        // The index is used as it comes, so selectedTab must return a valid one even without a
        // match: /history gives 0. It counts within the list passed in, so the same list has to be
        // indexed.
        EXPECT_EQ(tabs[selectedTab(tabs, c.path)].label, c.tab);
    }
    EXPECT_TRUE(isActive(u"/"_s, u"/"_s));
    // Every path begins with "/", so the root must match exactly or it would be active on every
    // page.
    EXPECT_FALSE(isActive(u"/cash"_s, u"/"_s));
    EXPECT_TRUE(isActive(u"/departures/D1/sell"_s, u"/departures"_s));
    EXPECT_FALSE(isActive(u"/sell"_s, u"/departures"_s));
    // A prefix counts only up to a segment boundary: after "/departures" the path must end or go
    // on with "/", and here an "X" follows.
    EXPECT_FALSE(isActive(u"/departuresX"_s, u"/departures"_s));
}

TEST(Navigation, TheHoldAndTheLoadingOfACoachBelongToTheirOwnEntries) {
    struct Case {
        AgentRole role;
        QString path;
        QString entry;
    };
    // The result depends on the role as well as the path: mail-load becomes /mail for courrier but
    // comes back unchanged for soute. Having a tab isn't the condition, since guichet has no
    // "Soute" tab and still gets /hold. The shape must be exact too: /departures/hold lacks the
    // departure, and /departures/D1/hold/x has a segment too many.
    const Case cases[] = {
        {AgentRole::soute, u"/departures/D1/hold"_s, u"/hold"_s},
        {AgentRole::guichet, u"/departures/D1/hold"_s, u"/hold"_s},
        {AgentRole::chefGare, u"/departures/D1/mail-load"_s, u"/mail"_s},
        {AgentRole::courrier, u"/departures/D1/mail-load"_s, u"/mail"_s},
        // Without the entry, the page stays under the departures.
        {AgentRole::soute, u"/departures/D1/mail-load"_s, u"/departures/D1/mail-load"_s},
        {AgentRole::guichet, u"/departures/D1/sell"_s, u"/departures/D1/sell"_s},
        {AgentRole::guichet, u"/departures/hold"_s, u"/departures/hold"_s},
        {AgentRole::guichet, u"/departures/D1/hold/x"_s, u"/departures/D1/hold/x"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(entryPathOf(c.role, c.path), c.entry);
    }
    const QList<NavItem> tabs = tabsFor(AgentRole::soute);
    // Both steps chained: /departures/D1/hold becomes /hold, which marks "Soute". Passed directly
    // to selectedTab, the path lies under /departures and would mark "Départs".
    EXPECT_EQ(
        tabs[selectedTab(tabs, entryPathOf(AgentRole::soute, u"/departures/D1/hold"_s))].label,
        u"Soute"_s);
}

} // namespace
