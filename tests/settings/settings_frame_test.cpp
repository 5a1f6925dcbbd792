// The theme chosen in the settings reaches the window and the next start; signing out from the
// settings brings the login page back.

#include "app/page_stack.h"
#include "app/root_window.h"
#include "app/startup.h"
#include "core/theme_mode.h"
#include "settings/settings_fixture.h"
#include "support/frame_fixture.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The theme controller is one instance for the whole process, so the destructor sets it back to
// light. It runs even when an ASSERT leaves the test early; without it a dark theme would carry
// over to the tests after this one.
class ThemeChoice : public testing::Test {
protected:
    ~ThemeChoice() override { ThemeController::instance().setBrightness(Brightness::light); }
};

TEST_F(ThemeChoice, TheModeChosenHereIsTheOneTheNextStartReads) {
    SettingsOnStandin s;
    const QString path = s.office.prefs->path();
    {
        SettingsScreen* screen = s.open();
        SegmentedBase* theme = screen->themeControl();
        EXPECT_EQ(theme->labels(), (QStringList{u"Clair"_s, u"Sombre"_s, u"Système"_s}));
        EXPECT_EQ(theme->selectedIndex(), 0); // no preference yet: light
        QTest::mouseClick(theme, Qt::LeftButton, {}, theme->segmentRect(1).center());
        ASSERT_TRUE(
            waitUntil([&] { return s.office.scope.read(themeModeProvider) == ThemeMode::dark; }));
        EXPECT_EQ(s.pref(u"theme"_s), u"dark"_s);
        drainEvents();
        EXPECT_EQ(theme->selectedIndex(), 1);
        // Waits until the preferences are on disk. The second half opens its own SettingsPrefs on
        // the same path and could otherwise read the file before "dark" is in it.
        run(s.office.prefs->flush());
    }
    s.window.reset();
    // The next start: a new scope over the same file, and the window it opens.
    auto prefs = SettingsPrefs::open(path);
    std::vector<state::Override> overrides =
        FrameFixture::overrides(sharedStandin().baseUrl(), prefs);
    state::ProviderScope scope(std::move(overrides));
    EXPECT_EQ(scope.read(themeModeProvider), ThemeMode::dark);
    // Set to light by hand so that the dark expected two lines below can come from nowhere but the
    // RootWindow applying the stored mode, not from what the first half left in the controller.
    ThemeController::instance().setBrightness(Brightness::light);
    app::RootWindow window(scope);
    EXPECT_EQ(ThemeController::instance().brightness(), Brightness::dark);
    TestWindow host(900);
    // The screen sits in a window of its own but shares the scope with the RootWindow, so a click
    // on it has to travel through the provider to reach the controller.
    auto* screen = new SettingsScreen(scope);
    host.setContent(screen);
    EXPECT_EQ(screen->themeControl()->selectedIndex(), 1);

    // Back to light from the settings, at once in the window.
    QTest::mouseClick(screen->themeControl(), Qt::LeftButton, {},
                      screen->themeControl()->segmentRect(0).center());
    ASSERT_TRUE(
        waitUntil([&] { return ThemeController::instance().brightness() == Brightness::light; }));
    EXPECT_EQ(prefs->getString(u"theme"_s), u"light"_s);
    EXPECT_EQ(scope.read(themeModeProvider), ThemeMode::light);
    QTest::mouseClick(screen->themeControl(), Qt::LeftButton, {},
                      screen->themeControl()->segmentRect(2).center());
    // The wait is on the mode and not on the brightness, which in system mode would depend on the
    // desktop the test runs on.
    ASSERT_TRUE(waitUntil([&] { return scope.read(themeModeProvider) == ThemeMode::system; }));
    EXPECT_EQ(prefs->getString(u"theme"_s), u"system"_s);
}

TEST(SignOut, FromTheSettingsTheWindowGoesBackToTheLoginPage) {
    FrameFixture f(sharedStandin());
    ASSERT_TRUE(waitUntil([&] { return f.login() != nullptr; }));
    run(f.scope.notifier(sessionProvider)->login(u"ADJ-G01"_s, u"1470"_s));
    ASSERT_TRUE(waitUntil([&] { return f.window->shell() != nullptr; }));
    f.router().go(u"/settings"_s);
    SettingsScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The cast gives null while another page is on top, so the wait goes on until the settings
        // page itself is there and leaves it in screen.
        screen = qobject_cast<SettingsScreen*>(f.window->shell()->pages()->top());
        return screen != nullptr;
    }));
    drainEvents(5);
    click(screen->logoutButton());
    ASSERT_TRUE(waitUntil([&] { return f.login() != nullptr; }));
    EXPECT_EQ(f.router().location(), u"/login"_s);
    // The shell that held the settings page is gone by now, so screen must not be used after the
    // tap.
    EXPECT_FALSE(f.window->shell());
}

} // namespace
