// The roll documents on their way to a serial printer, 80 mm paper (576 dots wide): made and
// painted straight to the printer's dots (rollToEscPos), as the serial road prints them, and
// beside that the road through the PDF (made, opened and rendered with QtPdf, encoded as ESC/POS
// raster), which the system printers' documents still take. Warm: the ticket (ticket and stub),
// the route sheet of a full coach and a hold tag; the ticket also as the first print of a fresh
// process. Then the ticket page's render beside another PDF renderer's render of the same page
// (poppler, a yardstick only: its GPL keeps it out of the application). Last, route sheets of 500
// and 1,500 passengers: painted for the serial printer and made as a PDF, with their peak heap
// (support/peak_heap.h), and printed on the serial road, with the longest the UI thread's event
// loop waited meanwhile.

#include "core/platform/fonts.h"
#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "core/printing/ticket_printer.h"
#include "printing/escpos_decode.h"
#include "printing/sample_documents.h"
#include "support/gui_main.h"
#include "support/loop_watch.h"
#include "support/peak_heap.h"
#include "support/run.h"

#include <benchmark/benchmark.h>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#ifdef OVRA_BENCH_POPPLER
#include <memory>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#endif

namespace {

constexpr int kDots = 576;
constexpr double kMm = 80;
constexpr double kDpi = kDots / (kMm / 25.4);

const ovra::TicketPrinter& printer80() {
    static const ovra::TicketPrinter p(ovra::PrinterSettings{}, ovra::PrintServices{});
    return p;
}

ovra::ThermalDoc ticketDoc() {
    return ovra::test::run(printer80().ticket(ovra::test::sampleReceipt()));
}
ovra::ThermalDoc sheetDoc() {
    return ovra::test::run(printer80().sheet(ovra::test::sampleFullCoachSheet(),
                                             QStringLiteral("Yao Koffi"),
                                             QStringLiteral("Transports Zuzoror")));
}
ovra::ThermalDoc cargoLabelDoc() {
    return ovra::test::run(
        printer80().cargoLabel(ovra::test::sampleCargoItem(), QStringLiteral("UTB")));
}

QByteArray ticketToEscPos() {
    return ovra::rollToEscPos(ticketDoc(), kDots, kMm);
}

QByteArray ticketPdfToEscPos() {
    return ovra::test::run(ovra::pdfToEscPos(ticketDoc().toPdf(), kDots, kMm));
}

// The real ticket, made once.
const QByteArray& ticket() {
    static const QByteArray bytes = ticketDoc().toPdf();
    return bytes;
}

// A document made and painted to the printer's stream, each iteration.
void painted(benchmark::State& state, ovra::ThermalDoc (*make)()) {
    QByteArray out;
    for (auto _ : state) {
        out = ovra::rollToEscPos(make(), kDots, kMm);
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["bytes"] = double(out.size());
    state.counters["rows"] = double(ovra::test::decodeEscPos(out).rows.size());
}

// A document made as a PDF (as the *Pdf functions make it), opened, rendered and encoded, each
// iteration.
void throughPdf(benchmark::State& state, ovra::ThermalDoc (*make)()) {
    QByteArray out;
    for (auto _ : state) {
        out = ovra::test::run(ovra::pdfToEscPos(make().toPdf(), kDots, kMm));
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["bytes"] = double(out.size());
    state.counters["rows"] = double(ovra::test::decodeEscPos(out).rows.size());
}

void BM_TicketToEscPos(benchmark::State& state) {
    painted(state, &ticketDoc);
}
BENCHMARK(BM_TicketToEscPos)->Unit(benchmark::kMillisecond);

void BM_TicketPdfToEscPos(benchmark::State& state) {
    throughPdf(state, &ticketDoc);
}
BENCHMARK(BM_TicketPdfToEscPos)->Unit(benchmark::kMillisecond);

void BM_SheetToEscPos(benchmark::State& state) {
    painted(state, &sheetDoc);
}
BENCHMARK(BM_SheetToEscPos)->Unit(benchmark::kMillisecond);

void BM_SheetPdfToEscPos(benchmark::State& state) {
    throughPdf(state, &sheetDoc);
}
BENCHMARK(BM_SheetPdfToEscPos)->Unit(benchmark::kMillisecond);

void BM_CargoLabelToEscPos(benchmark::State& state) {
    painted(state, &cargoLabelDoc);
}
BENCHMARK(BM_CargoLabelToEscPos)->Unit(benchmark::kMillisecond);

void BM_CargoLabelPdfToEscPos(benchmark::State& state) {
    throughPdf(state, &cargoLabelDoc);
}
BENCHMARK(BM_CargoLabelPdfToEscPos)->Unit(benchmark::kMillisecond);

// The first ticket of a process started as the application starts (its screen fonts
// registered): the documents' fonts and the painter's caches start cold.
void firstInProcess(benchmark::State& state, const QString& road) {
    for (auto _ : state) {
        const auto report = ovra::bench::runChild({road}, "ticket");
        if (!report) {
            state.SkipWithError("the child printed no ticket");
            return;
        }
        state.SetIterationTime(report->numbers.value(0) / 1000.0);
    }
}
void BM_TicketToEscPos_FirstInProcess(benchmark::State& state) {
    firstInProcess(state, QStringLiteral("ticket"));
}
BENCHMARK(BM_TicketToEscPos_FirstInProcess)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_TicketPdfToEscPos_FirstInProcess(benchmark::State& state) {
    firstInProcess(state, QStringLiteral("ticket-pdf"));
}
BENCHMARK(BM_TicketPdfToEscPos_FirstInProcess)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_TicketPdf(benchmark::State& state) {
    const ovra::Receipt r = ovra::test::sampleReceipt();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray pdf = ovra::test::run(printer80().ticketPdf(r));
        size = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["pdf_bytes"] = double(size);
}
BENCHMARK(BM_TicketPdf)->Unit(benchmark::kMillisecond);

void BM_TicketOpenAndRender(benchmark::State& state) {
    for (auto _ : state) {
        auto pages = ovra::test::run(ovra::PdfPages::open(ticket()));
        const QImage page = pages->renderRgba(0, kDpi, ovra::PdfRender::bilevel);
        benchmark::DoNotOptimize(page.constBits());
    }
}
BENCHMARK(BM_TicketOpenAndRender)->Unit(benchmark::kMillisecond);

#ifdef OVRA_BENCH_POPPLER
// The same page through poppler's own renderer, opened once, in 32-bit colour; with
// anti-aliasing (as pdftoppm renders by default) or without.
class PopplerPage {
public:
    PopplerPage()
        : m_doc(poppler::document::load_from_raw_data(ticket().constData(), int(ticket().size())))
        , m_page(m_doc ? m_doc->create_page(0) : nullptr) {
        m_renderer.set_image_format(poppler::image::format_argb32);
    }
    bool ok() const { return m_page != nullptr; }
    // Milliseconds of one render.
    double render(bool antialiased) {
        m_renderer.set_render_hints(antialiased ? poppler::page_renderer::antialiasing |
                                                      poppler::page_renderer::text_antialiasing
                                                : 0);
        QElapsedTimer t;
        t.start();
        const poppler::image image = m_renderer.render_page(m_page.get(), kDpi, kDpi);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(image.const_data());
        return image.is_valid() ? ms : -1;
    }

private:
    std::unique_ptr<poppler::document> m_doc;
    std::unique_ptr<poppler::page> m_page;
    poppler::page_renderer m_renderer;
};
#endif

// The page already opened: its render alone, then poppler's render of it as many times (one
// after the other rather than interleaved, so that neither disturbs the other's caches).
void BM_TicketRender(benchmark::State& state) {
    auto pages = ovra::test::run(ovra::PdfPages::open(ticket()));
    QImage page;
    for (auto _ : state) {
        page = pages->renderRgba(0, kDpi, ovra::PdfRender::bilevel);
        benchmark::DoNotOptimize(page.constBits());
    }
    state.counters["width"] = page.width();
    state.counters["height"] = page.height();
#ifdef OVRA_BENCH_POPPLER
    PopplerPage peer;
    double aa = 0, aliased = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        aa += peer.render(true);
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        aliased += peer.render(false);
    const double n = double(state.iterations());
    state.counters["poppler_aa_ms"] = aa / n;
    state.counters["poppler_ms"] = aliased / n;
#endif
}
BENCHMARK(BM_TicketRender)->Unit(benchmark::kMillisecond);

void BM_TicketRaster(benchmark::State& state) {
    auto pages = ovra::test::run(ovra::PdfPages::open(ticket()));
    const QImage page = pages->renderRgba(0, kDpi, ovra::PdfRender::bilevel);
    for (auto _ : state) {
        const QByteArray out = ovra::_raster(page.constBits(), page.width(), page.height(), kDots);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * page.sizeInBytes());
    state.counters["width"] = page.width();
    state.counters["height"] = page.height();
}
BENCHMARK(BM_TicketRaster)->Unit(benchmark::kMillisecond);

// --- Long route sheets ------------------------------------------------------------------------

ovra::DepartureSheet longSheet(benchmark::State& state) {
    return ovra::test::sampleFullCoachSheet(static_cast<int>(state.range(0)));
}

ovra::ThermalDoc sheetDocOf(const ovra::TicketPrinter& printer, const ovra::DepartureSheet& sheet) {
    return ovra::test::run(
        printer.sheet(sheet, QStringLiteral("Yao Koffi"), QStringLiteral("Transports Zuzoror")));
}

// Made and painted to the serial printer's stream, each iteration.
void BM_LongSheetToEscPos(benchmark::State& state) {
    const ovra::DepartureSheet sheet = longSheet(state);
    double peak = 0, bytes = 0;
    for (auto _ : state) {
        const ovra::bench::PeakHeap heap;
        const QByteArray out = ovra::rollToEscPos(sheetDocOf(printer80(), sheet), kDots, kMm);
        peak = heap.mib();
        bytes = double(out.size());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_LongSheetToEscPos)->Arg(500)->Arg(1500)->Unit(benchmark::kMillisecond);

// Made as the PDF a system printer gets, each iteration.
void BM_LongSheetPdf(benchmark::State& state) {
    const ovra::DepartureSheet sheet = longSheet(state);
    double peak = 0, size = 0;
    for (auto _ : state) {
        const ovra::bench::PeakHeap heap;
        const QByteArray pdf = sheetDocOf(printer80(), sheet).toPdf();
        peak = heap.mib();
        size = double(pdf.size());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["beyond_file_MiB"] = peak - size / (1024.0 * 1024.0);
    state.counters["pdf_KiB"] = size / 1024.0;
}
BENCHMARK(BM_LongSheetPdf)->Arg(500)->Arg(1500)->Unit(benchmark::kMillisecond);

// A serial port that takes the job at once: the print's own work alone.
class InstantPort final : public ovra::ProcessRunner {
public:
    QCoro::Task<ovra::ProcessResult> run(const QString&, const QStringList&,
                                         ovra::ProcessOptions) override {
        ovra::ProcessResult r;
        r.started = true;
        r.exitCode = 0;
        co_return r;
    }
};

// Printed on the serial road from the UI thread, as the departure screen prints it: wall time
// and the longest wait of the UI thread's event loop meanwhile.
void BM_LongSheetSerialPrint(benchmark::State& state) {
    const ovra::DepartureSheet sheet = longSheet(state);
    ovra::PrinterSettings settings;
    settings.rawPrinterId = QStringLiteral("COM5");
    const ovra::TicketPrinter printer(
        settings, ovra::PrintServices{nullptr, std::make_shared<InstantPort>()});
    ovra::bench::LoopWatch watch;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ovra::ThermalDoc doc = sheetDocOf(printer, sheet);
        state.ResumeTiming();
        watch.start();
        ovra::test::run(printer.print(std::move(doc), QStringLiteral("Fiche de route")), 60000);
        watch.stop();
        longest = std::max(longest, watch.longestMs());
    }
    state.counters["loop_stall_ms"] = longest;
}
BENCHMARK(BM_LongSheetSerialPrint)
    ->Arg(500)
    ->Arg(1500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int child(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[2], "save") == 0) {
        // The ticket's PDF, to look at (pdftoppm) or to time another renderer on.
        QFile f(QString::fromLocal8Bit(argv[3]));
        return f.open(QIODevice::WriteOnly) && f.write(ticket()) == ticket().size() ? 0 : 1;
    }
    QElapsedTimer t;
    t.start();
    const QByteArray out =
        qstrcmp(argv[2], "ticket-pdf") == 0 ? ticketPdfToEscPos() : ticketToEscPos();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("ticket %.3f %lld\n", ms, static_cast<long long>(out.size()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return ovra::bench::runGuiBenchmarks(argc, argv, &child);
}
