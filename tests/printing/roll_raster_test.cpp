// A roll document painted straight to a serial printer's dots, without its PDF.

#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "core/printing/ticket_printer.h"
#include "printing/document_check.h"
#include "printing/escpos_decode.h"
#include "printing/fake_powershell.h"
#include "printing/sample_receipt.h"
#include "support/print_fixtures.h"
#include "support/run.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using namespace ovra;
using ovra::test::DecodedStream;
using ovra::test::decodeEscPos;
using ovra::test::paperOf;
using ovra::test::readQrCodes;
using ovra::test::run;

namespace {

TicketPrinter printerFor(PaperWidth paper) {
    PrinterSettings s;
    s.paper = paper;
    return TicketPrinter(s, PrintServices{});
}

double dpiOf(PaperWidth paper) {
    return paper.dots() / (paper.mm() / 25.4);
}

class RollRaster : public ::testing::TestWithParam<PaperWidth> {};

// The ticket as the serial printer gets it prints as its PDF would: the same rows, the same dots
// but at the edges of letters, where the two rasterisers round differently, and a QR code that
// reads back.
TEST_P(RollRaster, TheTicketPrintsAsItsPdfDoes) {
    const PaperWidth paper = GetParam();
    const int dots = paper.dots();
    const Receipt receipt = ovra::test::sampleReceipt();
    const ThermalDoc doc = run(printerFor(paper).ticket(receipt));
    const DecodedStream direct = decodeEscPos(rollToEscPos(doc, dots, paper.mm()));
    const DecodedStream viaPdf = decodeEscPos(run(pdfToEscPos(doc.toPdf(), dots, paper.mm())));

    EXPECT_TRUE(direct.initialised);
    EXPECT_EQ(direct.feedLines, 4);
    EXPECT_EQ(direct.rowBytes, dots / 8);
    for (const ovra::test::Band& b : direct.bands)
        EXPECT_LE(b.rows, 128);
    ASSERT_GT(viaPdf.rows.size(), 600u);
    EXPECT_LE(std::abs(int(direct.rows.size()) - int(viaPdf.rows.size())), 2);

    const int rows = int(std::min(direct.rows.size(), viaPdf.rows.size()));
    int darkDirect = 0, darkPdf = 0, differ = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < dots; ++x) {
            darkDirect += direct.dot(y, x);
            darkPdf += viaPdf.dot(y, x);
            differ += direct.dot(y, x) != viaPdf.dot(y, x);
        }
    // Measured: under 2.5 % of the dots differ, all at the edges of letters,
    // and the painted letters carry about 2 % less ink than the rendered PDF's. A block left out
    // or drawn at another scale is far beyond these bounds.
    EXPECT_LT(differ, rows * dots * 3 / 100);
    EXPECT_NEAR(darkDirect, darkPdf, darkPdf * 0.03);

    const QImage printed = paperOf(direct, dots);
    printed.save(QStringLiteral(OVRA_TEST_OUTPUT_DIR "/roll-ticket-%1mm.png").arg(paper.mm()));
    EXPECT_EQ(readQrCodes(printed), QStringList{*receipt.qr});
}

// Band after band in one reused image, the stream is the whole page's raster: nothing is lost or
// doubled at a seam, and every dot is painted whole or not at all.
TEST_P(RollRaster, TheBandsJoinIntoTheWholePage) {
    const PaperWidth paper = GetParam();
    const ThermalDoc doc = run(printerFor(paper).ticket(ovra::test::sampleReceipt()));
    const QImage page = doc.toImage(dpiOf(paper));
    ASSERT_EQ(page.width(), paper.dots());
    ASSERT_GT(page.height(), 128 * 4);

    QByteArray expected = QByteArray::fromHex("1b40");
    expected += _raster(page.constBits(), page.width(), page.height(), paper.dots());
    expected += QByteArray::fromHex("1b6404");
    EXPECT_EQ(rollToEscPos(doc, paper.dots(), paper.mm()), expected);

    int grey = 0;
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            grey += line[x] != qRgb(255, 255, 255) && line[x] != qRgb(0, 0, 0);
    }
    EXPECT_EQ(grey, 0);

    // Bands of any height give the same page.
    QImage joined(page.size(), page.format());
    doc.paintBands(dpiOf(paper), 100, [&](const QImage& band, int top, int rows, int height) {
        EXPECT_EQ(top % 100, 0);
        EXPECT_EQ(height, page.height());
        for (int y = 0; y < rows; ++y)
            std::memcpy(joined.scanLine(top + y), band.constScanLine(y),
                        size_t(band.bytesPerLine()));
    });
    EXPECT_EQ(joined, page);
}

INSTANTIATE_TEST_SUITE_P(Papers, RollRaster,
                         ::testing::Values(PaperWidth(PaperWidth::mm58),
                                           PaperWidth(PaperWidth::mm80)),
                         [](const auto& info) { return "mm" + std::to_string(info.param.mm()); });

// The serial road paints the roll straight to dots; a system printer gets its PDF.
TEST(RollRoads, TheSerialPrinterGetsTheDotsAndASystemPrinterThePdf) {
    const Receipt receipt = ovra::test::sampleReceipt();
    {
        ovra::test::FakePowerShell ps;
        auto prefs = std::make_shared<ovra::test::MemoryPrefs>();
        prefs->values = {{QStringLiteral("paper"), QStringLiteral("80")},
                         {QStringLiteral("raw_printer_id"), QStringLiteral("COM6")}};
        state::ProviderScope scope({prefsProvider.overrideWithValue(prefs),
                                    printingServiceProvider.overrideWithValue(
                                        std::make_shared<ovra::test::FakePrintingService>())});
        const TicketPrinter printer = scope.read(ticketPrinterProvider);
        ThermalDoc doc = run(printer.ticket(receipt));
        const QByteArray expected = rollToEscPos(doc, 576, 80);
        EXPECT_TRUE(run(printer.print(std::move(doc), QStringLiteral("Billet KEL-7Q2MX"))));
        const auto runs = ps.runs();
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].port, QStringLiteral("COM6"));
        EXPECT_EQ(runs[0].bytes, expected);
    }
    {
        auto prefs = std::make_shared<ovra::test::MemoryPrefs>();
        prefs->values = {{QStringLiteral("printer_url"), QStringLiteral("ipp://guichet/tm20")}};
        auto service = std::make_shared<ovra::test::FakePrintingService>();
        state::ProviderScope scope({prefsProvider.overrideWithValue(prefs),
                                    printingServiceProvider.overrideWithValue(service)});
        const TicketPrinter printer = scope.read(ticketPrinterProvider);
        EXPECT_TRUE(run(printer.print(run(printer.ticket(receipt)), QStringLiteral("Billet"))));
        ASSERT_EQ(service->directs.size(), 1);
        const QByteArray pdf = service->directs[0].bytes;
        ASSERT_TRUE(pdf.startsWith("%PDF"));
        const auto pages = run(PdfPages::open(pdf));
        EXPECT_TRUE(pages->text(0).contains(receipt.code));
    }
}

} // namespace
