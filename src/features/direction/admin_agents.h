#pragma once

// The application's users on "/admin/agents": agents with their matricule, role, station, PIN
// and access, narrowed to one station by the page's filter.

#include "core/direction_repository.h"
#include "features/direction/admin_pattern.h"

#include <optional>

namespace ovra::ui {
class DropDown;
}

namespace ovra::features {

// A PIN a thief tries first: one digit repeated, a run up or down (1234, 9876), or one of the
// two codes agents are told not to use.
bool isWeakPin(const QString& pin);
// The role's description in the form's choice ("Caisse : vend les billets").
QString roleDescription(AgentRole role);

class AgentsAdminScreen : public SettingsPage<QList<AdminAgent>> {
    Q_OBJECT
public:
    explicit AgentsAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    QCoro::Task<> edit(std::optional<AdminAgent> agent);

    struct Values {
        QString matricule = QStringLiteral("OVRA-");
        QString name, phone, pin;
        AgentRole role = AgentRole::guichet;
        std::optional<QString> stationId;
        bool active = true;
        bool self = false;
    };
    // `agent` is the record edited, if any.
    static bool valid(const Values& v, const std::optional<AdminAgent>& agent);
    static json::Ordered body(const Values& v, const std::optional<AdminAgent>& agent);
    // Whether the role can be chosen: not for oneself, not for a role this version does not know.
    static bool roleEditable(const Values& v, const std::optional<AdminAgent>& agent);

    std::optional<QString> filter() const { return m_filter; }
    void setFilter(std::optional<QString> stationId);
    ui::DropDown* filterMenu() const { return m_filterMenu; }

private:
    QWidget* list(const QList<AdminAgent>& agents);
    void fillFilter();

    ui::Busy m_editing;
    std::optional<QString> m_filter;
    ui::DropDown* m_filterMenu;
    QList<AdminStation> m_stations;
};

} // namespace ovra::features
