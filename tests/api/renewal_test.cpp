/*
 * Follows the client through a 401: one renewal with the stored refresh token, then one repeat of
 * the call with the new access token, or an expired session if the renewal fails. Each test seeds
 * the secret store, scripts the call's route and /auth/refresh, and then checks the requests seen,
 * the tokens left in the store and the callbacks. Later tests run several calls at once, to fix
 * the order in which renewals, repeats, failures and successes come through.
 */
#include "api_fixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <qcoro/qcorotimer.h>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

const QByteArray expired = R"({"code":"AUTH_TOKEN_EXPIRED","title":"Jeton expiré"})";

// Answers 200 to the bearer of `valid`, 401 to anyone else.
StubServer::Handler acceptOnly(QList<QByteArray> valid) {
    // The list is captured by value, since the handler runs long after the call that made it has
    // returned.
    return [valid](const RecordedRequest& r) {
        const QByteArray auth = r.header("Authorization");
        for (const QByteArray& token : valid)
            if (auth == "Bearer " + token)
                return StubReply::json(200, R"({"auth":")" + auth + R"("})");
        return StubReply::json(401, expired);
    };
}

StubReply pair(const char* access, const char* refresh, int delayMs = 0) {
    return StubReply::json(200,
                           QByteArray(R"({"accessToken":")") + access + R"(","refreshToken":")" +
                               refresh + R"("})",
                           delayMs);
}

class RenewalTest : public ApiFixture {
protected:
    // The renewals the server has seen since its requests were last cleared.
    std::vector<RecordedRequest> refreshes() {
        return server.requests("POST", QStringLiteral("/auth/refresh"));
    }
};

TEST_F(RenewalTest, RenewsOnceOverABareConnectionAndRepeatsTheCall) {
    storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
    server.route("GET", QStringLiteral("/ops/me"), acceptOnly({"acc-1"}));
    server.route("POST", QStringLiteral("/auth/refresh"), pair("acc-1", "ref-1"));

    const QJsonObject me = run(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    EXPECT_EQ(me.value(QLatin1String("auth")).toString(), QStringLiteral("Bearer acc-1"));

    const auto renewals = refreshes();
    ASSERT_EQ(renewals.size(), 1u);
    EXPECT_EQ(renewals[0].body, QByteArray(R"({"refreshToken":"ref-0"})"));
    EXPECT_EQ(renewals[0].header("X-Device-Id"), devices->effectiveId().toLatin1());
    // The renewal carries the device identifier but no bearer: the access token has just been
    // refused, and the refresh token in the body is what identifies the session.
    EXPECT_FALSE(renewals[0].hasHeader("Authorization"));
    EXPECT_FALSE(renewals[0].hasHeader("Idempotency-Key"));

    const auto calls = server.requests("GET", QStringLiteral("/ops/me"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].header("Authorization"), QByteArray("Bearer acc-0"));
    EXPECT_EQ(calls[1].header("Authorization"), QByteArray("Bearer acc-1"));
    EXPECT_EQ(calls[1].header("X-Device-Id"), calls[0].header("X-Device-Id"));

    EXPECT_EQ(storedAccess(), QStringLiteral("acc-1"));
    EXPECT_EQ(storedRefresh(), QStringLiteral("ref-1"));
    // The first two writes are storeTokens seeding the store and the last two are the renewal,
    // which saves the access token before the refresh token.
    EXPECT_EQ(secrets->writes,
              (QStringList{QStringLiteral("access_token"), QStringLiteral("refresh_token"),
                           QStringLiteral("access_token"), QStringLiteral("refresh_token")}));
    // The renewal reports nothing; the call reports once, by its final outcome.
    EXPECT_EQ(reachable, std::vector<bool>{true});
    EXPECT_EQ(unauthorized, 0);
}

TEST_F(RenewalTest, CallWithoutAccessTokenIsRenewedToo) {
    // Only a refresh token is stored, so the first request goes out without a bearer and its 401
    // still leads to a renewal.
    run(secrets->write(QStringLiteral("refresh_token"), QStringLiteral("ref-0")));
    server.route("GET", QStringLiteral("/ops/me"), acceptOnly({"acc-1"}));
    server.route("POST", QStringLiteral("/auth/refresh"), pair("acc-1", "ref-1"));

    run(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    const auto calls = server.requests("GET", QStringLiteral("/ops/me"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].hasHeader("Authorization"));
    EXPECT_EQ(calls[1].header("Authorization"), QByteArray("Bearer acc-1"));
}

TEST_F(RenewalTest, RefusalOfTheRepeatIsFinal) {
    storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
    server.sequence(
        "GET", QStringLiteral("/ops/me"),
        {StubReply::error(401, "FIRST", "premier"), StubReply::error(401, "SECOND", "second")});
    server.route("POST", QStringLiteral("/auth/refresh"), pair("acc-1", "ref-1"));

    // Were the repeat's failure to wait behind the 401 that caused it, this would never end.
    const ApiError e = failure(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    EXPECT_EQ(e.code(), QStringLiteral("SECOND"));
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(refreshes().size(), 1u);
    EXPECT_EQ(server.count("GET", QStringLiteral("/ops/me")), 2);
    // The renewal itself succeeded, so the session stays and the new pair is kept, although the
    // repeat was refused.
    EXPECT_EQ(unauthorized, 0);
    EXPECT_EQ(storedAccess(), QStringLiteral("acc-1"));
    EXPECT_EQ(reachable, std::vector<bool>{true});
}

TEST_F(RenewalTest, RepeatThatFailsOtherwiseFailsWithItsOwnError) {
    storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
    server.sequence("GET", QStringLiteral("/ops/me"),
                    {StubReply::json(401, expired), StubReply::drop()});
    server.route("POST", QStringLiteral("/auth/refresh"), pair("acc-1", "ref-1"));
    EXPECT_TRUE(failure(api->get<QJsonObject>(QStringLiteral("/ops/me"))).isNetwork());
    // The first request did get an answer, but the only report is that of the dropped repeat.
    EXPECT_EQ(reachable, std::vector<bool>{false});
}

// Differs from a failed renewal: with nothing to present, no request goes to /auth/refresh and
// nothing is cleared, yet the session still expires.
TEST_F(RenewalTest, WithoutRefreshTokenTheSessionExpiresAndTheAccessTokenStays) {
    run(secrets->write(QStringLiteral("access_token"), QStringLiteral("acc-0")));
    server.route("GET", QStringLiteral("/ops/me"), StubReply::json(401, expired));

    const ApiError e = failure(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    EXPECT_EQ(e.code(), QStringLiteral("AUTH_TOKEN_EXPIRED"));
    EXPECT_EQ(unauthorized, 1);
    EXPECT_TRUE(refreshes().empty());
    EXPECT_EQ(storedAccess(), QStringLiteral("acc-0"));
}

TEST_F(RenewalTest, EveryFailedRenewalClearsBothTokensAndExpiresTheSession) {
    struct Case {
        const char* name;
        StubReply reply;
    };
    // Each of these counts as a failed renewal, even a 200, unless it brings both tokens as texts.
    // Half a pair is not saved.
    const Case cases[] = {
        {"refused", StubReply::error(401, "AUTH_REFRESH_INVALID", "Session terminée")},
        {"reused", StubReply::error(403, "AUTH_REFRESH_REUSED", "x")},
        {"server error", StubReply::json(500, "boom")},
        {"no answer", StubReply::drop()},
        {"no answer in time", StubReply::hang()},
        {"one token only", StubReply::json(200, R"({"accessToken":"acc-1"})")},
        {"token not a text", StubReply::json(200, R"({"accessToken":1,"refreshToken":"ref-1"})")},
        {"not JSON", StubReply::json(200, "accessToken=acc-1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        reachable.clear();
        unauthorized = 0;
        // Short time-outs: a stalled renewal must not hold every failing call behind it.
        tokens = std::make_shared<TokenStore>(secrets);
        makeClient(500ms, 500ms);
        // Written beneath the token store, which keeps tokens in memory. The one made above has
        // read nothing yet, so it will find this pair.
        storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
        server.route("GET", QStringLiteral("/ops/me"), StubReply::json(401, expired));
        server.route("POST", QStringLiteral("/auth/refresh"), c.reply);

        QElapsedTimer t;
        t.start();
        const ApiError e = failure(api->get<QJsonObject>(QStringLiteral("/ops/me")), 5000);
        // The stalled case may take both 500 ms time-outs, about 1 s, which leaves room below this
        // bound.
        EXPECT_LT(t.elapsed(), 3000);
        // Code, status and message are those of the call's own 401, whatever went wrong with the
        // renewal.
        EXPECT_EQ(e.code(), QStringLiteral("AUTH_TOKEN_EXPIRED"));
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Jeton expiré"));
        EXPECT_EQ(storedAccess(), std::nullopt);
        EXPECT_EQ(storedRefresh(), std::nullopt);
        EXPECT_EQ(unauthorized, 1);
        // Qt sends a request again itself when the connection closes before any answer.
        if (c.reply.mode == StubReply::Mode::drop)
            EXPECT_GE(refreshes().size(), 1u);
        else
            EXPECT_EQ(refreshes().size(), 1u);
        // Without a new token there is no point in a repeat, so the call went out once.
        EXPECT_EQ(server.count("GET", QStringLiteral("/ops/me")), 1);
        // True even when the renewal got no answer: the report follows the call, and the call was
        // answered with a 401.
        EXPECT_EQ(reachable, std::vector<bool>{true});

        // The cleared tokens are not sent again.
        server.clearRequests();
        server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, "{}"));
        // The same client and token store are used again, so this also covers the copy of the
        // tokens in memory.
        run(api->get<QJsonObject>(QStringLiteral("/ops/me")));
        EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));
    }
}

TEST_F(RenewalTest, RefusalsUnderAuthAreNotRenewed) {
    storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
    server.route("POST", QStringLiteral("/auth/agents/login"),
                 StubReply::error(401, "AUTH_INVALID_CREDENTIALS", "Identifiants invalides"));
    // Answers with the very code of an expired token, to show that it is the path under /auth that
    // rules out a renewal, not the error code.
    server.route("POST", QStringLiteral("/auth/logout"), StubReply::json(401, expired));

    const ApiError login = failure(api->post<QJsonObject>(
        QStringLiteral("/auth/agents/login"), json::Ordered::object()
                                                  .add(QStringLiteral("matricule"), u"A-1")
                                                  .add(QStringLiteral("pin"), u"1234")));
    // The text differs from the title the server sent, so for this refusal the client supplies its
    // own.
    EXPECT_EQ(login.message(), QStringLiteral("Matricule ou code PIN incorrect."));
    failure(api->post<void>(QStringLiteral("/auth/logout")));
    EXPECT_TRUE(refreshes().empty());
    EXPECT_EQ(unauthorized, 0);
    EXPECT_EQ(storedRefresh(), QStringLiteral("ref-0"));
}

TEST_F(RenewalTest, TwoRefusalsAtOnceRenewOneAfterTheOtherEachWithItsOwnPair) {
    storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
    // Both new tokens are accepted, because it is not fixed which of the two calls gets which.
    server.route("GET", QStringLiteral("/ops/a"), acceptOnly({"acc-1", "acc-2"}));
    server.route("GET", QStringLiteral("/ops/b"), acceptOnly({"acc-1", "acc-2"}));
    // Each renewal gets the pair that follows the refresh token it presents.
    server.route("POST", QStringLiteral("/auth/refresh"), [](const RecordedRequest& r) {
        if (r.body == R"({"refreshToken":"ref-0"})")
            return pair("acc-1", "ref-1", 100);
        if (r.body == R"({"refreshToken":"ref-1"})")
            return pair("acc-2", "ref-2", 100);
        // A refresh token that is neither of the two expected ones gets a refusal, which would
        // expire the session and fail the test.
        return StubReply::error(401, "AUTH_REFRESH_REUSED", "x");
    });

    auto both = [this]() -> QCoro::Task<QStringList> {
        // Both tasks are created before either is awaited. QCoro starts them at once, so both
        // requests go out with acc-0 and both are refused.
        auto a = api->get<QJsonObject>(QStringLiteral("/ops/a"));
        auto b = api->get<QJsonObject>(QStringLiteral("/ops/b"));
        const QJsonObject ra = co_await std::move(a);
        const QJsonObject rb = co_await std::move(b);
        co_return QStringList{ra.value(QLatin1String("auth")).toString(),
                              rb.value(QLatin1String("auth")).toString()};
    };
    QStringList used = run(both());
    // Sorted because either call may be renewed first.
    used.sort();
    EXPECT_EQ(used, (QStringList{QStringLiteral("Bearer acc-1"), QStringLiteral("Bearer acc-2")}));

    const auto seen = server.requests();
    auto indexOf = [&](auto pred) {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (pred(seen[i]))
                return static_cast<int>(i);
        return -1;
    };
    // Renewals are told apart by the refresh token in their body and repeats by their bearer. A
    // renewal has no Authorization header, so it cannot be mistaken for a repeat.
    const int renew1 = indexOf([](const RecordedRequest& r) {
        return r.path == u"/auth/refresh" && r.body.contains("ref-0");
    });
    const int repeat1 = indexOf(
        [](const RecordedRequest& r) { return r.header("Authorization") == "Bearer acc-1"; });
    const int renew2 = indexOf([](const RecordedRequest& r) {
        return r.path == u"/auth/refresh" && r.body.contains("ref-1");
    });
    const int repeat2 = indexOf(
        [](const RecordedRequest& r) { return r.header("Authorization") == "Bearer acc-2"; });
    // Two refused calls, two renewals and two repeats. A fatal check, as the positions compared
    // below mean little with any other number.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_LT(renew1, repeat1);
    // The second renewal waits not just for the first one but until its repeat has gone out. It
    // can then present ref-1, which the first renewal stored.
    EXPECT_LT(repeat1, renew2);
    EXPECT_LT(renew2, repeat2);
    EXPECT_EQ(storedAccess(), QStringLiteral("acc-2"));
    EXPECT_EQ(storedRefresh(), QStringLiteral("ref-2"));
    EXPECT_EQ(unauthorized, 0);
}

TEST_F(RenewalTest, OtherFailuresWaitBehindARenewalWhileSuccessesDoNot) {
    storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
    server.route("GET", QStringLiteral("/ops/me"), acceptOnly({"acc-1"}));
    // The 400 ms delay holds the renewal open long enough for the two other calls to be answered
    // meanwhile.
    server.route("POST", QStringLiteral("/auth/refresh"), pair("acc-1", "ref-1", 400));
    server.route("GET", QStringLiteral("/ops/gone"), StubReply::error(404, "NOT_FOUND", "x"));
    // Accepts any bearer and echoes it, so the token used during the renewal can be checked at the
    // end.
    server.route("GET", QStringLiteral("/health"), [](const RecordedRequest& r) {
        return StubReply::json(200, R"({"auth":")" + r.header("Authorization") + R"("})");
    });

    QStringList finished;
    QString healthAuth;
    auto renewed = [&]() -> QCoro::Task<> {
        co_await api->get<QJsonObject>(QStringLiteral("/ops/me"));
        finished << QStringLiteral("renewed call");
    };
    auto refused = [&]() -> QCoro::Task<> {
        try {
            co_await api->get<QJsonObject>(QStringLiteral("/ops/gone"));
        } catch (const ApiError&) {
            // Noted when the client hands the failure over, which may be long after the 404
            // arrived.
            finished << QStringLiteral("404");
        }
    };
    auto healthy = [&]() -> QCoro::Task<> {
        const QJsonObject o = co_await api->get<QJsonObject>(QStringLiteral("/health"));
        healthAuth = o.value(QLatin1String("auth")).toString();
        finished << QStringLiteral("success");
    };
    auto scenario = [&]() -> QCoro::Task<> {
        auto first = renewed();
        // Once the renewal is under way, a failing and a succeeding call.
        while (server.count("POST", QStringLiteral("/auth/refresh")) == 0)
            co_await QCoro::sleepFor(5ms);
        auto second = refused();
        auto third = healthy();
        // All three are already running, so the order of these awaits does not set the order in
        // finished.
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
    };
    run(scenario());
    // The success is handed over at once. The 404 was answered during the renewal too, but it is
    // held back until the renewed call is done.
    EXPECT_EQ(finished, (QStringList{QStringLiteral("success"), QStringLiteral("renewed call"),
                                     QStringLiteral("404")}));
    // A request made during the renewal carries the token stored at that moment.
    EXPECT_EQ(healthAuth, QStringLiteral("Bearer acc-0"));
}

} // namespace
