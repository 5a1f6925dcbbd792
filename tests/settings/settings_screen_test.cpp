// The settings screen against the stand-in: the serial printer found by discovery and the
// paper width its name gives, the system printer, the test ticket on each road, the account
// block and the sign-out.

#include "core/api/device_store.h"
#include "core/api/token_store.h"
#include "core/printing/escpos.h"
#include "core/printing/raw_printer.h"
#include "core/printing/test_ticket.h"
#include "core/printing/ticket_printer.h"
#include "core/session.h"
#include "core/widgets/states.h"
#include "printing/escpos_decode.h"
#include "settings/settings_fixture.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The texts the rows show while nothing is chosen. They are compared whole, so a change of wording
// in the screen has to be made here as well.
const QString kNoRawPrinter = u"Imprimantes portables (MPT-II, Xprinter…) et imprimante intégrée "
                              u"des terminaux Sunmi (InnerPrinter), sans pilote."_s;
const QString kNoSystemPrinter = u"Imprimante installée dans Windows (USB, réseau)."_s;
const QString kNoPrinter = u"Sans imprimante choisie, la fenêtre d’impression s’ouvre."_s;
// Address first, then display name. The tests compare both with the settings, the stored
// preferences and the job the recording service receives.
const SystemPrinter kEpson{u"ipp://guichet/epson"_s, u"Epson TM-T20 (guichet)"_s};

QString descriptionOf(SettingRow* row) {
    return row->descriptionLabel()->text();
}

TEST(SettingsScreen, ADiscoveredSerialPrinterIsChosenInItsSheetAndReplacesTheSystemPrinter) {
    SettingsOnStandin s;
    // A system printer is chosen first so that its replacement can be seen: its address and name
    // must be gone once a serial printer is picked.
    run(s.printer()->setPrinter(kEpson));
    // Discovery answers one printer a line as port|name, and the screen turns it round:
    // COM5|MPT-II is listed as "MPT-II (COM5)". The lines end in CRLF here and in a bare LF in
    // other tests, so both have to be read.
    s.powershell.setDiscovery("COM5|MPT-II\r\nCOM7|Imprimante comptoir\r\n");
    SettingsScreen* screen = s.open();
    EXPECT_EQ(descriptionOf(screen->systemRow()), kEpson.name + u" · impression directe"_s);
    EXPECT_EQ(screen->paperControl()->selectedIndex(), 1); // 80 mm

    click(screen->rawButton());
    // The sheet opens after discovery has answered, which is why the fixture waits for it instead
    // of reading the top sheet straight after the tap.
    SheetLayout* sheet = s.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), u"Imprimante Bluetooth"_s);
    EXPECT_EQ(sheet->subtitleLabel()->text(),
              u"Appairez d’abord l’imprimante dans les paramètres Bluetooth de l’appareil."_s);
    const QList<ChoiceRow*> rows = s.sheetRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->titleLabel()->text(), u"MPT-II (COM5)"_s);
    EXPECT_EQ(rows[1]->titleLabel()->text(), u"Imprimante comptoir (COM7)"_s);
    EXPECT_TRUE(showsText(rows[0], u"COM5"_s));
    // No serial printer is chosen yet, so no row may be marked, although a system printer is in
    // use.
    for (ChoiceRow* r : rows)
        EXPECT_FALSE(r->isSelected());
    s.window->shoot(u"settings-serial-sheet.png"_s);

    click(rows[0]);
    // The wait is on the width, which goes from 80 to 58 mm because of the name MPT-II. The
    // printer's port and name are read right after it without another wait, so they must be in the
    // settings by then.
    ASSERT_TRUE(waitUntil([&] { return s.settings().paper == PaperWidth::mm58; }));
    EXPECT_EQ(s.settings().rawPrinterId, u"COM5"_s);
    EXPECT_EQ(s.settings().rawPrinterName, u"MPT-II (COM5)"_s);
    EXPECT_EQ(s.settings().printerUrl, std::nullopt);
    EXPECT_EQ(s.pref(u"raw_printer_id"_s), u"COM5"_s);
    EXPECT_EQ(s.pref(u"raw_printer_name"_s), u"MPT-II (COM5)"_s);
    EXPECT_EQ(s.pref(u"paper"_s), u"58"_s);
    // The old keys must be absent, not stored as empty text: nullopt is what a missing preference
    // gives.
    EXPECT_EQ(s.pref(u"printer_url"_s), std::nullopt);
    EXPECT_EQ(s.pref(u"printer_name"_s), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !s.toastText().isEmpty(); }));
    EXPECT_EQ(s.toastText(), u"MPT-II (COM5) sélectionnée"_s);
    EXPECT_FALSE(s.toastIsError());

    EXPECT_EQ(descriptionOf(screen->rawRow()), u"MPT-II (COM5) · impression directe ESC/POS"_s);
    EXPECT_EQ(screen->rawButton()->text(), u"Changer"_s);
    EXPECT_EQ(descriptionOf(screen->systemRow()), kNoSystemPrinter);
    EXPECT_EQ(screen->systemButton()->text(), u"Choisir"_s);
    // isVisibleTo asks whether the button is hidden inside the screen itself, so the answer does
    // not depend on the window being shown.
    EXPECT_TRUE(screen->removeButton()->isVisibleTo(screen));
    EXPECT_EQ(descriptionOf(screen->testRow()),
              u"Imprime un petit ticket de test sur MPT-II (COM5)."_s);
    EXPECT_EQ(screen->paperControl()->selectedIndex(), 0);

    // "Retirer" leaves no printer; the width stays.
    click(screen->removeButton());
    ASSERT_TRUE(waitUntil([&] { return !s.settings().rawPrinterId; }));
    EXPECT_EQ(s.settings().paper, PaperWidth::mm58);
    EXPECT_EQ(s.pref(u"raw_printer_id"_s), std::nullopt);
    EXPECT_EQ(s.pref(u"raw_printer_name"_s), std::nullopt);
    // The settings change before the screen does. Running the events lets the rows take their new
    // texts before they are read.
    drainEvents();
    EXPECT_FALSE(screen->removeButton()->isVisibleTo(screen));
    EXPECT_EQ(descriptionOf(screen->rawRow()), kNoRawPrinter);
    EXPECT_EQ(descriptionOf(screen->testRow()), kNoPrinter);
}

// One printer name with the width set before the choice and the width expected after it.
struct WidthCase {
    const char* name;
    QString printer;
    PaperWidth before;
    PaperWidth after;
};

// The result becomes part of the test's name. GoogleTest accepts letters, digits and underscores
// there and wants each name once, hence the single-word case names.
std::string nameOf(const testing::TestParamInfo<WidthCase>& info) {
    return info.param.name;
}

class PaperGuess : public testing::TestWithParam<WidthCase> {};

// The display name, less the port discovery adds, says whether the roll is 58 mm.
TEST_P(PaperGuess, TheNameWithoutItsPortDecidesThe58mmRoll) {
    const WidthCase& c = GetParam();
    SettingsOnStandin s;
    // The width is set before the choice so that a case can start on either roll. That is how
    // leaves58mmAlone shows that a name without the words does not move a 58 mm roll to 80.
    run(s.printer()->setPaper(c.before));
    // The port is COM58 in every case, so each display name holds a 58. "Epson TM-T20 (COM58)"
    // must still stay on 80 mm, which fails as soon as the port takes part in the guess.
    s.powershell.setDiscovery("COM58|" + c.printer.toUtf8() + "\n");
    s.open();
    click(s.screen->rawButton());
    ASSERT_TRUE(s.sheet());
    ASSERT_EQ(s.sheetRows().size(), 1);
    click(s.sheetRows()[0]);
    // The toast marks the end of the choice. A wait on the width would pass at once in the three
    // cases where it is the same before and after.
    ASSERT_TRUE(waitUntil([&] { return !s.toastText().isEmpty(); }));
    EXPECT_EQ(s.settings().rawPrinterName, c.printer + u" (COM58)"_s);
    EXPECT_EQ(s.settings().paper, c.after);
    EXPECT_EQ(s.pref(u"paper"_s), c.after == PaperWidth::mm58 ? u"58"_s : u"80"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PaperGuess,
    testing::Values(
        WidthCase{"portableMpt", u"MPT-II"_s, PaperWidth::mm80, PaperWidth::mm58},
        WidthCase{"sunmiInnerPrinterLowerCase", u"innerprinter"_s, PaperWidth::mm80,
                  PaperWidth::mm58},
        WidthCase{"sunmiByName", u"Sunmi V2s"_s, PaperWidth::mm80, PaperWidth::mm58},
        WidthCase{"fiftyEightInTheModel", u"Xprinter XP-58IIH"_s, PaperWidth::mm80,
                  PaperWidth::mm58},
        // On port COM58 (and COM158 below), an 80 mm model stays on 80 mm.
        WidthCase{"eightyOnPort58", u"Epson TM-T20"_s, PaperWidth::mm80, PaperWidth::mm80},
        WidthCase{"plainCounterPrinter", u"Epson TM-m30"_s, PaperWidth::mm80, PaperWidth::mm80},
        // A name without the words leaves a 58 mm roll as it was.
        WidthCase{"leaves58mmAlone", u"Epson TM-T20"_s, PaperWidth::mm58, PaperWidth::mm58}),
    nameOf);

// Tests the rule by itself, without a screen. A port in brackets at the end is left out in upper
// or lower case, so "(com58)" does not count, while the 58 after the port in "Caisse 2 (COM5) 58"
// does. "MPT-III" is narrow with no 58 in it, and an empty name is not narrow.
TEST(PaperGuessRule, ReadsTheNameNotThePort) {
    const std::pair<QString, bool> names[] = {
        {u"Epson TM-T20 (COM158)"_s, false},
        {u"Epson TM-T20 (COM58)"_s, false},
        {u"Epson TM-T20 (com58)"_s, false},
        {u"Epson 58 (COM4)"_s, true},
        {u"MPT-III"_s, true},
        {u"POS-80 (COM5)"_s, false},
        {u"Caisse 2 (COM5) 58"_s, true},
        {QString(), false},
    };
    for (const auto& [name, narrow] : names)
        EXPECT_EQ(guessesNarrowPaper(name), narrow) << name.toStdString();
}

TEST(SettingsScreen, WithNoPairedPrinterTheSheetSaysHowToPairAndClosingChangesNothing) {
    SettingsOnStandin s;
    // Discovery runs and finds nothing, which is an answer: the sheet still opens, with its
    // explanation in place of rows. A discovery that cannot run opens no sheet, as the next test
    // shows.
    s.powershell.setDiscovery("");
    s.open();
    // The settings are kept as a whole and compared with ==, so the check is not limited to the
    // serial printer's fields.
    const PrinterSettings before = s.settings();
    click(s.screen->rawButton());
    SheetLayout* sheet = s.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(s.sheetRows().isEmpty());
    EXPECT_TRUE(showsText(sheet, u"Aucune imprimante appairée"_s));
    EXPECT_TRUE(showsText(sheet, u"Allumez l’imprimante, appairez-la (code souvent 0000 ou 1234), "
                                 u"puis revenez ici."_s));
    s.window->shoot(u"settings-serial-none.png"_s);
    QTest::keyClick(s.window->topSheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return s.window->topSheet() == nullptr; }));
    // Gives a late change or toast the time to arrive, since the two checks that follow expect
    // nothing to have happened.
    drainEvents(5);
    EXPECT_EQ(s.settings(), before);
    EXPECT_EQ(s.toastText(), QString());
}

TEST(SettingsScreen, ADiscoveryThatCannotRunEndsTheChoiceSilently) {
    SettingsOnStandin s;
    s.open();
    // The program is taken off the search path after the screen is open and before the tap, so it
    // is the discovery itself that fails to start.
    s.powershell.uninstall();
    const PrinterSettings before = s.settings();
    click(s.screen->rawButton());
    // Nothing is expected to happen, so there is no condition to wait for; the fixed pause gives
    // the failed discovery time to end.
    QTest::qWait(600);
    EXPECT_EQ(s.window->topSheet(), nullptr);
    EXPECT_EQ(s.settings(), before);
    EXPECT_EQ(s.toastText(), QString());
    // The button takes a new choice again.
    click(s.screen->rawButton());
    QTest::qWait(300);
    EXPECT_EQ(s.window->topSheet(), nullptr);
}

TEST(SettingsScreen, ADoubleTapRunsOneDiscoveryAndOpensOneSheet) {
    SettingsOnStandin s;
    s.powershell.setDiscovery("COM5|MPT-II\n");
    // The delay keeps the first discovery running when the second tap comes, so that tap falls on
    // a choice still in progress. With an instant answer the test could pass without meeting that
    // case.
    s.powershell.setDelaySeconds(0.3);
    s.open();
    click(s.screen->rawButton());
    click(s.screen->rawButton());
    ASSERT_TRUE(s.sheet());
    // Longer than the 0.3 s delay, so a second discovery or a second sheet would have shown up
    // before they are counted.
    QTest::qWait(500);
    EXPECT_EQ(s.powershell.runs().size(), 1);
    EXPECT_EQ(s.window->widget()->findChildren<SheetLayout*>().size(), 1);
}

TEST(SettingsScreen, TheSystemPrinterComesFromThePickerAndReplacesTheSerialOne) {
    SettingsOnStandin s;
    run(s.printer()->setRawPrinter({u"COM5"_s, u"MPT-II (COM5)"_s}));
    // 58 mm is not the width the settings start with. Finding it again after the system printer is
    // chosen shows that this choice leaves the width alone.
    run(s.printer()->setPaper(PaperWidth::mm58));
    SettingsScreen* screen = s.open();

    // Cancelled, the picker changes nothing.
    click(screen->systemButton());
    // With picked unset the recording service answers as a cancelled picker would. The recorded
    // title is the sign that the picker was asked, as nothing changes on the screen.
    ASSERT_TRUE(waitUntil([&] { return s.office.printing->pickerTitles.size() == 1; }));
    drainEvents(5);
    EXPECT_EQ(s.settings().rawPrinterId, u"COM5"_s);

    s.office.printing->picked = kEpson;
    click(screen->systemButton());
    ASSERT_TRUE(waitUntil([&] { return s.settings().printerUrl.has_value(); }));
    // One title for each of the two taps: the cancelled one and the one that returned a printer.
    EXPECT_EQ(s.office.printing->pickerTitles,
              (QStringList{u"Imprimante des billets"_s, u"Imprimante des billets"_s}));
    EXPECT_EQ(s.settings().printerUrl, kEpson.url);
    EXPECT_EQ(s.settings().printerName, kEpson.name);
    EXPECT_EQ(s.settings().rawPrinterId, std::nullopt);
    EXPECT_EQ(s.settings().paper, PaperWidth::mm58);
    EXPECT_EQ(s.pref(u"printer_url"_s), kEpson.url);
    EXPECT_EQ(s.pref(u"raw_printer_id"_s), std::nullopt);
    drainEvents();
    EXPECT_EQ(descriptionOf(screen->systemRow()), kEpson.name + u" · impression directe"_s);
    EXPECT_EQ(screen->systemButton()->text(), u"Changer"_s);
    EXPECT_EQ(descriptionOf(screen->rawRow()), kNoRawPrinter);
    EXPECT_EQ(descriptionOf(screen->testRow()),
              u"Imprime un petit ticket de test sur "_s + kEpson.name + u"."_s);
    EXPECT_TRUE(screen->removeButton()->isVisibleTo(screen));
}

TEST(SettingsScreen, TheTestTicketGoesThroughTheSerialRoadAtTheRollsWidth) {
    SettingsOnStandin s;
    run(s.printer()->setRawPrinter({u"COM5"_s, u"MPT-II (COM5)"_s}));
    SettingsScreen* screen = s.open();
    // The printer stays the same and the width changes between rounds, so the second round shows
    // that the ticket follows the setting in force at the tap.
    for (const PaperWidth width : {PaperWidth::mm58, PaperWidth::mm80}) {
        run(s.printer()->setPaper(width));
        // The recorded runs add up over both rounds, so the new one is found by comparing with the
        // count before the tap.
        const qsizetype before = s.powershell.runs().size();
        // The page shows the minute it was made: the one before the tap or after it.
        const auto painted = [&] {
            // The printer is read from the scope at each call so that the expected ticket is made
            // with the width just set. It is then turned into bytes directly, with no PDF in
            // between.
            const TicketPrinter printer = s.office.scope.read(ticketPrinterProvider);
            return rollToEscPos(run(TestTicket::testDoc(printer)), width.dots(), width.mm());
        };
        // Taken before the tap. If the minute turns during the print, the bytes match either this
        // copy or the one painted afterwards, so the test does not fail on the clock.
        const QByteArray early = painted();
        click(screen->testButton());
        ASSERT_TRUE(waitUntil([&] { return s.toastText() == u"Ticket de test envoyé"_s; }, 15000));
        EXPECT_FALSE(s.toastIsError());
        const QList<PowerShellRun> runs = s.powershell.runs();
        ASSERT_EQ(runs.size(), before + 1);
        EXPECT_EQ(runs.last().port, u"COM5"_s);
        const DecodedStream printed = decodeEscPos(runs.last().bytes);
        // A byte holds eight dots in a row, so rows of 72 bytes make a line of 576 dots.
        EXPECT_EQ(printed.rowBytes * 8, width.dots());
        // A floor on the height, so that an almost empty roll with the right width is not taken
        // for a ticket.
        EXPECT_GT(printed.rows.size(), 100u);
        EXPECT_TRUE(runs.last().bytes == early || runs.last().bytes == painted())
            << "painted straight to the dots";
        // Both rounds wait for the same words. The fixture reads a leaving toast as empty text, so
        // the second wait cannot be met by the first round's toast.
        s.window->toast()->leave();
        drainEvents(5);
    }
    // The serial road must not touch the system printing service, neither for a direct job nor for
    // a dialog.
    EXPECT_TRUE(s.office.printing->directs.isEmpty());
    EXPECT_TRUE(s.office.printing->dialogs.isEmpty());
}

TEST(SettingsScreen, TheTestTicketGoesStraightToTheSystemPrinterUnderItsJobName) {
    SettingsOnStandin s;
    run(s.printer()->setPrinter(kEpson));
    SettingsScreen* screen = s.open();
    click(screen->testButton());
    // The long limit leaves time for the ticket to be drawn and handed over before the toast
    // appears.
    ASSERT_TRUE(waitUntil([&] { return s.toastText() == u"Ticket de test envoyé"_s; }, 15000));
    ASSERT_EQ(s.office.printing->directs.size(), 1);
    EXPECT_EQ(s.office.printing->directs[0].printer, kEpson);
    EXPECT_EQ(s.office.printing->directs[0].job, u"Test imprimante"_s);
    // A system printer gets a PDF file, recognised by its first four bytes, where the serial road
    // sends printer commands.
    EXPECT_TRUE(s.office.printing->directs[0].bytes.startsWith("%PDF"));
    EXPECT_TRUE(s.office.printing->dialogs.isEmpty());
    EXPECT_TRUE(s.powershell.runs().isEmpty());
}

// systemPrinter says whether a direct job is tried first; dialogPrints is the answer the dialog
// gives when its turn comes.
struct DialogCase {
    const char* name;
    bool systemPrinter;
    bool dialogPrints;
};

class TestPrintDialog : public testing::TestWithParam<DialogCase> {};

// The print dialog opens without a printer, or after the system printer declined the job;
// only a job that went out is told as sent.
TEST_P(TestPrintDialog, OnlyAJobThatWentOutIsToldAsSent) {
    const DialogCase& c = GetParam();
    SettingsOnStandin s;
    if (c.systemPrinter)
        run(s.printer()->setPrinter(kEpson));
    // The direct job is declined in all four cases. It matters just where a system printer is set,
    // since without one no direct job is sent at all.
    s.office.printing->directAnswer = false;
    s.office.printing->dialogAnswer = c.dialogPrints;
    SettingsScreen* screen = s.open();
    click(screen->testButton());
    ASSERT_TRUE(waitUntil([&] { return s.office.printing->dialogs.size() == 1; }, 15000));
    drainEvents(10);
    // A cancelled dialog must bring no toast, and an absence cannot be waited for, so the test
    // pauses before it reads the text.
    QTest::qWait(100);
    // The job is offered to the system printer once and not tried again after the dialog.
    EXPECT_EQ(s.office.printing->directs.size(), c.systemPrinter ? 1 : 0);
    EXPECT_EQ(s.office.printing->dialogs[0].job, u"Test imprimante"_s);
    // The width was not changed in this test, so the dialog gets the page format of the 80 mm roll
    // the settings start with.
    EXPECT_EQ(s.office.printing->dialogs[0].format, TicketPrinter::_format(PaperWidth::mm80));
    EXPECT_EQ(s.toastText(), c.dialogPrints ? u"Ticket de test envoyé"_s : QString());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, TestPrintDialog,
                         testing::Values(DialogCase{"noPrinterPrinted", false, true},
                                         DialogCase{"noPrinterCancelled", false, false},
                                         DialogCase{"declinedThenPrinted", true, true},
                                         DialogCase{"declinedThenCancelled", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsScreen, APrinterFailureIsToldInThePrintersWordsAnyOtherAsImpossible) {
    {
        SettingsOnStandin s;
        run(s.printer()->setRawPrinter({u"COM5"_s, u"MPT-II (COM5)"_s}));
        // The program starts but ends with code 1 when it writes. That failure has words of its
        // own, which the toast must show unchanged.
        s.powershell.setWriteExitCode(1);
        s.open();
        click(s.screen->testButton());
        ASSERT_TRUE(waitUntil([&] { return !s.toastText().isEmpty(); }, 15000));
        EXPECT_EQ(s.toastText(), PrinterException::unreachable());
        EXPECT_TRUE(s.toastIsError());
    }
    {
        SettingsOnStandin s;
        run(s.printer()->setPrinter(kEpson));
        // Throwing is not the same as directAnswer = false: a declined job goes on to the dialog,
        // while an exception ends the print with the general message.
        s.office.printing->directThrows = true;
        s.open();
        click(s.screen->testButton());
        ASSERT_TRUE(waitUntil([&] { return !s.toastText().isEmpty(); }, 15000));
        EXPECT_EQ(s.toastText(), u"Impression impossible."_s);
        EXPECT_TRUE(s.toastIsError());
        EXPECT_TRUE(s.office.printing->dialogs.isEmpty()); // a failure is no refusal
    }
}

TEST(SettingsScreen, ThePaperWidthIsChosenOnItsSegments) {
    SettingsOnStandin s;
    SettingsScreen* screen = s.open();
    SegmentedBase* paper = screen->paperControl();
    // The settings start on 80 mm, so the first click goes to the 58 mm segment; a click on 80
    // would meet its wait without having done anything.
    QTest::mouseClick(paper, Qt::LeftButton, {}, paper->segmentRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return s.settings().paper == PaperWidth::mm58; }));
    EXPECT_EQ(s.pref(u"paper"_s), u"58"_s);
    drainEvents();
    EXPECT_EQ(paper->selectedIndex(), 0);
    QTest::mouseClick(paper, Qt::LeftButton, {}, paper->segmentRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return s.settings().paper == PaperWidth::mm80; }));
    EXPECT_EQ(s.pref(u"paper"_s), u"80"_s);
}

TEST(SettingsScreen, TheAccountBlockTellsWhoIsSignedInOnWhichDeviceAndServer) {
    {
        SettingsOnStandin s;
        SettingsScreen* screen = s.open();
        EXPECT_EQ(screen->accountValue(u"Agent"_s), u"Aminata Koné · ADJ-G01"_s);
        EXPECT_EQ(screen->accountValue(u"Rôle"_s), u"Caisse"_s);
        EXPECT_EQ(screen->accountValue(u"Gare"_s), u"Abidjan Adjamé"_s);
        EXPECT_EQ(screen->accountValue(u"Poste"_s),
                  s.office.scope.read(deviceStoreProvider)->ownId());
        // Two empty texts would be equal as well, so the comparison with the device store needs
        // this second check.
        EXPECT_FALSE(screen->accountValue(u"Poste"_s).isEmpty());
        EXPECT_EQ(screen->accountValue(u"Serveur"_s), s.office.server().baseUrl());
    }
    // An account without a station shows a dash in that row, which the first account could not
    // show.
    SettingsOnStandin direction(1280, u"DIR-001"_s, u"7036"_s);
    SettingsScreen* screen = direction.open();
    EXPECT_EQ(screen->accountValue(u"Agent"_s), u"Mireille Ehui · DIR-001"_s);
    EXPECT_EQ(screen->accountValue(u"Rôle"_s), u"Direction"_s);
    EXPECT_EQ(screen->accountValue(u"Gare"_s), u"—"_s);
}

TEST(SettingsScreen, SigningOutEndsTheSessionOnTheServerAndHere) {
    SettingsOnStandin s;
    SettingsScreen* screen = s.open();
    EXPECT_EQ(screen->logoutButton()->foregroundColor(),
              AppContext(screen->logoutButton()).colors().dangerFg);
    // Requests are counted from this point, so those made while signing in do not come into it.
    s.office.mark();
    click(screen->logoutButton());
    // The session provider holds one of several state types, so the wait asks which one it holds
    // now.
    ASSERT_TRUE(waitUntil(
        [&] { return std::holds_alternative<SignedOut>(s.office.scope.read(sessionProvider)); }));
    int logouts = 0;
    // The condition is added as 0 or 1, so logouts counts the matching requests, and a sign-out
    // sent twice fails as much as one not sent.
    for (const auto& r : s.office.requestsSinceMark())
        logouts += r.toObject()[u"path"_s].toString().endsWith(u"/auth/logout"_s) &&
                   r.toObject()[u"method"_s].toString() == u"POST"_s;
    EXPECT_EQ(logouts, 1);
    // Both tokens must be gone on this side too; a refresh token left behind could be used to open
    // the session again.
    EXPECT_EQ(run(s.office.scope.read(tokenStoreProvider)->access()), std::nullopt);
    EXPECT_EQ(run(s.office.scope.read(tokenStoreProvider)->refresh()), std::nullopt);
    // The printer choice survives the sign-out.
    EXPECT_EQ(s.office.scope.read(printerSettingsProvider).paper, PaperWidth::mm80);
}

TEST(SettingsScreen, TheKeyboardAloneChoosesTheWidthAndASerialPrinter) {
    SettingsOnStandin s;
    s.powershell.setDiscovery("COM7|Imprimante comptoir\nCOM9|Caisse 2\n");
    SettingsScreen* screen = s.open();
    // focusWidget gives null while no window of the application is active, and the steps below
    // send their keys to the widget it returns.
    s.window->widget()->activateWindow();
    screen->paperControl()->setFocus(Qt::TabFocusReason);
    // The arrows move between the widths, Space chooses.
    QTest::keyClick(screen->paperControl(), Qt::Key_Left);
    // The start is on 80 mm, the right segment, so Left has somewhere to go. The arrow just moves,
    // and the width changes on Space.
    QTest::keyClick(screen->paperControl(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return s.settings().paper == PaperWidth::mm58; }));
    QTest::keyClick(screen->paperControl(), Qt::Key_Right);
    QTest::keyClick(screen->paperControl(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return s.settings().paper == PaperWidth::mm80; }));

    // Tab leads to the serial printer's button; Enter opens the sheet.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->rawButton());
    QTest::keyClick(screen->rawButton(), Qt::Key_Return);
    ASSERT_TRUE(s.sheet());
    const QList<ChoiceRow*> rows = s.sheetRows();
    ASSERT_EQ(rows.size(), 2);
    // Through the sheet to the second printer, and Enter takes it.
    for (int i = 0; i < 6 && QApplication::focusWidget() != rows[1]; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // At most six Tabs are pressed. If focus does not reach the second row by then, the test stops
    // here instead of going round for ever.
    ASSERT_EQ(QApplication::focusWidget(), rows[1]);
    QTest::keyClick(rows[1], Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s.settings().rawPrinterId == u"COM9"_s; }));

    // Escape closes the sheet without a choice.
    QTest::keyClick(screen->rawButton(), Qt::Key_Return);
    ASSERT_TRUE(s.sheet());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return s.window->topSheet() == nullptr; }));
    // COM9 is the choice made just before, so closing the second sheet neither clears nor replaces
    // it.
    EXPECT_EQ(s.settings().rawPrinterId, u"COM9"_s);
}

} // namespace
