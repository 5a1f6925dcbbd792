// The sale flow against the loopback stub server: the keys' life on each exit, the error
// steering, the offline fallback and its seat choice, the reset after the receipt.

#include "features/sales/sale_flow.h"
#include "ops/ops_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Runs SaleFlow with its surroundings replaced by hooks: the sell hook goes through the repository
// to the stub server, and the others read the fixture's switches or record what the flow did. A
// test sets the switches, fills the form, lets a sale run to its end, then compares the requests,
// queue, receipts, toasts and keys. The records last for a whole test, so loops clear them or
// count differences between rounds. The tests without the fixture check seat order and the form's
// price and validity rules, on which the flow depends before it starts a sale.
Departure departure() {
    return Departure::fromJson(QJsonDocument::fromJson(kDepartureJson).object());
}

// Fills in the seats only and no layout, which is enough for the offline choice of a seat.
SeatMap seatsFree(const QStringList& free, const QStringList& sold = {}) {
    SeatMap map;
    for (const QString& n : sold)
        map.seats.insert(n, Seat{n, Seat::kSold, std::nullopt});
    for (const QString& n : free)
        map.seats.insert(n, Seat{n, Seat::kFree, std::nullopt});
    return map;
}

Broker broker() {
    return Broker::fromJson(QJsonDocument::fromJson(kBrokerJson).object());
}

// The hooks capture this and read the members when called, so changing a member between two sales
// alters what the next one sees without building a new flow.
class SaleRoadTest : public OpsFixture {
protected:
    SaleRoadTest() {
        SaleFlowHooks h;
        h.online = [this] { return online; };
        // Sales go out over the loopback connection, so the tests can check the header and the
        // JSON body as sent, and errors arise from real answers.
        h.sell = [this](Attempt s) { return repo()->sell(std::move(s)); };
        h.queue = [this](PendingSale s) -> QCoro::Task<> {
            // Writing to disk takes a moment: long enough for a second click to slip in.
            QTimer t;
            t.start(20);
            co_await t;
            queued.append(s);
        };
        h.cash = [this] { return cash; };
        h.seatMap = [this] { return seatMap; };
        h.agent = [this] { return agent; };
        h.invalidateAfterSale = [this] { ++invalidations; };
        h.reloadSeatMap = [this] { ++seatReloads; };
        h.openCash = [this]() -> QCoro::Task<bool> {
            ++cashDialogs;
            co_return cashOpens;
        };
        h.showReceipt = [this](Receipt r) -> QCoro::Task<std::optional<bool>> {
            receipts.append(r);
            // Copied at the moment the receipt is shown, so a test can tell keys renewed after the
            // sheet closes from keys renewed too early.
            keysWhileSheetOpen = flow->keys();
            co_return sheetAnswer;
        };
        h.toast = [this](const QString& m, bool error) { toasts.append({m, error}); };
        h.go = [this](const QString& path) { paths.append(path); };
        // A fixed clock lets soldAt and issuedAt be compared exactly.
        h.now = [] { return QDateTime(QDate(2026, 12, 14), QTime(7, 1), Qt::LocalTime); };
        flow = std::make_unique<SaleFlow>(std::move(h));
        // Comes last because fill() edits the form through flow, which must exist by then.
        fill();
    }

    // Puts a valid sale in the form, with spaces around the name and inside the phone: the form
    // keeps them, while the request and the queue carry "Awa Traoré" and "0707123456". It leaves
    // broker, free and freeReason alone, so a test that needs them sets them after this call.
    void fill(const std::optional<QString>& seat = std::nullopt) {
        flow->edit([&](SaleForm& f) {
            f.destination = departure().destinations.first();
            f.seat = seat;
            f.passengerName = u"  Awa Traoré "_s;
            f.phone = u"07 07 12 34 56"_s;
            f.method = PayMethod::wave;
        });
    }
    // Returns once the whole coroutine has ended, receipt sheet included, so what a test reads
    // next is the state after the sheet was closed.
    void sell() { run(flow->_sell(departure())); }
    QList<RecordedRequest> sales() const {
        const auto r = server.requests("POST", u"/ops/sales"_s);
        return QList<RecordedRequest>(r.begin(), r.end());
    }
    static QJsonObject bodyOf(const RecordedRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }

    bool online = true;
    // Two levels: an empty outer value means the drawer's state is not known, which does not stop
    // an offline sale; a set outer value holding an empty one means the drawer is known to be
    // closed, which does.
    std::optional<std::optional<CashSession>> cash;
    std::optional<SeatMap> seatMap = seatsFree({u"1"_s, u"2"_s});
    std::optional<Agent> agent = Agent::fromJson(QJsonDocument::fromJson(kAgentJson).object());
    bool cashOpens = true;
    // The answer given when the receipt sheet closes: true stays on the sale form, while false and
    // no answer both lead to the departure's page.
    std::optional<bool> sheetAnswer = true;
    int invalidations = 0, seatReloads = 0, cashDialogs = 0;
    QList<PendingSale> queued;
    QList<Receipt> receipts;
    std::optional<SaleKeys> keysWhileSheetOpen;
    QList<std::pair<QString, bool>> toasts;
    QStringList paths;
    // Declared last and so destroyed first, while the members its hooks refer to still exist.
    std::unique_ptr<SaleFlow> flow;
};

// Ordering by value puts 2 before 10, which text order would reverse. "1A" counts as no number at
// all rather than as 1, and 9998 shows that a number just under the 9999 given to the rest still
// keeps its value.
TEST(SeatOrder, NumbersSortByValueAndTheRestAfterThem) {
    for (const auto& [seat, order] :
         std::initializer_list<std::pair<QString, int>>{{u"2"_s, 2},
                                                        {u"10"_s, 10},
                                                        {u"007"_s, 7},
                                                        {u"B1"_s, 9999},
                                                        {u""_s, 9999},
                                                        {u"1A"_s, 9999},
                                                        {u"9998"_s, 9998}}) {
        EXPECT_EQ(_seatOrder(seat), order) << seat.toStdString();
    }
}

TEST(SaleFormRules, PriceAndValidityFollowTheForm) {
    const Destination bouake{u"Bouaké"_s, 6000};
    Broker noRate = broker();
    noRate.rates = {};
    struct Case {
        const char* name;
        std::function<void(SaleForm&)> change;
        qint64 price;
        bool valid;
    };
    // Lengths count after trimming: " A  " is one letter where a name needs two, and " ab " is two
    // where a reason needs three. A broker without a rate for the stop leaves the normal 6000 as
    // the price but makes the form invalid, and making the ticket free brings the price to 0
    // without lifting that.
    const Case cases[] = {
        {"plain", [](SaleForm&) {}, 6000, true},
        {"no destination", [](SaleForm& f) { f.destination.reset(); }, 0, false},
        {"one letter", [](SaleForm& f) { f.passengerName = u" A  "_s; }, 6000, false},
        {"free, short reason",
         [](SaleForm& f) {
             f.free = true;
             f.freeReason = u" ab "_s;
         },
         0, false},
        {"free, reason",
         [](SaleForm& f) {
             f.free = true;
             f.freeReason = u"abc"_s;
         },
         0, true},
        {"broker price, case ignored",
         [&](SaleForm& f) {
             f.broker = broker();
             f.destination = Destination{u"BOUAKÉ"_s, 6000};
         },
         5500, true},
        {"broker without rate", [&](SaleForm& f) { f.broker = noRate; }, 6000, false},
        {"free with broker without rate",
         [&](SaleForm& f) {
             f.broker = noRate;
             f.free = true;
             f.freeReason = u"mission"_s;
         },
         0, false},
    };
    for (const Case& c : cases) {
        SaleForm f;
        // Each case starts from a form that is already valid, so its own change alone accounts for
        // the result.
        f.destination = bouake;
        f.passengerName = u"Awa"_s;
        c.change(f);
        EXPECT_EQ(f.price(), c.price) << c.name;
        EXPECT_EQ(f.valid(), c.valid) << c.name;
    }
}

// Spaces are ignored and a leading 225 may come with or without one plus; ten digits must remain.
// "+22507070707" leaves eight after the prefix and "070707070707" has twelve without one, so both
// fail. A plus in the middle or a doubled one fails even when the digits would fit.
TEST(SaleFormRules, APhoneIsEmptyOrTenDigitsAsTheServerTakesIt) {
    for (const auto& [phone, valid] :
         std::initializer_list<std::pair<QString, bool>>{{u""_s, true},
                                                         {u"   "_s, true},
                                                         {u"0707070707"_s, true},
                                                         {u"07 07 07 07 07"_s, true},
                                                         {u"+225 07 07 07 07 07"_s, true},
                                                         {u"2250707070707"_s, true},
                                                         {u"07 07 07"_s, false},
                                                         {u"070707070707"_s, false},
                                                         {u"+22507070707"_s, false},
                                                         {u"07+0707070707"_s, false},
                                                         {u"++2250707070707"_s, false}}) {
        SaleForm f;
        f.destination = Destination{u"Bouaké"_s, 6000};
        f.passengerName = u"Awa"_s;
        f.phone = phone;
        EXPECT_EQ(f.phoneValid(), valid) << phone.toStdString();
        EXPECT_EQ(f.valid(), valid) << phone.toStdString();
    }
}

TEST_F(SaleRoadTest, EachServerAnswerLeavesTheKeysAsTheSaleRequires) {
    struct Case {
        const char* name;
        StubReply reply;
        bool renewed;
        bool seatCleared;
        QString toast;
    };
    // A refusal is final, so the next try is a new sale with new keys. Only a taken seat also
    // empties the seat choice and reloads the map, because the map on screen is then out of date.
    const Case cases[] = {
        {"refused", StubReply::error(409, "DEPARTURE_CLOSED", "Départ clos"), true, false,
         ApiError::messageFor(u"DEPARTURE_CLOSED"_s, u"Départ clos"_s)},
        {"seat taken", StubReply::error(409, "SEAT_UNAVAILABLE", "Place prise"), true, true,
         ApiError::messageFor(u"SEAT_UNAVAILABLE"_s, std::nullopt)},
        // The server may have recorded the first attempt: the same keys must go again.
        {"server fault", StubReply::json(500, "{}"), false, false,
         ApiError::messageFor(u"INTERNAL_ERROR"_s, std::nullopt)},
        {"still running", StubReply::error(409, "IDEMPOTENCY_IN_PROGRESS", "En cours"), false,
         false, ApiError::messageFor(u"IDEMPOTENCY_IN_PROGRESS"_s, u"En cours"_s)},
    };
    for (const Case& c : cases) {
        server.route("POST", u"/ops/sales"_s, c.reply);
        toasts.clear();
        // Chooses the seat again each round, because the SEAT_UNAVAILABLE case removes it and the
        // later cases check that it stays.
        fill(u"2"_s);
        const SaleKeys before = flow->keys();
        // The counter runs on through all the cases, so each one looks at its own difference.
        const int reloads = seatReloads;
        sell();
        EXPECT_EQ(flow->keys() != before, c.renewed) << c.name;
        // Checks the ticket code by itself: the comparison above would also pass if only another
        // key had changed, and a renewed code must not be blank.
        EXPECT_EQ(!flow->keys().code.isEmpty() && flow->keys().code != before.code, c.renewed)
            << c.name;
        EXPECT_EQ(flow->form().seat.has_value(), !c.seatCleared) << c.name;
        EXPECT_EQ(seatReloads - reloads, c.seatCleared ? 1 : 0) << c.name;
        // The name stays exactly as typed, spaces included; it is trimmed only in what is sent or
        // queued.
        EXPECT_EQ(flow->form().passengerName, u"  Awa Traoré "_s) << c.name;
        ASSERT_EQ(toasts.size(), 1) << c.name;
        EXPECT_EQ(toasts[0], std::make_pair(c.toast, true)) << c.name;
        EXPECT_FALSE(flow->busy()) << c.name;
    }
    EXPECT_TRUE(receipts.isEmpty());
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(invalidations, 0);
}

TEST_F(SaleRoadTest, ASaleSendsTheFormAndTheKeysThenShowsTheReceiptAndRenewsThem) {
    server.route("POST", u"/ops/sales"_s, StubReply::json(201, kReceiptJson));
    flow->edit([](SaleForm& f) { f.broker = broker(); });
    const SaleKeys keys = flow->keys();
    sell();
    const auto seen = sales();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].header("Idempotency-Key"), keys.idempotencyKey.toLatin1());
    const QJsonObject body = bodyOf(seen[0]);
    EXPECT_EQ(body[u"clientId"_s].toString(), keys.clientId);
    EXPECT_EQ(body[u"code"_s].toString(), keys.code);
    EXPECT_EQ(body[u"passengerName"_s].toString(), u"Awa Traoré"_s);
    EXPECT_EQ(body[u"phone"_s].toString(), u"0707123456"_s);
    EXPECT_EQ(body[u"brokerId"_s].toString(), u"br_3"_s);
    // No seat was chosen, so the field is left out of the body altogether rather than sent empty.
    EXPECT_FALSE(body.contains(u"seat"_s));
    EXPECT_EQ(invalidations, 1);
    ASSERT_EQ(receipts.size(), 1);
    // Online, the receipt carries the code from the server's answer.
    EXPECT_EQ(receipts[0].code, u"KEL-7K2QP"_s);
    EXPECT_FALSE(receipts[0].offline);
    // The keys last until the sheet is closed, then a new sale starts.
    EXPECT_EQ(keysWhileSheetOpen, keys);
    // Compared one by one, since a plain inequality of the keys would pass with just one of them
    // renewed.
    EXPECT_NE(flow->keys().idempotencyKey, keys.idempotencyKey);
    EXPECT_NE(flow->keys().clientId, keys.clientId);
    EXPECT_NE(flow->keys().code, keys.code);
}

TEST_F(SaleRoadTest, AClosedDrawerRetriesWithTheSameKeysOnceItOpens) {
    for (const bool opens : {true, false}) {
        // Without this the second round would also count the two requests of the first.
        server.clearRequests();
        server.sequence("POST", u"/ops/sales"_s,
                        {StubReply::error(409, "NO_OPEN_CASH_SESSION", "Caisse fermée"),
                         StubReply::json(201, kReceiptJson)});
        cashOpens = opens;
        receipts.clear();
        // The first round ends with a receipt, which empties the form, so the second needs a new
        // passenger before it can sell.
        fill();
        const SaleKeys keys = flow->keys();
        sell();
        const auto seen = sales();
        // When the drawer opens, the refused attempt is followed by one more with the same key, so
        // the server can recognise both as one sale. When it stays closed there is no second
        // request.
        ASSERT_EQ(seen.size(), opens ? 2 : 1) << opens;
        for (const auto& r : seen)
            EXPECT_EQ(r.header("Idempotency-Key"), keys.idempotencyKey.toLatin1());
        if (opens) {
            EXPECT_EQ(bodyOf(seen[1])[u"clientId"_s], bodyOf(seen[0])[u"clientId"_s]);
            EXPECT_EQ(receipts.size(), 1);
        } else {
            // Giving up at the drawer dialog keeps keys and form, so the agent can press the
            // button again and go on with the same sale.
            EXPECT_EQ(flow->keys(), keys);
            EXPECT_TRUE(receipts.isEmpty());
            EXPECT_EQ(flow->form().passengerName, u"  Awa Traoré "_s);
        }
        // The drawer dialog takes the place of an error message, whichever way it ends.
        EXPECT_TRUE(toasts.isEmpty());
    }
    // One dialog a round: the retry after opening does not ask again.
    EXPECT_EQ(cashDialogs, 2);
}

TEST_F(SaleRoadTest, NoAnswerQueuesTheSameSaleWithItsKeysAndAnOfflineReceipt) {
    server.route("POST", u"/ops/sales"_s, StubReply::drop());
    fill(u"2"_s);
    const SaleKeys keys = flow->keys();
    sell();
    // Every attempt on the wire carried the keys that went into the queue.
    ASSERT_GE(sales().size(), 1);
    for (const auto& r : sales())
        EXPECT_EQ(r.header("Idempotency-Key"), keys.idempotencyKey.toLatin1());
    ASSERT_EQ(queued.size(), 1);
    const PendingSale& q = queued[0];
    EXPECT_EQ(q.key, keys.idempotencyKey);
    EXPECT_EQ(q.clientId, keys.clientId);
    EXPECT_EQ(q.code, keys.code);
    EXPECT_EQ(q.seat, u"2"_s);
    EXPECT_EQ(q.departureId, u"dep_1"_s);
    EXPECT_EQ(q.departureTitle, u"Départ 12"_s);
    EXPECT_EQ(q.passengerName, u"Awa Traoré"_s);
    EXPECT_EQ(q.phone, u"0707123456"_s);
    EXPECT_EQ(q.method, PayMethod::wave);
    EXPECT_EQ(q.amount, 6000);
    EXPECT_EQ(q.soldAt, QDateTime(QDate(2026, 12, 14), QTime(7, 1), Qt::LocalTime));
    ASSERT_EQ(receipts.size(), 1);
    const Receipt& r = receipts[0];
    EXPECT_TRUE(r.offline);
    EXPECT_FALSE(r.duplicate);
    // No server answer exists, so the code made on this side before the sale serves as both the
    // printed code and the QR content, and it matches the queued sale.
    EXPECT_EQ(r.qr, keys.code);
    EXPECT_EQ(r.code, keys.code);
    EXPECT_EQ(r.seat, u"2"_s);
    EXPECT_EQ(r.companyName, u"UTB Transport"_s);
    EXPECT_EQ(r.stationName, u"Abidjan Adjamé"_s);
    EXPECT_EQ(r.bus, u"07"_s);
    EXPECT_EQ(r.number, 12);
    EXPECT_EQ(r.agentName, u"Kouamé Aya"_s);
    EXPECT_EQ(r.issuedAt, q.soldAt);
    EXPECT_EQ(r.method, PayMethod::wave);
    // Nothing was recorded on the server, so there is nothing to refresh.
    EXPECT_EQ(invalidations, 0);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SaleRoadTest, OfflineTheSeatIsTheChosenOneWhileFreeElseTheFirstFree) {
    online = false;
    struct Case {
        QStringList free, sold;
        std::optional<QString> chosen;
        QString taken;
    };
    // In the first case the order is 2, 3, 10, B1, so 2 is taken; in the second B1 is chosen and
    // free, so it wins although it sorts last. In the last case 4 is no longer free and the choice
    // falls back to 3, ahead of 10.
    const Case cases[] = {
        {{u"3"_s, u"10"_s, u"2"_s, u"B1"_s}, {}, std::nullopt, u"2"_s},
        {{u"3"_s, u"10"_s, u"2"_s, u"B1"_s}, {}, u"B1"_s, u"B1"_s},
        {{u"B1"_s}, {u"1"_s}, std::nullopt, u"B1"_s},
        {{u"10"_s, u"3"_s}, {u"4"_s}, u"4"_s, u"3"_s}, // the chosen seat was sold meanwhile
    };
    for (const Case& c : cases) {
        queued.clear();
        seatMap = seatsFree(c.free, c.sold);
        fill(c.chosen);
        sell();
        ASSERT_EQ(queued.size(), 1) << c.taken.toStdString();
        EXPECT_EQ(queued[0].seat, c.taken);
    }
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(sales().isEmpty()); // offline: no call at all
}

TEST_F(SaleRoadTest, OfflineRefusalsLeaveTheSaleAsItWas) {
    online = false;
    struct Case {
        std::optional<std::optional<CashSession>> cash;
        std::optional<SeatMap> map;
        QString message;
    };
    // Each case fails at one check only. The first has a free seat but a drawer known to be
    // closed; the other two leave the drawer unknown, which lets the sale get as far as the seat
    // map, first missing and then with no seat free.
    const Case cases[] = {
        {std::optional<CashSession>{}, seatsFree({u"1"_s}),
         u"Votre caisse est fermée. Ouvrez-la quand le réseau revient."_s},
        {std::nullopt, std::nullopt, u"Plan des places indisponible sans réseau."_s},
        {std::nullopt, seatsFree({}, {u"1"_s, u"2"_s}), u"Plus de place libre sur ce départ."_s},
    };
    for (const Case& c : cases) {
        toasts.clear();
        cash = c.cash;
        seatMap = c.map;
        fill(u"1"_s);
        const SaleKeys keys = flow->keys();
        sell();
        EXPECT_TRUE(queued.isEmpty());
        // Nothing was sold, so the keys still belong to this sale and a later try may use them.
        EXPECT_EQ(flow->keys(), keys);
        EXPECT_EQ(flow->form().seat, u"1"_s);
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts[0], std::make_pair(c.message, true));
        EXPECT_FALSE(flow->busy());
    }
}

TEST_F(SaleRoadTest, ADoubleConfirmationOfflineQueuesOneSale) {
    online = false;
    sheetAnswer = std::nullopt;
    // Both clicks land before the first sale is written.
    QCoro::Task<> first = flow->_sell(departure());
    // A QCoro task starts running when it is called, so the first sale is already waiting in the
    // queue hook's 20 ms timer. The flow must be marked busy before that wait, or the second call
    // would start a sale of its own.
    EXPECT_TRUE(flow->busy());
    // Run before the first is awaited, so that it meets a sale still in progress.
    run(flow->_sell(departure()));
    run(std::move(first));
    EXPECT_EQ(queued.size(), 1);
    EXPECT_EQ(receipts.size(), 1);
    EXPECT_FALSE(flow->busy());
}

TEST_F(SaleRoadTest, AFreeTicketSendsNoBrokerOnlineOrOffline) {
    server.route("POST", u"/ops/sales"_s, StubReply::json(201, kReceiptJson));
    // The first round sells through the server and the second through the queue, which is why one
    // request, one queued sale and two receipts are expected below.
    for (const bool on : {true, false}) {
        online = on;
        fill();
        flow->edit([](SaleForm& f) {
            f.broker = broker();
            f.free = true;
            f.freeReason = u" agent en mission "_s;
        });
        sell();
    }
    const auto seen = sales();
    ASSERT_EQ(seen.size(), 1);
    const QJsonObject body = bodyOf(seen[0]);
    // The form does hold a broker with a valid rate; it is the free ticket that keeps the broker
    // out of the sale.
    EXPECT_FALSE(body.contains(u"brokerId"_s));
    EXPECT_EQ(body[u"freeReason"_s].toString(), u"agent en mission"_s);
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].brokerId, std::nullopt);
    EXPECT_EQ(queued[0].freeReason, u"agent en mission"_s);
    EXPECT_EQ(queued[0].amount, 0);
    ASSERT_EQ(receipts.size(), 2);
    EXPECT_TRUE(receipts[1].free);
    // A free ticket has no payment method, even though fill() had set wave.
    EXPECT_EQ(receipts[1].method, std::nullopt);
}

TEST_F(SaleRoadTest, TheFormResetsAfterTheSheetAndOnlyNewTicketStaysHere) {
    online = false;
    for (const std::optional<bool> answer :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        paths.clear();
        sheetAnswer = answer;
        fill(u"2"_s);
        flow->edit([](SaleForm& f) {
            f.free = true;
            f.freeReason = u"mission"_s;
        });
        sell();
        const SaleForm& f = flow->form();
        ASSERT_TRUE(f.destination);
        // The destination is the one choice kept for the next passenger. The method goes back from
        // wave to cash along with the rest.
        EXPECT_EQ(f.destination->name, u"Bouaké"_s);
        EXPECT_EQ(f.seat, std::nullopt);
        EXPECT_TRUE(f.passengerName.isEmpty());
        EXPECT_TRUE(f.phone.isEmpty());
        EXPECT_TRUE(f.freeReason.isEmpty());
        EXPECT_FALSE(f.free);
        EXPECT_EQ(f.method, PayMethod::cash);
        // An empty optional does not equal true, so closing the sheet without an answer leaves the
        // page just as false does.
        EXPECT_EQ(paths, answer == true ? QStringList{} : QStringList{u"/departures/dep_1"_s});
    }
}

TEST_F(SaleRoadTest, NothingStartsWhileInvalidOrBusy) {
    // The answer is held back 150 ms, which keeps the first sale running while the second is
    // tried.
    server.route("POST", u"/ops/sales"_s, StubReply::json(201, kReceiptJson, 150));
    // One letter is too short for a name, so this sale must end without a request.
    flow->edit([](SaleForm& f) { f.passengerName = u"A"_s; });
    sell();
    fill();
    QCoro::Task<> first = flow->_sell(departure());
    EXPECT_TRUE(flow->busy());
    run(flow->_sell(departure()));
    run(std::move(first));
    // One count covers both rules: a second request could come from the invalid form or from the
    // call made while busy.
    EXPECT_EQ(sales().size(), 1);
    EXPECT_EQ(receipts.size(), 1);
}

} // namespace
