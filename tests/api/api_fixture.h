/*
 * Gives a test a working ApiClient aimed at a stub server that the test scripts itself. SetUp
 * opens the preferences, builds the device and token stores on top of them and of the counting
 * secret store, and then makes the client. A test sets routes on the server, drives calls with run
 * or failure, and checks the recorded requests, the stored tokens and the values pushed by the
 * callbacks. The token store and the test share one secret store, so a test can seed or inspect
 * tokens beneath the token store. makeClient may be called again: it replaces only the client and
 * keeps the stores, the server and the values heard so far.
 */
#pragma once

// A client over real HTTP to the loopback stub server, with its stores and what its two
// callbacks heard.

#include "core/api/api_client.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "support/run.h"
#include "support/stub_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace ovra::test {

// The secret store with a count of its reads and the order of its writes.
class CountingSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        ++reads[key];
        co_return co_await m_inner.read(key);
    }
    QCoro::Task<> write(const QString& key, const QString& value) override {
        // Recorded before the inner write is awaited, so the list has the order in which writes
        // were asked for.
        writes.push_back(key);
        co_await m_inner.write(key, value);
    }
    QCoro::Task<> remove(const QString& key) override {
        removes.push_back(key);
        co_await m_inner.remove(key);
    }
    // Goes straight to the inner store, so a test's own look is not counted in reads.
    std::optional<QString> peek(const QString& key) { return run(m_inner.read(key)); }

    QHash<QString, int> reads;
    QStringList writes;
    QStringList removes;

private:
    MemorySecretStore m_inner;
};

// A call whose answer the test does not look at.
template <class T>
QCoro::Task<> discard(QCoro::Task<T> task) {
    // The task is a by-value parameter and lives in this coroutine's frame until the await ends.
    // Its exception still passes through, so failure() sees it.
    co_await std::move(task);
}

inline bool isUuidV4(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return re.match(s).hasMatch();
}

class ApiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // api.
        ASSERT_TRUE(dir.isValid());
        prefs = SettingsPrefs::open(prefsPath());
        devices = std::make_shared<DeviceStore>(prefs);
        tokens = std::make_shared<TokenStore>(secrets);
        makeClient();
    }

    void makeClient(std::chrono::milliseconds connect = std::chrono::seconds(10),
                    std::chrono::milliseconds receive = std::chrono::seconds(30)) {
        ApiConfig c = config();
        c.connectTimeout = connect;
        c.receiveTimeout = receive;
        makeClient(c);
    }
    void makeClient(const ApiConfig& config) {
        api = std::make_unique<ApiClient>(devices, tokens, config);
        api->setOnReachable([this](bool r) { reachable.push_back(r); });
        api->setOnUnauthorized([this] { ++unauthorized; });
    }
    // The default configuration, towards the stub server.
    ApiConfig config() const {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        return c;
    }

    QString prefsPath() const { return dir.filePath(QStringLiteral("preferences.ini")); }

    void storeTokens(const QString& access, const QString& refresh) {
        run(secrets->write(QStringLiteral("access_token"), access));
        run(secrets->write(QStringLiteral("refresh_token"), refresh));
    }
    std::optional<QString> storedAccess() { return secrets->peek(QStringLiteral("access_token")); }
    std::optional<QString> storedRefresh() {
        return secrets->peek(QStringLiteral("refresh_token"));
    }

    // Runs a call that must fail and returns its ApiError.
    template <class T>
    ApiError failure(QCoro::Task<T> task, int timeoutMs = 10000) {
        // A call that succeeds, or throws another exception type, is recorded as a test failure
        // and given a placeholder code, so the caller can go on checking fields of the result.
        try {
            run(std::move(task), timeoutMs);
        } catch (const ApiError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an ApiError: " << e.what();
            return ApiError(QStringLiteral("NOT_AN_API_ERROR"));
        }
        ADD_FAILURE() << "the call succeeded";
        return ApiError(QStringLiteral("NO_FAILURE"));
    }

    // Declared before api, hence destroyed after it: the client never outlives the server it talks
    // to.
    StubServer server;
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    std::shared_ptr<CountingSecretStore> secrets = std::make_shared<CountingSecretStore>();
    std::shared_ptr<DeviceStore> devices;
    std::shared_ptr<TokenStore> tokens;
    std::unique_ptr<ApiClient> api;
    std::vector<bool> reachable;
    int unauthorized = 0;
};

} // namespace ovra::test
