// A long service day on the departures screen, reached through the route table against the
// stand-in: the compact tiles are built as they come into view and the keyboard goes through
// all of them; a reload keeps the list on screen; the screen crosses the layout bounds.

#include "core/locations.h"
#include "core/ticket_providers.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/departures_screen.h"
#include "support/app_frame.h"
#include "support/long_day.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kDay = 3000;
const int kOpen = longDayOpenCount(kDay);

// Signed in as the station chief, on the departures screen showing a day of `count`.
struct LongDay {
    explicit LongDay(QSize size, int count = kDay, const QString& location = loc::departures())
        : frame(server, size) {
        EXPECT_TRUE(frame.signIn(agents::chefGare));
        // The home read the day already: away from it, the next screen reads it again.
        frame.router().go(loc::settings());
        EXPECT_TRUE(waitUntil([&] { return !frame.scope.isAlive(departuresProvider); }));
        serveDay(frame, longDayJson(count, frame.scope.read(serviceDayProvider)));
        screen = frame.open<DeparturesScreen>(location);
        const int open = longDayOpenCount(count);
        EXPECT_TRUE(waitUntil([&] {
            return screen && screen->panel() && screen->panel()->departures().size() == open;
        }));
        drainEvents();
    }
    DepartureTiles* tiles() const { return screen->panel()->tileList(); }

    Standin server{{u"--authorize-all-devices"_s}};
    AppFrame frame;
    QPointer<DeparturesScreen> screen;
};

TEST(LongDay, CompactTilesAreBuiltAsTheyComeIntoView) {
    LongDay day({360, 740});
    ASSERT_TRUE(day.screen);
    EXPECT_EQ(day.screen->filterControl()->labels(),
              (QStringList{u"À quai · "_s + QString::number(kOpen),
                           u"Partis · "_s + QString::number(kDay - kOpen),
                           u"Tous · "_s + QString::number(kDay)}));
    DepartureTiles* tiles = day.tiles();
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->count(), kOpen);
    EXPECT_TRUE(day.screen->findChildren<ui::Paginator*>().isEmpty()); // tiles are never paged
    // The page is as tall as every tile, but only those about the screen are made.
    EXPECT_GT(tiles->height(), 100 * kOpen);
    EXPECT_EQ(tiles->builtRows().first(), 0);
    EXPECT_LT(tiles->builtRows().size(), 40);

    QScrollBar* bar = day.screen->page()->verticalScrollBar();
    bar->setValue(bar->maximum());
    drainEvents();
    const QList<int> rows = tiles->builtRows();
    EXPECT_LT(rows.size(), 40);
    EXPECT_EQ(rows.last(), kOpen - 1);
    EXPECT_GT(rows.first(), 0) << "the tiles left far above are kept";
    for (QWidget* shown : tiles->built())
        EXPECT_FALSE(shown->isHidden());

    day.frame.shoot(day.frame.window.get(), u"long-day-tiles-end-360"_s);
    bar->setValue(bar->maximum() / 2);
    drainEvents();
    day.frame.shoot(day.frame.window.get(), u"long-day-tiles-middle-360"_s);
    EXPECT_LT(tiles->builtRows().size(), 40);
    bar->setValue(bar->maximum());
    drainEvents();

    // The last one opens its departure.
    DepartureTile* last = tiles->tileAt(kOpen - 1);
    ASSERT_FALSE(last->visibleRegion().isEmpty());
    click(last);
    EXPECT_EQ(day.frame.router().location(),
              loc::departure(longDayId(longDayOpenIndex(kOpen - 1))));
}

TEST(LongDay, TheKeyboardGoesThroughEveryTileAndEnterOpens) {
    LongDay day({360, 740});
    ASSERT_TRUE(day.screen);
    DepartureTiles* tiles = day.tiles();
    ASSERT_TRUE(tiles);
    tiles->tileAt(0)->setFocus(Qt::TabFocusReason);
    // Tile, then its sale button, then the next tile: far past the tiles first made.
    const int rows = 45;
    for (int row = 0; row < rows; ++row) {
        DepartureTile* tile = tiles->tileAt(row);
        ASSERT_EQ(QApplication::focusWidget(), tile) << row;
        EXPECT_FALSE(tile->visibleRegion().isEmpty()) << "the page follows the focus " << row;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(tile->sellButton()) << row;
        ASSERT_EQ(QApplication::focusWidget(), tile->sellButton()) << row;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), tiles->tileAt(rows));
    // And back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), tiles->tileAt(rows - 1)->sellButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), tiles->tileAt(rows - 1));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(day.frame.router().location(), loc::departure(longDayId(longDayOpenIndex(rows - 1))));
}

// The board pages the long day; across the layout bounds the screen switches between the board
// and the tiles without losing its page.
TEST(LongDay, SurvivesTheLayoutBoundsInListAndSellMode) {
    for (const QString& location : {loc::departures(), loc::sellPick()}) {
        SCOPED_TRACE(location.toStdString());
        LongDay day({1280, 800}, kDay, location);
        ASSERT_TRUE(day.screen);
        ASSERT_TRUE(day.screen->panel()->board());
        EXPECT_EQ(day.screen->panel()->board()->grid()->rowCount(), 20);
        ASSERT_TRUE(day.screen->panel()->board()->pager()->paginator());
        const QPointer<DeparturesScreen> screen = day.screen;
        day.frame.shoot(day.frame.window.get(), location == loc::sellPick()
                                                    ? u"long-day-sell-1280"_s
                                                    : u"long-day-board-1280"_s);
        for (const QSize size :
             {QSize{1440, 900}, QSize{1100, 800}, QSize{720, 800}, QSize{360, 740}, QSize{720, 800},
              QSize{1100, 800}, QSize{360, 640}, QSize{1280, 800}}) {
            day.frame.resizeTo(size);
            ASSERT_TRUE(screen) << size.width();
            ASSERT_EQ(day.frame.page(), screen.data());
            EXPECT_EQ(screen->panel()->departures().size(), kOpen);
            // The selling board's columns fit beside the navigation from 1280 on; narrower, the
            // tiles, whose "Vendre" a sideways scroll never hides.
            if (size.width() < 1280) {
                ASSERT_TRUE(screen->panel()->tileList()) << size.width();
                // The tiles are made as they come into view.
                EXPECT_TRUE(waitUntil([&] { return !screen->panel()->tiles().isEmpty(); }))
                    << size.width();
                EXPECT_LT(screen->panel()->tiles().size(), 40);
            } else {
                EXPECT_TRUE(screen->panel()->board()) << size.width();
            }
        }
    }
}

// A reload keeps the list on screen until the new one comes, and then shows it in place; the
// tile that had the keyboard keeps it.
TEST(LongDay, AReloadKeepsTheListUntilTheNewOneComes) {
    LongDay day({360, 740});
    ASSERT_TRUE(day.screen);
    const QPointer<DepartureTiles> tiles = day.tiles();
    ASSERT_TRUE(tiles);
    tiles->tileAt(2)->setFocus(Qt::TabFocusReason);

    day.frame.control(u"/_standin/arm"_s, QJsonObject{{u"method"_s, u"GET"_s},
                                                      {u"path"_s, u"/v1/ops/departures"_s},
                                                      {u"fault"_s, u"slow"_s},
                                                      {u"holdMs"_s, 600}});
    day.frame.scope.invalidate(departuresProvider);
    drainEvents();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(day.screen->panel()->departures().size(), kOpen);
    EXPECT_TRUE(tiles && !tiles->built().isEmpty());

    // The stand-in's own day, once it comes.
    ASSERT_TRUE(waitUntil([&] { return day.screen->panel()->departures().size() < kOpen; }));
    drainEvents();
    const int open = int(day.screen->panel()->departures().size());
    ASSERT_GE(open, 3);
    ASSERT_EQ(day.screen->panel()->tileList(), tiles.data());
    // Once the page has taken the shorter list's height, every tile of it is there.
    EXPECT_TRUE(waitUntil([&] { return tiles->builtRows().size() == open; }));
    EXPECT_EQ(QApplication::focusWidget(), tiles->tileAt(2));
}

} // namespace
