// From process start to the login screen painted, offscreen, with a used installation's
// preferences on disk: each iteration starts the start-up probe (support/startup_probe.cpp: the
// application's start-up as main runs it, with the application's libraries only), which reports
// once the first paint of the login page has finished, with its resident memory then. The
// parent times the child from its start to that report. Each iteration also starts a minimal
// Qt window (support/minimal_window.cpp, linked to Qt Widgets alone: a label in a window of the
// same size, reported the same way after its first paint) as the yardstick: figures beside
// ours.
// Resident memory is the highest over all runs, the first (coldest) one included. The two
// programs of one iteration run back to back, under the same load: x_minimal_paired is the
// median of their ratios, steadier on a busy machine than the ratio of the two medians.

#include "core/platform/prefs.h"
#include "support/child.h"
#include "support/run.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDate>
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

} // namespace

int main(int argc, char** argv) {
    // QProcess and the preferences need an application object.
    QCoreApplication core(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
