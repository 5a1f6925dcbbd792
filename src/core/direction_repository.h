#pragma once

// The direction's access to the server under "/ops/direction": the dashboard, the
// administration lists and their saves, the hold settings, the parcel price grid and the
// authorised devices. No cache and no state: the providers below hold what the screens show.

#include "core/api/api_client.h"
#include "core/json.h"
#include "core/models_direction.h"
#include "core/models_mail.h"
#include "core/ordered_map.h"
#include "core/providers.h"
#include "core/state/provider.h"

#include <memory>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// One cell of the parcel price grid of an origin: a destination and a size.
struct ParcelGridKey {
    QString toStationId;
    ParcelSize size = ParcelSize::moyen;

    bool operator==(const ParcelGridKey&) const = default;
    friend size_t qHash(const ParcelGridKey& k, size_t seed = 0) noexcept {
        return qHashMulti(seed, k.toStationId, k.size);
    }
};

// Prices in francs, in the order the cells first appeared; an absent pair is not carried.
using ParcelGrid = OrderedMap<ParcelGridKey, qint64>;

class DirectionRepository {
public:
    explicit DirectionRepository(std::shared_ptr<ApiClient> api)
        : m_api(std::move(api)) {}

    // The client, for the requests the screens send themselves (brokers).
    ApiClient& api() const { return *m_api; }

    // `from` and `to` are "yyyy-MM-dd" days.
    QCoro::Task<Dashboard> dashboard(QString from, QString to,
                                     std::optional<QString> stationId = std::nullopt) const;

    QCoro::Task<QList<AdminStation>> stations() const;
    QCoro::Task<QList<AdminAgent>> agents() const;
    QCoro::Task<QList<AdminBus>> buses() const;
    QCoro::Task<QList<StaffMember>> staff() const;
    QCoro::Task<QList<AdminCargoRate>> cargoRates() const;
    QCoro::Task<QList<AdminRoute>> routes() const;

    // A null id creates the row; otherwise the row of that id is updated. The body goes as it
    // is given, members in order. The changes below answer what no screen uses (each reloads
    // its list): any success is one, whatever its body.
    QCoro::Task<> saveStation(std::optional<QString> id, json::Ordered body) const;
    QCoro::Task<> saveAgent(std::optional<QString> id, json::Ordered body) const;
    QCoro::Task<> saveBus(std::optional<QString> id, json::Ordered body) const;
    QCoro::Task<> saveStaff(std::optional<QString> id, json::Ordered body) const;
    QCoro::Task<> saveCargoRate(std::optional<QString> id, json::Ordered body) const;
    QCoro::Task<> saveRoute(std::optional<QString> id, json::Ordered body) const;

    // Whether hold agents may type a price of their own.
    QCoro::Task<bool> cargoFreePrice() const;
    QCoro::Task<> setCargoFreePrice(bool value) const;

    QCoro::Task<ParcelGrid> parcelGrid(QString fromStationId) const;
    // The whole grid of the origin in one request.
    QCoro::Task<> saveParcelGrid(QString fromStationId, ParcelGrid grid) const;

    QCoro::Task<Devices> devices() const;
    QCoro::Task<> registerDevice(QString id, QString label,
                                 std::optional<QString> stationId = std::nullopt) const;
    QCoro::Task<> revokeDevice(QString id) const;
    QCoro::Task<> dismissPending(QString deviceId) const;

private:
    QCoro::Task<> save(QString collection, std::optional<QString> id, json::Ordered body) const;

    std::shared_ptr<ApiClient> m_api;
};

// Reads the cells of a grid answer; a later cell for the same pair replaces the earlier price.
ParcelGrid parcelGridFromJson(const QJsonObject& answer);
// {"fromStationId", "cells"} with one cell per entry, in the grid's order.
json::Ordered parcelGridBody(const QString& fromStationId, const ParcelGrid& grid);

inline const state::Provider<std::shared_ptr<DirectionRepository>>
    directionRepositoryProvider("directionRepositoryProvider", [](state::Ref ref) {
        return std::make_shared<DirectionRepository>(ref.watch(apiProvider));
    });

// The dashboard's period and optional station.
struct DashboardQuery {
    QString from; // "yyyy-MM-dd"
    std::optional<QString> stationId;
    QString to; // "yyyy-MM-dd"

    bool operator==(const DashboardQuery&) const = default;
    friend size_t qHash(const DashboardQuery& q, size_t seed = 0) noexcept {
        return qHashMulti(seed, q.from, q.stationId.value_or(QString()), q.stationId.has_value(),
                          q.to);
    }
};

namespace direction_detail {
// The repository travels into the coroutine's frame, so a read outlives a rebuilt provider.
template <class T>
QCoro::Task<T> readWith(std::shared_ptr<DirectionRepository> repo,
                        QCoro::Task<T> (DirectionRepository::*read)() const) {
    co_return co_await ((*repo).*read)();
}
template <auto Read>
auto reader() {
    return [](state::Ref ref) { return readWith(ref.watch(directionRepositoryProvider), Read); };
}
QCoro::Task<Dashboard> dashboardWith(std::shared_ptr<DirectionRepository> repo, DashboardQuery q);
QCoro::Task<ParcelGrid> parcelGridWith(std::shared_ptr<DirectionRepository> repo,
                                       QString fromStationId);
} // namespace direction_detail

inline const state::FutureProviderFamily<Dashboard, DashboardQuery>
    dashboardProvider("dashboardProvider", [](state::Ref ref, DashboardQuery q) {
        return direction_detail::dashboardWith(ref.watch(directionRepositoryProvider),
                                               std::move(q));
    });

inline const state::FutureProvider<QList<AdminStation>>
    adminStationsProvider("adminStationsProvider",
                          direction_detail::reader<&DirectionRepository::stations>());
inline const state::FutureProvider<QList<AdminAgent>>
    adminAgentsProvider("adminAgentsProvider",
                        direction_detail::reader<&DirectionRepository::agents>());
inline const state::FutureProvider<QList<AdminBus>>
    adminBusesProvider("adminBusesProvider",
                       direction_detail::reader<&DirectionRepository::buses>());
inline const state::FutureProvider<QList<StaffMember>>
    adminStaffProvider("adminStaffProvider",
                       direction_detail::reader<&DirectionRepository::staff>());
inline const state::FutureProvider<QList<AdminCargoRate>>
    adminCargoRatesProvider("adminCargoRatesProvider",
                            direction_detail::reader<&DirectionRepository::cargoRates>());
inline const state::FutureProvider<QList<AdminRoute>>
    adminRoutesProvider("adminRoutesProvider",
                        direction_detail::reader<&DirectionRepository::routes>());
inline const state::FutureProvider<Devices>
    adminDevicesProvider("adminDevicesProvider",
                         direction_detail::reader<&DirectionRepository::devices>());
inline const state::FutureProvider<bool>
    cargoFreePriceProvider("cargoFreePriceProvider",
                           direction_detail::reader<&DirectionRepository::cargoFreePrice>());

inline const state::FutureProviderFamily<ParcelGrid, QString>
    adminParcelGridProvider("adminParcelGridProvider", [](state::Ref ref, QString fromStationId) {
        return direction_detail::parcelGridWith(ref.watch(directionRepositoryProvider),
                                                std::move(fromStationId));
    });

} // namespace ovra
