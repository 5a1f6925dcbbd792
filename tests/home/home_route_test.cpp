// "/" by role in the whole window, and the page of modules still to come.

#include "app/page_stack.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "features/cash/cash_screen.h"
#include "features/direction/dashboard_screen.h"
#include "features/home/home_screen.h"
#include "features/settings/settings_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QWidget* shownPage(FrameFixture& f) {
    return f.window->shell() ? f.window->shell()->pages()->top() : nullptr;
}

// ASSERT macros need a void function and return from that function only. If no page comes, the
// caller still goes on, and its casts of a null page both give null.
void signIn(FrameFixture& f, const QString& matricule, const QString& pin) {
    run(f.scope.notifier(sessionProvider)->login(matricule, pin));
    ASSERT_TRUE(waitUntil([&] { return shownPage(f) != nullptr; }));
}

// Both casts are checked for each agent, so a page of neither type fails too. For DIR-001 the
// station flag is false: the HomeScreen cast must be null and the DashboardScreen cast must not.
TEST(HomeRoute, TheDirectionGetsItsOwnHomeAndEveryStationRoleTheStationHome) {
    Standin& standin = sharedStandin();
    const struct {
        QString matricule, pin;
        bool station;
    } agents[] = {{u"DIR-001"_s, u"7036"_s, false},
                  {u"ADJ-C01"_s, u"3692"_s, true},
                  {u"ADJ-CG1"_s, u"6925"_s, true}};
    for (const auto& a : agents) {
        FrameFixture f(standin);
        // The login screen has to be up before signing in, as the frame reaches it through the
        // event loop.
        ASSERT_TRUE(waitUntil([&] { return f.login() != nullptr; }));
        signIn(f, a.matricule, a.pin);
        EXPECT_EQ(f.router().location(), u"/"_s);
        QWidget* page = shownPage(f);
        EXPECT_EQ(qobject_cast<HomeScreen*>(page) != nullptr, a.station)
            << a.matricule.toStdString();
        EXPECT_EQ(qobject_cast<DashboardScreen*>(page) != nullptr, !a.station)
            << a.matricule.toStdString();
    }
}

// The home a ticket agent lands on waits for the day with its loading rows, then shows the day
// in that same panel: read once, its frame not built again for it.
TEST(HomeRoute, TheDeparturesPanelThatWaitedForTheDayIsTheOneThatShowsIt) {
    Standin& standin = sharedStandin();
    AppFrame f(standin);
    ASSERT_TRUE(waitUntil([&] { return f.login() != nullptr; }));
    // The day's departures come late enough to see the home waiting for them.
    f.control(u"/_standin/arm"_s, QJsonObject{{u"method"_s, u"GET"_s},
                                              {u"path"_s, u"/v1/ops/departures"_s},
                                              {u"fault"_s, u"slow"_s},
                                              {u"holdMs"_s, 600}});
    // Taken before the sign-in, so that the home's very first read of the departures falls inside
    // the count made at the end.
    const qint64 since = standin.lastRequest();
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* home = qobject_cast<HomeScreen*>(f.page());
    ASSERT_TRUE(home);
    // A QPointer turns null when its widget is destroyed. A panel replaced during loading would
    // therefore fail the comparison below, rather than leave a dangling address that might match
    // by chance.
    const QPointer<DeparturesPanel> waited = home->departuresPanel();
    ASSERT_TRUE(waited);
    EXPECT_TRUE(qobject_cast<ui::LoadingRows*>(waited->emptyControl()));
    EXPECT_TRUE(waited->departures().isEmpty());

    // The panel is fetched again on each try, because this wait must also hold if the screen had
    // swapped it for another one.
    ASSERT_TRUE(waitUntil([&] {
        DeparturesPanel* p = home->departuresPanel();
        return p && !p->departures().isEmpty() &&
               !qobject_cast<ui::LoadingRows*>(p->emptyControl());
    }));
    // Gives queued work a chance to run, so a late rebuild would show before the pointers are
    // compared.
    drainEvents(5);
    EXPECT_EQ(home->departuresPanel(), waited.data());
    EXPECT_TRUE(waited->board()); // the day at 1280 px: the board
    // No loading rows left in view, and the empty state is there for a day gone empty, hidden.
    for (auto* rows : home->findChildren<ui::LoadingRows*>())
        EXPECT_FALSE(rows->isVisibleTo(home));
    ASSERT_TRUE(waited->emptyControl());
    EXPECT_FALSE(waited->emptyControl()->isVisibleTo(home));
    // Its frame, with its own action, is the one built while waiting.
    EXPECT_TRUE(findButton(waited, u"Tout voir"_s));
    EXPECT_EQ(standin.callsSince(since, u"GET"_s, u"/ops/departures"_s).size(), 1);
}

TEST(HomeRoute, SettingsOpensOnItsLocation) {
    AppFrame f(sharedStandin());
    ASSERT_TRUE(f.signIn(agents::guichet));
    EXPECT_NE(f.open<SettingsScreen>(u"/settings"_s), nullptr);
    EXPECT_EQ(f.router().location(), u"/settings"_s);
}

TEST(SoonScreen, NamesTheModuleAndWhatItWillDo) {
    const struct {
        QString module, title, text;
    } cases[] = {
        {u"courrier"_s, u"Courrier"_s,
         u"Envoi de colis avec code de retrait, étiquette imprimée, réception et remise."_s},
        {u"bagages"_s, u"Bagages & fret"_s,
         u"Tarification par grille, étiquettes, chargement par départ."_s},
        {u"autre"_s, u"Contrôle"_s, u"Scan des tickets à l’embarquement, comptage, écarts."_s},
    };
    for (const auto& c : cases) {
        TestWindow window(900);
        auto* screen = new SoonScreen(c.module);
        window.setContent(screen);
        EXPECT_TRUE(showsText(screen, c.title)) << c.module.toStdString();
        EXPECT_TRUE(showsText(screen, u"Module prévu à la prochaine étape"_s));
        EXPECT_TRUE(showsText(screen, u"Bientôt disponible"_s));
        EXPECT_TRUE(showsText(screen, c.text));
    }
}

// The match is by exact case: "TICKET" becomes "Billet", while "ticket" comes back unchanged. Qt
// compares a null string equal to an empty one, so the last case accepts either.
TEST(EntryLabel, NamesEachMovementTypeAndLeavesOthersAsTheyCame) {
    const std::pair<QString, QString> cases[] = {
        {u"TICKET"_s, u"Billet"_s},
        {u"BAGAGE"_s, u"Bagage"_s},
        {u"FRET"_s, u"Fret"_s},
        {u"COLIS"_s, u"Courrier"_s},
        {u"AJUSTEMENT"_s, u"Ajustement"_s},
        {u"REMBOURSEMENT"_s, u"REMBOURSEMENT"_s},
        {u"ticket"_s, u"ticket"_s},
        {QString(), QString()},
    };
    for (const auto& [type, label] : cases)
        EXPECT_EQ(entryLabel(type), label) << type.toStdString();
    // Only the first letter changes. "été" shows that accented letters are raised too, and the
    // null string that there need be no first letter.
    EXPECT_EQ(capitalize(u"lundi 5 janvier"_s), u"Lundi 5 janvier"_s);
    EXPECT_EQ(capitalize(u"été"_s), u"Été"_s);
    EXPECT_EQ(capitalize(QString()), QString());
}

} // namespace
