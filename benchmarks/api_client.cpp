// What the REST client adds to one call over Qt's own HTTP: the same GET on loopback, once
// straight through QNetworkAccessManager, once through ApiClient (hooks, token from memory,
// time-out timers, JSON read and reachability report).

#include "core/api/api_client.h"

#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "support/run.h"
#include "support/stub_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::test;

namespace {

// Each benchmark builds its own Setup before its timed loop, so starting the server and preparing
// the client stay out of the figures. Both loops then hand a coroutine to run() on every iteration
// and get a QJsonObject back, one from rawGet, the other from ApiClient::get, so JSON parsing
// counts on both sides.
const QByteArray agent =
    R"({"id":"a1","matricule":"GU-0042","name":"Awa Koné","role":"GUICHET","station":{"id":"s1","name":"Adjamé"}})";

struct Setup {
    Setup() {
        server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, agent));
        prefs = SettingsPrefs::open(dir.filePath(QStringLiteral("p.ini")));
        auto secrets = std::make_shared<MemorySecretStore>();
        run(secrets->write(QStringLiteral("access_token"), QString(900, u'x')));
        ApiConfig config;
        config.baseUrl = server.baseUrl();
        api = std::make_unique<ApiClient>(std::make_shared<DeviceStore>(prefs),
                                          std::make_shared<TokenStore>(secrets), config);
        api->setOnReachable([](bool) {});
    }
    // Members are destroyed in reverse order: the client goes first, then the preferences, then
    // the directory holding their file, and the server last.
    StubServer server;
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    std::unique_ptr<ApiClient> api;
};

// The URL and token are taken by value so the coroutine frame keeps its own copies across the
// wait; the manager is a reference and must outlive the task. The status is not checked, and a
// body that is not a JSON object gives an empty one.
QCoro::Task<QJsonObject> rawGet(QNetworkAccessManager& nam, QUrl url, QByteArray token) {
    QNetworkRequest request(url);
    request.setRawHeader("X-Device-Id", "0b9c7a8e-3f6d-4c1a-9e2b-5d4f3a2b1c0d");
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = nam.sendCustomRequest(request, "GET");
    co_await reply;
    const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
    // Deletion is left to the event loop, after the body has been read.
    reply->deleteLater();
    co_return o;
}

void BM_QtAlone(benchmark::State& state) {
    Setup s;
    // One manager serves all iterations, so its creation is not timed.
    QNetworkAccessManager nam;
    const QUrl url(s.server.baseUrl() + u"/ops/me");
    // Same length as the token Setup stores, 900 characters.
    const QByteArray token(900, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(run(rawGet(nam, url, token)));
}
BENCHMARK(BM_QtAlone)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ThroughApiClient(benchmark::State& state) {
    Setup s;
    for (auto _ : state)
        benchmark::DoNotOptimize(run(s.api->get<QJsonObject>(QStringLiteral("/ops/me"))));
}
BENCHMARK(BM_ThroughApiClient)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Qt's networking needs the application object, so it exists before a benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
