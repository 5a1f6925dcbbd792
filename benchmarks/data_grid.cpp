// A table of 1,000 rows: how long it takes to build and lay out inside a page, and to paint
// one screenful after a scroll.

#include "core/widgets/data_grid.h"

#include "core/platform/fonts.h"
#include "core/widgets/badges.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "support/gui_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace ovra::ui;

namespace {

QList<Col> columns() {
    return {Col{.label = QStringLiteral("N°"), .width = 56},
            Col{.label = QStringLiteral("Passager"), .flex = 3},
            Col{.label = QStringLiteral("Ticket"), .width = 110},
            Col{.label = QStringLiteral("Montant"), .flex = 1, .align = Qt::AlignRight},
            Col{.label = QStringLiteral("Statut"), .width = 140}};
}

// Rows as screens make them: text cells, a code chip and a status badge, each row tappable.
// With `widgetBadges`, the badge is a StatusBadge control instead of a painted cell.
QList<TRow> rows(int n, bool widgetBadges) {
    QList<TRow> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        Cell badge = widgetBadges ? Cell(new StatusBadge(QStringLiteral("Payé"), Tone::success))
                                  : Cell(CellBadge{QStringLiteral("Payé"), Tone::success});
        out.append(TRow{.cells = {CellText{.text = QString::number(i + 1), .tnum = true},
                                  CellText{.text = QStringLiteral("Passager numéro %1").arg(i),
                                           .sub = QStringLiteral("Abidjan → Bouaké"),
                                           .strong = true},
                                  CellCode{QStringLiteral("KEL-%1").arg(10000 + i)},
                                  CellText{.text = QStringLiteral("6 000 F"), .tnum = true}, badge},
                        .onTap = [] {}});
    }
    return out;
}

// Builds the page around the table in a shown window and lays it all out.
void buildAndLayOut(benchmark::State& state, bool widgetBadges) {
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        auto* grid = new DataGrid({.columns = columns(), .rows = rows(1000, widgetBadges)});
        auto* page = new PageScroll(
            {.children = {new Panel(
                 {.title = QStringLiteral("Passagers"), .child = grid, .padding = QMargins()})}});
        col->addWidget(page);
        page->show();
        col->activate();
        page->resize(window.size());
        // Everything the first frame needs: layout of the page, the grid's rows and cells.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(grid->height());
        state.PauseTiming();
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_DataGrid1000_BuildAndLayout(benchmark::State& state) {
    buildAndLayOut(state, false);
}
void BM_DataGrid1000_BuildAndLayout_WidgetBadges(benchmark::State& state) {
    buildAndLayOut(state, true);
}

// One scroll step and the repaint of the screenful it shows.
void BM_DataGrid1000_ScrollAndPaint(benchmark::State& state) {
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(0, 0, 0, 0);
    auto* grid = new DataGrid({.columns = columns(), .rows = rows(1000, false)});
    auto* page = new PageScroll({.children = {new Panel({.child = grid, .padding = QMargins()})}});
    col->addWidget(page);
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = page->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 97 * 64) % std::max(1, bar->maximum()));
        page->viewport()->repaint();
    }
    state.counters["rows_painted"] =
        double(grid->lastPaintedRows().second - grid->lastPaintedRows().first + 1);
}

BENCHMARK(BM_DataGrid1000_BuildAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataGrid1000_BuildAndLayout_WidgetBadges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataGrid1000_ScrollAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ovra::bench::runGuiBenchmarks(argc, argv);
}
