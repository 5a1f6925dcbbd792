// The settings screen at every checked width in both themes: the printer controls in view, no
// text cut off, rows stacked in the compact layout; and its pictures at each of those widths.

#include "settings/settings_fixture.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Both tests end their loops on dark, so the destructor puts the process-wide theme back to light
// for whatever runs next.
class SettingsThemes : public testing::Test {
protected:
    ~SettingsThemes() override { ThemeController::instance().setBrightness(Brightness::light); }
};

TEST_F(SettingsThemes, ThePrinterControlsStayInViewAndNoTextIsCutAtEveryWidth) {
    SettingsOnStandin s;
    // The fixture's own window is not needed, as a new one is made for every width. The rounds
    // share just the scope of s.office.
    s.window.reset();
    // The rounds without a printer come first because the choice is stored in the shared scope and
    // stays there for the second pass.
    for (bool withPrinter : {false, true}) {
        if (withPrinter)
            run(s.printer()->setRawPrinter({u"COM12"_s, u"Imprimante thermique MPT-II (COM12)"_s}));
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            ThemeController::instance().setBrightness(b);
            for (int width : kCheckedWidths) {
                TestWindow window(width, 900);
                auto* screen = new SettingsScreen(s.office.scope);
                window.setContent(screen);
                const std::string where = std::to_string(width) +
                                          (b == Brightness::dark ? " dark" : " light") +
                                          (withPrinter ? " with a printer" : "");
                // The casts give the list a single element type; a braced list of different
                // pointer types could not be deduced by the loop.
                for (QWidget* control : {static_cast<QWidget*>(screen->paperControl()),
                                         static_cast<QWidget*>(screen->rawButton()),
                                         static_cast<QWidget*>(screen->systemButton())})
                    EXPECT_TRUE(wholeInView(control)) << where;
                EXPECT_EQ(textsCutOff(screen), QStringList()) << where;
                // The limit itself is not compact: a row is stacked at 719 and side by side at
                // 720.
                for (SettingRow* row : screen->findChildren<SettingRow*>())
                    EXPECT_EQ(row->stacked(), width < 720) << where;
            }
        }
    }
}

TEST_F(SettingsThemes, PicturesOfTheSettingsInEachLayoutClassAndTheme) {
    SettingsOnStandin s;
    s.window.reset();
    for (bool withPrinter : {false, true}) {
        if (withPrinter)
            run(s.printer()->setRawPrinter({u"COM12"_s, u"Imprimante thermique MPT-II (COM12)"_s}));
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            ThemeController::instance().setBrightness(b);
            for (int width : kCheckedWidths) {
                // Stacked rows take more height, so the compact layouts get a taller window to
                // have more of the page in the picture.
                TestWindow window(width, width < 720 ? 1700 : 1200);
                window.setContent(new SettingsScreen(s.office.scope));
                // Printer, theme and width are all in the name so that rounds do not overwrite
                // each other: a serial printer in dark at 400 would give
                // settings-serial-dark-400.png.
                window.shoot(u"settings-%1-%2-%3.png"_s.arg(
                    withPrinter ? u"serial"_s : u"none"_s,
                    b == Brightness::dark ? u"dark"_s : u"light"_s, QString::number(width)));
            }
        }
    }
}

} // namespace
