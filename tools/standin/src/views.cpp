/*
 * Turns store records into the JSON objects that the routes answer with. Records refer to one
 * another by id, so a view first looks up what it needs (route, stations, bus, people) and then
 * fills one object, with a null or an empty value where a lookup finds nothing. Seat figures are
 * not stored: depStats counts them afresh from the reservations, and both departureJson and
 * boardCountsJson rely on it. Cancelled reservations stay in the store, so code that counts or
 * searches seats must skip them. The functions read the store without changing it, but seatHolder
 * hands out pointers through which a caller can.
 */
#include "views.h"

#include "jsonio.h"
#include "util.h"

namespace standin {

// Counts seats by ticket but money by reservation, as a payment covers the whole booking. One
// reservation of three tickets with 15000 paid and two passengers aboard gives sold 3, boarded 2
// and revenue 15000.
DepStats depStats(const Store& s, const Departure& d) {
    DepStats st;
    // The cast is there only because the lookup is not const; nothing is written through the
    // pointer. When the bus is not found, capacity keeps its initial value.
    if (const Bus* b = const_cast<Store&>(s).bus(d.busId))
        st.capacity = b->capacity;
    // A departure holds indices into the store's reservations, not ids, so the order of that list
    // must not change under it.
    for (size_t i : d.reservations) {
        const Reservation& r = s.reservations[i];
        if (r.cancelled)
            continue;
        // Added outside the ticket loop; inside it, a payment would count once per seat.
        st.revenue += r.paid;
        for (const Ticket& t : r.tickets) {
            ++st.sold;
            if (r.online)
                ++st.online;
            if (t.boarded)
                ++st.boarded;
        }
    }
    return st;
}

// A bus is taken while another open departure, dated today or later by the store's own day, uses
// it. An open departure left over from an earlier day does not hold the bus. Naming a departure as
// the exception lets it keep its own bus when it is being edited.
bool busBusy(const Store& s, const QString& busId, const QString& exceptDeparture) {
    for (const Departure& d : s.departures)
        if (d.busId == busId && d.id != exceptDeparture && isOpen(d.status) &&
            d.departureAt.date() >= s.today)
            return true;
    return false;
}

// Gives "Car 12" for a bus numbered 12 and the bare plate for one without a number.
QString busLabel(const Bus* b) {
    if (!b)
        return {};
    return b->number.isEmpty() ? b->plate : QStringLiteral("Car ") + b->number;
}

// The same choice as busLabel but without the "Car " prefix, for readers that add it themselves.
QString busNumberOrPlate(const Bus* b) {
    if (!b)
        return {};
    return b->number.isEmpty() ? b->plate : b->number;
}

std::vector<QString> stopNames(const Route& r) {
    std::vector<QString> out;
    for (const Stop& st : r.stops)
        out.push_back(st.name);
    return out;
}

// Only the searched name is trimmed, so stop names must be stored without outer spaces. The
// pointer refers into the route and is good only while its stops are left alone.
const Stop* findStop(const Route& r, const QString& name) {
    for (const Stop& st : r.stops)
        if (st.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &st;
    return nullptr;
}

// Finds the live ticket on a seat. Both pointers are set or both are null, so testing one is
// enough. They refer to the store's own records, so a change made through them takes effect there.
std::pair<Reservation*, Ticket*> seatHolder(Store& s, const Departure& d, const QString& seat) {
    for (size_t i : d.reservations) {
        Reservation& r = s.reservations[i];
        // Cancelling leaves the tickets in place; this skip is what frees their seats.
        if (r.cancelled)
            continue;
        for (Ticket& t : r.tickets)
            if (t.seat == seat)
                return {&r, &t};
    }
    return {nullptr, nullptr};
}

// No station gives an empty object, not null. A caller that owes its reader a null must test
// first, as agentJson does; parcelJson passes the empty object on.
QJsonObject stationRef(const Station* st) {
    if (!st)
        return {};
    return {{QStringLiteral("id"), st->id},
            {QStringLiteral("name"), st->name},
            {QStringLiteral("city"), st->city},
            {QStringLiteral("phone"), textOrNull(st->phone)}};
}

QJsonObject agentJson(Store& s, const Agent& a) {
    // An agent without a station has an empty id, which is answered as null without a lookup.
    const Station* st = a.stationId.isEmpty() ? nullptr : s.station(a.stationId);
    return {{QStringLiteral("id"), a.id},
            {QStringLiteral("matricule"), a.matricule},
            {QStringLiteral("name"), a.name},
            {QStringLiteral("company"), QJsonObject{{QStringLiteral("name"), s.company.name}}},
            {QStringLiteral("role"), roleCode(a.role)},
            {QStringLiteral("station"), st ? QJsonValue(stationRef(st)) : QJsonValue()},
            {QStringLiteral("settings"),
             QJsonObject{{QStringLiteral("cargoFreePrice"), s.company.cargoFreePrice}}}};
}

// "busy" is worked out by a scan of the departures for each bus. No departure is excepted, so
// inside departureJson an open departure of today or later marks its own bus as busy.
QJsonObject busJson(const Store& s, const Bus& b) {
    return {{QStringLiteral("id"), b.id},
            {QStringLiteral("plate"), b.plate},
            {QStringLiteral("number"), textOrNull(b.number)},
            {QStringLiteral("capacity"), b.capacity},
            {QStringLiteral("busy"), busBusy(s, b.id)}};
}

QJsonObject personJson(const Staff& p) {
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("phone"), textOrNull(p.phone)}};
}

// Each member is sent even when a lookup fails, so the shape stays constant: a lost route leaves
// empty names and an empty list of destinations, a lost bus an empty object, and an unassigned
// driver or conveyor null.
QJsonObject departureJson(Store& s, const Departure& d) {
    const Route* r = s.route(d.routeId);
    const Station* from = r ? s.station(r->fromId) : nullptr;
    const Station* to = r ? s.station(r->toId) : nullptr;
    const Bus* bus = s.bus(d.busId);
    const Staff* driver = d.driverId.isEmpty() ? nullptr : s.staffMember(d.driverId);
    const Staff* conveyor = d.conveyorId.isEmpty() ? nullptr : s.staffMember(d.conveyorId);
    const DepStats st = depStats(s, d);
    QJsonArray destinations;
    if (r)
        for (const Stop& stop : r->stops)
            destinations.append(QJsonObject{{QStringLiteral("name"), stop.name},
                                            {QStringLiteral("price"), stop.price}});
    // Stays null until a headcount is recorded. The test is on presence, so a count of 0 still
    // yields an object.
    QJsonValue control;
    if (d.controlHeadcount)
        control = QJsonObject{{QStringLiteral("headcount"), *d.controlHeadcount},
                              {QStringLiteral("note"), textOrNull(d.controlNote)}};
    return {
        {QStringLiteral("id"), d.id},
        {QStringLiteral("number"), d.number},
        {QStringLiteral("mode"),
         d.fillMode ? QStringLiteral("REMPLISSAGE") : QStringLiteral("HEURE_FIXE")},
        {QStringLiteral("status"), depStatusCode(d.status)},
        {QStringLiteral("departureAt"), isoUtc(d.departureAt)},
        {QStringLiteral("departedAt"),
         d.departedAt ? QJsonValue(isoUtc(*d.departedAt)) : QJsonValue()},
        {QStringLiteral("from"),
         QJsonObject{{QStringLiteral("id"), from ? from->id : QString()},
                     {QStringLiteral("name"), from ? from->name : QString()}}},
        {QStringLiteral("to"), QJsonObject{{QStringLiteral("id"), to ? to->id : QString()},
                                           {QStringLiteral("name"), to ? to->name : QString()},
                                           {QStringLiteral("city"), to ? to->city : QString()}}},
        {QStringLiteral("destinations"), destinations},
        {QStringLiteral("bus"), bus ? busJson(s, *bus) : QJsonObject{}},
        {QStringLiteral("driver"), driver ? QJsonValue(personJson(*driver)) : QJsonValue()},
        {QStringLiteral("conveyor"), conveyor ? QJsonValue(personJson(*conveyor)) : QJsonValue()},
        {QStringLiteral("seats"), QJsonObject{{QStringLiteral("capacity"), st.capacity},
                                              {QStringLiteral("sold"), st.sold},
                                              {QStringLiteral("online"), st.online},
                                              {QStringLiteral("boarded"), st.boarded}}},
        {QStringLiteral("revenue"), st.revenue},
        {QStringLiteral("control"), control},
    };
}

// Answers the map in two parts: the layout, which only places seat numbers, and a flat list with
// the state of each seat. A reader joins them by number, so both must write it as the same plain
// decimal text. Without a bus, both are empty.
QJsonObject seatMapJson(Store& s, const Departure& d) {
    const Bus* bus = s.bus(d.busId);
    const int capacity = bus ? bus->capacity : 0;
    // Two seats, the aisle, two seats; the last row takes what is left.
    QJsonArray rows;
    // Each row uses four numbers but has five cells. A capacity of 10 gives 1 2 _ 3 4, then 5 6 _
    // 7 8, then 9 10 followed by three nulls.
    for (int first = 1; first <= capacity; first += 4) {
        QJsonArray row;
        for (int k = 0; k < 5; ++k) {
            if (k == 2) {
                row.append(QJsonValue());
                continue;
            }
            // Past the aisle the cell index runs one ahead of the seat, so k = 3 and k = 4 give
            // first + 2 and first + 3.
            const int n = first + (k < 2 ? k : k - 1);
            // Cells beyond the capacity are null like the aisle, which keeps the last row five
            // cells wide.
            row.append(n <= capacity ? QJsonValue(QString::number(n)) : QJsonValue());
        }
        rows.append(row);
    }
    // One pass over the departure's tickets, then one over its seats.
    QHash<QString, std::pair<const Reservation*, const Ticket*>> taken;
    // Indexing the tickets by seat first avoids a search through the reservations for each seat.
    // The pointers stay good because the store is not changed before they are read.
    for (size_t i : d.reservations) {
        const Reservation& r = s.reservations[i];
        if (!r.cancelled)
            for (const Ticket& t : r.tickets)
                taken.insert(t.seat, {&r, &t});
    }
    QJsonArray seats;
    // The capacity drives the list, not the tickets: a ticket whose seat is not a number from 1 to
    // the capacity does not appear.
    for (int n = 1; n <= capacity; ++n) {
        const QString number = QString::number(n);
        const auto it = taken.constFind(number);
        if (it == taken.constEnd()) {
            seats.append(QJsonObject{{QStringLiteral("number"), number},
                                     {QStringLiteral("status"), QStringLiteral("LIBRE")},
                                     {QStringLiteral("passenger"), QJsonValue()}});
            continue;
        }
        const Reservation& r = *it->first;
        const Ticket& t = *it->second;
        // The balance belongs to the whole reservation, so as long as something is owed, all its
        // seats show as RESERVEE, and paying it off turns them all to VENDUE together.
        const bool due = r.balance() > 0;
        seats.append(QJsonObject{
            {QStringLiteral("number"), number},
            {QStringLiteral("status"), due ? QStringLiteral("RESERVEE") : QStringLiteral("VENDUE")},
            {QStringLiteral("passenger"),
             QJsonObject{{QStringLiteral("name"), t.passengerName},
                         {QStringLiteral("code"), r.code},
                         {QStringLiteral("reservationId"), r.id},
                         {QStringLiteral("phone"), textOrNull(t.phone)},
                         {QStringLiteral("destination"), t.destination},
                         {QStringLiteral("channel"),
                          r.online ? QStringLiteral("APP") : QStringLiteral("GUICHET")},
                         {QStringLiteral("paid"), !due}}}});
    }
    return {{QStringLiteral("layout"), QJsonObject{{QStringLiteral("rows"), rows}}},
            {QStringLiteral("seats"), seats}};
}

// Describes a single ticket, so a reservation of three seats gives three receipts that share the
// code but differ in seat, passenger and "qr". The duplicate flag is only passed on to the reader.
QJsonObject receiptJson(Store& s, const Reservation& r, const Ticket& t, bool duplicate) {
    const Departure* d = s.departure(r.departureId);
    const Station* st = s.station(r.stationId);
    const Agent* agent = r.agentId.isEmpty() ? nullptr : s.agent(r.agentId);
    const Broker* broker = r.brokerId.isEmpty() ? nullptr : s.broker(r.brokerId);
    const Bus* bus = d ? s.bus(d->busId) : nullptr;
    QString busText = busLabel(bus);
    // Only a numbered bus gets its plate appended, as in "Car 12 · " and the plate. For one
    // without a number, busLabel is already the plate and would show it twice.
    if (bus && !bus->number.isEmpty())
        busText += QStringLiteral(" · ") + bus->plate;
    // "amount" is the fare of this ticket, not what the reservation has paid. "issuedAt" prefers
    // the time of the offline sale, so a sale sent later keeps the moment it was made.
    return {
        {QStringLiteral("code"), r.code},
        {QStringLiteral("reservationId"), r.id},
        {QStringLiteral("company"), QJsonObject{{QStringLiteral("name"), s.company.name}}},
        {QStringLiteral("station"),
         QJsonObject{{QStringLiteral("name"), st ? st->name : QString()},
                     {QStringLiteral("phone"), st ? textOrNull(st->phone) : QJsonValue()}}},
        {QStringLiteral("departure"),
         QJsonObject{{QStringLiteral("bus"), busText},
                     {QStringLiteral("number"), d ? QJsonValue(d->number) : QJsonValue()},
                     {QStringLiteral("departureAt"), d ? isoUtc(d->departureAt) : QString()},
                     {QStringLiteral("mode"), d && d->fillMode ? QStringLiteral("REMPLISSAGE")
                                                               : QStringLiteral("HEURE_FIXE")}}},
        {QStringLiteral("destination"), t.destination},
        {QStringLiteral("seat"), t.seat},
        {QStringLiteral("passengerName"), t.passengerName},
        {QStringLiteral("phone"), textOrNull(t.phone)},
        {QStringLiteral("freeReason"), r.free ? QJsonValue(r.freeReason) : QJsonValue()},
        {QStringLiteral("broker"), broker ? QJsonValue(broker->name) : QJsonValue()},
        {QStringLiteral("agent"),
         agent ? QJsonValue(QJsonObject{{QStringLiteral("name"), agent->name}}) : QJsonValue()},
        // Longer than a ticket code, so a reader sends it as "qr".
        {QStringLiteral("qr"), QStringLiteral("OVRA|%1|%2|%3").arg(r.code, t.seat, t.id)},
        {QStringLiteral("issuedAt"), isoUtc(r.soldOfflineAt ? *r.soldOfflineAt : r.createdAt)},
        {QStringLiteral("free"), r.free},
        {QStringLiteral("amount"), t.fare},
        {QStringLiteral("method"), textOrNull(r.method)},
        {QStringLiteral("duplicate"), duplicate},
    };
}

QJsonArray receiptsJson(Store& s, const Reservation& r, bool duplicate) {
    QJsonArray out;
    for (const Ticket& t : r.tickets)
        out.append(receiptJson(s, r, t, duplicate));
    return out;
}

// The order of the tests decides: cancelled wins over everything, and boarded wins over the state
// of payment. With a total of 10000 and someone not yet aboard, 0 paid gives BLOQUEE, 4000 gives
// RESERVEE and 10000 gives SOLDEE.
QString bookingStatus(const Reservation& r) {
    if (r.cancelled)
        return QStringLiteral("ANNULEE");
    // Starting from false for an empty list matters: the loop would otherwise leave true and
    // report a booking without tickets as boarded.
    bool allBoarded = !r.tickets.empty();
    for (const Ticket& t : r.tickets)
        allBoarded = allBoarded && t.boarded;
    if (allBoarded)
        return QStringLiteral("EMBARQUEE");
    // Must come before the test for nothing paid: a booking whose total is 0 is settled, not
    // blocked.
    if (r.paid >= r.total)
        return QStringLiteral("SOLDEE");
    return r.paid == 0 ? QStringLiteral("BLOQUEE") : QStringLiteral("RESERVEE");
}

// Covers the whole reservation, with one entry per ticket under "seats". If the departure is gone,
// its number is null while its time and places are empty strings.
QJsonObject bookingJson(Store& s, const Reservation& r) {
    const Departure* d = s.departure(r.departureId);
    const Route* route = d ? s.route(d->routeId) : nullptr;
    const Station* from = route ? s.station(route->fromId) : nullptr;
    const Station* to = route ? s.station(route->toId) : nullptr;
    QJsonArray seats;
    for (const Ticket& t : r.tickets)
        seats.append(QJsonObject{{QStringLiteral("number"), t.seat},
                                 {QStringLiteral("passengerName"), t.passengerName},
                                 {QStringLiteral("destination"), t.destination},
                                 {QStringLiteral("boarded"), t.boarded}});
    return {
        {QStringLiteral("id"), r.id},
        {QStringLiteral("code"), r.code},
        {QStringLiteral("status"), bookingStatus(r)},
        {QStringLiteral("departure"),
         QJsonObject{{QStringLiteral("from"),
                      QJsonObject{{QStringLiteral("station"), from ? from->name : QString()}}},
                     {QStringLiteral("number"), d ? QJsonValue(d->number) : QJsonValue()},
                     {QStringLiteral("departureAt"), d ? isoUtc(d->departureAt) : QString()},
                     {QStringLiteral("to"),
                      QJsonObject{{QStringLiteral("city"), to ? to->city : QString()}}}}},
        {QStringLiteral("seats"), seats},
        {QStringLiteral("totalAmount"), r.total},
        {QStringLiteral("paidAmount"), r.paid},
        {QStringLiteral("balance"), r.balance()},
    };
}

// The departure's id comes from the item itself, so it is sent even when the lookup fails; the bus
// is then empty and the number null. The photo's bytes are left out and only their presence is
// told.
QJsonObject cargoJson(Store& s, const CargoItem& c) {
    const Departure* d = s.departure(c.departureId);
    const Bus* bus = d ? s.bus(d->busId) : nullptr;
    return {
        {QStringLiteral("id"), c.id},
        {QStringLiteral("clientId"), textOrNull(c.clientId)},
        {QStringLiteral("code"), c.code},
        {QStringLiteral("label"), c.label},
        {QStringLiteral("destination"), c.destination},
        {QStringLiteral("owner"), QJsonObject{{QStringLiteral("name"), c.ownerName},
                                              {QStringLiteral("phone"), textOrNull(c.ownerPhone)}}},
        {QStringLiteral("departure"),
         QJsonObject{{QStringLiteral("id"), c.departureId},
                     // Worded as the items queued offline word it: the tag adds "Car ".
                     {QStringLiteral("bus"), busNumberOrPlate(bus)},
                     {QStringLiteral("number"), d ? QJsonValue(d->number) : QJsonValue()}}},
        {QStringLiteral("ticketCode"), textOrNull(c.ticketCode)},
        {QStringLiteral("seat"), textOrNull(c.seat)},
        {QStringLiteral("kind"), c.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE")},
        {QStringLiteral("status"),
         c.loaded ? QStringLiteral("CHARGE") : QStringLiteral("ENREGISTRE")},
        {QStringLiteral("freePrice"), c.freePrice},
        {QStringLiteral("hasPhoto"), !c.photo.isEmpty()},
        {QStringLiteral("quantity"), c.quantity},
        {QStringLiteral("unitPrice"), c.unitPrice},
        {QStringLiteral("amount"), c.amount()},
        {QStringLiteral("method"), textOrNull(c.method)},
        {QStringLiteral("createdAt"), isoUtc(c.createdAt)},
    };
}

// The members "sender" and "recipient" together are how varyObject recognises a parcel when it
// adds a null "withdrawalCode", so renaming either one here silently ends that variation.
QJsonObject parcelJson(Store& s, const Parcel& p) {
    auto instant = [](const std::optional<QDateTime>& t) {
        return t ? QJsonValue(isoUtc(*t)) : QJsonValue();
    };
    QJsonValue departure;
    // A parcel not yet put on a departure and one whose departure cannot be found both send null.
    if (const Departure* d = p.departureId.isEmpty() ? nullptr : s.departure(p.departureId))
        departure = QJsonObject{{QStringLiteral("id"), d->id},
                                {QStringLiteral("number"), d->number},
                                {QStringLiteral("bus"), busLabel(s.bus(d->busId))},
                                {QStringLiteral("departureAt"), isoUtc(d->departureAt)}};
    // daysTo counts changes of date, not spans of 24 hours. A parcel that arrived on the 1st is at
    // 7 on the 8th, not yet overdue, and at 8 on the 9th, overdue at any hour. The time is the
    // machine's clock, not the store's day, and leaving the Arrive status ends it.
    const bool overdue = p.status == ParcelStatus::Arrive && p.arrivedAt &&
                         p.arrivedAt->daysTo(QDateTime::currentDateTimeUtc()) > 7;
    // "locked" and "overdue" are derived on each call and not stored: the third wrong code locks
    // the parcel, and lowering wrongCodes below 3 would unlock it.
    return {
        {QStringLiteral("id"), p.id},
        {QStringLiteral("code"), p.code},
        {QStringLiteral("status"), parcelStatusCode(p.status)},
        {QStringLiteral("size"), parcelSizeCode(p.size)},
        {QStringLiteral("nature"), p.nature},
        {QStringLiteral("description"), textOrNull(p.description)},
        {QStringLiteral("declaredValue"), p.declaredValue},
        {QStringLiteral("price"), p.price},
        {QStringLiteral("payment"),
         p.portDu ? QStringLiteral("PORT_DU") : QStringLiteral("PORT_PAYE")},
        {QStringLiteral("paid"), p.paid},
        {QStringLiteral("from"), stationRef(s.station(p.fromId))},
        {QStringLiteral("to"), stationRef(s.station(p.toId))},
        {QStringLiteral("sender"), QJsonObject{{QStringLiteral("name"), p.senderName},
                                               {QStringLiteral("phone"), p.senderPhone}}},
        {QStringLiteral("recipient"), QJsonObject{{QStringLiteral("name"), p.recipientName},
                                                  {QStringLiteral("phone"), p.recipientPhone}}},
        {QStringLiteral("departure"), departure},
        {QStringLiteral("createdAt"), isoUtc(p.createdAt)},
        {QStringLiteral("loadedAt"), instant(p.loadedAt)},
        {QStringLiteral("arrivedAt"), instant(p.arrivedAt)},
        {QStringLiteral("deliveredAt"), instant(p.deliveredAt)},
        {QStringLiteral("deliveredTo"), textOrNull(p.deliveredTo)},
        {QStringLiteral("locked"), p.wrongCodes >= 3},
        {QStringLiteral("company"), s.company.name},
        {QStringLiteral("sendAfter"), instant(p.sendAfter)},
        {QStringLiteral("checkedAt"), instant(p.checkedAt)},
        {QStringLiteral("cancelledAt"), instant(p.cancelledAt)},
        {QStringLiteral("cancelReason"), textOrNull(p.cancelReason)},
        {QStringLiteral("deliveredToIdNumber"), textOrNull(p.deliveredToIdNumber)},
        {QStringLiteral("hasPhoto"), !p.photo.isEmpty()},
        {QStringLiteral("overdue"), overdue},
    };
}

// The balance is that of the whole reservation and is repeated for each of its passengers, so
// adding it up over a list would count a debt several times.
QJsonObject boardPassengerJson(const Reservation& r, const Ticket& t) {
    return {{QStringLiteral("ticketId"), t.id},
            {QStringLiteral("seat"), t.seat},
            {QStringLiteral("name"), t.passengerName},
            {QStringLiteral("destination"), t.destination},
            {QStringLiteral("code"), r.code},
            {QStringLiteral("online"), r.online},
            {QStringLiteral("boarded"), t.boarded},
            {QStringLiteral("balance"), r.balance()},
            {QStringLiteral("boardedAt"),
             t.boardedAt ? QJsonValue(isoUtc(*t.boardedAt)) : QJsonValue()},
            {QStringLiteral("phone"), textOrNull(t.phone)}};
}

// Joins the seat figures of depStats with goods counted by a pass over all cargo and all parcels,
// since a departure is not asked for a list of either.
QJsonObject boardCountsJson(Store& s, const Departure& d) {
    const DepStats st = depStats(s, d);
    int cargoItems = 0, cargoLoaded = 0, parcels = 0;
    for (const CargoItem& c : s.cargo)
        if (c.departureId == d.id) {
            // Counts records, not pieces: an item with a quantity of 3 adds one here, and one to
            // the loaded count once it is aboard.
            ++cargoItems;
            cargoLoaded += c.loaded ? 1 : 0;
        }
    // Cancelled parcels keep their departure id, so they have to be left out by status.
    for (const Parcel& p : s.parcels)
        parcels += p.departureId == d.id && p.status != ParcelStatus::Annule ? 1 : 0;
    // With 40 sold and 35 boarded, 5 are absent. The free seats stop at 0, so 52 sold on a bus of
    // 50 does not show as -2.
    return {{QStringLiteral("sold"), st.sold},
            {QStringLiteral("boarded"), st.boarded},
            {QStringLiteral("absent"), st.sold - st.boarded},
            {QStringLiteral("free"), std::max(0, st.capacity - st.sold)},
            {QStringLiteral("capacity"), st.capacity},
            {QStringLiteral("cargoItems"), cargoItems},
            {QStringLiteral("cargoLoaded"), cargoLoaded},
            {QStringLiteral("parcels"), parcels}};
}

} // namespace standin
