// The home screen at every checked width in both themes: its shortcuts in view, no text cut
// off; and its pictures at each of those widths.

#include "home/home_fixture.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The name only labels failure messages and picture files; the matricule and pin are what sign the
// agent in through Office.
struct RoleAgent {
    const char* name;
    QString matricule;
    QString pin;
};

const RoleAgent kAgents[] = {{"guichet", u"ADJ-G02"_s, u"2581"_s},
                             {"controleur", u"ADJ-C01"_s, u"3692"_s},
                             {"chefGare", u"ADJ-CG1"_s, u"6925"_s},
                             {"courrier", u"ADJ-M01"_s, u"5814"_s}};

class Themes : public testing::Test {
protected:
    // The theme controller is one instance shared by the whole process, so the brightness a test
    // leaves behind would carry into the next. A destructor also runs when an ASSERT ends the test
    // body early.
    ~Themes() override { ThemeController::instance().setBrightness(Brightness::light); }
};

TEST_F(Themes, HomeKeepsItsShortcutsInViewAndNoTextCutAtEveryWidth) {
    for (const RoleAgent& a : kAgents) {
        // One sign-in serves both themes and all widths of an agent. It is declared outside those
        // loops so that its scope outlives each window and screen built on it.
        Office office(a.matricule, a.pin);
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            ThemeController::instance().setBrightness(b);
            for (int width : kCheckedWidths) {
                TestWindow window(width, 900);
                auto* screen = new HomeScreen(office.scope);
                window.setContent(screen);
                // A timeout here ends the whole test, so the remaining widths, themes and agents
                // go unchecked, whereas the EXPECT lines below let the loops go on.
                ASSERT_TRUE(waitUntil([&] { return settled(*screen); }));
                drainEvents(5);
                const QString where = QString::fromLatin1(a.name) + u" at "_s +
                                      QString::number(width) +
                                      (b == Brightness::dark ? u" dark"_s : u" light"_s);
                const QList<Button*> shortcuts =
                    screen->header()->actionsBox()->findChildren<Button*>();
                // With no buttons found, the loop below would pass without checking anything.
                ASSERT_FALSE(shortcuts.isEmpty()) << where.toStdString();
                for (Button* s : shortcuts)
                    EXPECT_TRUE(wholeInView(s))
                        << where.toStdString() << ": " << s->text().toStdString();
                EXPECT_EQ(textsCutOff(screen), QStringList()) << where.toStdString();
            }
        }
    }
}

// Takes 48 pictures: four agents, two themes, six widths. The body compares them with nothing; its
// own assertion is only that each screen settles.
TEST_F(Themes, PicturesOfTheHomeInEachLayoutClassAndTheme) {
    for (const RoleAgent& a : kAgents) {
        Office office(a.matricule, a.pin);
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            ThemeController::instance().setBrightness(b);
            for (int width : {360, 720, 900, 1280, 1440, 1600}) {
                // Only 360 gets the taller window; 720 is not below the limit and takes 1100.
                TestWindow window(width, width < 720 ? 1500 : 1100);
                auto* screen = new HomeScreen(office.scope);
                window.setContent(screen);
                ASSERT_TRUE(waitUntil([&] { return settled(*screen); }));
                drainEvents(5);
                // Agent, theme and width all go into the name, as in home-guichet-dark-360.png, so
                // no picture in the run shares a name with another.
                window.shoot(u"home-%1-%2-%3.png"_s.arg(
                    QString::fromLatin1(a.name), b == Brightness::dark ? u"dark"_s : u"light"_s,
                    QString::number(width)));
            }
        }
    }
}

} // namespace
