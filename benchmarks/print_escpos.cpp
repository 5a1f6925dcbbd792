// pdfToEscPos on an 80 mm ticket page (576 dots, about 1,000 rows sent): the whole conversion,
// and its parts (opening and rendering the page with QtPdf, encoding the raster); then the
// ticket and stub document built by ticketPdf, alone and followed by its ESC/POS bytes.

#include "core/platform/fonts.h"
#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "core/printing/ticket_printer.h"
#include "printing/escpos_decode.h"
#include "printing/pdf_fixture.h"
#include "printing/sample_receipt.h"
#include "support/gui_main.h"
#include "support/run.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>

namespace {

using ovra::Receipt;

constexpr int kDots = 576;
constexpr double kMm = 80;
constexpr double kDpi = kDots / (kMm / 25.4);

// A ticket's worth of ink: headings, lines of text, rules and a 33-module QR-sized block,
// down to 137 mm so that about 1,000 rows are sent.
QByteArray ticketPage() {
    return ovra::test::makePdf(kMm, {140}, [](QPainter& p, int) {
        QFont title(QStringLiteral("Inter"));
        title.setPixelSize(16);
        title.setBold(true);
        QFont body(QStringLiteral("Inter"));
        body.setPixelSize(9);
        p.setPen(Qt::black);
        p.setFont(title);
        p.drawText(QRectF(11, 11, 205, 20), Qt::AlignHCenter, QStringLiteral("OVRA ZUZOROR"));
        p.setFont(body);
        double y = 40;
        for (int i = 0; i < 14; ++i, y += 12)
            p.drawText(QPointF(11, y), QStringLiteral("Ligne %1 · Abidjan Adjamé → Bouaké · "
                                                      "12 500 F")
                                           .arg(i + 1));
        for (int r = 0; r < 33; ++r)
            for (int c = 0; c < 33; ++c)
                if ((r * 7 + c * 13 + r * c) % 3 == 0 || (r < 7 && c < 7))
                    p.fillRect(QRectF(63 + c * 3, y + r * 3, 3, 3), Qt::black);
        y += 33 * 3 + 10;
        p.setPen(QPen(Qt::black, 0.5, Qt::DashLine));
        p.drawLine(QPointF(11, y), QPointF(216, y));
        p.setPen(Qt::black);
        for (int i = 0; i < 6; ++i)
            p.drawText(QPointF(11, y + 14 + i * 12),
                       QStringLiteral("Souche · KEL-7Q2MX · siège 14"));
        p.fillRect(QRectF(11, 385, 205, 3), Qt::black);
    });
}

const QByteArray& pdf() {
    static const QByteArray bytes = ticketPage();
    return bytes;
}

void BM_PdfToEscPos(benchmark::State& state) {
    QByteArray out;
    for (auto _ : state) {
        out = ovra::test::run(ovra::pdfToEscPos(pdf(), kDots, kMm));
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["bytes"] = double(out.size());
    state.counters["rows"] = double(ovra::test::decodeEscPos(out).rows.size());
}
BENCHMARK(BM_PdfToEscPos)->Unit(benchmark::kMillisecond);

void BM_OpenAndRender(benchmark::State& state) {
    for (auto _ : state) {
        auto pages = ovra::test::run(ovra::PdfPages::open(pdf()));
        const QImage page = pages->renderRgba(0, kDpi);
        benchmark::DoNotOptimize(page.constBits());
    }
}
BENCHMARK(BM_OpenAndRender)->Unit(benchmark::kMillisecond);

void BM_Raster(benchmark::State& state) {
    auto pages = ovra::test::run(ovra::PdfPages::open(pdf()));
    const QImage page = pages->renderRgba(0, kDpi);
    for (auto _ : state) {
        const QByteArray out = ovra::_raster(page.constBits(), page.width(), page.height(), kDots);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * page.sizeInBytes());
    state.counters["width"] = page.width();
    state.counters["height"] = page.height();
}
BENCHMARK(BM_Raster)->Unit(benchmark::kMillisecond);

const ovra::TicketPrinter& printer80() {
    static const ovra::TicketPrinter p(ovra::PrinterSettings{}, ovra::PrintServices{});
    return p;
}

void BM_TicketPdf(benchmark::State& state) {
    const Receipt r = ovra::test::sampleReceipt();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray pdf = ovra::test::run(printer80().ticketPdf(r));
        size = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["pdf_bytes"] = double(size);
}
BENCHMARK(BM_TicketPdf)->Unit(benchmark::kMillisecond);

void BM_TicketPdfThenEscPos(benchmark::State& state) {
    const Receipt r = ovra::test::sampleReceipt();
    QByteArray out;
    for (auto _ : state) {
        const QByteArray pdf = ovra::test::run(printer80().ticketPdf(r));
        out = ovra::test::run(ovra::pdfToEscPos(pdf, kDots, kMm));
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["bytes"] = double(out.size());
    state.counters["rows"] = double(ovra::test::decodeEscPos(out).rows.size());
}
BENCHMARK(BM_TicketPdfThenEscPos)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ovra::bench::runGuiBenchmarks(argc, argv);
}
