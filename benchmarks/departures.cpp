// The departures screen with a long day, and the first screen of a process.
//
// BM_DeparturesScreen: signed in as the station chief against the stand-in, which answers the
// day's departures with `count` of them, the agent goes to "/departures" through the route
// table; the figure is the longest the UI thread's event loop was held (support/loop_watch.h)
// from the tap until the list is shown and its layout and paint have run out. Beside it, the
// same with an empty day (empty_block_ms). At 1280 px the day shows as the board, at 360 px as
// the compact tiles.
//
// BM_FirstScreenInProcess: a fresh process started as the application starts (the start-up,
// its preferences, the window), in which a ticket agent signs in and lands on the home screen;
// the figure is the longest block from the sign-in until the home is shown with its data.
// Beside it, the same screen built again in that process (warm_block_ms).

#include "app/app_shell.h"
#include "app/page_stack.h"
#include "app/root_window.h"
#include "app/startup.h"
#include "core/async.h"
#include "core/locations.h"
#include "core/platform/fonts.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/ticket_providers.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/departures_screen.h"
#include "features/home/home_screen.h"
#include "support/app_frame.h"
#include "support/gui_main.h"
#include "support/long_day.h"
#include "support/loop_watch.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

test::Standin& server() {
    static test::Standin standin({u"--authorize-all-devices"_s});
    return standin;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Lets what is under way (layout, paint, deferred deletions) run out.
void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

bool loading(QWidget* page) {
    for (auto* rows : page->findChildren<ui::LoadingRows*>())
        if (rows->isVisibleTo(page))
            return true;
    return false;
}

// The screen shows the `open` departures of the day at the quay (or its empty state).
bool shows(features::DeparturesScreen* screen, int open) {
    if (!screen || !screen->panel() || loading(screen))
        return false;
    const features::DeparturesPanel* panel = screen->panel();
    if (open == 0)
        return panel->departures().isEmpty() && panel->emptyControl() &&
               panel->emptyControl()->isVisible();
    return panel->departures().size() == open && (panel->board() || !panel->tiles().isEmpty());
}

struct Shown {
    double blockMs = 0;
    double wallMs = 0;
    qsizetype widgets = 0;
};

// From the tap on "/departures" until the day of `body` is shown.
std::optional<Shown> openDepartures(AppFrame& f, const QByteArray& body, int open) {
    f.router().go(loc::settings());
    // The list goes with its screen: the next visit reads the day again.
    if (!waitUntil([&] { return !f.scope.isAlive(departuresProvider); }))
        return std::nullopt;
    serveDay(f, body);
    bench::LoopWatch watch;
    watch.start();
    f.router().go(loc::departures());
    features::DeparturesScreen* screen = nullptr;
    const bool ok = waitUntil(
        [&] {
            screen = qobject_cast<features::DeparturesScreen*>(f.page());
            return shows(screen, open);
        },
        60000);
    const double wall = watch.elapsedMs();
    settle(150);
    watch.stop();
    if (!ok)
        return std::nullopt;
    return Shown{watch.longestMs(), wall, screen->findChildren<QWidget*>().size()};
}

void BM_DeparturesScreen(benchmark::State& state) {
    const int count = int(state.range(0));
    const int width = int(state.range(1));
    AppFrame f(server(), {width, 800});
    if (!f.signIn(agents::chefGare)) {
        state.SkipWithError("could not sign in");
        return;
    }
    const QString day = f.scope.read(serviceDayProvider);
    const QByteArray longDay = longDayJson(count, day);
    const int open = longDayOpenCount(count);
    std::vector<double> blocks, walls, empty;
    qsizetype widgets = 0, emptyWidgets = 0;
    for (auto _ : state) {
        const auto shown = openDepartures(f, longDay, open);
        const auto peer = openDepartures(f, "[]", 0);
        if (!shown || !peer) {
            state.SkipWithError("the day was not shown");
            return;
        }
        blocks.push_back(shown->blockMs);
        walls.push_back(shown->wallMs);
        empty.push_back(peer->blockMs);
        widgets = shown->widgets;
        emptyWidgets = peer->widgets;
        state.SetIterationTime(shown->blockMs / 1000.0);
    }
    state.counters["block_ms"] = median(blocks);
    state.counters["empty_block_ms"] = median(empty);
    state.counters["shown_ms"] = median(walls);
    state.counters["widgets"] = double(widgets);
    state.counters["empty_widgets"] = double(emptyWidgets);
    state.counters["answer_KiB"] = double(longDay.size()) / 1024.0;
}
BENCHMARK(BM_DeparturesScreen)
    ->Args({1000, 1280})
    ->Args({10000, 1280})
    ->Args({1000, 360})
    ->Args({10000, 360})
    ->ArgNames({"departures", "width"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_FirstScreenInProcess(benchmark::State& state) {
    std::vector<double> first, warm;
    for (auto _ : state) {
        const auto r = bench::runChild({u"first"_s, server().baseUrl()}, "first", 60000);
        if (!r || r->numbers.size() < 2) {
            state.SkipWithError("the child showed no home");
            return;
        }
        first.push_back(r->numbers.value(0));
        warm.push_back(r->numbers.value(1));
        state.SetIterationTime(r->numbers.value(0) / 1000.0);
    }
    state.counters["block_ms"] = median(first);
    state.counters["warm_block_ms"] = median(warm);
}
BENCHMARK(BM_FirstScreenInProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The home shown with what it reads: no loading rows left, the departures listed.
bool homeShown(app::RootWindow& window) {
    QWidget* page = window.shell() ? window.shell()->pages()->top() : nullptr;
    auto* home = qobject_cast<features::HomeScreen*>(page);
    return home && home->isVisible() && !loading(home) && home->departuresPanel() &&
           !home->departuresPanel()->departures().isEmpty();
}

// With OVRA_TRACE_BLOCKS set, the child tells on stderr every event that held the loop for
// 5 ms or more: where the time of a block goes.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        if (!m_trace || m_depth > 0)
            return QApplication::notify(receiver, e);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const int type = e->type(); // the event may be gone after its delivery
        const QByteArray what = receiver->metaObject()->className();
        const bool done = QApplication::notify(receiver, e);
        --m_depth;
        if (const double ms = double(t.nsecsElapsed()) / 1e6; ms >= 5)
            std::fprintf(stderr, "%8.2f ms  event %d to %s\n", ms, type, what.constData());
        return done;
    }

private:
    const bool m_trace = qEnvironmentVariableIsSet("OVRA_TRACE_BLOCKS");
    int m_depth = 0;
};

// The child: the application's start-up against the stand-in at argv[3], a ticket agent signs
// in; prints "first <block ms> <warm block ms>".
int firstScreen(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    startReadingFontConfiguration();
    TracingApplication app(argc, argv);
    QApplication::setApplicationName(u"OVRA Zuzoror"_s);
    QApplication::setOrganizationName(u"OVRA"_s);
    QTemporaryDir dir;
    auto prefs = app::startUp(dir.filePath(u"preferences.ini"_s));
    std::vector<state::Override> overrides =
        FrameFixture::overrides(QString::fromLocal8Bit(argv[3]), prefs);
    state::ProviderScope scope(std::move(overrides));
    app::RootWindow window(scope);
    window.resize(1280, 800);
    window.show();
    if (!waitUntil([&] { return qobject_cast<features::LoginScreen*>(window.currentPage()); },
                   10000))
        return 1;
    settle(100);

    bench::LoopWatch watch;
    if (qEnvironmentVariableIsSet("OVRA_TRACE_BLOCKS"))
        std::fprintf(stderr, "-- sign-in\n");
    watch.start();
    spawn(scope.notifier(sessionProvider)
              ->login(agents::guichetOpen.matricule, agents::guichetOpen.pin));
    if (!waitUntil([&] { return homeShown(window); }, 20000))
        return 1;
    settle(150);
    watch.stop();
    const double first = watch.longestMs();

    window.router()->go(loc::settings());
    settle(300);
    if (qEnvironmentVariableIsSet("OVRA_TRACE_BLOCKS"))
        std::fprintf(stderr, "-- home again\n");
    watch.start();
    window.router()->go(loc::home());
    if (!waitUntil([&] { return homeShown(window); }, 20000))
        return 1;
    settle(150);
    watch.stop();
    std::printf("first %.3f %.3f\n", first, watch.longestMs());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (bench::isChild(argc, argv))
        return firstScreen(argc, argv);
    return bench::runGuiBenchmarks(argc, argv);
}
