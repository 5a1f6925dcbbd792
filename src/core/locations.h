/*
 * Holds the route patterns as compile-time views and the functions that produce concrete locations
 * from them. Parameterless functions copy their pattern into an owned string, so pattern and
 * location cannot drift apart. Functions taking an identifier are defined in the source file with
 * their own literals, so changing a pattern that contains a ":" parameter means changing the
 * matching function too.
 */
#pragma once

// Every location of the application, as the route table matches it (`loc::pattern`) and as
// screens and the navigation build it. A location built from an identifier escapes it as one
// path segment, so an id holding "/", "%" or "?" opens its own page and nothing else.

#include <QString>
#include <QStringView>

namespace ovra::loc {

// One path segment: every byte but the unreserved ones percent-escaped.
QString segment(const QString& value);

namespace pattern {
// These views point at string literals, which live as long as the program, so they can be kept or
// passed around without an owner.
inline constexpr QStringView splash = u"/splash";
inline constexpr QStringView login = u"/login";
inline constexpr QStringView home = u"/";
inline constexpr QStringView departures = u"/departures";
// The four-segment and three-segment departure patterns below share this prefix, and their
// builders extend departure() in the same way.
inline constexpr QStringView departure = u"/departures/:id";
inline constexpr QStringView sell = u"/departures/:id/sell";
inline constexpr QStringView departureHold = u"/departures/:id/hold";
inline constexpr QStringView mailLoad = u"/departures/:id/mail-load";
inline constexpr QStringView departureControl = u"/departures/:id/control";
inline constexpr QStringView mail = u"/mail";
inline constexpr QStringView mailNew = u"/mail/new";
// With three segments this cannot be confused with the two-segment parcel pattern below, although
// both start with "/mail".
inline constexpr QStringView mailArrival = u"/mail/arrival/:depId";
// "/mail/new" also has this shape, so correct matching depends on the literal mailNew pattern
// being preferred over this one.
inline constexpr QStringView parcel = u"/mail/:ref";
inline constexpr QStringView hold = u"/hold";
inline constexpr QStringView control = u"/control";
inline constexpr QStringView bookings = u"/bookings";
inline constexpr QStringView history = u"/history";
inline constexpr QStringView managementReports = u"/management-reports";
inline constexpr QStringView managementReport = u"/management-reports/:type";
inline constexpr QStringView admin = u"/admin";
inline constexpr QStringView adminStations = u"/admin/stations";
inline constexpr QStringView adminRoutes = u"/admin/routes";
inline constexpr QStringView adminBuses = u"/admin/buses";
inline constexpr QStringView adminStaff = u"/admin/staff";
inline constexpr QStringView adminAgents = u"/admin/agents";
inline constexpr QStringView adminDevices = u"/admin/devices";
inline constexpr QStringView adminRates = u"/admin/rates";
inline constexpr QStringView adminBrokers = u"/admin/brokers";
// Carries no departure id, unlike the sell pattern above.
inline constexpr QStringView sellPick = u"/sell";
inline constexpr QStringView soon = u"/soon/:module";
inline constexpr QStringView cash = u"/cash";
inline constexpr QStringView reports = u"/reports";
inline constexpr QStringView settings = u"/settings";
} // namespace pattern

// Locations without parameters.
inline QString splash() {
    // toString makes an owned copy, so the result does not depend on the view.
    return pattern::splash.toString();
}
inline QString login() {
    return pattern::login.toString();
}
inline QString home() {
    return pattern::home.toString();
}
inline QString departures() {
    return pattern::departures.toString();
}
inline QString mail() {
    return pattern::mail.toString();
}
inline QString mailNew() {
    return pattern::mailNew.toString();
}
inline QString hold() {
    return pattern::hold.toString();
}
inline QString control() {
    return pattern::control.toString();
}
inline QString bookings() {
    return pattern::bookings.toString();
}
inline QString history() {
    return pattern::history.toString();
}
inline QString managementReports() {
    return pattern::managementReports.toString();
}
inline QString admin() {
    return pattern::admin.toString();
}
inline QString adminStations() {
    return pattern::adminStations.toString();
}
inline QString adminRoutes() {
    return pattern::adminRoutes.toString();
}
inline QString adminBuses() {
    return pattern::adminBuses.toString();
}
inline QString adminStaff() {
    return pattern::adminStaff.toString();
}
inline QString adminAgents() {
    return pattern::adminAgents.toString();
}
inline QString adminDevices() {
    return pattern::adminDevices.toString();
}
inline QString adminRates() {
    return pattern::adminRates.toString();
}
inline QString adminBrokers() {
    return pattern::adminBrokers.toString();
}
inline QString sellPick() {
    return pattern::sellPick.toString();
}
inline QString cash() {
    return pattern::cash.toString();
}
inline QString reports() {
    return pattern::reports.toString();
}
inline QString settings() {
    return pattern::settings.toString();
}

// Locations of one record.
QString departure(const QString& id);
// These functions take the raw identifier. Escaping it beforehand would escape it twice: "A%2F7"
// would come out as "A%252F7". An empty identifier is not rejected and leaves an empty segment, as
// in "/departures//sell".
QString sell(const QString& departureId);
QString departureHold(const QString& departureId);
QString mailLoad(const QString& departureId);
QString departureControl(const QString& departureId);
QString mailArrival(const QString& departureId);
QString parcel(const QString& ref);
QString managementReport(const QString& type);

} // namespace ovra::loc
