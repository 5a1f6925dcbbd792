#pragma once

// What the navigation offers each role: the sections of the sidebar and rail, the bottom
// tabs, and which entry is the current one for a path.

#include "core/models.h"

#include <QList>
#include <QString>

namespace ovra::app {

struct NavItem {
    QString location;
    QString label;
    char16_t icon = 0;
    bool operator==(const NavItem&) const = default;
};

struct NavSection {
    QString title;
    QList<NavItem> items;
    bool operator==(const NavSection&) const = default;
};

// Sections of the sidebar and the rail, without the empty ones.
QList<NavSection> navFor(AgentRole role);
// Entries of the compact bottom tab bar.
QList<NavItem> tabsFor(AgentRole role);
// The fixed settings entry outside the tables.
NavItem settingsItem();

// Whether an entry going to `location` is the current one at `path`: "/" by equality, any
// other location as a prefix of whole segments.
bool isActive(const QString& path, const QString& location);

// The path whose entry the navigation marks at `path`: a departure's hold page belongs to
// the hold's entry, its parcel loading page to the mail counter's and its boarding control to
// the boarding's, when the role has that entry; any other path is its own.
QString entryPathOf(AgentRole role, const QString& path);

// Index of the selected tab at `path`: the longest matching location, the later of equals;
// the first tab when none matches ("/settings", "/history", "/bookings" for a ticket agent).
int selectedTab(const QList<NavItem>& tabs, const QString& path);

// Whether the navigation of `role` leads to `path` (home, settings, or below an entry).
bool navOffers(AgentRole role, const QString& path);

} // namespace ovra::app
