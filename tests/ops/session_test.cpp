/*
 * Drives the session controller through restore, login, logout and failed renewal against a stub
 * server, and checks the resulting state, the requests sent and what is left in the secret store
 * and preferences. Tokens, cached values and routes for a restore must be in place before
 * restored(), because the first read of the session provider starts it. Tests that log in wait for
 * the restore to end first, so that its result cannot land on top of the login's. States are
 * compared whole, so a SignedOut{} also asserts that there is no message.
 */
#include "core/session.h"
#include "ops_fixture.h"

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const QString kNetworkMessage = u"Pas de connexion au serveur. Vérifiez internet puis réessayez."_s;

class SessionTest : public OpsFixture {
protected:
    // Builds the session (which starts the restore) and waits for the restore to end.
    SessionState restored() {
        // The restore must not finish within the first read. A second call in the same test would
        // fail here, since the state has by then left SessionLoading.
        EXPECT_TRUE(std::holds_alternative<SessionLoading>(scope.read(sessionProvider)));
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
        // timeout the caller is handed SessionLoading and its own comparison fails too.
        EXPECT_TRUE(waitUntil(
            [&] { return !std::holds_alternative<SessionLoading>(scope.read(sessionProvider)); }));
        return scope.read(sessionProvider);
    }
    std::shared_ptr<SessionController> session() { return scope.notifier(sessionProvider); }
    SessionState state() { return scope.read(sessionProvider); }
    Agent agent(const QByteArray& text) { return Agent::fromJson(json::parseObject(text)); }
    // Sets the token pair of the next login. The texts go into the JSON unescaped, so they must
    // hold no quotes or backslashes; the defaults give
    // {"accessToken":"acc-1","refreshToken":"ref-1"}.
    void loginAnswers(const QByteArray& access = "acc-1", const QByteArray& refresh = "ref-1") {
        server.route("POST", u"/auth/agents/login"_s,
                     StubReply::json(200, R"({"accessToken":")" + access + R"(","refreshToken":")" +
                                              refresh + R"("})"));
    }
    // Looks into the secret store itself, past the token store, so it tells what a later start
    // would find. A missing key gives nullopt.
    std::optional<QString> stored(const char* key) {
        return secrets->peek(QString::fromLatin1(key));
    }
};

TEST_F(SessionTest, FirstStartWithoutTokenIsSignedOutWithoutARequest) {
    EXPECT_EQ(restored(), SessionState(SignedOut{}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionTest, RestoreOnlineSignsTheAgentIn) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    EXPECT_EQ(restored(), SessionState(SignedIn{agent(kAgentJson)}));
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer acc-0");
}

TEST_F(SessionTest, RestoreOfflineUsesTheAgentCachedByAnEarlierStart) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    run(prefs->setString(u"cache:me"_s, QString::fromUtf8(kAgentJson)));
    // A dropped connection says nothing about the tokens, unlike a 401, so the restore may fall
    // back on the cached agent.
    server.route("GET", u"/ops/me"_s, StubReply::drop());
    EXPECT_EQ(restored(), SessionState(SignedIn{agent(kAgentJson)}));
}

TEST_F(SessionTest, RestoreOfflineWithoutCachedAgentShowsTheNetworkMessage) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    server.route("GET", u"/ops/me"_s, StubReply::drop());
    EXPECT_EQ(restored(), SessionState(SignedOut{kNetworkMessage}));
}

TEST_F(SessionTest, RestoreRefusedAfterAFailedRenewalEndsWithoutMessage) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    server.route("GET", u"/ops/me"_s, StubReply::error(401, "AUTH_TOKEN_EXPIRED", "Expiré"));
    server.route("POST", u"/auth/refresh"_s, StubReply::error(401, "AUTH_REFRESH_INVALID", "x"));
    // The expiry reached the session during the restore; the restore's own end replaces it.
    EXPECT_EQ(restored(), SessionState(SignedOut{}));
    // The refused tokens are gone as well, so the next start does not try them again.
    EXPECT_EQ(stored("access_token"), std::nullopt);
}

TEST_F(SessionTest, RestoreWithAnAnswerThatIsNoAgentDoesNotStayLoading) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    // Status 200 and valid JSON, but no agent: the failure comes from reading the answer, not from
    // the request. If it escaped the restore, restored() would time out.
    server.route("GET", u"/ops/me"_s, StubReply::json(200, R"({"id": 42})"));
    EXPECT_EQ(restored(), SessionState(SignedOut{}));
}

TEST_F(SessionTest, LoginSendsTheTrimmedUpperCasedMatriculeAndSignsIn) {
    restored();
    loginAnswers();
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    // The matricule is trimmed and put in upper case, while the PIN stays text: as a number, 0420
    // would lose its leading zero.
    run(session()->login(u"  gui-0042 "_s, u"0420"_s));

    EXPECT_EQ(state(), SessionState(SignedIn{agent(kAgentJson)}));
    const auto login = server.requests("POST", u"/auth/agents/login"_s);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].body, R"({"matricule":"GUI-0042","pin":"0420"})");
    EXPECT_FALSE(login[0].hasHeader("Authorization"));
    // The new access token is already in use for the agent's profile, so the tokens take effect
    // before the login is complete. The tests of a failing profile below depend on this order.
    EXPECT_EQ(server.requests("GET", u"/ops/me"_s)[0].header("Authorization"), "Bearer acc-1");
    EXPECT_EQ(stored("refresh_token"), u"ref-1"_s);
    EXPECT_EQ(scope.read(agentProvider).matricule, u"GUI-0042"_s);
}

TEST_F(SessionTest, RefusedLoginKeepsTheStateAndGivesTheFrenchMessage) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    server.route("GET", u"/ops/me"_s, StubReply::drop());
    // Starts from a state with a message, so that a login which reset the state to a plain
    // SignedOut{} would be noticed at the end.
    ASSERT_EQ(restored(), SessionState(SignedOut{kNetworkMessage}));

    server.route("POST", u"/auth/agents/login"_s,
                 StubReply::error(401, "AUTH_INVALID_CREDENTIALS", "Identifiants invalides"));
    const ApiError e = failure(session()->login(u"GUI-0042"_s, u"1111"_s));
    EXPECT_EQ(e.code(), u"AUTH_INVALID_CREDENTIALS"_s);
    // The text is chosen on the client; the server's "Identifiants invalides" is not passed on.
    EXPECT_EQ(e.message(), u"Matricule ou code PIN incorrect."_s);
    EXPECT_EQ(state(), SessionState(SignedOut{kNetworkMessage}));
    // A refused login is never renewed.
    EXPECT_EQ(server.count("POST", u"/auth/refresh"_s), 0);
}

TEST_F(SessionTest, LoginAnswerWithoutTokensFailsWithoutStoringAnything) {
    restored();
    // The access token is there but the refresh token is not. Neither may be stored: half a pair
    // would leave a session that cannot be renewed.
    server.route("POST", u"/auth/agents/login"_s, StubReply::json(200, R"({"accessToken":"a"})"));
    EXPECT_THROW(run(session()->login(u"GUI-0042"_s, u"0420"_s)), FormatError);
    EXPECT_EQ(stored("access_token"), std::nullopt);
    EXPECT_EQ(state(), SessionState(SignedOut{}));
}

TEST_F(SessionTest, LoginWhoseAgentCannotBeFetchedRemovesTheTokensAgain) {
    restored();
    loginAnswers();
    server.route("GET", u"/ops/me"_s, StubReply::json(500, R"({"code":"INTERNAL_ERROR"})"));
    EXPECT_EQ(failure(session()->login(u"GUI-0042"_s, u"0420"_s)).code(), u"INTERNAL_ERROR"_s);
    EXPECT_EQ(stored("access_token"), std::nullopt);
    EXPECT_EQ(stored("refresh_token"), std::nullopt);
    EXPECT_EQ(state(), SessionState(SignedOut{}));

    // The next start on this machine asks for a PIN again.
    state::ProviderScope next(
        {prefsProvider.overrideWithValue(prefs),
         tokenStoreProvider.overrideWithValue(std::make_shared<TokenStore>(secrets)),
         apiConfigProvider.overrideWithValue(config())});
    // This scope shares the preferences and secrets but has its own token store and session, as
    // after a restart. The read starts its restore.
    next.read(sessionProvider);
    ASSERT_TRUE(waitUntil(
        [&] { return !std::holds_alternative<SessionLoading>(next.read(sessionProvider)); }));
    EXPECT_EQ(next.read(sessionProvider), SessionState(SignedOut{}));
}

TEST_F(SessionTest, LoginWithoutItsAgentNeverSignsInTheAgentSeenLastOnThisDevice) {
    restored();
    loginAnswers("acc-a", "ref-a");
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    run(session()->login(u"GUI-0042"_s, u"0420"_s));
    run(session()->logout());
    // The first agent's profile outlives the logout. Without it in the cache the rest of the test
    // would prove nothing, hence the ASSERT.
    const std::optional<QString> seen = cached(u"me"_s);
    ASSERT_TRUE(seen);

    // The next agent's answer is lost: the cached agent is someone else.
    loginAnswers("acc-b", "ref-b");
    // The same lost answer lets a restore use the cached agent. A login must not, or GUI-0007
    // would be signed in as GUI-0042.
    server.route("GET", u"/ops/me"_s, StubReply::drop());
    const ApiError e = failure(session()->login(u"GUI-0007"_s, u"0707"_s));
    EXPECT_EQ(e.message(), kNetworkMessage);
    EXPECT_EQ(state(), SessionState(SignedOut{}));
    EXPECT_EQ(stored("access_token"), std::nullopt);
    EXPECT_EQ(stored("refresh_token"), std::nullopt);
    EXPECT_EQ(cached(u"me"_s), seen);
}

TEST_F(SessionTest, LoginRedirectedElsewhereSendsNothingThereAndSignsNobodyIn) {
    // Answers both paths with complete, valid data, so a client that followed the redirect would
    // succeed and be caught.
    StubServer elsewhere;
    elsewhere.route("POST", u"/auth/agents/login"_s,
                    StubReply::json(200, R"({"accessToken":"x","refreshToken":"y"})"));
    elsewhere.route("GET", u"/ops/me"_s, StubReply::json(200, kOtherAgentJson));
    restored();
    struct Case {
        const char* name;
        bool loginMoved; // else the agent's profile is
    };
    for (const Case c : {Case{"login", true}, Case{"agent", false}}) {
        SCOPED_TRACE(c.name);
        loginAnswers();
        // Both routes are set to good answers on each round, then one is turned into a redirect.
        // The second round thereby undoes the first one's redirect of the login.
        server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
        const QString moved = c.loginMoved ? u"/auth/agents/login"_s : u"/ops/me"_s;
        // A 307 asks for the same method and body again, so following it would hand the matricule
        // and PIN to the other server. The profile is a plain GET, for which 302 will do.
        server.route(
            c.loginMoved ? "POST" : "GET", moved,
            StubReply::redirect(c.loginMoved ? 307 : 302, (elsewhere.baseUrl() + moved).toUtf8()));
        EXPECT_EQ(failure(session()->login(u"GUI-0042"_s, u"0420"_s)).code(), u"UNKNOWN"_s);
        EXPECT_EQ(state(), SessionState(SignedOut{}));
        EXPECT_EQ(stored("access_token"), std::nullopt);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(SessionTest, LogoutWithTheServerDownSignsOutAndKeepsEverythingButTheTokens) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    ASSERT_TRUE(std::holds_alternative<SignedIn>(restored()));
    const QString deviceId = scope.read(deviceStoreProvider)->ownId();
    run(prefs->setString(u"outbox_sales"_s, u"[]"_s));
    run(prefs->setString(u"paper"_s, u"58"_s));
    run(prefs->setString(u"theme_mode"_s, u"dark"_s));

    // The server's answer is lost, yet logout() must end normally: run() would pass on an
    // exception and fail the test.
    server.route("POST", u"/auth/logout"_s, StubReply::drop());
    run(session()->logout());

    EXPECT_EQ(state(), SessionState(SignedOut{}));
    const auto posted = server.requests("POST", u"/auth/logout"_s);
    ASSERT_EQ(posted.size(), 1u);
    // The request carries both old tokens, so they have to be read before they are removed.
    EXPECT_EQ(posted[0].body, R"({"refreshToken":"ref-0"})");
    EXPECT_EQ(posted[0].header("Authorization"), "Bearer acc-0");
    EXPECT_EQ(stored("access_token"), std::nullopt);
    EXPECT_EQ(stored("refresh_token"), std::nullopt);
    EXPECT_EQ(prefs->getString(u"device_id"_s), deviceId);
    EXPECT_TRUE(cached(u"me"_s));
    EXPECT_EQ(prefs->getString(u"outbox_sales"_s), u"[]"_s);
    EXPECT_EQ(prefs->getString(u"paper"_s), u"58"_s);
    EXPECT_EQ(prefs->getString(u"theme_mode"_s), u"dark"_s);
}

TEST_F(SessionTest, LogoutWithoutRefreshTokenSendsNothing) {
    restored();
    run(session()->logout());
    EXPECT_EQ(state(), SessionState(SignedOut{}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionTest, FailedRenewalExpiresTheSessionWithoutRebuildingTheClient) {
    storeTokens(u"acc-0"_s, u"ref-0"_s);
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    ASSERT_TRUE(std::holds_alternative<SignedIn>(restored()));
    const auto client = scope.read(apiProvider);

    // An expired token makes the client try a renewal, and the refusal of that renewal is what
    // ends the session. The cash entries are only a means to get there.
    server.route("GET", u"/ops/cash/entries"_s, StubReply::error(401, "AUTH_TOKEN_EXPIRED", "x"));
    server.route("POST", u"/auth/refresh"_s, StubReply::error(401, "AUTH_REFRESH_INVALID", "x"));
    failure(repo()->cashEntries());
    EXPECT_EQ(state(), SessionState(SignedOut{u"Session terminée. Reconnectez-vous."_s}));
    EXPECT_THROW(scope.read(agentProvider), std::logic_error);

    // The same client serves the next sign-in.
    loginAnswers("acc-2", "ref-2");
    // The profile route set for the restore still answers, so only the login needs a new one.
    run(session()->login(u"GUI-0042"_s, u"0420"_s));
    EXPECT_EQ(scope.read(apiProvider), client);
    EXPECT_TRUE(std::holds_alternative<SignedIn>(state()));
}

TEST_F(SessionTest, AgentProviderFollowsTheSession) {
    restored();
    // Caught by hand because the text is checked too, which EXPECT_THROW cannot do.
    try {
        scope.read(agentProvider);
        FAIL() << "read while signed out";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No agent signed in");
    }

    QObject screen;
    std::vector<QString> names;
    loginAnswers();
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kAgentJson));
    run(session()->login(u"GUI-0042"_s, u"0420"_s));
    // Watching begins while the first agent is signed in, and the callback is not run for the
    // value already there.
    scope.watch(&screen, agentProvider, [&](const Agent& a) { names.push_back(a.name); });

    // Another agent on the same device: watchers see the change; signing out does not throw.
    run(session()->logout());
    EXPECT_THROW(scope.read(agentProvider), std::logic_error);
    server.route("GET", u"/ops/me"_s, StubReply::json(200, kOtherAgentJson));
    run(session()->login(u"GUI-0007"_s, u"0707"_s));
    EXPECT_EQ(scope.read(agentProvider).name, u"Bamba Issa"_s);
    // One entry in all: nothing on registration, nothing on logout, then one call for the second
    // agent.
    EXPECT_EQ(names, std::vector<QString>{u"Bamba Issa"_s});
}

} // namespace
