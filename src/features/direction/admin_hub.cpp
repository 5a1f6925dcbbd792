/*
 * Lays out the administration hub as a header above one tappable row per entry of a fixed table.
 * The constructor turns the table into row makers for settingsList, and a tap sends the entry's
 * path to the navigator read from the scope. The space under the header is a widget of its own, so
 * a theme change can resize it without rebuilding the page.
 */
#include "features/direction/admin_hub.h"

#include "core/locations.h"
#include "core/navigator.h"
#include "core/theme/icons.h"
#include "core/widgets/page.h"
#include "core/widgets/sheet.h"
#include "features/direction/admin_pattern.h"

#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

QList<HubEntry> hubEntries() {
    return {
        {loc::adminRoutes(), QStringLiteral("Lignes et prix"),
         QStringLiteral("Arrêts et prix du billet"), icons::route},
        {loc::adminStations(), QStringLiteral("Gares"),
         QStringLiteral("Gares de départ et d’arrivée"), icons::station},
        {loc::adminBuses(), QStringLiteral("Cars"),
         QStringLiteral("Parc, places, immatriculations"), icons::coach},
        {loc::adminStaff(), QStringLiteral("Chauffeurs et convoyeurs"),
         QStringLiteral("Personnel roulant"), icons::staff},
        {loc::adminAgents(), QStringLiteral("Utilisateurs"),
         QStringLiteral("Agents, rôles, codes PIN"), icons::users},
        {loc::adminDevices(), QStringLiteral("Postes autorisés"),
         QStringLiteral("PC, téléphones, terminaux"), icons::device},
        {loc::adminRates(), QStringLiteral("Tarifs"), QStringLiteral("Bagages, fret, courrier"),
         icons::priceTag},
        {loc::adminBrokers(), QStringLiteral("Apporteurs"),
         QStringLiteral("Sous-traitants et montants reversés"), icons::brokers},
    };
}

AdminHubScreen::AdminHubScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_header = new PageHeader({.title = QStringLiteral("Paramètres"),
                               .subtitle = QStringLiteral("Tout ce qui fait tourner OVRA.")});
    // An empty widget serves as the spacing; its height is set in themeChanged().
    m_gap = new QWidget;
    QList<RowMaker> rows;
    for (const HubEntry& e : hubEntries()) {
        // The entry is copied into the maker, as the table returned by hubEntries() is gone once
        // the loop ends.
        rows.append([this, e]() -> QWidget* {
            return new SettingsRow(
                {.title = e.title,
                 .subtitle = e.subtitle,
                 .leading = new FeaturedIcon(e.icon, Tone::brand, 40),
                 .onTap = [this, path = e.path] { m_scope.read(navigatorProvider)->go(path); }});
        });
    }
    outer->addWidget(new PageScroll(
        {.children = {m_header, m_gap, settingsList({.rows = rows})}, .maxWidth = 1360}, this));
    // Gives the gap its first height, so it must come after m_gap is created.
    themeChanged();
}

// Searches the widget tree on each call, so it returns the rows that exist at that moment.
QList<SettingsRow*> AdminHubScreen::rows() const {
    return findChildren<SettingsRow*>();
}

void AdminHubScreen::themeChanged() {
    m_gap->setFixedHeight(AppContext(this).compact() ? 16 : 24);
}

} // namespace ovra::features
