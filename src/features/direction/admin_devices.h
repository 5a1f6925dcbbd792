#pragma once

// The authorised devices on "/admin/devices": the pending requests to authorise or dismiss, and
// the registered devices whose access can be withdrawn.

#include "core/direction_repository.h"
#include "features/direction/admin_pattern.h"

namespace ovra::features {

class DevicesAdminScreen : public SettingsPage<Devices> {
    Q_OBJECT
public:
    explicit DevicesAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    QCoro::Task<> authorize(PendingDevice request);
    QCoro::Task<> revoke(DeviceInfo device);
    QCoro::Task<> dismiss(PendingDevice request);

    struct Values {
        QString name;
        std::optional<QString> stationId;
    };

private:
    QWidget* lists(const Devices& devices);
    // A dismissal or withdrawal the server refused: said aloud, and the list read again so the
    // screen shows what the server holds.
    void refused(const QString& what, const ApiError& e);

    ui::Busy m_authorizing;
    ui::Busy m_revoking;
    QString m_ownId;
};

} // namespace ovra::features
