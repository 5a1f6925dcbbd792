// The longest time the UI thread is held while a screen loads and shows a long answer through
// its real provider and client, from a loopback server: the sales history and the mail
// counter's parcels when the server sends 1,000 or 10,000 rows for the page of 100 the screen
// asked for (the table and the compact list), beside the same screen given the 100 rows it
// asked for; the direction's figures for 365 days and 500 agents, beside a week of 12 agents.
// The figure is the longest gap between two turns of the event loop, from the agent's choice
// (100 per page; the "Chiffres" view) until the answer is on screen and painted; "cpu_ms" is the
// most UI-thread time within one gap, which a loaded machine does not stretch.

#include "app/session_double.h"
#include "core/api/token_store.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/providers.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "features/direction/dashboard_screen.h"
#include "features/mail/mail_screen.h"
#include "features/sales/sales_history_screen.h"
#include "support/gui_main.h"
#include "support/long_answers.h"
#include "support/run.h"
#include "support/stub_server.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The UI thread's own time, which a loaded machine does not stretch by preempting it.
qint64 threadCpuNs() {
#ifdef __linux__
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
#else
    return 0;
#endif
}

// The longest gap between two turns of the event loop while `act` runs from it and until
// `shown` holds, then for `settleMs` more (the layout and the paint that follow).
struct Block {
    double longestMs = 0;
    double longestCpuMs = 0; // the most UI-thread time spent within one gap
    double shownMs = 0;      // from the act until `shown` first held
    bool timedOut = false;
};
Block longestBlock(const std::function<void()>& act, const std::function<bool()>& shown,
                   int settleMs = 150, int timeoutMs = 30000) {
    Block out;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    qint64 lastCpu = 0;
    qint64 longestCpu = 0;
    qint64 shownAt = -1;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
        if (shownAt < 0 && shown())
            shownAt = now;
        if ((shownAt >= 0 && now - shownAt > qint64(settleMs) * 1000000) ||
            now > qint64(timeoutMs) * 1000000) {
            out.timedOut = shownAt < 0;
            loop.quit();
        }
    });
    QTimer::singleShot(0, &loop, [&] {
        last = clock.nsecsElapsed();
        lastCpu = threadCpuNs();
        beat.start();
        act();
    });
    loop.exec();
    out.longestMs = double(longest) / 1e6;
    out.longestCpuMs = double(longestCpu) / 1e6;
    out.shownMs = double(std::max<qint64>(shownAt, 0)) / 1e6;
    return out;
}

// A scope signed in with `role` whose client talks to `server`.
struct Desk {
    explicit Desk(AgentRole role)
        : prefs(SettingsPrefs::open(dir.filePath(u"preferences.ini"_s)))
        , scope({prefsProvider.overrideWithValue(prefs),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 apiConfigProvider.overrideWithValue(config()),
                 sessionStartingIn(SignedIn{agentWithRole(role)})}) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
    }
    ApiConfig config() const {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        return c;
    }
    template <class T>
    T* open(int width) {
        window.resize(width, 900);
        window.show();
        auto* screen = new T(scope);
        col->addWidget(screen);
        drainEvents();
        return screen;
    }
    void close(QWidget* screen) {
        delete screen;
        drainEvents();
    }

    StubServer server;
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    state::ProviderScope scope;
    QWidget window;
    QVBoxLayout* col;
};

// Answers a page of `pageSize` rows as asked, except that the page of 100 gets `rows` rows.
template <class Answer>
StubServer::Handler pages(int rows, Answer answer) {
    const QByteArray longOne = answer(0, rows, rows, 1, 100);
    return [longOne, answer](const RecordedRequest& r) {
        const int size = pageAsked(r).second;
        if (size == 100)
            return StubReply::json(200, longOne);
        return StubReply::json(200, answer(0, size, 1000000, 1, size));
    };
}

// The blocks of the measured screen and of its peer, and the counters that report them.
struct Tally {
    double peer = 0, shownMs = 0, cpu = 0, peerCpu = 0;

    void add(benchmark::State& state, const Block& b, bool measured) {
        if (measured) {
            state.SetIterationTime(b.longestMs / 1000);
            shownMs += b.shownMs;
            cpu += b.longestCpuMs;
        } else {
            peer += b.longestMs;
            peerCpu += b.longestCpuMs;
        }
    }
    void report(benchmark::State& state, const std::string& peerName) const {
        const double n = double(state.iterations());
        state.counters[peerName + "_ms"] = peer / n;
        state.counters["cpu_ms"] = cpu / n;
        state.counters[peerName + "_cpu_ms"] = peerCpu / n;
        state.counters["shown_ms"] = shownMs / n;
    }
};

// What the screen with the answer of `rows` rows blocks, and beside it the same screen with
// the 100 rows it asked for.
template <class Screen>
void measure(benchmark::State& state, Desk& desk, int width,
             const std::function<bool(Screen*)>& settled,
             const std::function<void(Screen*)>& choose, const std::function<bool(Screen*)>& shown,
             const std::function<void(int)>& serve) {
    const int rows = int(state.range(0));
    Tally tally;
    for (auto _ : state) {
        for (const int n : {rows, 100}) {
            serve(n);
            auto* screen = desk.open<Screen>(width);
            waitUntil([&] { return settled(screen); }, 10000);
            drainEvents();
            const Block b = longestBlock([&] { choose(screen); }, [&] { return shown(screen); });
            if (b.timedOut) {
                state.SkipWithError("the answer never showed");
                return;
            }
            tally.add(state, b, n == rows);
            desk.close(screen);
        }
    }
    tally.report(state, "asked_100");
}

bool salesShown(SalesHistoryScreen* s) {
    return s->query().pageSize == 100 && s->value().hasValue() && !s->value().isLoading() &&
           (s->grid() || s->mobileList());
}

void history(benchmark::State& state, int width) {
    Desk desk(AgentRole::guichet);
    measure<SalesHistoryScreen>(
        state, desk, width,
        [](SalesHistoryScreen* s) { return s->value().hasValue() && !s->value().isLoading(); },
        [](SalesHistoryScreen* s) { s->setPageSize(100); }, salesShown,
        [&](int n) { desk.server.route("GET", u"/ops/sales"_s, pages(n, salesAnswer)); });
}

void BM_SalesHistory_Table(benchmark::State& state) {
    history(state, 1280);
}
void BM_SalesHistory_Compact(benchmark::State& state) {
    history(state, 400);
}
BENCHMARK(BM_SalesHistory_Table)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesHistory_Compact)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The list panel holds a loaded page (its subtitle counts the parcels).
bool pageLoaded(MailScreen* s) {
    ui::Panel* panel = s->listPanel();
    return panel && panel->subtitleLabel() && !panel->subtitleLabel()->text().isEmpty();
}

bool parcelsShown(MailScreen* s) {
    return s->query().pageSize == 100 && pageLoaded(s);
}

void parcels(benchmark::State& state, int width) {
    Desk desk(AgentRole::courrier);
    desk.server.route("GET", u"/ops/parcels/overview"_s, StubReply::json(200, "{}"));
    desk.server.route("GET", u"/ops/parcels/arrivals"_s, StubReply::json(200, "[]"));
    desk.server.route("GET", u"/ops/departures"_s, StubReply::json(200, "[]"));
    measure<MailScreen>(
        state, desk, width, pageLoaded, [](MailScreen* s) { s->setPageSize(100); }, parcelsShown,
        [&](int n) { desk.server.route("GET", u"/ops/parcels"_s, pages(n, parcelsAnswer)); });
}

void BM_Parcels_Table(benchmark::State& state) {
    parcels(state, 1280);
}
void BM_Parcels_Compact(benchmark::State& state) {
    parcels(state, 400);
}
BENCHMARK(BM_Parcels_Table)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parcels_Compact)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The figures view of 365 days and 500 agents, beside a week of 12 agents.
void dashboard(benchmark::State& state, int width) {
    Desk desk(AgentRole::direction);
    desk.server.route("GET", u"/ops/direction/stations"_s, StubReply::json(200, "[]"));
    const QByteArray year = dashboardAnswer({.days = 365, .agents = 500, .controls = 40});
    const QByteArray week = dashboardAnswer({.days = 7, .agents = 12, .controls = 2});
    Tally tally;
    for (auto _ : state) {
        for (const bool big : {true, false}) {
            desk.server.route("GET", u"/ops/direction/dashboard"_s,
                              StubReply::json(200, big ? year : week));
            auto* screen = desk.open<DashboardScreen>(width);
            waitUntil([&] { return screen->body() != nullptr; }, 10000);
            drainEvents();
            const Block b = longestBlock(
                [&] { screen->setAnalysisView(false); },
                [&] { return screen->body() && !qobject_cast<ui::Panel*>(screen->body()); });
            if (b.timedOut) {
                state.SkipWithError("the figures never showed");
                return;
            }
            tally.add(state, b, big);
            desk.close(screen);
        }
    }
    tally.report(state, "week_12_agents");
}

void BM_Dashboard_Year500Agents_Expanded(benchmark::State& state) {
    dashboard(state, 1280);
}
void BM_Dashboard_Year500Agents_Compact(benchmark::State& state) {
    dashboard(state, 400);
}
BENCHMARK(BM_Dashboard_Year500Agents_Expanded)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dashboard_Year500Agents_Compact)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ovra::bench::runGuiBenchmarks(argc, argv);
}
