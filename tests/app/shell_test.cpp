/*
 * Opens a whole root window on a scope with a hand-set session and checks its navigation at
 * different widths, its pages as the location changes, and what is left once the session ends.
 * Window owns the preferences, the scope and the root; tests move it through the router or
 * setSession() and read the result from the shell. Events have to be drained before sizes, scroll
 * ranges or pictures are read, as layout is finished in the event loop. The theme preference is
 * tested on a bare scope without a window.
 */
#include "app/app_shell.h"
#include "app/root_window.h"
#include "app/router.h"
#include "app/startup.h"
#include "core/async.h"
#include "core/providers.h"
#include "core/theme_mode.h"
#include "core/widgets/navigation_bar.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/tooltip.h"
#include "session_double.h"
#include "support/run.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::app;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A window on screen with the agent already signed in, so its first page is the shell and no
// sign-in has to be played.
struct Window {
    Window(Agent agent, QSize size, const QString& theme = u"light"_s)
        : prefs(SettingsPrefs::open(dir.filePath(u"p.ini"_s))) {
        // The theme is stored before the scope and the window exist, so the window is built with
        // it rather than switched afterwards.
        run(prefs->setString(u"theme"_s, theme));
        std::vector<state::Override> overrides = frameOverrides();
        overrides.push_back(prefsProvider.overrideWithValue(prefs));
        overrides.push_back(sessionStartingIn(SignedIn{agent}));
        scope = std::make_unique<state::ProviderScope>(std::move(overrides));
        root = std::make_unique<RootWindow>(*scope);
        root->resize(size);
        root->show();
        drainEvents();
    }
    // The root is built on the scope and must go first. The member order below would do the same;
    // the resets make it explicit.
    ~Window() {
        root.reset();
        scope.reset();
    }
    AppShell* shell() const { return root->shell(); }
    // Draining first lets pending layout and repaints finish, so the picture shows the state the
    // test just set.
    void shoot(const QString& name) {
        drainEvents();
        root->grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(name + u".png"));
    }

    // Stands before prefs because the constructor opens the preferences file inside this
    // directory.
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    std::unique_ptr<state::ProviderScope> scope;
    std::unique_ptr<RootWindow> root;
};

// Returns the names of the links marked active, in their given order. A widget without the
// "active" property yields an invalid variant, which reads as false, so it counts as inactive.
QStringList activeLinks(const QList<QWidget*>& links) {
    QStringList out;
    for (QWidget* w : links)
        if (w->property("active").toBool())
            out << w->objectName();
    return out;
}

// The layout test opens one window for each role, theme and size: 6 x 2 x 3 = 36 windows, with a
// picture of each.
const AgentRole kRoles[] = {AgentRole::guichet,  AgentRole::controleur, AgentRole::soute,
                            AgentRole::courrier, AgentRole::chefGare,   AgentRole::direction};

TEST(Shell, EachLayoutClassShowsItsNavigationWithTheRolesItems) {
    struct Layout {
        const char* name;
        QSize size;
    };
    const Layout layouts[] = {
        {"expanded", {1280, 800}}, {"medium", {900, 720}}, {"compact", {400, 760}}};
    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        for (AgentRole role : kRoles) {
            for (const Layout& l : layouts) {
                SCOPED_TRACE(
                    QString(role.name() + u" "_s + QString::fromLatin1(l.name) + u" "_s + theme)
                        .toStdString());
                Agent agent = agentWithRole(role);
                agent.station = Station{u"st-1"_s, u"Gare d’Adjamé"_s, std::nullopt};
                Window w(agent, l.size, theme);
                AppShell* shell = w.shell();
                ASSERT_TRUE(shell);
                const QString layout = QString::fromLatin1(l.name);
                // One form of navigation shows at a time; only the compact form has two parts, a
                // bar and the tabs. isVisible() also needs visible ancestors, which is why the
                // window is really shown.
                EXPECT_EQ(shell->sidebar()->isVisible(), layout == u"expanded"_s);
                EXPECT_EQ(shell->rail()->isVisible(), layout == u"medium"_s);
                EXPECT_EQ(shell->compactBar()->isVisible(), layout == u"compact"_s);
                EXPECT_EQ(shell->tabBar()->isVisible(), layout == u"compact"_s);

                // Links are named "nav:" plus their location, so comparing names checks both the
                // items and their order across the sections.
                QStringList want;
                for (const NavSection& s : navFor(role))
                    for (const NavItem& i : s.items)
                        want << u"nav:"_s + i.location;
                // Settings is not part of navFor(); it closes the list for every role.
                want << u"nav:/settings"_s;
                // Both lists are compared at every width, hidden or not: the shell keeps its
                // sidebar and rail filled in all layouts.
                QStringList side, rail;
                for (QWidget* x : shell->sideLinks())
                    side << x->objectName();
                for (QWidget* x : shell->railButtons())
                    rail << x->objectName();
                EXPECT_EQ(side, want);
                EXPECT_EQ(rail, want);
                // Tabs come from tabsFor(), a separate choice from the sidebar's sections, and are
                // compared by label.
                QStringList tabs;
                for (const auto& t : shell->tabBar()->items())
                    tabs << t.label;
                QStringList wantTabs;
                for (const NavItem& t : tabsFor(role))
                    wantTabs << t.label;
                EXPECT_EQ(tabs, wantTabs);
                w.shoot(u"shell_"_s + role.name().toLower() + u'_' + layout + u'_' + theme);
            }
        }
    }
}

TEST(Shell, ActiveEntriesFollowTheLocationWithoutRebuildingThePage) {
    Window w(agentWithRole(AgentRole::guichet), {1280, 800});
    w.root->router()->go(u"/departures/D1/sell"_s);
    AppShell* shell = w.shell();
    ASSERT_TRUE(shell);
    // The sale page lights its parent's entry "/departures", not "/sell", which guichet also has:
    // the start of the path decides, not its last word.
    EXPECT_EQ(activeLinks(shell->sideLinks()), QStringList{u"nav:/departures"_s});
    EXPECT_EQ(activeLinks(shell->railButtons()), QStringList{u"nav:/departures"_s});
    EXPECT_EQ(shell->tabBar()->currentIndex(), 1);
    // Kept to compare addresses: a page rebuilt during a resize would be another widget, and
    // whatever the agent had entered would be lost.
    QWidget* sale = shell->pages()->top();

    // Crossing the layout bounds keeps the shell and its pages.
    for (QSize size : {QSize(900, 700), QSize(400, 700), QSize(1280, 800)}) {
        // Passes through medium, compact and back to expanded, so each layout is entered from
        // another one.
        w.root->resize(size);
        drainEvents();
        EXPECT_EQ(w.shell(), shell);
        EXPECT_EQ(shell->pages()->top(), sale);
    }

    w.root->router()->go(u"/settings"_s);
    EXPECT_EQ(activeLinks(shell->sideLinks()), QStringList{u"nav:/settings"_s});
    // Settings has no tab, so the index falls back to 0 from the 1 that departures had.
    EXPECT_EQ(shell->tabBar()->currentIndex(), 0);
    w.root->router()->go(u"/sell"_s);
    EXPECT_EQ(activeLinks(shell->sideLinks()), QStringList{u"nav:/sell"_s});
    // Pages of the sidebar without a tab of their own: no tab matches, the first is shown.
    for (const QString& path : {u"/history"_s, u"/bookings"_s}) {
        w.root->router()->go(path);
        EXPECT_EQ(shell->tabBar()->currentIndex(), 0) << path.toStdString();
    }

    // Choosing a tab goes to its location.
    Q_EMIT shell->tabBar()->selected(4);
    EXPECT_EQ(w.root->router()->location(), u"/reports"_s);
}

// Adds up the differences of the three channels and ignores alpha, from 0 for equal colours to 765
// for black against white. Black against (30, 30, 31) gives 91, just above the 90 the tooltip
// check asks to exceed.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// A short window: the rail's entries keep their 48 by 48 and scroll between the brand and the
// pinned settings and avatar; a tooltip sits beside its entry, clear of the next one, and its
// bubble stands out from the dark rail.
TEST(Shell, TheRailScrollsOnAShortWindowAndItsTooltipsSitBeside) {
    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(theme.toStdString());
        Window w(agentWithRole(AgentRole::chefGare), {900, 600}, theme);
        AppShell* shell = w.shell();
        ASSERT_TRUE(shell);
        const QList<QWidget*> links = shell->railButtons();
        // Ten links of 48 pixels take 480 before any gaps, and the brand and avatar share the same
        // 600, so the entries must overflow. The bound also keeps the indexes used below within
        // the list.
        ASSERT_GE(links.size(), 10);
        for (QWidget* link : links)
            EXPECT_EQ(link->size(), QSize(48, 48)) << link->objectName().toStdString();
        auto* entries = shell->rail()->findChild<QScrollArea*>(u"railEntries"_s);
        ASSERT_TRUE(entries);
        EXPECT_GT(entries->verticalScrollBar()->maximum(), 0);
        // Settings comes last in the list but stays outside the scrolling part; the link before it
        // is the last one that scrolls.
        QWidget* settings = links.last();
        EXPECT_TRUE(uncut(settings, settings->rect()));
        auto* avatar = shell->rail()->findChild<QWidget*>(u"railAvatar"_s);
        EXPECT_TRUE(uncut(avatar, avatar->rect()));
        QWidget* lastEntry = links[links.size() - 2];
        // The entry has to start out cut off, or the scrolling below would prove nothing.
        EXPECT_FALSE(uncut(lastEntry, lastEntry->rect()));
        entries->ensureWidgetVisible(lastEntry, 0, 0);
        drainEvents();
        EXPECT_TRUE(uncut(lastEntry, lastEntry->rect()));
        // Back to the top for the picture, and because the tooltips below belong to entries 0 and
        // 3, which must be in view.
        entries->verticalScrollBar()->setValue(0);
        drainEvents();
        w.shoot(u"rail_short_"_s + theme);

        // The tooltips are shared by the whole application, so the bubble is hidden at the end of
        // each round and does not linger into the next window.
        ui::Tooltips& tips = ui::Tooltips::ensureInstalled();
        for (int i : {0, 3}) {
            tips.showFor(links[i]);
            QWidget* bubble = tips.current();
            ASSERT_TRUE(bubble);
            EXPECT_EQ(tips.currentText(), links[i]->toolTip());
            // The bubble's geometry is compared in screen coordinates, so the neighbouring link is
            // mapped to the screen as well.
            const QRect next(links[i + 1]->mapToGlobal(QPoint()), links[i + 1]->size());
            EXPECT_FALSE(bubble->geometry().intersects(next));
            EXPECT_GE(bubble->geometry().left(),
                      links[i]->mapToGlobal(QPoint(links[i]->width(), 0)).x());
            const QImage shot = bubble->grab().toImage();
            // Samples the middle of the top row, which is the bubble's edge: for an image 200
            // pixels wide, the point (100, 0). Using the image's own width keeps this right on
            // scaled displays.
            const QColor edge = shot.pixelColor(shot.width() / 2, 0);
            const QColor rail = ui::AppContext(shell).colors().sidebarBg;
            EXPECT_GT(distance(edge, rail), 90) << edge.name().toStdString();
            shot.save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                          .filePath(u"rail_tooltip_"_s + theme + u".png"_s));
        }
        tips.hide();
    }
}

// The navigation of each width on a short window, on a page only the sidebar leads to.
TEST(Shell, NavigationPictures) {
    // Made for looking at: the only check is that the shell exists. At width 900 in the dark theme
    // the name begins "nav_900_dark", followed by the suffix for the pixel ratio.
    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        for (int width : kCheckedWidths) {
            Window w(agentWithRole(AgentRole::chefGare), {width, 600}, theme);
            ASSERT_TRUE(w.shell());
            w.root->router()->go(u"/history"_s);
            w.shoot(u"nav_%1_%2%3"_s.arg(QString::number(width), theme, pixelRatioSuffix()));
        }
    }
}

TEST(Shell, StationCardAndCompactTitleWithoutStation) {
    struct Case {
        AgentRole role;
        QString card;
    };
    // Without a station the card depends on the role: direction reads "Toutes les gares", soute
    // only a dash. The compact bar shows the company's name for both.
    for (const Case& c :
         {Case{AgentRole::direction, u"Toutes les gares"_s}, Case{AgentRole::soute, u"—"_s}}) {
        const Agent a = agentWithRole(c.role);
        EXPECT_EQ(stationCardTitle(a), c.card);
        EXPECT_EQ(compactBarTitle(a), a.companyName);
    }
    // Once a station is set, its name replaces both fallbacks.
    Agent with = agentWithRole(AgentRole::soute);
    with.station = Station{u"s"_s, u"Gare de Yopougon"_s, std::nullopt};
    EXPECT_EQ(stationCardTitle(with), u"Gare de Yopougon"_s);
    EXPECT_EQ(compactBarTitle(with), u"Gare de Yopougon"_s);
}

TEST(Shell, LeavesWhenTheSessionEnds) {
    Window w(agentWithRole(AgentRole::chefGare), {1280, 800});
    ASSERT_TRUE(w.shell());
    w.root->router()->go(u"/cash"_s);
    setSession(*w.scope, SignedOut{});
    EXPECT_EQ(w.root->router()->location(), u"/login"_s);
    EXPECT_FALSE(qobject_cast<AppShell*>(w.root->currentPage()));
    // Another agent signs in: the remembered place is not in a controller's navigation.
    setSession(*w.scope, SignedIn{agentWithRole(AgentRole::controleur)});
    // The shell is fetched again, since the earlier one left with the first session and a pointer
    // to it must not be used.
    ASSERT_TRUE(w.shell());
    EXPECT_EQ(w.root->router()->location(), u"/"_s);
    EXPECT_EQ(w.shell()->agent().role, AgentRole::controleur);
}

// A receipt left open, even one held by its running print, does not stay over the sign-in
// page with the last passenger's pass; its waiting caller hears it end.
TEST(Shell, SheetsCloseWhenTheSessionEnds) {
    Window w(agentWithRole(AgentRole::guichet), {1280, 800});
    ASSERT_TRUE(w.shell());
    // Created outside the sheet's builder so that the test can later name it to holdSheet().
    auto* pass = new QLabel(u"KEL-7Q2XA"_s);
    // The outer optional tells whether the wait has ended, the inner one whether the sheet gave an
    // answer. Closing without an answer therefore leaves the outer set and the inner empty.
    std::optional<std::optional<bool>> ended;
    // The coroutine receives its values as parameters, which live in its frame. Captures would
    // belong to the temporary lambda, which is destroyed at the end of this statement while the
    // coroutine still waits.
    spawn([](QWidget* context, QWidget* pass,
             std::optional<std::optional<bool>>& ended) -> QCoro::Task<> {
        ended = co_await ui::showAppSheet<bool>(context, [pass] { return pass; });
    }(w.shell(), pass, ended));
    (void)ui::openAppSheet(w.shell(), [] { return new QLabel(u"Caisse"_s); });
    drainEvents();
    ui::OverlayHost* host = ui::OverlayHost::of(w.root.get(), false);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->routes().size(), 2);
    // The pass is held while the second sheet is not, so the sign-out has to clear both kinds.
    ui::holdSheet(pass, true);
    setSession(*w.scope, SignedOut{});
    drainEvents();
    EXPECT_TRUE(host->routes().isEmpty());
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(ended->has_value());
    EXPECT_EQ(w.root->router()->location(), u"/login"_s);
}

TEST(ThemeMode, ReadsThePreferenceAndStoresTheChoice) {
    struct Case {
        std::optional<QString> stored;
        ThemeMode mode;
    };
    // Only the exact words count: "Dark" with a capital falls back to light, as does a missing
    // value.
    const Case cases[] = {{std::nullopt, ThemeMode::light},
                          {u"dark"_s, ThemeMode::dark},
                          {u"system"_s, ThemeMode::system},
                          {u"light"_s, ThemeMode::light},
                          {u"Dark"_s, ThemeMode::light}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        auto prefs = SettingsPrefs::open(dir.filePath(u"p.ini"_s));
        // With nothing to store the key stays absent, which is a different case from a stored
        // "light".
        if (c.stored)
            run(prefs->setString(u"theme"_s, *c.stored));
        state::ProviderScope scope({prefsProvider.overrideWithValue(prefs)});
        EXPECT_EQ(scope.read(themeModeProvider), c.mode);
    }
    QTemporaryDir dir;
    // The second half checks that a choice reaches the disk and not just the running scope.
    const QString path = dir.filePath(u"p.ini"_s);
    {
        auto prefs = SettingsPrefs::open(path);
        state::ProviderScope scope({prefsProvider.overrideWithValue(prefs)});
        run(scope.notifier(themeModeProvider)->set(ThemeMode::dark));
        EXPECT_EQ(scope.read(themeModeProvider), ThemeMode::dark);
        // Waits until the file is written. The scope and its preferences end with this block, so
        // the value read below has to come from the file.
        run(prefs->flush());
    }
    auto reopened = SettingsPrefs::open(path);
    EXPECT_EQ(reopened->getString(u"theme"_s), u"dark"_s);
}

} // namespace
