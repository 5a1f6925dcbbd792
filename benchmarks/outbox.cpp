// The outbox under load, in wall time (the write happens on the store's own thread): queueing one
// more sale behind N queued ones, in preferences that also hold the day's cached answers, and the
// full replay of 1,000 and 2,000 queued sales against the stand-in server on loopback.

#include "core/offline/outbox.h"

#include "core/identifiers.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/providers.h"
#include "core/session.h"
#include "support/run.h"
#include "support/standin.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

PendingSale sale(int i, const QString& departure, const QString& destination) {
    PendingSale s;
    s.clientId = newClientId();
    s.key = newKey();
    s.departureId = departure;
    s.departureTitle = u"Départ 12"_s;
    s.seat = QString::number(i % 70 + 1);
    s.destination = destination;
    s.passengerName = u"Passager "_s + QString::number(i);
    s.code = newCode();
    s.phone = u"0707070707"_s;
    s.soldAt = QDateTime::currentDateTime();
    s.amount = 6000;
    s.agentId = u"ag_42"_s;
    return s;
}

std::vector<state::Override> overrides(const std::shared_ptr<Prefs>& prefs,
                                       std::optional<ApiConfig> config = {}) {
    std::vector<state::Override> o{
        prefsProvider.overrideWithValue(prefs),
        tokenStoreProvider.overrideWithValue(
            std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>()))};
    if (config)
        o.push_back(apiConfigProvider.overrideWithValue(*config));
    return o;
}

// A cached answer of about 10 KB: a departure with its stops.
QString cachedAnswer(int i) {
    QString stops;
    for (int k = 0; stops.size() < 10'000; ++k)
        stops += (k ? u","_s : QString()) +
                 uR"({"name":"Arrêt %1","fare":%2,"order":%3})"_s.arg(k).arg(1500 + 100 * k).arg(k);
    return uR"({"id":"dep-%1","number":%1,"mode":"HEURE_FIXE","status":"PROGRAMME","departureAt":"2026-12-14T08:30:00.000Z","destinations":[%2]})"_s
        .arg(i)
        .arg(stops);
}

// What a station's preferences hold besides the queue: settings and 50 cached answers.
void fillSettings(Prefs& prefs) {
    run(prefs.setString(u"theme"_s, u"dark"_s));
    run(prefs.setString(u"device_id"_s, u"0b9c7a8e-3f6d-4c1a-9e2b-5d4f3a2b1c0d"_s));
    for (int i = 0; i < 50; ++i)
        run(prefs.setString(u"cache:departure:dep-"_s + QString::number(i), cachedAnswer(i)));
}

// The second argument puts the preferences in memory (/dev/shm): the store's own cost, without
// the disk's flush, which a full-sync write waits for (about 4 ms on a virtual disk).
void BM_QueueOneMore(benchmark::State& state) {
    const bool inMemory = state.range(1) != 0;
    if (inMemory && !QFileInfo(u"/dev/shm"_s).isWritable()) {
        state.SkipWithError("no memory-backed folder here");
        return;
    }
    const auto dir = inMemory ? std::make_unique<QTemporaryDir>(u"/dev/shm/ovra-bench-XXXXXX"_s)
                              : std::make_unique<QTemporaryDir>();
    state.SetLabel(inMemory ? "in memory" : "on disk");
    auto prefs = SettingsPrefs::open(dir->filePath(u"p.ini"_s));
    fillSettings(*prefs);
    QByteArray stored = "[";
    for (int i = 0; i < state.range(0); ++i) {
        if (i)
            stored += ',';
        stored += sale(i, u"dep-04"_s, u"Bouaké"_s).toJson().toJson();
    }
    stored += ']';
    run(prefs->setString(Outbox::kSalesKey, QString::fromUtf8(stored)));
    state::ProviderScope scope(overrides(prefs));
    auto outbox = scope.notifier(outboxProvider);
    // The queue is read at its first need: that reading, and the queue written again item by
    // item, come before the measure.
    run(outbox->loaded(), 60000);
    run(prefs->flush(), 60000);
    int i = 0;
    for (auto _ : state)
        run(outbox->add(sale(i++, u"dep-04"_s, u"Bouaké"_s)));
    state.SetComplexityN(state.range(0));
    state.counters["queued"] = double(scope.read(outboxProvider).sales.size());
}
BENCHMARK(BM_QueueOneMore)
    ->ArgsProduct({{250, 1000, 4000}, {0, 1}})
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

QCoro::Task<QJsonDocument> control(QString url, QByteArray verb) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, verb));
    co_await reply.get();
    co_return QJsonDocument::fromJson(reply->readAll());
}

QCoro::Task<> waitFor(std::shared_ptr<Outbox> outbox) {
    // A run started by the client's first answer may be going on: let it end.
    while (outbox->state().syncing)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

// The stand-in's demo day has about a hundred free seats; departures that left after the
// sales were recorded take replays too, so the setup makes as many as the sales need.
void BM_Replay(benchmark::State& state) {
    const int count = int(state.range(0));
    Standin standin({u"--authorize-all-devices"_s});
    ApiConfig config;
    config.baseUrl = standin.baseUrl();
    for (auto _ : state) {
        state.PauseTiming();
        run(control(standin.origin() + u"/_standin/reset"_s, "POST"));
        QTemporaryDir dir;
        auto prefs = SettingsPrefs::open(dir.filePath(u"p.ini"_s));
        state::ProviderScope scope(overrides(prefs, config));
        run(scope.notifier(sessionProvider)->login(u"ADJ-G02"_s, u"2581"_s));
        auto repo = scope.read(opsRepositoryProvider);
        const References refs = run(repo->references());
        const RouteOption& route = refs.routes.front();
        const QString destination = route.destinations.front().name;
        QList<std::pair<QString, qint64>> departures; // id, capacity
        qint64 seats = 0;
        // Recorded offline before the coaches left.
        const QDateTime soldAt = QDateTime::currentDateTime().addSecs(-60);
        for (const BusInfo& bus : refs.buses) {
            if (seats >= count)
                break;
            for (int k = 0; k < 40 && seats < count; ++k) {
                try {
                    const Departure d =
                        run(repo->createDeparture({route.id, bus.id, {}, {}, true, {}}));
                    // A coach leaves with someone aboard: seat 1 is sold online.
                    SaleRequest first;
                    first.departureId = d.id;
                    first.seat = u"1"_s;
                    first.destination = destination;
                    first.passengerName = u"Premier"_s;
                    first.clientId = newClientId();
                    first.code = newCode();
                    first.idempotencyKey = newKey();
                    run(repo->sell(first));
                    // With an empty object as body: a bodyless POST goes without a length.
                    run(repo->api->post<QJsonObject>(u"/ops/departures/"_s + d.id + u"/depart"_s,
                                                     json::Ordered::object()));
                    departures.append({d.id, d.capacity});
                    seats += d.capacity - 1;
                } catch (const ApiError& e) {
                    if (e.code() != u"BUS_BUSY"_s)
                        std::fprintf(stderr, "%s\n",
                                     qPrintable(e.toString() + e.title().value_or(QString())));
                    break; // this bus is on a loading departure
                }
            }
        }
        fillSettings(*prefs);
        // The queue as the device stored it, loaded by a fresh outbox (whose 15-second tick
        // would otherwise start replaying while a thousand are queued one by one).
        const QString agent = scope.read(agentProvider).id;
        QByteArray stored = "[";
        int n = 0;
        for (const auto& [id, capacity] : departures)
            for (qint64 seat = 2; seat <= capacity && n < count; ++seat, ++n) {
                PendingSale s = sale(n, id, destination);
                s.seat = QString::number(seat);
                s.soldAt = soldAt;
                s.agentId = agent;
                if (n)
                    stored += ',';
                stored += s.toJson().toJson();
            }
        stored += ']';
        run(prefs->setString(Outbox::kSalesKey, QString::fromUtf8(stored)));
        run(waitFor(scope.notifier(outboxProvider)), 600000);
        scope.invalidate(outboxProvider);
        auto outbox = scope.notifier(outboxProvider);
        run(prefs->flush(), 60000); // whatever loading the queue wrote is on disk
        state.ResumeTiming();

        const int sent = run(outbox->sync(), 600000);
        state.PauseTiming();
        const OutboxState left = scope.read(outboxProvider);
        if (n != count || sent != count || !left.isEmpty()) {
            std::fprintf(
                stderr, "queued %d, sent %d, left %d: %s\n", n, sent, int(left.sales.size()),
                left.sales.isEmpty() ? ""
                                     : qPrintable(left.sales.front().error.value_or(QString())));
            state.SkipWithError("not every sale was accepted");
            break;
        }
        state.counters["sent"] = sent;
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Replay)->Arg(1000)->Arg(2000)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
