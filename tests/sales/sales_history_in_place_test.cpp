// A reload of the sales history that brings the same sales with one of them changed: in the
// table and in the compact list, only that sale's row is made again; every other row keeps its
// widgets, the very same objects.

#include "core/locations.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/rich_label.h"
#include "features/sales/sales_history_screen.h"
#include "support/long_answers.h"
#include "support/stub_frame.h"
#include "support/window.h"

#include <atomic>
#include <gtest/gtest.h>

#include <QPointer>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Twenty sales; from the second answer on, sale res-3 has been reprinted twice.
StubServer::Handler reprintedLater(std::atomic<int>& answers) {
    // The counter is captured by reference, so it has to outlive the server that runs this
    // handler.
    return [&answers](const RecordedRequest&) {
        QByteArray body = salesAnswer(0, 20, 20, 1, 20);
        // The old value is tested: the first request sees 0 and gets the plain body, the second
        // sees 1 and gets the changed one.
        if (answers++ > 0) {
            const qsizetype at = body.indexOf("\"id\":\"res-3\"");
            // Searching from the sale's id finds its own reprint count, not that of an earlier
            // sale. The text replaced is 12 characters long, and the new one has the same length.
            const qsizetype reprints = body.indexOf("\"reprints\":0", at);
            body.replace(reprints, 12, "\"reprints\":2");
        }
        return StubReply::json(200, body);
    };
}

class HistoryInPlace : public ::testing::TestWithParam<int> {
protected:
    HistoryInPlace()
        : desk("GUICHET", {GetParam(), 900}) {
        // The route is in place before anyone signs in, so the first request for sales already
        // meets the counting handler.
        desk.server.route("GET", u"/ops/sales"_s, reprintedLater(answers));
    }
    SalesHistoryScreen* open() {
        EXPECT_TRUE(desk.signIn());
        auto* screen = desk.frame.open<SalesHistoryScreen>(loc::history());
        EXPECT_TRUE(screen && settled(screen));
        return screen;
    }
    bool settled(SalesHistoryScreen* screen) {
        const bool done = waitUntil(
            [&] {
                // A kept value can coexist with a running load, so a page alone is not enough; the
                // paginator shows that the page has been laid out.
                return screen->shownPage() && !screen->value().isLoading() && screen->paginator();
            },
            10000);
        drainEvents(5);
        return done;
    }
    // Pulls the page and waits for the second answer on screen.
    bool reload(SalesHistoryScreen* screen) {
        pullToRefresh(screen->findChild<PageScroll*>());
        // The first page is still settled just after the pull, so waiting on settled alone could
        // return before the reload began. The counter proves that the second request arrived;
        // settled then waits for its answer.
        if (!waitUntil([&] { return answers >= 2; }, 10000))
            return false;
        return settled(screen);
    }

    // Declared before the desk so that it is destroyed after the server whose handler counts in
    // it.
    std::atomic<int> answers{0};
    StubFrame desk;
};

TEST_P(HistoryInPlace, AReloadWithOneChangedSaleMakesItsRowAloneAgain) {
    SalesHistoryScreen* screen = open();
    ASSERT_TRUE(screen);
    // Each row's widgets: the table's controls, or the compact list's rows.
    auto widgets = [&] {
        // Keyed by row index. A QPointer turns null when its widget is deleted, so a new widget at
        // a reused address cannot pass for the old one.
        std::map<int, QList<QPointer<QWidget>>> out;
        if (DataGrid* grid = screen->grid()) {
            for (int row : grid->madeRows())
                for (QWidget* w : grid->madeControls(row))
                    out[row].append(w);
        } else if (auto* rows = qobject_cast<LazyColumn*>(screen->mobileList())) {
            for (int row : rows->builtRows())
                out[row].append(rows->builtWidget(row));
        }
        return out;
    };
    const bool table = GetParam() >= SalesHistoryScreen::kTableWidth;
    ASSERT_EQ(bool(screen->grid()), table);
    const auto before = widgets();
    ASSERT_GT(before.size(), 4u);
    ASSERT_TRUE(before.count(3));
    QPointer<QWidget> body = screen->body();
    QPointer<QWidget> list = table ? static_cast<QWidget*>(screen->grid()) : screen->mobileList();

    ASSERT_TRUE(reload(screen));
    EXPECT_EQ(screen->body(), body.data()) << "the page is the same";
    EXPECT_EQ(table ? static_cast<QWidget*>(screen->grid()) : screen->mobileList(), list.data());
    const auto after = widgets();
    EXPECT_EQ(after.size(), before.size()) << "no row made or retired";
    for (const auto& [row, was] : before) {
        ASSERT_TRUE(after.count(row)) << row;
        // Row 3 holds res-3, as the rows count from 0. If its old widget is already deleted the
        // pointer reads null, and the check then asks that a new widget exists.
        if (row == 3) {
            EXPECT_NE(after.at(row).value(0), was.value(0).data()) << "the changed sale";
            continue;
        }
        ASSERT_EQ(after.at(row).size(), was.size()) << row;
        for (qsizetype i = 0; i < was.size(); ++i) {
            EXPECT_TRUE(was[i]) << row << ": still alive";
            EXPECT_EQ(after.at(row)[i], was[i].data()) << row;
        }
    }
    // The changed sale shows its new count.
    if (table) {
        // The count is read from the row's data here, while the compact branch reads the text of
        // the built widget.
        const TRow row = screen->grid()->rows().at(3);
        EXPECT_EQ(std::get<CellText>(row.cells.at(1)).sub, u"Réimprimé 2×"_s);
    } else {
        auto* rows = qobject_cast<LazyColumn*>(screen->mobileList());
        bool shown = false;
        for (const QString& text : shownTexts(rows->builtWidget(3)))
            shown = shown || text.endsWith(u" · réimprimé 2×"_s);
        EXPECT_TRUE(shown);
    }
}

// One width for each layout: 360 gives the compact list, 1280 the table.
INSTANTIATE_TEST_SUITE_P(Widths, HistoryInPlace, testing::Values(360, 1280));

} // namespace
