// The screens built once per layout class and updated in place, each reached as its agent
// reaches it, at every checked width in both themes: the action the agent uses most is in view
// and whole, no text is cut to nothing or cut short, and Tab from the start of the screen
// reaches that action, which shows the keyboard's ring. Run at 200 % too (QT_SCALE_FACTOR=2).

#include "core/locations.h"
#include "core/theme_mode.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "features/cash/cash_screen.h"
#include "features/control/boarding_screen.h"
#include "features/control/scan_field.h"
#include "features/departures/departure_detail_screen.h"
#include "features/hold/hold_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLayout>
#include <QScrollBar>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {
namespace rebuilt {

// The shown button of `text` under `root`.
ui::Button* shownButton(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<ui::Button*>())
        if (b->isVisibleTo(root->window()) && b->text() == text)
            return b;
    return nullptr;
}

struct ScreenCase {
    const char* name;
    DemoAgent agent;
    // Goes to the screen through the route table and returns it once it shows its data, made
    // ready for its main action (null when it did not come).
    std::function<QWidget*(AppFrame&)> open;
    // The main action as the screen shows it now (null while there is none): a layout class
    // of its own makes it anew.
    std::function<QWidget*(QWidget*)> action;
    // What else the screen must hold at each width, if anything.
    std::function<void(QWidget*)> also = {};
};

std::string nameOf(const testing::TestParamInfo<ScreenCase>& info) {
    return info.param.name;
}
void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

template <class T>
T* opened(AppFrame& f, const QString& location, const std::function<bool(T*)>& ready) {
    T* screen = f.open<T>(location, 10000);
    if (!screen || !waitUntil([&] { return ready(screen); }, 15000))
        return nullptr;
    drainEvents(5);
    return screen;
}

const ScreenCase kScreens[] = {
    {"sale", agents::guichetOpen,
     [](AppFrame& f) -> QWidget* {
         auto* s = opened<SaleScreen>(f, loc::sell(u"dep-04"_s), [](SaleScreen* s) {
             return s->form()->sellButton() && s->form()->nameField()->isVisible();
         });
         // A name is all the form lacks to sell.
         if (s)
             s->form()->nameField()->setText(u"Awa Traoré"_s);
         return s && waitUntil([&] { return s->form()->canSell(); }) ? s : nullptr;
     },
     [](QWidget* s) -> QWidget* { return static_cast<SaleScreen*>(s)->form()->sellButton(); }},
    {"hold", agents::bagagiste,
     [](AppFrame& f) -> QWidget* {
         return opened<HoldScreen>(f, loc::departureHold(u"dep-03"_s), [](HoldScreen* s) {
             return s->registerButton() && s->holdPanel() && s->scanField()->isVisible();
         });
     },
     [](QWidget* s) -> QWidget* { return static_cast<HoldScreen*>(s)->scanField(); }},
    {"cash", agents::guichetOpen,
     [](AppFrame& f) -> QWidget* {
         return opened<CashScreen>(f, loc::cash(), [](CashScreen* s) {
             return s->shownSession().has_value() && shownButton(s, u"Clôturer"_s);
         });
     },
     [](QWidget* s) -> QWidget* { return shownButton(s, u"Clôturer"_s); }},
    // A parcel arrived at the agent's counter.
    {"parcel", agents::courrier,
     [](AppFrame& f) -> QWidget* {
         return opened<ParcelDetailScreen>(
             f, loc::parcel(u"CL-W9M3FX"_s),
             [](ParcelDetailScreen* s) { return shownButton(s, u"Remettre au destinataire"_s); });
     },
     [](QWidget* s) -> QWidget* { return shownButton(s, u"Remettre au destinataire"_s); }},
    {"boarding", agents::controleur,
     [](AppFrame& f) -> QWidget* {
         return opened<BoardingScreen>(
             f, loc::departureControl(u"dep-03"_s),
             [](BoardingScreen* s) { return s->counters() && s->scanField()->isVisible(); });
     },
     [](QWidget* s) -> QWidget* { return static_cast<BoardingScreen*>(s)->scanField()->field(); },
     // The phone's bar: "Scanner un ticket" fills what "Valider" leaves of it.
     [](QWidget* s) {
         auto* screen = static_cast<BoardingScreen*>(s);
         QWidget* bar = screen->bottomBar();
         if (!bar->isVisible())
             return;
         const QRect scan = screen->scanButton()->geometry();
         const QRect validate = screen->validateButton()->geometry();
         const QMargins margins = bar->layout()->contentsMargins();
         EXPECT_EQ(validate.left(), margins.left()) << "not filling the bar";
         EXPECT_EQ(bar->width() - scan.right() - 1, margins.right()) << "not filling the bar";
     }},
    {"departure", agents::guichetOpen,
     [](AppFrame& f) -> QWidget* {
         return opened<DepartureDetailScreen>(
             f, loc::departure(u"dep-04"_s),
             [](DepartureDetailScreen* s) { return s->header() && shownButton(s, u"Vendre"_s); });
     },
     [](QWidget* s) -> QWidget* {
         auto* header = static_cast<DepartureDetailScreen*>(s)->header();
         return header ? shownButton(header, u"Vendre"_s) : nullptr;
     }},
};

// The shown texts under `root` given less height than their lines take at their width: a
// wrapped text whose last lines are cut away, which textsCutOff does not see.
QStringList textsCutShort(QWidget* root) {
    QStringList out;
    for (ui::RichLabel* l : root->findChildren<ui::RichLabel*>())
        if (l->isVisibleTo(root->window()) && !l->text().trimmed().isEmpty() &&
            l->hasHeightForWidth() && l->height() + 1 < l->heightForWidth(l->width()))
            out.append(l->text());
    return out;
}

// Back to the screen as it comes: at the top, the keyboard on none of its controls (the Tab
// of the width before may have scrolled it).
void toTop(QWidget* screen) {
    screen->setFocus(Qt::OtherFocusReason);
    for (auto* area : screen->findChildren<QAbstractScrollArea*>())
        area->verticalScrollBar()->setValue(0);
    drainEvents();
}

// Tab from the start of `screen` until the keyboard is on `control` (or its field): the Tab
// presses it took, or 0 when it never came there.
int tabsTo(QWidget* screen, QWidget* control, int limit = 120) {
    QWidget* target = control->focusProxy() ? control->focusProxy() : control;
    screen->window()->activateWindow();
    screen->setFocus(Qt::OtherFocusReason);
    drainEvents();
    for (int i = 1; i <= limit; ++i) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : screen;
        QTest::keyClick(from, Qt::Key_Tab);
        if (QApplication::focusWidget() == target)
            return i;
    }
    return 0;
}

// Whether the middle third of `w` is mostly free of the ring's colour: a control tinted all
// over in a colour near the ring's passes for a ring by its pixel count, yet shows none.
bool ringLeavesTheMiddle(QWidget* w) {
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor ring = ui::fixed::focusRing();
    const QRect middle(shot.width() / 3, shot.height() / 3, shot.width() / 3, shot.height() / 3);
    int near = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const QColor c = QColor::fromRgba(shot.pixel(x, y));
            near += std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
                        std::abs(c.blue() - ring.blue()) <
                    48;
        }
    return near * 2 < middle.width() * middle.height();
}

class RebuiltScreens : public testing::TestWithParam<ScreenCase> {};

TEST_P(RebuiltScreens, KeepTheirMainActionWholeAndReachableAtEveryWidthInBothThemes) {
    const ScreenCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(c.agent));
    QWidget* screen = c.open(f);
    ASSERT_NE(screen, nullptr) << c.name << " did not come";
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        run(f.scope.notifier(themeModeProvider)->set(mode));
        const QString theme = mode == ThemeMode::dark ? u"dark"_s : u"light"_s;
        for (const int width : kCheckedWidths) {
            const QString name =
                u"rebuilt-%1-%2-%3"_s.arg(QLatin1String(c.name), theme, QString::number(width));
            SCOPED_TRACE(name.toStdString());
            f.resizeTo({width, 900});
            QWidget* action = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                action = c.action(screen);
                return action && action->isVisible();
            })) << "no main action";
            drainEvents(5);
            toTop(screen);
            action = c.action(screen);
            f.shoot(f.window.get(), name + pixelRatioSuffix());

            EXPECT_TRUE(inViewAcross(action)) << "the main action is off the window's side";
            EXPECT_TRUE(action->isEnabled());
            if (qobject_cast<ui::Button*>(action)) {
                EXPECT_GE(action->width(), action->sizeHint().width()) << "its label is cut";
            }
            EXPECT_EQ(textsCutOff(screen).join(u" | "_s).toStdString(), "");
            EXPECT_EQ(textsCutShort(screen).join(u" | "_s).toStdString(), "");
            if (c.also)
                c.also(screen);

            const int tabs = tabsTo(screen, action);
            EXPECT_GT(tabs, 0) << "Tab never reaches the main action";
            if (tabs > 0) {
                drainEvents();
                EXPECT_TRUE(showsFocusRing(action)) << "reached after " << tabs << " Tab";
                EXPECT_TRUE(ringLeavesTheMiddle(action)) << "a tint, not a ring";
                f.shoot(f.window.get(), name + u"-focus"_s + pixelRatioSuffix());
            }
        }
    }
    run(f.scope.notifier(themeModeProvider)->set(ThemeMode::light));
    f.control(u"/_standin/reset"_s, {});
}

INSTANTIATE_TEST_SUITE_P(, RebuiltScreens, testing::ValuesIn(kScreens), nameOf);

} // namespace rebuilt
} // namespace
