/*
 * Plays the controller's work in a test window: scans, taps, filters and layout changes, checked
 * against the texts on screen and the JSON bodies posted to "/check-in". A test of a scan first
 * reads the boarding list through its Office to find a passenger in the state it needs, then opens
 * the screen and types the code with wedge(). wedge() names no target, so the scan field must hold
 * the keyboard focus by then. office.mark() goes just before the action, so that bodiesTo() counts
 * what that action sent and nothing earlier. Verdicts arrive later, so tests wait for the result
 * page to come on top before reading it.
 */
#include "control_fixture.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/control/control_pick_screen.h"
#include "features/control/scan_result_page.h"
#include "features/departures/departure_visuals.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A passenger of `b` that matches.
std::optional<BoardPassenger> find(const Boarding& b,
                                   const std::function<bool(const BoardPassenger&)>& match) {
    // The first match in list order wins and is returned as a copy, so it outlives the boarding.
    // With no match the result is empty: callers assert on it, or turn it into an empty code,
    // before reading a field.
    for (const BoardPassenger& p : b.passengers)
        if (match(p))
            return p;
    return std::nullopt;
}

// Compares the list with the panel's own departures, so the test holds whatever number of coaches
// is open.
TEST(ControlPick, ListsTheOpenDeparturesAndOpensTheirControl) {
    Office office(kController, kControllerPin);
    TestWindow window(1280);
    auto* screen = new ControlPickScreen(office.scope);
    window.setContent(screen);
    // The panel and its board appear once the departures have loaded; at 1280 wide the list is a
    // board rather than tiles, which the grid click below depends on.
    ASSERT_TRUE(waitUntil([&] { return screen->panel() && screen->panel()->board(); }));
    drainEvents();
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Contrôle"_s);
    const QList<Departure> shown = screen->panel()->departures();
    ASSERT_FALSE(shown.isEmpty());
    for (const Departure& d : shown)
        EXPECT_TRUE(d.status.isOpen()) << d.id.toStdString();
    EXPECT_TRUE(showsText(screen, QString::number(shown.size()) + u" départ(s)"_s));
    // The same departures panel can be met where tickets are sold; in the control list no sale
    // button may show.
    EXPECT_FALSE(findButton(screen, u"Vendre"_s));
    DataGrid* grid = screen->panel()->board()->grid();
    // The height comes from the grid's own rectangle for row 0, so a change of header or row
    // height does not break the click. Row 0 must be the first of departures(), since the path
    // expected below is built from that one.
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(200, grid->rowRect(0).center().y()));
    drainEvents();
    EXPECT_EQ(office.navigator->last(), u"/departures/"_s + shown.first().id + u"/control"_s);
}

// ---- Check results -------------------------------------------------------------------

struct ResultCase {
    // Serves twice, as the suffix of the test's name and in the picture's file name. GoogleTest
    // accepts letters, digits and underscores there, and two cases of one suite may not share a
    // name.
    const char* name;
    // The code to scan, from the boarding list of dep-03 (and dep-04).
    std::function<QString(const Boarding& open, const Boarding& other)> code;
    // As the page writes it, in capitals; scanLook() gives the same words in sentence case.
    QString title;
    QColor background;
    // Whether the verdict concerns a known passenger, and so whether a seat block is expected. A
    // code that matches no ticket has none.
    bool passenger;
    QString detailPart; // a part the detail line must hold ("" for none)
    // Whether the page's closing timer must be running. Green is the one verdict here that goes
    // away unattended; the others wait for the controller.
    bool selfCloses;
};

// Without this, GoogleTest would number the cases 0, 1, 2 and a failure would not say which colour
// broke.
std::string nameOf(const testing::TestParamInfo<ResultCase>& info) {
    return info.param.name;
}

// Carries no state of its own; it exists to bind the ResultCase parameter to TEST_P.
class CheckResult : public testing::TestWithParam<ResultCase> {};

// Follows one scan from the typed code to the closed page: verdict shown, request sent, field
// emptied, focus back for the next ticket.
TEST_P(CheckResult, ShowsTheVerdictOfTheServer) {
    const ResultCase& c = GetParam();
    Office office(kController, kControllerPin);
    const Boarding open = boardingOf(office, kOpen);
    const Boarding other = boardingOf(office, u"dep-04"_s);
    const QString code = c.code(open, other);
    // A lambda gives an empty code when the list holds nobody in the state it looks for. Stopping
    // here tells missing data from a wrong verdict.
    ASSERT_FALSE(code.isEmpty());

    TestWindow window(900);
    BoardingScreen* screen = openBoarding(office, window, kOpen);
    // Checked before the scan because the keys go to the focused widget; with the focus elsewhere
    // the test would time out below with no hint of the cause.
    ASSERT_EQ(QApplication::focusWidget(), screen->scanField()->field()->lineEdit());
    office.mark();
    wedge(code);
    ScanResultPage* page = nullptr;
    // The assignment inside the condition keeps the page found by the last poll, so `page` is set
    // as soon as the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (page = pageOnTop<ScanResultPage>(window)) != nullptr; }));
    window.shoot(u"control-result-%1.png"_s.arg(QString::fromLatin1(c.name)));

    EXPECT_EQ(page->titleText(), c.title);
    EXPECT_EQ(page->background(), c.background);
    // Compared both ways: a block missing for a known passenger fails, and so does one shown for
    // an unknown code.
    EXPECT_EQ(page->seatBlock() != nullptr, c.passenger);
    if (!c.detailPart.isEmpty()) {
        EXPECT_TRUE(shownTexts(page).join(u"\n"_s).contains(c.detailPart))
            << shownTexts(page).join(u" | "_s).toStdString();
    }
    EXPECT_FALSE(page->nextButton()); // nobody asks for the next path
    // Reads the timer instead of waiting it out, which keeps the five cases short; the real delay
    // is measured in GreenClosesByItselfWithFalseAndTheFocusComesBack.
    EXPECT_EQ(page->timerActive(), c.selfCloses);
    EXPECT_TRUE(showsText(page, page->result().help()));

    // One call, carrying the code only.
    const QList<QJsonObject> sent = bodiesTo(office, u"/check-in"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], (QJsonObject{{u"code"_s, code}}));
    // The field is cleared for the next ticket once the server answered.
    EXPECT_TRUE(screen->scanField()->text().isEmpty());

    // Closed by hand even when green, so that one path back to the scan field is checked for all
    // five verdicts.
    click(page->closeButton());
    ASSERT_TRUE(waitUntil([&] { return !pageOnTop(window); }));
    EXPECT_EQ(QApplication::focusWidget(), screen->scanField()->field()->lineEdit());
}

// One case per outcome, picked by state and not by a fixed code, so the passengers may change as
// long as each state is present. The expected colours are written out here rather than read from
// the theme, so a changed theme colour shows up as a failure.
INSTANTIATE_TEST_SUITE_P(
    Colours, CheckResult,
    testing::Values(
        ResultCase{"green",
                   [](const Boarding& b, const Boarding&) {
                       // Not aboard and nothing owed: both are needed, as a balance above 0 gives
                       // orange and a passenger already aboard gives red.
                       auto p = find(b, [](auto& p) { return !p.boarded && p.balance == 0; });
                       return p ? p->code : QString();
                   },
                   u"BON POUR MONTER"_s, QColor(0x07, 0x94, 0x55), true, QString(), true},
        ResultCase{"orangeBalanceDue",
                   [](const Boarding& b, const Boarding&) {
                       auto p = find(b, [](auto& p) { return !p.boarded && p.balance > 0; });
                       return p ? p->code : QString();
                   },
                   u"RESTE À PAYER"_s, QColor(0xF7, 0x90, 0x09), true, u"reste "_s, false},
        ResultCase{"redAlreadyBoarded",
                   [](const Boarding& b, const Boarding&) {
                       // A boarding time is required too, because the detail line is expected to
                       // hold "monté à " followed by it.
                       auto p = find(b, [](auto& p) { return p.boarded && p.boardedAt; });
                       return p ? p->code : QString();
                   },
                   u"DÉJÀ MONTÉ"_s, QColor(0xD9, 0x2D, 0x20), true, u"monté à "_s, false},
        ResultCase{"redWrongDeparture",
                   [](const Boarding&, const Boarding& other) {
                       // Any passenger of dep-04 will do, since the scan is made at the control of
                       // another coach. The ticket is known, so the seat block is still expected
                       // with this red.
                       return other.passengers.isEmpty() ? QString()
                                                         : other.passengers.first().code;
                   },
                   u"MAUVAIS CAR"_s, QColor(0xD9, 0x2D, 0x20), true, QString(), false},
        ResultCase{"redUnknownNoReasonText",
                   [](const Boarding&, const Boarding&) { return u"KEL-ZZZZZ"_s; },
                   u"TICKET REFUSÉ"_s, QColor(0xD9, 0x2D, 0x20), false, QString(), false}),
    nameOf);

// Checks the wording without a scan or a server. Under red the reason picks the title; a reason
// without a title of its own, such as CANCELLED, and no reason at all both end at "Ticket refusé".
TEST(ScanResult, TitlesAndDetailFollowColourAndReason) {
    const struct {
        ScanColor color;
        std::optional<QString> reason;
        QString title;
    } cases[] = {
        {ScanColor::vert, std::nullopt, u"Bon pour monter"_s},
        {ScanColor::orange, u"BALANCE_DUE"_s, u"Reste à payer"_s},
        {ScanColor::rouge, u"ALREADY_BOARDED"_s, u"Déjà monté"_s},
        {ScanColor::rouge, u"WRONG_DEPARTURE"_s, u"Mauvais car"_s},
        {ScanColor::rouge, u"CANCELLED"_s, u"Ticket refusé"_s},
        {ScanColor::rouge, std::nullopt, u"Ticket refusé"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanLook(c.color, c.reason).title, c.title);

    // The passenger has a boarding time from the start while the reason is still WRONG_DEPARTURE,
    // which shows that the reason, not the presence of a time, decides whether the time is
    // written.
    CheckInResult r;
    r.color = ScanColor::rouge;
    r.reason = u"WRONG_DEPARTURE"_s;
    BoardPassenger p;
    p.destination = u"Man"_s;
    p.balance = 0;
    p.boardedAt = QDateTime::currentDateTimeUtc();
    r.passenger = p;
    // No balance part for 0; a boarding time only for "ALREADY_BOARDED".
    EXPECT_EQ(passengerDetail(r), u"Man"_s);
    // Now both optional parts apply, which fixes their order: destination, then the 2500 still
    // due, then the boarding time.
    r.reason = u"ALREADY_BOARDED"_s;
    r.passenger->balance = 2500;
    EXPECT_EQ(passengerDetail(r), u"Man · reste "_s + format::money(2500) + u" · monté à "_s +
                                      format::time(*p.boardedAt));

    // Without counts no count line; without passenger no seat block.
    TestWindow window(400);
    // An empty result is valid input: the page must build without a passenger or counts and leave
    // those parts out.
    auto* page = new ScanResultPage(CheckInResult{}, false);
    window.setContent(page);
    EXPECT_FALSE(page->seatBlock());
    for (const QString& t : shownTexts(page))
        EXPECT_FALSE(t.endsWith(u" à bord"_s)) << t.toStdString();
}

// Lets the green page run its full time, then checks that the list behind it was reloaded.
TEST(ScanResult, GreenClosesByItselfWithFalseAndTheFocusComesBack) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    const auto p = find(b, [](auto& p) { return !p.boarded && p.balance == 0; });
    ASSERT_TRUE(p);
    TestWindow window(1280);
    BoardingScreen* screen = openBoarding(office, window, kOpen);
    // Taken from the list read before the scan. With 12 aboard of 40 sold, say, the tab must go
    // from "12/40" to "13/40".
    const qint64 boardedBefore = b.counts.boarded;
    wedge(p->code);
    ASSERT_TRUE(waitUntil([&] { return pageOnTop(window) != nullptr; }));
    // Started once the page has been noticed, a little after its own timer began. The lower bound
    // of 2000 ms leaves room for that lag under the page's 2200 ms, and the 4000 ms limit catches
    // a page that stays.
    QElapsedTimer shown;
    shown.start();
    ASSERT_TRUE(waitUntil([&] { return !pageOnTop(window); }, 4000));
    EXPECT_GE(shown.elapsed(), 2000);
    EXPECT_EQ(QApplication::focusWidget(), screen->scanField()->field()->lineEdit());
    // The list was reloaded: one more aboard.
    ASSERT_TRUE(waitUntil([&] {
        // The reload runs apart from the closing of the page, so the label is polled. The tab
        // switch is tested for null first, as it may not be there at every poll.
        return screen->tabSwitch() && screen->tabSwitch()->labels()[0] ==
                                          u"Passagers · "_s + QString::number(boardedBefore + 1) +
                                              u"/"_s + QString::number(b.counts.sold);
    }));
}

// ---- Mended faults -------------------------------------------------------------------

struct CloseWay {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Acts on the green page on top and must lead to its closing; the test waits for that before
    // scanning again.
    std::function<void(ResultPage*)> close;
};

// Runs one scenario for each way a controller can dismiss the page, since each could leave the
// timer behind in its own way.
class GreenTimer : public testing::TestWithParam<CloseWay> {};

// A green page closed early must close nothing later: not the next page, not the screen.
TEST_P(GreenTimer, EndsWithThePageHoweverItCloses) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    const auto green = find(b, [](auto& p) { return !p.boarded && p.balance == 0; });
    // The second page must be one that does not close by itself. With a green one, its own timer
    // could not be told from a leftover of the first.
    const auto orange = find(b, [](auto& p) { return !p.boarded && p.balance > 0; });
    ASSERT_TRUE(green && orange);
    TestWindow window(900);
    openBoarding(office, window, kOpen);
    wedge(green->code);
    ResultPage* first = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (first = pageOnTop(window)) != nullptr; }));
    // Long enough for the timer to be running, well short of its end: about 1700 ms remain when
    // the page is closed.
    QTest::qWait(500);
    GetParam().close(first);
    ASSERT_TRUE(waitUntil([&] { return !pageOnTop(window); }));
    wedge(orange->code);
    ResultPage* second = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (second = pageOnTop(window)) != nullptr; }));
    // Becomes null when the page is destroyed, whereas the raw pointer would keep its old address.
    // It is asserted before that address is compared.
    QPointer<ResultPage> alive(second);
    // A leftover timer would fire about 1700 ms after the first page closed, so within this wait.
    QTest::qWait(2200); // past the first page's 2200 ms
    ASSERT_TRUE(alive);
    EXPECT_EQ(pageOnTop(window), second);
}

// A scan's verdict is a ScanResultPage, which makes the static_cast to reach its close button
// valid. Escape goes to the focused widget, as a real key press would, so that case also needs the
// focus to be inside the page.
INSTANTIATE_TEST_SUITE_P(
    Ways, GreenTimer,
    testing::Values(
        CloseWay{"closeButton",
                 [](ResultPage* p) { click(static_cast<ScanResultPage*>(p)->closeButton()); }},
        CloseWay{"tapOnTheSurface",
                 [](ResultPage* p) { QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(20, 20)); }},
        CloseWay{
            "escape",
            [](ResultPage*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }}),
    [](const testing::TestParamInfo<CloseWay>& i) { return std::string(i.param.name); });

// A reader types like a keyboard, so a ticket scanned too early could press the close button with
// its space or Enter. An orange verdict is used because it stays up; a green one would close by
// itself and blur the result.
TEST(WedgeScan, EnterWhileAVerdictIsUpPressesNothing) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    const auto orange = find(b, [](auto& p) { return !p.boarded && p.balance > 0; });
    const auto next = find(b, [](auto& p) { return !p.boarded && p.balance == 0; });
    ASSERT_TRUE(orange && next);
    TestWindow window(900);
    openBoarding(office, window, kOpen);
    wedge(orange->code);
    ResultPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = pageOnTop(window)) != nullptr; }));
    office.mark();
    // The reader types the next ticket, with a Tab, a space and Enter: no button takes them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The space comes before the Enter that ends the scan, so the keys that press a focused button
    // are both tried after the Tab has had a chance to move the focus.
    wedge(next->code + u" "_s);
    drainEvents(5);
    EXPECT_EQ(pageOnTop(window), page);
    EXPECT_TRUE(bodiesTo(office, u"/check-in"_s).isEmpty());
    // Qt tells the keypad's Enter from Key_Return, so it is tried on its own.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    drainEvents(5);
    EXPECT_EQ(pageOnTop(window), page);
}

// A scan lost to a dead connection must be easy to repeat and must not mix with the next one.
TEST(WedgeScan, NextScanAfterAFailureReplacesTheFailedText) {
    // A server of its own, because the test stops it and a shared one would fail other tests. It
    // is declared before the Office that points to it, so it is destroyed after it.
    Standin server({u"--authorize-all-devices"_s});
    Office office({.matricule = kController, .pin = kControllerPin, .server = &server});
    TestWindow window(900);
    BoardingScreen* screen = openBoarding(office, window, kOpen);
    server.stop();
    wedge(u"KEL-AAAAA"_s);
    ASSERT_TRUE(waitUntil([&] { return window.toast() && window.toast()->isError(); }, 15000));
    // The error message and the end of the request are awaited separately; focus and selection are
    // read once the screen is idle.
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    QLineEdit* edit = screen->scanField()->field()->lineEdit();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->text(), u"KEL-AAAAA"_s);         // kept for another try...
    EXPECT_EQ(edit->selectedText(), u"KEL-AAAAA"_s); // ...and replaced by the next scan
    // Typed without clearing the field first: the selection is what makes the new code replace the
    // old. Without it the two codes would run together.
    QTest::keyClicks(edit, u"KEL-BBBBB"_s);
    EXPECT_EQ(edit->text(), u"KEL-BBBBB"_s);

    // Back on line, the next scan goes out as typed.
    server.start();
    // The restarted server gets a fresh sign-in, and mark() comes after it so that just the scan
    // is counted. The Return below sends the text already in the field.
    office.signIn(kController, kControllerPin);
    office.mark();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pageOnTop(window) != nullptr; }, 10000));
    const QList<QJsonObject> sent = bodiesTo(office, u"/check-in"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value(u"code"_s).toString(), u"KEL-BBBBB"_s);
}

// ---- What is sent ---------------------------------------------------------------------

TEST(ScanField, SendsCodesQrPayloadsAndNothingForSpaces) {
    Office office(kController, kControllerPin);
    TestWindow window(900);
    BoardingScreen* screen = openBoarding(office, window, kOpen);
    QLineEdit* edit = screen->scanField()->field()->lineEdit();
    const struct {
        QString typed;
        QJsonObject body; // empty: nothing sent
    } cases[] = {
        {u"  kel-x1  "_s, {{u"code"_s, u"KEL-X1"_s}}}, // trimmed and upper-cased
        {QString(20, u'a'), {{u"code"_s, QString(20, u'A')}}},
        // Longer: a QR payload, sent exactly as the reader typed it.
        {QString(21, u'a'), {{u"qr"_s, QString(21, u'a')}}},
        {u" Ovra|Kel-x1|33|tk-0042 "_s, {{u"qr"_s, u"Ovra|Kel-x1|33|tk-0042"_s}}},
        {u"    "_s, {}},
    };
    for (const auto& c : cases) {
        // Marked anew for each case, otherwise the requests of earlier cases would add up and the
        // count of one would fail.
        office.mark();
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Return); // a second Enter while the first runs
        if (!c.body.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return pageOnTop(window) != nullptr; }));
            // The page has to go before the next case, or the keys typed there would not reach the
            // scan field.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return !pageOnTop(window); }));
        } else {
            // Nothing is expected, so there is nothing to wait for; running the events gives a
            // wrong request the time to leave before the count.
            drainEvents(10);
        }
        const QList<QJsonObject> sent = bodiesTo(office, u"/check-in"_s);
        if (c.body.isEmpty())
            EXPECT_TRUE(sent.isEmpty()) << c.typed.toStdString();
        else {
            ASSERT_EQ(sent.size(), 1) << c.typed.toStdString();
            EXPECT_EQ(sent[0], c.body) << c.typed.toStdString();
        }
    }
}

// The way in for a passenger whose ticket cannot be read: tap the row, confirm in the sheet, get
// the same green verdict as for a scan.
TEST(BoardingScreen, BoardsAPassengerWithoutAScanAfterConfirming) {
    Office office(kController, kControllerPin);
    TestWindow window(1280);
    BoardingScreen* screen = openBoarding(office, window, kOpen);
    ASSERT_FALSE(screen->rows().isEmpty());
    // Takes the first listed passenger who owes nothing, because a balance due would turn the
    // verdict orange. The screen opens on those still waiting, so nobody in these rows is aboard.
    PassengerRow* row = nullptr;
    for (PassengerRow* r : screen->rows())
        if (r->passenger().balance == 0 && !row)
            row = r;
    ASSERT_TRUE(row && row->isTappable());
    // Copied before the tap: once the passenger boards, the reloaded list may drop this row, and
    // the ticket's id is still needed at the end.
    const BoardPassenger p = row->passenger();
    office.mark();
    click(row);
    SheetRoute* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.topSheet()) != nullptr; }));
    EXPECT_TRUE(showsText(sheet, u"Faire monter sans scan ?"_s));
    EXPECT_TRUE(shownTexts(sheet).join(u"\n"_s).contains(u".\nVérifiez son ticket papier (code "_s +
                                                         p.code + u")."_s) ||
                shownTexts(sheet).join(u" "_s).contains(p.code));
    click(findButton(sheet, u"Faire monter"_s));
    ASSERT_TRUE(waitUntil([&] { return pageOnTop<ScanResultPage>(window) != nullptr; }));
    EXPECT_EQ(pageOnTop<ScanResultPage>(window)->titleText(), u"BON POUR MONTER"_s);
    const QList<QJsonObject> sent = bodiesTo(office, u"/check-in"_s);
    ASSERT_EQ(sent.size(), 1);
    // The body names the ticket by its id, with neither "code" nor "qr", which sets it apart from
    // a scan.
    EXPECT_EQ(sent[0], (QJsonObject{{u"ticketId"_s, p.ticketId}}));
}

// Goes through the filters on the wide layout, then narrows the same screen, so the second half
// also checks the change of layout.
TEST(BoardingScreen, ListsFiltersAndCountsTheDeparture) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    TestWindow window(1280);
    BoardingScreen* screen = openBoarding(office, window, kOpen);
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Contrôle · "_s + b.departure.title());
    ASSERT_TRUE(screen->validateButton());
    EXPECT_EQ(screen->validateButton()->text(), u"Valider le départ"_s);
    EXPECT_FALSE(screen->bottomBar()->isVisible());
    // Whoever is not waiting is aboard, so the first two labels must add up to the third: 30
    // waiting of 42 gives 12 aboard and "Tous · 42".
    const qsizetype waiting =
        BoardingScreen::listOf(b.passengers, BoardingScreen::Show::waiting).size();
    const qsizetype boarded = b.passengers.size() - waiting;
    EXPECT_EQ(screen->filterSwitch()->labels(),
              (QStringList{u"À monter · "_s + QString::number(waiting),
                           u"À bord · "_s + QString::number(boarded),
                           u"Tous · "_s + QString::number(b.passengers.size())}));
    EXPECT_EQ(screen->rows().size(), waiting);
    screen->setFilter(BoardingScreen::Show::boarded);
    drainEvents();
    ASSERT_EQ(screen->rows().size(), boarded);
    // A passenger already aboard must not be boarded again from the list, hence no tap on these
    // rows.
    for (PassengerRow* r : screen->rows()) {
        EXPECT_FALSE(r->isTappable());
        EXPECT_TRUE(r->badge()->label().startsWith(u"À bord"_s));
    }
    EXPECT_TRUE(showsText(screen, QString::number(b.counts.boarded) + u" / "_s +
                                      QString::number(b.counts.sold)));
    EXPECT_TRUE(showsText(
        screen, QString::number(BoardingScreen::boardedPercent(b.counts.boarded, b.counts.sold)) +
                    u" % montés"_s));
    // The filter survives a reload.
    office.scope.invalidate(boardingProvider(kOpen));
    drainEvents(20);
    EXPECT_EQ(screen->filter(), BoardingScreen::Show::boarded);

    // Compact: the bottom bar carries the validation and the scan button.
    window.widget()->resize(400, 800);
    drainEvents(10);
    EXPECT_TRUE(screen->bottomBar()->isVisible());
    ASSERT_TRUE(screen->validateButton());
    EXPECT_EQ(screen->validateButton()->text(), u"Valider"_s);
    // The focus is first moved off the scan field; if it were there already, the check after the
    // click would prove nothing.
    screen->scanButton()->setFocus();
    click(screen->scanButton());
    EXPECT_EQ(QApplication::focusWidget(), screen->scanField()->field()->lineEdit());
}

// 3 of 7 is 42.86 and gives 43. 1 of 8 is exactly 12.5: 13 rules out both truncation and rounding
// to the even number. With nothing sold the result is 0, without a division by zero.
TEST(BoardingScreen, BoardedPercentRoundsHalvesAwayFromZero) {
    EXPECT_EQ(BoardingScreen::boardedPercent(3, 7), 43);
    EXPECT_EQ(BoardingScreen::boardedPercent(1, 8), 13); // 12.5
    EXPECT_EQ(BoardingScreen::boardedPercent(7, 7), 100);
    EXPECT_EQ(BoardingScreen::boardedPercent(0, 0), 0);
}

TEST(BoardingScreen, ClosedDepartureShowsItsSummaryAndNoScan) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, u"dep-02"_s); // gone, with a counted gap
    ASSERT_TRUE(b.departure.controlHeadcount);
    // Narrow on purpose: at this width an open boarding shows its bottom bar, so its absence below
    // comes from the departure being closed and not from the layout.
    TestWindow window(400);
    BoardingScreen* screen = openBoarding(office, window, u"dep-02"_s);
    ASSERT_TRUE(screen->closedSummary());
    EXPECT_TRUE(
        showsText(screen->closedSummary(), BoardingScreen::closedDetail(b.departure, b.counts)));
    EXPECT_TRUE(
        showsText(screen->closedSummary(), u"Parti à "_s + format::time(*b.departure.departedAt)));
    // isVisibleTo() asks whether the field would show if the window did, so the answer reflects
    // the field and its parents inside the window, not the window's own state.
    EXPECT_FALSE(screen->scanField()->isVisibleTo(window.widget()));
    EXPECT_FALSE(screen->bottomBar()->isVisible());
    EXPECT_FALSE(screen->validateButton());
    // After the coach has left, those who did not board are absent rather than still to come, so
    // the first filter changes its name.
    EXPECT_TRUE(screen->filterSwitch()->labels()[0].startsWith(u"Absents · "_s));
    screen->setFilter(BoardingScreen::Show::all);
    for (PassengerRow* r : screen->rows())
        EXPECT_FALSE(r->isTappable());
}

// The gap is the headcount minus the scanned: 12 - 14 is -2, 15 - 14 is +1 with its sign written,
// 14 - 14 is a plain 0. Without a headcount there is no gap to give, and the line falls back to
// boarded and absent.
TEST(BoardingScreen, ClosedDetailWritesTheGapWithItsSign) {
    Departure d;
    BoardCounts c;
    c.boarded = 14;
    c.absent = 2;
    EXPECT_EQ(BoardingScreen::closedDetail(d, c), u"14 passagers montés · 2 absent(s)"_s);
    d.controlHeadcount = 12;
    EXPECT_EQ(BoardingScreen::closedDetail(d, c), u"12 comptés à bord · 14 scannés · écart -2"_s);
    d.controlHeadcount = 15;
    d.controlNote = u"Un enfant"_s;
    EXPECT_EQ(BoardingScreen::closedDetail(d, c),
              u"15 comptés à bord · 14 scannés · écart +1 · Un enfant"_s);
    d.controlHeadcount = 14;
    // With the note removed its separator must go too, leaving nothing after the gap.
    d.controlNote.reset();
    EXPECT_EQ(BoardingScreen::closedDetail(d, c), u"14 comptés à bord · 14 scannés · écart 0"_s);
}

// `b` is aboard without a time, which must sort after the dated ones and not break the comparison.
TEST(BoardingScreen, ListsSortBoardedLatestFirst) {
    BoardPassenger a, b, c, w;
    a.ticketId = u"a"_s;
    a.boarded = true;
    a.boardedAt = QDateTime::fromSecsSinceEpoch(100);
    b.ticketId = u"b"_s;
    b.boarded = true;
    c.ticketId = u"c"_s;
    c.boarded = true;
    c.boardedAt = QDateTime::fromSecsSinceEpoch(200);
    w.ticketId = u"w"_s;
    // The latest, `c` at 200, is placed last, so a list left in input order would fail. Expected
    // aboard: c (200), a (100), then b. The full list, by contrast, keeps the input order.
    const QList<BoardPassenger> all{a, b, w, c};
    QStringList ids;
    for (const auto& p : BoardingScreen::listOf(all, BoardingScreen::Show::boarded))
        ids.append(p.ticketId);
    EXPECT_EQ(ids, (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    EXPECT_EQ(BoardingScreen::listOf(all, BoardingScreen::Show::waiting).size(), 1);
    EXPECT_EQ(BoardingScreen::listOf(all, BoardingScreen::Show::all), all);
}

// An id no departure has makes the load fail. With no departure to name, the title stays the bare
// "Contrôle", and the back link must still lead out to the pick list.
TEST(BoardingScreen, FailedLoadShowsTheErrorWithRetry) {
    Office office(kController, kControllerPin);
    TestWindow window(900);
    auto* screen = new BoardingScreen(office.scope, u"dep-nope"_s);
    window.setContent(screen);
    ErrorState* error = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (error = screen->findChild<ErrorState*>()) != nullptr; }));
    EXPECT_TRUE(error->retryButton());
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Contrôle"_s);
    click(screen->header()->backLink());
    EXPECT_EQ(office.navigator->last(), u"/control"_s);
}

// ---- Pictures --------------------------------------------------------------------------

TEST(ControlPictures, EachLayoutClassAndTheme) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    // A ticket that turns green boards its passenger, and from the second of the six passes the
    // picture would show "DÉJÀ MONTÉ" instead.
    const auto orange = find(b, [](auto& p) { return !p.boarded && p.balance > 0; });
    ASSERT_TRUE(orange);
    // The theme controller is one instance for the whole process, so its brightness is remembered
    // here and put back after the loops.
    const Brightness before = ThemeController::instance().brightness();
    for (Brightness br : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(br);
        for (auto [name, width] :
             {std::pair{"compact", 400}, std::pair{"medium", 900}, std::pair{"expanded", 1280}}) {
            // Gives for instance "dark-compact.png", which follows the picture's subject, so no
            // pass overwrites the file of another.
            const QString suffix = u"%1-%2.png"_s.arg(
                br == Brightness::dark ? u"dark"_s : u"light"_s, QString::fromLatin1(name));
            {
                // Each block has a window of its own, destroyed at the closing brace, so no focus
                // or open page carries over to the next picture.
                TestWindow window(width, 900);
                auto* pick = new ControlPickScreen(office.scope);
                window.setContent(pick);
                ASSERT_TRUE(waitUntil(
                    [&] { return pick->panel() && !pick->panel()->departures().isEmpty(); }));
                window.shoot(u"control-pick-"_s + suffix);
            }
            {
                TestWindow window(width, 900);
                BoardingScreen* screen = openBoarding(office, window, kOpen);
                window.shoot(u"control-boarding-"_s + suffix);
                screen->setTab(BoardingScreen::Tab::mail);
                // The mail tab fills in after its figures arrive; pictured earlier, it would lack
                // them.
                ASSERT_TRUE(waitUntil(
                    [&] { return screen->mailControl() && screen->mailControl()->metrics(); }));
                drainEvents(10);
                window.shoot(u"control-mail-"_s + suffix);
                screen->setTab(BoardingScreen::Tab::passengers);
                drainEvents();
                click(screen->validateButton());
                ASSERT_TRUE(waitUntil([&] { return window.topSheet() != nullptr; }));
                // The sheet counts as open before it has necessarily finished appearing, so the
                // picture waits a moment longer.
                QTest::qWait(300);
                window.shoot(u"control-validate-"_s + suffix);
                // Dismissed, not confirmed: validating would close the departure, and the later
                // passes need it open.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                ASSERT_TRUE(waitUntil([&] { return !window.topSheet(); }));
                // The focus is put back in the scan field explicitly after the tabs and the sheet,
                // since the scan that follows is typed wherever the focus is.
                screen->scanField()->takeFocus();
                wedge(orange->code);
                ASSERT_TRUE(waitUntil([&] { return pageOnTop(window) != nullptr; }));
                QTest::qWait(250);
                window.shoot(u"control-result-"_s + suffix);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                ASSERT_TRUE(waitUntil([&] { return !pageOnTop(window); }));
            }
            {
                TestWindow window(width, 900);
                openBoarding(office, window, u"dep-02"_s);
                window.shoot(u"control-closed-"_s + suffix);
            }
        }
    }
    ThemeController::instance().setBrightness(before);
}

} // namespace
