// The mail counter's parcels through the route table over a server that sends more parcels than
// the page asked for: they are paged here, nothing dropped and nothing asked again, in the table
// and in the compact list, which builds the parcels of its page only; a page beyond them, another
// tab and the pull ask the server; a parcel of a later page opens its own detail.

#include "app/router.h"
#include "core/locations.h"
#include "core/widgets/badges.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "features/mail/mail_screen.h"
#include "support/lazy_rows.h"
#include "support/long_answers.h"
#include "support/stub_frame.h"
#include "support/window.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// `rows` parcels from the first row of the page asked, whatever its size, under `total`.
struct LongParcels {
    std::atomic<int> rows{1000};
    std::atomic<qint64> total{1000};
    std::atomic<int> delayMs{0};

    StubServer::Handler handler() {
        return [this](const RecordedRequest& r) {
            const auto [page, size] = pageAsked(r);
            return StubReply::json(200, parcelsAnswer((page - 1) * size, rows, total, page, size),
                                   delayMs);
        };
    }
};

class LongMail : public ::testing::Test {
protected:
    explicit LongMail(QSize size = {1280, 900})
        : desk("COURRIER", size) {
        desk.server.route("GET", u"/ops/parcels"_s, parcels.handler());
        desk.server.route("GET", u"/ops/parcels/overview"_s, StubReply::json(200, "{}"));
        desk.server.route("GET", u"/ops/parcels/arrivals"_s, StubReply::json(200, "[]"));
        desk.server.route("GET", u"/ops/departures"_s, StubReply::json(200, "[]"));
    }

    MailScreen* open() {
        EXPECT_TRUE(desk.signIn());
        auto* screen = desk.frame.open<MailScreen>(loc::mail());
        EXPECT_TRUE(screen);
        if (screen) {
            EXPECT_TRUE(shows(screen, 1));
        }
        return screen;
    }
    bool shows(MailScreen* screen, qint64 page) {
        const bool done = waitUntil(
            [&] {
                const auto shown = screen->shownPage();
                return shown && shown->page == page && screen->listPanel() &&
                       screen->listPanel()->findChild<Paginator*>() &&
                       screen->listPanel()->findChild<Paginator*>()->page() == page;
            },
            10000);
        drainEvents(5);
        return done;
    }
    // The codes of the parcels on screen, in order: the table's rows or the compact blocks,
    // each built in turn.
    static QStringList codes(MailScreen* screen) {
        QStringList out;
        if (auto* grid = screen->listPanel()->findChild<DataGrid*>()) {
            for (const TRow& row : grid->rows())
                out.append(std::get<CellCode>(row.cells.first()).code);
            return out;
        }
        if (LazyColumn* rows = screen->parcelRows())
            for (int i = 0; i < rows->count(); ++i)
                for (CodeChip* chip : rows->rowWidget(i)->findChildren<CodeChip*>())
                    out.append(chip->code());
        return out;
    }
    static QStringList codes(int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i)
            out.append(longParcelCode(i));
        return out;
    }
    Paginator* bar(MailScreen* screen) { return screen->listPanel()->findChild<Paginator*>(); }
    int parcelsAsked() { return desk.server.count("GET", u"/ops/parcels"_s); }
    QUrlQuery lastQuery() {
        const auto calls = desk.server.requests("GET", u"/ops/parcels"_s);
        return QUrlQuery(calls.empty() ? QString() : calls.back().query);
    }

    LongParcels parcels;
    StubFrame desk;
};

class LongMailCompact : public LongMail {
protected:
    LongMailCompact()
        : LongMail({360, 800}) {}
};

TEST_F(LongMail, ALongerAnswerIsPagedHereAndAPageBeyondItIsAskedFor) {
    parcels.total = 1500;
    MailScreen* screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->listPanel()->findChild<DataGrid*>());
    EXPECT_EQ(codes(screen), codes(0, 20)) << "the parcels of the page only";
    EXPECT_TRUE(showsText(bar(screen), Paginator::rangeText(1, 20, 1500, u"colis"_s)));
    EXPECT_EQ(screen->listPanel()->subtitleLabel()->text(), u"1500 colis"_s);

    std::set<QString> seen;
    for (int page = 1; page <= 50; ++page) {
        screen->setPage(page);
        ASSERT_TRUE(shows(screen, page));
        for (const QString& code : codes(screen))
            seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 1000u) << "every parcel sent is on a page";
    EXPECT_EQ(parcelsAsked(), 1);

    // Past the thousand parcels held, the server is asked for the page.
    click(bar(screen)->navButton(u"Page suivante"_s));
    ASSERT_TRUE(shows(screen, 51));
    EXPECT_EQ(parcelsAsked(), 2);
    EXPECT_EQ(lastQuery().queryItemValue(u"page"_s), u"51"_s);
    EXPECT_EQ(codes(screen), codes(1000, 1020));

    // Another tab is another list.
    screen->setTab(MailTab::deliver);
    ASSERT_TRUE(shows(screen, 1));
    EXPECT_EQ(parcelsAsked(), 3);
    EXPECT_EQ(lastQuery().queryItemValue(u"status"_s), u"ARRIVE"_s);
    EXPECT_EQ(lastQuery().queryItemValue(u"page"_s), u"1"_s);

    // The pull reloads the answer followed and keeps the page in view.
    screen->setPage(7);
    ASSERT_TRUE(shows(screen, 7));
    pullToRefresh(screen->pageScroll());
    ASSERT_TRUE(waitUntil([&] { return parcelsAsked() == 4; }, 10000));
    ASSERT_TRUE(shows(screen, 7));
    EXPECT_EQ(lastQuery().queryItemValue(u"page"_s), u"1"_s);
    EXPECT_EQ(codes(screen), codes(120, 140));
}

class LongMailMedium : public LongMail {
protected:
    LongMailMedium()
        : LongMail({900, 900}) {}
};

// Where the table has no room the parcels show as blocks, in the medium layout too: the search
// has the keyboard first, Tab goes on to the blocks and Enter opens one; a double click on a
// block opens its parcel once, the second click landing on the parcel's screen.
TEST_F(LongMailMedium, TheBlocksTakeTheKeyboardAndADoubleClickOpensOneParcel) {
    MailScreen* screen = open();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->listPanel()->findChild<DataGrid*>());
    LazyColumn* rows = screen->parcelRows();
    ASSERT_TRUE(rows);
    ASSERT_TRUE(waitUntil(
        [&] { return QApplication::focusWidget() == screen->searchField()->lineEdit(); }));

    for (int step = 0; step < 20 && !rows->isAncestorOf(QApplication::focusWidget()); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(rows->focusedRow(), 0) << "Tab from the search reaches the first parcel";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(rows->focusedRow(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return desk.frame.router().path() == loc::parcel(codes(1, 2)[0]); }));

    screen = desk.frame.open<MailScreen>(loc::mail());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(shows(screen, 1));
    QWidget* block = screen->parcelRows()->rowWidget(2);
    screen->pageScroll()->ensureWidgetVisible(block);
    drainEvents(5);
    QWidget* top = desk.frame.window.get();
    const QPoint at = block->mapTo(top, block->rect().center());
    ASSERT_TRUE(top->rect().contains(at));
    int moves = 0;
    QObject::connect(&desk.frame.router(), &app::Router::locationChanged, [&] { ++moves; });
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    QTest::qWait(80);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    drainEvents();
    EXPECT_EQ(desk.frame.router().path(), loc::parcel(codes(2, 3)[0]));
    EXPECT_EQ(moves, 1);
}

TEST_F(LongMailCompact, TheCompactListBuildsItsPageAndAParcelOfALaterPageOpens) {
    MailScreen* screen = open();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->listPanel()->findChild<DataGrid*>());
    EXPECT_EQ(codes(screen), codes(0, 20)) << "one block a parcel of the page";
    click(bar(screen)->navButton(u"Page suivante"_s));
    ASSERT_TRUE(shows(screen, 2));
    const QStringList shown = codes(screen);
    ASSERT_EQ(shown, codes(20, 40));
    EXPECT_EQ(parcelsAsked(), 1);

    // The last block of the page opens its parcel.
    CodeChip* chip = screen->parcelRows()->rowWidget(19)->findChild<CodeChip*>();
    ASSERT_TRUE(chip);
    click(chip->parentWidget());
    ASSERT_TRUE(waitUntil([&] { return desk.frame.router().path() == loc::parcel(shown.last()); }));
}

// A page of 100 parcels at phone width builds the blocks in view and about; some recipients'
// names wrap, so blocks differ in height: each is placed at its measured height, and a jump to
// the middle keeps in place the block the agent looks at while those around it are built. Tab
// reaches the last parcel, building blocks as it goes, and Enter opens it.
TEST_F(LongMailCompact, AHundredParcelsBuildWhatIsInViewAndTabAndEnterReachTheLast) {
    desk.server.route("GET", u"/ops/parcels"_s, [](const RecordedRequest& r) {
        const auto [page, size] = pageAsked(r);
        QByteArray body = parcelsAnswer((page - 1) * size, 1000, 1000, page, size);
        // Every seventh recipient has a name long enough to wrap.
        for (int i = 0; i < 1000; i += 7)
            body.replace(QByteArray("\"" + longParcelRecipient(i).toUtf8() + '"'),
                         QByteArray("\"" + longParcelRecipient(i).toUtf8() +
                                    " Kouassi-Yao Ahoussou N’Guessan Épouse Kouadio\""));
        return StubReply::json(200, body);
    });
    MailScreen* screen = open();
    ASSERT_TRUE(screen);
    screen->setPageSize(100);
    ASSERT_TRUE(waitUntil([&] { return screen->pageSize() == 100; }));
    ASSERT_TRUE(shows(screen, 1));
    LazyColumn* rows = screen->parcelRows();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 100);
    QList<int> built = rows->builtRows();
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(built.first(), 0);
    EXPECT_LT(built.size(), 30) << "a screenful and one below, not the page";
    EXPECT_TRUE(rowsInPlace(rows));
    ASSERT_TRUE(rows->builtWidget(0) && rows->builtWidget(1));
    EXPECT_GT(rows->builtWidget(0)->height(), rows->builtWidget(1)->height())
        << "a long name wraps";
    shootBothThemes(desk.frame, u"parcels-compact-100-top-360"_s);

    auto* page = screen->pageScroll();
    QScrollBar* bar = page->verticalScrollBar();
    // A jump to the middle: the block that the jump puts at the top of the view, at the height
    // guessed for the blocks above it, stays there once they are built at their own heights.
    const int target = bar->maximum() / 2;
    const int viewTop = target - rows->mapTo(page->widget(), QPoint()).y();
    const int seen = rows->rowAt(viewTop);
    const int seenAt = rows->rowTop(seen) - viewTop;
    ASSERT_GT(seen, 0);
    ASSERT_FALSE(rows->builtWidget(seen));
    bar->setValue(target);
    drainEvents(5);
    QWidget* block = rows->builtWidget(seen);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->mapTo(page->viewport(), QPoint()).y(), seenAt)
        << "what the agent looks at stays put";
    built = rows->builtRows();
    EXPECT_GT(built.first(), 0) << "the blocks far above go";
    EXPECT_LT(built.size(), 50);
    EXPECT_TRUE(rowsInPlace(rows));
    shootBothThemes(desk.frame, u"parcels-compact-100-middle-360"_s);

    bar->setValue(0);
    drainEvents(5);
    rows->focusRow(0, Qt::TabFocusReason);
    QStringList reached;
    for (int step = 0; step < 120; ++step) {
        QWidget* f = QApplication::focusWidget();
        if (!f || f->parentWidget() != rows)
            break;
        ASSERT_TRUE(f->findChild<CodeChip*>());
        reached.append(f->findChild<CodeChip*>()->code());
        drainEvents(2);
        // Given the keyboard from here, the first block may sit below the fold; Tab scrolls.
        if (step > 0) {
            ASSERT_TRUE(inViewOf(page, f)) << reached.last().toStdString();
        }
        if (reached.size() == 100)
            break;
        QTest::keyClick(f, Qt::Key_Tab);
    }
    EXPECT_EQ(reached, codes(0, 100));
    EXPECT_LT(rows->builtRows().size(), 50) << "the blocks walked past go again";
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(
        waitUntil([&] { return desk.frame.router().path() == loc::parcel(codes(99, 100)[0]); }));
}

// A page of a long answer at every desk width and in both themes: the search in view, every
// text of the page readable, and the compact list's parcels where their heights put them.
TEST_F(LongMail, APageOfALongAnswerReadsWholeAtEveryWidthInBothThemes) {
    MailScreen* screen = open();
    ASSERT_TRUE(screen);
    atEachWidthInBothThemes(desk.frame, 900, [&](const QString& name) {
        ASSERT_TRUE(shows(screen, 1));
        EXPECT_EQ(codes(screen), codes(0, 20));
        expectPageReadsWhole(screen->searchField(), screen, screen->parcelRows());
        desk.frame.shoot(desk.frame.window.get(), u"mail-long-"_s + name);
    });
    EXPECT_EQ(parcelsAsked(), 1);
}

// Widths across the table's own while another tab's answer is on its way: the loading rows
// follow the width, and the answer, asked for once, shows in the form the last width takes.
TEST_F(LongMail, AResizeAcrossTheTablesWidthWhileAnAnswerComesShowsItOnce) {
    MailScreen* screen = open();
    ASSERT_TRUE(screen);
    parcels.delayMs = 600;
    const int before = parcelsAsked();
    screen->setTab(MailTab::all);
    for (const int width : {800, 1280, 760, 1100, 800}) {
        desk.frame.resizeTo({width, 900});
        drainEvents(5);
    }
    ASSERT_TRUE(shows(screen, 1));
    EXPECT_EQ(lastQuery().queryItemValue(u"view"_s), u"all"_s);
    EXPECT_FALSE(screen->listPanel()->findChild<DataGrid*>());
    EXPECT_EQ(codes(screen), codes(0, 20));
    EXPECT_EQ(parcelsAsked(), before + 1);
    desk.frame.resizeTo({1280, 900});
    ASSERT_TRUE(shows(screen, 1));
    EXPECT_TRUE(screen->listPanel()->findChild<DataGrid*>());
    EXPECT_EQ(codes(screen), codes(0, 20));
    EXPECT_EQ(parcelsAsked(), before + 1);
}

TEST_F(LongMail, AResizeAcrossTheLayoutClassesKeepsThePage) {
    MailScreen* screen = open();
    ASSERT_TRUE(screen);
    screen->setPage(3);
    ASSERT_TRUE(shows(screen, 3));
    for (const int width : {700, 1100, 719, 721, 1099, 1101, 360, 1280}) {
        SCOPED_TRACE(width);
        desk.frame.resizeTo({width, 900});
        ASSERT_TRUE(shows(screen, 3));
        EXPECT_EQ(codes(screen), codes(40, 60));
        // Blocks in the compact layout, and wherever the table has no room for its columns.
        const int room = screen->listPanel()->width();
        EXPECT_EQ(!screen->listPanel()->findChild<DataGrid*>(),
                  width < 720 || room < MailScreen::kTableWidth - 16)
            << room;
    }
    EXPECT_EQ(parcelsAsked(), 1);
}

} // namespace
