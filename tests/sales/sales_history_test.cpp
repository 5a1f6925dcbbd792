// The sales history against the stand-in: the periods with their totals, the search, the
// station chief's scope, the reprint of a duplicate; row texts from a scripted server; the
// keyboard; pictures in the shell.

#include "core/format.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/sales/sales_history_screen.h"
#include "sales/sales_fixture.h"
#include "sales/shell_pictures.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

using Range = SalesHistoryScreen::Range;

QString today() {
    return format::isoDay(QDateTime::currentDateTime());
}
// Counts back from today, so daysAgo(0) would equal today() and a week that includes today starts
// at daysAgo(6).
QString daysAgo(int n) {
    return format::isoDay(QDateTime::currentDateTime().addDays(-n));
}

// Both halves are needed: a reload may keep the earlier value while it runs, and an error with no
// value is not loading either. A first load that fails therefore never settles, and the waits
// built on this time out.
bool settled(const SalesHistoryScreen* s) {
    return s->value().hasValue() && !s->value().isLoading();
}

// The queries of GET /v1/ops/sales since the office's mark, as sent.
QStringList salesQueries(Office& office) {
    // Other requests made meanwhile are skipped, and the order is kept, so a test can compare the
    // whole list and catch an extra request as well as a wrong one.
    QStringList out;
    for (const auto& r : office.requestsSinceMark())
        if (r[u"method"_s].toString() == u"GET"_s && r[u"path"_s].toString() == u"/v1/ops/sales"_s)
            out << r[u"query"_s].toString();
    return out;
}

// Every sale of a period as the server counts them, read page by page.
std::pair<qint64, qint64> countAndAmount(Office& office, const QString& from, const QString& to,
                                         const QString& scope) {
    // Works out the totals independently of the screen, from the items themselves and not from the
    // totals in the answer. Its own requests reach the same route, so the tests read salesQueries
    // before calling it.
    qint64 count = 0, amount = 0;
    for (int page = 1;; ++page) {
        const QJsonObject answer = run(office.repo()->api->get<QJsonObject>(
            u"/ops/sales"_s, {{u"from"_s, from},
                              {u"to"_s, to},
                              {u"scope"_s, scope},
                              {u"page"_s, QString::number(page)},
                              {u"pageSize"_s, u"100"_s}}));
        const QJsonArray items = answer[u"items"_s].toArray();
        for (const auto& i : items) {
            ++count;
            // A cancelled sale counts as a sale but brings no money: a cancelled one of 6500, a
            // valid one of 19500 and a free one of 0 give a count of 3 and an amount of 19500.
            if (i[u"status"_s].toString() != u"ANNULEE"_s)
                amount += i[u"amount"_s].toInteger();
        }
        // A page that is not full is the last. With exactly 200 sales a third request is made,
        // which returns nothing and ends the loop.
        if (items.size() < 100)
            break;
    }
    return {count, amount};
}

// Clicks the middle of the segment with the mouse, so the control's own hit testing is exercised;
// indexes start at 0.
void tapSegment(SegmentedBase* seg, int index) {
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(index).center());
}

class HistoryTest : public ::testing::Test {
protected:
    ~HistoryTest() override {
        window.reset();
        drainEvents();
    }
    // Opens the screen in a new window and waits for its first answer. A timeout is recorded as a
    // failure but the screen is still returned, so the test goes on to its own checks.
    SalesHistoryScreen* show(Office& office, int width = 1280) {
        window = std::make_unique<TestWindow>(width, 900);
        auto* screen = new SalesHistoryScreen(office.scope);
        window->setContent(screen);
        EXPECT_TRUE(waitUntil([&] { return settled(screen); }, 10000));
        drainEvents(5); // controls added to a shown page show from the event loop
        return screen;
    }
    // Waits for the answer of the screen's query once it is `expected`.
    bool settles(SalesHistoryScreen* screen, const SalesHistoryQuery& expected) {
        // The query is compared as well because, right after a tap, the screen may still be
        // settled on the previous answer. Without that comparison the wait could end at once and
        // the test would read old rows.
        const bool done =
            waitUntil([&] { return screen->query() == expected && settled(screen); }, 10000);
        drainEvents(5);
        return done;
    }
    QString subtitle(SalesHistoryScreen* screen) {
        return screen->header()->subtitleLabel()->text();
    }

    std::unique_ptr<TestWindow> window;
};

TEST_F(HistoryTest, PeriodsCarryTheirDaysAndTheHeaderTheirTotals) {
    // This account sells tickets and sees its own sales, hence scope=me in each query expected
    // below.
    Office office(u"ADJ-G02"_s, u"2581"_s);
    SalesHistoryScreen* screen = show(office);
    // First opening: today's own sales, page 1 of 20.
    EXPECT_EQ(salesQueries(office),
              QStringList{u"from=%1&to=%1&scope=me&page=1&pageSize=20"_s.arg(today())});
    // Read after the opening query has been checked, since these requests would be listed with it.
    const auto [count, amount] = countAndAmount(office, today(), today(), u"me"_s);
    // More than one page is needed: otherwise a total taken from the 20 rows shown would equal
    // that of the whole day, and the subtitle check would prove nothing.
    ASSERT_GT(count, 20) << "the demo data sells more than a page today";
    EXPECT_EQ(subtitle(screen), QString::number(count) + u" vente(s) · "_s + format::money(amount) +
                                    u" · "_s + format::longDate(QDateTime::currentDateTime()));
    ASSERT_TRUE(screen->grid());
    EXPECT_EQ(screen->grid()->rowCount(), 20);
    EXPECT_EQ(screen->paginator()->page(), 1);

    // Leaves out the opening request and the counting requests, so the list checked below holds
    // just what the two taps send.
    office.mark();
    tapSegment(screen->rangeControl(), 1); // Hier
    // Fields left out keep their defaults, which the queries sent show to be page 1, 20 rows and
    // the user's own sales.
    ASSERT_TRUE(settles(screen, {.from = daysAgo(1), .to = daysAgo(1)}));
    tapSegment(screen->rangeControl(), 2); // 7 jours
    // Both ends are included, so seven days means today and the six before it: on the 18th, from
    // the 12th to the 18th.
    ASSERT_TRUE(settles(screen, {.from = daysAgo(6), .to = today()}));
    EXPECT_EQ(
        salesQueries(office),
        (QStringList{u"from=%1&to=%1&scope=me&page=1&pageSize=20"_s.arg(daysAgo(1)),
                     u"from=%1&to=%2&scope=me&page=1&pageSize=20"_s.arg(daysAgo(6), today())}));
    const auto [weekCount, weekAmount] = countAndAmount(office, daysAgo(6), today(), u"me"_s);
    // The week contains today, so a strictly greater count also shows that the earlier days were
    // taken in.
    EXPECT_GT(weekCount, count);
    EXPECT_EQ(subtitle(screen), QString::number(weekCount) + u" vente(s) · "_s +
                                    format::money(weekAmount) + u" · du "_s +
                                    format::shortDate(QDateTime::currentDateTime().addDays(-6)) +
                                    u" au "_s + format::shortDate(QDateTime::currentDateTime()));

    // Another page keeps the period and the totals; a new size goes back to page 1.
    screen->setPage(3);
    // Designated initialisers must follow the order in which the fields are declared, which is why
    // the page stands between the two dates.
    ASSERT_TRUE(settles(screen, {.from = daysAgo(6), .page = 3, .to = today()}));
    EXPECT_EQ(screen->paginator()->page(), 3);
    EXPECT_TRUE(subtitle(screen).startsWith(QString::number(weekCount) + u" vente(s)"_s));
    screen->setPageSize(50);
    // No page is given, so page 1 is expected: the screen leaves page 3 when the size changes.
    ASSERT_TRUE(settles(screen, {.from = daysAgo(6), .pageSize = 50, .to = today()}));
    // A period with fewer than 50 sales would fill only part of the page, so the expected row
    // count is capped by the week's own count.
    EXPECT_EQ(screen->grid()->rowCount(), std::min<qint64>(50, weekCount));
}

TEST_F(HistoryTest, AnotherPeriodFromThePickerUntilARangeIsTappedAgain) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    SalesHistoryScreen* screen = show(office);
    const QDateTime now = QDateTime::currentDateTime();
    click(screen->periodButton());
    SheetRoute* route = window->topSheet();
    ASSERT_TRUE(route);
    // Gives the sheet time to finish opening before its contents are used.
    QTest::qWait(300);
    auto* picker = route->findChild<DateRangePicker*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->range(), (DateRange{now.date(), now.date()})) << "the period in force";
    // The limits on both sides: tomorrow is refused, and so is a day 366 days back.
    EXPECT_FALSE(picker->canPick(now.date().addDays(1)));
    EXPECT_FALSE(picker->canPick(now.date().addDays(-366)));
    // The first pick sets one end of the range and the second the other; the query is expected to
    // change after OK is clicked.
    picker->pick(now.date().addDays(-3));
    picker->pick(now.date().addDays(-1));
    click(findButton(route, u"OK"_s));
    ASSERT_TRUE(settles(screen, {.from = daysAgo(3), .to = daysAgo(1)}));
    EXPECT_EQ(screen->range(), Range::custom);
    // No segment matches a custom period, so none stays selected, and the button shows the dates
    // instead of its usual label.
    EXPECT_EQ(screen->rangeControl()->selectedIndex(), -1);
    EXPECT_EQ(screen->periodButton()->text(),
              format::shortDate(now.addDays(-3)) + u" → "_s + format::shortDate(now.addDays(-1)));
    EXPECT_TRUE(subtitle(screen).endsWith(u" · du "_s + format::shortDate(now.addDays(-3)) +
                                          u" au "_s + format::shortDate(now.addDays(-1))));

    // Choosing a fixed range drops the custom one entirely: the query, the range and the button's
    // label all go back.
    tapSegment(screen->rangeControl(), 0);
    ASSERT_TRUE(settles(screen, {.from = today(), .to = today()}));
    EXPECT_EQ(screen->range(), Range::today);
    EXPECT_EQ(screen->periodButton()->text(), u"Autre période"_s);
}

TEST_F(HistoryTest, SearchIsSentTrimmedAndAClearedSearchSendsNone) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    SalesHistoryScreen* screen = show(office);
    ASSERT_GT(screen->grid()->rowCount(), 0);
    // Taken from a sale on screen, so the search is sure to have a match whatever the demo data
    // holds.
    const QString code = screen->value().value().page.items.first().code;
    office.mark();
    QLineEdit* edit = screen->searchField()->lineEdit();
    edit->setFocus();
    // Spaces on both sides and lower case: the spaces must be gone from the query, while the case
    // is sent as typed and the sale is still found.
    QTest::keyClicks(edit, u"  "_s + code.toLower() + u" "_s);
    drainEvents();
    // Checked before Return is pressed, as afterwards a request sent for each keystroke could not
    // be told from the one expected.
    EXPECT_TRUE(salesQueries(office).isEmpty()) << "typing alone sends nothing";
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(settles(screen, {.from = today(), .q = code.toLower(), .to = today()}));
    EXPECT_EQ(salesQueries(office).last(),
              u"from=%1&to=%1&q=%2&scope=me&page=1&pageSize=20"_s.arg(today(), code.toLower()));
    EXPECT_EQ(screen->grid()->rowCount(), 1);
    ASSERT_TRUE(screen->clearButton());

    // No sale matches: the empty state says so.
    edit->selectAll();
    // The earlier text is selected, so typing replaces it instead of adding to it.
    QTest::keyClicks(edit, u"Personne Inconnue"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(settles(screen, {.from = today(), .q = u"Personne Inconnue"_s, .to = today()}));
    EXPECT_TRUE(showsText(screen, u"Aucune vente ne correspond"_s));

    click(screen->clearButton());
    ASSERT_TRUE(settles(screen, {.from = today(), .to = today()}));
    EXPECT_TRUE(edit->text().isEmpty());
    // The parameter is absent altogether, not sent with an empty value.
    EXPECT_EQ(salesQueries(office).last(),
              u"from=%1&to=%1&scope=me&page=1&pageSize=20"_s.arg(today()));
    // The button goes away a little after the answer, so its absence is waited for.
    EXPECT_TRUE(waitUntil([&] { return !screen->clearButton(); }));
}

TEST_F(HistoryTest, TheStationChiefChoosesTheWholeStation) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    SalesHistoryScreen* screen = show(office);
    ASSERT_TRUE(screen->scopeControl());
    // The screen opens on the user's own sales even for the chief, who has none, so any row seen
    // later comes from the wider scope.
    EXPECT_TRUE(showsText(screen, u"Aucune vente sur cette période"_s)) << "no own sales";
    EXPECT_EQ(screen->grid()->columns().size(), 6);

    office.mark();
    tapSegment(screen->scopeControl(), 1); // Toute la gare
    // The period is unchanged: switching scope keeps the day chosen.
    ASSERT_TRUE(settles(screen, {.from = today(), .station = true, .to = today()}));
    EXPECT_EQ(salesQueries(office),
              QStringList{u"from=%1&to=%1&scope=station&page=1&pageSize=20"_s.arg(today())});
    const auto [count, amount] = countAndAmount(office, today(), today(), u"station"_s);
    ASSERT_GT(count, 0);
    EXPECT_TRUE(subtitle(screen).startsWith(QString::number(count) + u" vente(s) · "_s +
                                            format::money(amount)));
    const QList<Col> columns = screen->grid()->columns();
    // One column more than for own sales. The seller is inserted at index 5, so the column that
    // was last moves to index 6.
    ASSERT_EQ(columns.size(), 7);
    EXPECT_EQ(columns[5].label, u"Vendu par"_s);
}

TEST_F(HistoryTest, OtherRolesNeverSeeTheScopeAndAskForTheirOwnSales) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    SalesHistoryScreen* screen = show(office);
    EXPECT_FALSE(screen->scopeControl());
    // Goes round the missing control and calls the method directly: the role is enforced by the
    // screen itself, not just by hiding the choice.
    screen->setStation(true);
    drainEvents();
    EXPECT_FALSE(screen->query().station);
    for (const QString& q : salesQueries(office))
        EXPECT_TRUE(q.contains(u"scope=me"_s)) << q.toStdString();
}

TEST_F(HistoryTest, AReprintShowsTheDuplicateAndCountsIt) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    SalesHistoryScreen* screen = show(office);
    // A sale of one ticket opens its receipt sheet.
    const QList<SaleRow> rows = screen->value().value().page.items;
    const auto single = std::find_if(rows.begin(), rows.end(),
                                     [](const SaleRow& r) { return r.passengers.size() == 1; });
    ASSERT_NE(single, rows.end());
    // Starting from 0 lets the reload be recognised by a count of exactly 1.
    ASSERT_EQ(single->reprints, 0);
    office.mark();
    QWidget* button = screen->reprintControl(single->id);
    // The control is a button at rest and a spinner while the reprint runs, so its type tells the
    // row's state. It is fetched again at each check because the widget is replaced.
    ASSERT_TRUE(qobject_cast<QAbstractButton*>(button));
    click(button);
    // True straight after the click, before the server has answered, which is what blocks the row
    // from the start.
    EXPECT_TRUE(screen->isReprinting(single->id));
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() != nullptr; }, 10000));
    EXPECT_TRUE(qobject_cast<Spinner*>(screen->reprintControl(single->id)))
        << "the row waits while its reprint runs";
    QTest::qWait(300);
    auto* sheet = static_cast<SheetLayout*>(window->topSheet()->content());
    click(findButton(sheet, u"Imprimer"_s));
    // The printing service records the dialog instead of opening one, so the job's name can be
    // read back.
    ASSERT_TRUE(waitUntil([&] { return office.printing->dialogs.size() == 1; }));
    EXPECT_EQ(office.printing->dialogs.first().job, u"Billet "_s + single->code);
    click(findButton(sheet, u"Terminé"_s));

    // Back on the list, the reload shows the count.
    ASSERT_TRUE(waitUntil(
        [&] {
            // A reload under way or a reprint not yet finished would show the old count. The sale
            // is then looked up by id, since its place in the list is not guaranteed; if it is not
            // there, the wait goes on until the time limit.
            if (!settled(screen) || screen->isReprinting(single->id))
                return false;
            for (const SaleRow& r : screen->value().value().page.items)
                if (r.id == single->id)
                    return r.reprints == 1;
            return false;
        },
        10000));
    QJsonObject reprint;
    // Reads the request back from the server's record, to check that the reprint was asked for by
    // the sale's id and with an empty object as its body.
    for (const auto& r : office.requestsSinceMark())
        if (r[u"path"_s].toString().endsWith(u"/reprint"_s))
            reprint = r.toObject();
    EXPECT_EQ(reprint[u"path"_s].toString(),
              u"/v1/ops/reservations/"_s + single->id + u"/reprint"_s);
    EXPECT_EQ(reprint[u"body"_s].toString(), u"{}"_s);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(screen->reprintControl(single->id)));
}

TEST_F(HistoryTest, TheKeyboardAloneSearchesAndChangesThePeriod) {
    // The chief's account is used because it has the scope control, which the last part of the
    // walk needs.
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    SalesHistoryScreen* screen = show(office, 900);
    QLineEdit* edit = screen->searchField()->lineEdit();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); })) << "the search is focused";
    // Shift+Tab goes back to the period button, then to the ranges.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), screen->periodButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // An assertion, not an expectation: the keys that follow would go to the wrong widget if the
    // focus were elsewhere.
    ASSERT_EQ(QApplication::focusWidget(), screen->rangeControl());
    // From today, at index 0, Right leads to the next segment, yesterday, and Space chooses it.
    QTest::keyClick(screen->rangeControl(), Qt::Key_Right);
    QTest::keyClick(screen->rangeControl(), Qt::Key_Space);
    ASSERT_TRUE(settles(screen, {.from = daysAgo(1), .to = daysAgo(1)}));
    // Tab past the search reaches the scope, which the arrows and Enter change.
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), screen->scopeControl());
    QTest::keyClick(screen->scopeControl(), Qt::Key_Right);
    QTest::keyClick(screen->scopeControl(), Qt::Key_Return);
    // The day chosen from the keyboard before is still in the query, so the two controls do not
    // reset each other.
    ASSERT_TRUE(settles(screen, {.from = daysAgo(1), .station = true, .to = daysAgo(1)}));
}

// ---- Rows as the server words them ---------------------------------------------------------

QByteArray rowJson(const char* id, const char* code, const char* status, bool free,
                   QList<std::pair<const char*, const char*>> passengers, qint64 amount,
                   const char* method) {
    // Builds one sale in the server's shape. Names go through UTF-8 because some carry accents.
    // The times, the departure and the count of 2 reprints are the same for each row, so the tests
    // vary only what they check.
    QJsonArray people;
    for (auto [name, seat] : passengers)
        people.append(QJsonObject{{u"seat"_s, QString::fromUtf8(seat)},
                                  {u"name"_s, QString::fromUtf8(name)},
                                  {u"destination"_s, u"Bouaké"_s}});
    QJsonObject row{{u"id"_s, QString::fromUtf8(id)},
                    {u"code"_s, QString::fromUtf8(code)},
                    {u"status"_s, QString::fromUtf8(status)},
                    {u"createdAt"_s, u"2026-03-18T07:05:00.000Z"_s},
                    {u"departure"_s, QJsonObject{{u"departureAt"_s, u"2026-03-18T09:30:00.000Z"_s},
                                                 {u"number"_s, 12},
                                                 {u"mode"_s, u"HEURE_FIXE"_s}}},
                    {u"free"_s, free},
                    {u"passengers"_s, people},
                    {u"amount"_s, amount},
                    {u"reprints"_s, 2},
                    {u"method"_s, method ? QJsonValue(QString::fromUtf8(method)) : QJsonValue()},
                    {u"agent"_s, QJsonValue()}};
    return QJsonDocument(row).toJson(QJsonDocument::Compact);
}

TEST(HistoryRows, CancelledFreeAndGroupSalesInBothLayouts) {
    // No account signs in here: the scope talks to a stub whose answer is written out below.
    SalesScope s;
    // One sale of each kind: cancelled with one passenger, valid with three, and free. The total
    // of 19500 in the answer is the group's alone, as the cancelled 6500 is left out.
    const QByteArray items =
        "[" + rowJson("r1", "KEL-AAAAA", "ANNULEE", false, {{"Awa Traoré", "4"}}, 6500, "CASH") +
        "," +
        rowJson("r2", "KEL-BBBBB", "VALIDE", false,
                {{"Yao Koffi", "7"}, {"Ama Koffi", "8"}, {"Eli Koffi", "9"}}, 19500, "WAVE") +
        "," + rowJson("r3", "KEL-CCCCC", "VALIDE", true, {{"Jean Aka", "10"}}, 0, nullptr) + "]";
    s.server.route("GET", u"/ops/sales"_s,
                   StubReply::json(200, "{\"items\":" + items +
                                            ",\"total\":3,\"page\":1,\"pageSize\":20,"
                                            "\"totals\":{\"amount\":19500}}"));
    // The same answer serves both layouts. Each round builds its own window and screen over the
    // shared scope, and the window goes at the end of the round.
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "table");
        TestWindow window(compact ? 400 : 1280, 900);
        auto* screen = new SalesHistoryScreen(s.scope);
        window.setContent(screen);
        ASSERT_TRUE(waitUntil([&] { return settled(screen); }, 10000));
        drainEvents(5);
        auto* cancelledReprint = qobject_cast<QAbstractButton*>(screen->reprintControl(u"r1"_s));
        ASSERT_TRUE(cancelledReprint);
        // A cancelled sale keeps its control but cannot use it, so it is the enabled state that is
        // checked, not the presence.
        EXPECT_FALSE(cancelledReprint->isEnabled());
        EXPECT_TRUE(screen->reprintControl(u"r2"_s)->isEnabled());
        if (compact) {
            ASSERT_TRUE(screen->mobileList());
            // The compact row names the first passenger and counts the others: three passengers
            // give the first name and +2, while the seats are all listed.
            EXPECT_TRUE(showsText(screen, u"Yao Koffi +2"_s));
            EXPECT_TRUE(showsText(screen, u"KEL-BBBBB · place 7, 8, 9 · Bouaké"_s));
            EXPECT_TRUE(showsText(screen, u"Gratuit"_s));
            // The expected hours go through the app's own formatting instead of being written out,
            // so the check does not depend on the machine's time zone.
            EXPECT_TRUE(
                showsText(screen, format::time(QDateTime::fromString(u"2026-03-18T07:05:00.000Z"_s,
                                                                     Qt::ISODateWithMs)) +
                                      u" · Départ 12 · "_s +
                                      format::time(QDateTime::fromString(
                                          u"2026-03-18T09:30:00.000Z"_s, Qt::ISODateWithMs)) +
                                      u" · réimprimé 2×"_s));
            // The same action is worded differently by layout: a tool tip in the list, a text on
            // the button in the table.
            EXPECT_EQ(cancelledReprint->toolTip(), u"Réimprimer le reçu"_s);
        } else {
            ASSERT_TRUE(screen->grid());
            EXPECT_EQ(screen->grid()->rowCount(), 3);
            auto* badge = screen->grid()->findChild<StatusBadge*>();
            ASSERT_TRUE(badge) << "the cancelled sale's badge";
            EXPECT_EQ(badge->label(), u"Annulé"_s);
            EXPECT_EQ(badge->tone(), Tone::danger);
            EXPECT_EQ(cancelledReprint->text(), u"Réimprimer"_s);
        }
        saveShot(window.widget(), compact ? u"history-rows-compact"_s : u"history-rows-table"_s);
    }
}

TEST(HistoryRows, AFailureWithoutAnswerShowsTheErrorAndItsRetry) {
    SalesScope s;
    // The answers are given in order: the first request fails, and the retry gets an empty list,
    // whose message proves that the error view has gone.
    s.server.sequence("GET", u"/ops/sales"_s,
                      {StubReply::error(500, "INTERNAL_ERROR", "Erreur"),
                       StubReply::json(200, "{\"items\":[],\"total\":0,\"page\":1,\"pageSize\":20,"
                                            "\"totals\":{\"amount\":0}}")});
    TestWindow window(1280, 900);
    auto* screen = new SalesHistoryScreen(s.scope);
    window.setContent(screen);
    // Settled cannot be used here, as it asks for a value and this first load has none.
    ASSERT_TRUE(waitUntil([&] { return screen->value().hasError(); }, 10000));
    drainEvents(5);
    auto* error = screen->body()->findChild<ErrorState*>();
    ASSERT_TRUE(error);
    click(error->retryButton());
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }, 10000));
    drainEvents(5);
    EXPECT_TRUE(showsText(screen, u"Aucune vente sur cette période"_s));
    // Two requests exactly: the opening one and the one from the button, so the screen did not
    // retry by itself.
    EXPECT_EQ(s.server.count("GET", u"/ops/sales"_s), 2);
}

// ---- Pictures ------------------------------------------------------------------------------

TEST(HistoryPictures, InTheShellAtEachWidthAndTheme) {
    // Also false while the screen does not exist yet, so it can be asked again until the shell has
    // opened the page.
    const auto ready = [](QWidget* root) {
        auto* screen = root->findChild<SalesHistoryScreen*>();
        return screen && settled(screen);
    };
    // What the pictures are for: the period and the search in view across, and the sales as a
    // list on a phone, as a table where it fits (laid out whole, its reprints in view).
    const ShotCheck inView = [](QWidget* root, int width) {
        auto* screen = root->findChild<SalesHistoryScreen*>();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(inViewAcross(screen->rangeControl()));
        EXPECT_TRUE(inViewAcross(screen->searchField()));
        // Existence is not enough, as a grid could be there but hidden.
        const bool table = screen->grid() && screen->grid()->isVisible();
        EXPECT_TRUE(table || (screen->mobileList() && screen->mobileList()->isVisible()));
        // Compact widths must use the list. At the wider ones either form is accepted, since the
        // table depends on the room left for it.
        if (layoutSizeFor(width) == LayoutSize::compact) {
            EXPECT_FALSE(table);
        }
        if (table) {
            // A grid narrower than its minimum would be squeezed or cut off. The loop then checks
            // that each visible button lies within view across, which the width alone does not
            // show.
            EXPECT_GE(screen->grid()->width(), screen->grid()->minimumWidth());
            for (QAbstractButton* b : screen->grid()->findChildren<QAbstractButton*>())
                if (b->isVisibleTo(root)) {
                    EXPECT_TRUE(inViewAcross(b)) << b->text().toStdString();
                }
        }
    };
    // The empty argument is the preparation step: this account needs none, while the chief's
    // pictures are taken after switching to the whole station.
    shootInShell(u"ADJ-G02"_s, u"2581"_s, u"/history"_s, u"history-guichet"_s, ready, {}, inView);
    shootInShell(
        u"ADJ-CG1"_s, u"6925"_s, u"/history"_s, u"history-chef-station"_s, ready,
        [](QWidget* root) {
            SalesHistoryScreen* screen = nullptr;
            // The screen may not have been created when this step runs, so it is waited for; the
            // assignment inside the condition keeps the pointer found.
            waitUntil([&] { return (screen = root->findChild<SalesHistoryScreen*>()) != nullptr; });
            if (screen && !screen->query().station)
                screen->setStation(true);
        },
        inView);
}

} // namespace
