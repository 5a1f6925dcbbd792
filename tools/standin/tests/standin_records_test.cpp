// Drives ovra-standin as a child process: its records, roles, boarding, hold, parcels, faults
// and control surface.
#include "standin_harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

using namespace standin_test;

namespace {

// ---- roles

TEST_F(StandinTest, RolesAreChecked) {
    const Session g = server.login("ADJ-G01", "1470");
    const Session c = server.login("ADJ-C01", "3692");
    const Session m = server.login("ADJ-M01", "5814");
    const Session d = server.login("DIR-001", "7036");
    // One row is one request and whether the role may make it. The sales path appears twice for
    // the same account: scope=station is refused and scope=me is let through, so the check also
    // looks at the query.
    struct Case {
        const Session* who;
        const char* method;
        const char* path;
        bool allowed;
    } cases[] = {
        {&c, "POST", "/v1/ops/sales", false},
        {&c, "GET", "/v1/ops/cash", false},
        {&g, "GET", "/v1/ops/direction/stations", false},
        {&m, "POST", "/v1/ops/departures/dep-03/check-in", false},
        {&g, "GET", "/v1/ops/sales?from=2026-01-01&to=2026-01-02&scope=station&page=1&pageSize=20",
         false},
        {&g, "GET", "/v1/ops/management-reports/summary?from=2026-01-01&to=2026-01-02", false},
        {&d, "GET", "/v1/ops/direction/stations", true},
        {&c, "POST", "/v1/ops/departures/dep-03/check-in", true},
        {&g, "GET", "/v1/ops/sales?from=2026-01-01&to=2026-01-02&scope=me&page=1&pageSize=20",
         true},
    };
    for (const Case& k : cases) {
        const QJsonObject empty;
        // POST rows send an empty JSON object and GET rows send no body, since the rows are about
        // the role and not about the content.
        const Answer a =
            server.call(k.method, k.path, std::string(k.method) == "POST" ? &empty : nullptr,
                        Server::auth(*k.who));
        if (k.allowed) {
            // Allowed means no more than "not refused for the role": the check-in row sends an
            // empty object and may still be turned down for another reason.
            EXPECT_NE(a.code(), "FORBIDDEN") << k.path;
        } else {
            EXPECT_EQ(a.status, 403) << k.path;
            EXPECT_EQ(a.code(), "FORBIDDEN") << k.path;
            EXPECT_FALSE(a.str("title").isEmpty());
        }
    }
}

// Walks through buses, routes and agents with one direction session, mixing accepted records with
// refusals that name their own code.
TEST_F(StandinTest, DirectionCreatesAndEditsRecords) {
    const Session d = server.login("DIR-001", "7036");
    const Answer bus =
        server.post("/v1/ops/direction/buses",
                    {{"plate", "8800 KL 01"}, {"number", "52"}, {"capacity", 60}}, d);
    ASSERT_EQ(bus.status, 201) << bus.body;
    // The same plate in lower case must collide with the one just created, so plates are compared
    // without regard to case.
    EXPECT_EQ(server.post("/v1/ops/direction/buses", {{"plate", "8800 kl 01"}, {"capacity", 60}}, d)
                  .code(),
              "PLATE_TAKEN");
    // The bus was accepted with 60 seats; 100 is beyond what an edit may set.
    const QJsonObject patch{{"capacity", 100}};
    EXPECT_EQ(server
                  .call("PATCH", "/v1/ops/direction/buses/" + bus.str("id").toStdString(), &patch,
                        Server::auth(d))
                  .code(),
              "VALIDATION_FAILED");
    // The patch carries this one member; the reply must show the new value, not the one the bus
    // was created with.
    const QJsonObject off{{"active", false}};
    EXPECT_FALSE(server
                     .call("PATCH", "/v1/ops/direction/buses/" + bus.str("id").toStdString(), &off,
                           Server::auth(d))
                     .obj.value("active")
                     .toBool());

    // Stop prices must not fall along the route: 3000 at the first stop and 2500 at the second is
    // refused as a whole.
    const QJsonObject route{
        {"fromStationId", "st-adj"},
        {"toStationId", "st-yak"},
        {"durationMinutes", 180},
        {"stops", QJsonArray{QJsonObject{{"name", "Toumodi"}, {"price", 3000}},
                             QJsonObject{{"name", "Yamoussoukro"}, {"price", 2500}}}}};
    EXPECT_EQ(server.post("/v1/ops/direction/routes", route, d).code(), "VALIDATION_FAILED")
        << "prices go down";

    const QJsonObject agent{{"matricule", "adj-g07"},    {"name", "Estelle Brou"},
                            {"phone", "07 07 55 44 33"}, {"role", "GUICHET"},
                            {"stationId", "st-adj"},     {"pin", "2468"}};
    const Answer created = server.post("/v1/ops/direction/agents", agent, d);
    ASSERT_EQ(created.status, 201) << created.body;
    // Sent as "adj-g07" and stored in upper case; the login below uses the stored form.
    EXPECT_EQ(created.str("matricule"), "ADJ-G07");
    // The PIN is accepted on creation but is not echoed back.
    EXPECT_FALSE(created.obj.contains("pin"));
    // Logging in shows that the PIN was stored, and gives a live session for the disabling step
    // below.
    const Session e = server.login("ADJ-G07", "2468");
    EXPECT_EQ(server.get("/v1/ops/me", e).str("name"), "Estelle Brou");
    // Disabling the account ends its session.
    const QJsonObject disable{{"active", false}};
    server.call("PATCH", "/v1/ops/direction/agents/" + created.str("id").toStdString(), &disable,
                Server::auth(d));
    // The token was valid a moment ago, so this 401 shows that access ends at once and not at the
    // next login.
    EXPECT_EQ(server.get("/v1/ops/me", e).status, 401);
    // Nobody changes their own role.
    const QJsonObject self{{"role", "GUICHET"}};
    EXPECT_EQ(
        server.call("PATCH", "/v1/ops/direction/agents/ag-d01", &self, Server::auth(d)).code(),
        "FORBIDDEN");
}

// A PATCH tells three cases apart: a member with a value sets the field, a null member clears it,
// and a missing member leaves it alone.
TEST_F(StandinTest, AnEditClearsAnOptionalFieldSentAsNullAndKeepsOneLeftOut) {
    const Session d = server.login("DIR-001", "7036");
    const Answer station = server.post("/v1/ops/direction/stations",
                                       {{"code", "TSD"},
                                        {"name", "Tiassalé"},
                                        {"city", "Tiassalé"},
                                        {"phone", "0707121212"},
                                        {"address", "Route de Divo"}},
                                       d);
    ASSERT_EQ(station.status, 201) << station.body;
    const std::string path = "/v1/ops/direction/stations/" + station.str("id").toStdString();
    // Left out: kept.
    const QJsonObject rename{{"name", "Tiassalé Gare"}};
    const Answer kept = server.call("PATCH", path, &rename, Server::auth(d));
    EXPECT_EQ(kept.str("phone"), "0707121212");
    EXPECT_EQ(kept.str("address"), "Route de Divo");
    // Null: cleared.
    const QJsonObject clear{{"phone", QJsonValue::Null}, {"address", QJsonValue::Null}};
    const Answer cleared = server.call("PATCH", path, &clear, Server::auth(d));
    // isNull() is true for a JSON null and false for a missing member, so the reply has to carry
    // the cleared field explicitly.
    EXPECT_TRUE(cleared.obj.value("phone").isNull()) << cleared.body;
    EXPECT_TRUE(cleared.obj.value("address").isNull()) << cleared.body;

    // A cashier's station cannot be cleared; a direction agent's is.
    const QJsonObject noStation{{"stationId", QJsonValue::Null}};
    EXPECT_EQ(
        server.call("PATCH", "/v1/ops/direction/agents/ag-g01", &noStation, Server::auth(d)).code(),
        "VALIDATION_FAILED");
    // The same null station is accepted when the role changes in the same request, so the rule is
    // checked against the role after the edit and not the one before it.
    const QJsonObject promote{{"role", "DIRECTION"}, {"stationId", QJsonValue::Null}};
    const Answer promoted =
        server.call("PATCH", "/v1/ops/direction/agents/ag-g01", &promote, Server::auth(d));
    EXPECT_EQ(promoted.str("role"), "DIRECTION") << promoted.body;
    // The request names the field stationId while the reply carries it as station.
    EXPECT_TRUE(promoted.obj.value("station").isNull());
}

// A refusal arranged through the control path is matched by method and path, is used up after its
// count of calls, and stops the handler from doing its work.
TEST_F(StandinTest, AnArrangedRefusalAnswersTheNextMatchingCallsOnly) {
    const Session d = server.login("DIR-001", "7036");
    const std::string revoke =
        "/v1/ops/direction/devices/0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a02/revoke";
    server.control("refuse", {{"method", "POST"},
                              {"path", QString::fromStdString(revoke)},
                              {"status", 503},
                              {"code", "SERVICE_UNAVAILABLE"},
                              {"title", "Service indisponible."},
                              {"times", 1}});
    // Runs between arranging and triggering: a call with another method and path must neither get
    // the refusal nor use up its single count.
    const Answer other = server.get("/v1/ops/direction/devices", d);
    EXPECT_EQ(other.status, 200) << "another call is served";
    const Answer refused = server.post(revoke, {}, d);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.code(), "SERVICE_UNAVAILABLE");
    EXPECT_EQ(refused.str("title"), "Service indisponible.");
    // Fetches the list afresh on each use, so it reports the server's current state. A device that
    // is not listed also gives false; the first check below expects true, which shows that the
    // device is there.
    const auto active = [&] {
        for (const auto& v :
             server.get("/v1/ops/direction/devices", d).obj.value("devices").toArray())
            if (v.toObject().value("id").toString().endsWith(QStringLiteral("a02")))
                return v.toObject().value("status").toString() == QStringLiteral("ACTIF");
        return false;
    };
    EXPECT_TRUE(active()) << "nothing was done";
    EXPECT_EQ(server.post(revoke, {}, d).status, 200) << "the refusal was for one call";
    EXPECT_FALSE(active());
    // Without a body there is nothing to arrange, and the control path answers 422.
    EXPECT_EQ(server.call("POST", "/_standin/refuse", nullptr).status, 422);
}

// ---- boarding, hold, parcels

TEST_F(StandinTest, CheckInVerdicts) {
    // One account sells the ticket and another checks it in; both sessions use the same device.
    const Session g = server.login("ADJ-G02", "2581");
    const Session c = server.login("ADJ-C01", "3692");
    const Answer sold = server.post("/v1/ops/sales", saleBody("018f-board", "KEL-9ABCD", "46"), g);
    ASSERT_EQ(sold.status, 201);
    const std::string path = "/v1/ops/departures/dep-03/check-in";
    // The first scan uses the QR text from the sale and the next ones the typed code, so both must
    // lead to the same ticket.
    const Answer byQr = server.post(path, {{"qr", sold.str("qr")}}, c);
    EXPECT_EQ(byQr.str("result"), "VERT") << byQr.body;
    EXPECT_TRUE(byQr.obj.value("passenger").toObject().value("boarded").toBool());
    // A refused ticket is a normal verdict with a result and a reason, which is why these checks
    // read the reply's fields and not an error code.
    const Answer twice = server.post(path, {{"code", "KEL-9ABCD"}}, c);
    EXPECT_EQ(twice.str("result"), "ROUGE");
    EXPECT_EQ(twice.str("reason"), "ALREADY_BOARDED");
    const Answer other =
        server.post("/v1/ops/departures/dep-04/check-in", {{"code", "KEL-9ABCD"}}, c);
    // The ticket has already boarded by now, yet the reason is the departure: that check takes
    // precedence over ALREADY_BOARDED.
    EXPECT_EQ(other.str("reason"), "WRONG_DEPARTURE");
    // The reply also points to the departure the ticket was sold for, here number 3.
    EXPECT_EQ(other.obj.value("other").toObject().value("number").toInt(), 3);
    // A code that matches no ticket still gets a red verdict.
    EXPECT_EQ(server.post(path, {{"code", "KEL-ZZZZZ"}}, c).str("result"), "ROUGE");
}

// The batch is posted without an idempotency key, so the clientId of the items is what lets the
// server recognise a repeat.
TEST_F(StandinTest, HoldBatchReplayByClientIdCreatesNothing) {
    const Session s = server.login("ADJ-S01", "4703"); // open drawer in the demo data
    const QJsonObject body{{"departureId", "dep-03"},
                           {"destination", "Man"},
                           {"ownerName", "Kouadio Brou"},
                           {"ownerPhone", "0707998877"},
                           {"method", "CASH"},
                           {"items", QJsonArray{QJsonObject{{"rateId", "rt-val"},
                                                            {"quantity", 2},
                                                            {"clientId", "018f-h1"},
                                                            {"code", "BG-234567"}},
                                                QJsonObject{{"rateId", "rt-riz"},
                                                            {"quantity", 1},
                                                            {"clientId", "018f-h2"},
                                                            {"code", "FR-234567"}}}}};
    const Answer first = server.post("/v1/ops/cargo/batch", body, s);
    ASSERT_EQ(first.status, 201) << first.body;
    ASSERT_EQ(first.arr.size(), 2);
    // The amount covers the whole quantity: two pieces at this rate come to 2000.
    EXPECT_EQ(first.arr[0].toObject().value("amount").toInteger(), 2000);
    // The kind does not appear in the request; the server fills it in for the item.
    EXPECT_EQ(first.arr[1].toObject().value("kind").toString(), "FRET");
    // The bus as an item queued offline carries it: its number ("Car " is the tag's own word).
    EXPECT_EQ(first.arr[0].toObject().value("departure").toObject().value("bus").toString(), "21");
    // Taken after the first batch, so the replays below must leave these counters exactly as they
    // are.
    const QJsonObject before = server.state();
    const Answer again = server.post("/v1/ops/cargo/batch", body, s);
    // Compares the complete arrays, so the ids, the contents and the order of the items must all
    // match the first answer.
    EXPECT_EQ(again.arr, first.arr);
    EXPECT_EQ(server.state().value("cargoItems"), before.value("cargoItems"));
    EXPECT_EQ(server.state().value("cashEntries"), before.value("cashEntries"));

    // The outbox's single-item replay of an item the server already has.
    QJsonObject one{{"departureId", "dep-03"},
                    {"rateId", "rt-val"},
                    {"quantity", 2},
                    {"destination", "Man"},
                    {"ownerName", "Kouadio Brou"},
                    {"method", "CASH"},
                    {"clientId", "018f-h1"},
                    {"code", "BG-234567"},
                    {"recordedOfflineAt", "2026-01-01T08:00:00.000Z"}};
    // This body differs from the batch: it has no owner phone and adds an offline time. The
    // clientId 018f-h1 alone still leads to the item stored first, even through the other path.
    EXPECT_EQ(server.post("/v1/ops/cargo", one, s).str("id"),
              first.arr[0].toObject().value("id").toString());
    EXPECT_EQ(server.state().value("cargoItems"), before.value("cargoItems"));

    // One batch cannot carry the same label twice.
    QJsonObject twice = body;
    // insert() replaces the items of the copy. The clientIds are new, so this is no replay, and
    // the repeated label is what gets refused.
    twice.insert("items", QJsonArray{QJsonObject{{"rateId", "rt-sac"},
                                                 {"quantity", 1},
                                                 {"clientId", "018f-h4"},
                                                 {"code", "BG-456789"}},
                                     QJsonObject{{"rateId", "rt-sac"},
                                                 {"quantity", 1},
                                                 {"clientId", "018f-h5"},
                                                 {"code", "BG-456789"}}});
    EXPECT_EQ(server.post("/v1/ops/cargo/batch", twice, s).code(), "VALIDATION_FAILED");
    // The batch is refused as a whole: the first of the two items is not kept either.
    EXPECT_EQ(server.state().value("cargoItems"), before.value("cargoItems"));

    // A typed price needs the company's free-price switch.
    QJsonObject typed = one;
    // A fresh clientId and code are needed here; with the old ones the server would answer with
    // the stored item before it looked at the price.
    typed.insert("clientId", "018f-h3");
    typed.insert("code", "BG-345678");
    typed.insert("label", "Valise");
    typed.insert("price", 700);
    EXPECT_EQ(server.post("/v1/ops/cargo", typed, s).code(), "CARGO_FREE_PRICE_DISABLED");
}

// Needs its own server because of the start option. Without it the answer follows the order sent,
// as the test above relies on; with it a client has to match items by code or clientId, not by
// position.
TEST(HoldBatchOrder, ReverseCargoBatchAnswersTheItemsLastFirst) {
    Server server({"--reverse-cargo-batch"});
    const Session s = server.login("ADJ-S01", "4703");
    const QJsonObject body{{"departureId", "dep-03"},
                           {"destination", "Man"},
                           {"ownerName", "Kouadio Brou"},
                           {"method", "CASH"},
                           {"items", QJsonArray{QJsonObject{{"rateId", "rt-val"},
                                                            {"quantity", 1},
                                                            {"clientId", "018f-r1"},
                                                            {"code", "BG-R23456"}},
                                                QJsonObject{{"rateId", "rt-sac"},
                                                            {"quantity", 1},
                                                            {"clientId", "018f-r2"},
                                                            {"code", "BG-R34567"}}}}};
    const Answer first = server.post("/v1/ops/cargo/batch", body, s);
    ASSERT_EQ(first.status, 201) << first.body;
    ASSERT_EQ(first.arr.size(), 2);
    // Sent as R23456 then R34567, answered as R34567 then R23456.
    EXPECT_EQ(first.arr[0].toObject().value("code").toString(), "BG-R34567");
    EXPECT_EQ(first.arr[1].toObject().value("code").toString(), "BG-R23456");
    // A replay of the whole batch comes back reversed too.
    const Answer again = server.post("/v1/ops/cargo/batch", body, s);
    EXPECT_EQ(again.arr, first.arr);
}

// Follows one parcel through registration, loading, receipt and delivery. The steps build on each
// other, so their order matters, and refused attempts in between show that they do not move the
// parcel on.
TEST_F(StandinTest, ParcelTravelsFromRegistrationToDelivery) {
    const Session m = server.login("ADJ-M01", "5814");
    // Sender and recipient start with the same number so that the first attempt is refused; the
    // recipient's is then replaced in the same body.
    QJsonObject body{{"toStationId", "st-bke"},
                     {"size", "PETIT"},
                     {"nature", "Carton"},
                     {"senderName", "Aya Konan"},
                     {"senderPhone", "0707111222"},
                     {"recipientName", "Issa Bamba"},
                     {"recipientPhone", "0707111222"},
                     {"payment", "PORT_DU"}};
    EXPECT_EQ(server.post("/v1/ops/parcels", body, m).code(), "PARCEL_SAME_PHONE");
    // The number is written with spaces, which registration accepts.
    body.insert("recipientPhone", "05 05 33 44 55");
    const Answer reg = server.post("/v1/ops/parcels", body, m);
    ASSERT_EQ(reg.status, 201) << reg.body;
    const QString code = reg.str("code");
    const QString withdrawal = reg.str("withdrawalCode");
    EXPECT_EQ(reg.num("price"), 2000);
    EXPECT_EQ(withdrawal.size(), 4);
    // The withdrawal code is given out in the registration answer; a later look at the parcel
    // leaves the member out altogether.
    EXPECT_FALSE(
        server.get("/v1/ops/parcels/" + code.toStdString(), m).obj.contains("withdrawalCode"));

    // Loaded on the Korhogo coach in loading, which stops at Bouaké.
    const Answer loaded =
        server.post("/v1/ops/departures/dep-07/parcels/load", {{"code", code}}, m);
    EXPECT_EQ(loaded.str("result"), "LOADED") << loaded.body;
    // Loading the same parcel twice on the same departure is reported as ALREADY, not as an error.
    EXPECT_EQ(
        server.post("/v1/ops/departures/dep-07/parcels/load", {{"code", code}}, m).str("result"),
        "ALREADY");
    // This parcel comes from the demo data, not from the registration above.
    EXPECT_EQ(server.post("/v1/ops/departures/dep-03/parcels/load", {{"code", "CL-4K7M2Q"}}, m)
                  .str("result"),
              "WRONG_DEPARTURE");

    // Has to come before the login, which uses this device.
    server.control("authorize-device", {{"deviceId", QString::fromStdString(kNewDevice)}});
    const Session b = server.login("BKE-M01", "9258", kNewDevice);
    // The parcel is on its way to st-bke, so the agent who registered it cannot receive it. The
    // reply withholds the parcel's details by sending null.
    const Answer elsewhere = server.post("/v1/ops/parcels/receive", {{"code", code}}, m);
    EXPECT_EQ(elsewhere.str("result"), "WRONG_STATION");
    EXPECT_TRUE(elsewhere.obj.value("parcel").isNull()) << elsewhere.body;
    EXPECT_EQ(server.post("/v1/ops/parcels/receive", {{"code", code}}, b).str("result"),
              "RECEIVED");

    const std::string deliver = "/v1/ops/parcels/" + code.toStdString() + "/deliver";
    // Picks a code that is sure to be wrong: normally 1234, but 4321 if the real code happens to
    // be 1234.
    const QJsonObject wrong{{"withdrawalCode", withdrawal == "1234" ? "4321" : "1234"},
                            {"receiverName", "Issa Bamba"},
                            {"method", "CASH"}};
    // Port dû: Bouaké's mail agent has no open drawer yet.
    EXPECT_EQ(server.post(deliver, wrong, b).code(), "NO_OPEN_CASH_SESSION");
    // The same wrong code gets a different refusal before and after this line, so the open drawer
    // is checked ahead of the withdrawal code.
    ASSERT_EQ(server.post("/v1/ops/cash/open", {{"openingFloat", 0}}, b).status, 201);
    EXPECT_EQ(server.post(deliver, wrong, b).code(), "WITHDRAWAL_CODE_INVALID");
    QJsonObject right = wrong;
    right.insert("withdrawalCode", withdrawal);
    const Answer done = server.post(deliver, right, b);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.str("status"), "RETIRE");
    // Payment was left to the recipient at registration, so delivery is what marks the parcel as
    // paid.
    EXPECT_TRUE(done.obj.value("paid").toBool());
    // The 2000 quoted at registration lands in the drawer of the agent who delivers, not in that
    // of the one who registered.
    EXPECT_EQ(
        server.get("/v1/ops/cash", b).obj.value("totals").toObject().value("parcels").toInteger(),
        2000);
}

// Parcels have no clientId in their body, so a repeat is recognised by the Idempotency-Key header.
TEST_F(StandinTest, ParcelRegistrationRepeatedUnderItsKeyRegistersOnce) {
    const Session m = server.login("ADJ-M01", "5814");
    // Paid in cash by the sender, so registration itself must add a cash entry; the counters below
    // depend on it.
    const QJsonObject body{{"toStationId", "st-bke"},
                           {"size", "PETIT"},
                           {"nature", "Carton"},
                           {"senderName", "Aya Konan"},
                           {"senderPhone", "0707111222"},
                           {"recipientName", "Issa Bamba"},
                           {"recipientPhone", "0505334455"},
                           {"payment", "PORT_PAYE"},
                           {"method", "CASH"}};
    const QJsonObject before = server.state();
    const Answer first = server.post("/v1/ops/parcels", body, m, "key-parcel-1");
    ASSERT_EQ(first.status, 201) << first.body;
    const Answer again = server.post("/v1/ops/parcels", body, m, "key-parcel-1");
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.str("code"), first.str("code"));
    // The withdrawal code is the same as well, so the repeat returns the first result and does not
    // draw a new code.
    EXPECT_EQ(again.str("withdrawalCode"), first.str("withdrawalCode"));
    const QJsonObject after = server.state();
    // Two posts, one effect: one parcel, one text message and one cash entry more than before.
    EXPECT_EQ(after.value("parcels").toInteger(), before.value("parcels").toInteger() + 1);
    EXPECT_EQ(after.value("sms").toInteger(), before.value("sms").toInteger() + 1);
    EXPECT_EQ(after.value("cashEntries").toInteger(), before.value("cashEntries").toInteger() + 1);
    // Another key is another parcel.
    EXPECT_NE(server.post("/v1/ops/parcels", body, m, "key-parcel-2").str("code"),
              first.str("code"));
    EXPECT_EQ(server.state().value("parcels").toInteger(), before.value("parcels").toInteger() + 2);
}

// ---- faults

TEST(Faults, Fail500AnswersBeforeDoingAnything) {
    // A rate of 1 fails the calls below without leaving it to chance.
    Server s({"--fail-500", "1"});
    ASSERT_GT(s.port(), 0);
    const Answer a = s.call("GET", "/v1/health");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.code(), "INTERNAL_ERROR");
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470").status, 500);
    // The state is still readable at this rate, so the control paths are exempt from the fault. No
    // token exists, so the login failed before its handler did anything.
    EXPECT_EQ(s.state().value("accessTokens").toInteger(), 0) << "nothing was done";
}

// A drop stands for an answer lost on the way back: the client sees status 0 while the server has
// kept the change.
TEST(Faults, DropsHideOnlyCommittedChanges) {
    Server s({"--drop-after-commit", "1"});
    ASSERT_GT(s.port(), 0);
    // The login is a change: it is committed (a session exists) but never answered.
    EXPECT_EQ(s.tryLogin("ADJ-G02", "2581").status, 0);
    EXPECT_EQ(s.state().value("accessTokens").toInteger(), 1);
    // Reads and refusals are answered.
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
    const qint64 sales = s.state().value("sales").toInteger();
    // The access token is made up, so the sale is refused. A refusal commits nothing, hence it is
    // answered even at a drop rate of 1.
    const Answer refused =
        s.post("/v1/ops/sales", saleBody("018f-d1", "KEL-ABCDE", "47"), Session{"x", "", kDevice});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(s.state().value("sales").toInteger(), sales);
}

// The server starts without faults, so the login is answered; the rate is then changed through the
// control path of the running process.
TEST(Faults, DropsCanBeSwitchedOnAndOffWhileRunning) {
    Server s;
    ASSERT_GT(s.port(), 0);
    const Session g = s.login("ADJ-G02", "2581");
    const QJsonObject on{{"dropAfterCommit", 1}};
    // Uses call() and not control() because the reply is examined: it reports the rate now in
    // force.
    const Answer set = s.call("POST", "/_standin/faults", &on);
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.obj.value("dropAfterCommit").toDouble(), 1.0);
    const QJsonObject expense{{"amount", 500}, {"label", "Eau"}};
    const qint64 entries = s.state().value("cashEntries").toInteger();
    EXPECT_EQ(s.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_EQ(s.state().value("cashEntries").toInteger(), entries + 1) << "committed";
    EXPECT_EQ(s.get("/v1/ops/me", g).status, 200) << "reads are answered";

    s.control("faults", {{"dropAfterCommit", 0}});
    // The same expense again, now answered: switching the rate back to 0 takes effect on the next
    // call.
    EXPECT_EQ(s.post("/v1/ops/cash/expenses", expense, g).status, 201);
    // The rate is a number from 0 to 1: 1.5 is too high, -0.1 too low, and a string is not a
    // number.
    for (const QJsonValue& bad : {QJsonValue(1.5), QJsonValue(-0.1), QJsonValue("all")}) {
        const QJsonObject body{{"dropAfterCommit", bad}};
        EXPECT_EQ(s.call("POST", "/_standin/faults", &body).status, 422);
    }
    EXPECT_EQ(s.call("POST", "/_standin/faults", nullptr).status, 422) << "a JSON body is needed";
}

// Plays a client that repeats a sale until it hears back. At a rate of 0.5 some answers are lost,
// yet one sale must be the result.
TEST(Faults, DroppedSaleIsCommittedOnceWhateverTheReplays) {
    Server s({"--drop-after-commit", "0.5", "--seed", "3"});
    ASSERT_GT(s.port(), 0);
    // Sign in, retrying while the answer is lost.
    Session g;
    // Twenty tries bound the loop. If drops are independent at one half, losing every answer has a
    // chance of about one in a million.
    for (int i = 0; i < 20 && g.access.empty(); ++i) {
        const Answer a = s.tryLogin("ADJ-G02", "2581");
        if (a.status == 200)
            g = {a.str("accessToken").toStdString(), a.str("refreshToken").toStdString(), kDevice};
    }
    ASSERT_FALSE(g.access.empty());
    const qint64 sales = s.state().value("sales").toInteger();
    const QJsonObject body = saleBody("018f-drop", "KEL-BCDEF", "48");
    Answer a;
    int lost = 0;
    // Stops at the first answer of whatever status. The body and the key stay the same throughout,
    // which is what makes the repeats harmless.
    for (int i = 0; i < 20 && a.status == 0; ++i) {
        a = s.post("/v1/ops/sales", body, g, "key-drop");
        // Counts what the client saw as lost, to be compared with the server's own journal below.
        lost += a.status == 0 ? 1 : 0;
    }
    // A replay is answered with 201 like the first attempt, so the client cannot tell which of its
    // posts made the sale.
    ASSERT_EQ(a.status, 201);
    EXPECT_EQ(a.str("seat"), "48");
    EXPECT_EQ(s.state().value("sales").toInteger(), sales + 1);
    // Each attempt was journalled; the lost ones are marked.
    const Answer journal = s.call("GET", "/_standin/requests");
    // The path filter leaves out logins dropped in the loop above. If two sales posts were lost
    // and the third answered, both counts are 2.
    int dropped = 0;
    for (const auto& e : journal.obj.value("requests").toArray())
        dropped += e.toObject().value("path").toString() == "/v1/ops/sales" &&
                   e.toObject().value("dropped").toBool();
    EXPECT_EQ(dropped, lost);
}

TEST(Faults, SeedMakesTheDropsRepeatable) {
    // Starts a new server per run, so the drop sequence begins afresh from the seed, and writes 16
    // calls as text: x for a lost answer, a dot for one that came.
    auto pattern = [](const char* seed) {
        Server s({"--drop-after-commit", "0.5", "--seed", seed});
        std::string out;
        for (int i = 0; i < 16; ++i)
            out +=
                s.call("POST", "/v1/auth/logout", nullptr, {{"X-Device-Id", kDevice}}).status == 0
                    ? 'x'
                    : '.';
        return out;
    };
    const std::string a = pattern("11");
    EXPECT_EQ(a, pattern("11"));
    // Both outcomes must occur; otherwise two runs that drop nothing, or everything, would match
    // without showing that the seed matters.
    EXPECT_NE(a.find('x'), std::string::npos);
    EXPECT_NE(a.find('.'), std::string::npos);
}

// The path option is a pattern, anchored here at both ends, and the limit counts the faults
// actually struck.
TEST(Faults, PathAndLimitNarrowWhatIsFaulted) {
    Server s({"--fail-500", "1", "--fault-path", "^/v1/health$", "--fault-limit", "2"});
    ASSERT_GT(s.port(), 0);
    // Another path is never faulted and spends nothing of the limit.
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470").status, 200);
    // With a fault rate of 1 and a limit of 2, this call and the next use up the limit.
    EXPECT_EQ(s.call("GET", "/v1/health").status, 500);
    EXPECT_EQ(s.call("GET", "/v1/health").status, 500);
    // The limit is spent: the same path is answered again.
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
}

// A garbled answer differs from a drop: the client gets a status and a body, but the body cannot
// be parsed.
TEST(Faults, GarbledAnswersFollowACommittedChange) {
    Server s({"--garble-after-commit", "1"});
    ASSERT_GT(s.port(), 0);
    // The login is committed (a session exists) but its answer is no JSON.
    const Answer a = s.tryLogin("ADJ-G02", "2581");
    EXPECT_EQ(a.status, 200);
    // rfind with position 0 is a "starts with" test.
    EXPECT_EQ(a.body.rfind("<html>", 0), 0u);
    EXPECT_EQ(s.state().value("accessTokens").toInteger(), 1);
    // Reads are answered as they are.
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
    EXPECT_FALSE(s.call("GET", "/v1/health").obj.isEmpty());
}

// Checks a lower bound only, since a busy machine may take longer than the 300 ms asked for.
TEST(Faults, LatencyDelaysEveryCall) {
    Server s({"--latency-ms", "300"});
    ASSERT_GT(s.port(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// Each armed fault strikes the calls of its method and path it was armed for, then is spent;
// other calls are served as usual.
TEST_F(StandinTest, ArmedFaultsStrikeTheirCallsOnly) {
    // Logs in before any fault is armed; the armed faults below match the expenses path alone.
    const Session g = server.login("ADJ-G02", "2581");
    const QJsonObject expense{{"amount", 500}, {"label", "Péage"}};
    // Each fault below is judged by this counter. Measured from the start it goes 0, 2, 3, 4, 4,
    // 5, 6, which shows which faults let the handler commit.
    auto entries = [&] { return server.state().value("cashEntries").toInteger(); };
    // Takes the fault by value so that it can add the method and path. Where times is left out,
    // the fault is good for one call.
    auto arm = [&](QJsonObject fault) {
        fault.insert("method", "POST");
        fault.insert("path", "/v1/ops/cash/expenses");
        server.control("arm", fault);
    };
    const qint64 before = entries();

    arm({{"fault", "fail500"}});
    const Answer failed = server.post("/v1/ops/cash/expenses", expense, g);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.code(), "INTERNAL_ERROR");
    EXPECT_EQ(entries(), before) << "nothing was done";

    // Two drops are armed, and the read between them goes to another path, so it does not use one
    // up.
    arm({{"fault", "drop"}, {"times", 2}});
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_EQ(server.get("/v1/ops/cash", g).status, 200) << "another path is answered";
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_EQ(entries(), before + 2) << "dropped answers are committed";

    // The change is committed, then the connection is held for 1.5 s and ends without an answer.
    // That is well below the client's 5 s read timeout, so the wait ends on the server's side.
    arm({{"fault", "hang"}, {"holdMs", 1500}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(entries(), before + 3);

    // Unlike the hang, the delayed answer does arrive, with the handler's normal 201.
    arm({{"fault", "slow"}, {"holdMs", 800}});
    const auto slowStart = std::chrono::steady_clock::now();
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 201) << "answered late";
    EXPECT_GE(std::chrono::steady_clock::now() - slowStart, std::chrono::milliseconds(800));
    EXPECT_EQ(entries(), before + 4);

    // The status and body are given by the test and replace the handler, so the expense is not
    // recorded although the client sees a 200.
    arm({{"fault", "answer"}, {"status", 200}, {"body", "{\"unexpected\":true}"}});
    const Answer canned = server.post("/v1/ops/cash/expenses", expense, g);
    EXPECT_EQ(canned.status, 200);
    EXPECT_EQ(canned.body, "{\"unexpected\":true}");
    EXPECT_EQ(entries(), before + 4) << "a canned answer does nothing";

    arm({{"fault", "garble"}});
    const Answer garbled = server.post("/v1/ops/cash/expenses", expense, g);
    EXPECT_EQ(garbled.status, 201) << "the handler's own status";
    EXPECT_EQ(garbled.body.rfind("<html>", 0), 0u) << garbled.body;
    // A body that is not JSON leaves the parsed object empty, which is what a client has to cope
    // with here.
    EXPECT_TRUE(garbled.obj.isEmpty());
    EXPECT_EQ(entries(), before + 5) << "committed";
    // The size option sets the length of the garbled body exactly, here 200000 bytes.
    arm({{"fault", "garble"}, {"bytes", 200000}});
    const Answer padded = server.post("/v1/ops/cash/expenses", expense, g);
    EXPECT_EQ(padded.status, 201);
    EXPECT_EQ(padded.body.size(), 200000u);
    EXPECT_EQ(entries(), before + 6);

    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 201) << "all spent";
    // Adds one for each journal entry marked as dropped.
    int dropped = 0;
    for (const auto& e : server.call("GET", "/_standin/requests").obj.value("requests").toArray())
        dropped += e.toObject().value("dropped").toBool();
    // Two from the drop and one from the hang; the failed, slow, canned and garbled calls did get
    // an answer and are not marked.
    EXPECT_EQ(dropped, 3);
    // The method and fault are ones accepted above; it is the path without its /v1 prefix that is
    // refused.
    const QJsonObject bad{{"method", "POST"}, {"path", "/ops/cash"}, {"fault", "drop"}};
    EXPECT_EQ(server.call("POST", "/_standin/arm", &bad).status, 422);
}

// ---- control surface and demo data

TEST_F(StandinTest, ResetReseedsAndForgetsSessions) {
    const Session g = server.login("ADJ-G02", "2581");
    // Taken after the login, so it already counts a token; that is why the later comparison looks
    // at the sales and not at the whole state.
    const QJsonObject seeded = server.state();
    ASSERT_EQ(server.post("/v1/ops/sales", saleBody("018f-r", "KEL-CDEFG", "49"), g).status, 201);
    // Makes sure the sale really changed the counter, or the check after the reset would prove
    // nothing.
    EXPECT_NE(server.state().value("sales"), seeded.value("sales"));
    server.control("reset");
    const QJsonObject after = server.state();
    EXPECT_EQ(after.value("sales"), seeded.value("sales"));
    EXPECT_EQ(after.value("accessTokens").toInteger(), 0);
    // The client still holds its token, but the reset has made the server forget it.
    EXPECT_EQ(server.get("/v1/ops/me", g).status, 401);
}

// The date is fixed by a start option, so the test does not depend on the day it runs.
TEST(DemoData, TodaysDeparturesCoverEveryStatus) {
    Server s({"--today", "2026-03-14"});
    ASSERT_GT(s.port(), 0);
    const Session g = s.login("ADJ-G01", "1470");
    const Answer list = s.get("/v1/ops/departures?date=2026-03-14", g);
    QStringList statuses;
    for (const auto& d : list.arr) {
        statuses << d.toObject().value("status").toString();
        // Checks each listed departure, so the date filter must not let another day through.
        EXPECT_TRUE(d.toObject().value("departureAt").toString().startsWith("2026-03-14T"));
    }
    for (const char* st : {"PROGRAMME", "EMBARQUEMENT", "RETARDE", "PARTI", "ARRIVE", "ANNULE"})
        EXPECT_TRUE(statuses.contains(QLatin1String(st))) << st;
    // The demo departures are not repeated on the next day: the list is empty, not an error.
    EXPECT_TRUE(s.get("/v1/ops/departures?date=2026-03-15", g).arr.isEmpty());
    // The date is required; leaving it out does not fall back to the current day.
    EXPECT_EQ(s.get("/v1/ops/departures", g).code(), "VALIDATION_FAILED");
}

// Three calls are made and read back from the journal: a sale, a logout and a login. Bodies are
// kept as sent, except that tokens and PINs are replaced.
TEST_F(StandinTest, JournalKeepsRequestsAsSentWithoutSecrets) {
    const Session g = server.login("ADJ-G02", "2581");
    // Marks the point from which the journal is read, so the login above is left out of the count
    // of three.
    const qint64 since = server.state().value("lastRequest").toInteger();
    // Raw text, so the member order the client chose is what a test sees.
    const std::string raw =
        R"({"departureId":"dep-03","destination":"Man","passengerName":"Awa","method":"CASH","clientId":"018f-j","code":"KEL-DEFGH"})";
    // Uses the HTTP client directly because call() goes through QJsonObject, which writes members
    // sorted by key and would lose the order under test.
    httplib::Client cli("127.0.0.1", server.port());
    httplib::Headers h = Server::auth(g);
    h.emplace("Idempotency-Key", "key-journal");
    ASSERT_EQ(cli.Post("/v1/ops/sales", h, raw, "application/json")->status, 201);
    const QJsonObject logout{{"refreshToken", QString::fromStdString(g.refresh)}};
    server.call("POST", "/v1/auth/logout", &logout, Server::auth(g));
    server.tryLogin("ADJ-G02", "2581");

    const QJsonArray all = server.call("GET", "/_standin/requests?since=" + std::to_string(since))
                               .obj.value("requests")
                               .toArray();
    ASSERT_EQ(all.size(), 3);
    const QJsonObject sale = all[0].toObject();
    EXPECT_EQ(sale.value("body").toString().toStdString(), raw);
    EXPECT_EQ(sale.value("idempotencyKey").toString(), "key-journal");
    EXPECT_EQ(sale.value("deviceId").toString().toStdString(), kDevice);
    // The journal tells that a bearer token was sent, as a flag.
    EXPECT_TRUE(sale.value("bearer").toBool());
    EXPECT_EQ(sale.value("status").toInt(), 201);
    // The token is replaced by "sha256:" and the first 16 of the hash's 64 hex digits. The same
    // token gives the same text, so a test can still recognise it.
    const QString fingerprint =
        "sha256:" +
        QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(g.refresh),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16));
    EXPECT_EQ(all[1].toObject().value("body").toString(),
              "{\"refreshToken\":\"" + fingerprint + "\"}");
    const QString login = all[2].toObject().value("body").toString();
    EXPECT_FALSE(login.contains("2581"));
    // The PIN is replaced by a fixed mask and, unlike the token, leaves no fingerprint.
    EXPECT_TRUE(login.contains("\"pin\":\"****\""));
    // A login carries no Authorization header, so the flag must be false here.
    EXPECT_FALSE(all[2].toObject().value("bearer").toBool());
}

TEST_F(StandinTest, UnknownPathsAnswerAJsonError) {
    const Session g = server.login("ADJ-G01", "1470");
    const Answer a = server.get("/v1/ops/nothing-here", g);
    // Both the status and the JSON code are checked, so a bare 404 without a JSON body would fail.
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.code(), "NOT_FOUND");
    // The path is known here and the id is not, so the code names the missing record instead of
    // the general NOT_FOUND.
    EXPECT_EQ(server.get("/v1/ops/departures/dep-xx", g).code(), "DEPARTURE_NOT_FOUND");
}

} // namespace
