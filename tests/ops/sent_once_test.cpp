// Lost answers against the stand-in server: it commits a change, then closes the connection
// without a byte of answer. The change reaches it once; the caller hears "NETWORK" and decides
// what to do, and a refresh token is never presented twice.

#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/session.h"
#include "ops_fixture.h"
#include "support/standin.h"

#include <functional>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A call to the stand-in's control surface, outside the client under test.
QCoro::Task<QJsonObject> control(QString url, QByteArray verb, QByteArray body = {}) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(5000);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, verb, body));
    co_await reply.get();
    co_return QJsonDocument::fromJson(reply->readAll()).object();
}

struct LostAnswer {
    const char* name;
    bool renewal; // the access token has expired: the call renews first
    QString path; // as the stand-in journals it
    std::function<QCoro::Task<>(OpsRepository&)> call;
    const char* count; // what the change adds to in the stand-in's counts; null: nothing
    const char* code;  // the caller's error
};

void PrintTo(const LostAnswer& c, std::ostream* os) {
    *os << c.name;
}

class SentOnce : public ::testing::TestWithParam<LostAnswer> {
protected:
    SentOnce()
        : standin({u"--authorize-all-devices"_s})
        , prefs(SettingsPrefs::open(dir.filePath(u"preferences.ini"_s)))
        , scope({prefsProvider.overrideWithValue(prefs),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 apiConfigProvider.overrideWithValue(config())}) {}

    ApiConfig config() const {
        ApiConfig c;
        c.baseUrl = standin.baseUrl();
        c.connectTimeout = std::chrono::seconds(3);
        c.receiveTimeout = std::chrono::seconds(5);
        return c;
    }
    QJsonObject counts() { return run(control(standin.origin() + u"/_standin/state"_s, "GET")); }
    // The journalled calls of one method and path since `since`.
    std::vector<QJsonObject> calls(const QString& method, const QString& path, qint64 since) {
        const QJsonObject answer = run(control(
            standin.origin() + u"/_standin/requests?since="_s + QString::number(since), "GET"));
        std::vector<QJsonObject> out;
        for (const auto& v : answer[u"requests"_s].toArray())
            if (v[u"method"_s] == method && v[u"path"_s] == path)
                out.push_back(v.toObject());
        return out;
    }

    Standin standin;
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    state::ProviderScope scope;
};

TEST_P(SentOnce, ChangeWhoseAnswerIsLostReachesTheServerOnce) {
    const LostAnswer& c = GetParam();
    ASSERT_TRUE(waitUntil(
        [&] { return !std::holds_alternative<SessionLoading>(scope.read(sessionProvider)); }));
    run(scope.notifier(sessionProvider)->login(u"ADJ-G02"_s, u"2581"_s));
    ASSERT_TRUE(std::holds_alternative<SignedIn>(scope.read(sessionProvider)));
    if (c.renewal)
        run(control(standin.origin() + u"/_standin/expire-access"_s, "POST"));
    const QJsonObject before = counts();

    // From here on, every change is committed and its answer lost.
    const QJsonObject faults =
        run(control(standin.origin() + u"/_standin/faults"_s, "POST", R"({"dropAfterCommit":1})"));
    ASSERT_EQ(faults[u"dropAfterCommit"_s].toDouble(), 1.0);
    EXPECT_EQ(failureOf(c.call(*scope.read(opsRepositoryProvider))).code(),
              QString::fromLatin1(c.code));

    const auto sent = calls(u"POST"_s, c.path, before[u"lastRequest"_s].toInteger());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0][u"dropped"_s].toBool());
    if (c.count) {
        const QString key = QString::fromLatin1(c.count);
        EXPECT_EQ(counts()[key].toInteger(), before[key].toInteger() + 1);
    }
    if (c.renewal) {
        // The renewal got no answer: a failed one, which ends the session.
        EXPECT_EQ(scope.read(sessionProvider),
                  SessionState(SignedOut{SessionController::expiredMessage()}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SentOnce,
    ::testing::Values(
        LostAnswer{"expense", false, u"/v1/ops/cash/expenses"_s,
                   [](OpsRepository& r) -> QCoro::Task<> { co_await r.addExpense(500, u"Eau"_s); },
                   "cashEntries", "NETWORK"},
        LostAnswer{"newDeparture", false, u"/v1/ops/departures"_s,
                   [](OpsRepository& r) -> QCoro::Task<> {
                       co_await r.createDeparture(
                           {u"rte-bke"_s, u"bus-10"_s, u"sf-01"_s, std::nullopt, true, {}});
                   },
                   "departures", "NETWORK"},
        LostAnswer{"renewal", true, u"/v1/auth/refresh"_s,
                   [](OpsRepository& r) -> QCoro::Task<> { co_await r.cashEntries(); }, nullptr,
                   "AUTH_TOKEN_EXPIRED"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
