/*
 * Merges the hold items still queued on this device with those the server has registered, the
 * queued copy winning by code.
 */
#include "core/cargo_control_providers.h"

#include <QSet>

namespace ovra {

QList<CargoItem> cargoOfDeparture(const QList<PendingCargo>& queued, const QString& departureId,
                                  const QList<CargoItem>& registered) {
    QList<CargoItem> out;
    QSet<QString> queuedCodes;
    // Walked backwards, since the latest entry is at the end.
    for (auto it = queued.crbegin(); it != queued.crend(); ++it) {
        if (it->departureId != departureId)
            continue;
        out.append(it->asItem());
        queuedCodes.insert(it->code);
    }
    for (const CargoItem& item : registered)
        if (!queuedCodes.contains(item.code))
            out.append(item);
    return out;
}

} // namespace ovra
