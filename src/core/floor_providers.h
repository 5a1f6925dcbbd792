#pragma once

// The data of the boarding control, the baggage hold and the mail counter.

#include "core/models.h"
#include "core/offline/outbox.h"
#include "core/providers.h"
#include "core/state/provider.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The hold items of one departure as the hold shows them: the queued ones of the departure
// first, newest first, then the registered ones in the server's order. A registered item that
// is still queued (its photo waits) is shown once, as queued.
QList<CargoItem> cargoOfDeparture(const QList<PendingCargo>& queued, const QString& departureId,
                                  const QList<CargoItem>& registered);

// Recomputed at every change of the outbox, whatever changed.
inline const state::FutureProviderFamily<QList<CargoItem>, QString>
    departureCargoProvider("departureCargoProvider",
                           [](state::Ref ref, QString id) -> QCoro::Task<QList<CargoItem>> {
                               const QList<PendingCargo> queued = ref.watch(outboxProvider).cargo;
                               auto repo = ref.watch(opsRepositoryProvider);
                               bool anyQueued = false;
                               for (const PendingCargo& c : queued)
                                   anyQueued = anyQueued || c.departureId == id;
                               QList<CargoItem> registered;
                               bool unreachable = false;
                               try {
                                   registered = co_await repo->departureCargo(id);
                               } catch (const ApiError& e) {
                                   if (!e.isNetwork() || !anyQueued)
                                       throw;
                                   unreachable = true;
                               }
                               if (unreachable)
                                   registered.clear();
                               co_return cargoOfDeparture(queued, id, registered);
                           });

} // namespace ovra
