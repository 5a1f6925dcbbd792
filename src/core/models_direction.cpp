/*
 * Reads the management side's data: the dashboard, the editable lists of stations, agents, buses,
 * staff, rates, routes and brokers, and the devices. Two styles live side by side. The dashboard's
 * totals and most of its rows keep their JSON object and look a figure up when its accessor is
 * called, so a bad member shows up only then. The other records are copied into typed fields, and
 * checked, while they are read. Period stands apart, turning a chosen span into its label and a
 * pair of UTC days.
 */
#include "core/models_direction.h"

namespace ovra {

using namespace json;
using namespace Qt::StringLiterals;

QString Period::label() const {
    switch (m_value) {
    case today:
        return u"Aujourd’hui"_s;
    case week:
        return u"7 jours"_s;
    case month:
        return u"30 jours"_s;
    case thisMonth:
        return u"Ce mois"_s;
    }
    return QString();
}

// Both ends are midnights that name days, and the last day counts. With now on the 10th, week
// gives the 4th to the 10th, seven days, hence -6 and not -7; month uses -29 for thirty days in
// the same way.
std::pair<QDateTime, QDateTime> Period::range(const QDateTime& now) const {
    const QDate day = now.date(); // its own calendar day, no zone conversion
    // The local calendar day is stamped as UTC, not converted: 23:30 on the 10th at UTC-5 stays
    // the 10th, where a conversion would give the 11th. UTC also keeps addDays clear of
    // daylight-saving changes.
    const QDateTime to(day, QTime(0, 0), Qt::UTC);
    switch (m_value) {
    case today:
        return {to, to};
    case week:
        return {to.addDays(-6), to};
    case month:
        return {to.addDays(-29), to};
    case thisMonth:
        // On the first of the month both ends are equal, as for today.
        return {QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::UTC), to};
    }
    return {to, to};
}

// As with the other whole-number totals below, the figure is looked up at each call and reads as 0
// when it is not sent.
qint64 DashTotals::income() const {
    return intOrZero(raw, u"income"_s);
}
qint64 DashTotals::tickets() const {
    return intOrZero(raw, u"tickets"_s);
}
qint64 DashTotals::luggage() const {
    return intOrZero(raw, u"luggage"_s);
}
qint64 DashTotals::freight() const {
    return intOrZero(raw, u"freight"_s);
}
qint64 DashTotals::parcels() const {
    return intOrZero(raw, u"parcels"_s);
}
qint64 DashTotals::expenses() const {
    return intOrZero(raw, u"expenses"_s);
}
// The server's own figure, not income minus expenses worked out here.
qint64 DashTotals::net() const {
    return intOrZero(raw, u"net"_s);
}
qint64 DashTotals::cash() const {
    return intOrZero(raw, u"cash"_s);
}
qint64 DashTotals::mobileMoney() const {
    return intOrZero(raw, u"mobileMoney"_s);
}
qint64 DashTotals::departures() const {
    return intOrZero(raw, u"departures"_s);
}
qint64 DashTotals::departed() const {
    return intOrZero(raw, u"departed"_s);
}
qint64 DashTotals::passengers() const {
    return intOrZero(raw, u"passengers"_s);
}
qint64 DashTotals::freeTickets() const {
    return intOrZero(raw, u"freeTickets"_s);
}
// The one total read as a double, so its fraction is kept; rounding is left to the caller.
double DashTotals::fillRate() const {
    return doubleOrZero(raw, u"fillRate"_s);
}
qint64 DashTotals::parcelsSent() const {
    return intOrZero(raw, u"parcelsSent"_s);
}
qint64 DashTotals::parcelsDelivered() const {
    return intOrZero(raw, u"parcelsDelivered"_s);
}
qint64 DashTotals::parcelsWaiting() const {
    return intOrZero(raw, u"parcelsWaiting"_s);
}

// Only the day is required, since a row without it could not be placed in time; amounts not sent
// read as 0.
DashDay DashDay::fromJson(const QJsonObject& o) {
    DashDay d;
    d.day = reqInstant(o, u"day"_s);
    d.income = intOrZero(o, u"income"_s);
    d.tickets = intOrZero(o, u"tickets"_s);
    d.other = intOrZero(o, u"other"_s);
    d.expenses = intOrZero(o, u"expenses"_s);
    d.passengers = intOrZero(o, u"passengers"_s);
    d.departures = intOrZero(o, u"departures"_s);
    return d;
}

// The name is required, but rawRow does not check it, so a row without one fails here and not
// while the dashboard is read.
QString DashStation::name() const {
    return reqString(raw, u"name"_s);
}

QString DashAgent::name() const {
    return reqString(raw, u"name"_s);
}

namespace {

// Gives optList one reader for the row types that just wrap their object. It checks no member;
// that is left to the accessors.
template <class Row>
Row rawRow(const QJsonObject& o) {
    return Row{o};
}

} // namespace

Dashboard Dashboard::fromJson(const QJsonObject& o) {
    Dashboard d;
    const QJsonObject period = reqObject(o, u"period"_s);
    within(u"period"_s, [&] {
        d.from = reqInstant(period, u"from"_s);
        d.to = reqInstant(period, u"to"_s);
    });
    d.totals = DashTotals{reqObject(o, u"totals"_s)};
    // The breakdowns are optional, while the period and totals are required. Only the byDay rows
    // are converted here; the other four lists keep raw rows.
    d.byDay = optList(o, u"byDay"_s, DashDay::fromJson);
    d.byStation = optList(o, u"byStation"_s, rawRow<DashStation>);
    d.byRoute = optList(o, u"byRoute"_s, rawRow<DashRoute>);
    d.byAgent = optList(o, u"byAgent"_s, rawRow<DashAgent>);
    d.controls = optList(o, u"controls"_s, rawRow<DashControl>);
    return d;
}

AdminStation AdminStation::fromJson(const QJsonObject& o) {
    AdminStation s;
    s.id = reqString(o, u"id"_s);
    s.code = reqString(o, u"code"_s);
    s.name = reqString(o, u"name"_s);
    s.city = reqString(o, u"city"_s);
    s.phone = optString(o, u"phone"_s);
    s.address = optString(o, u"address"_s);
    s.active = flag(o, u"active"_s, true);
    return s;
}

AdminAgent AdminAgent::fromJson(const QJsonObject& o) {
    AdminAgent a;
    a.id = reqString(o, u"id"_s);
    a.matricule = reqString(o, u"matricule"_s);
    a.name = reqString(o, u"name"_s);
    a.phone = optString(o, u"phone"_s);
    a.roleCode = reqString(o, u"role"_s);
    // parse turns an unknown code into guichet, so roleCode keeps the text as sent and the two can
    // differ.
    a.role = AgentRole::parse(a.roleCode);
    // An agent may have no station, and the station's id and name are each optional, so one can be
    // set without the other.
    if (const auto station = optObject(o, u"station"_s)) {
        within(u"station"_s, [&] {
            a.stationId = optString(*station, u"id"_s);
            a.stationName = optString(*station, u"name"_s);
        });
    }
    a.active = flag(o, u"active"_s, true);
    a.lastLoginAt = optInstant(o, u"lastLoginAt"_s);
    return a;
}

AdminBus AdminBus::fromJson(const QJsonObject& o) {
    AdminBus b;
    b.id = reqString(o, u"id"_s);
    b.plate = reqString(o, u"plate"_s);
    b.number = optString(o, u"number"_s);
    // A capacity of 0 may mean that none was sent.
    b.capacity = intOrZero(o, u"capacity"_s);
    b.active = flag(o, u"active"_s, true);
    return b;
}

StaffMember StaffMember::fromJson(const QJsonObject& o) {
    StaffMember m;
    m.id = reqString(o, u"id"_s);
    m.name = reqString(o, u"name"_s);
    m.phone = optString(o, u"phone"_s);
    // Any role text other than CHAUFFEUR leaves this false.
    m.isDriver = equalsLiteral(o, u"role"_s, u"CHAUFFEUR"_s);
    m.active = flag(o, u"active"_s, true);
    return m;
}

AdminCargoRate AdminCargoRate::fromJson(const QJsonObject& o) {
    AdminCargoRate r;
    r.id = reqString(o, u"id"_s);
    r.freight = equalsLiteral(o, u"kind"_s, u"FRET"_s);
    r.label = reqString(o, u"label"_s);
    r.price = intOrZero(o, u"price"_s);
    r.active = flag(o, u"active"_s, true);
    return r;
}

// The fare of the whole route is that of its last stop: stops at 2000, 3500 and 5000 give 5000.
// The empty check is needed because last() must not be called on an empty list.
qint64 AdminRoute::price() const {
    return stops.isEmpty() ? 0 : stops.last().price;
}

AdminRoute AdminRoute::fromJson(const QJsonObject& o) {
    AdminRoute r;
    r.id = reqString(o, u"id"_s);
    const QJsonObject from = reqObject(o, u"from"_s);
    // Both ends carry the same keys, id and name, so each pair is read under its parent's key to
    // tell them apart.
    within(u"from"_s, [&] {
        r.fromId = reqString(from, u"id"_s);
        r.fromName = reqString(from, u"name"_s);
    });
    const QJsonObject to = reqObject(o, u"to"_s);
    within(u"to"_s, [&] {
        r.toId = reqString(to, u"id"_s);
        r.toName = reqString(to, u"name"_s);
    });
    r.durationMinutes = intOrZero(o, u"durationMinutes"_s);
    r.active = flag(o, u"active"_s, true);
    // The order matters, as price() takes the last stop.
    r.stops = optList(o, u"stops"_s, Destination::fromJson);
    return r;
}

AdminBroker AdminBroker::fromJson(const QJsonObject& o) {
    AdminBroker b;
    b.id = reqString(o, u"id"_s);
    b.name = reqString(o, u"name"_s);
    b.phone = optString(o, u"phone"_s);
    b.place = optString(o, u"place"_s);
    b.active = flag(o, u"active"_s, true);
    // Each rate needs its price: a missing one is an error here, not a price of 0.
    b.rates = reqList(o, u"rates"_s, [](const QJsonObject& r) {
        return Rate{reqString(r, u"destination"_s), reqInt(r, u"price"_s)};
    });
    return b;
}

DeviceInfo DeviceInfo::fromJson(const QJsonObject& o) {
    DeviceInfo d;
    d.id = reqString(o, u"id"_s);
    d.label = reqString(o, u"label"_s);
    // Any status text other than ACTIF counts as inactive.
    d.active = equalsLiteral(o, u"status"_s, u"ACTIF"_s);
    // The reader itself returns an optional, which makes two layers; value_or flattens them, so no
    // station and a station without a name both give no name.
    d.stationName = optRecord(o, u"station"_s, [](const QJsonObject& s) {
                        return optString(s, u"name"_s);
                    }).value_or(std::nullopt);
    d.registeredAt = reqInstant(o, u"registeredAt"_s);
    return d;
}

PendingDevice PendingDevice::fromJson(const QJsonObject& o) {
    // Filled by position, so the order must match the fields of PendingDevice.
    return {reqString(o, u"deviceId"_s), reqString(o, u"matricule"_s), reqString(o, u"name"_s),
            reqInstant(o, u"at"_s)};
}

// Both lists are required, unlike the dashboard's breakdowns.
Devices Devices::fromJson(const QJsonObject& o) {
    return {reqList(o, u"devices"_s, DeviceInfo::fromJson),
            reqList(o, u"pending"_s, PendingDevice::fromJson)};
}

} // namespace ovra
