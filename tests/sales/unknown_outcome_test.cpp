// A sale and a booking's collection whose answer leaves the outcome unknown (none, a hang past
// the client's wait, a 500, a success that cannot be read), in the window the route builds,
// against the stand-in: what the agent does after it cannot change what goes out again, so the
// server gets the first body byte for byte under the first keys and counts one operation, and
// the receipt and the cash screen show what the agent took.

#include "core/format.h"
#include "core/locations.h"
#include "core/offline/outbox.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/cash/cash_screen.h"
#include "features/sales/bookings_screen.h"
#include "features/sales/receipt_sheet.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/attempt_pictures.h"
#include "support/outcome_desk.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

class SaleOfUnknownOutcome : public testing::TestWithParam<UnknownOutcome> {};

// Without an answer the sale takes the offline road under its keys; with a 500 or an unreadable
// success it stays on the screen as it went, and the agent's one action sends it again.
TEST_P(SaleOfUnknownOutcome, GoesAgainAsItWentAndIsSoldOnce) {
    const UnknownOutcome& c = GetParam();
    Desk d;
    ASSERT_TRUE(d.f.signIn(agents::guichetOpen));
    const QString today = d.standin.state()[u"today"_s].toString();
    QString id;
    for (const Departure& dep : run(d.repo()->departures(today)))
        if (dep.status.isOpen() && !dep.destinations.isEmpty() && dep.sold + 3 < dep.capacity) {
            id = dep.id;
            break;
        }
    ASSERT_FALSE(id.isEmpty());
    const qint64 takenBefore = d.taken();
    auto* screen = d.f.open<SaleScreen>(loc::sell(id), 10000);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000));
    drainEvents(10);
    QLineEdit* name = screen->form()->nameField()->lineEdit();
    name->setFocus();
    name->insert(u"Awa Traoré"_s);
    ASSERT_TRUE(screen->flow()->form().valid());
    const SaleKeys keys = screen->flow()->keys();
    const qint64 price = screen->flow()->form().price();
    const qint64 salesBefore = d.standin.state()[u"sales"_s].toInteger();
    const QString sales = u"/v1/ops/sales"_s;
    d.arm(sales, c);
    d.mark();
    click(screen->form()->sellButton());

    std::optional<Receipt> receipt; // read before its sheet goes
    const auto passShown = [&] {
        if (auto* pass = d.f.window->findChild<TicketPass*>())
            receipt = pass->receipt();
        return receipt.has_value();
    };
    if (c.fault == u"drop"_s || c.fault == u"hang"_s) {
        // No answer: the outbox holds this very sale, and the agent hands its receipt over.
        ASSERT_TRUE(waitUntil(passShown, 15000));
        EXPECT_TRUE(receipt->offline);
        const QList<PendingSale> queued = d.f.scope.read(outboxProvider).sales;
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued[0].key, keys.idempotencyKey);
        EXPECT_EQ(queued[0].passengerName, u"Awa Traoré"_s);
        ui::dismissSheet(d.sheet());
        QTest::qWait(2600); // past the hang
        run(d.f.scope.notifier(outboxProvider)->sync(), 30000);
        EXPECT_TRUE(waitUntil([&] { return d.f.scope.read(outboxProvider).sales.isEmpty(); }));
    } else {
        ASSERT_TRUE(waitUntil(
            [&] { return !screen->flow()->busy() && screen->flow()->unresolved(); }, 15000));
        ui::AttemptNotice* notice = screen->form()->attemptNotice();
        ASSERT_TRUE(notice && notice->isVisible());
        EXPECT_EQ(notice->title(), u"Vente non confirmée par le serveur"_s);
        EXPECT_EQ(attemptLine(notice, u"Passager"_s), u"Awa Traoré"_s);
        EXPECT_EQ(attemptLine(notice, u"Montant"_s), format::money(price) + u" · Espèces"_s);
        EXPECT_EQ(screen->form()->sellButton()->text(), u"Renvoyer la vente"_s);
        EXPECT_TRUE(d.f.scope.read(outboxProvider).sales.isEmpty()) << "not taken for offline";
        // The agent changes the name, by the keyboard and through the flow: nothing moves.
        name->setFocus();
        QTest::keyClicks(name, u" Kone"_s);
        screen->flow()->edit([](SaleForm& form) { form.passengerName = u"Moussa Koné"_s; });
        drainEvents();
        EXPECT_EQ(screen->flow()->form().passengerName, u"Awa Traoré"_s);
        EXPECT_EQ(name->text(), u"Awa Traoré"_s);
        if (c.fault == u"garble"_s)
            shootPending(d.f.window.get(), u"pending-sale"_s);
        click(screen->form()->sellButton());
        ASSERT_TRUE(waitUntil(passShown, 15000));
        EXPECT_FALSE(receipt->offline);
        ui::dismissSheet(d.sheet());
    }
    EXPECT_EQ(receipt->code, keys.code);
    EXPECT_EQ(receipt->passengerName, u"Awa Traoré"_s);
    EXPECT_EQ(receipt->amount, price);
    drainEvents();

    const QList<QJsonObject> posts = d.postsTo(sales);
    ASSERT_GE(posts.size(), 2);
    for (const QJsonObject& p : posts)
        EXPECT_EQ(p[u"idempotencyKey"_s].toString(), keys.idempotencyKey);
    // Sent again from the screen: the very bytes of the first.
    if (!c.commits || c.fault == u"garble"_s) {
        for (const QJsonObject& p : posts)
            EXPECT_EQ(p[u"body"_s].toString(), posts[0][u"body"_s].toString());
    }
    EXPECT_EQ(d.standin.state()[u"sales"_s].toInteger(), salesBefore + 1) << "sold once";
    EXPECT_EQ(d.taken(), takenBefore + price);
    EXPECT_TRUE(d.cashShows(takenBefore + price));
}

INSTANTIATE_TEST_SUITE_P(Sales, SaleOfUnknownOutcome, kUnknownOutcomes, outcomeName);

// An online booking that still owes something.
struct Owed {
    QString id;
    QString code;
};

Owed owedBooking(OpsRepository& repo) {
    const SeatMap map = run(repo.seats(u"dep-03"_s));
    for (const auto& [number, seat] : map.seats)
        if (seat.passenger && seat.passenger->online && !seat.passenger->paid &&
            seat.passenger->reservationId)
            return {*seat.passenger->reservationId, seat.passenger->code};
    ADD_FAILURE() << "no owing booking in the demo data";
    return {};
}

class CollectionOfUnknownOutcome : public testing::TestWithParam<UnknownOutcome> {};

TEST_P(CollectionOfUnknownOutcome, GoesAgainAsItWentAndIsTakenOnce) {
    const UnknownOutcome& c = GetParam();
    Desk d;
    ASSERT_TRUE(d.f.signIn(agents::guichetOpen));
    const Owed owed = owedBooking(*d.repo());
    const qint64 takenBefore = d.taken();
    auto* screen = d.f.open<BookingsScreen>(loc::bookings(), 10000);
    ASSERT_NE(screen, nullptr);
    QLineEdit* query = screen->queryField()->lineEdit();
    query->setFocus();
    QTest::keyClicks(query, owed.code);
    QTest::keyClick(query, Qt::Key_Return);
    BookingCard* card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return !screen->isBusy() && (card = screen->card(owed.id)) != nullptr; }, 10000));
    const qint64 balance = card->booking().balance;
    ASSERT_GT(balance, 0);
    const QString key = screen->cardState(owed.id)->key;
    const QString path = u"/v1/ops/reservations/"_s + owed.id + u"/collect"_s;
    const qint64 entriesBefore = d.standin.state()[u"cashEntries"_s].toInteger();
    d.arm(path, c);
    d.mark();
    click(card->collectButton());
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto state = screen->cardState(owed.id);
            return !state->busy && state->attempt.unresolved();
        },
        15000));
    card = screen->card(owed.id);
    ASSERT_TRUE(card->attemptNotice() && card->attemptNotice()->isVisible());
    EXPECT_EQ(card->attemptNotice()->title(), u"Encaissement non confirmé par le serveur"_s);
    EXPECT_EQ(attemptLine(card->attemptNotice(), u"Montant"_s), format::money(balance));
    EXPECT_EQ(attemptLine(card->attemptNotice(), u"Moyen"_s), u"Espèces"_s);
    EXPECT_EQ(card->collectButton()->text(), u"Renvoyer l’encaissement"_s);
    // The agent picks another way to pay: the collection stays as it went.
    for (ui::ChoiceChip* chip : card->methodChips()) {
        EXPECT_FALSE(chip->isEnabled());
        click(chip);
    }
    screen->setMethod(owed.id, PayMethod::orange);
    drainEvents();
    EXPECT_EQ(screen->cardState(owed.id)->attempt.sent().method, PayMethod::cash);
    if (c.fault == u"garble"_s)
        shootPending(d.f.window.get(), u"pending-collection"_s);
    QTest::qWait(c.fault == u"hang"_s ? 2000 : 0); // past the hang
    card = screen->card(owed.id);                  // built again at each width
    ASSERT_TRUE(card);
    click(card->collectButton());
    ui::SheetLayout* receipt = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            receipt = d.sheet();
            return receipt && receipt->titleLabel()->text() == u"Billet émis"_s;
        },
        15000));
    TicketPass* pass = receipt->findChild<TicketPass*>();
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->receipt().code, owed.code);
    EXPECT_EQ(pass->receipt().method, PayMethod(PayMethod::cash));
    ui::dismissSheet(receipt);
    drainEvents();

    const QList<QJsonObject> posts = d.postsTo(path);
    ASSERT_EQ(posts.size(), 2);
    for (const QJsonObject& p : posts) {
        EXPECT_EQ(p[u"idempotencyKey"_s].toString(), key);
        EXPECT_EQ(p[u"body"_s].toString(),
                  u"{\"method\":\"CASH\",\"amount\":"_s + QString::number(balance) + u'}');
    }
    EXPECT_EQ(d.standin.state()[u"cashEntries"_s].toInteger(), entriesBefore + 1) << "taken once";
    EXPECT_EQ(d.taken(), takenBefore + balance);
    EXPECT_TRUE(d.cashShows(takenBefore + balance));
}

INSTANTIATE_TEST_SUITE_P(Bookings, CollectionOfUnknownOutcome, kUnknownOutcomes, outcomeName);

} // namespace
