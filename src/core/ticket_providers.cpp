/*
 * Arranges queued sales by departure and by seat for merging into server data.
 */
#include "core/ticket_providers.h"

namespace ovra {

PendingByDeparture groupByDeparture(const QList<PendingSale>& sales) {
    PendingByDeparture out;
    // operator[] creates a departure's list at its first sale; appending keeps queue order.
    for (const PendingSale& sale : sales)
        out[sale.departureId].append(sale);
    return out;
}

PendingByDeparture queuedNow(const state::Ref& ref) {
    // Must precede the scope access, as the ref may have expired while its caller awaited.
    if (!ref.isCurrent())
        return {};
    return groupByDeparture(ref.scope().notifier(outboxProvider)->queuedSales());
}

QHash<QString, SeatPassenger> queuedPassengers(const QList<PendingSale>& sales) {
    QHash<QString, SeatPassenger> out;
    for (const PendingSale& sale : sales) {
        SeatPassenger p;
        p.name = sale.passengerName;
        p.phone = sale.phone;
        p.destination = sale.destination;
        p.code = sale.code;
        p.online = false;
        p.paid = true;
        // QHash::emplace overwrites an existing key, unlike the standard maps, so the last sale of
        // a seat wins.
        out.emplace(sale.seat, std::move(p));
    }
    return out;
}

} // namespace ovra
