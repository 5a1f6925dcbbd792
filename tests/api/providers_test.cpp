/*
 * Checks the client as the providers wire it: built from overridden preferences, token store and
 * configuration, and reporting through the process-wide hooks of apiHooks(). The tests read the
 * client from a scope, set hooks, run calls against the stub server and look at what the hooks
 * received. The hooks are shared state, so the fixture saves them and puts them back. The last
 * test destroys a scope while a call of its client is still under way.
 */
#include "api_fixture.h"
#include "core/providers.h"

using namespace ovra;
using namespace ovra::test;

namespace {

// Puts back the client's hooks (the session installs its own) whatever a test did to them.
struct HooksGuard {
    // Copied when the guard is constructed, so the guard must exist before a test assigns a hook.
    ApiHooks saved = apiHooks();
    ~HooksGuard() { apiHooks() = saved; }
};

TEST(ApiProviders, DeviceStoreNeedsThePreferences) {
    state::ProviderScope scope;
    try {
        scope.read(deviceStoreProvider);
        // Reached only if the read did not throw. The expected error names the provider that has
        // to be overridden.
        FAIL() << "read without the preferences";
    } catch (const state::UnimplementedError& e) {
        EXPECT_STREQ(e.what(), "prefsProvider");
    }
}

class ApiProviderTest : public ::testing::Test {
protected:
    ApiProviderTest()
        : scope({prefsProvider.overrideWithValue(
                     SettingsPrefs::open(dir.filePath(QStringLiteral("preferences.ini")))),
                 tokenStoreProvider.overrideWithValue(std::make_shared<TokenStore>(secrets)),
                 apiConfigProvider.overrideWithValue(config())}) {}

    ApiConfig config() {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        return c;
    }

    // The order of these members matters: the scope's overrides are built from the server's
    // address, the directory and the secret store, so those come first. The guard also stands
    // before the scope, so the hooks are put back only after the scope is destroyed.
    StubServer server;
    QTemporaryDir dir;
    std::shared_ptr<CountingSecretStore> secrets = std::make_shared<CountingSecretStore>();
    HooksGuard guard;
    state::ProviderScope scope;
};

TEST_F(ApiProviderTest, FailedRenewalReachesTheSessionHookWithoutRebuildingTheClient) {
    run(secrets->write(QStringLiteral("access_token"), QStringLiteral("acc-0")));
    run(secrets->write(QStringLiteral("refresh_token"), QStringLiteral("ref-0")));
    // The first call gets the 401 and the second a 200, so one client can be followed through an
    // expired session into the next one.
    server.sequence("GET", QStringLiteral("/ops/me"),
                    {StubReply::error(401, "AUTH_TOKEN_EXPIRED", "x"), StubReply::json(200, "{}")});
    server.route("POST", QStringLiteral("/auth/refresh"),
                 StubReply::error(401, "AUTH_REFRESH_INVALID", "x"));

    const std::shared_ptr<ApiClient> client = scope.read(apiProvider);
    // Set after the client was built: the hooks are read at call time.
    std::vector<state::ProviderScope*> expired;
    std::vector<bool> reachable;
    // The hook is given a scope, and the test keeps its address to check below that it is the one
    // the client was read from.
    apiHooks().unauthorized = [&](state::ProviderScope& s) { expired.push_back(&s); };
    apiHooks().reachable = [&](state::ProviderScope&, bool r) { reachable.push_back(r); };

    try {
        run(client->get<QJsonObject>(QStringLiteral("/ops/me")));
        FAIL() << "the call should fail";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("AUTH_TOKEN_EXPIRED"));
    }
    EXPECT_EQ(expired, std::vector<state::ProviderScope*>{&scope});
    // True even though the call failed: a 401 is still an answer from the server.
    EXPECT_EQ(reachable, std::vector<bool>{true});
    EXPECT_EQ(secrets->peek(QStringLiteral("refresh_token")), std::nullopt);

    // The same client serves the next sign-in, with the device identifier of the preferences.
    EXPECT_EQ(scope.read(apiProvider), client);
    run(client->get<QJsonObject>(QStringLiteral("/ops/me")));
    const auto seen = server.requests("GET", QStringLiteral("/ops/me"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("X-Device-Id"), scope.read(deviceStoreProvider)->ownId().toLatin1());
    EXPECT_EQ(scope.read(prefsProvider)->getString(QStringLiteral("device_id")),
              QString::fromLatin1(seen[1].header("X-Device-Id")));
}

TEST_F(ApiProviderTest, WithoutHooksTheClientSimplyWorks) {
    // No token is stored, so there is nothing to renew with and the 401 itself reaches the caller.
    server.route("GET", QStringLiteral("/ops/me"),
                 StubReply::error(401, "AUTH_TOKEN_EXPIRED", "x"));
    try {
        run(scope.read(apiProvider)->get<QJsonObject>(QStringLiteral("/ops/me")));
        FAIL() << "the call should fail";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 401);
    }
}

TEST_F(ApiProviderTest, ACallThatEndsAfterItsScopeIsGoneReportsToNobody) {
    // The 300 ms delay keeps the call under way while the scope is destroyed below.
    server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, "{}", 300));
    int reports = 0;
    apiHooks().reachable = [&](state::ProviderScope& s, bool) {
        ++reports;
        s.read(prefsProvider); // would touch a destroyed scope
    };
    auto other = std::make_unique<state::ProviderScope>(
        std::vector{prefsProvider.overrideWithValue(
                        SettingsPrefs::open(dir.filePath(QStringLiteral("other.ini")))),
                    tokenStoreProvider.overrideWithValue(std::make_shared<TokenStore>(secrets)),
                    apiConfigProvider.overrideWithValue(config())});
    // The call keeps its client alive, as a screen's request does.
    std::shared_ptr<ApiClient> client = other->read(apiProvider);
    bool ended = false;
    // The client comes in as a by-value parameter, which the coroutine frame keeps until the call
    // ends. A captured pointer would belong to the lambda object instead.
    auto call = [](std::shared_ptr<ApiClient> c, bool& done) -> QCoro::Task<> {
        co_await c->get<QJsonObject>(QStringLiteral("/ops/me"));
        done = true;
    };
    // A QCoro task starts running when it is created, so the request is already on its way before
    // the two resets.
    QCoro::Task<> pending = call(client, ended);
    client.reset();
    other.reset();
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    // The call itself ended normally. Only its report was dropped, because the scope it would name
    // is gone.
    EXPECT_EQ(reports, 0);
}

} // namespace
