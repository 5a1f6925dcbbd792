#pragma once

// The frame around every signed-in page: the offline banner above the page and the role's
// navigation beside or around it (sidebar when expanded, rail when medium, top bar with
// bottom tabs when compact). The page holder stays in place across layout classes, so no
// page loses its state when the window is resized.

#include "app/navigation.h"
#include "app/page_stack.h"
#include "core/models.h"
#include "core/theme/app_context.h"

#include <QPointer>

namespace ovra::ui {
class NavigationBar;
}

namespace ovra::app {

class Router;

class AppShell : public ui::ThemedWidget {
    Q_OBJECT
public:
    AppShell(Agent agent, Router* router, QWidget* parent = nullptr);

    const Agent& agent() const { return m_agent; }
    PageStack* pages() const { return m_pages; }
    // Follows the router's current location: the pages and the active entries.
    void sync();

    QWidget* sidebar() const { return m_sidebar; }
    QWidget* rail() const { return m_rail; }
    QWidget* compactBar() const { return m_compactBar; }
    ui::NavigationBar* tabBar() const { return m_tabs; }
    QWidget* banner() const { return m_banner; }
    // The links of the sidebar (or the rail's buttons), each named by its location.
    // Each has the property "active" while it is the current entry.
    const QList<QWidget*>& sideLinks() const { return m_sideLinks; }
    const QList<QWidget*>& railButtons() const { return m_railLinks; }

    static constexpr int kSidebarWidth = 272;
    static constexpr int kRailWidth = 80;
    static constexpr int kCompactBarHeight = 60;

protected:
    void themeChanged() override;

private:
    void buildSidebar();
    void buildRail();
    void buildCompactBar();
    void go(const QString& location);
    void logout();
    void openAccountMenu(QWidget* anchor);

    Agent m_agent;
    QPointer<Router> m_router;
    PageStack* m_pages;
    QWidget* m_banner = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_rail = nullptr;
    QWidget* m_compactBar = nullptr;
    ui::NavigationBar* m_tabs = nullptr;
    QList<NavItem> m_tabItems;
    bool m_fromNavigation = false;
    QList<QWidget*> m_sideLinks;
    QList<QWidget*> m_railLinks;
};

// The text of the station card: the station's name, or what stands for none.
QString stationCardTitle(const Agent& agent);
// The title of the compact bar: the station's name, else the company's.
QString compactBarTitle(const Agent& agent);

} // namespace ovra::app
