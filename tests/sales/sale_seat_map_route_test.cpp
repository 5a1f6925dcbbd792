// The seat map of the sale, reached through the route table: the coach (two seats, the aisle,
// two seats) is scaled down to show whole in the picker sheet of a phone and in the panel
// beside the form, whatever the width.

#include "core/locations.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/run.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

FittedSeatMap* mapIn(QWidget* root) {
    for (FittedSeatMap* map : root->findChildren<FittedSeatMap*>())
        if (map->isVisible())
            return map;
    return nullptr;
}

TEST(SaleSeatMapRoute, TheCoachShowsWholeInThePickerSheetAndInThePanel) {
    AppFrame f(sharedStandin(), {360, 740});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<SaleScreen>(loc::sell(u"dep-04"_s));
    ASSERT_NE(screen, nullptr);
    ui::OverlayHost* host = ui::OverlayHost::of(f.window.get());
    // Below the expanded layout the seat is chosen in a sheet: at 320 px the sheet is narrower
    // than the coach drawn at full size.
    for (const int width : {320, 360, 720}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 740});
        QAbstractButton* choose = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (choose = findButton(screen, u"Choisir"_s)) && choose->isVisible(); },
            10000));
        click(choose);
        FittedSeatMap* picker = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            picker = host->topRoute() ? mapIn(host->topRoute()) : nullptr;
            return picker != nullptr;
        }));
        QTest::qWait(400); // the sheet's entrance
        drainEvents(5);
        ASSERT_GE(picker->view()->width(), 200) << "the map is squeezed to nothing";
        EXPECT_TRUE(inViewAcross(picker->view())) << "the coach is cut in the sheet";
        f.shoot(f.window.get(), u"sale-seat-picker-%1"_s.arg(width));
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return host->topRoute() == nullptr; }));
    }
    // From there on, in the panel beside the form.
    for (const int width : {1100, 1280}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 900});
        FittedSeatMap* panel = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (panel = mapIn(screen)) != nullptr; }));
        drainEvents(5);
        EXPECT_TRUE(inViewAcross(panel->view())) << "the coach is cut in its panel";
        f.shoot(f.window.get(), u"sale-seat-panel-%1"_s.arg(width));
    }
}

} // namespace
