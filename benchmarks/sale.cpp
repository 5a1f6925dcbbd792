// The client's own time from the confirming click to the receipt sheet on screen: the sale
// flow with an answer already in hand (no server, no network), the receipt read from its JSON,
// the sheet built, laid out and painted once. The online flow and the offline flow are measured
// apart; the offline one queues the sale in the outbox, its write to the preferences on disk
// included (wall time).

#include "core/offline/outbox.h"
#include "core/platform/fonts.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/providers.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "features/sales/receipt_sheet.h"
#include "features/sales/sale_flow.h"
#include "ops/ops_fixture.h"
#include "support/gui_main.h"
#include "support/run.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

using namespace ovra;
using namespace ovra::features;
using namespace Qt::StringLiterals;

namespace {

void confirmToSheet(benchmark::State& state, bool online) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(1280, 900);
    window.show();
    ovra::test::drainEvents();
    const Departure departure =
        Departure::fromJson(QJsonDocument::fromJson(ovra::test::kDepartureJson).object());
    SeatMap map;
    for (int i = 1; i <= 48; ++i)
        map.seats.insert(QString::number(i), Seat{QString::number(i), Seat::kFree, std::nullopt});

    QTemporaryDir dir;
    auto prefs = SettingsPrefs::open(dir.filePath(u"preferences.ini"_s));
    state::ProviderScope scope({prefsProvider.overrideWithValue(prefs),
                                tokenStoreProvider.overrideWithValue(std::make_shared<TokenStore>(
                                    std::make_shared<MemorySecretStore>()))});
    auto outbox = scope.notifier(outboxProvider);

    SaleFlowHooks h;
    h.online = [online] { return online; };
    h.sell = [](SaleRequest) -> QCoro::Task<Receipt> {
        co_return Receipt::fromJson(QJsonDocument::fromJson(ovra::test::kReceiptJson).object());
    };
    h.queue = [outbox](PendingSale sale) { return outbox->add(std::move(sale)); };
    h.cash = [] { return std::optional<std::optional<CashSession>>(); };
    h.seatMap = [&map] { return std::optional<SeatMap>(map); };
    h.agent = [] { return std::optional<Agent>(); };
    h.invalidateAfterSale = [] {};
    h.reloadSeatMap = [] {};
    h.openCash = []() -> QCoro::Task<bool> { co_return false; };
    h.toast = [](const QString&, bool) {};
    h.go = [](const QString&) {};
    h.now = [] { return QDateTime::currentDateTime(); };
    // The sheet opens synchronously inside showReceipt; it is painted once, then dismissed.
    h.showReceipt = [&window, &scope](Receipt r) -> QCoro::Task<std::optional<bool>> {
        return features::showReceipt(&window, scope, std::move(r));
    };
    SaleFlow flow(h);

    for (auto _ : state) {
        flow.edit([&](SaleForm& f) {
            f.destination = departure.destinations.first();
            f.passengerName = u"Awa Traoré"_s;
        });
        QCoro::Task<> sale = flow._sell(departure);
        // Offline, the sheet opens once the queue is on disk.
        ui::SheetRoute* route = nullptr;
        while (!(route = ui::OverlayHost::of(&window)->topRoute()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        route->frame()->resize(route->targetFrameGeometry().size());
        benchmark::DoNotOptimize(route->frame()->grab());
        state.PauseTiming();
        route->finish(std::nullopt);
        ovra::test::run(std::move(sale));
        ovra::test::drainEvents();
        state.ResumeTiming();
    }
}

void BM_ConfirmToReceipt_Online(benchmark::State& state) {
    confirmToSheet(state, true);
}
void BM_ConfirmToReceipt_Offline(benchmark::State& state) {
    confirmToSheet(state, false);
}

BENCHMARK(BM_ConfirmToReceipt_Online)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConfirmToReceipt_Offline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ovra::bench::runGuiBenchmarks(argc, argv);
}
