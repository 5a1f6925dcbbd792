// The cash screen is made once: a new value of the drawer or its movements goes into the
// widgets already shown, and only the movements' table or list follows the layout class.

#include "core/locations.h"
#include "core/ops_repository.h"
#include "core/providers.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "features/cash/cash_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Size of the list the pager holds, not of the rows on screen, so it can be compared before and
// after the table gives way to the list. It gives -1 when there is no movements widget or its
// current body is not a pager of cash entries.
qsizetype itemsShown(CashMovements* movements) {
    auto* paged = movements ? dynamic_cast<ui::Paged<CashEntry>*>(movements->current()) : nullptr;
    return paged ? paged->items().size() : -1;
}

TEST(CashInPlace, AReloadKeepsTheWidgetsAndAPhoneWidthMakesOnlyTheListAnew) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<CashScreen>(loc::cash());
    ASSERT_NE(screen, nullptr);
    ui::DataGrid* grid = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* body = screen->movements() ? screen->movements()->current() : nullptr;
            grid = body ? body->findChild<ui::DataGrid*>() : nullptr;
            return grid && grid->rowCount() > 0;
        },
        10000));
    // A QPointer turns null when its widget is destroyed, so the later checks tell a kept widget
    // from a new one, which a raw pointer could not do if the address were used again.
    const QPointer<ui::PageHeader> header = screen->header();
    const QList<ui::Metric*> metrics = screen->metrics();
    ASSERT_EQ(metrics.size(), 4);
    const QPointer<ui::Metric> spent = metrics[3];
    const QPointer<CashMovements> movements = screen->movements();
    const QPointer<QWidget> body = movements->current();
    const QPointer<ui::DataGrid> table = grid;
    const qsizetype items = itemsShown(movements);
    const QString before = spent->valueLabel()->text();

    // An expense recorded from elsewhere, then a reload.
    run(f.scope.read(opsRepositoryProvider)
            ->send(OpsRepository::expenseAttempt(1500, u"Péage du pont"_s)));
    screen->refresh();
    // The figure and the movements are awaited separately, and both before the widgets are
    // compared: compared earlier, the same pointers would prove nothing about the reload.
    ASSERT_TRUE(waitUntil([&] { return spent && spent->valueLabel()->text() != before; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return itemsShown(movements) == items + 1; }, 10000));
    EXPECT_EQ(screen->header(), header.data());
    EXPECT_EQ(screen->metrics(), metrics);
    EXPECT_EQ(screen->movements(), movements.data());
    EXPECT_EQ(movements->current(), body.data());
    EXPECT_TRUE(table) << "the table was made anew for new rows";

    // The phone's layout class: a list where the table was, in the same pager.
    f.resizeTo({360, 900});
    // The table's pointer turns null once the grid is destroyed, while the pager around it, held
    // in body, has to outlive it.
    ASSERT_TRUE(waitUntil([&] { return !table; }));
    ASSERT_TRUE(body);
    EXPECT_EQ(movements->current(), body.data());
    EXPECT_EQ(body->findChild<ui::DataGrid*>(), nullptr);
    EXPECT_EQ(screen->header(), header.data());
    EXPECT_TRUE(spent);
    EXPECT_EQ(itemsShown(movements), items + 1);
    // The expense sits in the server the tests share, so its data is put back at the end.
    f.control(u"/_standin/reset"_s, {});
}

} // namespace
