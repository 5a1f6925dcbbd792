#include "core/platform/file_saver.h"
#include "core/reports/management_reports.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "features/reports/management_reports_screen.h"
#include "features/reports/report_body.h"
#include "support/downloads.h"
#include "support/office.h"
#include "support/window.h"

#include <ctime>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Local time in a zone with daylight saving, for the life of the object.
class ParisTime {
public:
    // The old value is saved in the initialiser, before the body overwrites it. `tzset` makes the
    // C library read TZ again; without it local times could stay in the former zone.
    ParisTime()
        : m_saved(qgetenv("TZ")) {
        qputenv("TZ", "Europe/Paris");
        tzset();
    }
    // A null array means TZ was not set at all, which differs from set but empty, so it is removed
    // again rather than written back as "". Later tests then run in the zone they would have had.
    ~ParisTime() {
        if (m_saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_saved);
        tzset();
    }
    // A copy would restore the zone a second time, possibly while another object still relies on
    // Paris.
    ParisTime(const ParisTime&) = delete;
    ParisTime& operator=(const ParisTime&) = delete;

private:
    QByteArray m_saved;
};

// The text names no zone, so it is read as local time: call this only while a `ParisTime` lives. A
// text of another form gives an invalid date.
QDateTime paris(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm"_s); // local
}

// Times stay plain text because the table of cases is built before any test runs, when the zone is
// not yet Paris. Each test parses them after setting it.
struct RangeCase {
    const char* name;
    const char* now; // Paris local time
    ReportRange range;
    const char* from;
    const char* to;
};

class ReportRangeDates : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ReportRangeDates, AreCalendarDays) {
    ParisTime zone;
    const RangeCase& c = GetParam();
    // Both ends are included: a single day has `from` equal to `to`, and a week is today and the
    // six days before.
    const auto [from, to] = c.range.dates(paris(c.now));
    EXPECT_EQ(from.toString(u"yyyy-MM-dd"_s), QString::fromLatin1(c.from));
    EXPECT_EQ(to.toString(u"yyyy-MM-dd"_s), QString::fromLatin1(c.to));
}

// Ranges must count days and not blocks of 24 hours. From 31 March 00:30, 24 hours back is 29
// March 23:30, which skips the 30th altogether. From 1 April 00:30, six blocks of 24 hours give 25
// March 23:30 instead of the 26th. In autumn the slip goes the other way: from 28 October 23:30
// they give 23 October 00:30 instead of the 22nd.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ReportRangeDates,
    ::testing::Values(
        RangeCase{"todayOneDay", "2025-03-12 09:00", ReportRange::today, "2025-03-12",
                  "2025-03-12"},
        RangeCase{"yesterdayOnTheFirst", "2025-03-01 10:00", ReportRange::yesterday, "2025-02-28",
                  "2025-02-28"},
        RangeCase{"thisMonthOnTheFirst", "2025-03-01 10:00", ReportRange::thisMonth, "2025-03-01",
                  "2025-03-01"},
        // The clocks went forward on 30 March: a day of 23 hours lies inside these ranges.
        RangeCase{"yesterdayAfterSpringChange", "2025-03-31 00:30", ReportRange::yesterday,
                  "2025-03-30", "2025-03-30"},
        RangeCase{"weekAcrossSpringChange", "2025-04-01 00:30", ReportRange::week, "2025-03-26",
                  "2025-04-01"},
        RangeCase{"monthAcrossSpringChange", "2025-04-10 00:15", ReportRange::month, "2025-03-12",
                  "2025-04-10"},
        // And back on 26 October: a day of 25 hours.
        RangeCase{"yesterdayAfterAutumnChange", "2025-10-27 23:45", ReportRange::yesterday,
                  "2025-10-26", "2025-10-26"},
        RangeCase{"weekAcrossAutumnChange", "2025-10-28 23:30", ReportRange::week, "2025-10-22",
                  "2025-10-28"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same rule for the dashboard's own period type, which returns instants, so only their dates
// are compared. The month is 30 days with today: 3 to 31 March is 29 days, and 1 April makes 30.
TEST(DashboardPeriod, RangesAreCalendarDaysAcrossADaylightSavingChange) {
    ParisTime zone;
    const QDateTime now = paris("2025-04-01 00:30");
    EXPECT_EQ(Period(Period::week).range(now).first.date(), QDate(2025, 3, 26));
    EXPECT_EQ(Period(Period::month).range(now).first.date(), QDate(2025, 3, 3));
    EXPECT_EQ(Period(Period::week).range(now).second.date(), QDate(2025, 4, 1));
}

// `from` and `to` are raw texts as the server might send them, not dates, and `file` is the
// expected name without its extension.
struct NameCase {
    const char* name;
    QString title;
    QString from;
    QString to;
    QString file;
};

class ReportFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReportFileName, KeepsOnlyCalendarDaysAndOneNameInsideDownloads) {
    const NameCase& c = GetParam();
    ReportDoc doc;
    doc.title = c.title;
    doc.from = c.from;
    doc.to = c.to;
    const QString name = reportFileName(doc);
    EXPECT_EQ(name, c.file);
    // Whatever the server said, the file lands in the folder itself.
    FileSaver saver(u"/tmp/downloads"_s);
    // QFileInfo splits the path: a separator left in the name would make the folder part longer
    // than the download folder and fail here.
    EXPECT_EQ(QFileInfo(saver.pathFor(name, u"pdf"_s)).absolutePath(), u"/tmp/downloads"_s);
}

// A day goes into the name only if the whole text is a real date: 30 February has the right form
// and is still left out, as is a good date with a tail. When one of the two is dropped the other
// stands alone, and equal days are written once. In titles the run " / " becomes a single hyphen,
// while accents and "×" are kept.
INSTANTIATE_TEST_SUITE_P(
    Names, ReportFileName,
    ::testing::Values(NameCase{"weekWithSpaces", u"Synthèse de la gare"_s, u"2025-03-01"_s,
                               u"2025-03-07"_s,
                               u"OVRA-Synthèse-de-la-gare-2025-03-01-au-2025-03-07"_s},
                      NameCase{"oneDayHasNoSecondDay", u"Caisses"_s, u"2025-03-01"_s,
                               u"2025-03-01"_s, u"OVRA-Caisses-2025-03-01"_s},
                      NameCase{"titleSeparatorsBecomeOneHyphen", u"Écarts / réimpressions × 2"_s,
                               u"2025-03-01"_s, u"2025-03-01"_s,
                               u"OVRA-Écarts-réimpressions-×-2-2025-03-01"_s},
                      NameCase{"climbingFromLeftOut", u"Caisses"_s, u"../../../etc/passwd"_s,
                               u"2025-03-07"_s, u"OVRA-Caisses-2025-03-07"_s},
                      NameCase{"windowsPathInToLeftOut", u"Caisses"_s, u"2025-03-01"_s,
                               u"C:\\Windows\\x"_s, u"OVRA-Caisses-2025-03-01"_s},
                      NameCase{"impossibleDateLeftOut", u"Caisses"_s, u"2025-02-30"_s,
                               u"2025-03-07"_s, u"OVRA-Caisses-2025-03-07"_s},
                      NameCase{"dateWithTailLeftOut", u"Caisses"_s, u"2025-03-01/../x"_s, u""_s,
                               u"OVRA-Caisses"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// The count depends on the number of tiles as well as the width. Five tiles on an expanded layout
// take 3 columns, so rows of three and two rather than four and one, and a single tile takes one
// column.
TEST(ReportBodyLayout, KpiColumnsFollowTheLayoutClassAndTheirNumber) {
    EXPECT_EQ(ReportBody::kpiColumns(LayoutSize::compact, 5), 2);
    EXPECT_EQ(ReportBody::kpiColumns(LayoutSize::medium, 4), 3);
    EXPECT_EQ(ReportBody::kpiColumns(LayoutSize::expanded, 4), 4);
    EXPECT_EQ(ReportBody::kpiColumns(LayoutSize::expanded, 5), 3);
    EXPECT_EQ(ReportBody::kpiColumns(LayoutSize::expanded, 1), 1);
}

// Builds a document whose texts show their own position, "T-1" or "Alerte 1" onwards, so a test
// can tell exactly which row or alert is on screen.
ReportDoc longDocument(int rows, int alerts) {
    ReportDoc doc;
    doc.title = u"Journal des billets"_s;
    doc.from = doc.to = u"2025-03-01"_s;
    ReportSection s;
    s.title = u"Billets"_s;
    s.columns = {{u"N°"_s, CellKind::text}, {u"Prix"_s, CellKind::money}};
    for (int i = 0; i < rows; ++i)
        s.rows.push_back({CellValue(u"T-%1"_s.arg(i + 1)), CellValue(qint64(1000))});
    // The total has its own field and is not one of the rows, so it does not count towards a page.
    // For 45 rows it is 45000.
    s.total = ReportRow{CellValue(u"Total"_s), CellValue(qint64(1000) * rows)};
    doc.sections.push_back(s);
    for (int i = 0; i < alerts; ++i)
        doc.alerts.push_back({u"warning"_s, u"Alerte %1"_s.arg(i + 1)});
    return doc;
}

// 45 rows make pages of 20, 20 and 5, and the total joins the last one, which gives 6 grid rows
// there. Of 31 alerts 30 are listed and a closing line counts the 1 left, while the heading still
// says 31.
TEST(ReportBodyLayout, PagesTwentyRowsWithTheTotalOnTheLastPageAndThirtyAlerts) {
    TestWindow window(1280);
    auto* body = new ReportBody(longDocument(45, 31));
    window.setContent(body);
    EXPECT_TRUE(showsText(body, u"Alerte 30"_s));
    EXPECT_FALSE(showsText(body, u"Alerte 31"_s));
    EXPECT_TRUE(showsText(body, u"… et 1 autre(s) dans le PDF."_s));
    EXPECT_TRUE(showsText(body, u"31 alerte(s)"_s));
    auto* paged = body->findChild<PagedBase*>();
    ASSERT_NE(paged, nullptr);
    auto* grid = paged->body()->findChild<DataGrid*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 20); // no total on the first page
    QAbstractButton* last = paged->paginator()->navButton(u"Dernière page"_s);
    ASSERT_NE(last, nullptr);
    click(last);
    QCoreApplication::processEvents();
    // Looked up again, because changing page may replace the grid and leave the earlier pointer
    // dangling.
    grid = paged->body()->findChild<DataGrid*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 6); // five rows and the total
}

// The query of the last management report asked.
QUrlQuery lastReportQuery(Office& office, const QString& type) {
    // Walks back from the newest request, so the first match is the last one asked. The index is
    // signed, so it can reach -1 and end the loop on an empty list. With no match the query is
    // empty and every `hasQueryItem` on it is false.
    const QJsonArray calls = office.requestsSinceMark();
    for (qsizetype i = calls.size() - 1; i >= 0; --i) {
        const QJsonObject c = calls[i].toObject();
        if (c[u"path"_s].toString() == u"/v1/ops/management-reports/"_s + type)
            return QUrlQuery(c[u"query"_s].toString());
    }
    return {};
}

// True only when the body is the report itself, not null or some other widget in its place.
bool documentShown(ManagementReportScreen& screen) {
    return screen.body() && qobject_cast<ReportBody*>(screen.body());
}

class EachReportKind : public ::testing::TestWithParam<ReportKind> {};

TEST_P(EachReportKind, LoadsOverEachRangeAndShowsItsDocument) {
    Office office(u"DIR-001"_s, u"7036"_s);
    office.mark();
    TestWindow window(1280);
    auto* screen = new ManagementReportScreen(office.scope, GetParam().type);
    window.setContent(screen);
    // Read from the office's own clock, the one the screen is given, so the expected days come
    // from the same "now".
    const QDateTime now = office.scope.read(clockProvider)();
    // The segments stand in the order of `ReportRange::values()`, so one index serves both. The
    // first range is what the screen opens with: it is checked without a click, against the mark
    // set before the screen was built.
    for (int i = 0; i < int(ReportRange::values().size()); ++i) {
        const ReportRange range = ReportRange::values()[i];
        SCOPED_TRACE(range.label().toStdString());
        if (i > 0) {
            office.mark();
            QTest::mouseClick(screen->rangeControl(), Qt::LeftButton, {},
                              screen->rangeControl()->segmentRect(i).center());
        }
        ASSERT_TRUE(waitUntil([&] { return documentShown(*screen); }));
        EXPECT_EQ(screen->rangeControl()->selectedIndex(), i);
        const auto [from, to] = range.dates(now);
        const QUrlQuery q = lastReportQuery(office, GetParam().type);
        EXPECT_EQ(q.queryItemValue(u"from"_s), from.toString(u"yyyy-MM-dd"_s));
        EXPECT_EQ(q.queryItemValue(u"to"_s), to.toString(u"yyyy-MM-dd"_s));
        // The direction has chosen no station, and that is sent as no parameter at all rather than
        // an empty one.
        EXPECT_FALSE(q.hasQueryItem(u"stationId"_s));
        EXPECT_TRUE(screen->saveButton()->isEnabled());
    }
    EXPECT_TRUE(showsText(screen, GetParam().title));
}

// The cases come from `reportKinds()`, so a kind added there is tested without a change here. Its
// type becomes the test's name, so it must be unique and hold only letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Kinds, EachReportKind, ::testing::ValuesIn(reportKinds()),
                         [](const auto& info) { return info.param.type.toStdString(); });

TEST(ManagementReports, IndexOffersTheAnalysisToTheDirectionOnly) {
    {
        // The inner block ends this office and its window before the second login starts, so the
        // two never run side by side.
        Office office(u"DIR-001"_s, u"7036"_s);
        TestWindow window(1280);
        auto* index = new ManagementReportsScreen(office.scope);
        window.setContent(index);
        EXPECT_EQ(index->shownTypes().size(), 10);
        EXPECT_EQ(index->shownTypes().front(), u"insights"_s);
        EXPECT_TRUE(showsText(index, u"Analyse et contrôle"_s));
    }
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    TestWindow window(1280);
    auto* index = new ManagementReportsScreen(office.scope);
    window.setContent(index);
    EXPECT_FALSE(index->shownTypes().contains(u"insights"_s));
    // Nine against ten: the analysis is the only entry this login loses.
    EXPECT_EQ(index->shownTypes().size(), 9);
    EXPECT_FALSE(showsText(index, u"Analyse et contrôle"_s));
    // `findChild` returns the first panel it meets. With the analysis gone that is the summary, as
    // the route below shows.
    auto* cash = index->findChild<Panel*>();
    ASSERT_NE(cash, nullptr);
    click(cash);
    EXPECT_EQ(office.navigator->last(), u"/management-reports/summary"_s);
}

TEST(ManagementReports, StationAgentHasNoStationFieldAndNeverSendsOne) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    office.mark();
    TestWindow window(1280);
    auto* screen = new ManagementReportScreen(office.scope, u"cash"_s);
    window.setContent(screen);
    // The wait comes first because a query not yet sent would also have no `stationId`, and the
    // check below would pass for nothing.
    ASSERT_TRUE(waitUntil([&] { return documentShown(*screen); }));
    EXPECT_EQ(screen->stationField(), nullptr);
    EXPECT_FALSE(lastReportQuery(office, u"cash"_s).hasQueryItem(u"stationId"_s));
}

TEST(ManagementReports, DirectionChoosesAStationAndACustomPeriod) {
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(1280);
    auto* screen = new ManagementReportScreen(office.scope, u"summary"_s);
    window.setContent(screen);
    // The stations arrive after the screen is built. Until there is more than one entry, item 1
    // does not exist and cannot be read.
    ASSERT_TRUE(waitUntil(
        [&] { return screen->stationField() && screen->stationField()->items().size() > 1; }));
    office.mark();
    const QString name = screen->stationField()->items().at(1);
    // Sends the signal the field gives when a user picks an entry, without opening its list. Only
    // the screen's reaction is under test.
    Q_EMIT screen->stationField()->activated(1);
    ASSERT_TRUE(waitUntil([&] {
        return documentShown(*screen) &&
               lastReportQuery(office, u"summary"_s).hasQueryItem(u"stationId"_s);
    }));
    EXPECT_TRUE(waitUntil([&] {
        return screen->header() &&
               screen->header()->subtitleLabel()->text().startsWith(name + u" · "_s);
    }));
    // The local date, as the screen works in calendar days. One past day is given as both ends of
    // the period.
    const QDate day = office.scope.read(clockProvider)().toLocalTime().date().addDays(-3);
    screen->setPeriod(day, day);
    ASSERT_TRUE(waitUntil([&] { return documentShown(*screen); }));
    // No preset matches a custom period, so no segment stays selected.
    EXPECT_EQ(screen->rangeControl()->selectedIndex(), -1);
    const QString shortText = screen->periodButton()->text();
    // Compares what stands on each side of the arrow: a period of one day shows the same day
    // twice. Without an arrow the second part would be empty and the check would fail.
    EXPECT_EQ(shortText.section(u" → "_s, 0, 0), shortText.section(u" → "_s, 1, 1));
    const QUrlQuery q = lastReportQuery(office, u"summary"_s);
    EXPECT_EQ(q.queryItemValue(u"from"_s), day.toString(u"yyyy-MM-dd"_s));
    EXPECT_EQ(q.queryItemValue(u"to"_s), day.toString(u"yyyy-MM-dd"_s));
}

// Draws the first page with the `pdftoppm` program as a PNG in the output folder, which shows that
// the file is a readable PDF. Returns the prefix given to the program, or an empty string when it
// is not installed, fails or takes over a minute. `exitCode` is read only after the process has
// finished.
QString render(const QString& pdf) {
    const QString out =
        QStringLiteral(OVRA_TEST_OUTPUT_DIR "/") + QFileInfo(pdf).completeBaseName();
    QDir().mkpath(QStringLiteral(OVRA_TEST_OUTPUT_DIR));
    QProcess p;
    p.start(u"pdftoppm"_s,
            {u"-png"_s, u"-r"_s, u"60"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, pdf, out});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? out : QString();
}

TEST(ManagementReports, SavesThePdfIntoDownloadsWithoutReplacingAndPrintsIt) {
    TempDownloads downloads;
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(1280);
    auto* screen = new ManagementReportScreen(office.scope, u"summary"_s);
    window.setContent(screen);
    ASSERT_TRUE(
        waitUntil([&] { return documentShown(*screen) && screen->saveButton()->isEnabled(); }));
    click(screen->saveButton());
    // Checked without a wait: the screen turns busy within the click itself, and printing is
    // barred until the save ends.
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->printButton()->isEnabled());
    click(screen->saveButton()); // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 30000));
    // Named after the document itself: its title and its day.
    const ReportDoc shown = run(office.scope.future(reportDocProvider(screen->query())));
    const QString base = reportFileName(shown);
    // The screen opens on a single day, so the name ends with that day and has no "-au-" part.
    EXPECT_TRUE(base.endsWith(u"-"_s + screen->query().from));
    const QString first = base + u".pdf"_s;
    // Exactly one file: this also proves that the second click made during the first save did
    // nothing.
    EXPECT_EQ(downloads.files(), QStringList{first});
    ASSERT_NE(window.toast(), nullptr);
    EXPECT_TRUE(showsText(window.toast(),
                          u"PDF enregistré : "_s + QDir(downloads.folder()).filePath(first)));
    EXPECT_FALSE(render(QDir(downloads.folder()).filePath(first)).isEmpty());

    // The same document saved again gets " (2)" before the extension, and the first file stays as
    // it was.
    click(screen->saveButton());
    ASSERT_TRUE(waitUntil([&] { return downloads.files().size() == 2; }, 30000));
    EXPECT_TRUE(downloads.files().contains(base + u" (2).pdf"_s));

    // The second file can be in the folder before the screen has finished its work, and the print
    // button is disabled until then.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 30000));
    click(screen->printButton());
    // No printer is stored in this office, so the job goes to the print dialog, under the same
    // name as the file.
    ASSERT_TRUE(waitUntil([&] { return office.printing->dialogs.size() == 1; }, 30000));
    EXPECT_EQ(office.printing->dialogs.front().job, base);
    EXPECT_TRUE(office.printing->dialogs.front().bytes.startsWith("%PDF"));
}

TEST(ManagementReports, HostileDaysFromTheServerNeverLeaveDownloads) {
    TempDownloads downloads;
    Office office(u"DIR-001"_s, u"7036"_s);
    const QJsonObject doc{{u"type"_s, u"cash"_s},
                          {u"title"_s, u"Caisses"_s},
                          {u"company"_s, u"OVRA"_s},
                          {u"station"_s, u"Adjamé"_s},
                          {u"from"_s, u"../../../.bashrc"_s},
                          {u"to"_s, u"..\\..\\x:y"_s},
                          {u"generatedAt"_s, u"2025-03-01T08:00:00Z"_s},
                          {u"generatedBy"_s, u"Mireille Ehui"_s},
                          {u"kpis"_s, QJsonArray()},
                          {u"sections"_s, QJsonArray()},
                          {u"alerts"_s, QJsonArray()}};
    // Armed before the screen is built, since the screen asks for its report as soon as it opens.
    // The document is JSON carried as a string inside the JSON order, hence the two conversions.
    office.control(
        u"/_standin/arm"_s,
        QJsonDocument(QJsonObject{{u"method"_s, u"GET"_s},
                                  {u"path"_s, u"/v1/ops/management-reports/cash"_s},
                                  {u"fault"_s, u"answer"_s},
                                  {u"status"_s, 200},
                                  {u"body"_s, QString::fromUtf8(QJsonDocument(doc).toJson())}})
            .toJson());
    TestWindow window(1280);
    auto* screen = new ManagementReportScreen(office.scope, u"cash"_s);
    window.setContent(screen);
    ASSERT_TRUE(
        waitUntil([&] { return documentShown(*screen) && screen->saveButton()->isEnabled(); }));
    click(screen->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 30000));
    // Neither day is a date, so both are left out and only the title remains in the name.
    EXPECT_EQ(downloads.files(), QStringList{u"OVRA-Caisses.pdf"_s});
    EXPECT_FALSE(QFile::exists(QDir(downloads.home()).filePath(u".bashrc.pdf"_s)));
}

TEST(ManagementReports, Screenshots) {
    Office office(u"DIR-001"_s, u"7036"_s);
    shootEach(u"management-reports"_s,
              [&]() -> QWidget* { return new ManagementReportsScreen(office.scope); });
    shootEach(u"management-report-summary"_s, [&]() -> QWidget* {
        // The screen is handed over once its document is in place, so the picture shows the report
        // and not the wait for it.
        auto* screen = new ManagementReportScreen(office.scope, u"summary"_s);
        waitUntil([&] { return documentShown(*screen); });
        return screen;
    });
}

} // namespace
