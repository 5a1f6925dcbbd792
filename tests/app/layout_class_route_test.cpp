// A page takes the layout class of the window it is shown in, whatever was read while it was
// being built away from it: the route builds a page before the shell puts it in the window,
// and another window of the application (narrower) may be the one shown last.

#include "core/locations.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "features/cash/cash_screen.h"
#include "features/departures/departure_detail_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

enum class Movements { none, table, list };

Movements movementsOf(CashScreen* screen) {
    QWidget* body = screen->movements() ? screen->movements()->current() : nullptr;
    if (!body)
        return Movements::none;
    if (body->findChild<ui::DataGrid*>())
        return Movements::table;
    return body->findChild<ui::CellTextView*>() ? Movements::list : Movements::none;
}

// The figures with their icons (-1 while there are none).
int figuresWithIcons(QWidget* page) {
    const QList<ui::Metric*> figures = page->findChildren<ui::Metric*>();
    if (figures.isEmpty())
        return -1;
    int shown = 0;
    for (ui::Metric* m : figures)
        shown += m->iconWidget() && m->iconWidget()->isVisibleTo(m);
    return shown;
}

TEST(LayoutClassRoute, APageBuiltAwayFromItsWindowTakesThatWindowsClass) {
    AppFrame f(sharedStandin(), {1280, 800});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    // The home page reads the drawer's movements: the cash page finds them at once.
    ASSERT_TRUE(waitUntil([&] { return f.page() != nullptr; }));
    QTest::qWait(500);
    QWidget other; // another window of the application, narrow and shown last
    other.resize(400, 300);
    other.show();
    drainEvents();

    auto* cash = f.open<CashScreen>(loc::cash());
    ASSERT_NE(cash, nullptr);
    ASSERT_TRUE(waitUntil([&] { return movementsOf(cash) != Movements::none; }, 10000));
    drainEvents(5);
    f.shoot(f.window.get(), u"layout-class-cash-1280"_s);
    EXPECT_EQ(movementsOf(cash), Movements::table) << "a list at 1280 px";

    auto* departure = f.open<DepartureDetailScreen>(loc::departure(u"dep-03"_s));
    ASSERT_NE(departure, nullptr);
    ASSERT_TRUE(waitUntil([&] { return figuresWithIcons(departure) >= 0; }, 10000));
    drainEvents(5);
    f.shoot(f.window.get(), u"layout-class-departure-1280"_s);
    EXPECT_EQ(figuresWithIcons(departure), 3) << "figures without their icons at 1280 px";

    // The same pages on a phone-wide window: each in the compact class, all of it.
    f.resizeTo({360, 800});
    EXPECT_EQ(figuresWithIcons(departure), 0);
    cash = f.open<CashScreen>(loc::cash());
    ASSERT_NE(cash, nullptr);
    ASSERT_TRUE(waitUntil([&] { return movementsOf(cash) != Movements::none; }, 10000));
    EXPECT_EQ(movementsOf(cash), Movements::list);
}

} // namespace
