// A toast over the receipt of a sale, as the agent meets it when the printer fails: it keeps
// clear of the ticket's QR and of the sheet's buttons on the short windows of a screen at
// 200 % (1280 by 800 pixels give 640 by 400) as on a desk.

#include "core/locations.h"
#include "core/printing/printer_settings.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/sales/qr_view.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Sells a ticket at five window sizes, prints it on a printer made to fail, and checks by
// rectangles that the resulting toast covers neither the QR nor a button. inWindow puts widgets
// with different parents into the coordinates of their window, without which the rectangles could
// not be compared. The checks wait for the sheet's entrance and the toast's fade, since positions
// taken during an animation would not be the final ones.
QRect inWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

TEST(ReceiptToastRoute, APrinterFailureIsToldClearOfTheQrAndTheButtons) {
    for (const QSize size :
         {QSize(640, 400), QSize(720, 450), QSize(960, 540), QSize(360, 640), QSize(1280, 800)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // A new frame for each size: the sale, the printer setting and the toast start afresh
        // every time.
        AppFrame f(sharedStandin(), size);
        ASSERT_TRUE(f.signIn(agents::guichetOpen));
        // A system printer that fails.
        run(f.scope.notifier(printerSettingsProvider)
                ->setPrinter(SystemPrinter{u"ipp://guichet"_s, u"Guichet"_s}));
        f.printing->directThrows = true;
        auto* screen = f.open<SaleScreen>(loc::sell(u"dep-04"_s));
        ASSERT_NE(screen, nullptr);
        ui::TextField* name = screen->form()->nameField();
        ASSERT_TRUE(waitUntil([&] { return name->isVisible(); }));
        name->lineEdit()->setFocus();
        name->lineEdit()->insert(u"Awa Traoré"_s);
        ui::Button* sell = screen->form()->sellButton();
        ASSERT_TRUE(waitUntil([&] { return sell->isEnabled(); }));
        sell->click();
        ui::OverlayHost* host = ui::OverlayHost::of(f.window.get());
        QrView* qr = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Other sheets may be on top, or none, while the sale goes through. Only a top
                // sheet that holds a QR is taken for the receipt, so it is read again at each
                // poll.
                ui::SheetRoute* top = host->topRoute();
                qr = top ? top->findChild<QrView*>() : nullptr;
                return qr != nullptr;
            },
            15000));
        ui::SheetRoute* receipt = host->topRoute();
        QTest::qWait(400); // the sheet's entrance
        auto* print = receipt->findChild<ui::Button*>(u"print"_s);
        ASSERT_NE(print, nullptr);
        print->click();
        ASSERT_TRUE(waitUntil([&] { return host->currentToast() != nullptr; }, 10000));
        ui::SnackBar* toast = host->currentToast();
        EXPECT_TRUE(toast->isError());
        QTest::qWait(300); // its fade
        drainEvents();
        const QRect at = inWindow(toast);
        EXPECT_TRUE(f.window->rect().contains(at)) << "the toast leaves the window";
        // The part of the QR that shows.
        const QRect code = inWindow(qr).intersected(inWindow(receipt->frame()));
        // On a short window the QR may be partly or wholly scrolled out of the sheet's frame. The
        // hidden part does not count, and an empty rectangle intersects nothing.
        EXPECT_FALSE(at.intersects(code)) << "over the ticket's QR";
        for (auto* b : receipt->findChildren<ui::Button*>()) {
            // Hidden buttons still have a geometry, which the toast may cover freely.
            if (b->isVisibleTo(receipt)) {
                EXPECT_FALSE(at.intersects(inWindow(b))) << b->text().toStdString();
            }
        }
        f.shoot(f.window.get(), u"receipt-toast-%1x%2%3"_s.arg(size.width())
                                    .arg(size.height())
                                    .arg(pixelRatioSuffix()));
    }
}

} // namespace
