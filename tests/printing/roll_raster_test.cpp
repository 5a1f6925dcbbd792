// A roll document painted straight to a serial printer's dots, without its PDF.

#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "core/printing/test_ticket.h"
#include "core/printing/ticket_printer.h"
#include "printing/document_check.h"
#include "printing/escpos_decode.h"
#include "printing/fake_powershell.h"
#include "printing/sample_documents.h"
#include "support/print_fixtures.h"
#include "support/run.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

#include <QTimer>

using namespace ovra;
using ovra::test::DecodedStream;
using ovra::test::decodeEscPos;
using ovra::test::paperOf;
using ovra::test::readQrCodes;
using ovra::test::run;

namespace {

TicketPrinter rollPrinterFor(PaperWidth paper) {
    PrinterSettings s;
    s.paper = paper;
    return TicketPrinter(s, PrintServices{});
}

double dpiOf(PaperWidth paper) {
    return paper.dots() / (paper.mm() / 25.4);
}

// The dark dots of `a` with no dark dot of `b` at or next to them, in the first `rows` rows.
int strayDots(const DecodedStream& a, const DecodedStream& b, int rows, int dots) {
    const auto nearby = [&](int y, int x) {
        for (int yy = std::max(0, y - 1); yy <= std::min(rows - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(dots - 1, x + 1); ++xx)
                if (b.dot(yy, xx))
                    return true;
        return false;
    };
    int stray = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < dots; ++x)
            stray += a.dot(y, x) && !nearby(y, x);
    return stray;
}

// A roll document made with the printer of a paper width.
using RollOf = std::function<QCoro::Task<ThermalDoc>(const TicketPrinter&)>;

struct RollDocument {
    const char* name;
    RollOf make;
    QStringList qrCodes; // what the printed roll's QR codes read as
};

const RollDocument kDocuments[] = {
    {"ticket", [](const TicketPrinter& p) { return p.ticket(ovra::test::sampleReceipt()); },
     QStringList{*ovra::test::sampleReceipt().qr}},
    {"cargoLabel",
     [](const TicketPrinter& p) {
         return p.cargoLabel(ovra::test::sampleCargoItem(), QStringLiteral("UTB"));
     },
     QStringList{ovra::test::sampleCargoItem().code}},
    {"parcelLabel",
     [](const TicketPrinter& p) { return p.parcelLabel(ovra::test::sampleParcel()); },
     QStringList{ovra::test::sampleParcel().code}},
    {"parcelReceipt",
     [](const TicketPrinter& p) { return p.parcelReceipt(ovra::test::sampleParcel()); },
     QStringList{}},
    {"routeSheet",
     [](const TicketPrinter& p) {
         return p.sheet(ovra::test::sampleFullCoachSheet(), QStringLiteral("Yao Koffi"),
                        QStringLiteral("Transports Zuzoror"));
     },
     QStringList{}},
    {"dayReport",
     [](const TicketPrinter& p) {
         return p.report(ovra::test::sampleDayReport(), QStringLiteral("Yao Koffi"),
                         QStringLiteral("UTB"), QStringLiteral("Adjamé"));
     },
     QStringList{}},
    {"testPage", [](const TicketPrinter& p) { return TestTicket::testDoc(p); },
     QStringList{QStringLiteral("OVRA")}},
};

void PrintTo(const RollDocument& d, std::ostream* os) {
    *os << d.name;
}

class RollRaster : public ::testing::TestWithParam<std::tuple<RollDocument, PaperWidth>> {
protected:
    const RollDocument& document() const { return std::get<0>(GetParam()); }
    PaperWidth paper() const { return std::get<1>(GetParam()); }
    ThermalDoc make() const { return run(document().make(rollPrinterFor(paper()))); }
};

// Each roll document as the serial printer gets it prints as its PDF would: the same rows, the
// same dots but at the edges of letters, where the two rasterisers round differently, and QR
// codes that read back.
TEST_P(RollRaster, TheDocumentPrintsAsItsPdfDoes) {
    const int dots = paper().dots();
    const ThermalDoc doc = make();
    const DecodedStream direct = decodeEscPos(rollToEscPos(doc, dots, paper().mm()));
    const DecodedStream viaPdf = decodeEscPos(run(pdfToEscPos(doc.toPdf(), dots, paper().mm())));

    EXPECT_TRUE(direct.initialised);
    EXPECT_EQ(direct.feedLines, 4);
    EXPECT_EQ(direct.rowBytes, dots / 8);
    for (const ovra::test::Band& b : direct.bands)
        EXPECT_LE(b.rows, 128);
    ASSERT_GT(viaPdf.rows.size(), 200u);
    EXPECT_LE(std::abs(int(direct.rows.size()) - int(viaPdf.rows.size())), 2);

    const int rows = int(std::min(direct.rows.size(), viaPdf.rows.size()));
    int darkDirect = 0, darkPdf = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < dots; ++x) {
            darkDirect += direct.dot(y, x);
            darkPdf += viaPdf.dot(y, x);
        }
    // The two rasterisers round the edges of letters differently: up to 45 % of the ink of the
    // small text of a route sheet differs, but nearly every dot of one has a dot of the other at
    // or next to it (measured: under 0.2 % of the ink has none), and the painted letters carry
    // within 4 % of the rendered PDF's ink. A block left out, drawn elsewhere or at another
    // scale is far beyond these bounds.
    EXPECT_LT(strayDots(direct, viaPdf, rows, dots), darkPdf / 200);
    EXPECT_LT(strayDots(viaPdf, direct, rows, dots), darkPdf / 200);
    EXPECT_NEAR(darkDirect, darkPdf, darkPdf * 0.05);

    const QImage printed = paperOf(direct, dots);
    printed.save(QStringLiteral(OVRA_TEST_OUTPUT_DIR "/roll-%1-%2mm.png")
                     .arg(QLatin1String(document().name))
                     .arg(paper().mm()));
    EXPECT_EQ(readQrCodes(printed), document().qrCodes);
}

// Band after band in one reused image, the stream is the whole page's raster: nothing is lost or
// doubled at a seam, and every dot is painted whole or not at all.
TEST_P(RollRaster, TheBandsJoinIntoTheWholePage) {
    const ThermalDoc doc = make();
    const QImage page = doc.toImage(dpiOf(paper()));
    ASSERT_EQ(page.width(), paper().dots());
    ASSERT_GT(page.height(), 128 * 2);

    QByteArray expected = QByteArray::fromHex("1b40");
    expected += _raster(page.constBits(), page.width(), page.height(), paper().dots());
    expected += QByteArray::fromHex("1b6404");
    EXPECT_EQ(rollToEscPos(doc, paper().dots(), paper().mm()), expected);

    int grey = 0;
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            grey += line[x] != qRgb(255, 255, 255) && line[x] != qRgb(0, 0, 0);
    }
    EXPECT_EQ(grey, 0);

    // Bands of any height give the same page.
    QImage joined(page.size(), page.format());
    doc.paintBands(dpiOf(paper()), 100, [&](const QImage& band, int top, int rows, int height) {
        EXPECT_EQ(top % 100, 0);
        EXPECT_EQ(height, page.height());
        for (int y = 0; y < rows; ++y)
            std::memcpy(joined.scanLine(top + y), band.constScanLine(y),
                        size_t(band.bytesPerLine()));
    });
    EXPECT_EQ(joined, page);
}

INSTANTIATE_TEST_SUITE_P(Documents, RollRaster,
                         ::testing::Combine(::testing::ValuesIn(kDocuments),
                                            ::testing::Values(PaperWidth(PaperWidth::mm58),
                                                              PaperWidth(PaperWidth::mm80))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_mm" +
                                    std::to_string(std::get<1>(info.param).mm());
                         });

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

// Starts PowerShell as the application does, noting how many turns the UI thread's event loop
// had taken when the job reached it.
class TurnNotingRunner final : public ProcessRunner {
public:
    explicit TurnNotingRunner(const int& turns)
        : m_turns(turns) {}
    QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                   ProcessOptions options) override {
        turnsAtRun = m_turns;
        return m_runner.run(program, arguments, std::move(options));
    }
    int turnsAtRun = -1;

private:
    const int& m_turns;
    QtProcessRunner m_runner;
};

// A 500-passenger sheet takes about a tenth of a second to paint: the UI thread's loop goes on
// turning meanwhile, and the printer gets the same dots.
TEST(RollRoads, ALongRouteSheetIsPaintedWhileTheUiThreadGoesOn) {
    ovra::test::FakePowerShell ps;
    int turns = 0;
    auto runner = std::make_shared<TurnNotingRunner>(turns);
    auto prefs = std::make_shared<ovra::test::MemoryPrefs>();
    prefs->values = {{QStringLiteral("paper"), QStringLiteral("80")},
                     {QStringLiteral("raw_printer_id"), QStringLiteral("COM6")}};
    state::ProviderScope scope({prefsProvider.overrideWithValue(prefs),
                                processRunnerProvider.overrideWithValue(runner),
                                printingServiceProvider.overrideWithValue(
                                    std::make_shared<ovra::test::FakePrintingService>())});
    const TicketPrinter printer = scope.read(ticketPrinterProvider);
    ThermalDoc doc = run(printer.sheet(ovra::test::sampleFullCoachSheet(500),
                                       QStringLiteral("Yao Koffi"), QStringLiteral("UTB")));
    const QByteArray expected = rollToEscPos(doc, 576, 80);

    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&turns] { ++turns; });
    tick.start();
    EXPECT_TRUE(run(printer.print(std::move(doc), QStringLiteral("Fiche de route Départ 12"))));
    tick.stop();
    EXPECT_GT(runner->turnsAtRun, 20);
    const auto runs = ps.runs();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].bytes, expected);
}

} // namespace
