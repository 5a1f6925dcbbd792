// The station home as each agent reaches it through the route table: the controller's count of
// the departures gone is the day less its open coaches; the drawer's card reads its caption
// whole at a desk's widths.

#include "core/providers.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "features/home/home_screen.h"
#include "home/home_fixture.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

TEST(HomeCardsRoute, TheControllersDeparturesGoneAreTheDayLessItsOpenCoaches) {
    Office office(agents::controleur.matricule, agents::controleur.pin);
    const QList<Departure> all =
        run(office.repo()->departures(office.scope.read(serviceDayProvider)));
    const qsizetype open =
        std::count_if(all.begin(), all.end(), [](const Departure& d) { return d.status.isOpen(); });
    // A day with a cancelled coach, which is neither at the platform nor counted open.
    ASSERT_TRUE(std::any_of(all.begin(), all.end(), [](const Departure& d) {
        return d.status == DepartureStatus::annule;
    }));
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::controleur));
    HomeScreen* screen = f.open<HomeScreen>(u"/"_s);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(*screen); }, 8000));
    const QList<ShownCard> cards = shownCards(*screen);
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[2].caption, QString::number(open) + u" car(s) à quai"_s);
    EXPECT_EQ(cards[3].label, u"Départs du jour"_s);
    EXPECT_EQ(cards[3].value, QString::number(all.size()));
    EXPECT_EQ(cards[3].caption, QString::number(all.size() - open) + u" parti(s)"_s);
}

TEST(HomeCardsRoute, TheDrawersCaptionReadsWholeBesideItsBadge) {
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    HomeScreen* screen = f.open<HomeScreen>(u"/"_s);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(*screen); }, 8000));
    for (const int width : {1100, 1280, 1440}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 900});
        drainEvents(5);
        RichLabel* caption = nullptr;
        for (Metric* m : screen->metricCards())
            if (m->findChild<RichLabel*>() && showsText(m, u"Ma caisse"_s))
                caption = m->captionLabel();
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), u"Espèces attendues"_s);
        EXPECT_FALSE(caption->isElided()) << "the caption is cut";
        EXPECT_TRUE(uncut(caption)) << "the caption is hidden by its card";
        f.shoot(f.window.get(), u"home-route-drawer-%1"_s.arg(width));
    }
}

} // namespace
