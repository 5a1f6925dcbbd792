// A pull of the mail counter that brings the same parcels with one of them changed: the table
// and the compact list stay, and only that parcel's row is made again.

#include "core/locations.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "features/mail/mail_screen.h"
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

// One test body runs at two window widths against a stub server whose parcels answer changes after
// the first request. It records what the first answer built, pulls to refresh, then compares. The
// table is checked by the texts of its rows, the compact list by the identity of its row widgets.
const QString kRenamed = u"Mariam Nouvelle"_s;

// Twenty parcels; from the second answer on, parcel 3 is for another recipient.
StubServer::Handler renamedLater(std::atomic<int>& answers) {
    // The handler keeps a reference to the counter, so the counter must outlive the server that
    // holds the handler.
    return [&answers](const RecordedRequest&) {
        QByteArray body = parcelsAnswer(0, 20, 20, 1, 20);
        // The test reads the value before the increment: request one sees 0 and keeps the names,
        // request two sees 1 and gets the new one.
        if (answers++ > 0) {
            // Key and both quotes are part of the match, so a longer name beginning with the same
            // text is left alone.
            const QString was = u"\"name\":\""_s + longParcelRecipient(3) + u"\""_s;
            const QString now = u"\"name\":\""_s + kRenamed + u"\""_s;
            body.replace(was.toUtf8(), now.toUtf8());
        }
        return StubReply::json(200, body);
    };
}

class MailInPlace : public ::testing::TestWithParam<int> {
protected:
    MailInPlace()
        : desk("COURRIER", {GetParam(), 900}) {
        desk.server.route("GET", u"/ops/parcels"_s, renamedLater(answers));
        desk.server.route("GET", u"/ops/parcels/overview"_s, StubReply::json(200, "{}"));
        desk.server.route("GET", u"/ops/parcels/arrivals"_s, StubReply::json(200, "[]"));
        desk.server.route("GET", u"/ops/departures"_s, StubReply::json(200, "[]"));
    }
    // `answered` is the running total since the fixture was built, not a count per pull: 1 after
    // opening, 2 after the refresh.
    bool settled(MailScreen* screen, int answered) {
        const bool done = waitUntil(
            [&] {
                return answers >= answered && screen->shownPage() && screen->listPanel() &&
                       screen->listPanel()->findChild<Paginator*>();
            },
            10000);
        drainEvents(5);
        return done;
    }

    // Declared before `desk`, hence destroyed after it, because the route's handler refers to it.
    std::atomic<int> answers{0};
    StubFrame desk;
};

TEST_P(MailInPlace, APullWithOneChangedParcelMakesItsRowAloneAgain) {
    ASSERT_TRUE(desk.signIn());
    auto* screen = desk.frame.open<MailScreen>(loc::mail());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(settled(screen, 1));
    const bool table = GetParam() >= 1280;
    auto* grid = screen->listPanel()->findChild<DataGrid*>();
    LazyColumn* blocks = screen->parcelRows();
    ASSERT_EQ(bool(grid), table);
    ASSERT_EQ(bool(blocks), !table);
    // A QPointer turns null when its widget is deleted, so the check after the pull also guards
    // the later uses of the raw `grid` and `blocks`.
    QPointer<QWidget> list = table ? static_cast<QWidget*>(grid) : blocks;
    std::map<int, QPointer<QWidget>> before;
    if (blocks)
        for (int row : blocks->builtRows())
            before[row] = blocks->builtWidget(row);
    const QList<TRow> rowsBefore = table ? grid->rows() : QList<TRow>();

    pullToRefresh(screen->pageScroll());
    ASSERT_TRUE(settled(screen, 2));
    ASSERT_TRUE(list) << "the table or the list stays";
    EXPECT_EQ(table ? static_cast<QWidget*>(screen->listPanel()->findChild<DataGrid*>())
                    : screen->parcelRows(),
              list.data());
    if (table) {
        const QList<TRow> rows = grid->rows();
        ASSERT_EQ(rows.size(), rowsBefore.size());
        for (qsizetype r = 0; r < rows.size(); ++r)
            EXPECT_EQ(std::get<CellText>(rows[r].cells[1]).text,
                      r == 3 ? kRenamed : std::get<CellText>(rowsBefore[r].cells[1]).text);
        return;
    }
    // Without row 3 among the built blocks, the loop would pass without ever checking the changed
    // parcel.
    ASSERT_TRUE(before.count(3));
    for (const auto& [row, was] : before) {
        if (row == 3) {
            EXPECT_NE(blocks->builtWidget(3), was.data());
            EXPECT_TRUE(showsText(blocks->builtWidget(3), kRenamed));
            continue;
        }
        // Checked first, since a deleted block and an unbuilt row would both be null and compare
        // equal.
        ASSERT_TRUE(was) << row;
        EXPECT_EQ(blocks->builtWidget(row), was.data()) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, MailInPlace, testing::Values(360, 1280));

} // namespace
