#include "core/format.h"
#include "core/identifiers.h"
#include "core/ticket_providers.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/cash/cash_close.h"
#include "features/cash/cash_screen.h"
#include "features/departures/open_cash_dialog.h"
#include "support/armed.h"
#include "support/attempt_pictures.h"
#include "support/office.h"
#include "support/window.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Used both to arm a fault and to pick out the recorded calls, so the two speak of the same
// request.
const QString kExpenses = u"/v1/ops/cash/expenses"_s;

// The cash screen in a window, and what is shown over it.
struct Screen {
    // Returns once the header carries its status badge, after 8 seconds at most. A constructor
    // cannot use ASSERT, so on a time-out the test is marked failed but goes on, and badge() may
    // then be null.
    explicit Screen(Office& office, int width = 1280, int height = 900)
        : office(office)
        , window(width, height) {
        screen = new CashScreen(office.scope);
        window.setContent(screen);
        EXPECT_TRUE(waitUntil([&] { return badge() != nullptr; }, 8000));
        drainEvents();
    }
    // Looked up at each call, not kept, so it stays right if the header gets another badge. Null
    // as long as there is no header or no badge in it.
    StatusBadge* badge() const {
        return screen->header() ? screen->header()->findChild<StatusBadge*>() : nullptr;
    }
    // A route that is already closed can still be on top, so it counts as gone here. Waiting for
    // !sheet() therefore waits for the closing, not for the widget's destruction.
    SheetLayout* sheet() const {
        SheetRoute* route = window.topSheet();
        return route && !route->isClosed() ? qobject_cast<SheetLayout*>(route->content()) : nullptr;
    }
    // Null when no sheet is up or when the sheet on top has another body, such as the result after
    // a closing. Comparing the returned pointer with an earlier one shows that the very same form
    // is still there.
    template <class F>
    F* form() const {
        SheetLayout* s = sheet();
        return s ? qobject_cast<F*>(s->body()) : nullptr;
    }
    // A message on its way out reads as empty, so a wait for a non-empty text after leave() is met
    // by the next message and not by the last one.
    QString shownToast() const {
        SnackBar* bar = window.toast();
        return bar && !bar->isLeaving() ? bar->message() : QString();
    }
    // Finds the figure by its label, so the tests do not depend on the order of the figures. An
    // unknown label gives an empty string, which matches no amount.
    QString metric(const QString& label) const {
        for (Metric* m : screen->metrics())
            if (m->labelLabel()->text() == label)
                return m->valueLabel()->text();
        return {};
    }
    // True for whatever has replaced the loading rows, an empty list included; it does not promise
    // that there are rows.
    bool movementsLoaded() const {
        return screen->movements() && screen->movements()->current() &&
               !qobject_cast<LoadingRows*>(screen->movements()->current());
    }
    // Waits for the sheet's entrance, so pictures show it in place.
    void settleSheet() const {
        // The result is not checked: after a second without reaching its place the sheet is
        // pictured as it stands.
        waitUntil(
            [&] {
                SheetRoute* r = window.topSheet();
                return r && r->frame()->geometry() == r->targetFrameGeometry();
            },
            1000);
    }
    // Returns null when the form does not come up within the wait, since EXPECT does not stop the
    // caller.
    ExpenseForm* openExpense() {
        click(findButton(screen, u"Dépense"_s));
        EXPECT_TRUE(waitUntil([&] { return form<ExpenseForm>() != nullptr; }));
        return form<ExpenseForm>();
    }
    CloseCashForm* openClose() {
        click(findButton(screen, u"Clôturer"_s));
        EXPECT_TRUE(waitUntil([&] { return form<CloseCashForm>() != nullptr; }));
        return form<CloseCashForm>();
    }
    // Only referenced, so the office has to be declared before the Screen and outlive it.
    Office& office;
    TestWindow window;
    CashScreen* screen = nullptr;
};

// The log lines written while it lives (on the UI thread, as the screens write them).
class LogLines {
public:
    // One instance at a time: a second one inside the first would store keep as the previous
    // handler, and keep would then call itself without end.
    LogLines() {
        // Set before the handler goes in, so the first message already has a list to go to. The
        // destructor works the other way round: handler out first, then the pointer cleared.
        s_lines = &m_lines;
        s_previous = qInstallMessageHandler(&LogLines::keep);
    }
    ~LogLines() {
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    QStringList containing(const QString& text) const { return m_lines.filter(text); }

private:
    // Qt takes a plain function for its handler, so this one is static and reaches the living
    // instance through s_lines. It passes each message on to the earlier handler, which keeps the
    // usual log output.
    static void keep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (s_lines)
            s_lines->append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_lines;
};

// Asks the server past the screen, so a test can tell what was recorded from what is displayed.
// Empty when no drawer is open; callers dereference it directly only where one is open.
std::optional<CashSession> sessionOnServer(Office& office) {
    return run(office.repo()->cash());
}

// Replaces what the field holds by typing; letters the test keyboard lacks (accented ones)
// go in as a paste would.
void typeInto(QLineEdit* edit, const QString& text) {
    // Goes through key events, so read-only fields and input limits act as they do for an agent.
    // With an empty text the field is only cleared.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    bool ascii = true;
    // One letter outside ASCII sends the whole text through insert: "Péage" holds U+00E9, which is
    // above 0x7F, while "Carburant" is typed key by key.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
    drainEvents();
}

TEST(CashEntries, LabelsAndAmountsByKind) {
    // The label sent with an entry counts only for DEPENSE, which falls back to "Dépense" without
    // one. The other known kinds have a fixed name, and an unknown kind shows its code: PRIME with
    // the label "Prime" still reads "PRIME".
    const struct {
        QString type;
        std::optional<QString> label;
        QString shown;
        QString amount;
    } cases[] = {
        {u"TICKET"_s, std::nullopt, u"Billet"_s, u"+ 6\u00a0500\u00a0F"_s},
        {u"BAGAGE"_s, std::nullopt, u"Bagage"_s, u"+ 6\u00a0500\u00a0F"_s},
        {u"FRET"_s, std::nullopt, u"Fret"_s, u"+ 6\u00a0500\u00a0F"_s},
        {u"COLIS"_s, std::nullopt, u"Courrier"_s, u"+ 6\u00a0500\u00a0F"_s},
        {u"AJUSTEMENT"_s, std::nullopt, u"Ajustement"_s, u"+ 6\u00a0500\u00a0F"_s},
        {u"PRIME"_s, u"Prime"_s, u"PRIME"_s, u"+ 6\u00a0500\u00a0F"_s},
        {u"DEPENSE"_s, u"Péage"_s, u"Péage"_s, u"\u2212 6\u00a0500\u00a0F"_s},
        {u"DEPENSE"_s, std::nullopt, u"Dépense"_s, u"\u2212 6\u00a0500\u00a0F"_s},
    };
    for (const auto& c : cases) {
        // Each entry carries a positive 6500, so the sign shown comes from the kind alone: minus
        // for DEPENSE, plus for the others, PRIME included.
        CashEntry e{c.type, std::nullopt, 6500, c.label, QDateTime::currentDateTimeUtc()};
        EXPECT_EQ(movementLabel(e), c.shown) << c.type.toStdString();
        EXPECT_EQ(movementAmount(e), c.amount) << c.type.toStdString();
    }
}

// Typed francs read as a 64-bit number: past 32 bits they are still the amount typed; what
// is no such number reads 0.
TEST(CashEntries, TypedFrancsReadAsA64BitNumber) {
    // 4294967297 is 2^32 + 1 and would read 1 if cut to 32 bits. 9223372036854775807 is the
    // largest signed 64-bit value; one more reads 0 instead of wrapping or stopping at the limit.
    // "12a" reads 0, not 12.
    const struct {
        QString typed;
        qint64 read;
    } cases[] = {
        {u"1500"_s, 1500},
        {u"0"_s, 0},
        {QString(), 0},
        {u"4294967297"_s, 4294967297LL},
        {u"9223372036854775807"_s, 9223372036854775807LL},
        {u"9223372036854775808"_s, 0},
        {u"12a"_s, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wholeFrancs(c.typed), c.read) << c.typed.toStdString();
}

TEST(CashScreen, AClosedDrawerOffersToOpenItThenShowsTheSession) {
    Office office(u"ADJ-G01"_s, u"1470"_s); // drawer closed
    Screen s(office, 900);
    EXPECT_EQ(s.screen->header()->titleLabel()->text(), u"Caisse"_s);
    EXPECT_EQ(s.badge()->label(), u"Fermée"_s);
    EXPECT_EQ(s.badge()->tone(), Tone::warning);
    EXPECT_EQ(s.screen->header()->subtitleLabel()->text(),
              u"Ouvrez votre caisse en début de service."_s);
    EXPECT_TRUE(showsText(s.screen, u"Caisse fermée"_s));
    EXPECT_FALSE(findButton(s.screen, u"Dépense"_s));
    EXPECT_TRUE(callsSinceMark(office, u"GET"_s, u"/v1/ops/cash/entries"_s).isEmpty())
        << "no movements without a drawer";

    // The empty state's button opens the drawer.
    QList<QAbstractButton*> opens;
    // The button's text occurs twice, so both are collected and their number checked before the
    // last one is taken for the empty state's. Hidden buttons are left out.
    for (QAbstractButton* b : s.screen->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(s.window.widget()) && b->text() == u"Ouvrir la caisse"_s)
            opens.append(b);
    ASSERT_EQ(opens.size(), 2); // the header's and the empty state's
    click(opens.last());
    ASSERT_TRUE(waitUntil([&] { return s.form<OpenCashForm>() != nullptr; }));
    QLineEdit* edit = s.form<OpenCashForm>()->amountField()->lineEdit();
    typeInto(edit, u"15000"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    // The badge is checked for null at each turn because the header may be without one while the
    // session reloads.
    ASSERT_TRUE(waitUntil([&] { return s.badge() && s.badge()->label() == u"Ouverte"_s; }));
    EXPECT_EQ(s.shownToast(), u"Caisse ouverte"_s);
    // The time of opening is set by the server, so the subtitle is compared with the session read
    // back and not with the test's clock.
    const CashSession session = *sessionOnServer(office);
    EXPECT_EQ(s.screen->header()->subtitleLabel()->text(),
              u"Ouverte à "_s + format::time(session.openedAt) +
                  u" · fond de caisse 15\u00a0000\u00a0F"_s);
    ASSERT_TRUE(waitUntil([&] { return s.movementsLoaded(); }));
    // A drawer just opened with 15000 and without any movement expects exactly its float, and has
    // no expenses.
    EXPECT_EQ(s.metric(u"Espèces attendues"_s), u"15\u00a0000\u00a0F"_s);
    EXPECT_EQ(s.metric(u"Dépenses"_s), u"0\u00a0F"_s);
    // The empty list is laid out once the movements are in: it may come a frame later.
    EXPECT_TRUE(waitUntil([&] { return showsText(s.screen, u"Aucun mouvement"_s); }));
    EXPECT_TRUE(findButton(s.screen, u"Dépense"_s));
    EXPECT_TRUE(findButton(s.screen, u"Clôturer"_s));
}

TEST(CashScreen, AnOpenSessionShowsItsFiguresAndMovementsByLayout) {
    Office office(u"ADJ-G02"_s, u"2581"_s); // drawer open with the morning's sales
    // Read before any screen is made: the figures expected below are the server's own, so the test
    // holds whatever the demo drawer contains.
    const CashSession session = *sessionOnServer(office);
    const QList<CashEntry> entries = run(office.repo()->cashEntries());
    ASSERT_FALSE(entries.isEmpty());
    // A new screen for each width: 1280 gives the table, 400 the list.
    for (const auto& [width, compact] : {std::pair{1280, false}, std::pair{400, true}}) {
        Screen s(office, width);
        ASSERT_TRUE(waitUntil([&] { return s.movementsLoaded(); }));
        EXPECT_EQ(s.badge()->label(), u"Ouverte"_s);
        EXPECT_EQ(s.metric(u"Espèces attendues"_s), format::money(session.expectedCash));
        EXPECT_EQ(s.metric(u"Total encaissé"_s), format::money(session.totals.total));
        EXPECT_EQ(s.metric(u"Mobile Money"_s), format::money(session.totals.mobileMoney));
        EXPECT_EQ(s.metric(u"Dépenses"_s), format::money(session.totals.expenses));
        EXPECT_TRUE(showsText(s.screen, u"Billets "_s + format::money(session.totals.tickets) +
                                            u" · colis "_s +
                                            format::money(session.totals.parcels)));
        DataGrid* grid = s.screen->movements()->findChild<DataGrid*>();
        // Up to 10 entries all are shown; beyond that a page holds at most 20. So 7 entries give 7
        // rows, 12 give 12 and 35 give 20.
        const qsizetype shown =
            std::min<qsizetype>(entries.size() > 10 ? 20 : entries.size(), entries.size());
        if (compact) {
            // Passes both when there is no table and when one exists but is hidden.
            EXPECT_FALSE(grid && grid->isVisibleTo(s.window.widget()));
            EXPECT_TRUE(
                waitUntil([&] { return showsText(s.screen, movementAmount(entries.first())); }));
        } else {
            ASSERT_TRUE(grid);
            EXPECT_EQ(grid->rowCount(), shown);
            EXPECT_EQ(grid->columns().size(), 5);
        }
        // The pager has its page controls only above 10 entries, in both layouts: 12 entries fit
        // on one page and still have them.
        EXPECT_EQ(s.screen->findChild<PagedBase*>()->paginator() != nullptr, entries.size() > 10);
    }
}

// Amount and reason as typed; each refused on the device, with nothing sent.
TEST(CashScreen, AnExpenseIsCheckedOnTheDeviceThenSentOnceAndShown) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    Screen s(office);
    ASSERT_TRUE(waitUntil([&] { return s.movementsLoaded(); }));
    ExpenseForm* form = s.openExpense();
    ASSERT_TRUE(form);
    QLineEdit* amount = form->amountField()->lineEdit();
    QLineEdit* reason = form->reasonField()->lineEdit();
    EXPECT_TRUE(waitUntil([&] { return amount->hasFocus(); }, 1000));
    // Digits only, at most seven of them.
    typeInto(amount, u"12a3456789012"_s);
    // Of "12a3456789012" the letter is dropped, the digits up to 7 fill the seven places, and the
    // remaining 89012 finds no room.
    EXPECT_EQ(amount->text(), u"1234567"_s);

    // This mark also serves the accepted expense further down: the one request found there shows
    // that none of the refused tries was sent late.
    office.mark();
    // Each row breaks one rule while its other field is acceptable: an amount of 0, a reason of
    // two letters, a reason of blanks only, no amount.
    const struct {
        QString amount, reason;
    } refused[] = {
        {u"0"_s, u"Péage"_s}, {u"500"_s, u"Pé"_s}, {u"500"_s, u"   "_s}, {{}, u"Péage"_s}};
    const LogLines logged;
    for (const auto& r : refused) {
        typeInto(amount, r.amount);
        typeInto(reason, r.reason);
        click(form->saveButton());
        ASSERT_TRUE(waitUntil([&] { return !s.shownToast().isEmpty(); }));
        EXPECT_EQ(s.shownToast(), u"Indiquez le montant et le motif."_s);
        EXPECT_TRUE(s.window.toast()->isError());
        // The message is sent away before the next row; otherwise that row's wait would be met at
        // once by this one.
        s.window.toast()->leave();
        drainEvents();
        EXPECT_EQ(s.form<ExpenseForm>(), form) << "the sheet keeps what was typed";
        EXPECT_EQ(reason->text(), r.reason);
    }
    EXPECT_TRUE(callsSinceMark(office, u"POST"_s, kExpenses).isEmpty());
    // Checked on the device: no refusal of the server in the log.
    EXPECT_EQ(logged.containing(u"refused"_s), QStringList());

    // A quick label replaces the reason typed; blanks around it are not sent.
    typeInto(amount, u"1500"_s);
    typeInto(reason, u"  Péage  "_s);
    // The field keeps the blanks as typed; it is reason() that trims them, and the trimmed text is
    // what is sent.
    EXPECT_EQ(form->reason(), u"Péage"_s);
    click(form->quickLabels()[1]);
    EXPECT_EQ(reason->text(), u"Ration chauffeur"_s);
    typeInto(reason, u"  Péage  "_s);
    QTest::keyClick(reason, Qt::Key_Return); // Enter sends
    ASSERT_TRUE(waitUntil([&] { return !s.sheet(); }));
    ASSERT_TRUE(
        waitUntil([&] { return s.shownToast() == u"Dépense de 1\u00a0500\u00a0F enregistrée"_s; }));
    const QJsonArray sent = callsSinceMark(office, u"POST"_s, kExpenses);
    ASSERT_EQ(sent.size(), 1);
    // Compared as text, so the names of the fields, their order and the absence of any other field
    // are checked too.
    EXPECT_EQ(sent[0][u"body"_s].toString(), uR"({"amount":1500,"label":"Péage"})"_s);
    // This drawer starts with a morning's activity, so the figure is compared with the server's
    // new total and not with 1500 alone.
    const CashSession after = *sessionOnServer(office);
    ASSERT_TRUE(
        waitUntil([&] { return s.metric(u"Dépenses"_s) == format::money(after.totals.expenses); }));
    EXPECT_TRUE(waitUntil([&] { return showsText(s.screen, u"\u2212 1\u00a0500\u00a0F"_s); }));
}

TEST(CashScreen, AnExpenseTheServerRefusesKeepsTheSheet) {
    Office office(u"ADJ-G01"_s, u"1470"_s);
    // A float of 2000 cannot cover the 5000 typed below. The form lets it through, and the refusal
    // comes from the server.
    run(office.repo()->openCash(2000));
    Screen s(office);
    ExpenseForm* form = s.openExpense();
    typeInto(form->amountField()->lineEdit(), u"5000"_s);
    typeInto(form->reasonField()->lineEdit(), u"Carburant"_s);
    click(form->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !s.shownToast().isEmpty(); }));
    EXPECT_EQ(s.shownToast(), u"Pas assez d’espèces dans la caisse."_s);
    EXPECT_EQ(s.form<ExpenseForm>(), form);
    EXPECT_TRUE(waitUntil([&] { return !form->isBusy(); }));
    EXPECT_EQ(form->amount(), 5000);
    // The refused expense left no trace: the total is still 0, as in a drawer just opened.
    EXPECT_EQ(sessionOnServer(office)->totals.expenses, 0);
}

// The expense and the close against the stand-in's faults, each of which leaves the outcome
// unknown: sent once, the form still while it runs; neither has a key, so nothing goes again
// before the screen has read what the server holds.
struct FaultCase {
    // Ends up in the test's name through faultCaseName, so it holds letters and digits only, as
    // GoogleTest requires.
    const char* name;
    QString fault;
    // Picks the ending each test expects: true, the check finds the change and one request is
    // enough; false, the sheet stays up and a second request is sent.
    bool commits; // the server made the change although the client heard no success
    // The message expected when commits is false; a case that commits ends with the success
    // message instead.
    QString toast;
};

// GoogleTest finds this by the argument's type and prints the case's name in its reports, where it
// would otherwise print the object's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const QString kNoLink = u"Pas de connexion au serveur. Vérifiez internet puis réessayez."_s;

// Only fail500 leaves the server unchanged, so it alone takes the path where the sheet stays and
// the agent sends again. A dropped and a hanging call share one message, since in both no answer
// arrives.
const auto kFaultCases = ::testing::Values(
    FaultCase{"droppedAfterCommit", u"drop"_s, true, kNoLink},
    FaultCase{"hanging", u"hang"_s, true, kNoLink},
    FaultCase{"serverError", u"fail500"_s, false,
              u"Le serveur a un souci. Réessayez dans un instant."_s},
    FaultCase{"garbledAfterCommit", u"garble"_s, true, u"Réponse illisible du serveur."_s});

// A hang lasts longer than the client's receive time-out of a second.
void armCase(Office& office, const QString& path, const FaultCase& c) {
    QJsonObject extra;
    if (c.fault == u"hang"_s)
        extra.insert(u"holdMs"_s, 2500);
    // Only the POST is armed: the read that checks the outcome afterwards still gets its answer
    // unless a test arms it as well.
    arm(office, u"POST"_s, path, c.fault, extra);
}

// Without it GoogleTest would number the cases; with it a failing test is named by its fault, as
// in "/hanging".
std::string faultCaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return info.param.name;
}

// GoogleTest builds the fixture anew for each test and fault, so each one begins by opening a
// drawer with a float of 10000.
class CashMoneyCalls : public ::testing::TestWithParam<FaultCase> {
protected:
    // The office is declared below but already built here: members are constructed before the
    // constructor's body runs.
    CashMoneyCalls() { run(office.repo()->openCash(10000)); }
    // A time-out of one second lets the hanging case give up soon, while still leaving time to act
    // on the form during the call.
    Office office{
        {.matricule = u"ADJ-G01"_s, .pin = u"1470"_s, .receiveTimeout = std::chrono::seconds(1)}};
};

// Recorded behind the unknown outcome, the sheet ends as for a success once the drawer's
// movements show it; not recorded, the sheet says so and the next tap sends what it then holds.
TEST_P(CashMoneyCalls, AnExpenseOfUnknownOutcomeIsCheckedAndRecordedOnce) {
    const FaultCase& c = GetParam();
    Screen s(office, 400);
    ASSERT_TRUE(waitUntil([&] { return s.movementsLoaded(); }));
    ExpenseForm* form = s.openExpense();
    typeInto(form->amountField()->lineEdit(), u"2500"_s);
    typeInto(form->reasonField()->lineEdit(), u"Entretien"_s);
    armCase(office, kExpenses, c);
    office.mark();
    click(form->saveButton());
    // Only the hanging call stays pending long enough to try the form in the meantime: sending
    // again by click and Enter, changing the amount and the reason, leaving by Escape and by the
    // cancel button. The checks after it show that none took effect.
    if (c.fault == u"hang"_s) {
        ASSERT_TRUE(form->isBusy());
        click(form->saveButton());
        QTest::keyClick(form->reasonField()->lineEdit(), Qt::Key_Return);
        QTest::keyClicks(form->amountField()->lineEdit(), u"9"_s);
        click(form->quickLabels()[0]);
        QTest::keyClick(s.window.topSheet(), Qt::Key_Escape);
        click(form->cancelButton());
        EXPECT_EQ(s.form<ExpenseForm>(), form);
        EXPECT_EQ(form->amount(), 2500);
        EXPECT_EQ(form->reason(), u"Entretien"_s);
        // The drawer's movements cannot be read either while the check runs: the sheet says
        // so, sends nothing, and checks again on the next tap.
        ASSERT_TRUE(waitUntil([&] { return form->attempt().sending(); }));
        // Armed once the POST is out, so that the failure falls on the read that checks the
        // outcome.
        arm(office, u"GET"_s, u"/v1/ops/cash/entries"_s, u"fail500"_s);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !form->isBusy() && form->attemptNotice()->isVisible() &&
                       form->attemptNotice()->status() == AttemptNotice::Status::uncheckable;
            },
            8000));
        EXPECT_EQ(form->saveButton()->text(), u"Vérifier"_s);
        EXPECT_EQ(form->attemptNotice()->title(), u"Dépense non confirmée par le serveur"_s);
        EXPECT_TRUE(form->amountField()->lineEdit()->isReadOnly());
        typeInto(form->amountField()->lineEdit(), u"9000"_s);
        EXPECT_EQ(form->amount(), 2500) << "what went stays as it went";
        s.settleSheet();
        shootPending(s.window.widget(), u"pending-expense-uncheckable"_s);
        // The button now checks instead of sending: the count of requests at the end stays at one
        // for this case.
        click(form->saveButton());
    }
    // A committed case keeps the first amount, 2500. For fail500 nothing was recorded, so the
    // amount changed to 3000 is what the server ends up with.
    const qint64 sent = c.commits ? 2500 : 3000;
    if (c.commits) {
        ASSERT_TRUE(waitUntil([&] { return !s.sheet(); }, 8000)) << "found: the sheet ends";
        EXPECT_TRUE(waitUntil([&] {
            return s.shownToast() == u"Dépense de 2\u00a0500\u00a0F enregistrée"_s;
        })) << s.shownToast().toStdString();
    } else {
        // Here the check could read the movements and did not find the expense; unlike the
        // uncheckable state, this one makes the form editable again.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !form->isBusy() &&
                       form->attemptNotice()->status() == AttemptNotice::Status::absent;
            },
            8000));
        EXPECT_EQ(s.shownToast(), c.toast);
        EXPECT_EQ(s.form<ExpenseForm>(), form);
        EXPECT_TRUE(form->attemptNotice()->isVisible());
        EXPECT_EQ(form->attemptNotice()->title(), u"Dépense non enregistrée"_s);
        EXPECT_EQ(form->saveButton()->text(), u"Enregistrer"_s);
        s.settleSheet();
        shootPending(s.window.widget(), u"pending-expense-absent"_s);
        // Nothing was recorded: the agent may change it and send it.
        typeInto(form->amountField()->lineEdit(), u"3000"_s);
        click(form->saveButton());
        ASSERT_TRUE(waitUntil([&] { return !s.sheet(); }, 8000));
    }
    EXPECT_TRUE(waitUntil([&] {
        return showsText(s.screen, u"\u2212 "_s + format::money(sent)) &&
               s.metric(u"Dépenses"_s) == format::money(sent);
    })) << s.metric(u"Dépenses"_s).toStdString();
    // The drawer had no expense before, so its total must equal this single one; a double
    // recording would show as 5000.
    EXPECT_EQ(sessionOnServer(office)->totals.expenses, sent);
    drainEvents(10);
    const QJsonArray posts = callsSinceMark(office, u"POST"_s, kExpenses);
    // Two requests in the fail500 case are not a repeat: the second is the agent's own, sent after
    // the check, with 3000. The first still has to carry 2500.
    ASSERT_EQ(posts.size(), c.commits ? 1 : 2) << "nothing goes twice on an unknown outcome";
    EXPECT_EQ(posts[0][u"body"_s].toString().toStdString(),
              R"({"amount":2500,"label":"Entretien"})");
}

// The close ends with the state the server has: a drawer closed behind a lost answer closes
// the sheet, a server error keeps it for another try.
TEST_P(CashMoneyCalls, ClosingHoldsTheSheetAndEndsWithTheServersState) {
    const FaultCase& c = GetParam();
    Screen s(office, 900);
    const CashSession session = *sessionOnServer(office);
    // The address holds the session's id, so it is built while the drawer is open; after the
    // closing the server has no current session to read it from.
    const QString path = u"/v1/ops/cash/"_s + session.id + u"/close"_s;
    CloseCashForm* form = s.openClose();
    // One note of 10000 equals the float, so there is no gap and the button needs no
    // justification.
    typeInto(form->stepper(10000)->edit(), u"1"_s);
    ASSERT_TRUE(form->closeButton()->isEnabled());
    armCase(office, path, c);
    office.mark();
    click(form->closeButton());
    if (c.fault == u"hang"_s) {
        // While it runs the sheet stays, and nothing in it changes or goes out again.
        ASSERT_TRUE(form->isBusy());
        EXPECT_FALSE(form->closeButton()->isEnabled());
        EXPECT_FALSE(form->cancelButton()->isEnabled());
        // From here on each way to change the count, send again or leave is tried: Enter in a
        // count, plus, cancel, Escape, the sheet's own close button, and a click near the corner
        // of the route.
        QTest::keyClick(form->stepper(5000)->edit(), Qt::Key_Return);
        click(form->stepper(5000)->plusButton());
        click(form->cancelButton());
        QTest::keyClick(s.window.topSheet(), Qt::Key_Escape);
        click(s.sheet()->closeButton());
        QTest::mouseClick(s.window.topSheet(), Qt::LeftButton, {}, QPoint(3, 3));
        drainEvents();
        EXPECT_EQ(s.form<CloseCashForm>(), form);
        EXPECT_EQ(form->count(5000), 0);
        // The open session cannot be read either once the answer is given up, neither by the
        // sheet's check nor by the page's reload: the sheet says so, keeps the count as it
        // went, sends nothing, and its button reads again.
        const QString session = u"/v1/ops/cash"_s;
        arm(office, u"GET"_s, session, u"fail500"_s, {{u"times"_s, 2}});
        ASSERT_TRUE(waitUntil(
            [&] {
                return !form->isBusy() && form->attemptNotice()->isVisible() &&
                       form->attemptNotice()->status() == AttemptNotice::Status::uncheckable;
            },
            8000));
        // Waits until both armed failures have been used. Pressed earlier, the button's read could
        // meet the second failure and leave the sheet uncheckable.
        ASSERT_TRUE(waitUntil([&] {
            const QJsonArray reads = callsSinceMark(office, u"GET"_s, session);
            return std::count_if(reads.begin(), reads.end(), [](const QJsonValue& r) {
                       return r[u"status"_s].toInt() == 500;
                   }) == 2;
        })) << "both failures spent before the next read";
        EXPECT_EQ(form->attemptNotice()->title(), u"Clôture non confirmée par le serveur"_s);
        EXPECT_EQ(form->closeButton()->text(), u"Vérifier"_s);
        EXPECT_FALSE(form->stepper(5000)->isEnabled());
        EXPECT_EQ(callsSinceMark(office, u"POST"_s, path).size(), 1);
        // This press only reads the session again; the final count of one POST for this case
        // confirms it.
        click(form->closeButton());
    }
    ASSERT_TRUE(waitUntil(
        [&] { return s.shownToast() == (c.commits ? u"Caisse clôturée"_s : c.toast); }, 8000))
        << s.shownToast().toStdString();
    // A closing found by the check ends with a message and no result sheet. The result sheet
    // appears in the other branch, where the second try gets its answer directly.
    if (c.commits) {
        EXPECT_TRUE(waitUntil([&] { return !s.sheet(); }));
        EXPECT_TRUE(waitUntil([&] { return s.badge()->label() == u"Fermée"_s; }));
        EXPECT_FALSE(sessionOnServer(office));
    } else {
        EXPECT_EQ(s.form<CloseCashForm>(), form);
        EXPECT_TRUE(waitUntil([&] { return !form->isBusy(); }));
        EXPECT_EQ(s.badge()->label(), u"Ouverte"_s);
        // Another try goes through.
        click(form->closeButton());
        ASSERT_TRUE(waitUntil([&] {
            return s.sheet() && s.sheet()->titleLabel()->text() == u"Caisse clôturée sans écart"_s;
        }));
    }
    EXPECT_TRUE(
        waitUntil([&] { return callsSinceMark(office, u"POST"_s, path).size() >= 1; }, 4000));
    drainEvents(10);
    // Counted after a last run of the event loop, so a request sent late would be seen: one when
    // the first call closed the drawer, two when fail500 made another try necessary.
    EXPECT_EQ(callsSinceMark(office, u"POST"_s, path).size(), c.commits ? 1 : 2);
}

// The prefix is left empty, so the names start directly with CashMoneyCalls.
INSTANTIATE_TEST_SUITE_P(, CashMoneyCalls, kFaultCases, faultCaseName);

TEST(CashClose, TheSummaryFollowsTheCountAndAGapNeedsItsJustification) {
    Office office(u"ADJ-G01"_s, u"1470"_s);
    run(office.repo()->openCash(10000));
    Screen s(office, 1280);
    CloseCashForm* form = s.openClose();
    ASSERT_TRUE(form);
    EXPECT_EQ(s.sheet()->titleLabel()->text(), u"Clôturer la caisse"_s);
    QLineEdit* first = form->stepper(10000)->edit();
    EXPECT_TRUE(waitUntil([&] { return first->hasFocus(); }, 1000));
    for (qint64 d : CloseCashForm::kDenominations)
        EXPECT_EQ(form->stepper(d)->edit()->text(), u"0"_s);
    // Tab goes from one count to the next.
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(form->stepper(5000)->edit()->hasFocus());

    // One change to the counts and what the form must show after it. The steps build on each
    // other, so their order matters.
    struct Step {
        std::function<void()> act;
        QString label, value;
        Tone tone;
        bool reason;
        QString button;
    };
    // Against an expected 10000: nothing counted is short by 10000; one 5000 leaves 5000 missing;
    // three 250 make 5750, short by 4250; a second 5000 makes 10750, 750 too much; emptying the
    // 250 field brings it to 10000 and no gap.
    const Step steps[] = {
        {[] {}, u"Manquant"_s, u"\u2212 10\u00a0000\u00a0F"_s, Tone::danger, true,
         u"Clôturer · 0\u00a0F"_s},
        // Minus at 0 stays 0 and writes it again.
        {[&] {
             typeInto(form->stepper(500)->edit(), QString());
             click(form->stepper(500)->minusButton());
         },
         u"Manquant"_s, u"\u2212 10\u00a0000\u00a0F"_s, Tone::danger, true,
         u"Clôturer · 0\u00a0F"_s},
        {[&] { click(form->stepper(5000)->plusButton()); }, u"Manquant"_s,
         u"\u2212 5\u00a0000\u00a0F"_s, Tone::danger, true, u"Clôturer · 5\u00a0000\u00a0F"_s},
        {[&] { typeInto(form->stepper(250)->edit(), u"3"_s); }, u"Manquant"_s,
         u"\u2212 4\u00a0250\u00a0F"_s, Tone::danger, true, u"Clôturer · 5\u00a0750\u00a0F"_s},
        {[&] { typeInto(form->stepper(5000)->edit(), u"2"_s); }, u"Excédent"_s, u"+ 750\u00a0F"_s,
         Tone::info, true, u"Clôturer · 10\u00a0750\u00a0F"_s},
        // An emptied field counts 0 and stays empty.
        {[&] { typeInto(form->stepper(250)->edit(), QString()); }, u"Écart"_s, u"0\u00a0F"_s,
         Tone::success, false, u"Clôturer · 10\u00a0000\u00a0F"_s},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(form->summaryLabel(), step.label) << step.button.toStdString();
        EXPECT_EQ(form->summaryValue(), step.value);
        EXPECT_EQ(form->summaryTone(), step.tone);
        // The justification is visible exactly while there is a gap, whether cash is missing or in
        // excess.
        EXPECT_EQ(form->reasonField()->isVisibleTo(form), step.reason);
        EXPECT_EQ(form->closeButton()->text(), step.button);
    }
    // Both fields were emptied along the way and both count 0, but only the one whose minus was
    // pressed had its 0 written back.
    EXPECT_EQ(form->stepper(500)->edit()->text(), u"0"_s);
    EXPECT_EQ(form->stepper(250)->edit()->text(), QString());
    EXPECT_TRUE(showsText(form, u"10\u00a0000\u00a0F"_s));
    EXPECT_TRUE(form->closeButton()->isEnabled()) << "no gap: no justification needed";

    // A gap: the button waits for three characters besides blanks.
    typeInto(form->stepper(10000)->edit(), u"1"_s);
    typeInto(form->stepper(5000)->edit(), u"0"_s);
    // The count is now 10000 + 2 × 100 = 10200 against 10000, an excess of 200.
    typeInto(form->stepper(100)->edit(), u"2"_s);
    EXPECT_EQ(form->summaryLabel(), u"Excédent"_s);
    // "  ab  " is six characters long but only two remain without the blanks, so the button stays
    // disabled.
    for (const auto& [typed, enabled] :
         {std::pair{u"  ab  "_s, false}, std::pair{u"abc"_s, true}}) {
        typeInto(form->reasonField()->lineEdit(), typed);
        EXPECT_EQ(form->closeButton()->isEnabled(), enabled) << typed.toStdString();
    }
    typeInto(form->reasonField()->lineEdit(), u"Monnaie rendue en trop"_s);
    office.mark();
    QTest::keyClick(form->reasonField()->lineEdit(), Qt::Key_Return); // Enter closes
    ASSERT_TRUE(waitUntil([&] {
        return s.sheet() && s.sheet()->titleLabel()->text() == u"Caisse clôturée avec écart"_s;
    }));
    // The screen still holds the session while the result is up, so its id can be read from there
    // although the drawer is closed.
    const QString path = u"/v1/ops/cash/"_s + s.screen->shownSession()->id + u"/close"_s;
    const QJsonArray sent = callsSinceMark(office, u"POST"_s, path);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][u"body"_s].toString(),
              uR"({"declaredCash":10200,"gapReason":"Monnaie rendue en trop"})"_s);
    // The result is the server's.
    EXPECT_TRUE(showsText(s.sheet(), u"+200\u00a0F"_s));
    EXPECT_TRUE(showsText(s.sheet(), u"10\u00a0200\u00a0F"_s));
    s.settleSheet();
    s.window.shoot(u"cash-result-gap.png"_s);
    click(findButton(s.sheet(), u"Terminé"_s));
    ASSERT_TRUE(waitUntil([&] { return !s.sheet(); }));
    // The badge is checked only once the result has been dismissed.
    EXPECT_TRUE(waitUntil([&] { return s.badge()->label() == u"Fermée"_s; }));
}

TEST(CashClose, ACountEqualToTheExpectedCashClosesWithoutGapOrReason) {
    Office office(u"ADJ-G01"_s, u"1470"_s);
    run(office.repo()->openCash(12500));
    Screen s(office, 400);
    CloseCashForm* form = s.openClose();
    EXPECT_TRUE(s.window.topSheet()->isBottomSheet());
    // 10000 + 2000 + 500 makes the 12500 expected, so the difference is 0 and no justification is
    // asked for.
    typeInto(form->stepper(10000)->edit(), u"1"_s);
    typeInto(form->stepper(2000)->edit(), u"1"_s);
    typeInto(form->stepper(500)->edit(), u"1"_s);
    EXPECT_EQ(form->summaryLabel(), u"Écart"_s);
    EXPECT_FALSE(form->reasonField()->isVisibleTo(form));
    office.mark();
    click(form->closeButton());
    ASSERT_TRUE(waitUntil([&] {
        return s.sheet() && s.sheet()->titleLabel()->text() == u"Caisse clôturée sans écart"_s;
    }));
    const QJsonArray sent = callsSinceMark(
        office, u"POST"_s, u"/v1/ops/cash/"_s + s.screen->shownSession()->id + u"/close"_s);
    ASSERT_EQ(sent.size(), 1);
    // Without a gap the reason is left out of the request altogether, not sent empty.
    EXPECT_EQ(sent[0][u"body"_s].toString(), uR"({"declaredCash":12500})"_s);
    EXPECT_TRUE(showsText(s.sheet(), u"0\u00a0F"_s));
    s.settleSheet();
    s.window.shoot(u"cash-result-even-compact.png"_s);
}

// Takings came in after the sheet opened: the count matches the stale expected cash, the server
// finds a gap. The justification appears with the expected cash the server now has.
TEST(CashClose, AGapRefusalShowsTheJustificationWithTheExpectedCashReloaded) {
    Office office(u"ADJ-G01"_s, u"1470"_s);
    run(office.repo()->openCash(10000));
    Screen s(office, 900);
    CloseCashForm* form = s.openClose();
    typeInto(form->stepper(10000)->edit(), u"1"_s);
    EXPECT_EQ(form->summaryLabel(), u"Écart"_s);

    // Sold straight through the repository, so the open form keeps its expected 10000 while the
    // server's rises. It has to be a cash sale, the form comparing cash only.
    SaleRequest sale;
    sale.departureId = u"dep-03"_s;
    sale.destination = u"Daloa"_s;
    sale.passengerName = u"Yao Koffi Martial"_s;
    sale.method = PayMethod::cash;
    sale.clientId = newClientId();
    sale.code = newCode();
    sale.idempotencyKey = newKey();
    const Receipt sold = run(office.repo()->sell(sale));
    // A free ticket would make no gap, and the refusal tested below would not come.
    ASSERT_GT(sold.amount, 0);

    // For the form the count still matches, so the button is enabled without a reason and the
    // request goes out.
    click(form->closeButton());
    ASSERT_TRUE(waitUntil([&] { return !s.shownToast().isEmpty(); }));
    EXPECT_EQ(s.shownToast(), u"Il y a un écart. Expliquez pourquoi."_s);
    EXPECT_EQ(s.form<CloseCashForm>(), form);
    EXPECT_TRUE(waitUntil([&] { return !form->isBusy(); }));
    EXPECT_TRUE(form->reasonField()->isVisibleTo(form));
    // The form has taken over the server's new figure but kept the count of 10000, so it is short
    // by exactly the price of the ticket.
    EXPECT_EQ(form->expected(), 10000 + sold.amount);
    EXPECT_EQ(form->summaryLabel(), u"Manquant"_s);
    EXPECT_EQ(form->summaryValue(), u"\u2212 "_s + format::money(sold.amount));
    // The refusal brought a gap but no reason yet, so the button waits for one as for a gap the
    // form finds itself.
    EXPECT_FALSE(form->closeButton()->isEnabled());
    // The screen behind shows the new figures as well.
    EXPECT_TRUE(waitUntil(
        [&] { return s.metric(u"Espèces attendues"_s) == format::money(10000 + sold.amount); }));

    typeInto(form->reasonField()->lineEdit(), u"Billet vendu pendant le comptage"_s);
    click(form->closeButton());
    ASSERT_TRUE(waitUntil([&] {
        return s.sheet() && s.sheet()->titleLabel()->text() == u"Caisse clôturée avec écart"_s;
    }));
    EXPECT_TRUE(showsText(s.sheet(), format::money(-sold.amount)));
}

// The screen in each window width and theme, open and closed, with its sheets.
TEST(CashScreen, Pictures) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    // The brightness belongs to the one shared controller, so it is noted here and put back at the
    // end for the tests that follow.
    const Brightness before = ThemeController::instance().brightness();
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        const QString theme = b == Brightness::dark ? u"dark"_s : u"light"_s;
        for (int width : {360, 720, 900, 1280, 1440}) {
            Screen s(office, width, 1100);
            ASSERT_TRUE(waitUntil([&] { return s.movementsLoaded(); }));
            const QString name = u"cash-%1-%2"_s.arg(theme, QString::number(width));
            s.window.shoot(name + u".png"_s);
            QAbstractButton* close = findButton(s.screen, u"Clôturer"_s);
            ASSERT_TRUE(close);
            // The button's corner is mapped into the window's coordinates, so a button cut by any
            // edge fails, not only one that lies wholly outside.
            EXPECT_TRUE(s.window.widget()->rect().contains(
                QRect(close->mapTo(s.window.widget(), QPoint(0, 0)), close->size())))
                << width;
            for (RichLabel* l : s.screen->findChildren<RichLabel*>()) {
                if (l->isVisibleTo(s.window.widget()) && !l->text().isEmpty()) {
                    // A label with text but less than 12 pixels wide has been squeezed by its
                    // neighbours.
                    EXPECT_GE(l->width(), 12) << width << " " << l->text().toStdString();
                }
            }

            ExpenseForm* expense = s.openExpense();
            typeInto(expense->amountField()->lineEdit(), u"3000"_s);
            click(expense->quickLabels()[0]);
            s.settleSheet();
            s.window.shoot(name + u"-expense.png"_s);
            // Both sheets are cancelled, never sent, so the drawer stays open and unchanged for
            // the next width and theme.
            click(expense->cancelButton());
            ASSERT_TRUE(waitUntil([&] { return !s.sheet(); }));

            CloseCashForm* form = s.openClose();
            // Two notes of 10000 and three coins of 25 make 20075, which gives the picture a large
            // and a small denomination with a count.
            typeInto(form->stepper(10000)->edit(), u"2"_s);
            typeInto(form->stepper(25)->edit(), u"3"_s);
            s.settleSheet();
            s.window.shoot(name + u"-close.png"_s);
            QAbstractButton* send = form->closeButton();
            const QRect inWindow(send->mapTo(s.window.widget(), QPoint(0, 0)), send->size());
            EXPECT_TRUE(s.window.widget()->rect().contains(inWindow)) << width;
            click(form->cancelButton());
            ASSERT_TRUE(waitUntil([&] { return !s.sheet(); }));
        }
    }
    // A second agent, whose drawer is closed. No wait for movements here: the Screen constructor
    // has already waited for the badge.
    Office closed(u"ADJ-CG1"_s, u"6925"_s);
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        for (int width : {360, 1280}) {
            Screen s(closed, width, 700);
            s.window.shoot(u"cash-closed-%1-%2.png"_s.arg(
                b == Brightness::dark ? u"dark"_s : u"light"_s, QString::number(width)));
        }
    }
    ThemeController::instance().setBrightness(before);
}

} // namespace
