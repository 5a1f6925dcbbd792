// "/" by role in the whole window, and the page of modules still to come.

#include "app/page_stack.h"
#include "app/placeholder_page.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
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

void signIn(FrameFixture& f, const QString& matricule, const QString& pin) {
    run(f.scope.notifier(sessionProvider)->login(matricule, pin));
    ASSERT_TRUE(waitUntil([&] { return shownPage(f) != nullptr; }));
}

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
    EXPECT_EQ(capitalize(u"lundi 5 janvier"_s), u"Lundi 5 janvier"_s);
    EXPECT_EQ(capitalize(u"été"_s), u"Été"_s);
    EXPECT_EQ(capitalize(QString()), QString());
}

} // namespace
