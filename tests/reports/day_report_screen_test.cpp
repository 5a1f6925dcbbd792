// The day report screen against the stand-in, in a zone east of UTC: the day asked is the
// local day picked, the figures are the server's, and "Imprimer" sends the roll through the
// serial road (a stand-in PowerShell program) whose ESC/POS stream is decoded back, or to the
// office's system printer as the same document.

#include "core/format.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/reports/day_report_screen.h"
#include "printing/escpos_decode.h"
#include "printing/fake_powershell.h"
#include "records/local_zone.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPdfDocument>
#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// UTC+3 all year.
constexpr char kEast[] = "EAT-3";

// A clock stopped at one instant: every call returns the `utc` captured by value, so "today"
// cannot roll over at midnight while a test runs. It replaces the clock through the
// `clockProvider` override.
std::function<QDateTime()> clockAt(QDateTime utc) {
    return [utc] { return utc; };
}

QDate standinToday(Office& office) {
    return QDate::fromString(office.standinState()[u"today"_s].toString(), Qt::ISODate);
}

// The "date" and "scope" of the last day report asked.
std::pair<QString, QString> lastAsked(Office& office) {
    // No early exit: each match overwrites the one before, so the last request wins. With no match
    // since the mark both strings stay empty, which lets a `waitUntil` on it keep polling until
    // the request goes out.
    std::pair<QString, QString> out;
    for (const auto& c : office.requestsSinceMark())
        if (c[u"path"_s].toString() == u"/v1/ops/reports/day"_s) {
            const QUrlQuery q(c[u"query"_s].toString());
            out = {q.queryItemValue(u"date"_s), q.queryItemValue(u"scope"_s)};
        }
    return out;
}

// A null body, or a body that is any other widget, counts as not shown yet, so this can be polled
// while the report loads.
bool reportShown(ReportScreen* screen) {
    return screen->body() && qobject_cast<DayReportBody*>(screen->body());
}

// Clicks the middle of the segment as a user would, `segmentRect` being in the control's own
// coordinates, then runs the pending events so the caller can check the effect at once. Indexes
// start at 0.
void tapSegment(ui::SegmentedBase* seg, int index) {
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(index).center());
    drainEvents();
}

TEST(DayReportScreen, AsksForTheLocalDayInAZoneEastOfUtc) {
    // Set before the office and the screen exist, because the screen settles its day from local
    // time as it is built: the key is checked below without a wait.
    LocalZone zone(kEast);
    // 22:30 UTC is already 01:30 of the next day here: that next day is "today".
    const QDateTime utc(QDate(2026, 12, 16), QTime(22, 30), Qt::UTC);
    Office office(u"ADJ-G01"_s, u"1470"_s, {clockProvider.overrideWithValue(clockAt(utc))});
    TestWindow window(1280);
    auto* screen = new ReportScreen(office.scope);
    window.setContent(screen);
    EXPECT_EQ(screen->dayKind(), ReportScreen::Day::today);
    EXPECT_EQ(screen->key().day, u"2026-12-17"_s);
    EXPECT_FALSE(screen->key().station) << "a cashier sees their own report";
    // The key is set at once but the request goes out later, hence the wait. The scope needs none:
    // it is read from the same request as the date.
    EXPECT_TRUE(waitUntil([&] { return lastAsked(office).first == u"2026-12-17"_s; }));
    EXPECT_EQ(lastAsked(office).second, u"me"_s);

    // Each case gives an instant and the local day it must become. 24 hours back is 15 December
    // 22:30 UTC, which is 01:30 on the 16th here. Midnight on 1 December is 30 November 21:00 UTC,
    // so a day read in UTC would land in the wrong month as well.
    const struct {
        const char* why;
        QDateTime selected;
        QString day;
        ReportScreen::Day kind;
    } cases[] = {
        {"yesterday, 24 hours back", utc.addSecs(-86400), u"2026-12-16"_s,
         ReportScreen::Day::yesterday},
        // A day picked is taken at its local midnight: 21:00 UTC of the day before.
        {"a picked day", QDateTime(QDate(2026, 12, 10), QTime(0, 0), Qt::LocalTime),
         u"2026-12-10"_s, ReportScreen::Day::other},
        {"the first of a month", QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::LocalTime),
         u"2026-12-01"_s, ReportScreen::Day::other},
    };
    for (const auto& c : cases) {
        // Drops the requests of the case before, so `lastAsked` can only answer with one this
        // selection caused.
        office.mark();
        screen->selectDay(c.selected);
        EXPECT_EQ(screen->key().day, c.day) << c.why;
        EXPECT_EQ(screen->dayKind(), c.kind) << c.why;
        EXPECT_TRUE(waitUntil([&] { return lastAsked(office).first == c.day; })) << c.why;
        // Only the end is compared, as the subtitle may open with other text, such as the
        // station's name in the next test.
        EXPECT_TRUE(
            screen->header()->subtitleLabel()->text().endsWith(format::longDate(c.selected)))
            << c.why;
    }
}

// Follows one station report from the first load to the printed bytes, then through a picked day
// and the change of scope. The steps build on each other: the picker opens on the day left by the
// load, and the last taps undo what the picker set.
TEST(DayReportScreen, ShowsAndPrintsTodayAndAPickedDayOfTheStation) {
    LocalZone zone(kEast);
    FakePowerShell ps;
    Office probe; // the stand-in's service day, read before the clock is set on it
    const QDate today = standinToday(probe);
    const QDateTime morning(today, QTime(9, 0), Qt::UTC); // noon here
    Office office(u"ADJ-CG1"_s, u"6925"_s, {clockProvider.overrideWithValue(clockAt(morning))});
    // The id is the port the roll must reach, checked below against the recorded run; the name is
    // only the label. Both are stored before the print button is pressed.
    run(office.prefs->setString(u"raw_printer_id"_s, u"COM6"_s));
    run(office.prefs->setString(u"raw_printer_name"_s, u"MTP-II (COM6)"_s));

    TestWindow window(1280, 1000);
    auto* screen = new ReportScreen(office.scope);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return reportShown(screen); }));
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Rapport de la gare"_s);
    EXPECT_EQ(screen->header()->subtitleLabel()->text(),
              u"Abidjan Adjamé · "_s + format::longDate(morning));
    // This login gets the whole station by default, where the cashier of the test above gets "me".
    EXPECT_EQ(lastAsked(office), std::pair(today.toString(u"yyyy-MM-dd"_s), u"station"_s));
    // The figures are the server's.
    const DayReport report = run(office.repo()->report(today.toString(u"yyyy-MM-dd"_s), true));
    // Stops here on an empty day: a zero amount could match some other zero on the screen, and the
    // next check would prove nothing.
    ASSERT_GT(report.income, 0) << "the demo day has takings";
    EXPECT_TRUE(showsText(screen, format::money(report.income)));
    EXPECT_TRUE(showsText(screen, u"Ventes par départ"_s));
    EXPECT_TRUE(screen->printButton()->isEnabled());

    // Printed on the serial printer as one ESC/POS roll.
    click(screen->printButton());
    // The run is recorded while it goes: wait until every chunk of its bytes was written.
    ASSERT_TRUE(waitUntil(
        [&] {
            // `bytes` is the whole payload and `chunks` the sizes written so far. A payload of
            // 10000 with chunks of 4096 and 4096 is at 8192, so the wait goes on until a last
            // chunk of 1808 completes it. Reading the run earlier could decode a roll cut short.
            const QList<PowerShellRun> runs = ps.runs();
            if (runs.isEmpty() || !runs.first().hasBytes)
                return false;
            qsizetype written = 0;
            for (int n : runs.first().chunks)
                written += n;
            return written == runs.first().bytes.size();
        },
        15000));
    const PowerShellRun printed = ps.runs().first();
    EXPECT_EQ(printed.port, u"COM6"_s);
    const DecodedStream stream = decodeEscPos(printed.bytes);
    EXPECT_TRUE(stream.initialised);
    // One bit per dot: 72 bytes are 576 dots across.
    EXPECT_EQ(stream.rowBytes, 72) << "80 mm paper";
    // An ASSERT, since the image below is sized from these rows and makes no sense without them.
    ASSERT_GT(stream.rows.size(), 200u);
    // A row counts as inked when at least one of its bytes is not zero. A blank row has 72 zero
    // bytes out of 72 and adds nothing, so feeding white paper cannot pass for text.
    int inked = 0;
    for (const QByteArray& row : stream.rows)
        inked += row.count('\0') < row.size() ? 1 : 0;
    EXPECT_GT(inked, 100) << "the roll carries text";
    // The roll as the printer would print it, to look at.
    QImage roll(stream.rowBytes * 8, int(stream.rows.size()), QImage::Format_Mono);
    // Format_Mono stores indexes into this table: a 0 bit is paper and a 1 bit is a burnt dot, the
    // same sense as in the stream, so the rows can be copied as they are.
    roll.setColor(0, qRgb(255, 255, 255));
    roll.setColor(1, qRgb(0, 0, 0));
    // Copies `rowBytes` and not the image's line length, because QImage pads its lines to 4 bytes.
    // 72 is already a multiple of 4, so no padding is left over here.
    for (int y = 0; y < roll.height(); ++y)
        memcpy(roll.scanLine(y), stream.rows[size_t(y)].constData(), size_t(stream.rowBytes));
    roll.save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(u"day-report-roll.png"_s));
    // Success says nothing.
    waitUntil([] { return false; }, 300);
    // The wait above can never succeed; it only keeps events running for 300 ms so that a late
    // error has time to appear. No toast at all passes too.
    EXPECT_FALSE(window.toast() && window.toast()->isError());

    // A day picked in the picker: two days back, Enter.
    office.mark();
    // The third segment does not choose a day by itself: it opens the sheet that holds the picker.
    tapSegment(screen->dayControl(), 2);
    ASSERT_TRUE(waitUntil([&] { return window.topSheet() && !window.topSheet()->isClosed(); }));
    drainEvents(5);
    auto* picker = window.topSheet()->findChild<ui::DatePicker*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->date(), today);
    window.shoot(u"day-report-picker-light-expanded.png"_s);
    // Both sides of the choosable days: tomorrow is refused, and so is the day 366 days back.
    EXPECT_FALSE(picker->isSelectable(today.addDays(1))) << "no day after today";
    EXPECT_FALSE(picker->isSelectable(today.addDays(-366)));
    // Each Left goes back one day from the selected today, so two presses reach today − 2; Return
    // takes that day and closes the sheet.
    QTest::keyClick(picker, Qt::Key_Left);
    QTest::keyClick(picker, Qt::Key_Left);
    QTest::keyClick(picker, Qt::Key_Return);
    // A closed sheet may still be listed as the top one, so either sign is accepted.
    ASSERT_TRUE(waitUntil([&] { return !window.topSheet() || window.topSheet()->isClosed(); }));
    const QDate picked = today.addDays(-2);
    // The picked day starts at 21:00 UTC of the day before, so a date taken in UTC would ask for
    // today − 3.
    EXPECT_TRUE(waitUntil([&] {
        return lastAsked(office).first == picked.toString(u"yyyy-MM-dd"_s);
    })) << "the local day picked, not the day before";
    EXPECT_EQ(screen->dayKind(), ReportScreen::Day::other);
    // The third segment now carries the picked date instead of "Autre date", so the user sees
    // which day is shown.
    EXPECT_EQ(screen->dayControl()->labels()[2],
              format::shortDate(QDateTime(picked, QTime(0, 0), Qt::LocalTime)));
    // The new day is a new load, so the body is waited for again before the picture is taken.
    ASSERT_TRUE(waitUntil([&] { return reportShown(screen); }));
    window.shoot(u"day-report-picked-light-expanded.png"_s);

    // "Mes ventes" is the chief's own report; "Aujourd’hui" brings "Autre date" back.
    office.mark();
    tapSegment(screen->scopeControl(), 1);
    // The title follows the scope straight away; only the request needs a wait.
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Mon rapport"_s);
    EXPECT_TRUE(waitUntil([&] { return lastAsked(office).second == u"me"_s; }));
    tapSegment(screen->dayControl(), 0);
    EXPECT_EQ(screen->dayControl()->labels()[2], u"Autre date"_s);
    EXPECT_EQ(screen->key().day, today.toString(u"yyyy-MM-dd"_s));
}

TEST(DayReportScreen, AFailedPrintIsToldAndACashierHasNoScopeChoice) {
    FakePowerShell ps;
    ps.setWriteExitCode(1);
    Office office(u"ADJ-G02"_s, u"2581"_s);
    run(office.prefs->setString(u"raw_printer_id"_s, u"COM6"_s));
    TestWindow window(400);
    auto* screen = new ReportScreen(office.scope);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return reportShown(screen); }));
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Mon rapport"_s);
    // Null rather than hidden or disabled: a cashier has only their own report, so the control is
    // not built.
    EXPECT_FALSE(screen->scopeControl());
    click(screen->printButton());
    // The failure comes back only after the roll has been made and the program has run, hence the
    // long limit. The null check comes first because there is no toast until then.
    ASSERT_TRUE(waitUntil([&] { return window.toast() && window.toast()->isError(); }, 15000));
    EXPECT_EQ(window.toast()->message(),
              u"Impression impossible. Vérifiez l’imprimante dans Réglages."_s);
}

// With `printer_url` set and no raw printer, the same button takes the system road. The office's
// printing keeps the job in `directs`, where its bytes can be read back.
TEST(DayReportScreen, PrintsOnTheOfficeSystemPrinterAsTheSameDocument) {
    LocalZone zone(kEast);
    Office probe;
    const QDate today = standinToday(probe);
    const QDateTime morning(today, QTime(9, 0), Qt::UTC);
    Office office(u"ADJ-CG1"_s, u"6925"_s, {clockProvider.overrideWithValue(clockAt(morning))});
    run(office.prefs->setString(u"printer_url"_s, u"ipp://bureau/laser"_s));
    run(office.prefs->setString(u"printer_name"_s, u"Laser du bureau (A4)"_s));
    TestWindow window(1280, 1000);
    auto* screen = new ReportScreen(office.scope);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return reportShown(screen); }));
    click(screen->printButton());
    ASSERT_TRUE(waitUntil([&] { return !office.printing->directs.isEmpty(); }, 15000));
    // A reference into the recorded list: no further print may be started while `job` is in use,
    // as the list could move its elements.
    const auto& job = office.printing->directs.first();
    EXPECT_EQ(job.printer.url, u"ipp://bureau/laser"_s);
    EXPECT_EQ(job.job, u"Rapport "_s + today.toString(u"yyyy-MM-dd"_s));
    // The driver gets the roll's own PDF, to put on its sheet.
    const QString path = QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(u"day-report.pdf"_s);
    // QPdfDocument is loaded from a path here, so the bytes go to disk first, and the file is
    // closed before the load so that none is left in the buffer. The file also stays in the output
    // folder to look at.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(job.bytes);
    file.close();
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    // One page, because the roll is a single long page and is not cut into sheets. The text read
    // back from it shows that the words are real text and not a picture.
    ASSERT_EQ(pdf.pageCount(), 1);
    const QString text = pdf.getAllText(0).text();
    EXPECT_TRUE(text.contains(u"RAPPORT DE LA GARE"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Abidjan Adjamé"_s));
    EXPECT_TRUE(text.contains(today.toString(u"yyyy-MM-dd"_s)));
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(window.toast() && window.toast()->isError());
    EXPECT_TRUE(screen->printButton()->isEnabled()) << "each press prints again";
}

// Percentages as whole numbers. 1 of 8 is 12.5 and gives 13, 1 of 200 is 0.5 and gives 1, while 1
// of 201 is just under a half and gives 0. A total of 0 must return 0 before any division.
TEST(DayReportBody, SharesRoundHalvesAwayFromZeroAndAreZeroWithoutTakings) {
    const struct {
        qint64 amount, total, share;
    } cases[] = {{1, 8, 13},  {1, 3, 33}, {2, 3, 67}, {1, 200, 1},
                 {1, 201, 0}, {5, 0, 0},  {0, 0, 0},  {7, 7, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(DayReportBody::share(c.amount, c.total), c.share) << c.amount << "/" << c.total;
}

TEST(DayReportBody, LooksRightInEveryLayoutAndTheme) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    shootEach(
        u"day-report"_s,
        [&]() -> QWidget* {
            auto* screen = new ReportScreen(office.scope);
            // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function
            // returning a widget cannot do. The report loads before the screen is placed in a
            // window, so the pictures never show it loading.
            EXPECT_TRUE(waitUntil([&] { return reportShown(screen); }));
            return screen;
        },
        1100);
    // 720 is the first width that is no longer compact: 360 expects 4 columns in the numbered
    // table, 720 and above expect 5.
    for (int width : {360, 720, 900, 1280, 1440}) {
        TestWindow window(width, 900);
        auto* screen = new ReportScreen(office.scope);
        window.setContent(screen);
        ASSERT_TRUE(waitUntil([&] { return reportShown(screen); }));
        drainEvents(5);
        // The button's rectangle moved into window coordinates. All of it must lie inside the
        // window, so a header too wide for 360 fails here.
        const QRect print(screen->printButton()->mapTo(window.widget(), QPoint(0, 0)),
                          screen->printButton()->size());
        EXPECT_TRUE(window.widget()->rect().contains(print)) << width;
        // The compact tables drop their secondary columns.
        for (ui::DataGrid* grid : screen->findChildren<ui::DataGrid*>()) {
            // The screen holds several tables; the one whose first column is "N°" is the one
            // measured. The empty check must come first, as `first()` needs an element.
            if (!grid->columns().isEmpty() && grid->columns().first().label == u"N°"_s) {
                EXPECT_EQ(grid->columns().size(), width < 720 ? 4 : 5) << width;
            }
        }
    }
}

} // namespace
