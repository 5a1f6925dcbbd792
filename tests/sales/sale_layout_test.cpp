// The sale screen at the window sizes an agent meets, in both themes: its main button in view
// and whole, no minimum height forced on the window, payment labels whole, toasts clear of the
// button; its keyboard rules (the name first, then the phone; the name again after "Nouveau
// billet"); and its pictures at each width.

#include "core/locations.h"
#include "core/session.h"
#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "sales/shell_pictures.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QString openDeparture(Office& office) {
    const QString today = office.standinState()[u"today"_s].toString();
    for (const Departure& d : run(office.repo()->departures(today)))
        if (d.status.isOpen() && !d.destinations.isEmpty() && d.sold + 3 < d.capacity)
            return d.id;
    // An empty id means that no departure qualified; callers assert on it before opening a screen.
    return {};
}

struct Size {
    int width;
    int height;
};

// Gives 360x640 for Size{360, 640}. It ends the test's name, where gtest allows no spaces or
// dashes, and opens the failure messages.
std::string sizeName(const testing::TestParamInfo<Size>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class SaleSizes : public testing::TestWithParam<Size> {
protected:
    // Runs even when an ASSERT leaves the test early in the dark pass, so the next test starts in
    // light.
    ~SaleSizes() override { ThemeController::instance().setBrightness(Brightness::light); }
};

TEST_P(SaleSizes, TheMainButtonIsInViewAndNothingIsCut) {
    const Size size = GetParam();
    Office office(u"ADJ-G02"_s, u"2581"_s);
    const QString id = openDeparture(office);
    ASSERT_FALSE(id.isEmpty());
    // The window and its screen are made anew in each pass, after the theme is set, so neither
    // pass inherits a toast or typed text from the other.
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        const std::string where =
            sizeName({size, 0}) + (b == Brightness::dark ? " dark" : " light");
        TestWindow window(size.width, size.height);
        auto* screen = new SaleScreen(office.scope, id);
        window.setContent(screen);
        ASSERT_TRUE(waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000));
        drainEvents(10);
        // The sale needs a passenger name: without it the check below that the button is enabled
        // would not hold.
        screen->form()->nameField()->setText(u"Awa Traoré"_s);
        drainEvents(5);

        Button* sell = screen->form()->sellButton();
        EXPECT_TRUE(wholeInView(sell)) << where;
        EXPECT_TRUE(sell->isEnabled()) << where;
        EXPECT_GE(sell->width(), sell->sizeHint().width()) << where << ": its label is cut";
        // The window may be made as short as the bar with the button.
        EXPECT_LE(window.widget()->minimumSizeHint().height(), 120) << where;
        EXPECT_EQ(textsCutOff(screen), QStringList()) << where;
        for (QAbstractButton* option :
             screen->findChildren<QAbstractButton*>(QRegularExpression(u"^pay:"_s))) {
            EXPECT_GE(option->width(), option->sizeHint().width())
                << where << ": " << option->objectName().toStdString();
        }

        // An error toast leaves the button free.
        toast(screen, u"Connexion impossible : vérifiez le réseau puis réessayez."_s, true);
        drainEvents(5);
        SnackBar* bar = window.toast();
        ASSERT_TRUE(bar) << where;
        // Both boxes are mapped to the window's coordinates, since widgets with different parents
        // cannot be compared by their own positions.
        const QRect toastBox(bar->mapTo(window.widget(), QPoint(0, 0)), bar->size());
        const QRect sellBox(sell->mapTo(window.widget(), QPoint(0, 0)), sell->size());
        EXPECT_FALSE(toastBox.intersects(sellBox)) << where;
        if (QWidget* foot = screen->findChild<QWidget*>(u"bottomBar"_s);
            foot && foot->isVisible()) {
            // QRect::bottom() is top + height - 1: a toast resting on a bar at y 560 has its
            // bottom at 559.
            EXPECT_LE(toastBox.bottom(), foot->mapTo(window.widget(), QPoint(0, 0)).y()) << where;
        }
    }
}

// The widths 360 and 1280 each come at two heights, so that a short window is tried in a narrow
// and in a wide layout.
INSTANTIATE_TEST_SUITE_P(Windows, SaleSizes,
                         testing::Values(Size{360, 640}, Size{360, 480}, Size{720, 600},
                                         Size{900, 700}, Size{1280, 800}, Size{1280, 600},
                                         Size{1440, 900}),
                         sizeName);

TEST(SaleKeyboard, TheNameIsFocusedFirstAndTabGoesToThePhone) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    const QString id = openDeparture(office);
    ASSERT_FALSE(id.isEmpty());
    for (const int width : {400, 900, 1280}) {
        TestWindow window(width, 900);
        // A widget reports hasFocus() only in the active window.
        window.widget()->activateWindow();
        auto* screen = new SaleScreen(office.scope, id);
        window.setContent(screen);
        ASSERT_TRUE(waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000));
        QLineEdit* name = screen->form()->nameField()->lineEdit();
        EXPECT_TRUE(waitUntil([&] { return name->hasFocus(); }, 2000)) << width;
        // The key goes to whatever holds the focus, as a real key press would, so a wrong first
        // focus also shows in the next check.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), screen->form()->phoneField()->lineEdit()) << width;
    }
}

TEST(SaleKeyboard, AfterNouveauBilletTheNameHasTheFocus) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    const QString id = openDeparture(office);
    ASSERT_FALSE(id.isEmpty());
    TestWindow window(900, 900);
    window.widget()->activateWindow();
    auto* screen = new SaleScreen(office.scope, id);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000));
    screen->form()->nameField()->setText(u"Awa Traoré"_s);
    drainEvents();
    click(screen->form()->sellButton());
    ASSERT_TRUE(waitUntil([&] { return window.topSheet() != nullptr; }, 10000));
    QAbstractButton* again = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Looked up afresh at each poll, because the sheet can be up before its button is
            // there and visible.
            again = window.topSheet()->findChild<QAbstractButton*>(u"newTicket"_s);
            return again && again->isVisible();
        },
        5000));
    QTest::qWait(350); // the sheet at rest
    click(again);
    // The focus is checked only once the sheet has gone.
    ASSERT_TRUE(waitUntil([&] { return window.topSheet() == nullptr; }, 5000));
    QLineEdit* name = screen->form()->nameField()->lineEdit();
    EXPECT_TRUE(waitUntil([&] { return name->hasFocus(); }, 2000));
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(office.navigator->locations.isEmpty()) << "the screen stays";
}

TEST(SalePictures, InTheShellAtEachWidthAndTheme) {
    QString id;
    {
        Office office(u"ADJ-G02"_s, u"2581"_s);
        id = openDeparture(office);
    }
    ASSERT_FALSE(id.isEmpty());
    shootInShell(
        u"ADJ-G02"_s, u"2581"_s, loc::sell(id), u"sale"_s,
        [](QWidget* root) {
            auto* screen = root->findChild<SaleScreen*>();
            return screen && screen->form()->sellButton();
        },
        [](QWidget* root) {
            SaleScreen* screen = nullptr;
            // The assignment inside the condition keeps the screen found; it stays null if the
            // wait runs out, hence the test below.
            waitUntil([&] { return (screen = root->findChild<SaleScreen*>()) != nullptr; });
            // A name already there is left alone, so running this again on the same screen does
            // not set it twice.
            if (screen && screen->form()->nameField()->text().isEmpty())
                screen->form()->nameField()->setText(u"Awa Traoré"_s);
        });
}

} // namespace
