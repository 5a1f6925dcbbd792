// Drives ovra-standin as a child process over real HTTP on loopback.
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

namespace {

// Seeded, authorised devices and demo accounts of the stand-in.
const std::string kDevice = "0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01";
const std::string kRevokedDevice = "0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a09";
const std::string kNewDevice = "5d41402a-bc4b-4a76-b971-9d911017c592";

struct Launch {
    pid_t pid = -1;
    int port = 0;
    std::string firstLine;
};

// Starts the server and reads its first stdout line (up to 10 s).
Launch launch(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>(OVRA_STANDIN_EXE)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(OVRA_STANDIN_EXE, argv.data());
        _exit(127);
    }
    close(out[1]);
    Launch l;
    l.pid = pid;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        if (read(out[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(out[0]);
    l.firstLine = line;
    const std::string prefix = "ovra-standin listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 3 &&
        line.compare(line.size() - 3, 3, "/v1") == 0)
        l.port = std::stoi(line.substr(prefix.size(), line.size() - prefix.size() - 3));
    return l;
}

int waitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

struct Answer {
    int status = 0; // 0: no answer at all
    QJsonObject obj;
    QJsonArray arr;
    std::string body;
    std::string encoding; // Content-Encoding
    QString code() const { return obj.value(QStringLiteral("code")).toString(); }
    QString str(const char* key) const { return obj.value(QLatin1String(key)).toString(); }
    qint64 num(const char* key) const { return obj.value(QLatin1String(key)).toInteger(); }
};

struct Session {
    std::string access, refresh, device;
};

class Server {
public:
    explicit Server(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--port", "0"});
        launch_ = launch(args);
    }
    ~Server() {
        if (launch_.pid > 0) {
            kill(launch_.pid, SIGTERM);
            waitExit(launch_.pid);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return launch_.port; }
    int stop() {
        kill(launch_.pid, SIGTERM);
        const int code = waitExit(launch_.pid);
        launch_.pid = -1;
        return code;
    }

    Answer call(const std::string& method, const std::string& path,
                const QJsonObject* body = nullptr, httplib::Headers headers = {}) const {
        httplib::Client cli("127.0.0.1", launch_.port);
        cli.set_read_timeout(5, 0);
        const std::string payload =
            body ? QJsonDocument(*body).toJson(QJsonDocument::Compact).toStdString()
                 : std::string();
        httplib::Result r(nullptr, httplib::Error::Unknown);
        if (method == "GET")
            r = cli.Get(path, headers);
        else if (method == "POST")
            r = cli.Post(path, headers, payload, "application/json");
        else if (method == "PATCH")
            r = cli.Patch(path, headers, payload, "application/json");
        else if (method == "PUT")
            r = cli.Put(path, headers, payload, "application/json");
        else if (method == "DELETE")
            r = cli.Delete(path, headers);
        Answer a;
        if (!r)
            return a;
        a.status = r->status;
        a.body = r->body;
        a.encoding = r->get_header_value("Content-Encoding");
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r->body));
        a.obj = doc.object();
        a.arr = doc.array();
        return a;
    }
    Answer get(const std::string& path, const Session& s) const {
        return call("GET", path, nullptr, auth(s));
    }
    Answer post(const std::string& path, const QJsonObject& body, const Session& s,
                const std::string& key = {}) const {
        httplib::Headers h = auth(s);
        if (!key.empty())
            h.emplace("Idempotency-Key", key);
        return call("POST", path, &body, h);
    }

    static httplib::Headers auth(const Session& s) {
        httplib::Headers h{{"X-Device-Id", s.device}};
        if (!s.access.empty())
            h.emplace("Authorization", "Bearer " + s.access);
        return h;
    }

    Answer tryLogin(const std::string& matricule, const std::string& pin,
                    const std::string& device = kDevice) const {
        const QJsonObject body{{"matricule", QString::fromStdString(matricule)},
                               {"pin", QString::fromStdString(pin)}};
        httplib::Headers h;
        if (!device.empty())
            h.emplace("X-Device-Id", device);
        return call("POST", "/v1/auth/agents/login", &body, h);
    }
    Session login(const std::string& matricule, const std::string& pin,
                  const std::string& device = kDevice) const {
        const Answer a = tryLogin(matricule, pin, device);
        EXPECT_EQ(a.status, 200) << a.body;
        return {a.str("accessToken").toStdString(), a.str("refreshToken").toStdString(), device};
    }
    Answer refresh(const std::string& token, const std::string& device = kDevice) const {
        const QJsonObject body{{"refreshToken", QString::fromStdString(token)}};
        return call("POST", "/v1/auth/refresh", &body, {{"X-Device-Id", device}});
    }
    QJsonObject state() const { return call("GET", "/_standin/state").obj; }
    void control(const std::string& path, const QJsonObject& body = {}) const {
        ASSERT_EQ(call("POST", "/_standin/" + path, &body).status, 200);
    }

private:
    Launch launch_;
};

QJsonObject saleBody(const QString& clientId, const QString& code, const QString& seat = {},
                     const QString& method = QStringLiteral("CASH")) {
    QJsonObject b{{"departureId", "dep-03"}};
    if (!seat.isEmpty())
        b.insert("seat", seat);
    b.insert("destination", "Daloa");
    b.insert("passengerName", "Yao Koffi Martial");
    b.insert("phone", "0707123456");
    b.insert("method", method);
    b.insert("clientId", clientId);
    b.insert("code", code);
    return b;
}

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(server.port(), 0) << "the server did not announce its port"; }
    Server server;
};

// ---- start-up and command line

TEST(CommandLine, AnnouncesItsPortAndStopsCleanlyOnSigterm) {
    Server s;
    ASSERT_GT(s.port(), 0);
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
    EXPECT_EQ(s.stop(), 0);
}

TEST(CommandLine, RefusesHostsOutsideLoopback) {
    for (const char* host : {"0.0.0.0", "10.1.2.3", "192.168.1.10", "example.org"}) {
        const Launch l = launch({"--port", "0", "--host", host});
        EXPECT_EQ(l.port, 0) << host;
        EXPECT_EQ(waitExit(l.pid), 2) << host;
    }
}

TEST(CommandLine, RejectsBadValues) {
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
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        return std::all_of(a.begin(), a.end(),
                           [&](const QJsonValue& x) { return everyObject(x, check); });
    }
    if (!v.isObject())
        return true;
    const QJsonObject o = v.toObject();
    if (!check(o))
        return false;
    return std::all_of(o.begin(), o.end(),
                       [&](const QJsonValue& x) { return everyObject(x, check); });
}

// Whether any object of `v`, at any depth, passes `check`.
bool someObject(const QJsonValue& v, const std::function<bool(const QJsonObject&)>& check) {
    return !everyObject(v, [&](const QJsonObject& o) { return !check(o); });
}

httplib::Result rawGet(const Server& s, const std::string& path, const Session& session) {
    httplib::Client cli("127.0.0.1", s.port());
    cli.set_read_timeout(5, 0);
    return cli.Get(path, Server::auth(session));
}

std::string today(const Server& s) {
    return s.state().value("today").toString().toStdString();
}

TEST(Variations, ExtraMembersGoIntoEveryObjectAtEveryDepth) {
    Server s({"--extra-members"});
    const Session g = s.login("ADJ-G02", "2581");
    const Answer list = s.get("/v1/ops/departures?date=" + today(s), g);
    ASSERT_EQ(list.status, 200);
    ASSERT_FALSE(list.arr.isEmpty());
    // The departures, their stations, bus and seats: each has the member no reader knows.
    EXPECT_TRUE(everyObject(list.arr, [](const QJsonObject& o) {
        return o.contains(QStringLiteral("standinExtra")) ||
               o.contains(QStringLiteral("items")); // the unknown member itself
    }));
    EXPECT_TRUE(list.arr[0].toObject().value("bus").toObject().contains("standinExtra"));
    const Answer me = s.get("/v1/ops/me", g);
    EXPECT_TRUE(me.obj.contains("standinExtra")) << me.body;
    // The prices of a destination by size are data, not members: left as they are.
    const Answer rates = s.get("/v1/ops/parcels/rates", s.login("ADJ-M01", "5814"));
    ASSERT_EQ(rates.status, 200) << rates.body;
    EXPECT_FALSE(rates.arr[0].toObject().value("prices").toObject().contains("standinExtra"));
}

TEST(Variations, OptionalMembersAreLeftOutOrSentAsNull) {
    Server plain;
    Server absent({"--optional-members", "absent"});
    Server null({"--optional-members", "null"});
    const auto hasNull = [](const QJsonObject& o) {
        return std::any_of(o.begin(), o.end(), [](const QJsonValue& v) { return v.isNull(); });
    };
    const Answer asIs =
        plain.get("/v1/ops/departures?date=" + today(plain), plain.login("ADJ-G02", "2581"));
    ASSERT_TRUE(someObject(asIs.arr, hasNull)) << "the demo data has null members";
    const Answer left =
        absent.get("/v1/ops/departures?date=" + today(absent), absent.login("ADJ-G02", "2581"));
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

TEST(Variations, UnusedAnswersComeWithTheBodyAsked) {
    const QJsonObject expense{{"amount", 500}, {"label", "Péage"}};
    for (const char* body : {"204", "{}", "[]"}) {
        SCOPED_TRACE(body);
        Server s({"--unused-bodies", body});
        const Session g = s.login("ADJ-G02", "2581");
        const qint64 before = s.state().value("cashEntries").toInteger();
        const Answer a = s.post("/v1/ops/cash/expenses", expense, g);
        EXPECT_EQ(a.status, std::string(body) == "204" ? 204 : 201);
        EXPECT_EQ(a.body, std::string(body) == "204" ? "" : body);
        EXPECT_EQ(s.state().value("cashEntries").toInteger(), before + 1) << "done all the same";
        // An answer the client reads is as ever.
        const Answer cash = s.get("/v1/ops/cash", g);
        EXPECT_EQ(cash.status, 200);
        EXPECT_TRUE(cash.obj.contains("id")) << cash.body;
    }
}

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
            EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
        }
    }
}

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
        replay.insert("soldOfflineAt", "2026-01-01T08:00:00.000Z");
        const qint64 sales = s.state().value("sales").toInteger();
        const Answer first = s.post("/v1/ops/sales", replay, g, "key-r1");
        EXPECT_EQ(first.status, c.status) << first.body;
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
    for (const Case& c : cases) {
        const Answer a = server.tryLogin(c.matricule, c.pin, c.device);
        EXPECT_EQ(a.status, c.status) << c.matricule << " " << c.device;
        EXPECT_EQ(a.code(), c.code) << c.matricule << " " << c.device;
        EXPECT_FALSE(a.obj.contains("accessToken"));
    }
    // The matricule is matched trimmed and upper-cased.
    EXPECT_EQ(server.tryLogin("  adj-g01 ", "1470").status, 200);
}

TEST_F(StandinTest, RepeatedWrongPinsLockTheAccount) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(server.tryLogin("ADJ-C01", "9999").code(), "AUTH_INVALID_CREDENTIALS");
    EXPECT_EQ(server.tryLogin("ADJ-C01", "9999").code(), "AUTH_ACCOUNT_LOCKED");
    EXPECT_EQ(server.tryLogin("ADJ-C01", "3692").code(), "AUTH_ACCOUNT_LOCKED");
    // Another account is not affected.
    EXPECT_EQ(server.tryLogin("ADJ-S01", "4703").status, 200);
}

TEST_F(StandinTest, UnknownDeviceBecomesPendingUntilAuthorised) {
    EXPECT_EQ(server.tryLogin("ADJ-G01", "1470", kNewDevice).code(), "AUTH_DEVICE_UNKNOWN");
    const Session dir = server.login("DIR-001", "7036");
    const Answer devices = server.get("/v1/ops/direction/devices", dir);
    bool pending = false;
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
    EXPECT_EQ(server.get("/v1/ops/me", s).code(), "DEVICE_REVOKED");
    EXPECT_EQ(server.refresh(s.refresh, kNewDevice).code(), "DEVICE_REVOKED");
}

TEST_F(StandinTest, DirectionAuthorisesAndRevokesThroughTheApi) {
    EXPECT_EQ(server.tryLogin("ADJ-M01", "5814", kNewDevice).code(), "AUTH_DEVICE_UNKNOWN");
    const Session dir = server.login("DIR-001", "7036");
    const QJsonObject body{{"id", QString::fromStdString(kNewDevice)},
                           {"label", "Comptoir courrier"}};
    EXPECT_EQ(server.post("/v1/ops/direction/devices", body, dir).status, 201);
    EXPECT_EQ(server.get("/v1/ops/direction/devices", dir).obj.value("pending").toArray().size(), 1)
        << "only the seeded request is left";
    const Session m = server.login("ADJ-M01", "5814", kNewDevice);
    EXPECT_EQ(server.post("/v1/ops/direction/devices/" + kNewDevice + "/revoke", {}, dir).status,
              200);
    EXPECT_EQ(server.get("/v1/ops/me", m).code(), "DEVICE_REVOKED");
}

TEST(Devices, AuthorizeAllAcceptsUnknownDevicesButNotRevokedOnes) {
    Server s({"--authorize-all-devices"});
    ASSERT_GT(s.port(), 0);
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470", kNewDevice).status, 200);
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470", kRevokedDevice).code(), "DEVICE_REVOKED");
}

// ---- tokens

TEST_F(StandinTest, CallsNeedAValidBearerFromTheSameDevice) {
    const Session s = server.login("ADJ-G01", "1470");
    EXPECT_EQ(server.get("/v1/ops/me", Session{"", "", kDevice}).code(), "AUTH_REQUIRED");
    EXPECT_EQ(server.get("/v1/ops/me", Session{"forged", "", kDevice}).code(),
              "AUTH_TOKEN_INVALID");
    server.control("authorize-device", {{"deviceId", QString::fromStdString(kNewDevice)}});
    EXPECT_EQ(server.get("/v1/ops/me", Session{s.access, "", kNewDevice}).status, 401);
    EXPECT_EQ(server.get("/v1/ops/me", s).status, 200);
}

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
    EXPECT_EQ(server.refresh(renewed.refresh).code(), "AUTH_REFRESH_INVALID");
    EXPECT_EQ(server.refresh("never-issued").code(), "AUTH_REFRESH_INVALID");
}

TEST_F(StandinTest, LogoutEndsTheSession) {
    const Session s = server.login("ADJ-G01", "1470");
    const QJsonObject body{{"refreshToken", QString::fromStdString(s.refresh)}};
    EXPECT_EQ(server.post("/v1/auth/logout", body, s).status, 200);
    EXPECT_EQ(server.get("/v1/ops/me", s).status, 401);
    EXPECT_EQ(server.refresh(s.refresh).status, 401);
}

TEST(Tokens, AccessAndRefreshTokensExpire) {
    Server s({"--access-ttl", "2", "--refresh-ttl", "4"});
    ASSERT_GT(s.port(), 0);
    const Session first = s.login("ADJ-G01", "1470");
    EXPECT_EQ(s.get("/v1/ops/me", first).status, 200);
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
    const Answer here = server.post("/v1/ops/sales", saleBody("018f-t2", "KEL-5678A"), g, "t-2");
    EXPECT_EQ(here.status, 409);
    EXPECT_EQ(here.code(), "TICKET_CODE_TAKEN");
    EXPECT_EQ(here.str("title"), "Ce code de ticket existe déjà.");

    server.control("take-code", {{"code", "KEL-5678B"}});
    const qint64 before = server.state().value("sales").toInteger();
    const Answer elsewhere =
        server.post("/v1/ops/sales", saleBody("018f-t3", "KEL-5678B"), g, "t-3");
    EXPECT_EQ(elsewhere.code(), "TICKET_CODE_TAKEN");
    EXPECT_EQ(server.state().value("sales").toInteger(), before) << "nothing was sold";
    EXPECT_EQ(server.post("/v1/ops/sales", saleBody("018f-t3", "KEL-5678C"), g, "t-4").status, 201);
    server.control("reset", {});
    const Session again = server.login("ADJ-G02", "2581");
    EXPECT_EQ(server.post("/v1/ops/sales", saleBody("018f-t5", "KEL-5678B"), again, "t-5").status,
              201)
        << "a reset forgets the taken codes";
}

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
        if (!p.value("paid").toBool(true) && !id.empty() &&
            std::find(out.begin(), out.end(), id) == out.end())
            out.push_back(id);
    }
    return out;
}

TEST_F(StandinTest, CollectionIsTakenOnceUnderItsKey) {
    const Session g = server.login("ADJ-G02", "2581"); // drawer open
    const std::vector<std::string> owing = owingBookings(server, g);
    ASSERT_GE(owing.size(), 2u);
    const std::string path = "/v1/ops/reservations/" + owing[0] + "/collect";
    // The balance is read from the booking itself.
    qint64 balance = 0;
    for (const auto& v :
         server.get("/v1/ops/departures/dep-03/seats", g).obj.value("seats").toArray()) {
        const QJsonObject p = v.toObject().value("passenger").toObject();
        if (p.value("reservationId").toString().toStdString() == owing[0]) {
            const Answer b =
                server.get("/v1/ops/reservations?q=" + p.value("code").toString().toStdString(), g);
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

TEST_F(StandinTest, ReplayedOfflineSaleOnATakenSeatIsMoved) {
    const Session g = server.login("ADJ-G02", "2581");
    QJsonObject body = saleBody("018f-offline", "KEL-5678G", "5");
    body.insert("soldOfflineAt", "2026-01-01T08:00:00.000Z");
    const Answer a = server.post("/v1/ops/sales", body, g, "key-offline");
    ASSERT_EQ(a.status, 201) << a.body;
    EXPECT_NE(a.str("seat"), "5");
}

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
        QJsonObject body = saleBody(QStringLiteral("018f-rule-%1").arg(n),
                                    QStringLiteral("KEL-6789%1").arg(QChar('A' + n)));
        ++n;
        body.insert(c.field, c.value);
        EXPECT_EQ(server.post("/v1/ops/sales", body, g).code(), c.code) << c.field;
    }
    QJsonObject free = saleBody("018f-free", "KEL-789AB");
    free.insert("free", true);
    free.insert("freeReason", "  ");
    EXPECT_EQ(server.post("/v1/ops/sales", free, g).code(), "FREE_REASON_REQUIRED");
    free.insert("freeReason", "Enfant de moins de 5 ans");
    const Answer ok = server.post("/v1/ops/sales", free, g);
    EXPECT_EQ(ok.num("amount"), 0);
    EXPECT_TRUE(ok.obj.value("free").toBool());
}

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
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", {{"amount", 900000}, {"label", "Carburant"}}, g)
                  .code(),
              "CASH_INSUFFICIENT");
    const Answer cash = server.get("/v1/ops/cash", g);
    EXPECT_EQ(cash.num("expectedCash"), 10000 + 6500 - 2000);
    const QJsonObject totals = cash.obj.value("totals").toObject();
    EXPECT_EQ(totals.value("tickets").toInteger(), 13000);
    EXPECT_EQ(totals.value("mobileMoney").toInteger(), 6500);
    EXPECT_EQ(totals.value("expenses").toInteger(), 2000);
    EXPECT_EQ(server.get("/v1/ops/cash/entries", g).arr.size(), 3);

    const std::string close = "/v1/ops/cash/" + cash.str("id").toStdString() + "/close";
    EXPECT_EQ(server.post(close, {{"declaredCash", 14000}}, g).code(), "CASH_GAP_REASON_REQUIRED");
    EXPECT_EQ(server.post(close, {{"declaredCash", 14000}, {"gapReason", "  "}}, g).code(),
              "CASH_GAP_REASON_REQUIRED");
    const Answer closed =
        server.post(close, {{"declaredCash", 14000}, {"gapReason", "Billet de 500 déchiré"}}, g);
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(closed.num("expectedCash"), 14500);
    EXPECT_EQ(closed.num("declaredCash"), 14000);
    EXPECT_EQ(closed.num("gap"), -500);
    EXPECT_EQ(server.get("/v1/ops/cash", g).code(), "NO_OPEN_CASH_SESSION");
    EXPECT_EQ(server.post(close, {{"declaredCash", 14000}}, g).code(), "CASH_SESSION_CLOSED");
}

TEST_F(StandinTest, CloseWithoutGapNeedsNoReason) {
    const Session g = server.login("ADJ-G01", "1470");
    const Answer opened = server.post("/v1/ops/cash/open", {{"openingFloat", 5000}}, g);
    const std::string close = "/v1/ops/cash/" + opened.str("id").toStdString() + "/close";
    const Answer closed = server.post(close, {{"declaredCash", 5000}}, g);
    EXPECT_EQ(closed.status, 200);
    EXPECT_EQ(closed.num("gap"), 0);
}

// ---- roles

TEST_F(StandinTest, RolesAreChecked) {
    const Session g = server.login("ADJ-G01", "1470");
    const Session c = server.login("ADJ-C01", "3692");
    const Session m = server.login("ADJ-M01", "5814");
    const Session d = server.login("DIR-001", "7036");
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
        const Answer a =
            server.call(k.method, k.path, std::string(k.method) == "POST" ? &empty : nullptr,
                        Server::auth(*k.who));
        if (k.allowed) {
            EXPECT_NE(a.code(), "FORBIDDEN") << k.path;
        } else {
            EXPECT_EQ(a.status, 403) << k.path;
            EXPECT_EQ(a.code(), "FORBIDDEN") << k.path;
            EXPECT_FALSE(a.str("title").isEmpty());
        }
    }
}

TEST_F(StandinTest, DirectionCreatesAndEditsRecords) {
    const Session d = server.login("DIR-001", "7036");
    const Answer bus =
        server.post("/v1/ops/direction/buses",
                    {{"plate", "8800 KL 01"}, {"number", "52"}, {"capacity", 60}}, d);
    ASSERT_EQ(bus.status, 201) << bus.body;
    EXPECT_EQ(server.post("/v1/ops/direction/buses", {{"plate", "8800 kl 01"}, {"capacity", 60}}, d)
                  .code(),
              "PLATE_TAKEN");
    const QJsonObject patch{{"capacity", 100}};
    EXPECT_EQ(server
                  .call("PATCH", "/v1/ops/direction/buses/" + bus.str("id").toStdString(), &patch,
                        Server::auth(d))
                  .code(),
              "VALIDATION_FAILED");
    const QJsonObject off{{"active", false}};
    EXPECT_FALSE(server
                     .call("PATCH", "/v1/ops/direction/buses/" + bus.str("id").toStdString(), &off,
                           Server::auth(d))
                     .obj.value("active")
                     .toBool());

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
    EXPECT_EQ(created.str("matricule"), "ADJ-G07");
    EXPECT_FALSE(created.obj.contains("pin"));
    const Session e = server.login("ADJ-G07", "2468");
    EXPECT_EQ(server.get("/v1/ops/me", e).str("name"), "Estelle Brou");
    // Disabling the account ends its session.
    const QJsonObject disable{{"active", false}};
    server.call("PATCH", "/v1/ops/direction/agents/" + created.str("id").toStdString(), &disable,
                Server::auth(d));
    EXPECT_EQ(server.get("/v1/ops/me", e).status, 401);
    // Nobody changes their own role.
    const QJsonObject self{{"role", "GUICHET"}};
    EXPECT_EQ(
        server.call("PATCH", "/v1/ops/direction/agents/ag-d01", &self, Server::auth(d)).code(),
        "FORBIDDEN");
}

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
    EXPECT_TRUE(cleared.obj.value("phone").isNull()) << cleared.body;
    EXPECT_TRUE(cleared.obj.value("address").isNull()) << cleared.body;

    // A cashier's station cannot be cleared; a direction agent's is.
    const QJsonObject noStation{{"stationId", QJsonValue::Null}};
    EXPECT_EQ(
        server.call("PATCH", "/v1/ops/direction/agents/ag-g01", &noStation, Server::auth(d)).code(),
        "VALIDATION_FAILED");
    const QJsonObject promote{{"role", "DIRECTION"}, {"stationId", QJsonValue::Null}};
    const Answer promoted =
        server.call("PATCH", "/v1/ops/direction/agents/ag-g01", &promote, Server::auth(d));
    EXPECT_EQ(promoted.str("role"), "DIRECTION") << promoted.body;
    EXPECT_TRUE(promoted.obj.value("station").isNull());
}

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
    const Answer other = server.get("/v1/ops/direction/devices", d);
    EXPECT_EQ(other.status, 200) << "another call is served";
    const Answer refused = server.post(revoke, {}, d);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.code(), "SERVICE_UNAVAILABLE");
    EXPECT_EQ(refused.str("title"), "Service indisponible.");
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
    EXPECT_EQ(server.call("POST", "/_standin/refuse", nullptr).status, 422);
}

// ---- boarding, hold, parcels

TEST_F(StandinTest, CheckInVerdicts) {
    const Session g = server.login("ADJ-G02", "2581");
    const Session c = server.login("ADJ-C01", "3692");
    const Answer sold = server.post("/v1/ops/sales", saleBody("018f-board", "KEL-9ABCD", "46"), g);
    ASSERT_EQ(sold.status, 201);
    const std::string path = "/v1/ops/departures/dep-03/check-in";
    const Answer byQr = server.post(path, {{"qr", sold.str("qr")}}, c);
    EXPECT_EQ(byQr.str("result"), "VERT") << byQr.body;
    EXPECT_TRUE(byQr.obj.value("passenger").toObject().value("boarded").toBool());
    const Answer twice = server.post(path, {{"code", "KEL-9ABCD"}}, c);
    EXPECT_EQ(twice.str("result"), "ROUGE");
    EXPECT_EQ(twice.str("reason"), "ALREADY_BOARDED");
    const Answer other =
        server.post("/v1/ops/departures/dep-04/check-in", {{"code", "KEL-9ABCD"}}, c);
    EXPECT_EQ(other.str("reason"), "WRONG_DEPARTURE");
    EXPECT_EQ(other.obj.value("other").toObject().value("number").toInt(), 3);
    EXPECT_EQ(server.post(path, {{"code", "KEL-ZZZZZ"}}, c).str("result"), "ROUGE");
}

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
    EXPECT_EQ(first.arr[0].toObject().value("amount").toInteger(), 2000);
    EXPECT_EQ(first.arr[1].toObject().value("kind").toString(), "FRET");
    // The bus as an item queued offline carries it: its number ("Car " is the tag's own word).
    EXPECT_EQ(first.arr[0].toObject().value("departure").toObject().value("bus").toString(), "21");
    const QJsonObject before = server.state();
    const Answer again = server.post("/v1/ops/cargo/batch", body, s);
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
    EXPECT_EQ(server.post("/v1/ops/cargo", one, s).str("id"),
              first.arr[0].toObject().value("id").toString());
    EXPECT_EQ(server.state().value("cargoItems"), before.value("cargoItems"));

    // One batch cannot carry the same label twice.
    QJsonObject twice = body;
    twice.insert("items", QJsonArray{QJsonObject{{"rateId", "rt-sac"},
                                                 {"quantity", 1},
                                                 {"clientId", "018f-h4"},
                                                 {"code", "BG-456789"}},
                                     QJsonObject{{"rateId", "rt-sac"},
                                                 {"quantity", 1},
                                                 {"clientId", "018f-h5"},
                                                 {"code", "BG-456789"}}});
    EXPECT_EQ(server.post("/v1/ops/cargo/batch", twice, s).code(), "VALIDATION_FAILED");
    EXPECT_EQ(server.state().value("cargoItems"), before.value("cargoItems"));

    // A typed price needs the company's free-price switch.
    QJsonObject typed = one;
    typed.insert("clientId", "018f-h3");
    typed.insert("code", "BG-345678");
    typed.insert("label", "Valise");
    typed.insert("price", 700);
    EXPECT_EQ(server.post("/v1/ops/cargo", typed, s).code(), "CARGO_FREE_PRICE_DISABLED");
}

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
    EXPECT_EQ(first.arr[0].toObject().value("code").toString(), "BG-R34567");
    EXPECT_EQ(first.arr[1].toObject().value("code").toString(), "BG-R23456");
    // A replay of the whole batch comes back reversed too.
    const Answer again = server.post("/v1/ops/cargo/batch", body, s);
    EXPECT_EQ(again.arr, first.arr);
}

TEST_F(StandinTest, ParcelTravelsFromRegistrationToDelivery) {
    const Session m = server.login("ADJ-M01", "5814");
    QJsonObject body{{"toStationId", "st-bke"},
                     {"size", "PETIT"},
                     {"nature", "Carton"},
                     {"senderName", "Aya Konan"},
                     {"senderPhone", "0707111222"},
                     {"recipientName", "Issa Bamba"},
                     {"recipientPhone", "0707111222"},
                     {"payment", "PORT_DU"}};
    EXPECT_EQ(server.post("/v1/ops/parcels", body, m).code(), "PARCEL_SAME_PHONE");
    body.insert("recipientPhone", "05 05 33 44 55");
    const Answer reg = server.post("/v1/ops/parcels", body, m);
    ASSERT_EQ(reg.status, 201) << reg.body;
    const QString code = reg.str("code");
    const QString withdrawal = reg.str("withdrawalCode");
    EXPECT_EQ(reg.num("price"), 2000);
    EXPECT_EQ(withdrawal.size(), 4);
    EXPECT_FALSE(
        server.get("/v1/ops/parcels/" + code.toStdString(), m).obj.contains("withdrawalCode"));

    // Loaded on the Korhogo coach in loading, which stops at Bouaké.
    const Answer loaded =
        server.post("/v1/ops/departures/dep-07/parcels/load", {{"code", code}}, m);
    EXPECT_EQ(loaded.str("result"), "LOADED") << loaded.body;
    EXPECT_EQ(
        server.post("/v1/ops/departures/dep-07/parcels/load", {{"code", code}}, m).str("result"),
        "ALREADY");
    EXPECT_EQ(server.post("/v1/ops/departures/dep-03/parcels/load", {{"code", "CL-4K7M2Q"}}, m)
                  .str("result"),
              "WRONG_DEPARTURE");

    server.control("authorize-device", {{"deviceId", QString::fromStdString(kNewDevice)}});
    const Session b = server.login("BKE-M01", "9258", kNewDevice);
    const Answer elsewhere = server.post("/v1/ops/parcels/receive", {{"code", code}}, m);
    EXPECT_EQ(elsewhere.str("result"), "WRONG_STATION");
    EXPECT_TRUE(elsewhere.obj.value("parcel").isNull()) << elsewhere.body;
    EXPECT_EQ(server.post("/v1/ops/parcels/receive", {{"code", code}}, b).str("result"),
              "RECEIVED");

    const std::string deliver = "/v1/ops/parcels/" + code.toStdString() + "/deliver";
    const QJsonObject wrong{{"withdrawalCode", withdrawal == "1234" ? "4321" : "1234"},
                            {"receiverName", "Issa Bamba"},
                            {"method", "CASH"}};
    // Port dû: Bouaké's mail agent has no open drawer yet.
    EXPECT_EQ(server.post(deliver, wrong, b).code(), "NO_OPEN_CASH_SESSION");
    ASSERT_EQ(server.post("/v1/ops/cash/open", {{"openingFloat", 0}}, b).status, 201);
    EXPECT_EQ(server.post(deliver, wrong, b).code(), "WITHDRAWAL_CODE_INVALID");
    QJsonObject right = wrong;
    right.insert("withdrawalCode", withdrawal);
    const Answer done = server.post(deliver, right, b);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.str("status"), "RETIRE");
    EXPECT_TRUE(done.obj.value("paid").toBool());
    EXPECT_EQ(
        server.get("/v1/ops/cash", b).obj.value("totals").toObject().value("parcels").toInteger(),
        2000);
}

TEST_F(StandinTest, ParcelRegistrationRepeatedUnderItsKeyRegistersOnce) {
    const Session m = server.login("ADJ-M01", "5814");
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
    EXPECT_EQ(again.str("withdrawalCode"), first.str("withdrawalCode"));
    const QJsonObject after = server.state();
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
    Server s({"--fail-500", "1"});
    ASSERT_GT(s.port(), 0);
    const Answer a = s.call("GET", "/v1/health");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.code(), "INTERNAL_ERROR");
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470").status, 500);
    EXPECT_EQ(s.state().value("accessTokens").toInteger(), 0) << "nothing was done";
}

TEST(Faults, DropsHideOnlyCommittedChanges) {
    Server s({"--drop-after-commit", "1"});
    ASSERT_GT(s.port(), 0);
    // The login is a change: it is committed (a session exists) but never answered.
    EXPECT_EQ(s.tryLogin("ADJ-G02", "2581").status, 0);
    EXPECT_EQ(s.state().value("accessTokens").toInteger(), 1);
    // Reads and refusals are answered.
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
    const qint64 sales = s.state().value("sales").toInteger();
    const Answer refused =
        s.post("/v1/ops/sales", saleBody("018f-d1", "KEL-ABCDE", "47"), Session{"x", "", kDevice});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(s.state().value("sales").toInteger(), sales);
}

TEST(Faults, DropsCanBeSwitchedOnAndOffWhileRunning) {
    Server s;
    ASSERT_GT(s.port(), 0);
    const Session g = s.login("ADJ-G02", "2581");
    const QJsonObject on{{"dropAfterCommit", 1}};
    const Answer set = s.call("POST", "/_standin/faults", &on);
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.obj.value("dropAfterCommit").toDouble(), 1.0);
    const QJsonObject expense{{"amount", 500}, {"label", "Eau"}};
    const qint64 entries = s.state().value("cashEntries").toInteger();
    EXPECT_EQ(s.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_EQ(s.state().value("cashEntries").toInteger(), entries + 1) << "committed";
    EXPECT_EQ(s.get("/v1/ops/me", g).status, 200) << "reads are answered";

    s.control("faults", {{"dropAfterCommit", 0}});
    EXPECT_EQ(s.post("/v1/ops/cash/expenses", expense, g).status, 201);
    for (const QJsonValue& bad : {QJsonValue(1.5), QJsonValue(-0.1), QJsonValue("all")}) {
        const QJsonObject body{{"dropAfterCommit", bad}};
        EXPECT_EQ(s.call("POST", "/_standin/faults", &body).status, 422);
    }
    EXPECT_EQ(s.call("POST", "/_standin/faults", nullptr).status, 422) << "a JSON body is needed";
}

TEST(Faults, DroppedSaleIsCommittedOnceWhateverTheReplays) {
    Server s({"--drop-after-commit", "0.5", "--seed", "3"});
    ASSERT_GT(s.port(), 0);
    // Sign in, retrying while the answer is lost.
    Session g;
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
    for (int i = 0; i < 20 && a.status == 0; ++i) {
        a = s.post("/v1/ops/sales", body, g, "key-drop");
        lost += a.status == 0 ? 1 : 0;
    }
    ASSERT_EQ(a.status, 201);
    EXPECT_EQ(a.str("seat"), "48");
    EXPECT_EQ(s.state().value("sales").toInteger(), sales + 1);
    // Each attempt was journalled; the lost ones are marked.
    const Answer journal = s.call("GET", "/_standin/requests");
    int dropped = 0;
    for (const auto& e : journal.obj.value("requests").toArray())
        dropped += e.toObject().value("path").toString() == "/v1/ops/sales" &&
                   e.toObject().value("dropped").toBool();
    EXPECT_EQ(dropped, lost);
}

TEST(Faults, SeedMakesTheDropsRepeatable) {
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
    EXPECT_NE(a.find('x'), std::string::npos);
    EXPECT_NE(a.find('.'), std::string::npos);
}

TEST(Faults, PathAndLimitNarrowWhatIsFaulted) {
    Server s({"--fail-500", "1", "--fault-path", "^/v1/health$", "--fault-limit", "2"});
    ASSERT_GT(s.port(), 0);
    // Another path is never faulted and spends nothing of the limit.
    EXPECT_EQ(s.tryLogin("ADJ-G01", "1470").status, 200);
    EXPECT_EQ(s.call("GET", "/v1/health").status, 500);
    EXPECT_EQ(s.call("GET", "/v1/health").status, 500);
    // The limit is spent: the same path is answered again.
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
}

TEST(Faults, GarbledAnswersFollowACommittedChange) {
    Server s({"--garble-after-commit", "1"});
    ASSERT_GT(s.port(), 0);
    // The login is committed (a session exists) but its answer is no JSON.
    const Answer a = s.tryLogin("ADJ-G02", "2581");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.rfind("<html>", 0), 0u);
    EXPECT_EQ(s.state().value("accessTokens").toInteger(), 1);
    // Reads are answered as they are.
    EXPECT_EQ(s.call("GET", "/v1/health").status, 200);
    EXPECT_FALSE(s.call("GET", "/v1/health").obj.isEmpty());
}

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
    const Session g = server.login("ADJ-G02", "2581");
    const QJsonObject expense{{"amount", 500}, {"label", "Péage"}};
    auto entries = [&] { return server.state().value("cashEntries").toInteger(); };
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

    arm({{"fault", "drop"}, {"times", 2}});
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_EQ(server.get("/v1/ops/cash", g).status, 200) << "another path is answered";
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_EQ(entries(), before + 2) << "dropped answers are committed";

    arm({{"fault", "hang"}, {"holdMs", 1500}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(entries(), before + 3);

    arm({{"fault", "slow"}, {"holdMs", 800}});
    const auto slowStart = std::chrono::steady_clock::now();
    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 201) << "answered late";
    EXPECT_GE(std::chrono::steady_clock::now() - slowStart, std::chrono::milliseconds(800));
    EXPECT_EQ(entries(), before + 4);

    arm({{"fault", "answer"}, {"status", 200}, {"body", "{\"unexpected\":true}"}});
    const Answer canned = server.post("/v1/ops/cash/expenses", expense, g);
    EXPECT_EQ(canned.status, 200);
    EXPECT_EQ(canned.body, "{\"unexpected\":true}");
    EXPECT_EQ(entries(), before + 4) << "a canned answer does nothing";

    arm({{"fault", "garble"}});
    const Answer garbled = server.post("/v1/ops/cash/expenses", expense, g);
    EXPECT_EQ(garbled.status, 201) << "the handler's own status";
    EXPECT_EQ(garbled.body.rfind("<html>", 0), 0u) << garbled.body;
    EXPECT_TRUE(garbled.obj.isEmpty());
    EXPECT_EQ(entries(), before + 5) << "committed";
    arm({{"fault", "garble"}, {"bytes", 200000}});
    const Answer padded = server.post("/v1/ops/cash/expenses", expense, g);
    EXPECT_EQ(padded.status, 201);
    EXPECT_EQ(padded.body.size(), 200000u);
    EXPECT_EQ(entries(), before + 6);

    EXPECT_EQ(server.post("/v1/ops/cash/expenses", expense, g).status, 201) << "all spent";
    int dropped = 0;
    for (const auto& e : server.call("GET", "/_standin/requests").obj.value("requests").toArray())
        dropped += e.toObject().value("dropped").toBool();
    EXPECT_EQ(dropped, 3);
    const QJsonObject bad{{"method", "POST"}, {"path", "/ops/cash"}, {"fault", "drop"}};
    EXPECT_EQ(server.call("POST", "/_standin/arm", &bad).status, 422);
}

// ---- control surface and demo data

TEST_F(StandinTest, ResetReseedsAndForgetsSessions) {
    const Session g = server.login("ADJ-G02", "2581");
    const QJsonObject seeded = server.state();
    ASSERT_EQ(server.post("/v1/ops/sales", saleBody("018f-r", "KEL-CDEFG", "49"), g).status, 201);
    EXPECT_NE(server.state().value("sales"), seeded.value("sales"));
    server.control("reset");
    const QJsonObject after = server.state();
    EXPECT_EQ(after.value("sales"), seeded.value("sales"));
    EXPECT_EQ(after.value("accessTokens").toInteger(), 0);
    EXPECT_EQ(server.get("/v1/ops/me", g).status, 401);
}

TEST(DemoData, TodaysDeparturesCoverEveryStatus) {
    Server s({"--today", "2026-03-14"});
    ASSERT_GT(s.port(), 0);
    const Session g = s.login("ADJ-G01", "1470");
    const Answer list = s.get("/v1/ops/departures?date=2026-03-14", g);
    QStringList statuses;
    for (const auto& d : list.arr) {
        statuses << d.toObject().value("status").toString();
        EXPECT_TRUE(d.toObject().value("departureAt").toString().startsWith("2026-03-14T"));
    }
    for (const char* st : {"PROGRAMME", "EMBARQUEMENT", "RETARDE", "PARTI", "ARRIVE", "ANNULE"})
        EXPECT_TRUE(statuses.contains(QLatin1String(st))) << st;
    EXPECT_TRUE(s.get("/v1/ops/departures?date=2026-03-15", g).arr.isEmpty());
    EXPECT_EQ(s.get("/v1/ops/departures", g).code(), "VALIDATION_FAILED");
}

TEST_F(StandinTest, JournalKeepsRequestsAsSentWithoutSecrets) {
    const Session g = server.login("ADJ-G02", "2581");
    const qint64 since = server.state().value("lastRequest").toInteger();
    // Raw text, so the member order the client chose is what a test sees.
    const std::string raw =
        R"({"departureId":"dep-03","destination":"Man","passengerName":"Awa","method":"CASH","clientId":"018f-j","code":"KEL-DEFGH"})";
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
    EXPECT_TRUE(sale.value("bearer").toBool());
    EXPECT_EQ(sale.value("status").toInt(), 201);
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
    EXPECT_TRUE(login.contains("\"pin\":\"****\""));
    EXPECT_FALSE(all[2].toObject().value("bearer").toBool());
}

TEST_F(StandinTest, UnknownPathsAnswerAJsonError) {
    const Session g = server.login("ADJ-G01", "1470");
    const Answer a = server.get("/v1/ops/nothing-here", g);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.code(), "NOT_FOUND");
    EXPECT_EQ(server.get("/v1/ops/departures/dep-xx", g).code(), "DEPARTURE_NOT_FOUND");
}

} // namespace
