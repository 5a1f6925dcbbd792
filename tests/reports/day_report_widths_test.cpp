// The station's day report as its chief opens it, at every window width: no figure of its
// tables is cut.

#include "core/locations.h"
#include "core/theme/paint.h"
#include "core/widgets/data_grid.h"
#include "features/reports/day_report_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The texts of the right-aligned (figure) columns of `grid` that their column cannot hold.
QStringList figuresCut(DataGrid* grid) {
    // Stays empty when all fits, so the caller can compare it with an empty list and a failure
    // prints the very texts that are cut.
    QStringList out;
    const AppContext ctx(grid);
    // One span per column at the grid's present width; `second` is the width the column offers.
    const auto spans = grid->columnSpans(grid->width());
    for (int c = 0; c < grid->columns().size(); ++c) {
        const Col& col = grid->columns()[c];
        if (!(col.align & Qt::AlignRight))
            continue;
        const qreal room = spans[size_t(c)].second;
        // The heading counts too: a wide label can be cut over narrow figures.
        if (textWidth(col.label, ctx.text().labelSmall) > room)
            out << col.label;
        for (const TRow& row : grid->rows()) {
            // A row may have fewer cells than there are columns, and cells of other kinds are
            // skipped.
            const auto* t = c < row.cells.size() ? std::get_if<CellText>(&row.cells[c]) : nullptr;
            if (!t)
                continue;
            // Weight and tabular digits change the measured width, so both follow the cell's own
            // flags.
            TextStyle main = ctx.text().bodyMedium.withWeight(t->strong ? 500 : 400);
            if (t->tnum)
                main = Tnum::tnum(main);
            if (textWidth(t->text, main) > room)
                out << t->text;
        }
    }
    return out;
}

TEST(DayReportWidths, NoFigureOfTheTablesIsCut) {
    Office office;
    for (const int width : kCheckedWidths) {
        SCOPED_TRACE(width);
        // A fresh window and sign-in for each width, so no layout carries over from the last one.
        AppFrame f(sharedStandin(), {width, 900});
        ASSERT_TRUE(f.signIn(agents::chefGare));
        auto* screen = f.open<ReportScreen>(loc::reports());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<DayReportBody*>(screen->body()); }));
        drainEvents();
        const QList<DataGrid*> grids = screen->body()->findChildren<DataGrid*>();
        ASSERT_GE(grids.size(), 2); // the departures and the agents
        // Counted over all the tables: without rows, the check for cut figures would pass on
        // headings alone.
        int rows = 0;
        for (DataGrid* grid : grids) {
            rows += grid->rowCount();
            EXPECT_EQ(figuresCut(grid), QStringList());
        }
        EXPECT_GT(rows, 0);
        EXPECT_EQ(textsCutOff(screen), QStringList());
        f.shoot(f.window.get(), u"day-report-"_s + QString::number(width) + pixelRatioSuffix());
    }
}

} // namespace
