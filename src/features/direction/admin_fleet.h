#pragma once

// The fleet and the crews: coaches on "/admin/buses", drivers and conveyors on "/admin/staff".

#include "core/direction_repository.h"
#include "features/direction/admin_pattern.h"

#include <optional>

namespace ovra::features {

class BusesAdminScreen : public SettingsPage<QList<AdminBus>> {
    Q_OBJECT
public:
    explicit BusesAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    QCoro::Task<> edit(std::optional<AdminBus> bus);
    struct Values {
        QString plate, number, capacity;
        bool active = true;
    };
    // The capacity text read as a number, 0 when it is not one.
    static qint64 cap(const Values& v);
    static bool valid(const Values& v);
    static json::Ordered body(const Values& v, const std::optional<AdminBus>& bus);
    // "Car 31", or the plate of a coach without fleet number.
    static QString title(const AdminBus& bus);

private:
    QWidget* list(const QList<AdminBus>& buses);
    ui::Busy m_editing;
};

class StaffAdminScreen : public SettingsPage<QList<StaffMember>> {
    Q_OBJECT
public:
    explicit StaffAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    QCoro::Task<> edit(std::optional<StaffMember> member);
    struct Values {
        QString name, phone;
        bool driver = true;
        bool active = true;
    };
    static bool valid(const Values& v);
    static json::Ordered body(const Values& v, const std::optional<StaffMember>& member);

private:
    QWidget* lists(const QList<StaffMember>& staff);
    ui::Busy m_editing;
};

} // namespace ovra::features
