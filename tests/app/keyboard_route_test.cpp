// Moving through the application from the keyboard and the compact tabs, as a ticket agent
// signed in reaches the pages through the route table: every Tab stop shows where the keyboard
// is, and the tab marked is the one the page belongs to, or the first one.

#include "app/app_shell.h"
#include "core/locations.h"
#include "core/printing/ticket_printer.h"
#include "core/widgets/form.h"
#include "core/widgets/navigation_bar.h"
#include "core/widgets/page.h"
#include "features/departures/departure_detail_screen.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/departures_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

TEST(KeyboardRoute, TheCompactTabsMarkThePagesTabOrTheFirstOne) {
    AppFrame f(sharedStandin(), {400, 760});
    ASSERT_TRUE(f.signIn(agents::guichet));
    const struct {
        QString location;
        QString tab;
    } cases[] = {
        {loc::history(), u"Accueil"_s},    {loc::bookings(), u"Accueil"_s},
        {loc::settings(), u"Accueil"_s},   {loc::sellPick(), u"Vendre"_s},
        {loc::departures(), u"Départs"_s}, {loc::sell(u"dep-04"_s), u"Départs"_s},
        {loc::cash(), u"Caisse"_s},
    };
    const QStringList labels = {u"Accueil"_s, u"Départs"_s, u"Vendre"_s, u"Caisse"_s,
                                u"Rapports"_s};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        f.router().go(c.location);
        ASSERT_TRUE(waitUntil([&] { return f.router().location() == c.location; }));
        drainEvents();
        ui::NavigationBar* tabs = f.window->shell()->tabBar();
        ASSERT_TRUE(tabs && tabs->isVisible());
        EXPECT_EQ(labels.value(tabs->currentIndex()), c.tab);
    }
}

// What `w` looks like with the keyboard on it, against without.
bool showsItsFocus(QWidget* w) {
    const QImage focused = w->grab().toImage();
    w->clearFocus();
    drainEvents();
    const QImage plain = w->grab().toImage();
    return focused != plain;
}

// Tab from the top of the page until the keyboard leaves it: each stop inside shows the focus.
QStringList stopsWithoutFocus(AppFrame& f, QWidget* page, int stops) {
    QStringList out;
    page->window()->activateWindow();
    page->setFocus(Qt::OtherFocusReason);
    QWidget* previous = nullptr;
    for (int i = 0; i < stops; ++i) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : page;
        QTest::keyClick(from, Qt::Key_Tab);
        drainEvents();
        QWidget* now = QApplication::focusWidget();
        if (!now || now == previous || !page->isAncestorOf(now))
            break;
        previous = now;
        const QString name =
            QString::fromLatin1(now->metaObject()->className()) + u':' + now->objectName();
        f.shoot(now, u"focus-"_s + QString::number(i));
        if (!showsItsFocus(now))
            out.append(name);
        now->setFocus(Qt::TabFocusReason);
        drainEvents();
    }
    return out;
}

TEST(KeyboardRoute, EveryTabStopOfTheDeparturesShowsTheFocus) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichet));
    auto* screen = f.open<DeparturesScreen>(loc::departures());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<ui::SegmentedBase*>() != nullptr; }));
    drainEvents();
    EXPECT_EQ(stopsWithoutFocus(f, screen, 6), QStringList());
}

// The filter's arrows move the keyboard between its segments, shown where they are.
TEST(KeyboardRoute, TheDeparturesFilterFollowsItsArrows) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichet));
    auto* screen = f.open<DeparturesScreen>(loc::departures());
    ASSERT_NE(screen, nullptr);
    // The day's departures in: the filter has its counts.
    ASSERT_TRUE(waitUntil([&] {
        return screen->filterControl() &&
               !screen->filterControl()->labels().first().endsWith(u" 0"_s) &&
               screen->findChildren<DepartureBoard*>().size() +
                       screen->findChildren<DepartureTile*>().size() >
                   0;
    }));
    drainEvents();
    QPointer<ui::SegmentedBase> filter = screen->filterControl();
    filter->setFocus(Qt::TabFocusReason);
    drainEvents();
    ASSERT_TRUE(filter);
    const QImage before = filter->grab().toImage();
    QTest::keyClick(filter, Qt::Key_Right);
    drainEvents();
    ASSERT_TRUE(filter);
    EXPECT_NE(filter->grab().toImage(), before) << "the arrow moved nothing to be seen";
    EXPECT_EQ(filter->focusIndex(), 1);
    QTest::keyClick(filter, Qt::Key_Return);
    drainEvents();
    // The filter is made anew with the page: the keyboard stays on it, on the chosen segment.
    auto* now = qobject_cast<ui::SegmentedBase*>(QApplication::focusWidget());
    ASSERT_NE(now, nullptr) << "the keyboard left the filter";
    EXPECT_EQ(now->selectedIndex(), 1);
    EXPECT_EQ(now->focusIndex(), 1);
    f.shoot(now, u"departures-filter-focus"_s);
}

TEST(KeyboardRoute, TheBackLinkOfADeparturesPageShowsTheFocus) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichet));
    auto* screen = f.open<DepartureDetailScreen>(loc::departure(u"dep-04"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->header() && screen->header()->backLink(); }));
    QWidget* back = screen->header()->backLink();
    back->setFocus(Qt::TabFocusReason);
    drainEvents();
    f.shoot(screen->header(), u"departure-back-focus"_s);
    EXPECT_TRUE(showsItsFocus(back));
    // Enter on it goes back to the departures.
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return f.router().location() == loc::departures(); }));
}

} // namespace
