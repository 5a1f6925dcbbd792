// From process start to the login screen painted, offscreen, with a used installation's
// preferences on disk: each iteration starts the start-up probe (support/startup_probe.cpp: the
// application's start-up as main runs it, with the application's libraries only), which reports
// once the first paint of the login page has finished, with its resident memory then. The
// parent times the child from its start to that report.
//
// BM_StartToLoginShown: beside it, each iteration starts a minimal Qt window
// (support/minimal_window.cpp, linked to Qt Widgets alone: a label in a window of the same size,
// reported the same way after its first paint) as the yardstick.
// BM_StartWithQueuedSales: the same installation with 4,000 sales queued in the outbox, beside
// its peer with an empty queue.
// BM_StartWithAYearOfCache: a store of today's form holding a year of a station's cached answers
// that nothing pruned (about 90 MB), beside its peer with an empty read cache. The store is laid
// anew before each start; store_MB_shown is the size of its files when the login was painted,
// store_MB_after once the process has ended.
//
// Resident memory is the highest over all runs, the first (coldest) one included. The two
// programs of one iteration run back to back, under the same load: x_*_paired is the median of
// their ratios, steadier on a busy machine than the ratio of the two medians.

#include "core/identifiers.h"
#include "core/models_outbox.h"
#include "core/offline/outbox.h"
#include "core/platform/prefs.h"
#include "support/child.h"
#include "support/run.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// A used installation: a theme, a device number and the day's cached answers.
void fillPreferences(const QString& path) {
    auto prefs = ovra::SettingsPrefs::open(path);
    using ovra::test::run;
    run(prefs->setString(u"theme"_s, u"dark"_s));
    run(prefs->setString(u"device_id"_s, u"0b9c7a8e-3f6d-4c1a-9e2b-5d4f3a2b1c0d"_s));
    const QString day = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    QString departure = uR"({"id":"dep-%1","departureAt":"%2T08:30:00.000Z","stops":")"_s;
    departure += QString(8000, u'x') + u"\"}"_s;
    QStringList list;
    for (int i = 0; i < 12; ++i) {
        const QString one = departure.arg(i).arg(day);
        list << one;
        run(prefs->setString(u"cache:departure:dep-"_s + QString::number(i), one));
        run(prefs->setString(u"cache:seats:dep-"_s + QString::number(i),
                             uR"({"layout":{"rows":[]},"seats":{}})"_s));
    }
    run(prefs->setString(u"cache:departures:"_s + day, u"["_s + list.join(u',') + u"]"_s));
    run(prefs->flush());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartToLoginShown(benchmark::State& state) {
    QTemporaryDir dir;
    const QString prefsPath = dir.filePath(u"preferences.ini"_s);
    fillPreferences(prefsPath);
    std::vector<double> ours, minimal, ratios;
    double rss = 0, minimalRss = 0, first = -1;
    for (auto _ : state) {
        const auto app =
            ovra::bench::runProgram(QStringLiteral(OVRA_STARTUP_PROBE_EXE), {prefsPath}, "shown");
        const auto peer =
            ovra::bench::runProgram(QStringLiteral(OVRA_MINIMAL_WINDOW_EXE), {}, "shown");
        if (!app || !peer) {
            state.SkipWithError("a child did not show its window");
            return;
        }
        const double ms = double(app->wallNs) / 1e6;
        if (first < 0)
            first = ms;
        ours.push_back(ms);
        minimal.push_back(double(peer->wallNs) / 1e6);
        ratios.push_back(double(app->wallNs) / double(peer->wallNs));
        rss = std::max(rss, app->numbers.value(0) / 1024.0);
        minimalRss = std::max(minimalRss, peer->numbers.value(0) / 1024.0);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["first_ms"] = first;
    state.counters["median_ms"] = median(ours);
    state.counters["rss_MiB"] = rss;
    state.counters["minimal_ms"] = median(minimal);
    state.counters["minimal_MiB"] = minimalRss;
    state.counters["x_minimal"] = median(ours) / median(minimal);
    state.counters["x_minimal_paired"] = median(ratios);
    state.counters["x_minimal_MiB"] = rss / minimalRss;
}
BENCHMARK(BM_StartToLoginShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

QString storageName(const QString& key) {
    return ovra::SettingsPrefs::storageKey(key);
}

// Settings only: what a device keeps besides its read cache and its queue.
void fillSettings(const QString& path) {
    auto prefs = ovra::SettingsPrefs::open(path);
    using ovra::test::run;
    run(prefs->setString(u"theme"_s, u"dark"_s));
    run(prefs->setString(u"device_id"_s, u"0b9c7a8e-3f6d-4c1a-9e2b-5d4f3a2b1c0d"_s));
    run(prefs->flush());
}

ovra::PendingSale queuedSale(int i) {
    ovra::PendingSale s;
    s.clientId = ovra::newClientId();
    s.key = ovra::newKey();
    s.departureId = u"dep-"_s + QString::number(i % 12);
    s.departureTitle = u"Départ 12"_s;
    s.seat = QString::number(i % 70 + 1);
    s.destination = u"Bouaké"_s;
    s.passengerName = u"Passager "_s + QString::number(i);
    s.code = ovra::newCode();
    s.phone = u"0707070707"_s;
    s.soldAt = QDateTime::currentDateTime().addSecs(-i);
    s.amount = 6000;
    s.agentId = u"ag_42"_s;
    return s;
}

void fillQueue(const QString& path, int sales) {
    auto prefs = ovra::SettingsPrefs::open(path);
    QList<ovra::RecordList::Record> records;
    for (int i = 0; i < sales; ++i) {
        const ovra::PendingSale s = queuedSale(i);
        records.append({s.clientId, QString::fromUtf8(s.toJson().toJson())});
    }
    ovra::test::run(prefs->setRecords(ovra::Outbox::kSalesKey, std::move(records)), 60000);
    ovra::test::run(prefs->flush(), 60000);
}

qint64 storeSize(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size();
}

void copyStore(const QString& from, const QString& to) {
    for (const QString& part : {QString(), u"-wal"_s, u"-shm"_s}) {
        QFile::remove(to + part);
        if (QFileInfo::exists(from + part))
            QFile::copy(from + part, to + part);
    }
}

struct Paired {
    std::vector<double> ours, peer, ratios;
    double rss = 0, peerRss = 0;
    std::vector<double> shownMb;
    std::vector<double> afterMb;

    // False when a child did not show its window.
    bool add(const std::optional<ovra::bench::ChildReport>& app,
             const std::optional<ovra::bench::ChildReport>& other) {
        if (!app || !other)
            return false;
        ours.push_back(double(app->wallNs) / 1e6);
        peer.push_back(double(other->wallNs) / 1e6);
        ratios.push_back(double(app->wallNs) / double(other->wallNs));
        rss = std::max(rss, app->numbers.value(0) / 1024.0);
        peerRss = std::max(peerRss, other->numbers.value(0) / 1024.0);
        return true;
    }
    void report(benchmark::State& state, const char* peerName) const {
        const std::string name(peerName);
        state.counters["median_ms"] = median(ours);
        state.counters["rss_MiB"] = rss;
        state.counters[name + "_ms"] = median(peer);
        state.counters[name + "_MiB"] = peerRss;
        state.counters["x_" + name + "_paired"] = median(ratios);
    }
};

// 4,000 sales queued while the server could not be reached, against the same installation with
// an empty queue.
void BM_StartWithQueuedSales(benchmark::State& state) {
    QTemporaryDir dir;
    const QString queued = dir.filePath(u"queued.db"_s);
    const QString empty = dir.filePath(u"empty.db"_s);
    fillPreferences(queued);
    fillPreferences(empty);
    fillQueue(queued, int(state.range(0)));
    Paired figures;
    for (auto _ : state) {
        const auto app =
            ovra::bench::runProgram(QStringLiteral(OVRA_STARTUP_PROBE_EXE), {queued}, "shown");
        const auto peer =
            ovra::bench::runProgram(QStringLiteral(OVRA_STARTUP_PROBE_EXE), {empty}, "shown");
        if (!figures.add(app, peer)) {
            state.SkipWithError("a child did not show its window");
            return;
        }
        state.SetIterationTime(figures.ours.back() / 1000.0);
    }
    figures.report(state, "empty_queue");
}
BENCHMARK(BM_StartWithQueuedSales)
    ->Arg(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A departure of the cache as the server sends it, about 2 KB.
QString cachedDeparture(const QString& id, const QDateTime& at) {
    QString stops;
    for (int k = 0; stops.size() < 1800; ++k)
        stops += (k ? u","_s : QString()) +
                 uR"({"name":"Arrêt %1","fare":%2})"_s.arg(k).arg(1500 + 100 * k);
    return uR"({"id":"%1","number":12,"status":"PARTI","departureAt":"%2","destinations":[%3]})"_s
        .arg(id, at.toUTC().toString(Qt::ISODateWithMs), stops);
}

// A year of a station's days, 24 departures a day, each with its seat map (about 3 KB) and the
// day's list, with a theme and a device number, in a store of the form that installed devices
// have (its three tables, no write times): about 90 MB. Written with SQL in one transaction.
void fillYearOfCache(const QString& path) {
    const QString connection = u"bench-year"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(u"PRAGMA journal_mode = WAL"_s);
        q.exec(u"CREATE TABLE prefs(name TEXT PRIMARY KEY, value TEXT)"_s);
        q.exec(u"CREATE TABLE records(name TEXT NOT NULL, id TEXT NOT NULL, position INTEGER "
               u"NOT NULL, record TEXT NOT NULL, PRIMARY KEY(name, id))"_s);
        q.exec(u"CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)"_s);
        q.exec(u"BEGIN"_s);
        QSqlQuery put(db);
        put.prepare(u"INSERT OR REPLACE INTO prefs(name, value) VALUES(?, ?)"_s);
        auto write = [&](const QString& key, const QString& value) {
            put.bindValue(0, storageName(key));
            put.bindValue(1, value);
            put.exec();
        };
        write(u"theme"_s, u"dark"_s);
        write(u"device_id"_s, u"0b9c7a8e-3f6d-4c1a-9e2b-5d4f3a2b1c0d"_s);
        const QDate today = QDate::currentDate();
        const QString seats =
            uR"({"layout":{"rows":[]},"seats":{)"_s + QString(3300, u'x') + u"}}"_s;
        for (int n = 364; n >= 0; --n) {
            const QDate day = today.addDays(-n);
            QStringList list;
            for (int i = 0; i < 24; ++i) {
                const QString id =
                    u"dep_"_s + day.toString(u"yyyyMMdd"_s) + u'_' + QString::number(i);
                const QString one =
                    cachedDeparture(id, QDateTime(day, QTime(6, 0).addSecs(1800 * i)));
                list << one;
                write(u"cache:departure:"_s + id, one);
                write(u"cache:seats:"_s + id, seats);
            }
            write(u"cache:departures:"_s + day.toString(Qt::ISODate),
                  u"["_s + list.join(u',') + u"]"_s);
        }
        write(u"cache:me"_s, uR"({"id":"ag_42","matricule":"ADJ-G01"})"_s);
        q.exec(u"COMMIT"_s);
        q.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

void BM_StartWithAYearOfCache(benchmark::State& state) {
    QTemporaryDir dir;
    const QString year = dir.filePath(u"year.db"_s);
    const QString empty = dir.filePath(u"empty.db"_s);
    const QString used = dir.filePath(u"preferences.db"_s);
    fillYearOfCache(year);
    fillSettings(empty);
    Paired figures;
    for (auto _ : state) {
        copyStore(year, used); // as it was before its first start of this version
        const auto app =
            ovra::bench::runProgram(QStringLiteral(OVRA_STARTUP_PROBE_EXE), {used}, "shown", 60000);
        const auto peer =
            ovra::bench::runProgram(QStringLiteral(OVRA_STARTUP_PROBE_EXE), {empty}, "shown");
        if (!figures.add(app, peer)) {
            state.SkipWithError("a child did not show its window");
            return;
        }
        figures.shownMb.push_back(app->numbers.value(1) / 1e6);
        figures.afterMb.push_back(double(storeSize(used)) / 1e6);
        state.SetIterationTime(figures.ours.back() / 1000.0);
    }
    figures.report(state, "empty_cache");
    state.counters["store_MB_before"] = double(storeSize(year)) / 1e6;
    state.counters["store_MB_shown"] = median(figures.shownMb);
    state.counters["store_MB_after"] = median(figures.afterMb);
}
BENCHMARK(BM_StartWithAYearOfCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    // QProcess and the preferences need an application object.
    QCoreApplication core(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
