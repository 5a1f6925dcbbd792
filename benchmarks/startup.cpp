// From process start to the login screen painted, offscreen, with the preferences on disk:
// each iteration starts this program again as a child that runs the application's start-up
// (French locale and translations, fonts, tooltips, preferences opened from disk, the provider
// scope and the window) and reports once the login page has been painted, with its resident
// memory at that moment. The parent times the child from its start to that report.

#include "app/startup.h"

#include "app/root_window.h"
#include "core/providers.h"
#include "core/session.h"
#include "features/auth/login_screen.h"

#include <benchmark/benchmark.h>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QString g_self;

long residentKb() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Reports on the first paint of the login page.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && qobject_cast<ovra::features::LoginScreen*>(watched)) {
            std::printf("shown %ld\n", residentKb());
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
};

int runChild(int argc, char** argv, const QString& prefsPath) {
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
    FirstPaint probe;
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

void BM_StartToLoginShown(benchmark::State& state) {
    QTemporaryDir dir;
    const QString prefsPath = dir.filePath(u"preferences.ini"_s);
    {
        // A used installation: a theme, a device number and a few cached answers on disk.
        QFile f(prefsPath);
        f.open(QIODevice::WriteOnly);
        f.write("[General]\ntheme=dark\ndevice_id=0b9c7a8e-3f6d-4c1a-9e2b-5d4f3a2b1c0d\n");
    }
    long rss = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        child.start(g_self, {u"--child"_s, prefsPath});
        QByteArray line;
        while (!line.contains('\n') && child.waitForReadyRead(10000))
            line += child.readAllStandardOutput();
        const qint64 ns = clock.nsecsElapsed();
        child.waitForFinished(10000);
        if (!line.startsWith("shown ")) {
            state.SkipWithError("the child did not show the login page");
            return;
        }
        rss = line.mid(6).trimmed().toLong();
        state.SetIterationTime(double(ns) / 1e9);
    }
    state.counters["rss_kb"] = double(rss);
}
BENCHMARK(BM_StartToLoginShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    g_self = QString::fromLocal8Bit(argv[0]);
    {
        int n = 1;
        QCoreApplication core(n, argv); // QProcess needs an application object
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
