// A table of 1,000 and of 10,000 rows built inside a page, laid out and painted in a shown
// window, beside a QTableView over a QStandardItemModel holding the same texts, built, laid out
// and painted in the same window (each iteration times both); warm, and as the first table of a
// fresh process. Then the repaint of one screenful after a scroll.

#include "core/widgets/data_grid.h"

#include "core/widgets/badges.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "support/gui_main.h"

#include <benchmark/benchmark.h>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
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

QString passenger(int i) {
    return QStringLiteral("Passager numéro %1").arg(i);
}
QString ticketCode(int i) {
    return QStringLiteral("KEL-%1").arg(10000 + i);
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
                                  CellText{.text = passenger(i),
                                           .sub = QStringLiteral("Abidjan → Bouaké"),
                                           .strong = true},
                                  CellCode{ticketCode(i)},
                                  CellText{.text = QStringLiteral("6 000 F"), .tnum = true}, badge},
                        .onTap = [] {}});
    }
    return out;
}

// A window of the application's usual size, shown, holding what is measured.
struct Window {
    Window() {
        col = new QVBoxLayout(&widget);
        col->setContentsMargins(0, 0, 0, 0);
        widget.resize(1280, 800);
        widget.show();
        QCoreApplication::processEvents();
    }
    // Lays out what was added and paints the window, as its first frame would.
    void layOutAndPaint(QWidget* content) {
        col->addWidget(content);
        content->show();
        col->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        widget.repaint();
    }
    static void drop(QWidget* content) {
        delete content;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QWidget widget;
    QVBoxLayout* col;
};

// Nanoseconds to build, lay out and paint the page holding the grid.
qint64 gridOnce(Window& w, int n, bool widgetBadges = false) {
    QElapsedTimer t;
    t.start();
    auto* grid = new DataGrid({.columns = columns(), .rows = rows(n, widgetBadges)});
    auto* page = new PageScroll(
        {.children = {new Panel(
             {.title = QStringLiteral("Passagers"), .child = grid, .padding = QMargins()})}});
    w.layOutAndPaint(page);
    const qint64 ns = t.nsecsElapsed();
    Window::drop(page);
    return ns;
}

// The same for a QTableView over a QStandardItemModel of the same texts, one line a cell.
qint64 tableOnce(Window& w, int n) {
    QElapsedTimer t;
    t.start();
    auto* model = new QStandardItemModel(n, 5);
    model->setHorizontalHeaderLabels({QStringLiteral("N°"), QStringLiteral("Passager"),
                                      QStringLiteral("Ticket"), QStringLiteral("Montant"),
                                      QStringLiteral("Statut")});
    for (int i = 0; i < n; ++i) {
        model->setItem(i, 0, new QStandardItem(QString::number(i + 1)));
        model->setItem(i, 1, new QStandardItem(passenger(i)));
        model->setItem(i, 2, new QStandardItem(ticketCode(i)));
        auto* amount = new QStandardItem(QStringLiteral("6 000 F"));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model->setItem(i, 3, amount);
        model->setItem(i, 4, new QStandardItem(QStringLiteral("Payé")));
    }
    auto* view = new QTableView;
    model->setParent(view);
    view->setModel(model);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(DataGrid::kMinRowHeight);
    view->horizontalHeader()->setStretchLastSection(true);
    w.layOutAndPaint(view);
    const qint64 ns = t.nsecsElapsed();
    Window::drop(view);
    return ns;
}

void BM_DataGrid(benchmark::State& state) {
    const int n = int(state.range(0));
    Window w;
    double peer = 0;
    for (auto _ : state) {
        state.SetIterationTime(double(gridOnce(w, n)) / 1e9);
        peer += double(tableOnce(w, n)) / 1e6;
    }
    const double peerMs = peer / double(state.iterations());
    state.counters["qtableview_ms"] = peerMs;
}
BENCHMARK(BM_DataGrid)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DataGrid_WidgetBadges(benchmark::State& state) {
    Window w;
    for (auto _ : state)
        state.SetIterationTime(double(gridOnce(w, 1000, true)) / 1e9);
}
BENCHMARK(BM_DataGrid_WidgetBadges)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first table of a process, grid and QTableView each in a process of its own.
void BM_DataGrid1000_FirstInProcess(benchmark::State& state) {
    double peer = 0;
    for (auto _ : state) {
        const auto grid = ovra::bench::runChild({QStringLiteral("grid")}, "grid");
        const auto table = ovra::bench::runChild({QStringLiteral("table")}, "table");
        if (!grid || !table) {
            state.SkipWithError("a child built no table");
            return;
        }
        state.SetIterationTime(grid->numbers.value(0) / 1000.0);
        peer += table->numbers.value(0);
    }
    state.counters["qtableview_ms"] = peer / double(state.iterations());
}
BENCHMARK(BM_DataGrid1000_FirstInProcess)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_DataGrid1000_ScrollAndPaint)->Unit(benchmark::kMillisecond);

int child(int, char** argv) {
    const QByteArray what = argv[2];
    Window w;
    const qint64 ns = what == "table" ? tableOnce(w, 1000) : gridOnce(w, 1000);
    std::printf("%s %.3f\n", what.constData(), double(ns) / 1e6);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return ovra::bench::runGuiBenchmarks(argc, argv, &child);
}
