// The receipt of a sale made through the route table, driven from the keyboard: it opens with
// the keyboard on "Imprimer", so Enter prints; opened on a wide window then narrowed to a
// phone's, its footer rearranges and every button reads whole.

#include "core/locations.h"
#include "core/printing/printer_settings.h"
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

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

TEST(ReceiptRoute, EnterPrintsAndTheFooterFollowsTheWindowDownToAPhone) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    run(f.scope.notifier(printerSettingsProvider)
            ->setPrinter(SystemPrinter{u"ipp://guichet"_s, u"Guichet"_s}));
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
    ui::SheetRoute* receipt = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            receipt = host->topRoute();
            return receipt && receipt->findChild<QrView*>();
        },
        15000));
    auto* print = receipt->findChild<ui::Button*>(u"print"_s);
    ASSERT_NE(print, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == print; }))
        << "the keyboard is not on \"Imprimer\"";
    QTest::qWait(400); // the sheet's entrance

    // Narrowed to a phone's width: the footer takes two lines, no button cut.
    for (const QSize size : {QSize(360, 800), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        f.resizeTo(size);
        drainEvents(5);
        for (auto* b : receipt->findChildren<ui::Button*>()) {
            if (!b->isVisibleTo(receipt) || b->text().isEmpty())
                continue;
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            EXPECT_TRUE(uncut(b)) << b->text().toStdString();
        }
        f.shoot(f.window.get(), u"receipt-route-%1%2"_s.arg(size.width()).arg(pixelRatioSuffix()));
    }

    const qsizetype before = f.printing->directs.size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return f.printing->directs.size() == before + 1; }, 8000))
        << "Enter printed nothing";
    EXPECT_TRUE(waitUntil([&] { return print->text() == u"Réimprimer"_s; }));
}

} // namespace
