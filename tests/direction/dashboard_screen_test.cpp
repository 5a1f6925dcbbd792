/*
 * Tests the dashboard at three depths: the whole screen driven by clicks, the figures body built
 * straight from JSON made here, and the exports down to the files they leave. The screen tests
 * wait for a body, then compare the period in view with the queries the office recorded since its
 * last mark, so the mark has to come before the action under test. The figures tests pass a
 * Dashboard to dashboardFigures and look for texts and badges in the resulting widget, with no
 * request involved. The export tests work in a temporary downloads folder, click, wait until the
 * screen is no longer busy and then examine the file.
 */
#include "core/format.h"
#include "core/platform/file_saver.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "features/direction/dashboard_export.h"
#include "features/direction/dashboard_screen.h"
#include "features/reports/report_body.h"
#include "support/downloads.h"
#include "support/office.h"
#include "support/window.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Walks the requests backwards so that the latest one to this path wins. The result is empty when
// the path was not asked for since the mark, which callers use to tell "not asked" from "asked".
QUrlQuery lastQuery(Office& office, const QString& path) {
    const QJsonArray calls = office.requestsSinceMark();
    for (qsizetype i = calls.size() - 1; i >= 0; --i) {
        const QJsonObject c = calls[i].toObject();
        if (c[u"path"_s].toString() == path)
            return QUrlQuery(c[u"query"_s].toString());
    }
    return {};
}

// True once there is a body that is not a Panel. It does not recognise the figures themselves, so
// callers switch to the figures view before waiting on it.
bool figuresShown(DashboardScreen& s) {
    return s.body() && !qobject_cast<Panel*>(s.body());
}

// Clicks the middle of the segment with a real mouse event, so the control's own handling of the
// click is tested along with the screen's answer to it.
void tapSegment(SegmentedBase* control, int index) {
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
}

TEST(DashboardScreen, OpensOnTheAnalysisOfTheLastSevenDays) {
    Office office(u"DIR-001"_s, u"7036"_s);
    office.mark();
    TestWindow window(1280);
    auto* screen = new DashboardScreen(office.scope);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ReportBody*>(screen->body()); }));
    EXPECT_TRUE(screen->analysisView());
    EXPECT_EQ(screen->periodControl()->selectedIndex(), 1);
    // Today comes from the clock the application reads, in local time. Taking the system's date
    // directly could disagree with the screen.
    const QDate today = office.scope.read(clockProvider)().toLocalTime().date();
    const QUrlQuery q = lastQuery(office, u"/v1/ops/management-reports/insights"_s);
    // Both ends count, hence 6 and not 7: a week ending on 15 March starts on 9 March.
    EXPECT_EQ(q.queryItemValue(u"from"_s), today.addDays(-6).toString(u"yyyy-MM-dd"_s));
    EXPECT_EQ(q.queryItemValue(u"to"_s), today.toString(u"yyyy-MM-dd"_s));
    EXPECT_TRUE(screen->header()->subtitleLabel()->text().endsWith(u" · toutes les gares"_s));
    // Waited for rather than checked at once, as the button may be enabled later than the body
    // appears.
    EXPECT_TRUE(waitUntil([&] { return screen->pdfButton()->isEnabled(); }));
}

TEST(DashboardScreen, EachPeriodAndAStationAskForTheirFigures) {
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(1280);
    office.mark();
    auto* screen = new DashboardScreen(office.scope);
    window.setContent(screen);
    // Leaves the analysis, on which the screen opens, for the figures.
    tapSegment(screen->viewControl(), 1);
    EXPECT_FALSE(screen->analysisView());
    // The opening period's figures were asked before the loop marks: a late request of theirs
    // would otherwise read as the next period's.
    ASSERT_TRUE(waitUntil([&] {
        // Both halves are needed: a body that passes as figures, and a dashboard request already
        // recorded.
        return figuresShown(*screen) &&
               !lastQuery(office, u"/v1/ops/direction/dashboard"_s).isEmpty();
    }));
    const QDateTime now = office.scope.read(clockProvider)().toLocalTime();
    // The same index picks the Period and the segment, so the order of Period::values() must be
    // that of the segments on screen.
    for (int i = 0; i < 4; ++i) {
        const Period p = Period::values()[i];
        SCOPED_TRACE(p.label().toStdString());
        office.mark();
        tapSegment(screen->periodControl(), i);
        // The figures of the previous period may still be in view just after the click, so
        // figuresShown alone could be true too early; the period is checked with it.
        ASSERT_TRUE(waitUntil([&] { return figuresShown(*screen) && screen->period() == p; }));
        const auto [from, to] = p.range(now);
        // Reused when it was already loaded: then nothing new is asked.
        const QUrlQuery q = lastQuery(office, u"/v1/ops/direction/dashboard"_s);
        if (!q.isEmpty()) {
            EXPECT_EQ(q.queryItemValue(u"from"_s), format::isoDay(from));
            EXPECT_EQ(q.queryItemValue(u"to"_s), format::isoDay(to));
            EXPECT_FALSE(q.hasQueryItem(u"stationId"_s));
        }
        // Holds whether or not a request went out, so a period reused from an earlier load is
        // checked too.
        EXPECT_EQ(screen->query().from, format::isoDay(from));
        EXPECT_TRUE(showsText(screen, u"Recette totale"_s));
    }
    // Entry 0 stands for all stations, so the list has a real station only once it holds more than
    // one entry.
    ASSERT_TRUE(waitUntil([&] { return screen->stationField()->items().size() > 1; }));
    const QString station = screen->stationField()->items().at(1);
    office.mark();
    // The signal is emitted directly, without opening the list: what is tested is how the screen
    // reacts to a choice.
    Q_EMIT screen->stationField()->activated(1);
    ASSERT_TRUE(waitUntil([&] {
        return figuresShown(*screen) &&
               lastQuery(office, u"/v1/ops/direction/dashboard"_s).hasQueryItem(u"stationId"_s);
    }));
    // The header names the station in view.
    EXPECT_TRUE(screen->header()->subtitleLabel()->text().endsWith(u" · "_s + station));
    EXPECT_FALSE(screen->header()->subtitleLabel()->text().contains(u"toutes les gares"_s));
    // Going back to all stations must clear the filter in both queries, that of the figures and
    // that of the analysis, since the two views share it. No wait follows, so the change has to be
    // immediate.
    Q_EMIT screen->stationField()->activated(0);
    EXPECT_FALSE(screen->query().stationId.has_value());
    EXPECT_FALSE(screen->insights().stationId.has_value());
}

// The labels of the status badges under root, repeated ones included.
QStringList badgesOf(QWidget* root) {
    QStringList out;
    for (auto* b : root->findChildren<StatusBadge*>())
        out.append(b->label());
    return out;
}

// Builds a dashboard through fromJson, as an answer from the server would be read. The period is
// fixed at 1 to 15 March and the total income at 1500, whatever the days and income passed in:
// these shape byDay only. Each day has the same income, halved by integer division between tickets
// and other, so 1000 gives 500 and 500.
Dashboard dashboardOf(int days, qint64 income, QJsonArray controls, int agents = 0) {
    QJsonArray byDay;
    for (int i = 0; i < days; ++i)
        byDay.append(QJsonObject{{u"day"_s, QDate(2025, 3, 1).addDays(i).toString(u"yyyy-MM-dd"_s)},
                                 {u"income"_s, income},
                                 {u"tickets"_s, income / 2},
                                 {u"other"_s, income / 2}});
    QJsonArray byAgent;
    // The first agent gets a role the application does not know, for the test of the sheets; the
    // others share a known one.
    for (int i = 0; i < agents; ++i)
        byAgent.append(QJsonObject{{u"name"_s, u"Agent %1"_s.arg(i + 1)},
                                   {u"matricule"_s, u"M%1"_s.arg(i + 1)},
                                   {u"role"_s, i == 0 ? u"INCONNU"_s : u"SOUTE"_s}});
    return Dashboard::fromJson(QJsonObject{
        {u"period"_s, QJsonObject{{u"from"_s, u"2025-03-01"_s}, {u"to"_s, u"2025-03-15"_s}}},
        {u"totals"_s, QJsonObject{{u"fillRate"_s, 72.46}, {u"income"_s, 1500}}},
        {u"byDay"_s, byDay},
        {u"byAgent"_s, byAgent},
        {u"controls"_s, controls}});
}

TEST(DashboardFigures, DayBarsFollowTheNumberOfDays) {
    for (const auto& [days, label] : {std::pair{15, u"15"_s}, std::pair{7, u"7 mars"_s}}) {
        TestWindow window(1280);
        auto* body = dashboardFigures(dashboardOf(days, 1000, {}), LayoutSize::expanded);
        window.setContent(body);
        SCOPED_TRACE(days);
        EXPECT_FALSE(showsText(body, u"Aucune recette sur la période"_s));
        // Each day has an income of 1000, so the highest day, which the chart names as its
        // maximum, is 1000 too.
        EXPECT_TRUE(showsText(body, u"max "_s + format::money(1000)));
    }
    // Five days are present, each at 0, while the total still says 1500. The message therefore
    // depends on the amounts of the days, not on an empty list nor on the total.
    TestWindow window(1280);
    auto* empty = dashboardFigures(dashboardOf(5, 0, {}), LayoutSize::expanded);
    window.setContent(empty);
    EXPECT_TRUE(showsText(empty, u"Aucune recette sur la période"_s));
    // The rate of 72.46 from dashboardOf, rounded to one decimal.
    EXPECT_TRUE(showsText(empty, u"72.5 %"_s));
    // With no control gaps the panel says so in a badge, and the warning about passengers and
    // tickets is not shown.
    EXPECT_TRUE(badgesOf(empty).contains(u"Aucun"_s));
    EXPECT_FALSE(showsText(empty, u"Passagers comptés à bord ≠ tickets scannés"_s));
}

// The second departure has neither a number nor any counts, yet its badge must read "-1": the gap
// is taken as sent, not worked out from boarded and headcount. A positive gap gets an explicit
// plus sign.
TEST(DashboardFigures, ControlGapsAreSignedAndNumberlessDeparturesStayReadable) {
    const QJsonArray controls{QJsonObject{{u"day"_s, u"2025-03-04"_s},
                                          {u"station"_s, u"Adjamé"_s},
                                          {u"number"_s, 12},
                                          {u"to"_s, u"Bouaké"_s},
                                          {u"boarded"_s, 40},
                                          {u"headcount"_s, 42},
                                          {u"gap"_s, 2}},
                              QJsonObject{{u"day"_s, u"2025-03-05"_s},
                                          {u"station"_s, u"Adjamé"_s},
                                          {u"to"_s, u"Korhogo"_s},
                                          {u"gap"_s, -1},
                                          {u"note"_s, u"Un enfant"_s}}};
    TestWindow window(1280);
    auto* body = dashboardFigures(dashboardOf(3, 100, controls, 20), LayoutSize::expanded);
    window.setContent(body);
    EXPECT_TRUE(showsText(body, u"Passagers comptés à bord ≠ tickets scannés"_s));
    const QStringList badges = badgesOf(body);
    EXPECT_TRUE(badges.contains(u"À vérifier"_s));
    EXPECT_TRUE(badges.contains(u"+2"_s));
    EXPECT_TRUE(badges.contains(u"-1"_s));
    // The agents grid lists the first twelve only.
    auto grids = body->findChildren<DataGrid*>();
    // The grid is recognised by its shape, three columns and twelve rows. Twenty agents are passed
    // so that the limit of twelve has something to cut.
    bool twelve = false;
    for (auto* g : grids)
        twelve = twelve || (g->columns().size() == 3 && g->rowCount() == 12);
    EXPECT_TRUE(twelve);
}

// The texts a body shows: its labels, its table cells and its list cells.
QStringList textsOf(QWidget* body) {
    // Grid cells are read from the grid's rows, and those that hold something other than a
    // CellText are passed over. Repeated texts are kept and a cell without a second line adds an
    // empty string, so the result is good for searching, not for counting.
    QStringList out = shownTexts(body);
    for (DataGrid* g : body->findChildren<DataGrid*>())
        for (const TRow& row : g->rows())
            for (const Cell& cell : row.cells)
                if (const auto* text = std::get_if<CellText>(&cell))
                    out << text->text << text->sub;
    for (CellTextView* v : body->findChildren<CellTextView*>())
        out << v->cell().text << v->cell().sub;
    return out;
}

// A figure of another type than its own ("1500" for an amount) is shown as "—"; the rest of
// the dashboard reads as usual.
TEST(DashboardFigures, AMistypedFigureShowsADashAndTheRestAsUsual) {
    // Different wrong types are tried where a number is due: a string, a boolean and an array
    // here, an object in the totals. Correct figures sit beside them to show that the neighbours
    // survive.
    const QJsonObject station{
        {u"name"_s, u"Adjamé"_s}, {u"passengers"_s, u"120"_s}, {u"departures"_s, 6},
        {u"fillRate"_s, true},    {u"income"_s, 250000},       {u"tickets"_s, QJsonArray{}},
        {u"luggage"_s, 1000},     {u"parcels"_s, 0},           {u"expenses"_s, 0}};
    const QJsonObject nameless{{u"name"_s, 12}, {u"income"_s, 3000}};
    const Dashboard d = Dashboard::fromJson(QJsonObject{
        {u"period"_s, QJsonObject{{u"from"_s, u"2025-03-01"_s}, {u"to"_s, u"2025-03-15"_s}}},
        {u"totals"_s, QJsonObject{{u"income"_s, u"1500"_s},
                                  {u"cash"_s, 1000},
                                  {u"passengers"_s, QJsonObject{}},
                                  {u"departures"_s, 8},
                                  {u"fillRate"_s, u"72"_s}}},
        {u"byStation"_s, QJsonArray{station, nameless}},
        {u"byRoute"_s, QJsonArray{QJsonObject{{u"label"_s, 7}, {u"revenue"_s, 4000}}}},
        {u"byAgent"_s, QJsonArray{QJsonObject{{u"name"_s, false}, {u"matricule"_s, u"M1"_s}}}}});
    // Wide and narrow layouts are both built from the same data, each in a window of a matching
    // width.
    for (const LayoutSize size : {LayoutSize::expanded, LayoutSize::compact}) {
        SCOPED_TRACE(int(size));
        TestWindow window(size == LayoutSize::compact ? 400 : 1280);
        // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its
        // own, where a variable declared inside would end.
        QWidget* body = nullptr;
        ASSERT_NO_THROW(body = dashboardFigures(d, size));
        window.setContent(body);
        const QStringList texts = textsOf(body);
        EXPECT_TRUE(texts.contains(u"—"_s)) << texts.join(u" | "_s).toStdString();
        EXPECT_TRUE(texts.contains(u"8"_s)); // departures
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [](const QString& t) { return t.contains(format::money(1000)); }));
        // This is the income of the station whose other cells are mistyped, so one bad cell must
        // not take its whole row away.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.contains(format::money(250000));
        }));
    }
}

// A whole rate is written without decimals, others are rounded to one: 72.46 gives 72.5. Zero is a
// figure like another and is not replaced by a dash.
TEST(DashboardFigures, FillRateHasOneDecimalOrNone) {
    EXPECT_EQ(fillRateText(72), u"72 %"_s);
    EXPECT_EQ(fillRateText(72.46), u"72.5 %"_s);
    EXPECT_EQ(fillRateText(0), u"0 %"_s);
}

// What openpyxl sees in the workbook, as the reader script prints it.
QJsonArray readBack(const QString& path) {
    // Runs the script on the workbook and takes the first element of the array it prints: the list
    // of sheets, each with a name and rows of cells. The checks are EXPECT because ASSERT cannot
    // be used in a function that returns a value. If the script fails, an empty array comes back
    // and the caller's comparisons fail in turn.
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
                 {QStringLiteral(OVRA_SOURCE_DIR "/tests/export/read_xlsx.py"), path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array().at(0).toArray();
}

TEST(DashboardExport, WorkbookOfTheFiguresGoesIntoDownloadsAndALaterOneReplacesIt) {
    TempDownloads downloads;
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(1280);
    auto* screen = new DashboardScreen(office.scope);
    window.setContent(screen);
    tapSegment(screen->viewControl(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return figuresShown(*screen) && screen->excelButton()->isEnabled(); }));
    // Read through the provider with the screen's own query, to have the values the workbook is
    // compared with.
    const Dashboard shown = run(office.scope.future(dashboardProvider(screen->query())));
    click(screen->excelButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 30000));
    // The name is built from the period in the server's answer, which is also the one written in
    // the summary sheet.
    const QString name = u"OVRA-rapport-"_s + format::isoDay(shown.from) + u"-au-"_s +
                         format::isoDay(shown.to) + u".xlsx"_s;
    ASSERT_EQ(downloads.files(), QStringList{name});
    const QString path = QDir(downloads.folder()).filePath(name);
    ASSERT_NE(window.toast(), nullptr);
    EXPECT_TRUE(showsText(window.toast(), u"Fichier Excel enregistré : "_s + path));

    const QJsonArray book = readBack(path);
    QStringList sheets;
    for (const auto& s : book)
        sheets.append(s[u"name"_s].toString());
    EXPECT_EQ(sheets, (QStringList{u"Résumé"_s, u"Par jour"_s, u"Par gare"_s, u"Par ligne"_s,
                                   u"Par agent"_s, u"Écarts contrôle"_s}));
    const QJsonArray summary = book[0][u"rows"_s].toArray();
    // The size is checked before the cells are reached by position: the second row holds the
    // period, the third the total income.
    ASSERT_EQ(summary.size(), 17);
    EXPECT_EQ(summary[1][1][u"value"_s].toString(),
              format::isoDay(shown.from) + u" au "_s + format::isoDay(shown.to));
    EXPECT_EQ(summary[2][1][u"value"_s].toInteger(), shown.totals.income());
    // One row more than the data, for the column heads.
    EXPECT_EQ(book[1][u"rows"_s].toArray().size(), shown.byDay.size() + 1);
    EXPECT_EQ(book[4][u"rows"_s].toArray().size(), shown.byAgent.size() + 1);

    // A later export of the same period replaces the file.
    QTest::qWait(QApplication::doubleClickInterval());
    {
        // Three bytes take the place of the workbook, so that any other size later proves a new
        // write. The inner block closes the file before the next click.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
    }
    // The wait above lets the double-click interval pass; a click within it would count as the
    // second of a double click and write nothing.
    click(screen->excelButton());
    ASSERT_TRUE(waitUntil(
        [&] {
            // Not being busy does not prove that an export took place, so a trace of one is
            // required: the file rewritten, or a second file beside it. With the latter included,
            // a wrongly named copy ends the wait and is reported by the list of files instead of a
            // timeout.
            return !screen->busy() && (QFileInfo(path).size() != 3 || downloads.files().size() > 1);
        },
        30000));
    EXPECT_EQ(downloads.files(), QStringList{name});
    EXPECT_GT(QFileInfo(path).size(), 3);
}

TEST(DashboardExport, SheetsKeepEmptyCellsInPlace) {
    const QJsonArray controls{QJsonObject{{u"day"_s, u"2025-03-05"_s},
                                          {u"station"_s, u"Adjamé"_s},
                                          {u"to"_s, u"Korhogo"_s},
                                          {u"gap"_s, 3}}};
    const auto sheets = dashboardSheets(dashboardOf(2, 10, controls, 20));
    ASSERT_EQ(sheets.size(), 6u);
    // Here the rows come without the heads, unlike those read back from the workbook, so 20 agents
    // give 20 rows.
    EXPECT_EQ(sheets[4].rows.size(), 20u); // every agent, unlike the panel
    EXPECT_EQ(std::get<QString>(sheets[4].rows[0][2]), u"Caisse"_s); // an unknown role
    // A text missing from the JSON gives an empty string, whereas the missing departure number
    // below gives a null cell.
    EXPECT_EQ(std::get<QString>(sheets[4].rows[0][3]), QString());
    EXPECT_TRUE(sheets[3].rows.empty());
    const auto& gap = sheets[5].rows.at(0);
    EXPECT_EQ(std::get<QString>(gap[0]), u"2025-03-05"_s);
    // The null cell keeps its place. Were it dropped, the cells after it would move left and the
    // gap would no longer be found at index 7.
    EXPECT_TRUE(isNull(gap[2]));
    EXPECT_EQ(std::get<qint64>(gap[7]), 3);
    // The period names the file, not the days present: one day is passed and the name still runs
    // to 15 March. The extension is not part of this name.
    EXPECT_EQ(workbookName(dashboardOf(1, 0, {})), u"OVRA-rapport-2025-03-01-au-2025-03-15"_s);
}

// The answer carries a path where the first day of the period should be. The expected file name
// uses the last day alone, as in OVRA-analyse-2025-03-15.pdf, and has no folder in it.
TEST(DashboardExport, AnalysisPdfWithAHostileFromIsSavedUnderASafeName) {
    TempDownloads downloads;
    Office office(u"DIR-001"_s, u"7036"_s);
    const QDate today = office.scope.read(clockProvider)().toLocalTime().date();
    const QJsonObject doc{
        {u"type"_s, u"insights"_s},
        {u"title"_s, u"Analyse et contrôle"_s},
        {u"company"_s, u"OVRA"_s},
        {u"station"_s, u""_s},
        {u"from"_s, u"../../Documents/rapport"_s},
        {u"to"_s, today.toString(u"yyyy-MM-dd"_s)},
        {u"generatedAt"_s, u"2025-03-01T08:00:00Z"_s},
        {u"generatedBy"_s, u"Mireille Ehui"_s},
        {u"kpis"_s, QJsonArray()},
        {u"sections"_s, QJsonArray()},
        {u"alerts"_s,
         QJsonArray{QJsonObject{{u"level"_s, u"danger"_s}, {u"text"_s, u"Écart de caisse"_s}}}}};
    // Armed before the screen exists, because the screen asks for the analysis as soon as it opens
    // and would otherwise get the usual answer.
    office.control(
        u"/_standin/arm"_s,
        QJsonDocument(QJsonObject{{u"method"_s, u"GET"_s},
                                  {u"path"_s, u"/v1/ops/management-reports/insights"_s},
                                  {u"fault"_s, u"answer"_s},
                                  {u"status"_s, 200},
                                  {u"body"_s, QString::fromUtf8(QJsonDocument(doc).toJson())}})
            .toJson());
    TestWindow window(1280);
    auto* screen = new DashboardScreen(office.scope);
    window.setContent(screen);
    // The button is tested for null first, as it may not exist until the screen has built its
    // header.
    ASSERT_TRUE(waitUntil([&] { return screen->pdfButton() && screen->pdfButton()->isEnabled(); }));
    // Read before the events run on: the document may be made and saved by then.
    QTest::mouseClick(screen->pdfButton(), Qt::LeftButton, {},
                      screen->pdfButton()->rect().center());
    EXPECT_FALSE(screen->excelButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 30000));
    const QString name = u"OVRA-analyse-"_s + today.toString(u"yyyy-MM-dd"_s) + u".pdf"_s;
    ASSERT_EQ(downloads.files(), QStringList{name});
    // The folder named in the path must not have been created under the test's home.
    EXPECT_FALSE(QDir(downloads.home()).exists(u"Documents"_s));
    ASSERT_NE(window.toast(), nullptr);
    EXPECT_TRUE(showsText(window.toast(), u"Rapport d’analyse enregistré : "_s +
                                              QDir(downloads.folder()).filePath(name)));
    // Kept to look at: the first page rendered.
    QDir().mkpath(QStringLiteral(OVRA_TEST_OUTPUT_DIR));
    // Renders page 1 only, at a low resolution. The exit code also serves as a check that the
    // saved file can be read as a PDF, so pdftoppm has to be installed where the tests run.
    QProcess p;
    p.start(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"60"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s,
                            QDir(downloads.folder()).filePath(name),
                            QStringLiteral(OVRA_TEST_OUTPUT_DIR "/dashboard-analysis")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
}

// Makes pictures of both views and compares nothing.
TEST(DashboardScreen, Screenshots) {
    Office office(u"DIR-001"_s, u"7036"_s);
    for (const bool analysis : {true, false})
        shootEach(
            analysis ? u"dashboard-analysis"_s : u"dashboard-figures"_s,
            [&]() -> QWidget* {
                // A new screen is built at each call and its view is chosen before the wait, since
                // what counts as ready differs: a ReportBody for the analysis, a body that is not
                // a Panel for the figures.
                auto* screen = new DashboardScreen(office.scope);
                screen->setAnalysisView(analysis);
                waitUntil([&] {
                    return analysis ? qobject_cast<ReportBody*>(screen->body()) != nullptr
                                    : figuresShown(*screen);
                });
                return screen;
            },
            1400);
}

} // namespace
