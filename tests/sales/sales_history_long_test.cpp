// The sales history through the route table over a server that sends more sales than the page
// asked for: they are paged here, nothing dropped and nothing asked again; a page beyond them
// is asked for; the reprint, the pull and a failed reload keep the page in view; only the rows
// of the page are built, in the table and in the compact list; a resize across the layout
// classes keeps the page.

#include "core/format.h"
#include "core/locations.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/sales/sales_history_screen.h"
#include "support/lazy_rows.h"
#include "support/long_answers.h"
#include "support/stub_frame.h"
#include "support/window.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The sales the server sends: `rows` of them from the first row of the page asked, whatever its
// size, under the total it says; `fail` answers 500 instead.
struct LongSales {
    std::atomic<int> rows{1000};
    std::atomic<qint64> total{1000};
    std::atomic<bool> fail{false};
    // Row `broken` of the answer misses its code (-1: none).
    std::atomic<int> broken{-1};

    StubServer::Handler handler() {
        return [this](const RecordedRequest& r) {
            if (fail)
                return StubReply::error(500, "INTERNAL_ERROR", "Erreur");
            const auto [page, size] = pageAsked(r);
            QByteArray body = salesAnswer((page - 1) * size, rows, total, page, size);
            if (broken >= 0)
                body.replace(QByteArray("\"code\":\"" + longSaleCode(broken).toUtf8() + '"'),
                             QByteArray("\"kode\":\"x\""));
            return StubReply::json(200, body);
        };
    }
};

class LongHistory : public ::testing::Test {
protected:
    explicit LongHistory(QSize size = {1280, 900})
        : desk("GUICHET", size) {
        desk.server.route("GET", u"/ops/sales"_s, sales.handler());
    }

    SalesHistoryScreen* open() {
        EXPECT_TRUE(desk.signIn());
        auto* screen = desk.frame.open<SalesHistoryScreen>(loc::history());
        EXPECT_TRUE(screen);
        if (screen) {
            EXPECT_TRUE(shows(screen, 1));
        }
        return screen;
    }
    // Waits until page `page` is on screen, settled.
    bool shows(SalesHistoryScreen* screen, qint64 page) {
        const bool done = waitUntil(
            [&] {
                const auto shown = screen->shownPage();
                return shown && shown->page == page && !screen->value().isLoading() &&
                       screen->paginator() && screen->paginator()->page() == page;
            },
            10000);
        drainEvents(5);
        return done;
    }
    // The sales on screen, by their reprint controls, in order: those of every row of the table
    // or of the compact list, each made in turn.
    QStringList rowIds(SalesHistoryScreen* screen) {
        QStringList out;
        if (auto* rows = qobject_cast<LazyColumn*>(screen->mobileList())) {
            for (int i = 0; i < rows->count(); ++i)
                for (QWidget* w : rows->rowWidget(i)->findChildren<QWidget*>())
                    if (w->objectName().startsWith(u"reprint:"_s))
                        out.append(w->objectName().mid(8));
            return out;
        }
        if (DataGrid* grid = screen->grid()) {
            for (int i = 0; i < grid->rowCount(); ++i)
                for (QWidget* w : grid->rowControls(i))
                    if (w->objectName().startsWith(u"reprint:"_s))
                        out.append(w->objectName().mid(8));
            return out;
        }
        for (QWidget* w : screen->body()->findChildren<QWidget*>())
            if (w->objectName().startsWith(u"reprint:"_s) && w->isVisibleTo(screen))
                out.append(w->objectName().mid(8));
        return out;
    }
    static QStringList ids(int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i)
            out.append(u"res-%1"_s.arg(i));
        return out;
    }
    int salesAsked() { return desk.server.count("GET", u"/ops/sales"_s); }
    QString lastSalesQuery() {
        const auto calls = desk.server.requests("GET", u"/ops/sales"_s);
        return calls.empty() ? QString() : calls.back().query;
    }

    LongSales sales;
    StubFrame desk;
};

class LongHistoryCompact : public LongHistory {
protected:
    LongHistoryCompact()
        : LongHistory({360, 800}) {}

    // The screen with a page of 100 shown, and its compact list (null if either is missing).
    LazyColumn* pageOf100(SalesHistoryScreen*& screen) {
        screen = open();
        if (!screen)
            return nullptr;
        screen->setPageSize(100);
        if (!waitUntil([&] { return screen->query().pageSize == 100; }) || !shows(screen, 1))
            return nullptr;
        return qobject_cast<LazyColumn*>(screen->mobileList());
    }
};

TEST_F(LongHistory, ALongerAnswerIsPagedHereWithNothingDroppedNorAskedAgain) {
    SalesHistoryScreen* screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->grid());
    EXPECT_EQ(screen->grid()->rowCount(), 20) << "the rows of the page only";
    EXPECT_EQ(rowIds(screen), ids(0, 20));
    EXPECT_TRUE(showsText(screen->paginator(), Paginator::rangeText(1, 20, 1000, u"ventes"_s)));
    EXPECT_TRUE(screen->header()->subtitleLabel()->text().startsWith(u"1000 vente(s) · "_s +
                                                                     format::money(6500 * 1000)));

    click(screen->paginator()->navButton(u"Dernière page"_s));
    ASSERT_TRUE(shows(screen, 50));
    EXPECT_EQ(rowIds(screen), ids(980, 1000));

    // Every sale sent is on one of the pages.
    std::set<QString> seen;
    for (int page = 1; page <= 50; ++page) {
        screen->setPage(page);
        ASSERT_TRUE(shows(screen, page));
        EXPECT_EQ(screen->grid()->rowCount(), 20);
        for (const QString& id : rowIds(screen))
            seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);

    // Another page size cuts the same rows.
    Q_EMIT screen->paginator()->sizeMenu()->activated(3); // 100
    ASSERT_TRUE(waitUntil([&] { return screen->query().pageSize == 100; }));
    ASSERT_TRUE(shows(screen, 1));
    EXPECT_EQ(rowIds(screen), ids(0, 100));
    EXPECT_TRUE(showsText(screen->paginator(), Paginator::rangeText(1, 100, 1000, u"ventes"_s)));
    EXPECT_EQ(salesAsked(), 1) << "nothing asked again";
}

TEST_F(LongHistory, APageBeyondTheRowsHeldIsAskedForAndAPageWithinThemIsNot) {
    sales.rows = 100;
    sales.total = 500;
    SalesHistoryScreen* screen = open();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(showsText(screen->paginator(), Paginator::rangeText(1, 20, 500, u"ventes"_s)));
    screen->setPage(5);
    ASSERT_TRUE(shows(screen, 5));
    EXPECT_EQ(rowIds(screen), ids(80, 100));
    EXPECT_EQ(salesAsked(), 1);

    screen->setPage(6);
    ASSERT_TRUE(shows(screen, 6));
    EXPECT_EQ(salesAsked(), 2);
    EXPECT_TRUE(lastSalesQuery().endsWith(u"&page=6&pageSize=20"_s))
        << lastSalesQuery().toStdString();
    EXPECT_EQ(rowIds(screen), ids(100, 120));
    screen->setPage(10); // among the rows of the second answer
    ASSERT_TRUE(shows(screen, 10));
    EXPECT_EQ(rowIds(screen), ids(180, 200));
    EXPECT_EQ(salesAsked(), 2);
    screen->setPage(1); // before them
    ASSERT_TRUE(shows(screen, 1));
    EXPECT_EQ(salesAsked(), 3);
    EXPECT_EQ(rowIds(screen), ids(0, 20));
}

TEST_F(LongHistory, TheReprintAndAFailedPullKeepThePageInViewAndReloadItsAnswer) {
    desk.server.route("POST", u"/ops/reservations/res-45/reprint"_s, [](const RecordedRequest&) {
        StubReply r = StubReply::error(404, "RESERVATION_NOT_FOUND", "Réservation introuvable.");
        r.delayMs = 400;
        return r;
    });
    SalesHistoryScreen* screen = open();
    ASSERT_TRUE(screen);
    screen->setPage(3);
    ASSERT_TRUE(shows(screen, 3));
    const QString followed = lastSalesQuery();

    click(screen->reprintControl(u"res-45"_s));
    EXPECT_TRUE(qobject_cast<Spinner*>(screen->reprintControl(u"res-45"_s)))
        << "the row waits while its reprint runs";
    ASSERT_TRUE(waitUntil([&] { return !screen->isReprinting(u"res-45"_s); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return salesAsked() == 2 && !screen->value().isLoading(); }));
    ASSERT_TRUE(shows(screen, 3));
    EXPECT_EQ(lastSalesQuery(), followed) << "the answer followed is the one reloaded";
    EXPECT_EQ(rowIds(screen), ids(40, 60));
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(screen->reprintControl(u"res-45"_s)));
    auto* toast = OverlayHost::of(desk.frame.window.get(), false)->currentToast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message(), u"Réservation introuvable."_s);

    // A pull whose reload fails keeps the earlier answer on screen.
    sales.fail = true;
    pullToRefresh(screen->findChild<PageScroll*>());
    ASSERT_TRUE(waitUntil([&] { return salesAsked() == 3 && screen->value().hasError(); }, 10000));
    drainEvents(5);
    EXPECT_EQ(rowIds(screen), ids(40, 60));
    EXPECT_FALSE(screen->body()->findChild<ErrorState*>());
}

TEST_F(LongHistory, AnUnreadableRowOfALongAnswerShowsTheErrorAndItsRetry) {
    sales.broken = 700;
    EXPECT_TRUE(desk.signIn());
    auto* screen = desk.frame.open<SalesHistoryScreen>(loc::history());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->value().hasError(); }, 10000));
    drainEvents(5);
    auto* error = screen->body()->findChild<ErrorState*>();
    ASSERT_TRUE(error) << "the answer fails as a whole, even for a row past the page";
    sales.broken = -1;
    click(error->retryButton());
    ASSERT_TRUE(shows(screen, 1));
    EXPECT_EQ(rowIds(screen), ids(0, 20));
}

TEST_F(LongHistoryCompact, TheCompactListBuildsThePageOnlyAndTheKeyboardWalksIt) {
    SalesHistoryScreen* screen = open();
    ASSERT_TRUE(screen);
    auto* rows = qobject_cast<LazyColumn*>(screen->mobileList());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->count(), 20);
    EXPECT_EQ(rowIds(screen), ids(0, 20));
    EXPECT_TRUE(showsText(rows->rowWidget(19), longSalePassenger(19)));
    EXPECT_FALSE(showsText(screen, longSalePassenger(20)));

    // Tab from the last sale's reprint goes on to the page bar.
    QWidget* last = screen->reprintControl(u"res-19"_s);
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_TRUE(screen->paginator()->isAncestorOf(QApplication::focusWidget()));

    click(screen->paginator()->navButton(u"Page suivante"_s));
    ASSERT_TRUE(shows(screen, 2));
    EXPECT_EQ(rowIds(screen), ids(20, 40));
    EXPECT_TRUE(showsText(screen, longSalePassenger(39)));
    EXPECT_EQ(salesAsked(), 1);
}

// A page of 100 in the compact list: the rows in view and about are built, the others as they
// are scrolled to, and those far away go; the rows' tops follow the heights they were built at.
TEST_F(LongHistoryCompact, AHundredRowsBuildWhatIsInViewAndTheRestAsItIsScrolledTo) {
    SalesHistoryScreen* screen = nullptr;
    LazyColumn* rows = pageOf100(screen);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 100);
    const QList<int> first = rows->builtRows();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), 0);
    EXPECT_LT(first.size(), 40) << "a screenful and one below, not the page";
    EXPECT_FALSE(screen->reprintControl(u"res-99"_s));
    EXPECT_TRUE(rowsInPlace(rows));
    shootBothThemes(desk.frame, u"history-compact-100-top-360"_s);

    auto* page = screen->findChild<PageScroll*>();
    ASSERT_TRUE(page);
    QScrollBar* bar = page->verticalScrollBar();
    scrollSettled(bar, bar->maximum() / 2);
    const QList<int> middle = rows->builtRows();
    EXPECT_GT(middle.first(), 0) << "the rows far above go";
    EXPECT_LT(middle.last(), 99);
    EXPECT_LT(middle.size(), 60);
    EXPECT_TRUE(rowsInPlace(rows));
    shootBothThemes(desk.frame, u"history-compact-100-middle-360"_s);

    scrollSettled(bar, bar->maximum());
    scrollSettled(bar, bar->maximum());
    const QList<int> end = rows->builtRows();
    EXPECT_EQ(end.last(), 99) << "scrolled to the end, the last rows are built";
    EXPECT_LT(end.size(), 40);
    EXPECT_TRUE(showsText(rows->builtWidget(99), longSalePassenger(99)));
    EXPECT_TRUE(rowsInPlace(rows));
    EXPECT_EQ(salesAsked(), 1);
}

// Tab goes through the reprint of every sale of a page of 100, built as it comes, with the
// scroll following it, and on to the page bar; Shift+Tab comes back. A reprint reloads the page
// and the row that had the keyboard keeps it, where it was on screen.
TEST_F(LongHistoryCompact, TabWalksEveryRowAndAReloadKeepsTheRowAndThePlace) {
    desk.server.route("POST", u"/ops/reservations/res-62/reprint"_s, [](const RecordedRequest&) {
        return StubReply::error(404, "RESERVATION_NOT_FOUND", "Réservation introuvable.");
    });
    SalesHistoryScreen* screen = nullptr;
    LazyColumn* rows = pageOf100(screen);
    ASSERT_TRUE(rows);
    auto* page = screen->findChild<PageScroll*>();
    ASSERT_TRUE(page);

    // A cancelled sale (every 17th) has no reprint to stop at.
    QStringList expected;
    for (int i = 1; i < 100; ++i)
        if (i % 17 != 0)
            expected.append(u"res-%1"_s.arg(i));
    rows->focusRow(1, Qt::TabFocusReason);
    QStringList reached;
    for (int step = 0; step < 120; ++step) {
        QWidget* f = QApplication::focusWidget();
        if (!f || !rows->isAncestorOf(f))
            break;
        reached.append(f->objectName().mid(8));
        drainEvents(2);
        ASSERT_TRUE(inViewOf(page, f)) << f->objectName().toStdString();
        QTest::keyClick(f, Qt::Key_Tab);
    }
    EXPECT_EQ(reached, expected);
    EXPECT_TRUE(screen->paginator()->isAncestorOf(QApplication::focusWidget()))
        << "past the last sale, the page bar";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), screen->reprintControl(u"res-99"_s));
    EXPECT_LT(rows->builtRows().size(), 60) << "the rows walked past go again";

    // Back up to a row in the middle, and its reprint.
    for (int step = 0;
         step < 60 && QApplication::focusWidget() != screen->reprintControl(u"res-62"_s); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QWidget* reprint = screen->reprintControl(u"res-62"_s);
    ASSERT_EQ(QApplication::focusWidget(), reprint);
    drainEvents(5);
    const int at = page->verticalScrollBar()->value();
    const int y = reprint->mapTo(page->viewport(), QPoint()).y();
    QTest::keyClick(reprint, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return salesAsked() == 2 && !screen->value().isLoading(); }));
    ASSERT_TRUE(waitUntil([&] {
        return QApplication::focusWidget() &&
               QApplication::focusWidget() == screen->reprintControl(u"res-62"_s);
    })) << "the reprinted row has the keyboard again";
    drainEvents(5);
    EXPECT_EQ(page->verticalScrollBar()->value(), at);
    EXPECT_EQ(QApplication::focusWidget()->mapTo(page->viewport(), QPoint()).y(), y);
    EXPECT_TRUE(rowsInPlace(rows));
}

// A page of a long answer at every desk width and in both themes: the search in view, every
// text of the page readable, and the compact list's rows where their heights put them.
TEST_F(LongHistory, APageOfALongAnswerReadsWholeAtEveryWidthInBothThemes) {
    SalesHistoryScreen* screen = open();
    ASSERT_TRUE(screen);
    atEachWidthInBothThemes(desk.frame, 900, [&](const QString& name) {
        ASSERT_TRUE(shows(screen, 1));
        EXPECT_EQ(rowIds(screen), ids(0, 20));
        expectPageReadsWhole(screen->searchField(), screen,
                             qobject_cast<LazyColumn*>(screen->mobileList()));
        desk.frame.shoot(desk.frame.window.get(), u"history-long-"_s + name);
    });
    EXPECT_EQ(salesAsked(), 1);
}

TEST_F(LongHistory, AResizeAcrossTheLayoutClassesKeepsThePage) {
    SalesHistoryScreen* screen = open();
    ASSERT_TRUE(screen);
    screen->setPage(2);
    ASSERT_TRUE(shows(screen, 2));
    for (const int width : {700, 1100, 719, 721, 1099, 1101, 360, 1280}) {
        SCOPED_TRACE(width);
        desk.frame.resizeTo({width, 900});
        ASSERT_TRUE(shows(screen, 2));
        EXPECT_EQ(rowIds(screen), ids(20, 40));
        if (width < 720) {
            EXPECT_TRUE(screen->mobileList()) << "the compact layout lists the sales";
        }
    }
    EXPECT_EQ(salesAsked(), 1);
}

} // namespace
