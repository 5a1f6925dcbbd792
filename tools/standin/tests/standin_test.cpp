// Drives ovra-standin as a child process: its command line, the variations of its answers,
// sign-in, devices, tokens, sales and the cash drawer.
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

// ---- start-up and command line

TEST(CommandLine, AnnouncesItsPortAndStopsCleanlyOnSigterm) {
    // The port comes from the child itself, so a port above 0 means that start-up got as far as
    // serving. The exit status 0 from stop() shows that the process ended by its own path and was
    // not killed by the signal.
    Server s;
    ASSERT_GT(s.port(), 0);
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
    EXPECT_EQ(s.stop(), 0);
}

// The list mixes the wildcard address, private network addresses and a host name, since each could
// be turned down by a different check. All of them must end the process before it serves anything.
TEST(CommandLine, RefusesHostsOutsideLoopback) {
    for (const char* host : {"0.0.0.0", "10.1.2.3", "192.168.1.10", "example.org"}) {
        // Zero has two meanings here: as an argument it asks for any free port, so that only the
        // host can be at fault, while in l.port it means that no port was announced.
        const Launch l = launch({"--port", "0", "--host", host});
        EXPECT_EQ(l.port, 0) << host;
        EXPECT_EQ(waitExit(l.pid), 2) << host;
    }
}

// Each row has one wrong option: a number out of range, a thirteenth month, a word where a number
// belongs, a pattern that does not compile, or a word outside the choices of that option. A value
// may be good elsewhere: "null" suits --optional-members but not --unused-bodies. Each must stop
// the start with exit status 2, with no fallback to a default.
TEST(CommandLine, RejectsBadValues) {
    // The first row spells out its type because the element type of the braced list is deduced
    // from it; the bare braces of the other rows cannot give one.
    for (std::vector<std::string> args : {std::vector<std::string>{"--fail-500", "1.5"},
                                          {"--drop-after-commit", "-0.1"},
                                          {"--today", "2026-13-01"},
                                          {"--port", "abc"},
                                          {"--fault-path", "(unclosed"},
                                          {"--fault-limit", "-2"},
                                          {"--optional-members", "some"},
                                          {"--unused-bodies", "null"},
                                          {"--health", "json"},
                                          {"--fail-first-replay", "404"},
                                          {"--no-such-option"}}) {
        const Launch l = launch(args);
        EXPECT_EQ(l.port, 0) << args[0];
        EXPECT_EQ(waitExit(l.pid), 2) << args[0];
    }
}

// ---- answers that vary within the contract

// Every object of `v`, at any depth, passes `check`.
bool everyObject(const QJsonValue& v, const std::function<bool(const QJsonObject&)>& check) {
    // Scalars and empty containers pass without a call to check, so a caller that wants proof must
    // first make sure that there is something to look at.
    if (v.isArray()) {
        // The array is kept in a local because toArray() returns a new value on each call, and
        // begin() and end() must come from the same one.
        const QJsonArray a = v.toArray();
        return std::all_of(a.begin(), a.end(),
                           [&](const QJsonValue& x) { return everyObject(x, check); });
    }
    if (!v.isObject())
        return true;
    // The object is tested before its members, and the first failure ends the walk. As with the
    // array, one local copy supplies both iterators.
    const QJsonObject o = v.toObject();
    if (!check(o))
        return false;
    // Iterating a QJsonObject this way yields the values and not the keys, so each member's value
    // can go straight back into the recursion.
    return std::all_of(o.begin(), o.end(),
                       [&](const QJsonValue& x) { return everyObject(x, check); });
}

// Whether any object of `v`, at any depth, passes `check`.
bool someObject(const QJsonValue& v, const std::function<bool(const QJsonObject&)>& check) {
    // Some object passes exactly when not every object fails. For a value without objects
    // everyObject is true, so this gives false.
    return !everyObject(v, [&](const QJsonObject& o) { return !check(o); });
}

// Returns the plain httplib result for tests that look at headers such as Transfer-Encoding. It is
// empty when the connection fails, so a caller must test it before using the response.
httplib::Result rawGet(const Server& s, const std::string& path, const Session& session) {
    httplib::Client cli("127.0.0.1", s.port());
    cli.set_read_timeout(5, 0);
    return cli.Get(path, Server::auth(session));
}

// Takes the date from the server's state and not from this machine's clock, so a query for
// departures matches the day the server believes it is.
std::string today(const Server& s) {
    return s.state().value("today").toString().toStdString();
}

TEST(Variations, ExtraMembersGoIntoEveryObjectAtEveryDepth) {
    Server s({"--extra-members"});
    const Session g = s.login("ADJ-G02", "2581");
    const Answer list = s.get("/v1/ops/departures?date=" + today(s), g);
    ASSERT_EQ(list.status, 200);
    // everyObject holds for an empty array, so without this check the test below would pass with
    // no departure at all.
    ASSERT_FALSE(list.arr.isEmpty());
    // The departures, their stations, bus and seats: each has the member no reader knows.
    EXPECT_TRUE(everyObject(list.arr, [](const QJsonObject& o) {
        return o.contains(QStringLiteral("standinExtra")) ||
               o.contains(QStringLiteral("items")); // the unknown member itself
    }));
    // Names one nested object outright, so the check at depth does not rest only on the walk
    // above, which lets objects with "items" through.
    EXPECT_TRUE(list.arr[0].toObject().value("bus").toObject().contains("standinExtra"));
    const Answer me = s.get("/v1/ops/me", g);
    EXPECT_TRUE(me.obj.contains("standinExtra")) << me.body;
    // The prices of a destination by size are data, not members: left as they are.
    const Answer rates = s.get("/v1/ops/parcels/rates", s.login("ADJ-M01", "5814"));
    ASSERT_EQ(rates.status, 200) << rates.body;
    EXPECT_FALSE(rates.arr[0].toObject().value("prices").toObject().contains("standinExtra"));
}

// Three servers run side by side: the plain one gives the baseline, and the other two show the two
// ways of sending a member that has no value.
TEST(Variations, OptionalMembersAreLeftOutOrSentAsNull) {
    Server plain;
    Server absent({"--optional-members", "absent"});
    Server null({"--optional-members", "null"});
    // Looks only at an object's own members; someObject brings it to every depth.
    const auto hasNull = [](const QJsonObject& o) {
        return std::any_of(o.begin(), o.end(), [](const QJsonValue& v) { return v.isNull(); });
    };
    const Answer asIs =
        plain.get("/v1/ops/departures?date=" + today(plain), plain.login("ADJ-G02", "2581"));
    // This guards the test itself: if the baseline had no null, finding none in the "absent"
    // answer would prove nothing.
    ASSERT_TRUE(someObject(asIs.arr, hasNull)) << "the demo data has null members";
    const Answer left =
        absent.get("/v1/ops/departures?date=" + today(absent), absent.login("ADJ-G02", "2581"));
    // Leaving out members must not leave out departures, so the two lists have to be equally long.
    ASSERT_EQ(left.arr.size(), asIs.arr.size());
    EXPECT_FALSE(someObject(left.arr, hasNull));

    // A parcel's withdrawal code, left out otherwise, comes as null.
    const Session m = null.login("ADJ-M01", "5814");
    const Answer parcels = null.get("/v1/ops/parcels", m);
    ASSERT_EQ(parcels.status, 200) << parcels.body;
    EXPECT_TRUE(someObject(parcels.obj, [](const QJsonObject& o) {
        return o.contains("withdrawalCode") && o.value("withdrawalCode").isNull();
    })) << parcels.body;
}

// The option changes only what is sent back. Recording an expense has to count as one cash entry
// whether the answer is an empty 204, an empty object or an empty array.
TEST(Variations, UnusedAnswersComeWithTheBodyAsked) {
    const QJsonObject expense{{"amount", 500}, {"label", "Péage"}};
    for (const char* body : {"204", "{}", "[]"}) {
        SCOPED_TRACE(body);
        Server s({"--unused-bodies", body});
        // This account already has an open drawer in the demo data, so the expense can be posted
        // without opening one.
        const Session g = s.login("ADJ-G02", "2581");
        const qint64 before = s.state().value("cashEntries").toInteger();
        const Answer a = s.post("/v1/ops/cash/expenses", expense, g);
        // With "204" the status itself changes and the body is empty; with "{}" or "[]" the status
        // stays 201 and the body is exactly those two characters.
        EXPECT_EQ(a.status, std::string(body) == "204" ? 204 : 201);
        EXPECT_EQ(a.body, std::string(body) == "204" ? "" : body);
        EXPECT_EQ(s.state().value("cashEntries").toInteger(), before + 1) << "done all the same";
        // An answer the client reads is as ever.
        const Answer cash = s.get("/v1/ops/cash", g);
        EXPECT_EQ(cash.status, 200);
        EXPECT_TRUE(cash.obj.contains("id")) << cash.body;
    }
}

// The health answer is not JSON here, so the test uses a bare httplib client and compares the body
// as text.
TEST(Variations, HealthAnswersTextOrNothing) {
    for (const auto& [option, status, body] :
         {std::tuple{"text", 200, "ok"}, std::tuple{"204", 204, ""}}) {
        SCOPED_TRACE(option);
        Server s({"--health", option});
        httplib::Client cli("127.0.0.1", s.port());
        const auto r = cli.Get("/v1/health");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status);
        EXPECT_EQ(r->body, body);
        if (status == 200) {
            // rfind with start 0 can match only at the beginning, so this is a prefix test: it
            // accepts "text/plain" with or without a charset after it. The 204 answer has no body
            // and so no type to check.
            EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
        }
    }
}

// The three switches are set together to show that they combine. They touch headers and transfer
// only, and the body must still parse to a non-empty array once the client has joined the chunks.
TEST(Variations, CharsetChunksAndClosedConnections) {
    Server s({"--charset", "--chunked", "--connection-close"});
    const Session g = s.login("ADJ-G02", "2581");
    const auto r = rawGet(s, "/v1/ops/departures?date=" + today(s), g);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(r->get_header_value("Connection"), "close");
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).array().isEmpty());
}

// Each case gets its own server, because all of them use the same keys, ticket codes and seats and
// would otherwise collide with the sales of the case before.
TEST(Variations, AReplayedItemsFirstTryFailsOnceAndDoesNothing) {
    struct Case {
        const char* value;
        int status;
        const char* code; // of a JSON body; none for a page of text
    };
    for (const Case c : {Case{"503", 503, nullptr}, Case{"500", 500, "INTERNAL_ERROR"},
                         Case{"in-progress", 409, "IDEMPOTENCY_IN_PROGRESS"}}) {
        SCOPED_TRACE(c.value);
        Server s({"--fail-first-replay", c.value});
        const Session g = s.login("ADJ-G02", "2581");
        QJsonObject replay = saleBody("018f-r1", "KEL-4567R", "41");
        // This member is what makes the sale a replay. The sale with key k-r2 further down lacks
        // it and is accepted on its first try.
        replay.insert("soldOfflineAt", "2026-01-01T08:00:00.000Z");
        const qint64 sales = s.state().value("sales").toInteger();
        // The failed try must leave no trace under its key: the same body and key are sent again
        // below and have to give 201, not a repeat of the failure.
        const Answer first = s.post("/v1/ops/sales", replay, g, "key-r1");
        EXPECT_EQ(first.status, c.status) << first.body;
        // A null code marks the case whose body is a page of text, where there is no JSON code to
        // compare.
        if (c.code) {
            EXPECT_EQ(first.code(), c.code);
        }
        EXPECT_EQ(s.state().value("sales").toInteger(), sales) << "nothing done";
        EXPECT_EQ(s.post("/v1/ops/sales", replay, g, "key-r1").status, 201);
        EXPECT_EQ(s.state().value("sales").toInteger(), sales + 1);
        // A sale made online goes through at once.
        EXPECT_EQ(s.post("/v1/ops/sales", saleBody("018f-r2", "KEL-4567S", "42"), g, "k-r2").status,
                  201);
        // A hold item's replay likewise fails once.
        const Session b = s.login("ADJ-S01", "4703");
        // recordedOfflineAt plays the part for a hold item that soldOfflineAt plays for a sale.
        // The sale's replay has already failed once on this server, so the failure below shows
        // that first tries are counted per item and not once per server.
        const QJsonObject item{{"departureId", "dep-03"},
                               {"rateId", "rt-val"},
                               {"quantity", 1},
                               {"destination", "Man"},
                               {"ownerName", "Kouadio Brou"},
                               {"method", "CASH"},
                               {"clientId", "018f-h9"},
                               {"code", "BG-234569"},
                               {"recordedOfflineAt", "2026-01-01T08:00:00.000Z"}};
        EXPECT_EQ(s.post("/v1/ops/cargo", item, b).status, c.status);
        EXPECT_EQ(s.post("/v1/ops/cargo", item, b).status, 201);
    }
}

// ---- sign-in and devices

TEST_F(StandinTest, LoginRefusals) {
    struct Case {
        std::string matricule, pin, device;
        int status;
        const char* code;
    } cases[] = {
        {"ADJ-G01", "0000", kDevice, 401, "AUTH_INVALID_CREDENTIALS"},
        {"ADJ-X99", "1470", kDevice, 401, "AUTH_INVALID_CREDENTIALS"},
        {"ADJ-G09", "1111", kDevice, 401, "AUTH_INVALID_CREDENTIALS"}, // disabled account
        {"ADJ-G01", "1470", kNewDevice, 403, "AUTH_DEVICE_UNKNOWN"},
        {"ADJ-G01", "1470", "", 403, "AUTH_DEVICE_UNKNOWN"},
        {"ADJ-G01", "1470", kRevokedDevice, 403, "DEVICE_REVOKED"},
    };
    // An unknown matricule and a disabled account get the same answer as a wrong PIN, so the reply
    // does not tell which it was. With the right PIN the device decides: an unknown or empty one
    // gives AUTH_DEVICE_UNKNOWN, a revoked one DEVICE_REVOKED.
    for (const Case& c : cases) {
        const Answer a = server.tryLogin(c.matricule, c.pin, c.device);
        EXPECT_EQ(a.status, c.status) << c.matricule << " " << c.device;
        EXPECT_EQ(a.code(), c.code) << c.matricule << " " << c.device;
        // A refusal must not carry a token alongside its error code.
        EXPECT_FALSE(a.obj.contains("accessToken"));
    }
    // The matricule is matched trimmed and upper-cased.
    EXPECT_EQ(server.tryLogin("  adj-g01 ", "1470").status, 200);
}

TEST_F(StandinTest, RepeatedWrongPinsLockTheAccount) {
    // Four wrong tries get the ordinary refusal, and the fifth, on the next line, is the first to
    // report the lock.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(server.tryLogin("ADJ-C01", "9999").code(), "AUTH_INVALID_CREDENTIALS");
    EXPECT_EQ(server.tryLogin("ADJ-C01", "9999").code(), "AUTH_ACCOUNT_LOCKED");
    // Once the account is locked the PIN no longer matters: a different one gets the same answer.
    EXPECT_EQ(server.tryLogin("ADJ-C01", "3692").code(), "AUTH_ACCOUNT_LOCKED");
    // Another account is not affected.
    EXPECT_EQ(server.tryLogin("ADJ-S01", "4703").status, 200);
}

TEST_F(StandinTest, UnknownDeviceBecomesPendingUntilAuthorised) {
    // The refused sign-in is itself what files the request, so it must come before the list of
    // pending devices is read.
    EXPECT_EQ(server.tryLogin("ADJ-G01", "1470", kNewDevice).code(), "AUTH_DEVICE_UNKNOWN");
    const Session dir = server.login("DIR-001", "7036");
    const Answer devices = server.get("/v1/ops/direction/devices", dir);
    bool pending = false;
    // Both the device and the matricule must match in one entry, since the list also holds other
    // requests.
    for (const auto& p : devices.obj.value("pending").toArray())
        pending =
            pending || (p.toObject().value("deviceId").toString().toStdString() == kNewDevice &&
                        p.toObject().value("matricule").toString() == "ADJ-G01");
    EXPECT_TRUE(pending) << devices.body;

    server.control("authorize-device", {{"deviceId", QString::fromStdString(kNewDevice)}});
    const Session s = server.login("ADJ-G01", "1470", kNewDevice);
    EXPECT_EQ(server.get("/v1/ops/me", s).str("matricule"), "ADJ-G01");

    // Revoked while signed in: every call and every renewal is refused.
    server.control("revoke-device", {{"deviceId", QString::fromStdString(kNewDevice)}});
    // The access token was issued before the revocation, so this shows that the device is checked
    // on each call and not only at sign-in.
    EXPECT_EQ(server.get("/v1/ops/me", s).code(), "DEVICE_REVOKED");
    EXPECT_EQ(server.refresh(s.refresh, kNewDevice).code(), "DEVICE_REVOKED");
}

// Does through the direction's own routes what the test above does through control commands. The
// device goes as "id" in this body, not as "deviceId".
TEST_F(StandinTest, DirectionAuthorisesAndRevokesThroughTheApi) {
    EXPECT_EQ(server.tryLogin("ADJ-M01", "5814", kNewDevice).code(), "AUTH_DEVICE_UNKNOWN");
    const Session dir = server.login("DIR-001", "7036");
    const QJsonObject body{{"id", QString::fromStdString(kNewDevice)},
                           {"label", "Comptoir courrier"}};
    EXPECT_EQ(server.post("/v1/ops/direction/devices", body, dir).status, 201);
    // Authorising a device must also remove its pending request, or two entries would remain here.
    EXPECT_EQ(server.get("/v1/ops/direction/devices", dir).obj.value("pending").toArray().size(), 1)
        << "only the seeded request is left";
    const Session m = server.login("ADJ-M01", "5814", kNewDevice);
    EXPECT_EQ(server.post("/v1/ops/direction/devices/" + kNewDevice + "/revoke", {}, dir).status,
              200);
    EXPECT_EQ(server.get("/v1/ops/me", m).code(), "DEVICE_REVOKED");
}

// The option lifts only the need for prior authorisation; a revocation still wins over it.
TEST(Devices, AuthorizeAllAcceptsUnknownDevicesButNotRevokedOnes) {
    Server s({"--authorize-all-devices"});
    ASSERT_GT(s.port(), 0);
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470", kNewDevice).status, 200);
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470", kRevokedDevice).code(), "DEVICE_REVOKED");
}

// ---- tokens

TEST_F(StandinTest, CallsNeedAValidBearerFromTheSameDevice) {
    const Session s = server.login("ADJ-G01", "1470");
    // An empty token counts as not being signed in, which has a different code from a token the
    // server does not recognise.
    EXPECT_EQ(server.get("/v1/ops/me", Session{"", "", kDevice}).code(), "AUTH_REQUIRED");
    EXPECT_EQ(server.get("/v1/ops/me", Session{"forged", "", kDevice}).code(),
              "AUTH_TOKEN_INVALID");
    // The second device is authorised first, so the 401 that follows can come only from the token
    // belonging to another device. The last check shows that this misuse does not end the rightful
    // session.
    server.control("authorize-device", {{"deviceId", QString::fromStdString(kNewDevice)}});
    EXPECT_EQ(server.get("/v1/ops/me", Session{s.access, "", kNewDevice}).status, 401);
    EXPECT_EQ(server.get("/v1/ops/me", s).status, 200);
}

// The order matters: the renewed tokens are proved good before the old refresh token is sent
// again, so their refusal afterwards must come from that reuse.
TEST_F(StandinTest, RefreshRotatesAndAReusedTokenEndsTheSession) {
    const Session s = server.login("ADJ-G01", "1470");
    const Answer first = server.refresh(s.refresh);
    ASSERT_EQ(first.status, 200);
    const Session renewed{first.str("accessToken").toStdString(),
                          first.str("refreshToken").toStdString(), kDevice};
    EXPECT_NE(renewed.access, s.access);
    EXPECT_NE(renewed.refresh, s.refresh);
    EXPECT_EQ(server.get("/v1/ops/me", renewed).status, 200);

    // The old refresh token again: treated as stolen, the whole session ends.
    EXPECT_EQ(server.refresh(s.refresh).code(), "AUTH_REFRESH_REUSED");
    EXPECT_EQ(server.get("/v1/ops/me", renewed).status, 401);
    // The renewed token was never used before, so it is reported as invalid and not as reused: its
    // session is gone.
    EXPECT_EQ(server.refresh(renewed.refresh).code(), "AUTH_REFRESH_INVALID");
    EXPECT_EQ(server.refresh("never-issued").code(), "AUTH_REFRESH_INVALID");
}

// Logging out has to end both halves of the session, since a refresh token that still worked would
// bring new access.
TEST_F(StandinTest, LogoutEndsTheSession) {
    const Session s = server.login("ADJ-G01", "1470");
    const QJsonObject body{{"refreshToken", QString::fromStdString(s.refresh)}};
    EXPECT_EQ(server.post("/v1/auth/logout", body, s).status, 200);
    EXPECT_EQ(server.get("/v1/ops/me", s).status, 401);
    EXPECT_EQ(server.refresh(s.refresh).status, 401);
}

// Counted from sign-in, the access token ends at 2 s and the refresh token at 4 s. The renewal at
// about 2.3 s falls between the two, and its own refresh token then lasts until about 6.3 s. The
// second wait ends near 6.5 s, just past that.
TEST(Tokens, AccessAndRefreshTokensExpire) {
    Server s({"--access-ttl", "2", "--refresh-ttl", "4"});
    ASSERT_GT(s.port(), 0);
    const Session first = s.login("ADJ-G01", "1470");
    EXPECT_EQ(s.get("/v1/ops/me", first).status, 200);
    // The wait must be longer than the 2 s access life yet leave time to renew before the refresh
    // token ends at 4 s. Changing either lifetime means changing both waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    EXPECT_EQ(s.get("/v1/ops/me", first).code(), "AUTH_TOKEN_EXPIRED");
    const Answer renewed = s.refresh(first.refresh);
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(
        s.get("/v1/ops/me", Session{renewed.str("accessToken").toStdString(), "", kDevice}).status,
        200);
    std::this_thread::sleep_for(std::chrono::milliseconds(4200));
    EXPECT_EQ(s.refresh(renewed.str("refreshToken").toStdString()).code(), "AUTH_REFRESH_INVALID");
}

// Gives the expired state at once, without the waits of the test above. Refresh tokens are not
// touched, so a client can recover by renewing.
TEST_F(StandinTest, ExpireAccessControlForcesARenewal) {
    const Session s = server.login("ADJ-G01", "1470");
    server.control("expire-access");
    EXPECT_EQ(server.get("/v1/ops/me", s).code(), "AUTH_TOKEN_EXPIRED");
    EXPECT_EQ(server.refresh(s.refresh).status, 200);
}

// ---- sales, seats, idempotency, cash

TEST_F(StandinTest, SaleWithoutOpenDrawerIsRefusedThenGoesThroughWithTheSameKey) {
    const Session g = server.login("ADJ-G01", "1470");
    EXPECT_EQ(server.get("/v1/ops/cash", g).code(), "NO_OPEN_CASH_SESSION");
    const qint64 sales = server.state().value("sales").toInteger();
    const QJsonObject body = saleBody("018f3c1a-0000-7000-8000-0000000000a1", "KEL-2345A", "44");
    // One key serves both tries. The refusal must not be kept as the key's answer, or the second
    // try would get NO_OPEN_CASH_SESSION again although the drawer is open by then.
    const std::string key = "9b2f8c1e-5d6a-4e3b-8c7d-1a2b3c4d5e6f";
    EXPECT_EQ(server.post("/v1/ops/sales", body, g, key).code(), "NO_OPEN_CASH_SESSION");
    EXPECT_EQ(server.state().value("sales").toInteger(), sales);

    EXPECT_EQ(server.post("/v1/ops/cash/open", {{"openingFloat", 10000}}, g).status, 201);
    const Answer sold = server.post("/v1/ops/sales", body, g, key);
    ASSERT_EQ(sold.status, 201) << sold.body;
    EXPECT_EQ(sold.str("seat"), "44");
    EXPECT_EQ(sold.num("amount"), 6500);
    EXPECT_EQ(server.state().value("sales").toInteger(), sales + 1);
}

TEST_F(StandinTest, TakenSeatIsRefusedAndNoSeatGetsTheFirstFreeOne) {
    const Session g = server.login("ADJ-G02", "2581"); // has an open drawer in the demo data
    const Answer first =
        server.post("/v1/ops/sales", saleBody("018f-a", "KEL-3456B", "40"), g, "k-1");
    ASSERT_EQ(first.status, 201) << first.body;
    // The client id, ticket code and key all differ from the first sale, so only the seat can
    // cause the conflict.
    const Answer again =
        server.post("/v1/ops/sales", saleBody("018f-b", "KEL-3456C", "40"), g, "k-2");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.code(), "SEAT_UNAVAILABLE");
    // Seats 1..35 are taken on dep-03 in the demo data; 36 is the first free one.
    EXPECT_EQ(server.post("/v1/ops/sales", saleBody("018f-c", "KEL-3456D"), g, "k-3").str("seat"),
              "36");
    const Answer seats = server.get("/v1/ops/departures/dep-03/seats", g);
    for (const auto& v : seats.obj.value("seats").toArray()) {
        const QJsonObject seat = v.toObject();
        if (seat.value("number").toString() == "40") {
            EXPECT_EQ(seat.value("status").toString(), "VENDUE");
        }
    }
}

// Answers go uncompressed whatever the client accepts: compressing them cost more than the call.
TEST_F(StandinTest, AnswersAreNotCompressed) {
    const Session g = server.login("ADJ-G02", "2581");
    httplib::Headers h = Server::auth(g);
    // The client offers three codings, so an answer without one is the server's own choice.
    h.emplace("Accept-Encoding", "br, gzip, deflate");
    const Answer a = server.call("GET", "/v1/ops/references", nullptr, h);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.encoding, "");
    EXPECT_FALSE(a.obj.isEmpty());
}

// A code that another sale holds is refused, whether the sale was made here or elsewhere (a
// code a test says is taken); the same sale under another code goes through.
TEST_F(StandinTest, ATicketCodeHeldByAnotherSaleIsRefused) {
    const Session g = server.login("ADJ-G02", "2581");
    ASSERT_EQ(server.post("/v1/ops/sales", saleBody("018f-t1", "KEL-5678A", "45"), g, "t-1").status,
              201);
    // No seat is asked for, and the client id and key are new, so the ticket code is the only
    // thing the two sales share.
    const Answer here = server.post("/v1/ops/sales", saleBody("018f-t2", "KEL-5678A"), g, "t-2");
    EXPECT_EQ(here.status, 409);
    EXPECT_EQ(here.code(), "TICKET_CODE_TAKEN");
    EXPECT_EQ(here.str("title"), "Ce code de ticket existe déjà.");

    // Marks the code as held without making a sale here, which is how the test stands in for a
    // sale made elsewhere.
    server.control("take-code", {{"code", "KEL-5678B"}});
    const qint64 before = server.state().value("sales").toInteger();
    const Answer elsewhere =
        server.post("/v1/ops/sales", saleBody("018f-t3", "KEL-5678B"), g, "t-3");
    EXPECT_EQ(elsewhere.code(), "TICKET_CODE_TAKEN");
    EXPECT_EQ(server.state().value("sales").toInteger(), before) << "nothing was sold";
    // The client id is that of the refused sale. It goes through because a refusal does not record
    // the client id; the key is new because the body has changed.
    EXPECT_EQ(server.post("/v1/ops/sales", saleBody("018f-t3", "KEL-5678C"), g, "t-4").status, 201);
    server.control("reset", {});
    // The test signs in afresh and does not count on the earlier session outliving the reset.
    const Session again = server.login("ADJ-G02", "2581");
    EXPECT_EQ(server.post("/v1/ops/sales", saleBody("018f-t5", "KEL-5678B"), again, "t-5").status,
              201)
        << "a reset forgets the taken codes";
}

// A repeat is recognised in two ways, by its key and by its client id, and in neither case may the
// number of sales or cash entries grow.
TEST_F(StandinTest, ReplaysCreateNothing) {
    const Session g = server.login("ADJ-G02", "2581");
    const QJsonObject body = saleBody("018f3c1a-0000-7000-8000-0000000000b1", "KEL-4567E", "41");
    const Answer first = server.post("/v1/ops/sales", body, g, "key-b1");
    ASSERT_EQ(first.status, 201);
    const QJsonObject before = server.state();

    // Same key: the very same answer.
    const Answer byKey = server.post("/v1/ops/sales", body, g, "key-b1");
    EXPECT_EQ(byKey.status, 201);
    EXPECT_EQ(byKey.body, first.body);
    // Same client id under a new key (an outbox replay): the first receipt again.
    QJsonObject replay = body;
    // Inserting into the copy leaves body as it was. The replay therefore differs from the first
    // request in content and key, and only the client id ties them together.
    replay.insert("soldOfflineAt", "2026-01-01T08:00:00.000Z");
    const Answer byClient = server.post("/v1/ops/sales", replay, g, "key-b2");
    EXPECT_EQ(byClient.str("code"), "KEL-4567E");
    EXPECT_EQ(byClient.str("reservationId"), first.str("reservationId"));
    const QJsonObject after = server.state();
    EXPECT_EQ(after.value("sales"), before.value("sales"));
    EXPECT_EQ(after.value("cashEntries"), before.value("cashEntries"));

    // A key already used for another sale is refused.
    EXPECT_EQ(
        server.post("/v1/ops/sales", saleBody("018f-other", "KEL-4567F", "42"), g, "key-b1").code(),
        "IDEMPOTENCY_KEY_REUSED");
}

// The online bookings of dep-03 that still owe something, by reservation id.
std::vector<std::string> owingBookings(const Server& server, const Session& s) {
    std::vector<std::string> out;
    const Answer seats = server.get("/v1/ops/departures/dep-03/seats", s);
    for (const auto& v : seats.obj.value("seats").toArray()) {
        const QJsonObject p = v.toObject().value("passenger").toObject();
        const std::string id = p.value("reservationId").toString().toStdString();
        // A seat without a passenger has no "paid" member, and the default of true makes it count
        // as owing nothing. One booking can hold several seats, so an id already listed is
        // skipped; the list keeps the order of the seats.
        if (!p.value("paid").toBool(true) && !id.empty() &&
            std::find(out.begin(), out.end(), id) == out.end())
            out.push_back(id);
    }
    return out;
}

TEST_F(StandinTest, CollectionIsTakenOnceUnderItsKey) {
    const Session g = server.login("ADJ-G02", "2581"); // drawer open
    const std::vector<std::string> owing = owingBookings(server, g);
    // The first booking is collected and the second serves to try the same key elsewhere, so two
    // are needed.
    ASSERT_GE(owing.size(), 2u);
    const std::string path = "/v1/ops/reservations/" + owing[0] + "/collect";
    // The balance is read from the booking itself.
    qint64 balance = 0;
    // The loop runs over an array returned by value, which lives until the loop ends even though
    // the answer it came from does not.
    for (const auto& v :
         server.get("/v1/ops/departures/dep-03/seats", g).obj.value("seats").toArray()) {
        const QJsonObject p = v.toObject().value("passenger").toObject();
        if (p.value("reservationId").toString().toStdString() == owing[0]) {
            const Answer b =
                server.get("/v1/ops/reservations?q=" + p.value("code").toString().toStdString(), g);
            // The search must find exactly this booking before its first element is read for the
            // balance.
            ASSERT_EQ(b.arr.size(), 1) << b.body;
            balance = b.arr.at(0).toObject().value("balance").toInteger();
            break;
        }
    }
    ASSERT_GT(balance, 0);
    const QJsonObject body{{"method", "CASH"}, {"amount", balance}};
    const qint64 entries = server.state().value("cashEntries").toInteger();

    const Answer first = server.post(path, body, g, "key-collect-1");
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_FALSE(first.arr.isEmpty());
    // The same key answers the same tickets and takes nothing more.
    const Answer again = server.post(path, body, g, "key-collect-1");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(server.state().value("cashEntries").toInteger(), entries + 1);
    // A new key is a new collection: there is nothing left to take.
    EXPECT_EQ(server.post(path, body, g, "key-collect-2").code(), "NOTHING_TO_COLLECT");
    // The key of this collection cannot serve another booking.
    EXPECT_EQ(server.post("/v1/ops/reservations/" + owing[1] + "/collect", body, g, "key-collect-1")
                  .code(),
              "IDEMPOTENCY_KEY_REUSED");
    EXPECT_EQ(server.state().value("cashEntries").toInteger(), entries + 1);
}

// Seat 5 is among those taken on dep-03. An online sale would get SEAT_UNAVAILABLE for it, but a
// sale with soldOfflineAt has already been made to the passenger, so it is accepted and given
// another seat.
TEST_F(StandinTest, ReplayedOfflineSaleOnATakenSeatIsMoved) {
    const Session g = server.login("ADJ-G02", "2581");
    QJsonObject body = saleBody("018f-offline", "KEL-5678G", "5");
    body.insert("soldOfflineAt", "2026-01-01T08:00:00.000Z");
    const Answer a = server.post("/v1/ops/sales", body, g, "key-offline");
    ASSERT_EQ(a.status, 201) << a.body;
    EXPECT_NE(a.str("seat"), "5");
}

// Each case starts from a valid sale and overwrites one field, so the code returned can be traced
// to that field alone.
TEST_F(StandinTest, SaleRefusalsByRule) {
    const Session g = server.login("ADJ-G02", "2581");
    struct Case {
        const char* field;
        QJsonValue value;
        const char* code;
    } cases[] = {
        {"destination", "Bouaké", "DESTINATION_UNKNOWN"}, // not a stop of the Man line
        {"departureId", "dep-02", "DEPARTURE_NOT_LOADING"},
        {"method", "CHEQUE", "VALIDATION_FAILED"},
        {"phone", "12345", "VALIDATION_FAILED"},
        {"code", "KEL-00000", "VALIDATION_FAILED"}, // 0 is not in the alphabet
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives every case its own client id and ticket code: n = 0 makes 018f-rule-0
        // and KEL-6789A, n = 4 makes 018f-rule-4 and KEL-6789E. No case can then be taken for a
        // replay of another.
        QJsonObject body = saleBody(QStringLiteral("018f-rule-%1").arg(n),
                                    QStringLiteral("KEL-6789%1").arg(QChar('A' + n)));
        ++n;
        body.insert(c.field, c.value);
        EXPECT_EQ(server.post("/v1/ops/sales", body, g).code(), c.code) << c.field;
    }
    QJsonObject free = saleBody("018f-free", "KEL-789AB");
    free.insert("free", true);
    // A reason made only of spaces counts as none. The same client id and code are then accepted
    // with a real reason, at an amount of 0.
    free.insert("freeReason", "  ");
    EXPECT_EQ(server.post("/v1/ops/sales", free, g).code(), "FREE_REASON_REQUIRED");
    free.insert("freeReason", "Enfant de moins de 5 ans");
    const Answer ok = server.post("/v1/ops/sales", free, g);
    EXPECT_EQ(ok.num("amount"), 0);
    EXPECT_TRUE(ok.obj.value("free").toBool());
}

// Follows one drawer from opening to closing: 10000 float plus one cash ticket of 6500 less 2000
// of expenses makes 14500 expected.
TEST_F(StandinTest, CashDrawerOpensAndClosesWithItsGap) {
    const Session g = server.login("ADJ-G01", "1470");
    EXPECT_EQ(server.post("/v1/ops/cash/open", {{"openingFloat", 10000}}, g).status, 201);
    EXPECT_EQ(server.post("/v1/ops/cash/open", {{"openingFloat", 10000}}, g).code(),
              "CASH_SESSION_ALREADY_OPEN");
    ASSERT_EQ(server.post("/v1/ops/sales", saleBody("018f-c1", "KEL-89ABC", "43"), g).status, 201);
    // Mobile money does not go into the drawer.
    ASSERT_EQ(
        server.post("/v1/ops/sales", saleBody("018f-c2", "KEL-89ABD", "45", "WAVE"), g).status,
        201);
    EXPECT_EQ(
        server.post("/v1/ops/cash/expenses", {{"amount", 2000}, {"label", "Ration chauffeur"}}, g)
            .status,
        201);
    // The amount is far more than the drawer holds, so it is refused, and it must appear in
    // neither the totals nor the entries checked below.
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", {{"amount", 900000}, {"label", "Carburant"}}, g)
                  .code(),
              "CASH_INSUFFICIENT");
    const Answer cash = server.get("/v1/ops/cash", g);
    EXPECT_EQ(cash.num("expectedCash"), 10000 + 6500 - 2000);
    const QJsonObject totals = cash.obj.value("totals").toObject();
    // Both tickets count as sales, 2 x 6500 = 13000, but the mobile half stays out of
    // expectedCash.
    EXPECT_EQ(totals.value("tickets").toInteger(), 13000);
    EXPECT_EQ(totals.value("mobileMoney").toInteger(), 6500);
    EXPECT_EQ(totals.value("expenses").toInteger(), 2000);
    // The three entries are the two sales and the accepted expense; the opening float is not
    // listed as one.
    EXPECT_EQ(server.get("/v1/ops/cash/entries", g).arr.size(), 3);

    const std::string close = "/v1/ops/cash/" + cash.str("id").toStdString() + "/close";
    // 14000 declared against 14500 expected leaves a gap, so a reason is needed. The refused tries
    // leave the drawer open for the third.
    EXPECT_EQ(server.post(close, {{"declaredCash", 14000}}, g).code(), "CASH_GAP_REASON_REQUIRED");
    EXPECT_EQ(server.post(close, {{"declaredCash", 14000}, {"gapReason", "  "}}, g).code(),
              "CASH_GAP_REASON_REQUIRED");
    const Answer closed =
        server.post(close, {{"declaredCash", 14000}, {"gapReason", "Billet de 500 déchiré"}}, g);
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(closed.num("expectedCash"), 14500);
    EXPECT_EQ(closed.num("declaredCash"), 14000);
    // The gap is declared less expected, 14000 - 14500, so a negative number means that money is
    // short.
    EXPECT_EQ(closed.num("gap"), -500);
    EXPECT_EQ(server.get("/v1/ops/cash", g).code(), "NO_OPEN_CASH_SESSION");
    // This request lacks a reason as well, but the closed session is reported first.
    EXPECT_EQ(server.post(close, {{"declaredCash", 14000}}, g).code(), "CASH_SESSION_CLOSED");
}

TEST_F(StandinTest, CloseWithoutGapNeedsNoReason) {
    const Session g = server.login("ADJ-G01", "1470");
    const Answer opened = server.post("/v1/ops/cash/open", {{"openingFloat", 5000}}, g);
    const std::string close = "/v1/ops/cash/" + opened.str("id").toStdString() + "/close";
    // With no sale or expense the expected cash is the float of 5000, so declaring 5000 gives a
    // gap of 0 and the reason can be left out.
    const Answer closed = server.post(close, {{"declaredCash", 5000}}, g);
    EXPECT_EQ(closed.status, 200);
    EXPECT_EQ(closed.num("gap"), 0);
}

} // namespace
