/*
 * Builds period figures by walking the store three times: cash entries, then departures, then
 * parcels. Money comes from the cash entries, while passengers, seats and free tickets come from
 * departures, so the two sides meet only inside the shared Figures groups. The station filter
 * means something different in each pass: the drawer's station, the departure's origin, or either
 * end of a parcel's trip. The result keeps pointers into the store, so it has to be used before
 * the cash entries change.
 */
#include "aggregate.h"

#include "views.h"

#include <cmath>

namespace standin {

// An expense returns early and so stays out of income and out of the cash and mobile money split.
// Any other type counts as income even when none of the four branches knows it, so income can
// exceed their sum.
void Figures::add(const CashEntry& e) {
    ++operations;
    if (e.type == u"DEPENSE") {
        expenses += e.amount;
        return;
    }
    income += e.amount;
    if (e.type == u"TICKET")
        tickets += e.amount;
    else if (e.type == u"BAGAGE")
        luggage += e.amount;
    else if (e.type == u"FRET")
        freight += e.amount;
    else if (e.type == u"COLIS")
        parcels += e.amount;
    (isMobileMoney(e.method) ? mobileMoney : cash) += e.amount;
}

// Percentage with one decimal: 37 passengers for 52 seats gives 711.5, rounded to 712, then 71.2.
// No capacity gives 0 instead of a division by zero.
double Figures::fillRate() const {
    return capacity > 0 ? std::round(1000.0 * double(passengers) / double(capacity)) / 10.0 : 0.0;
}

QString routeLabel(Store& s, const Route& r) {
    const Station* from = s.station(r.fromId);
    const Station* to = s.station(r.toId);
    return QStringLiteral("%1 → %2").arg(from ? from->name : QString(), to ? to->name : QString());
}

Aggregate aggregate(Store& s, const QDate& from, const QDate& to, const QString& stationId) {
    Aggregate a;
    a.from = from;
    a.to = to;
    // Creates an empty entry for each day, so quiet days still show up as zeros.
    for (QDate d = from; d <= to; d = d.addDays(1))
        a.byDay[d];
    auto inRange = [&](const QDateTime& t) { return t.date() >= from && t.date() <= to; };

    for (const CashSession& cs : s.cashSessions) {
        if (!stationId.isEmpty() && cs.stationId != stationId)
            continue;
        for (const CashEntry& e : cs.entries) {
            if (!inRange(e.createdAt))
                continue;
            a.totals.add(e);
            a.byDay[e.createdAt.date()].add(e);
            a.byStation[cs.stationId].add(e);
            a.byAgent[cs.agentId].add(e);
            // Points at the entry inside the session instead of copying it.
            if (e.type == u"DEPENSE")
                a.expenseLines.emplace_back(&e, cs.agentId);
        }
    }
    for (const Departure& d : s.departures) {
        const Route* r = s.route(d.routeId);
        if (!r || !inRange(d.departureAt) || (!stationId.isEmpty() && r->fromId != stationId) ||
            d.status == DepStatus::Annule)
            continue;
        const DepStats st = depStats(s, d);
        qint64 freeTickets = 0;
        for (size_t i : d.reservations)
            if (!s.reservations[i].cancelled && s.reservations[i].free)
                freeTickets += qint64(s.reservations[i].tickets.size());
        const bool left = d.status == DepStatus::Parti || d.status == DepStatus::Arrive;
        // One departure feeds four groups. Taking the addresses together works because std::map
        // never moves its nodes on insertion.
        for (Figures* f : {&a.totals, &a.byDay[d.departureAt.date()], &a.byStation[r->fromId],
                           &a.byRoute[r->id]}) {
            ++f->departures;
            f->departed += left ? 1 : 0;
            f->passengers += st.sold;
            f->capacity += st.capacity;
            f->freeTickets += freeTickets;
        }
        // Route income is the departures' own revenue, since cash entries are not grouped by route
        // here. It need not add up to the income in totals.
        a.byRoute[r->id].income += st.revenue;
        if (d.controlHeadcount && *d.controlHeadcount != st.boarded) {
            const Station* origin = s.station(r->fromId);
            const Station* dest = s.station(r->toId);
            a.controls.push_back(ControlGap{d.departureAt.date(), origin ? origin->name : QString(),
                                            dest ? dest->city : QString(), d.controlNote, d.number,
                                            st.sold, st.boarded, *d.controlHeadcount});
        }
    }
    for (const Parcel& p : s.parcels) {
        if (!stationId.isEmpty() && p.fromId != stationId && p.toId != stationId)
            continue;
        if (p.loadedAt && inRange(*p.loadedAt) && (stationId.isEmpty() || p.fromId == stationId))
            ++a.parcelsSent;
        if (p.deliveredAt && inRange(*p.deliveredAt) &&
            (stationId.isEmpty() || p.toId == stationId))
            ++a.parcelsDelivered;
        // Waiting is the present state of the parcel, so the period is not applied.
        if (p.status == ParcelStatus::Arrive && (stationId.isEmpty() || p.toId == stationId))
            ++a.parcelsWaiting;
    }
    return a;
}

} // namespace standin
