/*
 * Checks which road a print job takes, serial printer, system printer or dialog, and what reaches
 * its end. A test stores preferences in a Road, whose provider scope replaces the preferences and
 * the printing service with in-memory fakes, then prints and looks at what the fakes recorded.
 * Serial output is read back from a FakePowerShell, created before the Road in the tests that
 * store a serial printer. The page format is checked apart, straight on the printer class.
 */
#include "core/platform/pdf_pages.h"
#include "core/printing/ticket_printer.h"
#include "printing/escpos_decode.h"
#include "printing/fake_powershell.h"
#include "printing/pdf_fixture.h"
#include "support/print_fixtures.h"
#include "support/run.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::state;
using ovra::test::FakePowerShell;
using ovra::test::FakePrintingService;
using ovra::test::MemoryPrefs;
using ovra::test::run;

namespace {

// The black block starts at the page's origin, which is what lets the raster test expect ink in
// the very first dot.
QByteArray ticketPdf(double mm) {
    return ovra::test::makePdf(
        mm, {30}, [](QPainter& p, int) { p.fillRect(QRectF(0, 0, 60, 20), Qt::black); });
}

// The test and the scope share the two fakes, so a test can set answers and read calls while the
// printer uses the same objects. The scope is declared last and therefore destroyed first, before
// the Road lets go of the fakes.
struct Road {
    std::shared_ptr<MemoryPrefs> prefs = std::make_shared<MemoryPrefs>();
    std::shared_ptr<FakePrintingService> service = std::make_shared<FakePrintingService>();
    std::unique_ptr<ProviderScope> scope;
    explicit Road(QHash<QString, QString> stored) {
        // Filled before the scope exists, so a provider that reads the preferences when it is
        // created already finds them.
        prefs->values = std::move(stored);
        scope = std::make_unique<ProviderScope>(
            std::vector<Override>{prefsProvider.overrideWithValue(prefs),
                                  printingServiceProvider.overrideWithValue(service)});
    }
    // Waits for the print to end, so its result or its exception comes straight to the test.
    bool print(const QByteArray& pdf, const QString& job) {
        return run(scope->read(ticketPrinterProvider).print(pdf, job));
    }
};

TEST(TicketPrinterFormat, TheRollFormatFollowsThePaperWidth) {
    struct Case {
        PaperWidth paper;
        double width, margin;
    };
    // Points are mm × 72 / 25.4: 58 mm gives 164.409 and 80 mm gives 226.772. The margins are 2 mm
    // and 4 mm by the same sum.
    for (const Case& c :
         {Case{PaperWidth::mm58, 164.409, 5.669}, Case{PaperWidth::mm80, 226.772, 11.339}}) {
        const PageFormat f = TicketPrinter::_format(c.paper);
        EXPECT_NEAR(f.widthPt, c.width, 0.001);
        EXPECT_NEAR(f.marginPt, c.margin, 0.001);
        EXPECT_TRUE(f.unboundedHeight());
    }
}

TEST(TicketPrinterRoads, TheSerialPrinterWinsAndGetsRastersOfItsPaperWidth) {
    struct Case {
        const char* paper;
        int rowBytes;
        double mm;
    };
    // A raster row holds eight dots a byte: 48 bytes are 384 dots, 72 bytes are 576.
    for (const Case& c : {Case{"58", 48, 58}, Case{"80", 72, 80}}) {
        FakePowerShell ps;
        // Both kinds stored, as something other than the controller could leave them.
        Road road({{QStringLiteral("paper"), QString::fromLatin1(c.paper)},
                   {QStringLiteral("raw_printer_id"), QStringLiteral("COM6")},
                   {QStringLiteral("raw_printer_name"), QStringLiteral("MTP (COM6)")},
                   {QStringLiteral("printer_url"), QStringLiteral("HP")},
                   {QStringLiteral("printer_name"), QStringLiteral("HP LaserJet")}});
        road.print(ticketPdf(c.mm), QStringLiteral("Billet KEL-ABCDE"));
        // Neither service road may be used although a system printer is stored as well: the serial
        // one takes precedence.
        EXPECT_TRUE(road.service->directs.isEmpty());
        EXPECT_TRUE(road.service->dialogs.isEmpty());
        const auto runs = ps.runs();
        ASSERT_EQ(runs.size(), 1) << c.paper;
        EXPECT_EQ(runs[0].port, QStringLiteral("COM6"));
        // Neither the job's name nor the printer's stored name may turn up in the script; the port
        // is checked on its own.
        EXPECT_FALSE(runs[0].script.contains(QStringLiteral("KEL-ABCDE")));
        EXPECT_FALSE(runs[0].script.contains(QStringLiteral("MTP")));
        const auto stream = ovra::test::decodeEscPos(runs[0].bytes);
        EXPECT_EQ(stream.rowBytes, c.rowBytes) << c.paper;
        EXPECT_EQ(stream.feedLines, 4);
        EXPECT_TRUE(stream.dot(0, 0));
    }
}

TEST(TicketPrinterRoads, ASystemPrinterPrintsDirectlyWithTheBytesUnchanged) {
    Road road({{QStringLiteral("printer_url"), QStringLiteral("ipp://guichet/tm20")},
               {QStringLiteral("printer_name"), QStringLiteral("Epson TM-T20")}});
    const QByteArray pdf = ticketPdf(80);
    road.print(pdf, QStringLiteral("Billet KEL-ABCDE place 12"));
    ASSERT_EQ(road.service->directs.size(), 1);
    EXPECT_EQ(road.service->directs[0].printer, (SystemPrinter{QStringLiteral("ipp://guichet/tm20"),
                                                               QStringLiteral("Epson TM-T20")}));
    EXPECT_EQ(road.service->directs[0].job, QStringLiteral("Billet KEL-ABCDE place 12"));
    // The PDF goes out whole, not as rasters as on the serial road.
    EXPECT_EQ(road.service->directs[0].bytes, pdf);
    EXPECT_TRUE(road.service->dialogs.isEmpty());
}

TEST(TicketPrinterRoads, APrinterStoredWithoutNamePrintsUnderItsUrl) {
    Road road({{QStringLiteral("printer_url"), QStringLiteral("ipp://guichet/tm20")}});
    road.print(ticketPdf(80), QStringLiteral("Reçu CL-ABC123"));
    ASSERT_EQ(road.service->directs.size(), 1);
    // The name is never empty for want of a stored one: the url stands in.
    EXPECT_EQ(road.service->directs[0].printer.name, QStringLiteral("ipp://guichet/tm20"));
}

TEST(TicketPrinterRoads, ARefusedDirectPrintOpensTheDialogWithTheRollFormat) {
    // The width expected comes from the stored paper, not from the document, which is 80 mm wide
    // in both rounds.
    for (const auto& [paper, width] : {std::pair{"58", 164.409}, std::pair{"80", 226.772}}) {
        Road road({{QStringLiteral("paper"), QString::fromLatin1(paper)},
                   {QStringLiteral("printer_url"), QStringLiteral("gone")}});
        // The fake now answers that the job was not taken. The direct road must be tried once,
        // then the dialog gets the same job name and bytes.
        road.service->directAnswer = false;
        const QByteArray pdf = ticketPdf(80);
        road.print(pdf, QStringLiteral("Étiquette BG-7QX2MA"));
        ASSERT_EQ(road.service->directs.size(), 1);
        ASSERT_EQ(road.service->dialogs.size(), 1) << paper;
        const auto& dialog = road.service->dialogs[0];
        EXPECT_EQ(dialog.job, QStringLiteral("Étiquette BG-7QX2MA"));
        EXPECT_NEAR(dialog.format.widthPt, width, 0.001) << paper;
        EXPECT_TRUE(dialog.format.unboundedHeight());
        EXPECT_EQ(dialog.bytes, pdf);
    }
}

TEST(TicketPrinterRoads, AFailingDirectPrintRaisesWithoutTheDialog) {
    Road road({{QStringLiteral("printer_url"), QStringLiteral("HP")}});
    // An exception is not a refusal: it goes up to the caller, and no dialog opens to print the
    // job a second time.
    road.service->directThrows = true;
    EXPECT_THROW(road.print(ticketPdf(80), QStringLiteral("Rapport 2024-05-02")), PrintingError);
    EXPECT_TRUE(road.service->dialogs.isEmpty());
}

TEST(TicketPrinterRoads, WithoutPrinterTheDialogOpens) {
    Road road({});
    road.print(ticketPdf(80), QStringLiteral("Fiche de route Abidjan → Bouaké 07:30"));
    EXPECT_TRUE(road.service->directs.isEmpty());
    ASSERT_EQ(road.service->dialogs.size(), 1);
    // No paper width is stored either, so these figures also fix the default: the 80 mm roll.
    EXPECT_NEAR(road.service->dialogs[0].format.widthPt, 226.772, 0.001);
    EXPECT_NEAR(road.service->dialogs[0].format.marginPt, 11.339, 0.001);
}

TEST(TicketPrinterRoads, ThePrintTellsWhetherTheJobWentOut) {
    struct Case {
        const char* name;
        QHash<QString, QString> stored;
        bool directAnswer, dialogAnswer, wentOut;
    };
    const QHash<QString, QString> system{{QStringLiteral("printer_url"), QStringLiteral("HP")}};
    const QHash<QString, QString> serial{
        {QStringLiteral("raw_printer_id"), QStringLiteral("COM6")}};
    // The answers are set so that the result can come from one road alone. The serial and direct
    // rows have a dialog that would say false, yet expect true; with nothing stored, the direct
    // answer of true must not count.
    for (const Case& c : {
             Case{"serial", serial, true, false, true},
             Case{"direct", system, true, false, true},
             Case{"declined, dialog printed", system, false, true, true},
             Case{"declined, dialog cancelled", system, false, false, false},
             Case{"dialog printed", {}, true, true, true},
             Case{"dialog cancelled", {}, true, false, false},
         }) {
        FakePowerShell ps;
        Road road(c.stored);
        road.service->directAnswer = c.directAnswer;
        road.service->dialogAnswer = c.dialogAnswer;
        EXPECT_EQ(road.print(ticketPdf(80), QStringLiteral("Billet KEL-ABCDE")), c.wentOut)
            << c.name;
    }
}

TEST(TicketPrinterRoads, SerialFailuresReachTheCaller) {
    FakePowerShell ps;
    Road road({{QStringLiteral("raw_printer_id"), QStringLiteral("COM6")}});
    ps.setWriteExitCode(1);
    // Caught by hand because the message is compared too, which EXPECT_THROW alone cannot do.
    try {
        road.print(ticketPdf(80), QStringLiteral("Test imprimante"));
        ADD_FAILURE() << "a failed write must raise";
    } catch (const PrinterException& e) {
        EXPECT_EQ(e.message(), PrinterException::unreachable());
    }
    // Bytes the rasteriser cannot read: nothing goes to the printer.
    const int before = int(ps.runs().size());
    // The write would still fail here, since the exit code stays set. Getting PdfRenderError
    // instead shows that rendering comes before any write.
    EXPECT_THROW(road.print("not a pdf", QStringLiteral("Test imprimante")), PdfRenderError);
    EXPECT_EQ(ps.runs().size(), before);
    EXPECT_TRUE(road.service->dialogs.isEmpty());
}

TEST(TicketPrinterRoads, APrintOutlivesTheFacadeItStartedFrom) {
    Road road({});
    // The lambda is a plain function that returns print's task. Its local printer is destroyed on
    // return, before run waits for the task, so the coroutine must hold what it needs itself and
    // not reach back through the facade.
    QCoro::Task<bool> task = [&] {
        const TicketPrinter printer = road.scope->read(ticketPrinterProvider);
        return printer.print(ticketPdf(58), QStringLiteral("Billet KEL-22222"));
    }();
    run(std::move(task));
    ASSERT_EQ(road.service->dialogs.size(), 1);
    EXPECT_EQ(road.service->dialogs[0].job, QStringLiteral("Billet KEL-22222"));
}

} // namespace
