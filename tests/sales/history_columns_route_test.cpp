// The sales history's table as the station chief reaches it: a cancelled ticket's code beside
// its badge, the departure's time and the amounts read whole at every desk width and in both
// themes, while the passenger's name gives way.

#include "core/locations.h"
#include "core/theme_mode.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "features/sales/sales_history_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>
#include <vector>

#include <QJsonArray>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QJsonObject soldRow(const QString& id, const QString& code, const QString& status,
                    const QString& name, qint64 amount, const QString& method) {
    return {{u"id"_s, id},
            {u"code"_s, code},
            {u"status"_s, status},
            {u"createdAt"_s, u"2026-03-18T07:05:00.000Z"_s},
            {u"departure"_s, QJsonObject{{u"departureAt"_s, u"2026-03-18T08:30:00.000Z"_s},
                                         {u"number"_s, 12},
                                         {u"mode"_s, u"HEURE_FIXE"_s}}},
            {u"free"_s, false},
            {u"passengers"_s,
             QJsonArray{QJsonObject{
                 {u"seat"_s, u"14"_s}, {u"name"_s, name}, {u"destination"_s, u"Yamoussoukro"_s}}}},
            {u"amount"_s, amount},
            {u"reprints"_s, 0},
            {u"method"_s, method},
            {u"agent"_s, u"Didier Kouassi"_s}};
}

// The table in force: the one it replaced may still wait, hidden, for its disposal.
ui::DataGrid* salesGrid(SalesHistoryScreen* screen, int columns) {
    // Row and column counts tell a loaded table of the wanted scope from one still empty or still
    // showing the other scope. Null means "not yet", so the caller polls with it.
    ui::DataGrid* grid = screen->grid();
    return grid && grid->isVisible() && grid->rowCount() == 2 && grid->columns().size() == columns
               ? grid
               : nullptr;
}

TEST(HistoryColumnsRoute, TheCodeTheDepartureAndTheAmountReadWholeAtEachWidth) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::chefGare));
    // The server's answer for every period and scope: a cancelled sale and a long name.
    const QJsonObject answer{{u"items"_s, QJsonArray{soldRow(u"r1"_s, u"KEL-AAAAA"_s, u"ANNULEE"_s,
                                                             u"Awa Traoré"_s, 6500, u"CASH"_s),
                                                     soldRow(u"r2"_s, u"KEL-BBBBB"_s, u"VALIDE"_s,
                                                             u"Fatoumata Ehui-Kouadio N’Guessan"_s,
                                                             119500, u"ORANGE"_s)}},
                             {u"total"_s, 2},
                             {u"page"_s, 1},
                             {u"pageSize"_s, 20},
                             {u"totals"_s, QJsonObject{{u"amount"_s, 119500}}}};
    // Armed before the screen opens so that its first load already gets these two rows. The totals
    // hold 119500, the amount of the valid sale alone, without the 6500 of the cancelled one.
    f.control(u"/_standin/arm"_s,
              QJsonObject{{u"method"_s, u"GET"_s},
                          {u"path"_s, u"/v1/ops/sales"_s},
                          {u"fault"_s, u"answer"_s},
                          {u"status"_s, 200},
                          {u"times"_s, 100},
                          {u"body"_s, QString::fromUtf8(QJsonDocument(answer).toJson())}});
    auto* screen = f.open<SalesHistoryScreen>(loc::history());
    ASSERT_NE(screen, nullptr);
    // Own sales come first because the screen starts on them: only the second pass clicks the
    // scope control.
    for (const bool station : {false, true}) {
        // Heure, Ticket, Passager, Départ, Montant, (Vendu par), the reprint.
        const int columns = station ? 7 : 6;
        if (station) {
            ui::SegmentedBase* scope = screen->scopeControl();
            ASSERT_NE(scope, nullptr);
            QTest::mouseClick(scope, Qt::LeftButton, {}, scope->segmentRect(1).center());
        }
        for (const ThemeMode theme : {ThemeMode::light, ThemeMode::dark}) {
            run(f.scope.notifier(themeModeProvider)->set(theme));
            // Seven columns need more room than six: below 1280 px the station's sales
            // are a list.
            const std::vector<int> widths =
                station ? std::vector<int>{1280, 1440} : std::vector<int>{900, 1100, 1280, 1440};
            for (const int width : widths) {
                SCOPED_TRACE(QStringLiteral("%1 %2 %3")
                                 .arg(station ? u"station"_s : u"own"_s)
                                 .arg(theme == ThemeMode::dark ? u"dark"_s : u"light"_s)
                                 .arg(width)
                                 .toStdString());
                f.resizeTo({width, 900});
                ui::DataGrid* grid = nullptr;
                // The lambda stores the grid as it tests it, so success leaves a non-null pointer
                // for the checks below. The lookup is done anew in each round because the table
                // may have been replaced.
                ASSERT_TRUE(waitUntil([&] { return (grid = salesGrid(screen, columns)); }, 8000));
                drainEvents(5);
                // Indexes 1, 3 and 4 are the ticket, the departure and the amount; 2, the
                // passenger, is left out because it may be shortened. The seller's column comes
                // after the amount, so the indexes hold for six columns and for seven.
                EXPECT_EQ(cellsCut(grid, {1, 3, 4}), QStringList());
                EXPECT_TRUE(uncut(grid)) << "the table runs past its page";
                f.shoot(f.window.get(), u"history-columns-%1-%2-%3%4"_s
                                            .arg(station ? u"station"_s : u"own"_s,
                                                 theme == ThemeMode::dark ? u"dark"_s : u"light"_s)
                                            .arg(width)
                                            .arg(pixelRatioSuffix()));
            }
        }
    }
    run(f.scope.notifier(themeModeProvider)->set(ThemeMode::light));
    f.control(u"/_standin/reset"_s, {});
}

} // namespace
