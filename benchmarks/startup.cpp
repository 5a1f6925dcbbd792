// From process start to the login screen painted, offscreen, with a used installation's
// preferences on disk: each iteration starts this program again as a child that runs the
// application's start-up (French locale and translations, fonts, tooltips, preferences opened
// from disk, the provider scope and the window) and reports once the first paint of the login
// page has finished, with its resident memory then. The parent times the child from its start to
// that report. Each iteration also starts a minimal Qt window (a label in a window of the same
// size, reported the same way after its first paint) as the yardstick: figures beside ours.
// Resident memory is the highest over all runs, the first (coldest) one included.

#include "app/startup.h"

#include "app/root_window.h"
#include "core/platform/prefs.h"
#include "core/providers.h"
#include "core/session.h"
#include "features/auth/login_screen.h"
#include "support/child.h"
#include "support/run.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;
using ovra::bench::residentKb;

namespace {

// Reports once the first paint of a widget of type W has finished: the report waits for the
// event loop to come back from that paint.
template <class W>
class AfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (!m_done && e->type() == QEvent::Paint && qobject_cast<W*>(watched)) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("shown %ld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

int runApp(int argc, char** argv, const QString& prefsPath) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer stages;
    stages.start();
    const bool trace = qEnvironmentVariableIsSet("OVRA_TRACE_STARTUP");
    auto mark = [&](const char* what) {
        if (trace)
            std::fprintf(stderr, "%6lld ms  %s\n", stages.elapsed(), what);
    };
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"OVRA Zuzoror"_s);
    mark("application");
    ovra::app::prepareApplication();
    mark("locale, translations, fonts, tooltips");
    auto prefs = ovra::app::openPreferences(prefsPath);
    mark("preferences");
    AfterFirstPaint<ovra::features::LoginScreen> probe;
    app.installEventFilter(&probe);
    // A server that is not there: signed out without a stored token, nothing may wait on it.
    ovra::ApiConfig config;
    config.baseUrl = u"http://127.0.0.1:9/v1"_s;
    ovra::state::ProviderScope scope({ovra::prefsProvider.overrideWithValue(prefs),
                                      ovra::apiConfigProvider.overrideWithValue(config)});
    ovra::app::RootWindow window(scope);
    window.resize(1280, 800);
    mark("window built");
    scope.listen(&window, ovra::sessionProvider,
                 [&](const auto&, const ovra::SessionState&) { mark("session restored"); });
    window.show();
    mark("window shown");
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] { mark("login painted"); });
    return QApplication::exec();
}

int runMinimal(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AfterFirstPaint<QWidget> probe;
    QWidget window;
    auto* label = new QLabel(u"Connexion"_s, &window);
    label->move(40, 40);
    window.resize(1280, 800);
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}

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
    std::vector<double> ours, minimal;
    double rss = 0, minimalRss = 0, first = -1;
    for (auto _ : state) {
        const auto app = ovra::bench::runChild({u"app"_s, prefsPath}, "shown");
        const auto peer = ovra::bench::runChild({u"minimal"_s}, "shown");
        if (!app || !peer) {
            state.SkipWithError("a child did not show its window");
            return;
        }
        const double ms = double(app->wallNs) / 1e6;
        if (first < 0)
            first = ms;
        ours.push_back(ms);
        minimal.push_back(double(peer->wallNs) / 1e6);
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
    state.counters["x_minimal_MiB"] = rss / minimalRss;
}
BENCHMARK(BM_StartToLoginShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (ovra::bench::isChild(argc, argv)) {
        if (qstrcmp(argv[2], "minimal") == 0)
            return runMinimal(argc, argv);
        if (argc >= 4)
            return runApp(argc, argv, QString::fromLocal8Bit(argv[3]));
        return 2;
    }
    {
        // QProcess and the preferences need an application object.
        QCoreApplication core(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
