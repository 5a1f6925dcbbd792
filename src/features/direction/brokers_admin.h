#pragma once

// The brokers on "/admin/brokers": subcontractors who bring clients, with the amount they pay
// back per client for each destination. The page sends its own requests to the server.

#include "core/direction_repository.h"
#include "features/direction/admin_pattern.h"

#include <memory>
#include <optional>

namespace ovra::features {

// GET "/ops/direction/brokers", each element an AdminBroker.
inline const state::FutureProvider<QList<AdminBroker>> adminBrokersProvider(
    "adminBrokersProvider", [](state::Ref ref) -> QCoro::Task<QList<AdminBroker>> {
        const std::shared_ptr<DirectionRepository> repo = ref.watch(directionRepositoryProvider);
        const QJsonArray answer =
            co_await repo->api().get<QJsonArray>(QStringLiteral("/ops/direction/brokers"));
        co_return json::detail::readElements<QList<AdminBroker>>(answer, QString(),
                                                                 &AdminBroker::fromJson);
    });

// The destinations of the broker sheet: the stops of the active routes in order, then the
// destinations of the broker's own rates, each name once whatever its case (first form kept).
QStringList brokerDestinations(const QList<AdminRoute>& routes,
                               const std::optional<AdminBroker>& broker);

class BrokersAdminScreen : public SettingsPage<QList<AdminBroker>> {
    Q_OBJECT
public:
    explicit BrokersAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    QCoro::Task<> edit(std::optional<AdminBroker> broker);

    struct Values {
        QString name, phone, place;
        bool active = true;
        QStringList destinations;
        // One amount text per destination, in the same order.
        QList<std::shared_ptr<QString>> amounts;
    };
    static bool valid(const Values& v);
    static json::Ordered body(const Values& v, bool editing);

private:
    QWidget* list(const QList<AdminBroker>& brokers);
    ui::Busy m_editing;
};

} // namespace ovra::features
