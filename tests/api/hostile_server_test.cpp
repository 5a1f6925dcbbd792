// The client against servers that misbehave: connections closed before any answer byte,
// redirects to other hosts, answers that trickle in, answers of any size.

#include "api_fixture.h"

#include <functional>

#include <QElapsedTimer>
#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kExpired = R"({"code":"AUTH_TOKEN_EXPIRED","title":"Jeton expiré"})";
// This pair and the agent below are what the other host would answer. Were a redirect followed,
// the call would succeed and failure() would report it.
const QByteArray kPair = R"({"accessToken":"acc-1","refreshToken":"ref-1"})";
const QByteArray kAgent = R"({"id":"ag_1","name":"Autre"})";

// A call of the client and the route it goes to.
struct Call {
    const char* name;
    QByteArray method;
    QString path;
    // A function and not a task, because a task runs once while the rows are used for several
    // calls.
    std::function<QCoro::Task<>(ApiClient&)> run;
};

const auto body = json::Ordered::object().add(u"amount"_s, 500).add(u"label"_s, u"Eau"_s);

// The method and path of a row must match what its lambda sends: the route is set and the requests
// are counted by them, not by the call itself.
std::vector<Call> changingCalls() {
    return {
        {"post with body", "POST", u"/ops/cash/expenses"_s,
         [](ApiClient& c) { return discard(c.post<QJsonObject>(u"/ops/cash/expenses"_s, body)); }},
        {"post with key", "POST", u"/ops/sales"_s,
         [](ApiClient& c) {
             return discard(c.post<QJsonObject>(u"/ops/sales"_s, body, u"key-1"_s));
         }},
        {"post without body", "POST", u"/ops/departures/dep_1/depart"_s,
         [](ApiClient& c) { return discard(c.post<void>(u"/ops/departures/dep_1/depart"_s)); }},
        {"patch", "PATCH", u"/ops/departures/dep_1"_s,
         [](ApiClient& c) {
             return discard(c.patch<QJsonObject>(u"/ops/departures/dep_1"_s, body));
         }},
        {"put", "PUT", u"/ops/x"_s,
         [](ApiClient& c) { return discard(c.put<QJsonObject>(u"/ops/x"_s, body)); }},
        {"delete", "DELETE", u"/ops/x"_s, [](ApiClient& c) { return c.del(u"/ops/x"_s); }},
        {"putBytes", "PUT", u"/ops/parcels/p1/photo"_s,
         [](ApiClient& c) {
             return discard(c.putBytes(u"/ops/parcels/p1/photo"_s, QByteArray(2048, '\xd8')));
         }},
    };
}

class HostileServerTest : public ApiFixture {
protected:
    // The base SetUp comes first, as it creates the client that warmUp uses.
    void SetUp() override {
        ApiFixture::SetUp();
        server.route("GET", u"/ops/ok"_s, StubReply::json(200, "{}"));
    }
    // A call first, so that the next one may go out on a kept-alive connection.
    void warmUp() { run(api->get<QJsonObject>(u"/ops/ok"_s)); }
    // A failing 401 that makes the client renew its tokens.
    void expireAccess() {
        run(tokens->save(u"acc-0"_s, u"ref-0"_s)); // through the store, which keeps them in memory
        server.route("GET", u"/ops/me"_s, StubReply::json(401, kExpired));
    }
};

// ---- No call is sent twice behind its caller's back ----------------------------------------

TEST_F(HostileServerTest, CallThatMayChangeDataReachesTheServerOnceWhenItsAnswerIsLost) {
    // Both states of the connection are tried, because an HTTP stack may quietly repeat a request
    // when a reused connection turns out to be closed. For a sale or an expense, such a repeat
    // could do the work twice.
    for (const bool warm : {false, true}) {
        for (const Call& c : changingCalls()) {
            SCOPED_TRACE(std::string(c.name) + (warm ? ", kept-alive connection" : ""));
            if (warm)
                warmUp();
            // Cleared after warmUp, so that its request and its report of a reachable server do
            // not count below.
            server.clearRequests();
            reachable.clear();
            server.route(c.method, c.path, StubReply::drop());
            const ApiError e = failure(c.run(*api));
            EXPECT_TRUE(e.isNetwork());
            // The client cannot tell whether the server acted, so it hands the network error to
            // the caller and leaves any repeat to them.
            EXPECT_EQ(server.count(c.method, c.path), 1);
            EXPECT_EQ(reachable, std::vector<bool>{false});
        }
    }
    // The client goes on serving.
    server.route("POST", u"/ops/cash/expenses"_s, StubReply::json(201, "{}"));
    EXPECT_NO_THROW(run(api->post<QJsonObject>(u"/ops/cash/expenses"_s, body)));
}

TEST_F(HostileServerTest, RenewalPresentsItsRefreshTokenOnce) {
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "kept-alive connection" : "fresh connection");
        unauthorized = 0;
        if (warm)
            warmUp();
        // Needed in each round: the failed renewal of the round before cleared the tokens.
        expireAccess();
        server.clearRequests();
        server.route("POST", u"/auth/refresh"_s, StubReply::drop());

        const ApiError e = failure(api->get<QJsonObject>(u"/ops/me"_s));
        // The caller gets the error of its own 401, not the network error of the renewal behind
        // it.
        EXPECT_EQ(e.code(), u"AUTH_TOKEN_EXPIRED"_s);
        const auto renewals = server.requests("POST", u"/auth/refresh"_s);
        // A refresh token sent twice could be taken by a server for a stolen one, so a dropped
        // renewal is not tried again.
        ASSERT_EQ(renewals.size(), 1u);
        EXPECT_EQ(renewals[0].body, R"({"refreshToken":"ref-0"})");
        // A renewal without an answer is a failed one.
        EXPECT_EQ(storedRefresh(), std::nullopt);
        EXPECT_EQ(unauthorized, 1);
    }
}

// ---- No redirect is followed -------------------------------------------------------------------

TEST_F(HostileServerTest, RedirectIsAnUnexpectedAnswerAndNothingGoesElsewhere) {
    StubServer elsewhere;
    elsewhere.route("GET", u"/ops/me"_s, StubReply::json(200, kAgent));
    elsewhere.route("POST", u"/auth/agents/login"_s, StubReply::json(200, kPair));
    elsewhere.route("POST", u"/auth/refresh"_s, StubReply::json(200, kPair));
    const auto credentials =
        json::Ordered::object().add(u"matricule"_s, u"GUI-0042"_s).add(u"pin"_s, u"0420"_s);

    // The statuses differ in what a following client would send: 307 and 308 keep the method and
    // the body, which for the login holds the PIN and for the renewal the refresh token.
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        auto redirect = [&](const QString& path) {
            return StubReply::redirect(status, (elsewhere.baseUrl() + path).toUtf8());
        };
        {
            SCOPED_TRACE("the agent's profile");
            // Put back in each round, since the renewal block at the end of the round before
            // cleared the pair.
            run(tokens->save(u"acc-0"_s, u"ref-0"_s));
            reachable.clear();
            server.route("GET", u"/ops/me"_s, redirect(u"/ops/me"_s));
            const ApiError e = failure(api->get<QJsonObject>(u"/ops/me"_s));
            EXPECT_EQ(e.code(), u"UNKNOWN"_s);
            // The redirect's status is not passed on, so the caller cannot take it for an answer
            // of the API.
            EXPECT_EQ(e.status(), std::nullopt);
            EXPECT_EQ(e.message(), u"Réponse inattendue du serveur."_s);
            EXPECT_TRUE(reachable.empty()); // no server of ours redirects
        }
        {
            SCOPED_TRACE("the login");
            server.route("POST", u"/auth/agents/login"_s, redirect(u"/auth/agents/login"_s));
            const ApiError e =
                failure(api->post<QJsonObject>(u"/auth/agents/login"_s, credentials));
            EXPECT_EQ(e.code(), u"UNKNOWN"_s);
        }
        {
            SCOPED_TRACE("the renewal");
            unauthorized = 0;
            // Also replaces the redirect left on the profile route by a 401, without which no
            // renewal would start.
            expireAccess();
            server.route("POST", u"/auth/refresh"_s, redirect(u"/auth/refresh"_s));
            // A redirected renewal counts as a failed one: the caller gets its 401, the pair is
            // cleared and the session expires.
            EXPECT_EQ(failure(api->get<QJsonObject>(u"/ops/me"_s)).code(), u"AUTH_TOKEN_EXPIRED"_s);
            EXPECT_EQ(storedAccess(), std::nullopt);
            EXPECT_EQ(unauthorized, 1);
        }
        // Checked after all three calls of the round, so a single request that reached the other
        // host fails it.
        EXPECT_TRUE(elsewhere.requests().empty());
    }
}

// ---- Every call ends within its deadline --------------------------------------------------------

TEST_F(HostileServerTest, TrickledAnswerEndsAtTheCallDeadline) {
    ApiConfig c = config();
    c.callDeadline = 400ms; // the receive time-out stays 30 s: each byte re-arms it
    makeClient(c);
    // 180 letters and 9 bytes of JSON around them make 189 bytes. At 15 ms each that is about 2.8
    // s, far beyond the 400 ms deadline.
    const QByteArray answer = R"({"id":")" + QByteArray(180, 'a') + R"("})";
    const StubReply trickle = StubReply::trickle(answer, 15); // about 3 s in all
    server.route("GET", u"/ops/me"_s, trickle);
    server.route("POST", u"/ops/cash/expenses"_s, trickle);

    const Call calls[] = {
        {"read", "GET", u"/ops/me"_s,
         [](ApiClient& a) { return discard(a.get<QJsonObject>(u"/ops/me"_s)); }},
        {"write", "POST", u"/ops/cash/expenses"_s,
         [](ApiClient& a) { return discard(a.post<QJsonObject>(u"/ops/cash/expenses"_s, body)); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        reachable.clear();
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(failure(call.run(*api)).isNetwork());
        // The lower bound shows that the deadline ended the call and not some earlier failure,
        // with 50 ms left for timer slack. The upper bound lies well before the full answer would
        // have arrived.
        EXPECT_GE(t.elapsed(), 350);
        EXPECT_LT(t.elapsed(), 1500);
        EXPECT_EQ(reachable, std::vector<bool>{false});
    }
}

TEST_F(HostileServerTest, UploadRunsUnderItsOwnLongerDeadline) {
    // The defaults are checked first, on a fresh ApiConfig, because the rest of the test replaces
    // both deadlines with short ones.
    EXPECT_EQ(ApiConfig{}.callDeadline, 60s);
    EXPECT_GT(ApiConfig{}.uploadDeadline, ApiConfig{}.callDeadline);

    // 22 bytes at 30 ms each take about 660 ms, which lies between the 200 ms call deadline and
    // the 5 s upload deadline. The first upload can therefore succeed only under its own deadline.
    server.route("PUT", u"/ops/parcels/p1/photo"_s,
                 StubReply::trickle(R"({"photoUrl":"/p1.jpg"})", 30)); // about 0.7 s
    const QByteArray photo(64 * 1024, '\xd8');
    ApiConfig c = config();
    c.callDeadline = 200ms;
    c.uploadDeadline = 5s;
    makeClient(c);
    EXPECT_NO_THROW(run(api->putBytes(u"/ops/parcels/p1/photo"_s, photo)));

    // Now shorter than the 660 ms of the answer, which shows that uploads are bounded too.
    c.uploadDeadline = 200ms;
    makeClient(c);
    EXPECT_TRUE(failure(api->putBytes(u"/ops/parcels/p1/photo"_s, photo)).isNetwork());
}

TEST_F(HostileServerTest, BodylessChangeKeepsItsTimeOuts) {
    // Qt does not say when a request without a body is on the wire: until its answer begins,
    // its connect and receive time-outs run as one.
    makeClient(150ms, 150ms);
    server.route("POST", u"/ops/departures/dep_1/depart"_s, StubReply::hang());
    QElapsedTimer t;
    t.start();
    // With 150 ms for each, the two time-outs run as one of about 300 ms. The server never
    // answers, so only they can end the call this early.
    EXPECT_TRUE(failure(api->post<void>(u"/ops/departures/dep_1/depart"_s)).isNetwork());
    EXPECT_LT(t.elapsed(), 1500);

    // Slower than the connect time-out alone, within both: it arrives.
    server.route("POST", u"/ops/departures/dep_1/depart"_s, StubReply::json(200, "{}", 220));
    EXPECT_NO_THROW(run(api->post<void>(u"/ops/departures/dep_1/depart"_s)));
}

// ---- Answers have a size cap --------------------------------------------------------------------

TEST_F(HostileServerTest, AnswerOverTheCapIsUnreadableAndNeverReadWhole) {
    struct Case {
        const char* name;
        StubReply reply;
        bool bytes; // read with getBytes
    };
    constexpr qint64 mb = 1024 * 1024;
    StubReply announced = StubReply::huge(200 * mb);
    announced.pieceMs = 20; // a crawl: only its announced length can tell in time
    // 1 KB every 20 ms would need over an hour for 200 MB, so the call ends within the 10 s that
    // failure() allows only if the announced length is refused up front.
    announced.pieceBytes = 1024;
    // The cases without a length can be stopped only by counting the bytes as they arrive, and the
    // last one shows that getBytes is held to the same cap as JSON answers.
    const Case cases[] = {
        {"announced far over the cap", StubReply::huge(200 * mb), false},
        {"announced over the cap, crawling", announced, false},
        {"without a length, over the cap", StubReply::huge(64 * mb, false), false},
        {"one byte over the cap", StubReply::huge(kMaxAnswerBytes + 1), false},
        {"raw bytes over the cap", StubReply::huge(64 * mb, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reachable.clear();
        server.route("GET", u"/ops/me"_s, c.reply);
        // bytesSent is a running total over all cases, so each case measures its own share as a
        // difference.
        const qint64 sentBefore = server.bytesSent();
        const ApiError e = c.bytes ? failure(api->getBytes(u"/ops/me"_s))
                                   : failure(api->get<QJsonObject>(u"/ops/me"_s));
        EXPECT_EQ(e.code(), u"UNKNOWN"_s);
        EXPECT_EQ(e.message(), u"Réponse illisible du serveur."_s);
        // An answer over the cap reports neither a reachable nor an unreachable server.
        EXPECT_TRUE(reachable.empty());
        // The client let go early: the server could not write the rest.
        QTest::qWait(100);
        // The margin leaves room for what the socket buffers took in before the connection closed,
        // and still lies well under the 64 MB and 200 MB replies.
        EXPECT_LT(server.bytesSent() - sentBefore, 40 * mb);
    }
}

TEST_F(HostileServerTest, AnswerOfExactlyTheCapIsRead) {
    // Sent without a length, so the count of bytes received must itself let the last allowed byte
    // through.
    server.route("GET", u"/ops/me"_s, StubReply::huge(kMaxAnswerBytes, false));
    const QJsonObject answer = run(api->get<QJsonObject>(u"/ops/me"_s));
    // {"name":""} takes 11 bytes, and the rest of the answer is the value, one byte per character.
    EXPECT_EQ(answer.value(u"name"_s).toString().size(), kMaxAnswerBytes - 11);
}

} // namespace
