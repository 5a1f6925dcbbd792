// A management report of many columns, opened through the route table at a desk's widths: its
// dates, times and figures read whole (the table scrolls sideways rather than cut them); only
// free text gives way.

#include "core/locations.h"
#include "core/widgets/data_grid.h"
#include "features/reports/management_reports_screen.h"
#include "features/reports/report_body.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// One column as the wire carries it. The kind decides how the cells below it are written, so 6000
// under "money" becomes an amount.
QJsonObject column(const QString& label, const QString& kind) {
    return {{u"label"_s, label}, {u"kind"_s, kind}};
}

// A sales report as a server may send it: eight columns, the sale's time among them.
QJsonObject salesReport() {
    QJsonArray rows;
    // The index fills one digit of the time and of the ticket: row 3 reads 07:03, KEL-8RT33 and
    // 7500. An index of 10 would give the invalid time 07:010, so keep to ten rows.
    for (int i = 0; i < 6; ++i)
        rows.append(QJsonArray{u"2026-12-17T07:0%1:00Z"_s.arg(i), u"KEL-8RT3%1"_s.arg(i),
                               u"Adjamé → Bouaké"_s, u"Awa Traoré"_s, u"Didier Kouassi"_s,
                               u"Espèces"_s, 1, 6000 + i * 500});
    return {{u"type"_s, u"summary"_s},
            {u"title"_s, u"Ventes"_s},
            {u"company"_s, u"OVRA"_s},
            {u"station"_s, u"Abidjan Adjamé"_s},
            {u"from"_s, u"2026-12-17"_s},
            {u"to"_s, u"2026-12-17"_s},
            {u"generatedAt"_s, u"2026-12-17T08:00:00Z"_s},
            {u"generatedBy"_s, u"Mireille Ehui"_s},
            {u"kpis"_s, QJsonArray()},
            {u"sections"_s,
             QJsonArray{QJsonObject{
                 {u"title"_s, u"Détail"_s},
                 {u"note"_s, QJsonValue()},
                 {u"columns"_s,
                  QJsonArray{column(u"Vendu le"_s, u"datetime"_s), column(u"Ticket"_s, u"text"_s),
                             column(u"Ligne"_s, u"text"_s), column(u"Passager"_s, u"text"_s),
                             column(u"Agent"_s, u"text"_s), column(u"Paiement"_s, u"text"_s),
                             column(u"Places"_s, u"int"_s), column(u"Montant"_s, u"money"_s)}},
                 {u"rows"_s, rows},
                 {u"total"_s, QJsonValue()}}}},
            {u"alerts"_s, QJsonArray()}};
}

TEST(ReportColumnsRoute, TimesAndFiguresReadWholeAtADesk) {
    for (const int width : {1280, 1440}) {
        SCOPED_TRACE(width);
        // Each width gets a frame of its own, so column widths worked out at 1280 cannot carry
        // over to 1440.
        AppFrame f(sharedStandin(), {width, 900});
        ASSERT_TRUE(f.signIn(agents::direction));
        // Armed before the screen is opened, so that its request for this path is answered with
        // the eight-column report.
        f.control(
            u"/_standin/arm"_s,
            QJsonObject{{u"method"_s, u"GET"_s},
                        {u"path"_s, u"/v1/ops/management-reports/summary"_s},
                        {u"fault"_s, u"answer"_s},
                        {u"status"_s, 200},
                        {u"body"_s, QString::fromUtf8(QJsonDocument(salesReport()).toJson())}});
        auto* screen = f.open<ManagementReportScreen>(loc::managementReport(u"summary"_s));
        ASSERT_NE(screen, nullptr);
        DataGrid* grid = nullptr;
        // The grid may not exist until the answer has arrived, so each try looks it up again. The
        // lambda captures `grid` by reference, which leaves the found grid in it for the checks
        // below.
        ASSERT_TRUE(waitUntil(
            [&] {
                grid = screen->findChild<DataGrid*>();
                return grid && grid->isVisible() && grid->rowCount() > 0;
            },
            8000));
        drainEvents(5);
        // Stops on another column count, because the indexes below would then point at other
        // columns.
        ASSERT_EQ(grid->columns().size(), 8);
        // Column 0 is the sale's time, 6 the places and 7 the amount. An empty list means that
        // none of their cells is cut; columns 1 to 5 are text and may be.
        EXPECT_EQ(cellsCut(grid, {0, 6, 7}), QStringList());
        f.shoot(f.window.get(), u"report-columns-route-%1"_s.arg(width));
    }
}

} // namespace
