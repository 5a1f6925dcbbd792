// The mail counter's screens reached as the agent does (signed in, through the route table):
// the delivery sheet's payment switch, a double click on the registration, and the search box
// that takes the scanner's codes back after a return from a parcel.

#include "core/locations.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/mail/mail_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_form.h"
#include "features/mail/parcel_scan.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/window.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

SheetLayout* topSheet(AppFrame& f, int timeoutMs = 10000) {
    OverlayHost* host = OverlayHost::of(f.window.get());
    if (!waitUntil([&] { return host->topRoute() != nullptr; }, timeoutMs))
        return nullptr;
    SheetRoute* r = host->topRoute();
    waitUntil([r] { return r->frame()->geometry() == r->targetFrameGeometry(); }, 1000);
    return qobject_cast<SheetLayout*>(r->content());
}

void typeInto(TextField* field, const QString& text) {
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    field->lineEdit()->insert(text);
}

// A port-dû parcel waiting at this counter: "Wave" clicked in its delivery sheet shows as chosen
// and is what the delivery sends.
TEST(MailRoutes, TheDeliverySheetShowsThePaymentItSends) {
    Standin standin({u"--authorize-all-devices"_s});
    AppFrame f(standin);
    ASSERT_TRUE(f.signIn(agents::courrier));
    auto* screen = f.open<ParcelDetailScreen>(loc::parcel(u"CL-W9M3FX"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->parcel().has_value(); }));
    ASSERT_TRUE(screen->parcel()->dueOnDelivery());
    QAbstractButton* deliver = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (deliver = findButton(screen, u"Remettre au destinataire"_s)) != nullptr; }));
    click(deliver);
    SheetLayout* sheet = topSheet(f);
    ASSERT_NE(sheet, nullptr);
    auto* methods = sheet->findChild<SegmentedBase*>();
    ASSERT_NE(methods, nullptr);
    EXPECT_EQ(methods->labels(), (QStringList{u"Espèces"_s, u"Wave"_s, u"Orange"_s}));
    EXPECT_EQ(methods->selectedIndex(), 0);
    QTest::mouseClick(methods, Qt::LeftButton, {}, methods->segmentRect(1).center());
    EXPECT_EQ(methods->selectedIndex(), 1) << "Wave clicked, another method shown";
    f.shoot(sheet->window(), u"route-deliver-wave"_s);

    // Sent with a code that is never a withdrawal code (those have four digits from 1000):
    // refused, but the body shows the method the sheet shows.
    const qint64 since = standin.lastRequest();
    typeInto(sheet->findChild<TextField*>(u"withdrawalCode"_s), u"0000"_s);
    QAbstractButton* ok = findButton(sheet, u"Encaisser et remettre"_s);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(ok->isEnabled());
    click(ok);
    auto* error = sheet->findChild<RichLabel*>(u"deliverError"_s);
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    const QList<QJsonObject> posts = standin.callsSince(since, u"POST"_s, u"/deliver"_s);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0][u"body"_s].toString().contains(uR"("method":"WAVE")"_s))
        << posts[0][u"body"_s].toString().toStdString();
    EXPECT_EQ(methods->selectedIndex(), 1);
}

// A double click on "Enregistrer le colis": one parcel, and the sheet with its withdrawal code
// stays for the receipt to be printed.
TEST(MailRoutes, ADoubleClickOnTheRegistrationKeepsTheRegisteredSheet) {
    Standin standin({u"--authorize-all-devices"_s});
    for (int gapMs : {80, 150}) {
        SCOPED_TRACE(gapMs);
        AppFrame f(standin);
        ASSERT_TRUE(f.signIn(agents::courrier));
        auto* form = f.open<ParcelFormScreen>(loc::mailNew());
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !form->destinationRows().isEmpty(); }));
        for (ChoiceRow* r : form->destinationRows())
            if (r->titleLabel()->text() == u"Bouaké"_s)
                click(r);
        typeInto(form->field(u"senderName"_s), u"Aya Konan"_s);
        typeInto(form->field(u"senderPhone"_s), u"07 07 11 12 22"_s);
        typeInto(form->field(u"recipientName"_s), u"Issa Bamba"_s);
        typeInto(form->field(u"recipientPhone"_s), u"05 05 33 44 55"_s);
        Button* submit = form->submitButton();
        ASSERT_TRUE(submit->isEnabled());
        ASSERT_EQ(submit->text(), u"Enregistrer le colis"_s);
        drainEvents();
        OverlayHost* host = OverlayHost::of(f.window.get());
        ASSERT_TRUE(waitUntil([&] { return !host->isShielding(); }, 2000));
        const qint64 since = standin.lastRequest();

        QWidget* top = f.window.get();
        const QPoint at = submit->mapTo(top, submit->rect().center());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        QTest::qWait(int(std::max<qint64>(0, gapMs - clock.elapsed())));
        ASSERT_LT(clock.elapsed(), QApplication::doubleClickInterval())
            << "the machine was too slow to time the second click";
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        SheetLayout* sheet = topSheet(f, 15000);
        ASSERT_NE(sheet, nullptr);
        auto state = host->topRoute()->state();
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        drainEvents();
        EXPECT_FALSE(state->done) << "the second click closed the registered sheet";
        EXPECT_EQ(sheet->titleLabel()->text(), u"Colis enregistré"_s);
        EXPECT_NE(findButton(sheet, u"Reçu expéditeur"_s), nullptr);
        EXPECT_EQ(standin.callsSince(since, u"POST"_s, u"/v1/ops/parcels"_s).size(), 1);
        EXPECT_EQ(qobject_cast<ParcelFormScreen*>(f.page()), form) << "the app left the form";
        click(findButton(sheet, u"Terminé"_s));
        EXPECT_TRUE(state->done);
    }
}

// The counter's search box takes a scanned code at once on arrival and again after "Retour"
// from a parcel.
TEST(MailRoutes, TheSearchBoxHasTheFocusAgainAfterReturningFromAParcel) {
    AppFrame f(sharedStandin());
    ASSERT_TRUE(f.signIn(agents::courrier));
    auto* counter = f.open<MailScreen>(loc::mail());
    ASSERT_NE(counter, nullptr);
    QLineEdit* search = counter->searchField()->lineEdit();
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }));

    auto* parcel = f.open<ParcelDetailScreen>(loc::parcel(u"CL-4K7M2Q"_s));
    ASSERT_NE(parcel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return parcel->parcel().has_value(); }));
    QAbstractButton* back = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (back = findButton(parcel, u"Retour"_s)) != nullptr; }));
    click(back);
    ASSERT_TRUE(waitUntil([&] { return f.page() == counter; }));
    EXPECT_TRUE(waitUntil([&] { return search->hasFocus(); }, 2000))
        << "the scanner would type into "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
    // A scanned code goes straight in and opens its parcel.
    QTest::keyClicks(search, u"CL-4K7M2Q"_s);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<ParcelDetailScreen*>(f.page()) != nullptr; }));
}

// A parcel scanned again onto the coach is neither a success nor a fault: its toast has the
// neutral tone and its information mark, not the success check of the first scan.
TEST(MailRoutes, AParcelScannedAgainIsToldInTheNeutralTone) {
    AppFrame f(sharedStandin());
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::courrier));
    auto* screen = f.open<ParcelLoadScreen>(loc::mailLoad(u"dep-07"_s));
    ASSERT_NE(screen, nullptr);
    QLineEdit* edit = screen->scanBar()->field()->lineEdit();
    OverlayHost* host = OverlayHost::of(f.window.get());
    const auto scan = [&](const QString& code) -> SnackBar* {
        SnackBar* before = host->currentToast();
        // What the reader types goes where the keyboard is: the scan field.
        waitUntil([&] { return edit->isEnabled(); });
        edit->setFocus();
        QTest::keyClicks(edit, code);
        QTest::keyClick(edit, Qt::Key_Return);
        waitUntil([&] { return host->currentToast() && host->currentToast() != before; });
        return host->currentToast() != before ? host->currentToast() : nullptr;
    };
    SnackBar* first = scan(u"CL-4K7M2Q"_s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->message(), u"Chargé : CL-4K7M2Q pour Bouaké"_s);
    EXPECT_EQ(first->tone(), ToastTone::success);
    SnackBar* again = scan(u"CL-4K7M2Q"_s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->message(), u"CL-4K7M2Q est déjà enregistré"_s);
    EXPECT_EQ(again->tone(), ToastTone::neutral);
    EXPECT_FALSE(again->isError());
    QTest::qWait(300); // its fade
    // What is drawn: the mark is in the neutral grey, not in the success green.
    const QImage shot = again->grab().toImage();
    bool green = false;
    bool grey = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < std::min(shot.width(), 48); ++x) {
            const QColor c = shot.pixelColor(x, y);
            green = green || (c.green() > 150 && c.red() < 80);
            grey = grey || (c.red() > 180 && std::abs(c.red() - c.blue()) < 24);
        }
    EXPECT_TRUE(grey) << "no neutral mark";
    EXPECT_FALSE(green) << "the success check";
    f.shoot(f.window.get(), u"mail-route-already-toast"_s);
    f.control(u"/_standin/reset"_s, {});
}

} // namespace
