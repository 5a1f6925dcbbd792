/*
 * Builds the navigation around the pages for one agent and keeps it in step with the router. The
 * sidebar, the rail, the compact bar and the tabs are all built once in the constructor, and
 * themeChanged() then shows those that fit the layout class. A tap on an entry goes through go()
 * to the router. The way back is sync(), which reads the router's current match, hands its pages
 * to the page stack and marks the active links and tab. The two share m_fromNavigation, which is
 * true only while go() is inside the router's call.
 */
#include "app/app_shell.h"

#include "app/router.h"
#include "core/async.h"
#include "core/format.h"
#include "core/offline/offline_banner.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/ink.h"
#include "core/widgets/navigation_bar.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/popup_menu.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"
#include "core/widgets/tooltip.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

using ui::AppColors;
using ui::AppContext;
using ui::TextLook;
using ui::TextRole;

// An entry of the sidebar (icon and label) or of the rail (icon alone, 48 by 48).
class NavLink : public ui::ThemedWidget {
public:
    enum class Kind { side, rail };
    NavLink(NavItem item, Kind kind, std::function<void()> onTap, QWidget* parent = nullptr)
        : ui::ThemedWidget(parent)
        , m_item(std::move(item))
        , m_kind(kind)
        , m_ink(new ui::Ink(this))
        , m_tap(new ui::TapArea(this, m_ink, std::move(onTap))) {
        setObjectName(u"nav:"_s + m_item.location);
        setCursor(Qt::PointingHandCursor);
        // Has Qt repaint the link as the pointer enters or leaves it.
        setAttribute(Qt::WA_Hover);
        // The rail paints no label, so the tooltip is where its text can be read.
        if (kind == Kind::rail) {
            setToolTip(m_item.label);
            // Beside the entry: below it, the bubble would hide the next one.
            ui::Tooltips::placeBeside(this);
        }
        m_fade.setDuration(200);
        m_fade.setStartValue(0.0);
        m_fade.setEndValue(1.0);
        // Each step of the fade stores the opacity of the background and repaints; setActive()
        // replaces the start and end values set above.
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_shown = v.toReal();
            update();
        });
        setSizePolicy(kind == Kind::rail ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                      QSizePolicy::Fixed);
    }

    const NavItem& item() const { return m_item; }
    bool isActive() const { return m_active; }
    // Marks the link as the current entry or not. The property is set before the early return:
    // m_active starts false, so a first call with false would otherwise leave the property unset.
    void setActive(bool active) {
        setProperty("active", active);
        if (active == m_active)
            return;
        m_active = active;
        // sync() also updates the links of the layout that is hidden; no fade would be seen there,
        // so the value is set directly.
        if (!isVisible()) {
            m_shown = active ? 1 : 0;
            update();
            return;
        }
        // The fade starts from the opacity now on screen, not from 0 or 1. A link left when its
        // fade in has reached 0.4 goes from 0.4 down to 0, without a jump to full first.
        m_fade.stop();
        m_fade.setStartValue(m_shown);
        m_fade.setEndValue(active ? 1.0 : 0.0);
        m_fade.start();
    }

    QSize sizeHint() const override {
        return m_kind == Kind::rail ? QSize(48, 48) : QSize(200, 40);
    }
    QSize minimumSizeHint() const override {
        return m_kind == Kind::rail ? QSize(48, 48) : QSize(80, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        // The fade scales the theme color's own alpha: with an alpha of 0.8 and m_shown at 0.5,
        // the fill has 0.4. The fill comes first so that the ink, the focus ring and the icon lie
        // over it.
        if (m_shown > 0) {
            QColor bg = c.surfaceMuted;
            bg.setAlphaF(bg.alphaF() * m_shown);
            p.fillPath(shape, bg);
        }
        // An active link gives the ink an invalid color in place of the hover color, as its own
        // background already sets it off.
        m_ink->paint(p, shape, m_active ? QColor() : ctx.theme().hoverColor,
                     ctx.theme().splashColor);
        if (m_tap->showsKeyboardFocus())
            ui::drawFocusRing(p, box, 8);
        if (m_kind == Kind::rail) {
            ui::drawIcon(p, box, m_item.icon, 22, m_active ? c.brand : c.textMuted);
            return;
        }
        ui::drawIcon(p, QRectF(12, 0, 20, box.height()), m_item.icon, 18,
                     m_active ? c.text : c.textMuted);
        const ui::TextStyle look =
            TextLook(TextRole::labelLarge)
                .color(m_active ? &AppColors::text : &AppColors::textSecondary)
                .weight(m_active ? 600 : 500)
                .resolve(this);
        // The label starts at 44, 12 past the icon's box, which ends at 32, and stops 12 before
        // the right edge. A link 200 wide thus leaves 200 - 44 - 12 = 144 for the text.
        ui::drawTextLine(p, box.adjusted(44, 0, -12, 0), m_item.label, look);
    }

private:
    NavItem m_item;
    Kind m_kind;
    // Declared before m_tap, and so built before it: the tap area receives this pointer in its
    // constructor.
    ui::Ink* m_ink;
    ui::TapArea* m_tap;
    QVariantAnimation m_fade;
    // The opacity of the background, 0 to 1. It trails m_active during a fade, while the text and
    // icon colors follow m_active at once.
    qreal m_shown = 0;
    bool m_active = false;
};

// The initials of a name on a round muted disc.
class Avatar : public ui::ThemedWidget {
public:
    Avatar(QString name, int size, QWidget* parent = nullptr)
        : ui::ThemedWidget(parent)
        , m_initials(format::initials(name))
        , m_size(size) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surfaceMuted);
        // Half a pixel inside the edge, so that the pen, 1 wide, is not cut: at size 40 the
        // outline runs from 0.5 to 39.5 and its stroke from 0 to 40.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The text grows with the disc: 0.36 * 40 gives 14.4 in the sidebar and the rail, 0.36 *
        // 34 gives 12.24 in the compact bar.
        const ui::TextStyle style = TextLook(TextRole::labelLarge)
                                        .size(0.36 * m_size)
                                        .weight(600)
                                        .color(&AppColors::textSecondary)
                                        .resolve(this);
        ui::drawTextLine(p, rect(), m_initials, style, Qt::AlignHCenter);
    }

private:
    QString m_initials;
    int m_size;
};

// A clickable wrapper (the rail's avatar, the compact bar's account button).
class Clickable : public QObject {
public:
    // Being a child of the target, the filter is deleted with it; callers create it and keep no
    // pointer.
    Clickable(QWidget* target, std::function<void()> onClick)
        : QObject(target)
        , m_onClick(std::move(onClick)) {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Acts on the release of the left button and consumes that event, so the target's own
        // handler doesn't get it. Other events pass through untouched.
        if (e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            m_onClick();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

// The agent's station, or what stands for none, with the company below and a green dot.
class StationCard : public ui::ThemedWidget {
public:
    explicit StationCard(const Agent& agent, QWidget* parent = nullptr)
        : ui::ThemedWidget(parent) {
        setObjectName(u"stationCard"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addSpacing(22); // the painted station icon
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        m_title = new ui::RichLabel(stationCardTitle(agent), TextLook(TextRole::titleSmall));
        m_title->setObjectName(u"stationName"_s);
        m_title->setMaxLines(1);
        auto* company = new ui::RichLabel(
            agent.companyName, TextLook(TextRole::bodySmall).color(&AppColors::textSecondary));
        company->setMaxLines(1);
        col->addWidget(m_title);
        col->addWidget(company);
        row->addLayout(col, 1);
        row->addSpacing(10);
    }
    QString title() const { return m_title->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::drawRoundedBox(p, rect(), 10, c.surfaceSubtle, c.border);
        // The icon and the dot are painted, not laid out, so the constructor keeps room for them.
        // The icon's box ends at 32, within the 12 + 22 = 34 free on the left; the dot reaches
        // from 20 to 12 before the right edge, within the 10 + 12 = 22 free there.
        ui::drawIcon(p, QRectF(12, 0, 20, height()), icons::station, 18, c.textMuted);
        p.setPen(Qt::NoPen);
        p.setBrush(c.successFg);
        p.drawEllipse(QPointF(width() - 16, height() / 2.0), 4, 4);
    }

private:
    ui::RichLabel* m_title;
};

// Lays its single child out with the sidebar background and a hairline on the right.
class SideSurface : public ui::ThemedWidget {
public:
    using ui::Themed<QWidget>::Themed;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.fillRect(rect(), c.sidebarBg);
        // The layouts on this surface leave the last pixel column free for the hairline: the
        // sidebar's right margin is 17 against 16 on the left, the rail's is 1 against 0.
        p.fillRect(QRect(width() - 1, 0, 1, height()), c.border);
    }
};

// The compact bar's background, with a hairline along the bottom that the bar's layout clears by
// its bottom margin of 1.
class BarSurface : public ui::ThemedWidget {
public:
    using ui::Themed<QWidget>::Themed;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
    }
};

// The content area's background.
class ContentSurface : public ui::ThemedWidget {
public:
    using ui::Themed<QWidget>::Themed;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppContext(this).colors().bg);
    }
};

// The place of the offline banner above the pages: one line high whether the banner shows or
// not, so that its coming and going (the link dropping and returning) never moves the page
// under the pointer. The banner's text keeps to that line, cut with an ellipsis where it is
// longer; the sheet it opens tells all.
class BannerSlot : public ui::ThemedWidget {
public:
    // Takes the banner as its child without a layout, so its geometry is set by hand here and on
    // each resize. The banner must already have a layout of its own, whose margins themeChanged()
    // reads without a check.
    explicit BannerSlot(QWidget* banner)
        : m_banner(banner) {
        setObjectName(u"bannerSlot"_s);
        banner->setParent(this);
        if (auto* text = banner->findChild<ui::RichLabel*>(u"bannerText"_s))
            text->setMaxLines(1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Called once here to set the height, which would otherwise stay 0 until the theme
        // changes.
        themeChanged();
    }
    QSize sizeHint() const override { return {0, m_height}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void themeChanged() override {
        // The banner's one line: its padding around the taller of its text line and its icons.
        const QMargins m = m_banner->layout()->contentsMargins();
        const qreal line = std::max<qreal>(AppContext(this).text().bodySmall.lineHeight, 16);
        // Rounded up so that a fractional line height isn't cut: with margins of 8 and 8 and a
        // line of 16.5, the slot is 8 + 8 + 17 = 33 high.
        m_height = m.top() + m.bottom() + int(std::ceil(line));
        setFixedHeight(m_height);
        m_banner->setGeometry(rect());
    }
    void resizeEvent(QResizeEvent*) override { m_banner->setGeometry(rect()); }

private:
    QWidget* m_banner;
    int m_height = 0;
};

// The entries below `root`, in the order they were laid out.
QList<QWidget*> linksIn(QWidget* root) {
    QList<QWidget*> out;
    // NavLink has no Q_OBJECT, so findChildren can't search for it by type; the cast picks the
    // links out of all the descendants. sync() casts the result back without a check and relies on
    // this filter.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (dynamic_cast<NavLink*>(w))
            out.append(w);
    return out;
}

QString roleLine(const Agent& agent) {
    return agent.role.label() + u" · "_s + agent.matricule;
}

} // namespace

QString stationCardTitle(const Agent& agent) {
    if (agent.station)
        return agent.station->name;
    // Without a station, the direction role reads as covering all of them and any other role gets
    // a dash.
    return agent.role == AgentRole::direction ? u"Toutes les gares"_s : u"—"_s;
}

QString compactBarTitle(const Agent& agent) {
    return agent.station ? agent.station->name : agent.companyName;
}

// The router must not be null here, as its scope is used at once. Later it may be gone: m_router
// is a QPointer that clears itself, which is why go(), logout() and sync() test it. The agent has
// been moved into m_agent by the time the body runs, so the builders read the member.
AppShell::AppShell(Agent agent, Router* router, QWidget* parent)
    : ui::ThemedWidget(parent)
    , m_agent(std::move(agent))
    , m_router(router)
    , m_pages(new PageStack(router->scope())) {
    setObjectName(u"appShell"_s);
    buildSidebar();
    buildRail();
    buildCompactBar();

    // Kept in the order of the bar's tabs, because the bar reports a selection by its index and
    // that index is looked up here.
    m_tabItems = tabsFor(m_agent.role);
    m_tabs = new ui::NavigationBar;
    QList<ui::NavigationBar::Item> tabs;
    for (const NavItem& t : m_tabItems)
        tabs.append({t.icon, t.label});
    m_tabs->setItems(tabs);
    connect(m_tabs, &ui::NavigationBar::selected, this,
            [this](int i) { go(m_tabItems.value(i).location); });

    // The content area: the banner above the page, never over the navigation.
    auto* content = new ContentSurface;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new ui::OfflineBanner(router->scope());
    column->addWidget(new BannerSlot(m_banner));
    column->addWidget(m_pages, 1);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The sidebar and the rail share one cell: themeChanged() shows at most one of them, and a
    // hidden widget takes no room. The content keeps its own cell in every layout, so a resize
    // never moves the pages to another parent.
    grid->addWidget(m_compactBar, 0, 0, 1, 2);
    grid->addWidget(m_sidebar, 1, 0);
    grid->addWidget(m_rail, 1, 0);
    grid->addWidget(content, 1, 1);
    grid->addWidget(m_tabs, 2, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    // Must come last, as it uses the sidebar, the rail, the compact bar and the tabs without
    // checking for null.
    themeChanged();
}

void AppShell::buildSidebar() {
    auto* side = new SideSurface;
    side->setObjectName(u"sidebar"_s);
    side->setFixedWidth(kSidebarWidth);
    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(16, 20, 17, 12);
    col->setSpacing(0);
    col->addWidget(new ui::BrandMark(32, true, u"Zuzoror de gare"_s), 0, Qt::AlignLeft);
    col->addSpacing(18);
    col->addWidget(new StationCard(m_agent));
    col->addSpacing(12);

    auto* list = new QWidget;
    auto* links = new QVBoxLayout(list);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(2);
    for (const NavSection& section : navFor(m_agent.role)) {
        links->addSpacing(12);
        auto* title = new ui::RichLabel(
            section.title, TextLook(TextRole::labelSmall).color(&AppColors::textMuted));
        title->setObjectName(u"section:"_s + section.title);
        title->setContentsMargins(12, 0, 0, 4);
        links->addWidget(title);
        // The location is copied into the callback, since the item belongs to a list that is gone
        // once the loop ends.
        for (const NavItem& item : section.items)
            links->addWidget(
                new NavLink(item, NavLink::Kind::side, [this, loc = item.location] { go(loc); }));
    }
    links->addStretch(1);
    auto* scroll = new ui::VScroll(list);
    col->addWidget(scroll, 1);
    col->addSpacing(8);
    // Placed below the scrolled list, so the settings entry and the user's row stay in view
    // however many entries the role has.
    const NavItem settings = settingsItem();
    col->addWidget(
        new NavLink(settings, NavLink::Kind::side, [this, loc = settings.location] { go(loc); }));
    col->addSpacing(10);
    col->addWidget(new ui::Divider);
    col->addSpacing(12);

    auto* user = new QHBoxLayout;
    user->setSpacing(10);
    user->addWidget(new Avatar(m_agent.name, 40));
    auto* who = new QVBoxLayout;
    who->setSpacing(1);
    auto* name = new ui::RichLabel(m_agent.name, TextLook(TextRole::titleSmall));
    name->setMaxLines(1);
    auto* role = new ui::RichLabel(roleLine(m_agent),
                                   TextLook(TextRole::bodySmall).color(&AppColors::textSecondary));
    role->setMaxLines(1);
    who->addWidget(name);
    who->addWidget(role);
    user->addLayout(who, 1);
    auto* out = new ui::IconButton(icons::logout, u"Se déconnecter"_s);
    out->setObjectName(u"logout"_s);
    connect(out, &QAbstractButton::clicked, this, [this] { logout(); });
    user->addWidget(out);
    col->addLayout(user);
    m_sidebar = side;
    // Taken once every link is in place: a link added later would be missing from the list, and
    // sync() would not mark it.
    m_sideLinks = linksIn(side);
}

void AppShell::buildRail() {
    auto* rail = new SideSurface;
    rail->setObjectName(u"rail"_s);
    rail->setFixedWidth(kRailWidth);
    auto* col = new QVBoxLayout(rail);
    col->setContentsMargins(0, 18, 1, 16);
    col->setSpacing(6);
    col->addWidget(new ui::BrandMark(36), 0, Qt::AlignHCenter);
    col->addSpacing(14);
    // On a short window the entries scroll rather than squeeze or run under the avatar.
    auto* list = new QWidget;
    auto* links = new QVBoxLayout(list);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(6);
    // The same entries as in the sidebar and in the same order, but without the section titles.
    for (const NavSection& section : navFor(m_agent.role))
        for (const NavItem& item : section.items)
            links->addWidget(
                new NavLink(item, NavLink::Kind::rail, [this, loc = item.location] { go(loc); }), 0,
                Qt::AlignHCenter);
    links->addStretch(1);
    auto* scroll = new ui::VScroll(list);
    scroll->setObjectName(u"railEntries"_s);
    // No bar: in the narrow rail it would crowd the entries; the wheel and the keyboard's
    // focus still move them.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    col->addWidget(scroll, 1);
    const NavItem settings = settingsItem();
    col->addWidget(
        new NavLink(settings, NavLink::Kind::rail, [this, loc = settings.location] { go(loc); }), 0,
        Qt::AlignHCenter);
    col->addSpacing(6);
    auto* avatar = new Avatar(m_agent.name, 40);
    avatar->setObjectName(u"railAvatar"_s);
    avatar->setToolTip(u"Se déconnecter"_s);
    ui::Tooltips::placeBeside(avatar);
    new Clickable(avatar, [this] { logout(); });
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    m_rail = rail;
    m_railLinks = linksIn(rail);
}

void AppShell::buildCompactBar() {
    auto* bar = new BarSurface;
    bar->setObjectName(u"compactBar"_s);
    bar->setFixedHeight(kCompactBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 1);
    row->setSpacing(10);
    row->addWidget(new ui::BrandMark(30));
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    auto* title = new ui::RichLabel(compactBarTitle(m_agent), TextLook(TextRole::titleSmall));
    title->setObjectName(u"compactTitle"_s);
    title->setMaxLines(1);
    auto* role = new ui::RichLabel(m_agent.role.label(),
                                   TextLook(TextRole::bodySmall).color(&AppColors::textSecondary));
    // The equal stretches above and below hold the two lines at the middle of the bar's height.
    col->addStretch(1);
    col->addWidget(title);
    col->addWidget(role);
    col->addStretch(1);
    row->addLayout(col, 1);
    auto* avatar = new Avatar(m_agent.name, 34);
    avatar->setObjectName(u"accountButton"_s);
    avatar->setToolTip(u"Mon compte"_s);
    new Clickable(avatar, [this, avatar] { openAccountMenu(avatar); });
    row->addWidget(avatar);
    m_compactBar = bar;
}

void AppShell::openAccountMenu(QWidget*) {
    // A new menu for each opening. popup() returns at once, so the menu must outlive this method
    // and deletes itself when it closes.
    auto* menu = new ui::PopupMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"accountMenu"_s);
    // Disabled, as it only tells who is signed in.
    QAction* who = menu->addAction(m_agent.name + u" · "_s + m_agent.matricule);
    who->setEnabled(false);
    connect(menu->addAction(u"Réglages"_s), &QAction::triggered, this,
            [this] { go(settingsItem().location); });
    connect(menu->addAction(u"Se déconnecter"_s), &QAction::triggered, this, [this] { logout(); });
    // 48 below the bar, at its right edge.
    const QPoint at =
        m_compactBar->mapToGlobal(QPoint(m_compactBar->width() - menu->sizeHint().width() - 8, 48));
    menu->popup(at);
}

void AppShell::go(const QString& location) {
    if (!m_router)
        return;
    // An entry of the navigation opens its module afresh: a page kept under the one shown
    // (the mail counter under a parcel's) starts again, its search and tab included.
    m_fromNavigation = true;
    // sync() sees the flag only if it runs before this call returns; one that runs later passes
    // false to the page stack.
    m_router->go(location);
    m_fromNavigation = false;
}

void AppShell::logout() {
    if (!m_router)
        return;
    auto session = m_router->scope().notifier(sessionProvider);
    // The controller is passed as an argument, not captured: a coroutine keeps its parameters in
    // its frame, while captures would die with the temporary lambda at the first suspension. The
    // shared pointer also keeps the controller alive until the logout ends, even if this shell is
    // destroyed first.
    spawn([](std::shared_ptr<SessionController> s) -> QCoro::Task<> {
        co_await s->logout();
    }(session));
}

void AppShell::sync() {
    if (!m_router)
        return;
    const RouteMatch& now = m_router->current();
    // For a location outside the shell the page stack keeps what it has; the links and tabs below
    // are still updated.
    if (now.inShell())
        m_pages->setPages(now.pages, m_fromNavigation);
    const QString path = entryPathOf(m_agent.role, now.path);
    // Both lists are updated whatever the layout, so a resize from sidebar to rail shows the right
    // entry without another sync().
    for (const QList<QWidget*>* links : {&m_sideLinks, &m_railLinks})
        for (QWidget* w : *links) {
            auto* link = static_cast<NavLink*>(w);
            link->setActive(isActive(path, link->item().location));
        }
    // A tab bar without the entry's own tab keeps the tab of the page's own path.
    const bool tabbed = std::any_of(m_tabItems.begin(), m_tabItems.end(),
                                    [&](const NavItem& t) { return isActive(path, t.location); });
    m_tabs->setCurrentIndex(selectedTab(m_tabItems, tabbed ? path : now.path));
}

void AppShell::themeChanged() {
    const ui::LayoutSize layout = AppContext(this).layout();
    m_sidebar->setVisible(layout == ui::LayoutSize::expanded);
    m_rail->setVisible(layout == ui::LayoutSize::medium);
    m_compactBar->setVisible(layout == ui::LayoutSize::compact);
    m_tabs->setVisible(layout == ui::LayoutSize::compact);
    // A shell without a parent is its own window, and the toast inset is then left alone.
    if (QWidget* w = window(); w && w->isWindow() && w != this)
        ui::OverlayHost::of(w)->setToastInset(
            layout == ui::LayoutSize::compact ? m_tabs->sizeHint().height() : 0);
}

} // namespace ovra::app
