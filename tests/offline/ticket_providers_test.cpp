// The ticket office's providers with sales queued in the outbox, and the hold list of a
// departure with queued items, against the loopback stub server.

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/ticket_providers.h"
#include "outbox_fixture.h"

#include <algorithm>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Checks how the providers combine what the server answers with what waits in the outbox. The
// constructor gives the loopback server its default answers. A test replaces a route where it
// needs another answer, signs in, watches providers through `scope` and compares what they show
// before and after something is queued or sent. A route set later replaces the one set here, so
// where it is set relative to the reads decides which answer a provider gets.
class TicketProvidersTest : public OutboxFixture {
protected:
    TicketProvidersTest() {
        server.route("GET", u"/ops/departures"_s, StubReply::json(200, listOf(kDepartureJson)));
        server.route("GET", u"/ops/departures/dep_1"_s, StubReply::json(200, kDepartureJson));
        server.route("GET", u"/ops/departures/dep_1/seats"_s, StubReply::json(200, kSeatMapJson));
        server.route("GET", u"/ops/departures/dep_1/cargo"_s,
                     StubReply::json(200, listOf(kCargoJson)));
        server.route("GET", u"/ops/brokers"_s, StubReply::json(200, listOf(kBrokerJson)));
    }

    // Watches `p` for the rest of the test and waits until it settles.
    template <class H>
    auto watched(const H& p) {
        // The callback is empty because only the subscription matters: it keeps the provider
        // watched, so that settled() can read its later reloads.
        scope.watch(&owner, p, [](const auto&) {});
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // timeout the helper still returns the state as it is.
        EXPECT_TRUE(waitUntil([&] { return !scope.read(p).isLoading(); }));
        return scope.read(p);
    }
    template <class H>
    auto settled(const H& p) {
        // Adds no subscription and returns at once when nothing is loading, so the change under
        // test has to be triggered before the call.
        EXPECT_TRUE(waitUntil([&] { return !scope.read(p).isLoading(); }));
        return scope.read(p);
    }
    // Counts one exact path: reads of /ops/cash/entries, for example, do not add to the count of
    // /ops/cash.
    int gets(const QString& path) { return server.count("GET", path); }
};

// The server's answers say 31 sold and seat 2 free from start to end. The 32 in the middle can
// therefore only come from the queued sale, and the final 31 shows that nothing of it is left once
// the queue is empty.
TEST_F(TicketProvidersTest, QueuedSaleCountsAsSoldUntilSentThenTheServersCountsShow) {
    signIn();
    server.route("POST", u"/ops/sales"_s, StubReply::drop()); // the sale does not get through
    ASSERT_EQ(watched(departuresProvider).value()[0].sold, 31);
    ASSERT_EQ(watched(departureProvider(u"dep_1"_s)).value().sold, 31);
    ASSERT_TRUE(watched(seatMapProvider(u"dep_1"_s)).value().seats.find(u"2"_s)->isFree());

    PendingSale sale = queuedSale(u"2"_s, u"Awa Traoré"_s);
    sale.phone = u"0707070707"_s;
    add(sale);
    EXPECT_EQ(settled(departuresProvider).value()[0].sold, 32);
    EXPECT_EQ(settled(departureProvider(u"dep_1"_s)).value().sold, 32);
    // The seat is copied out because settled() returns a temporary, which is gone at the end of
    // this statement.
    const Seat seat = *settled(seatMapProvider(u"dep_1"_s)).value().seats.find(u"2"_s);
    EXPECT_FALSE(seat.isFree());
    ASSERT_TRUE(seat.passenger);
    EXPECT_EQ(seat.passenger->name, u"Awa Traoré"_s);
    EXPECT_EQ(seat.passenger->code, sale.code);
    EXPECT_EQ(seat.passenger->phone, sale.phone);
    EXPECT_FALSE(seat.passenger->online);

    answerSales([](const QByteArray&) { return std::nullopt; });
    // A run that an answer of the reloads above started may still be failing: let it end.
    ASSERT_TRUE(waitUntil([&] { return !state().syncing; }));
    sync();
    EXPECT_TRUE(waitUntil([&] { return state().sales.isEmpty() && !state().syncing; }));
    // The stubbed departure still says 31, so a sale counted after it left the queue would show
    // here as 32.
    EXPECT_EQ(settled(departuresProvider).value()[0].sold, 31);
    EXPECT_EQ(settled(departureProvider(u"dep_1"_s)).value().sold, 31);
    EXPECT_TRUE(settled(seatMapProvider(u"dep_1"_s)).value().seats.find(u"2"_s)->isFree());
}

// Both seats have a queued sale, but only seat 2 is free on the server. The server's passenger
// wins on seat 1, and the queue fills seat 2.
TEST_F(TicketProvidersTest, SeatTheServerReportsTakenStaysAsTheServerSays) {
    // Set before signing in and before the first read, so the seat map is never loaded from the
    // default answer.
    server.route("GET", u"/ops/departures/dep_1/seats"_s,
                 StubReply::json(200, R"({"layout": {"rows": [["1", "2"]]}, "seats": [
                   {"number": "1", "status": "VENDUE", "passenger": {"name": "Déjà là", "code": "KEL-AAAAA"}},
                   {"number": "2", "status": "LIBRE"}]})"));
    signIn();
    server.route("POST", u"/ops/sales"_s, StubReply::drop()); // they stay queued
    add(queuedSale(u"1"_s, u"Awa"_s));
    add(queuedSale(u"2"_s, u"Koffi"_s));
    const SeatMap map = watched(seatMapProvider(u"dep_1"_s)).value();
    EXPECT_EQ(map.seats.find(u"1"_s)->passenger->name, u"Déjà là"_s);
    EXPECT_EQ(map.seats.find(u"2"_s)->passenger->name, u"Koffi"_s);
}

TEST_F(TicketProvidersTest, OnlineFlagAloneReloadsNoneOfThemButTheHoldList) {
    signIn();
    watched(departuresProvider);
    watched(departureProvider(u"dep_1"_s));
    watched(seatMapProvider(u"dep_1"_s));
    watched(departureCargoProvider(u"dep_1"_s));
    // Taken once all four providers have settled, so their first loads are not mistaken for
    // reloads.
    const int before = gets(u"/ops/departures"_s) + gets(u"/ops/departures/dep_1"_s) +
                       gets(u"/ops/departures/dep_1/seats"_s);
    const int cargoBefore = gets(u"/ops/departures/dep_1/cargo"_s);
    // Two changes of the flag, hence the two further cargo reads awaited below.
    outbox()->reachable(false);
    outbox()->reachable(true);
    drainEvents();
    EXPECT_TRUE(
        waitUntil([&] { return gets(u"/ops/departures/dep_1/cargo"_s) >= cargoBefore + 2; }));
    // The cargo reads prove that both changes were acted on. Draining once more gives a stray
    // departure or seat map read the chance to show up before the counts are compared.
    drainEvents();
    EXPECT_EQ(gets(u"/ops/departures"_s) + gets(u"/ops/departures/dep_1"_s) +
                  gets(u"/ops/departures/dep_1/seats"_s),
              before);
}

// The day's departures move with the service day: watched across midnight UTC, they are read
// again for the new day within a second, without anything invalidating them.
TEST_F(TicketProvidersTest, DeparturesWatchedPastMidnightMoveToTheNewDay) {
    signIn();
    // One second before midnight, so the first read asks for 14 December.
    now = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59), Qt::UTC);
    watched(departuresProvider);
    // Only the clock moves, by two seconds. The second request has to come from the provider
    // noticing the new day.
    now = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1), Qt::UTC);
    ASSERT_TRUE(
        waitUntil([&] { return server.requests("GET", u"/ops/departures"_s).size() == 2; }, 3000));
    const auto reads = server.requests("GET", u"/ops/departures"_s);
    EXPECT_EQ(reads[0].query, u"date=2026-12-14"_s);
    EXPECT_EQ(reads[1].query, u"date=2026-12-15"_s);
    EXPECT_TRUE(settled(departuresProvider).hasValue());
}

TEST_F(TicketProvidersTest, BrokersAreReadOnceForTheRunAndWatchersShareOneRequest) {
    signIn();
    {
        // The first watcher dies at the end of this block, leaving the provider unwatched for a
        // while.
        QObject screen;
        scope.watch(&screen, brokersProvider, [](const auto&) {});
        settled(brokersProvider);
    }
    // Lets cleanup deferred by the watcher's end run first. Otherwise the second watcher could
    // find the value merely because it had not been dropped yet.
    drainEvents();
    QObject again;
    scope.watch(&again, brokersProvider, [](const auto&) {});
    EXPECT_EQ(settled(brokersProvider).value()[0].name, u"Chez Bamba"_s);
    EXPECT_EQ(gets(u"/ops/brokers"_s), 1);

    // Both watch before the first answer is awaited, so the second has to join the load already
    // under way.
    QObject first, second;
    scope.watch(&first, departureProvider(u"dep_1"_s), [](const auto&) {});
    scope.watch(&second, departureProvider(u"dep_1"_s), [](const auto&) {});
    settled(departureProvider(u"dep_1"_s));
    EXPECT_EQ(gets(u"/ops/departures/dep_1"_s), 1);
}

// With nothing queued the network failure is shown. Once items are queued for this departure, they
// are shown in its place although the server still cannot be reached.
TEST_F(TicketProvidersTest, HoldListOfflineShowsTheQueuedItemsNewestFirstElseTheFailure) {
    signIn();
    server.route("POST", u"/ops/cargo"_s, StubReply::drop());
    server.route("GET", u"/ops/departures/dep_1/cargo"_s, StubReply::drop());
    auto failed = watched(departureCargoProvider(u"dep_1"_s));
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failureOf(scope.future(departureCargoProvider(u"dep_1"_s))).code(), u"NETWORK"_s);

    PendingCargo older = queuedCargo(u"Valise"_s);
    PendingCargo newer = queuedCargo(u"Sac"_s);
    addCargo(older);
    addCargo(newer);
    // An item of another departure, which must not appear in the list of dep_1.
    addCargo(queuedCargo(u"Autre départ"_s, {}, u"dep_2"_s));
    // settled() would not do here: the provider has already settled on its failure, so the wait
    // must also be for the error to go.
    EXPECT_TRUE(waitUntil([&] {
        auto v = scope.read(departureCargoProvider(u"dep_1"_s));
        return !v.isLoading() && !v.hasError();
    }));
    const QList<CargoItem> items = scope.read(departureCargoProvider(u"dep_1"_s)).value();
    EXPECT_EQ(items, (QList<CargoItem>{newer.asItem(), older.asItem()}));
}

TEST_F(TicketProvidersTest, HoldListPutsQueuedItemsBeforeTheRegisteredOnesShowingEachOnce) {
    signIn();
    server.route("POST", u"/ops/cargo"_s, StubReply::drop());
    PendingCargo queued = queuedCargo(u"Valise"_s);
    PendingCargo alsoRegistered = queuedCargo(u"Sac"_s);
    // The shared code is what marks the two as the same item. The list then holds two entries
    // instead of three, and the queued form is the one kept.
    alsoRegistered.code = u"BG-7K2QPM"_s; // the registered item of the answer
    addCargo(queued);
    addCargo(alsoRegistered);
    const QList<CargoItem> items = watched(departureCargoProvider(u"dep_1"_s)).value();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], alsoRegistered.asItem());
    EXPECT_EQ(items[1], queued.asItem());

    // Under another code the registered item matches nothing in the queue, so the list grows to
    // three with the registered item last.
    server.route("GET", u"/ops/departures/dep_1/cargo"_s,
                 StubReply::json(200, listOf(kCargoJson).replace("BG-7K2QPM", "BG-999999")));
    scope.invalidate(departureCargoProvider);
    // Waiting for the size as well keeps the earlier two-item list from being taken for the new
    // answer.
    EXPECT_TRUE(waitUntil([&] {
        auto v = scope.read(departureCargoProvider(u"dep_1"_s));
        return !v.isLoading() && v.value().size() == 3;
    }));
    EXPECT_EQ(scope.read(departureCargoProvider(u"dep_1"_s)).value()[2].code, u"BG-999999"_s);
}

TEST_F(TicketProvidersTest, RunThatSentSomethingReloadsTheCashAndReports) {
    server.route("GET", u"/ops/cash"_s, StubReply::json(200, kCashJson));
    server.route("GET", u"/ops/cash/entries"_s, StubReply::json(200, listOf(kCashEntryJson)));
    server.route("GET", u"/ops/reports/day"_s, StubReply::json(200, kReportJson));
    signIn();
    watched(cashProvider);
    watched(cashEntriesProvider);
    // Two reports differing only in their flag are watched. Both use the same path, which is why
    // it is expected twice below.
    watched(reportProvider({u"2026-12-14"_s, false}));
    watched(reportProvider({u"2026-12-14"_s, true}));
    add(queuedSale(u"2"_s, u"Awa"_s));

    // A run ended by the network reloads nothing; one that sent something reloads all.
    server.route("POST", u"/ops/sales"_s, StubReply::drop());
    EXPECT_EQ(sync(), 0);
    drainEvents();
    EXPECT_EQ(gets(u"/ops/cash"_s), 1);
    server.route("POST", u"/ops/sales"_s,
                 [](const RecordedRequest& r) { return StubReply::json(201, receiptFor(r.body)); });
    // Forgets the first loads, so the counts below start from zero and hold reloads only.
    server.clearRequests();
    EXPECT_EQ(sync(), 1);
    EXPECT_TRUE(waitUntil([&] { return gets(u"/ops/reports/day"_s) == 2; }));
    // The reloads go out together over several connections: which arrives first is the
    // network's business, so only what was asked again is checked.
    std::vector<QString> reloaded;
    for (const auto& r : server.requests())
        if (r.path.startsWith(u"/ops/cash"_s) || r.path == u"/ops/reports/day"_s)
            reloaded.push_back(r.path);
    std::sort(reloaded.begin(), reloaded.end());
    // Comparing the whole sorted list also catches a path asked for once too often.
    EXPECT_EQ(reloaded, (std::vector<QString>{u"/ops/cash"_s, u"/ops/cash/entries"_s,
                                              u"/ops/reports/day"_s, u"/ops/reports/day"_s}));
}

} // namespace

namespace {

// A departure read while a replay runs counts each sale sent so far once: the server's count
// has it, the queue no longer does.
TEST_F(TicketProvidersTest, ADepartureReadDuringAReplayCountsItsSentSalesOnce) {
    signIn();
    // Shared by the handlers, which the server keeps as copies, and by the test, which raises it
    // itself near the end.
    auto taken = std::make_shared<int>(0);
    // Writes the sales taken so far into the answer: with one taken, 31 becomes 32. The
    // replacement relies on the exact text "sold": 31 in kDepartureJson and would silently change
    // nothing without it.
    auto counted = [taken](const QByteArray& departure) {
        QByteArray body = departure;
        const QByteArray sold = "\"sold\": " + QByteArray::number(31 + *taken);
        body.replace("\"sold\": 31", sold);
        return body;
    };
    server.route("GET", u"/ops/departures/dep_1"_s, [counted](const RecordedRequest&) {
        return StubReply::json(200, counted(kDepartureJson));
    });
    server.route("GET", u"/ops/departures"_s, [counted](const RecordedRequest&) {
        return StubReply::json(200, "[" + counted(kDepartureJson) + "]");
    });
    server.route("POST", u"/ops/sales"_s, [taken](const RecordedRequest& r) {
        // The last one is still being recorded by the server while the run goes on.
        if (bodyMember(r, "passengerName") == "Koffi")
            return StubReply::json(201, receiptFor(r.body), 1500);
        ++*taken;
        return StubReply::json(201, receiptFor(r.body));
    });
    server.route("GET", u"/health"_s, StubReply::drop());
    add(queuedSale(u"1"_s, u"Awa"_s));
    add(queuedSale(u"2"_s, u"Koffi"_s));
    // Started without waiting for it, so the test can read while the run goes on. The outbox is
    // passed as a parameter because the coroutine keeps its own copy of that, while a capture
    // would die with the temporary lambda.
    spawn([](std::shared_ptr<Outbox> o) -> QCoro::Task<> { co_await o->sync(); }(outbox()));
    // The second request marks the moment wanted: Awa's sale is answered and Koffi's is still
    // waiting for its answer.
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", u"/ops/sales"_s) == 2; }));
    ASSERT_TRUE(state().syncing);

    // Awa's sale is the server's (32), Koffi's still queued: 33, not 34.
    EXPECT_EQ(watched(departureProvider(u"dep_1"_s)).value().sold, 33);
    EXPECT_EQ(watched(departuresProvider).value()[0].sold, 33);
    ASSERT_TRUE(state().syncing) << "read while the run was going";

    // Raised before the delayed answer arrives, so reads made after the run get 31 + 2 = 33 from
    // the server alone, with an empty queue adding nothing.
    ++*taken; // Koffi's recorded, and answered
    ASSERT_TRUE(waitUntil([&] { return !state().syncing; }, 5000));
    EXPECT_TRUE(state().sales.isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        const auto d = scope.read(departureProvider(u"dep_1"_s));
        return !d.isLoading() && d.value().sold == 33;
    }));
}

} // namespace
