/*
 * Reads one departure's hold items from the server, with no stored copy as fallback.
 */
#include "core/ops_repository.h"

using namespace Qt::StringLiterals;

namespace ovra {

QCoro::Task<QList<CargoItem>> OpsRepository::departureCargo(QString departureId) {
    co_return readList<CargoItem>(
        co_await api->get<QJsonArray>(u"/ops/departures/"_s + departureId + u"/cargo"_s));
}

} // namespace ovra
