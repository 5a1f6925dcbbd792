// Online bookings: found by code and by phone against the stand-in, collected with their
// tickets shown or printed, reprinted; the collection's key through the stand-in's lost
// answers, the open-cash dialog and every refusal; a collection that ends after its card is
// gone; the latest search winning over slower earlier ones; pictures in the shell.

#include "core/api/api_error.h"
#include "core/api/error_codes.h"
#include "core/api/transfer.h"
#include "core/async.h"
#include "core/format.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/departures/open_cash_dialog.h"
#include "features/sales/bookings_screen.h"
#include "sales/sales_fixture.h"
#include "sales/shell_pictures.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// An online booking of the demo data that still owes something.
struct Owing {
    // The reservation id shared by the seats, by which the seats are grouped and the tests look up
    // the booking's card.
    QString id;
    QString code;
    // Empty when none of the booking's seats carries a phone.
    QString phone;
    // In the order the seat map gives them; the printing test expects the tickets in this same
    // order.
    QStringList seats;
};

// The owing online bookings of dep-03, read from its seat map.
QList<Owing> owingBookings(Office& office) {
    QList<Owing> out;
    const SeatMap map = run(office.repo()->seats(u"dep-03"_s));
    for (const auto& [number, seat] : map.seats) {
        // Only unpaid online passengers tied to a reservation count. The last check also makes the
        // dereference of reservationId below valid.
        if (!seat.passenger || !seat.passenger->online || seat.passenger->paid ||
            !seat.passenger->reservationId)
            continue;
        const QString id = *seat.passenger->reservationId;
        // A booking of several seats comes up once per seat, so its entry is looked for first:
        // seats 12 and 13 of one reservation give one Owing with both numbers, not two.
        auto it = std::find_if(out.begin(), out.end(), [&](const Owing& o) { return o.id == id; });
        if (it == out.end()) {
            out.append({id, seat.passenger->code, seat.passenger->phone.value_or(QString()), {}});
            // The append may move the list's storage and leave the iterator invalid, so it is
            // taken again and points at the new last entry.
            it = out.end() - 1;
        }
        // The first seat met may have no phone while a later one has; the first non-empty phone is
        // kept.
        if (it->phone.isEmpty())
            it->phone = seat.passenger->phone.value_or(QString());
        it->seats << number;
    }
    return out;
}

// Takes the first booking with exactly this number of seats. When there is none, the test is
// marked failed but goes on with an empty Owing, whose id and code match nothing.
Owing owingWith(Office& office, qsizetype seats) {
    for (const Owing& o : owingBookings(office))
        if (o.seats.size() == seats)
            return o;
    // A fatal assertion cannot be used in a function that returns a value, so the failure is only
    // recorded here.
    ADD_FAILURE() << "no owing booking of " << seats << " seat(s) in the demo data";
    return {};
}

// Looks only at requests made since the last office.mark(). The path is matched by its end, which
// ignores the "/v1" prefix and keeps a GET of "/ops/reservations" apart from a POST to
// "/ops/reservations/{id}/collect".
QJsonArray requestsTo(Office& office, const QString& method, const QString& pathEnd) {
    QJsonArray out;
    for (const auto& r : office.requestsSinceMark())
        if (r[u"method"_s].toString() == method && r[u"path"_s].toString().endsWith(pathEnd))
            out.append(r);
    return out;
}

// A bookings screen in a window of its own, with the waits the tests share. Build it after the
// object that owns the scope: locals are destroyed in reverse order, so the scope then outlives
// the screen that refers to it.
class BookingsWindow {
public:
    BookingsWindow(state::ProviderScope& scope, int width = 1280)
        : window(std::make_unique<TestWindow>(width, 900)) {
        screen = new BookingsScreen(scope);
        window->setContent(screen);
    }
    // The window goes first, then the events its end left queued are run while the caller's scope
    // still exists.
    ~BookingsWindow() {
        window.reset();
        drainEvents();
    }
    // Types the text in the search field and presses Enter.
    void search(const QString& text) {
        QLineEdit* edit = screen->queryField()->lineEdit();
        edit->setFocus();
        // With the old text selected, the first character typed replaces it; without this a second
        // search would be appended to the first.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Returns the card once no search is running, so that a card about to be replaced is not
    // handed out. After ten seconds it records a failure and returns null, so callers assert the
    // pointer before using it.
    BookingCard* waitForCard(const QString& id) {
        BookingCard* found = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return !screen->isBusy() && (found = screen->card(id)) != nullptr; }, 10000));
        drainEvents(5);
        return found;
    }
    // The receipt sheet on top, once its entrance is over.
    SheetLayout* waitForSheet() {
        // A timeout gives null without recording a failure, so each caller has to assert the
        // result.
        if (!waitUntil([&] { return window->topSheet() != nullptr; }, 10000))
            return nullptr;
        QTest::qWait(300);
        // The cast is unchecked: it holds only while the top sheet's content is a SheetLayout.
        return static_cast<SheetLayout*>(window->topSheet()->content());
    }
    // Empty when no toast is up, so comparing it with an expected text fails plainly instead of
    // following a null pointer.
    QString toastText() const { return window->toast() ? window->toast()->message() : QString(); }

    std::unique_ptr<TestWindow> window;
    // Not to be followed once the window or the screen is deleted; the test that deletes the
    // screen sets this to null.
    BookingsScreen* screen;
};

TEST(Bookings, FoundByCodeCollectedAndItsTicketPrintedFromTheSheet) {
    Office office(u"ADJ-G02"_s, u"2581"_s); // drawer open
    const Owing owing = owingWith(office, 1);
    BookingsWindow w(office.scope);
    EXPECT_TRUE(waitUntil([&] { return w.screen->queryField()->lineEdit()->hasFocus(); }))
        << "the search is focused";
    // From here on only the search typed below is counted.
    office.mark();
    // Letters go as typed; the blanks around do not.
    const QString typed = owing.code.mid(owing.code.indexOf(u'-') + 1).toLower();
    // For a code shaped like KEL-7KQ2M the field gets "  7kq2m " and the request must carry
    // q=7kq2m: trimmed, but still in lower case and without the prefix.
    w.search(u"  "_s + typed + u" "_s);
    BookingCard* card = w.waitForCard(owing.id);
    ASSERT_TRUE(card);
    const QJsonArray searches = requestsTo(office, u"GET"_s, u"/ops/reservations"_s);
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0][u"query"_s].toString(), u"q="_s + typed);
    const OnlineBooking booking = card->booking();
    EXPECT_EQ(booking.code, owing.code);
    // The button's text and the amount sent are both checked against this balance, so it has to be
    // a real debt.
    ASSERT_GE(booking.balance, 1);
    EXPECT_EQ(card->badge()->tone(), Tone::warning);
    ASSERT_TRUE(card->collectButton());
    EXPECT_EQ(card->collectButton()->text(),
              u"Encaisser "_s + format::money(booking.balance) + u" et imprimer"_s);
    EXPECT_FALSE(card->reprintButton());
    ASSERT_EQ(card->methodChips().size(), 5);
    EXPECT_TRUE(card->methodChips()[0]->isSelected()) << "cash at first";

    const qint64 entries = office.standinState()[u"cashEntries"_s].toInteger();
    click(card->methodChips()[1]); // Wave
    EXPECT_TRUE(card->methodChips()[1]->isSelected());
    // Marking again drops the first search from the count; the single GET expected at the end is
    // then the search that runs after the collection.
    office.mark();
    click(card->collectButton());
    SheetLayout* sheet = w.waitForSheet();
    ASSERT_TRUE(sheet) << "one ticket: its receipt sheet";
    EXPECT_EQ(w.toastText(), format::money(booking.balance) + u" encaissés · 1 ticket(s)"_s);
    click(findButton(sheet, u"Imprimer"_s));
    // The dialog opens some time after the click, so it is waited for before its job name is read.
    ASSERT_TRUE(waitUntil([&] { return office.printing->dialogs.size() == 1; }));
    EXPECT_TRUE(office.printing->dialogs.first().job.startsWith(u"Billet "_s));
    click(findButton(sheet, u"Terminé"_s));

    // The search runs again: the booking is paid and offers its reprint.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The card is looked up at each poll because a new search replaces the cards; the
            // pointer held from before must not be followed any more.
            BookingCard* c = w.screen->card(owing.id);
            return c && c->booking().status == u"SOLDEE"_s && !w.screen->isBusy();
        },
        10000));
    drainEvents(5);
    card = w.screen->card(owing.id);
    EXPECT_EQ(card->badge()->label(), u"Payé"_s);
    ASSERT_TRUE(card->reprintButton());
    EXPECT_EQ(card->reprintButton()->text(), u"Réimprimer le ticket"_s);
    const QJsonArray collects = requestsTo(office, u"POST"_s, u"/collect"_s);
    ASSERT_EQ(collects.size(), 1);
    EXPECT_EQ(collects[0][u"path"_s].toString(),
              u"/v1/ops/reservations/"_s + owing.id + u"/collect"_s);
    // The amount is the whole balance, and the method is the chip chosen above rather than the
    // cash selected at first.
    EXPECT_EQ(collects[0][u"body"_s].toString(),
              u"{\"method\":\"WAVE\",\"amount\":%1}"_s.arg(booking.balance));
    EXPECT_FALSE(collects[0][u"idempotencyKey"_s].toString().isEmpty());
    EXPECT_EQ(requestsTo(office, u"GET"_s, u"/ops/reservations"_s).size(), 1);
    // One collection adds one cash entry, even for a payment by Wave.
    EXPECT_EQ(office.standinState()[u"cashEntries"_s].toInteger(), entries + 1);
}

TEST(Bookings, FoundByPhoneCollectedWithBothTicketsPrintedThenReprinted) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    const Owing owing = owingWith(office, 2);
    // The phone is the search text here, and an empty one would send no search at all.
    ASSERT_FALSE(owing.phone.isEmpty());
    BookingsWindow w(office.scope);
    w.search(owing.phone);
    BookingCard* card = w.waitForCard(owing.id);
    ASSERT_TRUE(card);
    const OnlineBooking booking = card->booking();
    EXPECT_EQ(card->badge()->label(), u"Réservé, reste à payer"_s);
    EXPECT_TRUE(showsText(card, format::money(booking.totalAmount)));
    EXPECT_TRUE(showsText(card, format::money(booking.paidAmount)));

    click(card->collectButton());
    // One print dialog for each seat of the booking.
    ASSERT_TRUE(waitUntil([&] { return office.printing->dialogs.size() == 2; }, 10000));
    EXPECT_EQ(w.window->topSheet(), nullptr) << "several tickets print without the sheet";
    QStringList jobs;
    for (const auto& d : office.printing->dialogs)
        jobs << d.job;
    // The jobs are compared as a list, so the order of the tickets counts as well as their names.
    EXPECT_EQ(jobs, (QStringList{u"Billet %1 place %2"_s.arg(owing.code, owing.seats[0]),
                                 u"Billet %1 place %2"_s.arg(owing.code, owing.seats[1])}));
    EXPECT_EQ(w.toastText(), format::money(booking.balance) + u" encaissés · 2 ticket(s)"_s);
    ASSERT_TRUE(waitUntil(
        [&] {
            BookingCard* c = w.screen->card(owing.id);
            // Waiting for the button to be enabled as well as present keeps the reprint click
            // below from landing on a button that ignores it.
            return c && c->reprintButton() && c->reprintButton()->isEnabled();
        },
        10000));
    drainEvents(5);
    card = w.screen->card(owing.id);
    EXPECT_EQ(card->reprintButton()->text(), u"Réimprimer les tickets"_s);

    office.mark();
    click(card->reprintButton());
    // The list of dialogs keeps growing: two from the collection and two from the reprint make
    // four.
    ASSERT_TRUE(waitUntil([&] { return office.printing->dialogs.size() == 4; }, 10000));
    const QJsonArray reprints = requestsTo(office, u"POST"_s, u"/reprint"_s);
    ASSERT_EQ(reprints.size(), 1);
    // One request without any fields covers both tickets; the seats are not named in it.
    EXPECT_EQ(reprints[0][u"body"_s].toString(), u"{}"_s);
}

TEST(Bookings, ShortOrBlankSearchesSendNothing) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    BookingsWindow w(office.scope);
    office.mark();
    // The second text has eight characters as typed but three once trimmed, so it is turned away
    // only if the length is measured after trimming.
    for (const QString& text : {u"7KQ"_s, u"   7KQ  "_s, u""_s}) {
        w.search(text);
        // Running the search directly to its end shows that it has finished, so the empty request
        // list below does not merely come from looking too early.
        run(w.screen->search());
    }
    drainEvents(5);
    EXPECT_TRUE(requestsTo(office, u"GET"_s, u"/ops/reservations"_s).isEmpty());
    // No value means that no search was made. A search that finds nothing does set a value, which
    // the last part of this test waits for.
    EXPECT_FALSE(w.screen->results().has_value());
    EXPECT_TRUE(w.screen->cards().isEmpty());
    // A code that matches nothing says so.
    w.search(u"ZZZZZZZ"_s);
    ASSERT_TRUE(waitUntil([&] { return w.screen->results().has_value(); }, 10000));
    drainEvents(5);
    EXPECT_TRUE(showsText(w.screen, u"Aucune réservation trouvée"_s));
}

// The stand-in drops most committed answers (with this seed the agent sees lost ones).
TEST(Bookings, ACollectionWhoseAnswerIsLostIsTakenOnceUnderItsKey) {
    Office office({.matricule = u"ADJ-G02"_s,
                   .pin = u"2581"_s,
                   .ownServer = true,
                   .serverOptions = {u"--drop-after-commit"_s, u"0.75"_s, u"--seed"_s, u"4"_s}});
    const Owing owing = owingWith(office, 1);
    BookingsWindow w(office.scope);
    w.search(owing.code);
    BookingCard* card = w.waitForCard(owing.id);
    ASSERT_TRUE(card);
    // The key exists before the first tap, so every attempt can be compared with it.
    const QString key = w.screen->cardState(owing.id)->key;
    const qint64 entries = office.standinState()[u"cashEntries"_s].toInteger();
    office.mark();
    // Each lost answer must show the same words as a network failure.
    const QString lost = ApiError::network().message();
    int lostAnswers = 0;
    SheetLayout* sheet = nullptr;
    // Each round is one tap by the agent. The loop ends at the first receipt sheet, and ten taps
    // bound it in case no answer comes through.
    for (int tap = 0; tap < 10 && !sheet; ++tap) {
        card = w.screen->card(owing.id);
        ASSERT_TRUE(card && card->collectButton());
        click(card->collectButton());
        // A tap ends in one of two ways: a sheet opens because the answer arrived, or the card
        // stops being busy because the answer was lost. Waiting for the sheet alone would run into
        // the timeout on every lost answer.
        ASSERT_TRUE(waitUntil(
            [&] { return w.window->topSheet() != nullptr || !w.screen->cardState(owing.id)->busy; },
            15000));
        if (w.window->topSheet()) {
            sheet = w.waitForSheet();
            break;
        }
        EXPECT_EQ(w.toastText(), lost);
        EXPECT_EQ(w.screen->cardState(owing.id)->key, key) << "the answer was lost: same key";
        ++lostAnswers;
    }
    ASSERT_TRUE(sheet) << "the collection never got through";
    EXPECT_GE(lostAnswers, 1) << "this seed no longer loses a collection's answer";
    // Every attempt that reached the server went under the one key (the client's own
    // transport may have sent an attempt again on a new connection: the key covers it too).
    const QJsonArray collects = requestsTo(office, u"POST"_s, u"/collect"_s);
    // With two lost answers and one that came through, at least three requests must have been
    // recorded; there may be more, hence no exact count.
    EXPECT_GE(collects.size(), lostAnswers + 1);
    for (const auto& c : collects)
        EXPECT_EQ(c[u"idempotencyKey"_s].toString(), key);
    EXPECT_EQ(office.standinState()[u"cashEntries"_s].toInteger(), entries + 1)
        << "the money is taken once";
    // Keeping the old key after a success would make the next collection look like a repeat of
    // this one.
    EXPECT_NE(w.screen->cardState(owing.id)->key, key) << "a new key after the success";
    dismissSheet(sheet);
}

TEST(Bookings, TheOpenCashDialogRetriesWithTheSameKeyAndADismissalChangesNothing) {
    Office office(u"ADJ-G01"_s, u"1470"_s); // drawer closed
    const Owing owing = owingWith(office, 1);
    BookingsWindow w(office.scope);
    w.search(owing.code);
    BookingCard* card = w.waitForCard(owing.id);
    ASSERT_TRUE(card);
    const QString key = w.screen->cardState(owing.id)->key;
    office.mark();

    // With the drawer closed this tap brings up the open-cash dialog instead of a receipt.
    click(card->collectButton());
    SheetLayout* dialog = w.waitForSheet();
    ASSERT_TRUE(dialog && dialog->findChild<OpenCashForm*>()) << "the open-cash dialog";
    dismissSheet(dialog);
    // Dismissing the dialog has to release the card, otherwise the second tap below would do
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return !w.screen->cardState(owing.id)->busy; }));
    EXPECT_EQ(w.screen->cardState(owing.id)->key, key);
    // The same pointer means that no new search has rebuilt the card.
    EXPECT_EQ(w.screen->card(owing.id), card) << "the card stays as it was";

    click(card->collectButton());
    dialog = w.waitForSheet();
    ASSERT_TRUE(dialog);
    auto* form = dialog->findChild<OpenCashForm*>();
    ASSERT_TRUE(form);
    click(form->openButton());
    SheetLayout* receipt = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The dialog and the receipt are both top sheets, and there may be none between them.
            // The receipt is told apart by having no OpenCashForm and by its title.
            if (!w.window->topSheet())
                return false;
            receipt = qobject_cast<SheetLayout*>(w.window->topSheet()->content());
            return receipt && !receipt->findChild<OpenCashForm*>() &&
                   receipt->titleLabel()->text() == u"Billet émis"_s;
        },
        10000));
    const QJsonArray collects = requestsTo(office, u"POST"_s, u"/collect"_s);
    // The first tap, the second tap, and the resend once the drawer is open: three requests, the
    // third of which succeeds.
    ASSERT_EQ(collects.size(), 3);
    for (const auto& c : collects)
        EXPECT_EQ(c[u"idempotencyKey"_s].toString(), key);
    EXPECT_EQ(collects[2][u"status"_s].toInt(), 200);
    dismissSheet(receipt);
}

// ---- The key after each refusal, against a scripted server ---------------------------------

// Cases of the tables below print as their names.
template <class Case>
requires requires(const Case& c) {
    c.name;
}
// GoogleTest finds this overload when it prints a parameter. The constraint limits it to types
// with a name member, so the enum Gone further down keeps the default printing.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The figures have to agree: 9000 in total less 2000 paid leaves 7000, the amount that the tests
// expect in request bodies and toasts.
const QByteArray kBookingJson = R"({"id": "b1", "code": "KEL-7KQ2M", "status": "RESERVEE",
  "departure": {"from": {"station": "Abidjan Adjamé"}, "number": 3,
                "departureAt": "2026-03-18T08:00:00.000Z", "to": {"city": "Man"}},
  "seats": [{"number": "31", "passengerName": "Awa Traoré", "destination": "Man"}],
  "totalAmount": 9000, "paidAmount": 2000, "balance": 7000})";

// Works by replacing text in kBookingJson. The quotes around b1 limit the first replacement to the
// id. If either text changes there, nothing is replaced and the copy silently keeps the original
// value.
QByteArray bookingNamed(const char* id, const char* code) {
    QByteArray b = kBookingJson;
    b.replace(QByteArray("\"b1\""), QByteArray(QByteArray("\"") + id + "\""));
    b.replace(QByteArray("KEL-7KQ2M"), QByteArray(code));
    return b;
}

const QString kCollect = u"/ops/reservations/b1/collect"_s;

// A scripted server with one booking, "b1" with 7 000 F still owed, and the answers its
// collections get in turn.
struct OneBooking {
    explicit OneBooking(QList<StubReply> collections) {
        // This route gives the same answer to every search, whatever was typed. The booking
        // therefore still owes 7000 after a collection and keeps its collect button, which the
        // second taps rely on.
        s.server.route("GET", u"/ops/reservations"_s, StubReply::json(200, listOf(kBookingJson)));
        s.server.sequence("POST", kCollect, std::move(collections));
    }
    BookingCard* find(BookingsWindow& w) {
        w.search(u"7KQ2M"_s);
        return w.waitForCard(u"b1"_s);
    }
    int collections() const { return s.server.count("POST", kCollect); }
    SalesScope s;
};

struct RefusalCase {
    const char* name;
    // The answer to the first collection only; the second one always gets a receipt.
    StubReply reply;
    // True when the answer leaves open whether the money was taken, so that a repeat must be
    // recognised as the same collection. False when the server has clearly refused it.
    bool keepsKey;
    QString toast;
};

class CollectionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CollectionRefusal, KeepsOrRenewsTheKey) {
    const RefusalCase& c = GetParam();
    OneBooking b({c.reply, StubReply::json(200, listOf(kReceiptJson))});
    BookingsWindow w(b.s.scope);
    ASSERT_TRUE(b.find(w));
    const QString key = w.screen->cardState(u"b1"_s)->key;
    click(w.screen->card(u"b1"_s)->collectButton());
    // The count alone would already hold while the answer is pending; the card must also be free
    // again before its toast and key are read.
    ASSERT_TRUE(waitUntil(
        [&] { return b.collections() == 1 && !w.screen->cardState(u"b1"_s)->busy; }, 10000));
    EXPECT_EQ(w.toastText(), c.toast);
    // Both directions are checked: a key that has to be renewed but stays the same fails as surely
    // as one that is wrongly replaced.
    EXPECT_EQ(w.screen->cardState(u"b1"_s)->key == key, c.keepsKey);
    // The next tap goes under the key kept or renewed, once.
    click(w.screen->card(u"b1"_s)->collectButton());
    ASSERT_TRUE(w.waitForSheet());
    const auto sent = b.s.server.requests("POST", kCollect);
    ASSERT_EQ(sent.size(), 2u) << "nothing is resent behind the agent's back";
    EXPECT_EQ(sent[0].header("Idempotency-Key"), key.toUtf8());
    EXPECT_EQ(sent[1].header("Idempotency-Key") == key.toUtf8(), c.keepsKey);
    // Without touching a chip the method is cash, and the amount is the full 7000 still owed.
    EXPECT_EQ(sent[0].body, R"({"method":"CASH","amount":7000})");
    dismissSheet(w.window->topSheet()->content());
}

// The status alone does not decide: of the two 409 answers, IDEMPOTENCY_IN_PROGRESS keeps the key
// and NOTHING_TO_COLLECT renews it. Nor is a 200 enough, since an unreadable or oversized body
// leaves the result unknown and keeps the key.
INSTANTIATE_TEST_SUITE_P(
    Bookings, CollectionRefusal,
    ::testing::Values(
        RefusalCase{"noAnswer", StubReply::hang(), true,
                    ApiError::messageFor(u"NETWORK"_s, std::nullopt)},
        RefusalCase{"serverError", StubReply::error(500, "INTERNAL_ERROR", "Erreur"), true,
                    ApiError::messageFor(u"INTERNAL_ERROR"_s, u"Erreur"_s)},
        RefusalCase{"serverErrorWithItsCode", StubReply::error(503, "MAINTENANCE", "En travaux"),
                    true, u"En travaux"_s},
        // Taken, but the answer is a proxy's page or too long to read.
        RefusalCase{"proxyPage", StubReply::json(200, "<html><body>Bad Gateway"), true,
                    u"Réponse illisible du serveur."_s},
        RefusalCase{"overTheSizeCap", StubReply::huge(kMaxAnswerBytes + 1), true,
                    u"Réponse illisible du serveur."_s},
        RefusalCase{"inProgress", StubReply::error(409, "IDEMPOTENCY_IN_PROGRESS", "En cours"),
                    true, u"Opération déjà en cours, patientez."_s},
        RefusalCase{
            "nothingToCollect",
            StubReply::error(409, "NOTHING_TO_COLLECT", "Cette réservation est déjà soldée."),
            false, u"Cette réservation est déjà soldée."_s},
        RefusalCase{"invalid", StubReply::error(422, "VALIDATION_FAILED", "Montant faux."), false,
                    ApiError::messageFor(u"VALIDATION_FAILED"_s, u"Montant faux."_s)}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(Bookings, ADoubleClickCollectsOnceAndTheCardIsReadOnlyMeanwhile) {
    // The answer is held back for 400 ms so that the clicks below fall while the collection is
    // still running.
    OneBooking b({StubReply::json(200, listOf(kReceiptJson), 400)});
    BookingsWindow w(b.s.scope);
    BookingCard* card = b.find(w);
    ASSERT_TRUE(card);
    QTest::mouseDClick(card->collectButton(), Qt::LeftButton);
    click(card->collectButton());
    EXPECT_TRUE(card->collectButton()->isBusy());
    // Any chip other than the first would do, as cash is selected and has to stay so.
    click(card->methodChips()[2]);
    EXPECT_EQ(w.screen->cardState(u"b1"_s)->method, PayMethod::cash) << "the method stays";
    ASSERT_TRUE(w.waitForSheet());
    // Counted after the receipt has come, which leaves time for a second request to show up if one
    // had been sent.
    EXPECT_EQ(b.collections(), 1);
    dismissSheet(w.window->topSheet()->content());
}

// ---- A collection that outlives its card ---------------------------------------------------

enum class Gone { card, screen };

class CollectionOutlivesItsCard : public ::testing::TestWithParam<Gone> {};

TEST_P(CollectionOutlivesItsCard, StillConfirmsAndShowsTheTicket) {
    // The 800 ms leave time to replace the card or delete the screen before the answer arrives.
    OneBooking b({StubReply::json(200, listOf(kReceiptJson), 800)});
    StubServer& server = b.s.server;
    BookingsWindow w(b.s.scope);
    BookingCard* card = b.find(w);
    ASSERT_TRUE(card);
    click(card->collectButton());
    // The search is the first request and the collection the second. Waiting for both makes sure
    // the payment has reached the server before its card goes away.
    ASSERT_TRUE(server.waitForRequests(2));
    if (GetParam() == Gone::card) {
        // A new search replaces the card while the collection runs.
        w.search(u"7KQ2M"_s);
        ASSERT_TRUE(waitUntil(
            [&] {
                // The old card may be deleted by now; its pointer is compared here but not
                // followed.
                BookingCard* c = w.screen->card(u"b1"_s);
                return c && c != card && server.count("GET", u"/ops/reservations"_s) == 2;
            },
            5000));
        drainEvents(5);
        BookingCard* again = w.screen->card(u"b1"_s);
        EXPECT_TRUE(again->collectButton()->isBusy()) << "the new card shows the running one";
        EXPECT_FALSE(again->collectButton()->isEnabled());
        // This click on the busy button must send nothing, which the count of one collection
        // further down confirms.
        click(again->collectButton());
    } else {
        // The agent leaves the page.
        delete w.screen;
        // The sheet and toast helpers use only the window, so they still work. The null also makes
        // the last check skip the repeated search, which needs a screen.
        w.screen = nullptr;
    }
    SheetLayout* sheet = w.waitForSheet();
    ASSERT_TRUE(sheet) << "the money was taken: the ticket is offered";
    EXPECT_EQ(sheet->titleLabel()->text(), u"Billet émis"_s);
    EXPECT_EQ(w.toastText(), format::money(7000) + u" encaissés · 1 ticket(s)"_s);
    EXPECT_EQ(b.collections(), 1);
    dismissSheet(sheet);
    // Three searches in the replaced-card case: the first, the one that replaced the card, and the
    // one after the collection.
    if (w.screen) {
        EXPECT_TRUE(waitUntil([&] { return server.count("GET", u"/ops/reservations"_s) == 3; }))
            << "and the search runs again";
    }
}

INSTANTIATE_TEST_SUITE_P(Bookings, CollectionOutlivesItsCard,
                         ::testing::Values(Gone::card, Gone::screen),
                         [](const ::testing::TestParamInfo<Gone>& info) {
                             return std::string(info.param == Gone::card ? "cardReplaced"
                                                                         : "pageLeft");
                         });

// ---- The latest search wins -----------------------------------------------------------------

struct OrderCase {
    const char* name;
    StubReply slowFirst;  // the answer to the first search, late
    StubReply fastSecond; // the answer to the second search, early
    // Whether the screen must end up showing the second search's error rather than its booking.
    bool secondFails;
};

class SearchOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SearchOrder, TheLatestSearchWins) {
    const OrderCase& c = GetParam();
    SalesScope s;
    const StubReply first = c.slowFirst;
    const StubReply second = c.fastSecond;
    // The answer is chosen by the search text and not by arrival, so the delay stays with the
    // first search.
    s.server.route("GET", u"/ops/reservations"_s, [first, second](const RecordedRequest& r) {
        return r.query.contains(u"AAAA1"_s) ? first : second;
    });
    BookingsWindow w(s.scope);
    w.search(u"AAAA1"_s);
    // Each request must have arrived before the next step; otherwise the two might not overlap in
    // the order meant here.
    ASSERT_TRUE(s.server.waitForRequests(1));
    w.search(u"BBBB2"_s);
    ASSERT_TRUE(s.server.waitForRequests(2));
    // The second answer comes first and shows; the busy flag follows the latest search.
    ASSERT_TRUE(waitUntil([&] { return !w.screen->isBusy(); }, 5000));
    EXPECT_EQ(bool(w.screen->error()), c.secondFails);
    // Then the first one comes, and changes nothing.
    QTest::qWait(first.delayMs + 300);
    drainEvents(5);
    EXPECT_FALSE(w.screen->isBusy());
    if (c.secondFails) {
        EXPECT_TRUE(w.screen->error());
        // The newer search's error must stay up; the older booking a1, though found, must not take
        // its place.
        EXPECT_TRUE(w.screen->resultsBox()->findChild<ErrorState*>());
        EXPECT_FALSE(w.screen->card(u"a1"_s));
    } else {
        EXPECT_FALSE(w.screen->error());
        EXPECT_FALSE(w.screen->resultsBox()->findChild<ErrorState*>());
        EXPECT_FALSE(w.screen->card(u"a1"_s));
        ASSERT_TRUE(w.screen->card(u"b2"_s));
        EXPECT_EQ(w.screen->cards().size(), 1);
    }
}

// The late older answer is tried as a booking over a booking, a failure over a booking, and a
// booking over a failure. The second search has to win in all three.
INSTANTIATE_TEST_SUITE_P(
    Bookings, SearchOrder,
    ::testing::Values(OrderCase{"olderAnswerLate",
                                StubReply::json(200, listOf(bookingNamed("a1", "KEL-AAAA1")), 700),
                                StubReply::json(200, listOf(bookingNamed("b2", "KEL-BBBB2"))),
                                false},
                      OrderCase{"olderFailureLate",
                                [] {
                                    // The error reply is built without a delay, so its 700 ms are
                                    // set on it afterwards.
                                    StubReply r = StubReply::error(500, "INTERNAL_ERROR", "Erreur");
                                    r.delayMs = 700;
                                    return r;
                                }(),
                                StubReply::json(200, listOf(bookingNamed("b2", "KEL-BBBB2"))),
                                false},
                      OrderCase{"newerFailureOverLateAnswer",
                                StubReply::json(200, listOf(bookingNamed("a1", "KEL-AAAA1")), 700),
                                StubReply::error(500, "INTERNAL_ERROR", "Erreur"), true}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// ---- Keyboard and pictures -----------------------------------------------------------------

TEST(Bookings, TheKeyboardAloneFindsAndCollects) {
    OneBooking b({StubReply::json(200, listOf(kReceiptJson))});
    BookingsWindow w(b.s.scope);
    QLineEdit* edit = w.screen->queryField()->lineEdit();
    // No click is made in the field: the screen has to give it the focus by itself for the
    // keyboard alone to be enough.
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    QTest::keyClicks(edit, u"7KQ2M"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    BookingCard* card = w.waitForCard(u"b1"_s);
    ASSERT_TRUE(card);
    // Tab: the search button, then the methods, then the collection.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.screen->searchButton());
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < 5; ++i) {
        // Test key events go to the widget named in the call, so each Tab is sent to whichever
        // widget has just received the focus.
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        EXPECT_EQ(focus, card->methodChips()[i]);
    }
    // After five Tabs the focus is on the last chip, index 4, which Space selects.
    QTest::keyClick(focus, Qt::Key_Space); // Moov Money
    EXPECT_EQ(w.screen->cardState(u"b1"_s)->method, PayMethod::moov);
    QTest::keyClick(focus, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), card->collectButton());
    QTest::keyClick(card->collectButton(), Qt::Key_Space);
    SheetLayout* sheet = w.waitForSheet();
    ASSERT_TRUE(sheet);
    // The method chosen by keyboard must reach the request, with the whole 7000 owed.
    EXPECT_EQ(b.s.server.requests("POST", kCollect).front().body,
              R"({"method":"MOOV_MONEY","amount":7000})");
    QTest::keyClick(w.window->topSheet(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return w.window->topSheet() == nullptr; }));
}

TEST(BookingsPictures, InTheShellAtEachWidthAndTheme) {
    // The demo data's booking of two seats, part paid.
    QString phone;
    {
        // The block ends this session before the pictures start one for the same agent; only the
        // phone number is carried out of it.
        Office office(u"ADJ-G02"_s, u"2581"_s);
        phone = owingWith(office, 2).phone;
    }
    shootInShell(
        u"ADJ-G02"_s, u"2581"_s, u"/bookings"_s, u"bookings"_s,
        [](QWidget* root) {
            auto* screen = root->findChild<BookingsScreen*>();
            // The page counts as ready only with a card on it, so neither an empty search page nor
            // one still loading is pictured.
            return screen && !screen->isBusy() && !screen->cards().isEmpty();
        },
        [phone](QWidget* root) {
            BookingsScreen* screen = nullptr;
            waitUntil([&] { return (screen = root->findChild<BookingsScreen*>()) != nullptr; });
            // A filled field means the search was already made on this screen, so a repeated call
            // leaves the results as they are.
            if (!screen || !screen->queryField()->text().isEmpty())
                return;
            screen->queryField()->setText(phone);
            // The search is started without being awaited; the wait below lets it run until its
            // cards are up.
            spawn(screen->search());
            waitUntil([&] { return !screen->cards().isEmpty() && !screen->isBusy(); }, 10000);
        },
        // What the pictures are for: the search in view, and each card's collection (its
        // methods and its button) whole across.
        [](QWidget* root, int) {
            auto* screen = root->findChild<BookingsScreen*>();
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(inViewAcross(screen->queryField()));
            EXPECT_TRUE(inViewAcross(screen->searchButton()));
            for (BookingCard* card : screen->cards()) {
                // A booking with nothing left to pay may have no collect button, so a null or
                // hidden one is passed over.
                if (ui::Button* collect = card->collectButton(); collect && collect->isVisible()) {
                    EXPECT_TRUE(inViewAcross(collect)) << collect->text().toStdString();
                    // A button narrower than its size hint would have its text squeezed or cut,
                    // even when it lies wholly in view.
                    EXPECT_GE(collect->width(), collect->sizeHint().width());
                }
                for (ui::ChoiceChip* chip : card->methodChips())
                    if (chip->isVisible()) {
                        EXPECT_TRUE(inViewAcross(chip)) << chip->text().toStdString();
                    }
            }
        });
}

} // namespace
