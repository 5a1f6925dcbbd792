#pragma once

// The company's routes on "/admin/routes": their ordered stops with the ticket price to each,
// their duration and their active flag.

#include "core/direction_repository.h"
#include "features/direction/admin_pattern.h"

#include <memory>
#include <optional>

namespace ovra::features {

// "1 h 30", "2 h 05", "3 h".
QString durationText(qint64 minutes);

class RoutesAdminScreen : public SettingsPage<QList<AdminRoute>> {
    Q_OBJECT
public:
    explicit RoutesAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    QCoro::Task<> edit(std::optional<AdminRoute> route);

    // One stop being edited.
    struct StopDraft {
        QString name;
        QString price;
    };
    struct Values {
        std::optional<QString> fromId;
        std::optional<QString> toId;
        QString hours;
        QString minutes = QStringLiteral("0");
        QList<std::shared_ptr<StopDraft>> stops;
        bool active = true;
    };
    static qint64 duration(const Values& v);
    // Every price reads as a number of at least 100 and none is below the one before.
    static bool pricesOk(const Values& v);
    // The warning line shows when every price reads as a number and they fail.
    static bool showsPriceWarning(const Values& v);
    static bool valid(const Values& v);
    static json::Ordered body(const Values& v, bool editing);

private:
    QWidget* list(const QList<AdminRoute>& routes);
    ui::Busy m_editing;
};

} // namespace ovra::features
