// The sale screen on the roads around a sale, in the window the route builds, against the
// stand-in: two sales taken offline in a row while the seat map's reload hangs get two seats,
// and a screen closed while its sale is on its way leaves the sale's end to touch nothing of it
// (run under the asan preset, a use after free would be reported).

#include "core/locations.h"
#include "core/offline/outbox.h"
#include "core/widgets/buttons.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/sales/receipt_sheet.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The signed-in window on a reset stand-in, and an open departure with free seats.
struct SaleDesk {
    SaleDesk()
        : f(sharedStandin()) {
        f.control(u"/_standin/reset"_s, {});
        EXPECT_TRUE(f.signIn(agents::guichetOpen));
        const QString today = sharedStandin().state()[u"today"_s].toString();
        for (const Departure& d : run(f.scope.read(opsRepositoryProvider)->departures(today)))
            if (d.status.isOpen() && !d.destinations.isEmpty() && d.sold + 3 < d.capacity) {
                id = d.id;
                break;
            }
        EXPECT_FALSE(id.isEmpty());
    }
    SaleScreen* open() {
        auto* screen = f.open<SaleScreen>(loc::sell(id), 10000);
        EXPECT_TRUE(screen);
        EXPECT_TRUE(screen &&
                    waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000));
        drainEvents(10);
        return screen;
    }
    void arm(const QString& method, const QString& path, const QString& fault, int holdMs = 0,
             int times = 1) {
        QJsonObject armed{
            {u"method"_s, method}, {u"path"_s, path}, {u"fault"_s, fault}, {u"times"_s, times}};
        if (holdMs > 0)
            armed.insert(u"holdMs"_s, holdMs);
        EXPECT_GE(f.control(u"/_standin/arm"_s, armed)[u"armed"_s].toInt(), 1);
    }
    static void name(SaleScreen* screen, const QString& text) {
        QLineEdit* edit = screen->form()->nameField()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
    }
    // The receipt shown, once it is; its sheet then goes by "Nouveau billet".
    std::optional<Receipt> receiptThenNext() {
        std::optional<Receipt> r;
        if (!waitUntil(
                [&] {
                    if (auto* pass = f.window->findChild<TicketPass*>())
                        r = pass->receipt();
                    return r.has_value();
                },
                15000))
            return std::nullopt;
        QAbstractButton* again = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                again = f.window->findChild<QAbstractButton*>(u"newTicket"_s);
                return again && again->isVisible();
            },
            5000));
        QTest::qWait(350); // the sheet at rest
        click(again);
        EXPECT_TRUE(waitUntil([&] { return f.window->findChild<TicketPass*>() == nullptr; }));
        return r;
    }

    AppFrame f;
    QString id;
};

TEST(SaleOffline, TwoSalesInARowWhileTheMapsReloadHangsGetTwoSeats) {
    SaleDesk d;
    SaleScreen* screen = d.open();
    ASSERT_TRUE(screen);
    // The map's reloads hang from here on, and no sale gets its answer: each takes the
    // offline road.
    d.arm(u"GET"_s, u"/v1/ops/departures/"_s + d.id + u"/seats"_s, u"hang"_s, 12000, 4);
    d.arm(u"POST"_s, u"/v1/ops/sales"_s, u"drop"_s, 0, 4);
    SaleDesk::name(screen, u"Awa Traoré"_s);
    click(screen->form()->sellButton());
    const std::optional<Receipt> first = d.receiptThenNext();
    ASSERT_TRUE(first && first->offline);

    SaleDesk::name(screen, u"Issa Bamba"_s);
    click(screen->form()->sellButton());
    const std::optional<Receipt> second = d.receiptThenNext();
    ASSERT_TRUE(second && second->offline);
    ASSERT_TRUE(first->seat && second->seat);
    EXPECT_NE(*first->seat, *second->seat) << "one seat sold twice";
    const QList<PendingSale> queued = d.f.scope.read(outboxProvider).sales;
    ASSERT_EQ(queued.size(), 2);
    EXPECT_NE(queued[0].seat, queued[1].seat);
    // Nothing is left waiting on the stand-in for the next test.
    d.f.control(u"/_standin/reset"_s, {});
}

// The agent leaves the sale screen while its sale is on its way; the answer comes after.
struct ClosedMidSale {
    const char* name;
    QString fault; // of the sale's POST
};

class SaleScreenClosedMidSale : public testing::TestWithParam<ClosedMidSale> {};

TEST_P(SaleScreenClosedMidSale, TheSalesEndTouchesNothingOfIt) {
    SaleDesk d;
    QPointer<SaleScreen> screen = d.open();
    ASSERT_TRUE(screen);
    const qint64 sales = sharedStandin().state()[u"sales"_s].toInteger();
    d.arm(u"POST"_s, u"/v1/ops/sales"_s, GetParam().fault, 1500);
    SaleDesk::name(screen, u"Awa Traoré"_s);
    click(screen->form()->sellButton());
    ASSERT_TRUE(screen->flow()->busy());
    d.f.router().go(loc::cash());
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }, 5000)) << "the screen is gone";
    QTest::qWait(2500); // the answer, or the end of the wait, comes to a flow that is gone
    drainEvents(10);
    const qint64 now = sharedStandin().state()[u"sales"_s].toInteger();
    EXPECT_EQ(now, sales + 1) << "the stand-in handled it before answering, or not at all";
}

INSTANTIATE_TEST_SUITE_P(Sales, SaleScreenClosedMidSale,
                         testing::Values(ClosedMidSale{"soldLate", u"slow"_s},
                                         ClosedMidSale{"unansweredLate", u"hang"_s}),
                         [](const testing::TestParamInfo<ClosedMidSale>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
