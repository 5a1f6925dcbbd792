// A double click on the sale screen's confirming button, in the whole window signed in as a
// ticket agent against the stand-in: one sale, and the receipt stays for the agent to close.

#include "core/locations.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

qsizetype salePostsSince(qint64 since) {
    return sharedStandin().callsSince(since, u"POST"_s, u"/ops/sales"_s).size();
}

TEST(SaleScreenDoubleClick, SellsOnceAndTheReceiptStaysUntilTheAgentClosesIt) {
    for (int gapMs : {80, 150}) {
        SCOPED_TRACE(gapMs);
        AppFrame f(sharedStandin());
        ASSERT_TRUE(f.signIn(agents::guichetOpen));
        const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
        const auto repo = f.scope.read(opsRepositoryProvider);
        QString departureId;
        // More than three seats must be left: with a capacity of 50, 46 sold passes (49 < 50) and
        // 47 does not.
        for (const Departure& d : run(repo->departures(today)))
            if (d.status.isOpen() && !d.destinations.isEmpty() && d.sold + 3 < d.capacity) {
                departureId = d.id;
                break;
            }
        ASSERT_FALSE(departureId.isEmpty());
        auto* screen = f.open<SaleScreen>(loc::sell(departureId));
        ASSERT_NE(screen, nullptr);
        SaleFormView* form = screen->form();
        ui::TextField* name = form->nameField();
        ASSERT_TRUE(waitUntil([&] { return name->isVisible(); }));
        name->lineEdit()->setFocus();
        name->lineEdit()->selectAll();
        name->lineEdit()->insert(u"Awa Traoré"_s);
        ui::Button* sell = form->sellButton();
        ASSERT_TRUE(waitUntil([&] { return sell->isEnabled() && sell->isVisible(); }));
        EXPECT_EQ(sell->text(), u"Encaisser et imprimer"_s);
        ui::OverlayHost* host = ui::OverlayHost::of(f.window.get());
        // The shield has to be down before the mark and the timer are taken, or this wait would
        // eat into the gap between the clicks.
        ASSERT_TRUE(waitUntil([&] { return !host->isShielding(); }, 2000));
        const qint64 mark = sharedStandin().lastRequest();

        QWidget* top = f.window.get();
        // Fixed in window coordinates before the sale starts, so the second click hits the same
        // spot even when a sheet covers the button by then.
        const QPoint at = sell->mapTo(top, sell->rect().center());
        QElapsedTimer since;
        since.start();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        // Waits only for what is left of the gap: if the first click took 30 ms of 80, 50 remain.
        // The max keeps the wait from going negative when it took longer than the gap.
        QTest::qWait(int(std::max<qint64>(0, gapMs - since.elapsed())));
        ASSERT_LT(since.elapsed(), QApplication::doubleClickInterval())
            << "the machine was too slow to time the second click";
        const bool openAtSecond = host->topRoute() != nullptr;
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }, 15000));
        ui::SheetRoute* receipt = host->topRoute();
        auto state = receipt->state();
        // Past a double click's time the receipt is still there.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        drainEvents();
        EXPECT_FALSE(state->done) << "the second click dismissed the receipt (sheet open at the "
                                     "second click: "
                                  << openAtSecond << ")";
        EXPECT_EQ(host->topRoute(), receipt);
        auto* sheet = qobject_cast<ui::SheetLayout*>(receipt->content());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->titleLabel()->text(), u"Billet émis"_s);
        EXPECT_EQ(salePostsSince(mark), 1);
        // It goes when the agent closes it.
        auto* done = sheet->findChild<ui::Button*>(u"done"_s);
        ASSERT_NE(done, nullptr);
        QTest::mouseClick(done, Qt::LeftButton);
        EXPECT_TRUE(state->done);
    }
}

} // namespace
