// A sale made through the route table reloads, from the server, everything it changed: the
// day's departures, the departure sold on and its seats, the drawer and its movements, the
// day report. Each is looked for in what reached the stand-in, so that a reload left out fails.

#include "core/locations.h"
#include "core/providers.h"
#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/sales/qr_view.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

TEST(SaleInvalidationsRoute, ASaleReloadsEachThingItChanged) {
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    const QString id = u"dep-04"_s;
    auto* screen = f.open<SaleScreen>(loc::sell(id));
    ASSERT_NE(screen, nullptr);
    // What the home, the departures and the cash screens show, watched as they would be.
    QObject watcher;
    const QString day = f.scope.read(serviceDayProvider);
    const auto noop = [](const auto&) {};
    f.scope.watch(&watcher, departuresProvider, noop);
    f.scope.watch(&watcher, departureProvider(id), noop);
    f.scope.watch(&watcher, seatMapProvider(id), noop);
    f.scope.watch(&watcher, cashProvider, noop);
    f.scope.watch(&watcher, cashEntriesProvider, noop);
    f.scope.watch(&watcher, reportProvider(ReportQuery{.day = day, .station = false}), noop);
    ui::TextField* name = screen->form()->nameField();
    ASSERT_TRUE(waitUntil([&] { return name->isVisible(); }, 10000));
    name->lineEdit()->setFocus();
    name->lineEdit()->insert(u"Awa Traoré"_s);
    ui::Button* sell = screen->form()->sellButton();
    ASSERT_TRUE(waitUntil([&] { return sell->isEnabled(); }));
    // Everything loaded before the sale.
    QTest::qWait(300);
    drainEvents(5);

    const qint64 since = sharedStandin().lastRequest();
    sell->click();
    ui::OverlayHost* host = ui::OverlayHost::of(f.window.get());
    ASSERT_TRUE(waitUntil(
        [&] { return host->topRoute() && host->topRoute()->findChild<QrView*>(); }, 15000));
    ASSERT_EQ(sharedStandin().callsSince(since, u"POST"_s, u"/sales"_s).size(), 1);
    const QString departure = u"/v1/ops/departures/"_s + id;
    for (const QString& path :
         QStringList{u"/v1/ops/departures"_s, departure, departure + u"/seats"_s, u"/v1/ops/cash"_s,
                     u"/v1/ops/cash/entries"_s, u"/v1/ops/reports/day"_s}) {
        EXPECT_TRUE(waitUntil([&] {
            return !sharedStandin().callsSince(since, u"GET"_s, path).isEmpty();
        })) << "not reloaded after the sale: "
            << path.toStdString();
    }
}

} // namespace
