// How the hold pages look in each layout class and theme, and what stays in view.

#include "core/theme/app_context.h"
#include "core/widgets/page.h"
#include "features/departures/departure_visuals.h"
#include "hold/hold_fixture.h"

#include <QScrollBar>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Takes the hold screen through five widths in both themes, and the item sheet and the pick page
// through three, saving pictures along the way. What it asserts is mostly geometry: reachable()
// scrolls the page to a widget and then wants all of it inside the window. The theme belongs to a
// ThemeController shared by the whole process, so each test puts light back at its end for
// whatever runs next.
class HoldLook : public HoldFixture {};

// The theme, and the scale when the run asks for one (QT_SCALE_FACTOR=2).
QString themeName() {
    // Unset or 1 adds nothing; with QT_SCALE_FACTOR=2 in the dark theme the name is x2-dark, so
    // pictures at another scale get file names of their own.
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    return (scale.isEmpty() || scale == u"1"_s ? QString() : u"x"_s + scale + u'-') +
           (ThemeController::instance().brightness() == Brightness::dark ? u"dark"_s : u"light"_s);
}

// The widget lies inside the window, once its page is scrolled to it.
bool reachable(QWidget* page, QWidget* w) {
    if (!w || !w->isVisibleTo(page->window()))
        return false;
    // A page that is not a QScrollArea is measured as it stands.
    auto* scroll = qobject_cast<QScrollArea*>(page);
    if (scroll)
        scroll->ensureWidgetVisible(w, 0, 0);
    // The scroll and any layout it causes must settle before the position is read, or the
    // rectangle could be an old one.
    drainEvents(3);
    const QRect inWindow(w->mapTo(page->window(), QPoint(0, 0)), w->size());
    return page->window()->rect().contains(inWindow);
}

TEST_F(HoldLook, EachWidthAndThemeKeepsTheMainActionsInView) {
    signIn();
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        for (const int width : {360, 720, 900, 1280, 1440}) {
            HoldScreen* screen = show(u"dep-03"_s, width, 900);
            window->shoot(u"hold-%1-%2.png"_s.arg(themeName()).arg(width));
            // Below the expanded class the hold panel gets a picture of its own, scrolled to; the
            // page then goes back to the top for the checks that follow.
            if (!AppContext(screen).expanded()) {
                screen->page()->ensureWidgetVisible(screen->holdPanel(), 0, 0);
                window->shoot(u"hold-list-%1-%2.png"_s.arg(themeName()).arg(width));
                screen->page()->verticalScrollBar()->setValue(0);
            }
            EXPECT_TRUE(reachable(screen->page(), screen->ticketField())) << width;
            EXPECT_TRUE(reachable(screen->page(), screen->registerButton())) << width;
            EXPECT_TRUE(reachable(screen->page(), screen->scanField())) << width;
            // No text cut to nothing.
            for (RichLabel* l : screen->findChildren<RichLabel*>()) {
                // Hidden or empty labels may rightly have no width, so only those that show text
                // are measured.
                if (l->isVisibleTo(window->widget()) && !l->text().isEmpty()) {
                    EXPECT_GT(l->width(), 8) << width << " " << l->text().toStdString();
                }
            }

            // With a line drafted for an owner without ticket.
            click(findByName<QWidget>(screen, u"noTicket"_s));
            type(screen->ownerField(), u"Kouadio Brou"_s);
            type(screen->phoneField(), u"07 07 99 88 77"_s);
            addLine(screen, u"rt-val"_s, 2);
            // reachable() and the drafting may have left the page scrolled down, so the picture
            // starts from the top.
            screen->page()->verticalScrollBar()->setValue(0);
            window->shoot(u"hold-lines-%1-%2.png"_s.arg(themeName()).arg(width));
            EXPECT_TRUE(reachable(screen->page(), screen->registerButton())) << width;
            EXPECT_TRUE(screen->registerButton()->isEnabled()) << width;
        }
    }
    ThemeController::instance().setBrightness(Brightness::light);
}

TEST_F(HoldLook, ItemSheetAndPickPage) {
    signIn();
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        for (const int width : {360, 900, 1440}) {
            HoldScreen* screen = show(u"dep-03"_s, width, 900);
            click(findByName<QWidget>(screen, u"addItem"_s));
            ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
            QTest::qWait(350);
            auto* form = topSheet()->findChild<HoldItemForm*>();
            click(form->findChild<QWidget*>(u"rate:rt-val"_s));
            QTest::qWait(400); // the tap's ripple fades
            window->shoot(u"hold-sheet-%1-%2.png"_s.arg(themeName()).arg(width));
            EXPECT_TRUE(reachable(window->widget(), form->doneButton())) << width;
            dismissSheet(form);
            ASSERT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));

            // This destroys the previous TestWindow, so the widgets taken from it above are not
            // used past here.
            window = std::make_unique<TestWindow>(width, 800);
            auto* pick = new HoldPickScreen(office.scope);
            window->setContent(pick);
            // The panel can be missing at first, and its departures may arrive later still, so
            // each has its own wait.
            ASSERT_TRUE(waitUntil([&] { return pick->panel() != nullptr; }));
            ASSERT_TRUE(waitUntil([&] { return !pick->panel()->departures().isEmpty(); }, 10000));
            drainEvents(10);
            window->shoot(u"hold-pick-%1-%2.png"_s.arg(themeName()).arg(width));
        }
    }
    ThemeController::instance().setBrightness(Brightness::light);
}

} // namespace
