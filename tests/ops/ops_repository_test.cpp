/*
 * Checks what the repository puts on the wire, how it takes good, refused and unreadable answers,
 * and what it keeps for reading offline. Two tables feed the parameterised tests, one of requests
 * and one of cached reads, with a lambda in each row that makes the call on the repository it is
 * given. Other tests change the stub's route between calls on the same fixture, often a good
 * answer first and then a drop, a refusal or a broken body, so the later call shows whether the
 * stored copy is used, kept or removed. Near the end, the service day is driven through the
 * fixture's clock.
 */
#include "ops_fixture.h"

#include <functional>
#include <tuple>
#include <vector>

#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// One request the repository must make: call runs the operation, the stub replies with answer, and
// the other members say exactly what must have arrived. Where the operation reads its answer, this
// must be one it can read, or the call throws before the request is looked at.
struct WireCase {
    const char* name;
    std::function<QCoro::Task<>(OpsRepository&)> call;
    QByteArray method;
    QString path;
    // Compared as one string, so the order of the parameters counts.
    QString query;
    QByteArray body; // null: no body at all
    QByteArray answer;
};

// A case is listed under its name, not a dump of its bytes.
void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name;
}

// The smallest sale: seat, phone, free reason, broker and offline time stay unset, and the cases
// that need them add them to their own copy. The ids, code and idempotency key are fixed, so a
// second call gives the same values and the body and header can be checked against them.
SaleRequest minimalSale() {
    SaleRequest s;
    s.departureId = u"dep_1"_s;
    s.destination = u"Bouaké"_s;
    s.passengerName = u"Awa Traoré"_s;
    s.method = PayMethod::wave;
    s.clientId = u"01936f0e-7c1a-7000-8000-000000000001"_s;
    s.code = u"KEL-7K2QP"_s;
    s.idempotencyKey = u"5f0c3a8e-1d2b-4c3d-9e4f-0a1b2c3d4e5f"_s;
    return s;
}

// The one instant behind the offline times in the expected bodies: it goes out as
// 2026-12-14T08:30:00.000Z, in UTC with milliseconds.
const QDateTime kOffline(QDate(2026, 12, 14), QTime(8, 30), Qt::UTC);

std::vector<WireCase> wireCases() {
    return {
        {"me",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.me(); },
         "GET",
         u"/ops/me"_s,
         {},
         {},
         kAgentJson},
        {"departures",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.departures(u"2026-12-14"_s); },
         "GET",
         u"/ops/departures"_s,
         u"date=2026-12-14"_s,
         {},
         listOf(kDepartureJson)},
        {"departure",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.departure(u"dep_1"_s); },
         "GET",
         u"/ops/departures/dep_1"_s,
         {},
         {},
         kDepartureJson},
        {"seats",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.seats(u"dep_1"_s); },
         "GET",
         u"/ops/departures/dep_1/seats"_s,
         {},
         {},
         kSeatMapJson},
        {"createDepartureFixedTime",
         [](OpsRepository& r) -> QCoro::Task<> {
             // The instant is handed over as local time, yet the body must still say 08:30 UTC;
             // sending the local time unconverted would fail on a machine outside UTC. With the
             // fifth value false, the mode is HEURE_FIXE and the time is sent.
             co_await r.createDeparture(
                 {u"rt_1"_s, u"bus_7"_s, u"p_1"_s, u"p_2"_s, false, kOffline.toLocalTime()});
         },
         "POST",
         u"/ops/departures"_s,
         {},
         R"({"routeId":"rt_1","busId":"bus_7","driverId":"p_1","conveyorId":"p_2","mode":"HEURE_FIXE","departureAt":"2026-12-14T08:30:00.000Z"})",
         kDepartureJson},
        {"createDepartureWhenFull",
         [](OpsRepository& r) -> QCoro::Task<> {
             // With the fifth value true, the mode becomes REMPLISSAGE and the time passed here is
             // left out of the body, as are the two crew members that are nullopt.
             co_await r.createDeparture(
                 {u"rt_1"_s, u"bus_7"_s, std::nullopt, std::nullopt, true, kOffline});
         },
         "POST",
         u"/ops/departures"_s,
         {},
         R"({"routeId":"rt_1","busId":"bus_7","mode":"REMPLISSAGE"})",
         kDepartureJson},
        {"updateCrewDriverFirst",
         [](OpsRepository& r) -> QCoro::Task<> {
             // The conveyor comes before the driver in the arguments: p_2 goes to conveyorId and
             // p_1 to driverId. Swapping two strings here would still compile and give each person
             // the other's post.
             co_await r.updateCrew(u"dep_1"_s, u"p_2"_s, u"p_1"_s);
         },
         "PATCH",
         u"/ops/departures/dep_1"_s,
         {},
         R"({"driverId":"p_1","conveyorId":"p_2"})",
         kDepartureJson},
        {"updateCrewNeither",
         [](OpsRepository& r) -> QCoro::Task<> {
             // With nobody to change, the request still goes out, with an empty object as its body
             // rather than no body.
             co_await r.updateCrew(u"dep_1"_s, std::nullopt, std::nullopt);
         },
         "PATCH",
         u"/ops/departures/dep_1"_s,
         {},
         "{}",
         kDepartureJson},
        {"markDeparted",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.markDeparted(u"dep_1"_s); },
         "POST",
         u"/ops/departures/dep_1/depart"_s,
         {},
         {},
         kDepartureJson},
        {"sellMinimal",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.sell(minimalSale()); },
         "POST",
         u"/ops/sales"_s,
         {},
         R"({"departureId":"dep_1","destination":"Bouaké","passengerName":"Awa Traoré","method":"WAVE","clientId":"01936f0e-7c1a-7000-8000-000000000001","code":"KEL-7K2QP"})",
         kReceiptJson},
        {"sellFull",
         [](OpsRepository& r) -> QCoro::Task<> {
             // Setting the free reason also adds free:true to the body, which a plain
             // minimalSale() leaves out altogether. The payment method is sent all the same.
             SaleRequest s = minimalSale();
             s.seat = u"14"_s;
             s.phone = u"0102030405"_s;
             s.freeReason = u"Enfant"_s;
             s.brokerId = u"br_3"_s;
             s.soldOfflineAt = kOffline;
             co_await r.sell(s);
         },
         "POST",
         u"/ops/sales"_s,
         {},
         R"({"departureId":"dep_1","seat":"14","destination":"Bouaké","passengerName":"Awa Traoré","phone":"0102030405","method":"WAVE","free":true,"freeReason":"Enfant","clientId":"01936f0e-7c1a-7000-8000-000000000001","code":"KEL-7K2QP","soldOfflineAt":"2026-12-14T08:30:00.000Z","brokerId":"br_3"})",
         kReceiptJson},
        {"sellEmptyPhoneAndEmptyFreeReason",
         [](OpsRepository& r) -> QCoro::Task<> {
             // An empty phone is dropped, but an empty free reason is not: being set, even to
             // nothing, is what makes the ticket free, so free:true goes out with an empty
             // freeReason.
             SaleRequest s = minimalSale();
             s.phone = QString();
             s.freeReason = QString();
             co_await r.sell(s);
         },
         "POST",
         u"/ops/sales"_s,
         {},
         R"({"departureId":"dep_1","destination":"Bouaké","passengerName":"Awa Traoré","method":"WAVE","free":true,"freeReason":"","clientId":"01936f0e-7c1a-7000-8000-000000000001","code":"KEL-7K2QP"})",
         kReceiptJson},
        {"reprintOneSeat",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.reprint(u"res_8812"_s, u"14"_s); },
         "POST",
         u"/ops/reservations/res_8812/reprint"_s,
         {},
         R"({"seat":"14"})",
         listOf(kReceiptJson)},
        {"reprintAll",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.reprint(u"res_8812"_s, std::nullopt); },
         "POST",
         u"/ops/reservations/res_8812/reprint"_s,
         {},
         "{}",
         listOf(kReceiptJson)},
        {"brokers",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.brokers(); },
         "GET",
         u"/ops/brokers"_s,
         {},
         {},
         listOf(kBrokerJson)},
        {"references",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.references(); },
         "GET",
         u"/ops/references"_s,
         {},
         {},
         kReferencesJson},
        {"reportOwn",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.report(u"2026-12-14"_s, false); },
         "GET",
         u"/ops/reports/day"_s,
         u"date=2026-12-14&scope=me"_s,
         {},
         kReportJson},
        {"reportStation",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.report(u"2026-12-14"_s, true); },
         "GET",
         u"/ops/reports/day"_s,
         u"date=2026-12-14&scope=station"_s,
         {},
         kReportJson},
        {"cash",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.cash(); },
         "GET",
         u"/ops/cash"_s,
         {},
         {},
         kCashJson},
        {"cashEntries",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.cashEntries(); },
         "GET",
         u"/ops/cash/entries"_s,
         {},
         {},
         listOf(kCashEntryJson)},
        {"openCash",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.openCash(20000); },
         "POST",
         u"/ops/cash/open"_s,
         {},
         R"({"openingFloat":20000})",
         "{}"},
        {"closeCashWithReason",
         [](OpsRepository& r) -> QCoro::Task<> {
             // A reason with text in it is sent as typed, outer spaces included.
             co_await r.closeCash(u"cs_9"_s, 145000, u" Billet déchiré "_s);
         },
         "POST",
         u"/ops/cash/cs_9/close"_s,
         {},
         R"({"declaredCash":145000,"gapReason":" Billet déchiré "})",
         kClosedJson},
        {"closeCashBlankReason",
         [](OpsRepository& r) -> QCoro::Task<> {
             // Spaces alone count as no reason, so gapReason is left out of the body and not sent
             // empty.
             co_await r.closeCash(u"cs_9"_s, 145000, u"   "_s);
         },
         "POST",
         u"/ops/cash/cs_9/close"_s,
         {},
         R"({"declaredCash":145000})",
         kClosedJson},
        {"addExpense",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.addExpense(7500, u"Carburant"_s); },
         "POST",
         u"/ops/cash/expenses"_s,
         {},
         R"({"amount":7500,"label":"Carburant"})",
         "{}"},
        {"registerCargoFull",
         [](OpsRepository& r) -> QCoro::Task<> {
             // The phone loses its inner and outer spaces, " 01 02 03 04 05 " becoming
             // "0102030405", and the ticket code is trimmed to "KEL-7K2QP-14". The values are
             // positional, so a new member in the middle of the request type would shift those
             // after it.
             co_await r.registerCargo({u"cid-1"_s, u"BG-7K2QPM"_s, u"dep_1"_s, u"Bouaké"_s,
                                       u"Valise"_s, PayMethod::orange, u"Awa Traoré"_s,
                                       u" 01 02 03 04 05 "_s, 1500, 2, u"rate_1"_s, kOffline,
                                       u" KEL-7K2QP-14 "_s});
         },
         "POST",
         u"/ops/cargo"_s,
         {},
         R"({"departureId":"dep_1","rateId":"rate_1","label":"Valise","price":1500,"quantity":2,"destination":"Bouaké","ownerName":"Awa Traoré","ownerPhone":"0102030405","ticketCode":"KEL-7K2QP-14","method":"ORANGE_MONEY","clientId":"cid-1","code":"BG-7K2QPM","recordedOfflineAt":"2026-12-14T08:30:00.000Z"})",
         kCargoJson},
        {"registerCargoMinimal",
         [](OpsRepository& r) -> QCoro::Task<> {
             // A phone of spaces and an empty ticket code are left out like the values that are
             // nullopt, while a quantity of 1 is still sent.
             co_await r.registerCargo({u"cid-1"_s, u"BG-7K2QPM"_s, u"dep_1"_s, u"Bouaké"_s,
                                       std::nullopt, PayMethod::cash, u"Awa Traoré"_s, u"  "_s,
                                       std::nullopt, 1, std::nullopt, kOffline, u""_s});
         },
         "POST",
         u"/ops/cargo"_s,
         {},
         R"({"departureId":"dep_1","quantity":1,"destination":"Bouaké","ownerName":"Awa Traoré","method":"CASH","clientId":"cid-1","code":"BG-7K2QPM","recordedOfflineAt":"2026-12-14T08:30:00.000Z"})",
         kCargoJson},
        {"ping",
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.ping(); },
         "GET",
         u"/health"_s,
         {},
         {},
         R"({"status":"ok"})"},
    };
}

class OpsWire : public OpsFixture, public ::testing::WithParamInterface<WireCase> {};

TEST_P(OpsWire, SendsTheRequestOfTheOperation) {
    const WireCase& c = GetParam();
    server.route(c.method, c.path, StubReply::json(200, c.answer));
    // The shared pointer from repo() is a temporary that lives until the end of this full
    // expression, so the reference given to the coroutine stays valid while run() drives it.
    run(c.call(*repo()));

    const auto seen = server.requests();
    // A retry or an extra call would show here. A wrong count stops the test, as the checks below
    // index the first request.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].query, c.query);
    // The whole body is compared as text, so member order and absent members count too. A case
    // without a body passes when no bytes arrived.
    EXPECT_EQ(QString::fromUtf8(seen[0].body), QString::fromUtf8(c.body));
    // Among these operations only the sale carries an idempotency key, so the header is checked
    // both ways: present on a sale, absent elsewhere.
    const bool sale = c.path == u"/ops/sales"_s;
    EXPECT_EQ(seen[0].hasHeader("Idempotency-Key"), sale);
    if (sale) {
        EXPECT_EQ(seen[0].header("Idempotency-Key"), minimalSale().idempotencyKey.toLatin1());
    }
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Operations, OpsWire, ::testing::ValuesIn(wireCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Answers: used and unused ----------------------------------------------------------------

using RepoCall = std::function<QCoro::Task<>(OpsRepository&)>;

// A call whose answer no screen uses takes any success, whatever its body, or none.
TEST_F(OpsFixture, AnAnswerNoScreenUsesIsTakenWhateverItsBody) {
    const std::vector<std::tuple<const char*, const char*, QString, RepoCall>> calls = {
        {"openCash", "POST", u"/ops/cash/open"_s,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.openCash(20000); }},
        {"addExpense", "POST", u"/ops/cash/expenses"_s,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.addExpense(500, u"Péage"_s); }},
        {"updateCrew", "PATCH", u"/ops/departures/dep_1"_s,
         [](OpsRepository& r) -> QCoro::Task<> {
             co_await r.updateCrew(u"dep_1"_s, u"sf_1"_s, std::nullopt);
         }},
        {"markDeparted", "POST", u"/ops/departures/dep_1/depart"_s,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.markDeparted(u"dep_1"_s); }},
        {"registerCargo", "POST", u"/ops/cargo"_s,
         [](OpsRepository& r) -> QCoro::Task<> {
             co_await r.registerCargo({u"cid-1"_s, u"BG-7K2QPM"_s, u"dep_1"_s, u"Bouaké"_s,
                                       std::nullopt, PayMethod::cash, u"Awa Traoré"_s, u""_s,
                                       std::nullopt, 1, std::nullopt, kOffline, u""_s});
         }},
        {"cancelParcel", "POST", u"/ops/parcels/CL-1/cancel"_s,
         [](OpsRepository& r) -> QCoro::Task<> {
             co_await r.cancelParcel(u"CL-1"_s, u"Erreur"_s);
         }},
        {"deliverParcel", "POST", u"/ops/parcels/CL-1/deliver"_s,
         [](OpsRepository& r) -> QCoro::Task<> {
             co_await r.deliverParcel(u"CL-1"_s, u"1234"_s, u"CI-1"_s);
         }},
        {"resendParcelCode", "POST", u"/ops/parcels/CL-1/resend-code"_s,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.resendParcelCode(u"CL-1"_s); }},
        {"uploadParcelPhoto", "PUT", u"/ops/parcels/p1/photo"_s,
         [](OpsRepository& r) -> QCoro::Task<> {
             co_await r.uploadParcelPhoto(u"p1"_s, QByteArray("\xff\xd8", 2));
         }},
        {"ping", "GET", u"/health"_s, [](OpsRepository& r) -> QCoro::Task<> { co_await r.ping(); }},
    };
    for (const auto& [name, verb, path, call] : calls)
        for (const auto& [body, reply] : bodiesOfNoUse()) {
            SCOPED_TRACE(std::string(name) + " answered " + body);
            // Setting the route again replaces the earlier reply for that verb and path, so each
            // pass meets its own body.
            server.route(verb, path, reply);
            EXPECT_NO_THROW(run(call(*repo())));
        }
}

// A call whose answer a screen uses, answered with nothing it can read, leaves the outcome
// unknown: the server may have done it (never "the server answered nothing").
TEST_F(OpsFixture, AnAnswerAScreenUsesThatCannotBeReadLeavesTheOutcomeUnknown) {
    const std::vector<std::tuple<const char*, const char*, QString, RepoCall>> calls = {
        {"sell", "POST", u"/ops/sales"_s,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.sell(minimalSale()); }},
        {"createDeparture", "POST", u"/ops/departures"_s,
         [](OpsRepository& r) -> QCoro::Task<> {
             co_await r.createDeparture(
                 {u"rte_1"_s, u"bus_1"_s, std::nullopt, std::nullopt, true, QDateTime()});
         }},
        {"closeCash", "POST", u"/ops/cash/cs_9/close"_s,
         [](OpsRepository& r) -> QCoro::Task<> {
             co_await r.closeCash(u"cs_9"_s, 1000, std::nullopt);
         }},
        {"checkIn", "POST", u"/ops/departures/dep_1/check-in"_s,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.checkIn(u"dep_1"_s, u"KEL-7K2QP"_s); }},
        {"reprint", "POST", u"/ops/reservations/res_1/reprint"_s,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.reprint(u"res_1"_s, std::nullopt); }},
    };
    // Three ways to say yes without a usable answer: no body, valid JSON of another type, and an
    // object with just a code. All have a success status, which is why the operation may have been
    // carried out.
    const std::pair<const char*, StubReply> bodies[] = {
        {"204", StubReply::json(204, "")},
        {"another shape", StubReply::json(200, "[{\"x\":1}]")},
        {"members missing", StubReply::json(201, "{\"code\":\"KEL-7K2QP\"}")}};
    for (const auto& [name, verb, path, call] : calls)
        for (const auto& [body, reply] : bodies) {
            if (std::string(name) == "reprint" && std::string(body) == "another shape")
                continue; // a list is its shape
            if (std::string(name) == "checkIn" && std::string(body) == "members missing")
                continue; // a check without a colour reads as red
            SCOPED_TRACE(std::string(name) + " answered " + body);
            server.route(verb, path, reply);
            const ApiError e = failure(call(*repo()));
            EXPECT_EQ(e.code(), u"UNKNOWN"_s);
            // This is what tells the caller not to treat the operation as undone: a sale or a
            // closing may stand on the server although its answer could not be read.
            EXPECT_TRUE(e.mayHaveCommitted());
            EXPECT_NE(e.message(), u"Le serveur n’a rien répondu."_s);
        }
}

// ---- Read cache ---------------------------------------------------------------------------------

TEST_F(OpsFixture, CachedReadAnswersOfflineWithTheLastAnswerOfThatKey) {
    server.route("GET", u"/ops/departures"_s, StubReply::json(200, listOf(kDepartureJson)));
    const QList<Departure> online = run(repo()->departures(u"2026-12-14"_s));
    ASSERT_EQ(online.size(), 1);
    ASSERT_TRUE(cached(u"departures:2026-12-14"_s));

    server.route("GET", u"/ops/departures"_s, StubReply::drop());
    EXPECT_EQ(run(repo()->departures(u"2026-12-14"_s)), online);
    // The date is part of the key: a copy is stored for the 14th but none for the 15th, so the
    // network error comes through.
    EXPECT_EQ(failure(repo()->departures(u"2026-12-15"_s)).code(), u"NETWORK"_s);
}

TEST_F(OpsFixture, CachedReadNeverAnswersFromTheCacheOnARefusalOrServerError) {
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    // Fills the cache first; with no copy to fall back on, the two errors below would come through
    // anyway.
    run(repo()->me());
    server.route("GET", u"/ops/me"_s, StubReply::error(403, "FORBIDDEN", "Non"));
    EXPECT_EQ(failure(repo()->me()).code(), u"FORBIDDEN"_s);
    server.route("GET", u"/ops/me"_s, StubReply::json(500, "oops"));
    EXPECT_EQ(failure(repo()->me()).code(), u"INTERNAL_ERROR"_s);
}

TEST_F(OpsFixture, UnreadableAnswerKeepsTheLastGoodCopy) {
    server.route("GET", u"/ops/departures/dep_1/seats"_s, StubReply::json(200, kSeatMapJson));
    const SeatMap good = run(repo()->seats(u"dep_1"_s));
    const auto stored = cached(u"seats:dep_1"_s);

    // Valid JSON with a string where the seat list should be: parsing passes and turning it into
    // records fails. A read throws FormatError here, unlike the writes above, which report UNKNOWN
    // because they may have changed something.
    server.route("GET", u"/ops/departures/dep_1/seats"_s,
                 StubReply::json(200, R"({"layout": {"rows": []}, "seats": "broken"})"));
    EXPECT_THROW(run(repo()->seats(u"dep_1"_s)), FormatError);
    // The copy must be written after the records are read from the answer; stored earlier, the
    // broken text would replace the good one and fail again offline.
    EXPECT_EQ(cached(u"seats:dep_1"_s), stored);

    server.route("GET", u"/ops/departures/dep_1/seats"_s, StubReply::drop());
    EXPECT_EQ(run(repo()->seats(u"dep_1"_s)), good);
}

// One cached read and the key its answer is stored under, without the prefix that cached() adds.
// Where a read takes an argument, the key ends with it, so two days or two departures do not
// overwrite each other.
struct CachedRead {
    const char* name;
    QString path;
    QString key;
    QByteArray answer; // members out of alphabetical order, spaces and line breaks as sent
    std::function<QCoro::Task<>(OpsRepository&)> call;
};

void PrintTo(const CachedRead& c, std::ostream* os) {
    *os << c.name;
}

std::vector<CachedRead> cachedReads() {
    // The odd spaces, the line break and the member order are the point of this text. QJsonObject
    // sorts its keys, so an answer parsed and written out again would differ from it.
    const QByteArray rates = R"([ {"price": 1500, "label": "Valise", "kind": "BAGAGE",
      "id": "rate_1"} ])";
    return {
        {"me", u"/ops/me"_s, u"me"_s, kAgentJson,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.me(); }},
        {"departures", u"/ops/departures"_s, u"departures:2026-12-14"_s, listOf(kDepartureJson),
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.departures(u"2026-12-14"_s); }},
        {"departure", u"/ops/departures/dep_1"_s, u"departure:dep_1"_s, kDepartureJson,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.departure(u"dep_1"_s); }},
        {"seats", u"/ops/departures/dep_1/seats"_s, u"seats:dep_1"_s, kSeatMapJson,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.seats(u"dep_1"_s); }},
        {"cash", u"/ops/cash"_s, u"cash"_s, kCashJson,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.cash(); }},
        {"brokers", u"/ops/brokers"_s, u"brokers"_s, listOf(kBrokerJson),
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.brokers(); }},
        {"cargoRates", u"/ops/cargo/rates"_s, u"cargo-rates"_s, rates,
         [](OpsRepository& r) -> QCoro::Task<> { co_await r.cargoRates(); }},
    };
}

class CachedReads : public OpsFixture, public ::testing::WithParamInterface<CachedRead> {};

TEST_P(CachedReads, KeepTheAnswerAsTheServerSentIt) {
    const CachedRead& c = GetParam();
    server.route("GET", c.path, StubReply::json(200, c.answer));
    run(c.call(*repo()));
    EXPECT_EQ(cached(c.key), QString::fromUtf8(c.answer));
}

INSTANTIATE_TEST_SUITE_P(Reads, CachedReads, ::testing::ValuesIn(cachedReads()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpsFixture, AnswerTooLargeForTheCacheIsAnsweredButNotKept) {
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    const Agent small = run(repo()->me());
    ASSERT_TRUE(cached(u"me"_s));

    QByteArray large = kAgentJson;
    const QByteArray name = "Kouamé Aya";
    // The padding alone is as long as the cap, so the answer is sure to exceed it. The spaces go
    // inside the name, which keeps the JSON valid and lets trimmed() recover the name below.
    large.replace(name, QByteArray(name + QByteArray(OpsRepository::kMaxCachedAnswerBytes, ' ')));
    server.route("GET", u"/ops/me"_s, StubReply::json(200, large));
    EXPECT_EQ(run(repo()->me()).name.trimmed(), small.name);
    // Nor is the older copy kept: offline, it would stand for an answer it no longer is.
    EXPECT_EQ(cached(u"me"_s), std::nullopt);
    server.route("GET", u"/ops/me"_s, StubReply::drop());
    EXPECT_TRUE(failure(repo()->me()).isNetwork());

    // Up to the cap, an answer is kept.
    QByteArray fits = kAgentJson;
    // Sizes are in bytes, and é takes two in UTF-8. If the answer had 200 bytes and the cap were
    // 1000, 800 spaces would bring it to exactly 1000, the largest size still kept.
    const qsizetype room = OpsRepository::kMaxCachedAnswerBytes - fits.size();
    fits.replace(name, QByteArray(name + QByteArray(room, ' ')));
    ASSERT_EQ(fits.size(), OpsRepository::kMaxCachedAnswerBytes);
    server.route("GET", u"/ops/me"_s, StubReply::json(200, fits));
    run(repo()->me());
    EXPECT_EQ(cached(u"me"_s), QString::fromUtf8(fits));
}

TEST_F(OpsFixture, CashWithoutOpenSessionIsNoneAndForgetsTheCachedSession) {
    server.route("GET", u"/ops/cash"_s, StubReply::json(200, kCashJson));
    ASSERT_TRUE(run(repo()->cash()));
    ASSERT_TRUE(cached(u"cash"_s));

    server.route("GET", u"/ops/cash"_s, StubReply::drop());
    const auto offline = run(repo()->cash());
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->id, u"cs_9"_s);

    // This refusal is itself an answer: the server says there is no session, so the call gives an
    // empty optional instead of throwing and drops the stored session.
    server.route("GET", u"/ops/cash"_s,
                 StubReply::error(409, "NO_OPEN_CASH_SESSION", "Aucune caisse ouverte"));
    EXPECT_EQ(run(repo()->cash()), std::nullopt);
    EXPECT_EQ(cached(u"cash"_s), std::nullopt);

    server.route("GET", u"/ops/cash"_s, StubReply::drop());
    // With the copy gone, being offline is an error again; answering none would claim to know
    // there is no session.
    EXPECT_EQ(failure(repo()->cash()).code(), u"NETWORK"_s);
}

TEST_F(OpsFixture, CashServerErrorIsNotHiddenByTheCache) {
    server.route("GET", u"/ops/cash"_s, StubReply::json(200, kCashJson));
    run(repo()->cash());
    // A 500 says nothing about the session, so it is thrown and, unlike the refusal above, leaves
    // the stored copy in place.
    server.route("GET", u"/ops/cash"_s, StubReply::json(500, "{}"));
    EXPECT_EQ(failure(repo()->cash()).code(), u"INTERNAL_ERROR"_s);
    EXPECT_TRUE(cached(u"cash"_s));
}

// ---- Service providers
// ----------------------------------------------------------------------------

TEST_F(OpsFixture, ServiceDayMovesToTheNewDayPastMidnight) {
    now = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 58), Qt::UTC);
    // A provider that watches the day, as one loading a day's data would; it must be computed
    // again when the day changes.
    const state::FutureProvider<QString> dayOfData(
        "dayOfData",
        [](state::Ref ref) -> QCoro::Task<QString> { co_return ref.watch(serviceDayProvider); });
    QObject screen;
    QStringList days;
    // The call returns the current day and the listener hears of later changes, so days starts
    // empty.
    EXPECT_EQ(scope.watch(&screen, serviceDayProvider, [&](const QString& d) { days << d; }),
              u"2026-12-14"_s);
    scope.watch(&screen, dayOfData, [](const auto&) {});
    EXPECT_EQ(run(scope.future(dayOfData)), u"2026-12-14"_s);

    // The clock looked at again before midnight: nothing moves.
    QTest::qWait(2300);
    EXPECT_TRUE(days.isEmpty());

    now = now.addSecs(5); // 2026-12-15 00:00:01 UTC
    // The test announces the new time to nobody, so the provider has to look at the clock by
    // itself; the wait allows it 4 s.
    ASSERT_TRUE(waitUntil([&] { return !days.isEmpty(); }, 4000));
    EXPECT_EQ(days, QStringList{u"2026-12-15"_s});
    EXPECT_EQ(run(scope.future(dayOfData)), u"2026-12-15"_s);
}

TEST_F(OpsFixture, ServiceDayIsTheUtcDay) {
    // 00:30 on the 15th at one hour ahead of UTC is 23:30 on the 14th in UTC, so the day is still
    // the 14th.
    now = QDateTime(QDate(2026, 12, 15), QTime(0, 30), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(scope.read(serviceDayProvider), u"2026-12-14"_s);
}

TEST_F(OpsFixture, RepositoryIsBuiltOnTheSharedClient) {
    // Pointer equality: the repository uses the client that the scope hands out, rather than one
    // of its own.
    EXPECT_EQ(repo()->api, scope.read(apiProvider));
    EXPECT_EQ(repo(), repo());
}

} // namespace
