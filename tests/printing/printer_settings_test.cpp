/*
 * Checks how the printer settings are read from a key-value store and written back to it. Each
 * test fills a Station's in-memory store, acts through the settings controller, then compares the
 * strings left in the store with the settings the provider gives, since both must agree after a
 * successful change. The ticket printer is built from those settings, so two tests go on to see
 * when it is rebuilt and which way a job leaves.
 */
#include "core/printing/printer_settings.h"
#include "core/printing/ticket_printer.h"
#include "support/print_fixtures.h"
#include "support/run.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::state;
using ovra::test::FakePrintingService;
using ovra::test::MemoryPrefs;
using ovra::test::run;

namespace {

// The keys are spelled out here instead of being taken from the application: renaming one there
// would lose the choices already stored, and these literals make that fail.
const QString kUrl = QStringLiteral("printer_url");
const QString kName = QStringLiteral("printer_name");
const QString kRawId = QStringLiteral("raw_printer_id");
const QString kRawName = QStringLiteral("raw_printer_name");

// A provider scope over an in-memory store and a fake printing service. The tests keep their own
// pointers to both, so they can inspect, change or break the same objects the providers hand out.
struct Station {
    std::shared_ptr<MemoryPrefs> prefs = std::make_shared<MemoryPrefs>();
    std::shared_ptr<FakePrintingService> service = std::make_shared<FakePrintingService>();
    std::unique_ptr<ProviderScope> scope;
    explicit Station(QHash<QString, QString> stored = {}) {
        // The store is filled before the scope exists, so the settings find the values whenever
        // they are first read.
        prefs->values = std::move(stored);
        scope = std::make_unique<ProviderScope>(
            std::vector<Override>{prefsProvider.overrideWithValue(prefs),
                                  printingServiceProvider.overrideWithValue(service)});
    }
    PrinterSettings settings() { return scope->read(printerSettingsProvider); }
    std::shared_ptr<PrinterSettingsController> controller() {
        return scope->notifier(printerSettingsProvider);
    }
};

TEST(PrinterSettings, OnlyExactly58ReadsAs58mmPaper) {
    struct Case {
        std::optional<QString> stored;
        PaperWidth paper;
    };
    // The match is exact: a missing, empty, padded or suffixed value falls back to 80 mm, and none
    // of them is an error.
    const Case cases[] = {
        {std::nullopt, PaperWidth::mm80},          {QStringLiteral("58"), PaperWidth::mm58},
        {QStringLiteral("80"), PaperWidth::mm80},  {QStringLiteral(" 58"), PaperWidth::mm80},
        {QStringLiteral("58 "), PaperWidth::mm80}, {QStringLiteral(""), PaperWidth::mm80},
        {QStringLiteral("58mm"), PaperWidth::mm80}};
    for (const Case& c : cases) {
        QHash<QString, QString> stored;
        // A missing key and an empty string are separate cases: nullopt leaves the key out, ""
        // stores it.
        if (c.stored)
            stored.insert(QStringLiteral("paper"), *c.stored);
        Station s(stored);
        EXPECT_EQ(s.settings().paper, c.paper)
            << c.stored.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(PrinterSettings, ThePrinterFieldsAreReadAsStored) {
    // One key of each pair is stored. The absent ones must read as nullopt, not as empty strings,
    // and the leading space of the name must survive.
    Station s(
        {{kUrl, QStringLiteral("ipp://caisse-2")}, {kRawName, QStringLiteral(" MTP (COM5)")}});
    const PrinterSettings p = s.settings();
    EXPECT_EQ(p.printerUrl, QStringLiteral("ipp://caisse-2"));
    EXPECT_EQ(p.printerName, std::nullopt);
    EXPECT_EQ(p.rawPrinterId, std::nullopt);
    EXPECT_EQ(p.rawPrinterName, QStringLiteral(" MTP (COM5)"));
}

TEST(PrinterSettings, ChoosingOneKindOfPrinterRemovesTheOtherAndKeepsThePaper) {
    // 58 is not the default, so a choice of printer that reset the paper would show.
    Station s({{QStringLiteral("paper"), QStringLiteral("58")}});
    run(s.controller()->setPrinter(
        SystemPrinter{QStringLiteral("EPSON_TM"), QStringLiteral("Epson TM-T20")}));
    EXPECT_EQ(s.prefs->values.value(kUrl), QStringLiteral("EPSON_TM"));
    EXPECT_EQ(s.prefs->values.value(kName), QStringLiteral("Epson TM-T20"));

    // Clearing the log leaves only the operations of the second choice to compare.
    s.prefs->log.clear();
    run(s.controller()->setRawPrinter(
        RawPrinter{QStringLiteral("COM5"), QStringLiteral("MTP-II (COM5)")}));
    // The order matters: all four keys go before the new pair is set, so the store never holds
    // both kinds of printer, even if a write fails halfway.
    EXPECT_EQ(s.prefs->log, (QStringList{QStringLiteral("remove printer_url"),
                                         QStringLiteral("remove printer_name"),
                                         QStringLiteral("remove raw_printer_id"),
                                         QStringLiteral("remove raw_printer_name"),
                                         QStringLiteral("set raw_printer_id"),
                                         QStringLiteral("set raw_printer_name")}));
    EXPECT_FALSE(s.prefs->values.contains(kUrl));
    EXPECT_FALSE(s.prefs->values.contains(kName));
    // The system printer's fields are left at their defaults, so this equality also proves that
    // they were cleared in the state.
    PrinterSettings expected;
    expected.paper = PaperWidth::mm58;
    expected.rawPrinterId = QStringLiteral("COM5");
    expected.rawPrinterName = QStringLiteral("MTP-II (COM5)");
    EXPECT_EQ(s.settings(), expected);

    run(s.controller()->setPrinter(SystemPrinter{QStringLiteral("HP"), QStringLiteral("HP")}));
    EXPECT_FALSE(s.prefs->values.contains(kRawId));
    EXPECT_FALSE(s.prefs->values.contains(kRawName));
    EXPECT_EQ(s.settings().paper, PaperWidth::mm58);
    EXPECT_EQ(s.settings().rawPrinterId, std::nullopt);
    EXPECT_EQ(s.settings().printerUrl, QStringLiteral("HP"));

    // And the choice survives a restart.
    Station again(s.prefs->values);
    // The second Station has its own store and scope and shares only the stored strings, so
    // nothing may depend on what the first kept in memory.
    EXPECT_EQ(again.settings(), s.settings());
}

TEST(PrinterSettings, RemovingThePrinterLeavesNoneSoTheNextPrintOpensTheDialog) {
    Station s({{kRawId, QStringLiteral("COM4")}, {kRawName, QStringLiteral("X (COM4)")}});
    run(s.controller()->setPrinter(std::nullopt));
    // The keys are removed, not set to empty strings, which would read back as a printer with an
    // empty name.
    EXPECT_TRUE(s.prefs->values.isEmpty());
    EXPECT_EQ(s.settings(), PrinterSettings{});
    run(s.scope->read(ticketPrinterProvider).print("%PDF-fake", QStringLiteral("Test imprimante")));
    EXPECT_TRUE(s.service->directs.isEmpty());
    ASSERT_EQ(s.service->dialogs.size(), 1);
    EXPECT_EQ(s.service->dialogs[0].job, QStringLiteral("Test imprimante"));
}

TEST(PrinterSettings, ThePaperIsStoredAs58Or80) {
    Station s;
    run(s.controller()->setPaper(PaperWidth::mm58));
    EXPECT_EQ(s.prefs->values.value(QStringLiteral("paper")), QStringLiteral("58"));
    EXPECT_EQ(s.settings().paper, PaperWidth::mm58);
    run(s.controller()->setPaper(PaperWidth::mm80));
    EXPECT_EQ(s.prefs->values.value(QStringLiteral("paper")), QStringLiteral("80"));
    EXPECT_EQ(s.settings().paper, PaperWidth::mm80);
}

TEST(PrinterSettings, TheTicketPrinterIsRebuiltOnlyWhenTheSettingsChange) {
    Station s;
    QObject screen;
    int rebuilt = 0;
    // Watching returns the current printer without calling the callback, so the count starts at 0.
    const TicketPrinter before =
        s.scope->watch(&screen, ticketPrinterProvider, [&](const TicketPrinter&) { ++rebuilt; });
    // The store had no paper yet, so this may write a value, but the resulting settings equal the
    // old ones and the watcher stays quiet.
    run(s.controller()->setPaper(PaperWidth::mm80)); // unchanged
    EXPECT_EQ(rebuilt, 0);
    run(s.controller()->setPaper(PaperWidth::mm58));
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(s.scope->read(ticketPrinterProvider).settings().paper, PaperWidth::mm58);
    // A facade obtained earlier keeps the settings it was built with.
    EXPECT_EQ(before.settings().paper, PaperWidth::mm80);
}

TEST(PrinterSettings, AFailedWriteRaisesAndKeepsTheState) {
    Station s({{kUrl, QStringLiteral("HP")}, {kName, QStringLiteral("HP LaserJet")}});
    const PrinterSettings before = s.settings();
    // Only setting a value fails from here on; removals still go through, which is what separates
    // the state from the store below.
    s.prefs->failWrites = true;
    EXPECT_THROW(run(s.controller()->setRawPrinter(
                     RawPrinter{QStringLiteral("COM5"), QStringLiteral("X (COM5)")})),
                 StorageError);
    // The state changes only once the writes have succeeded, so it still names the old printer
    // here.
    EXPECT_EQ(s.settings(), before);
    // Keys already removed stay removed.
    EXPECT_FALSE(s.prefs->values.contains(kUrl));
    EXPECT_THROW(run(s.controller()->setPaper(PaperWidth::mm58)), StorageError);
    EXPECT_EQ(s.settings().paper, PaperWidth::mm80);
}

} // namespace
