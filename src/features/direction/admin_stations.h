#pragma once

// The company's stations on "/admin/stations": list, creation and edit with the active flag.

#include "core/direction_repository.h"
#include "features/direction/admin_pattern.h"

#include <optional>

namespace ovra::features {

class StationsAdminScreen : public SettingsPage<QList<AdminStation>> {
    Q_OBJECT
public:
    explicit StationsAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    // Opens the form of `station`, or of a new one.
    QCoro::Task<> edit(std::optional<AdminStation> station);
    // The body sent for the form's values (`station` is the record edited, if any).
    struct Values {
        QString code, name, city, phone, address;
        bool active = true;
    };
    static json::Ordered body(const Values& v, const std::optional<AdminStation>& station);
    static bool valid(const Values& v);

private:
    QWidget* list(const QList<AdminStation>& stations);
    ui::Busy m_editing;
};

} // namespace ovra::features
