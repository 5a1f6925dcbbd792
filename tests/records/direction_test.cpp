/*
 * Checks how JSON answers become the dashboard and administration records, and how the dashboard
 * periods turn into date ranges. Each record test decodes one good document, compares the fields
 * or getters, then varies that document key by key with the helpers from record_checks.h. Keys are
 * named by path, such as byDay[0].day for a key in the first element of a list. Some values are
 * read as soon as fromJson runs, others only when a getter is called, and that decides whether a
 * bad value fails the whole record or a single call. The tests share constant input only, so they
 * can run in any order.
 */
#include "core/models_direction.h"
#include "record_checks.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const char* kDashboard = R"({
  "period": {"from": "2025-03-25", "to": "2025-03-31"},
  "totals": {"income": 1500.9, "tickets": 1200, "fillRate": 72.5, "departures": 14},
  "byDay": [{"day": "2025-03-25", "income": 5000, "tickets": 4000, "other": 1000,
             "expenses": 300, "passengers": 12, "departures": 2}],
  "byStation": [{"name": "Abidjan Adjamé", "income": 5000}],
  "byRoute": [{"label": "Abidjan → Bouaké", "departures": 2}],
  "byAgent": [{"name": "Bamba Issa", "matricule": "GUI-0042", "role": "GUICHET"}],
  "controls": [{"day": "2025-03-25", "station": "Abidjan Adjamé", "to": "Bouaké", "gap": 1}]
})";

TEST(DashboardRecord, ReadsTheDashboard) {
    const Dashboard d = Dashboard::fromJson(object(kDashboard));
    EXPECT_EQ(d.from.date(), QDate(2025, 3, 25));
    EXPECT_EQ(d.to.date(), QDate(2025, 3, 31));
    EXPECT_EQ(d.totals.income(), 1500);
    EXPECT_EQ(d.totals.fillRate(), 72.5);
    EXPECT_EQ(d.totals.departures(), 14);
    // The size is asserted, not just expected, because the next line indexes the list and must not
    // run when it is empty.
    ASSERT_EQ(d.byDay.size(), 1);
    // Rows of byDay are plain fields filled by fromJson, while rows of byStation and byAgent
    // answer through getters. The rows of byRoute and controls are read here through raw, which
    // holds the row's JSON object.
    EXPECT_EQ(d.byDay[0].other, 1000);
    EXPECT_EQ(d.byStation[0].name(), u"Abidjan Adjamé"_s);
    EXPECT_EQ(d.byAgent[0].name(), u"Bamba Issa"_s);
    EXPECT_EQ(d.byRoute[0].raw.value(u"label").toString(), u"Abidjan → Bouaké"_s);
    EXPECT_EQ(d.controls[0].raw.value(u"gap").toInt(), 1);
}

TEST(DashboardRecord, ListsMayBeMissingPeriodAndTotalsMayNot) {
    const QJsonObject good = object(kDashboard);
    // A list may be absent, but a day row that is present must have its day: byDay is listed as
    // optional below and byDay[0].day as required here.
    expectRequired(Dashboard::fromJson, good,
                   {u"period"_s, u"period.from"_s, u"period.to"_s, u"totals"_s, u"byDay[0].day"_s});
    expectOptional(Dashboard::fromJson, good,
                   {u"byDay"_s, u"byStation"_s, u"byRoute"_s, u"byAgent"_s, u"controls"_s,
                    u"byDay[0].income"_s, u"byDay[0].departures"_s});
    QJsonObject bare = good;
    // Four lists are removed and the fifth is set to null, so one document covers both ways a list
    // can be missing. Either way the record holds an empty list.
    for (const auto& key : {u"byDay"_s, u"byStation"_s, u"byRoute"_s, u"byAgent"_s})
        bare.remove(key);
    bare.insert(u"controls"_s, QJsonValue::Null);
    const Dashboard d = Dashboard::fromJson(bare);
    EXPECT_TRUE(d.byDay.isEmpty() && d.byStation.isEmpty() && d.byRoute.isEmpty() &&
                d.byAgent.isEmpty() && d.controls.isEmpty());
    // A row that is not an object, here the number 1, fails while the dashboard is being read, and
    // the error names the element by its index. An empty object as a row passes that stage.
    expectFailure(Dashboard::fromJson, with(good, u"byStation"_s, QJsonArray{1}), u"byStation[0]"_s,
                  "element");
    // A row's own bad key fails only its getter.
    const Dashboard rows =
        Dashboard::fromJson(with(good, u"byStation"_s, QJsonArray{QJsonObject{}}));
    // The record was built outside the expectation, so the exception can only come from the call
    // to name().
    EXPECT_THROW(rows.byStation[0].name(), FormatError);
}

TEST(DashTotalsRecord, GettersOverAnEmptyOrOddObject) {
    // The braces matter: with round brackets this line would declare a function that returns
    // DashTotals instead of an object.
    const DashTotals empty{QJsonObject()};
    // The getters share one signature, so a single loop can call them through a member pointer.
    // fillRate() is checked apart because it returns a real number. A new whole-number getter has
    // to be added to this list to be covered.
    for (qint64 (DashTotals::*get)() const :
         {&DashTotals::income, &DashTotals::tickets, &DashTotals::luggage, &DashTotals::freight,
          &DashTotals::parcels, &DashTotals::expenses, &DashTotals::net, &DashTotals::cash,
          &DashTotals::mobileMoney, &DashTotals::departures, &DashTotals::departed,
          &DashTotals::passengers, &DashTotals::freeTickets, &DashTotals::parcelsSent,
          &DashTotals::parcelsDelivered, &DashTotals::parcelsWaiting})
        EXPECT_EQ((empty.*get)(), 0);
    EXPECT_EQ(empty.fillRate(), 0.0);
    // Text is not converted to a number, so "12" makes net() throw, while the other getters of the
    // same object still answer. The fraction of cash is cut towards zero: -250.7 gives -250, where
    // rounding down would give -251.
    const DashTotals odd{object(R"({"net": "12", "fillRate": 66.6, "cash": -250.7})")};
    EXPECT_THROW(odd.net(), FormatError);
    EXPECT_EQ(odd.fillRate(), 66.6);
    EXPECT_EQ(odd.cash(), -250);
}

TEST(PeriodEnum, RangesEndOnTheLocalDayAtMidnightUtc) {
    // Half past eleven at night in local time is the telling moment: west of UTC the UTC date is
    // already 1 April, yet the ranges must still end on 31 March. The expected values hold in
    // whatever zone the test runs.
    const QDateTime now(QDate(2025, 3, 31), QTime(23, 30), Qt::LocalTime);
    struct Case {
        Period period;
        QDate from;
        QString label;
    };
    // Both end days count. Seven days ending on the 31st start on 31 - 6 = 25 March, and thirty
    // days start on 31 - 29 = 2 March. The current month starts on the 1st whatever its length.
    const Case cases[] = {
        {Period::today, QDate(2025, 3, 31), u"Aujourd’hui"_s},
        {Period::week, QDate(2025, 3, 25), u"7 jours"_s},
        {Period::month, QDate(2025, 3, 2), u"30 jours"_s},
        {Period::thisMonth, QDate(2025, 3, 1), u"Ce mois"_s},
    };
    // Ties the table to the enum: a fifth period fails here until it gets a row of its own.
    ASSERT_EQ(Period::values().size(), 4);
    for (const Case& c : cases) {
        const auto [from, to] = c.period.range(now);
        EXPECT_EQ(from, QDateTime(c.from, QTime(0, 0), Qt::UTC)) << c.label.toStdString();
        EXPECT_EQ(to, QDateTime(QDate(2025, 3, 31), QTime(0, 0), Qt::UTC));
        // Comparing two QDateTime values compares instants, so a local time for the same moment
        // would pass the check above. The time spec therefore needs its own line.
        EXPECT_EQ(from.timeSpec(), Qt::UTC);
        EXPECT_EQ(c.period.label(), c.label);
    }
}

TEST(AdminRecords, StationsAgentsBusesStaffAndRates) {
    const QJsonObject station = object(R"({"id": "st_abj", "code": "ABJ", "name": "Abidjan Adjamé",
        "city": "Abidjan", "phone": "2720212223", "address": "Boulevard Nangui Abrogoua", "active": false})");
    EXPECT_FALSE(AdminStation::fromJson(station).active);
    // A station without the key counts as active. The sample says false so that the default of
    // true can be told apart from a value that was read.
    EXPECT_TRUE(AdminStation::fromJson(without(station, u"active"_s)).active);
    expectRequired(AdminStation::fromJson, station, {u"id"_s, u"code"_s, u"name"_s, u"city"_s});
    expectOptional(AdminStation::fromJson, station, {u"phone"_s, u"address"_s, u"active"_s});

    const QJsonObject agent =
        object(R"({"id": "ag_42", "matricule": "GUI-0042", "name": "Bamba Issa",
        "phone": "0707070707", "role": "COURRIER", "station": {"id": "st_abj", "name": "Abidjan Adjamé"},
        "active": true, "lastLoginAt": "2026-12-14T05:40:00Z"})");
    const AdminAgent a = AdminAgent::fromJson(agent);
    EXPECT_EQ(a.role, AgentRole::courrier);
    EXPECT_EQ(a.stationId, u"st_abj"_s);
    EXPECT_EQ(a.lastLoginAt, QDateTime(QDate(2026, 12, 14), QTime(5, 40), Qt::UTC));
    // The nested station object is flattened into stationId and stationName, so a null station
    // must clear both.
    const AdminAgent stationless =
        AdminAgent::fromJson(with(agent, u"station"_s, QJsonValue::Null));
    EXPECT_EQ(stationless.stationId, std::nullopt);
    EXPECT_EQ(stationless.stationName, std::nullopt);
    // An unknown role does not fail the record: role falls back to guichet. Code that must tell a
    // real cashier from this fallback needs roleKnown() or roleCode. A missing role is still an
    // error, as the required list below shows.
    EXPECT_EQ(AdminAgent::fromJson(with(agent, u"role"_s, u"ROOT"_s)).role, AgentRole::guichet);
    // The unknown role stays as the server wrote it, so nothing sends it back as a cashier.
    EXPECT_EQ(AdminAgent::fromJson(with(agent, u"role"_s, u"ROOT"_s)).roleCode, u"ROOT"_s);
    EXPECT_FALSE(AdminAgent::fromJson(with(agent, u"role"_s, u"ROOT"_s)).roleKnown());
    EXPECT_TRUE(a.roleKnown());
    expectRequired(AdminAgent::fromJson, agent, {u"id"_s, u"matricule"_s, u"name"_s, u"role"_s});
    expectOptional(AdminAgent::fromJson, agent,
                   {u"phone"_s, u"station"_s, u"station.id"_s, u"station.name"_s, u"active"_s,
                    u"lastLoginAt"_s});

    const QJsonObject bus =
        object(R"({"id": "bus_7", "plate": "AB-1234-CI", "number": "07", "capacity": 70.0})");
    // Compares the whole record at once. The capacity 70.0 is read as the whole number 70, and the
    // last member is true although the document says nothing about it.
    EXPECT_EQ(AdminBus::fromJson(bus), (AdminBus{u"bus_7"_s, u"AB-1234-CI"_s, u"07"_s, 70, true}));
    expectRequired(AdminBus::fromJson, bus, {u"id"_s, u"plate"_s});
    expectOptional(AdminBus::fromJson, bus, {u"number"_s, u"capacity"_s});

    const QJsonObject staff = object(R"({"id": "p_1", "name": "Koffi Yao", "role": "CHAUFFEUR"})");
    // The role has to match CHAUFFEUR exactly, capitals included; another role and the lower-case
    // spelling both give false without an error.
    EXPECT_TRUE(StaffMember::fromJson(staff).isDriver);
    EXPECT_FALSE(StaffMember::fromJson(with(staff, u"role"_s, u"CONVOYEUR"_s)).isDriver);
    EXPECT_FALSE(StaffMember::fromJson(with(staff, u"role"_s, u"chauffeur"_s)).isDriver);
    expectRequired(StaffMember::fromJson, staff, {u"id"_s, u"name"_s});

    const QJsonObject rate = object(
        R"({"id": "r1", "kind": "BAGAGE", "label": "Valise", "price": 1500, "active": false})");
    const AdminCargoRate r = AdminCargoRate::fromJson(rate);
    EXPECT_FALSE(r.freight);
    EXPECT_FALSE(r.active);
    EXPECT_EQ(r.price, 1500);
    expectRequired(AdminCargoRate::fromJson, rate, {u"id"_s, u"label"_s});
    expectOptional(AdminCargoRate::fromJson, rate, {u"price"_s, u"active"_s});
}

TEST(AdminRecords, RoutesAndBrokers) {
    const QJsonObject route =
        object(R"({"id": "rt_1", "from": {"id": "st_abj", "name": "Abidjan Adjamé"},
        "to": {"id": "st_bke", "name": "Bouaké Gare"}, "durationMinutes": 300,
        "stops": [{"name": "Yamoussoukro", "price": 1500}, {"name": "Tiébissou", "price": 3000},
                  {"name": "Bouaké", "price": 4500}]})");
    const AdminRoute r = AdminRoute::fromJson(route);
    EXPECT_EQ(r.stops.size(), 3);
    // With the stops priced 1500, 3000 and 4500 the route's price is that of the last stop. A
    // route without stops is valid and costs 0.
    EXPECT_EQ(r.price(), 4500);
    EXPECT_EQ(r.durationMinutes, 300);
    const AdminRoute noStops = AdminRoute::fromJson(without(route, u"stops"_s));
    EXPECT_TRUE(noStops.stops.isEmpty());
    EXPECT_EQ(noStops.price(), 0);
    expectRequired(AdminRoute::fromJson, route,
                   {u"id"_s, u"from"_s, u"from.id"_s, u"from.name"_s, u"to"_s, u"to.id"_s,
                    u"to.name"_s, u"stops[0].name"_s});
    expectOptional(AdminRoute::fromJson, route,
                   {u"durationMinutes"_s, u"stops"_s, u"stops[2].price"_s});

    const QJsonObject broker = object(R"({"id": "br_3", "name": "Chez Bamba", "phone": null,
        "place": "Adjamé Liberté", "rates": [{"destination": "Bouaké", "price": 5500.5},
                                             {"destination": "Bouaké", "price": 5400}]})");
    const AdminBroker b = AdminBroker::fromJson(broker);
    // Two rates for the same destination are both kept, in the order received, and 5500.5 loses
    // its fraction.
    EXPECT_EQ(b.rates, (QList<AdminBroker::Rate>{{u"Bouaké"_s, 5500}, {u"Bouaké"_s, 5400}}));
    EXPECT_TRUE(b.active);
    // A broker's rates and each rate's price are required, unlike a route's stops and their
    // prices, which may be missing.
    expectRequired(
        AdminBroker::fromJson, broker,
        {u"id"_s, u"name"_s, u"rates"_s, u"rates[0].destination"_s, u"rates[0].price"_s});
    expectOptional(AdminBroker::fromJson, broker, {u"phone"_s, u"place"_s});
}

TEST(AdminRecords, DevicesAndPendingRequests) {
    const QJsonObject answer = object(R"({
      "devices": [{"id": "5b0f7c9e-1d2a-4e3b-9c8d-7a6b5c4d3e2f", "label": "Guichet 1 Adjamé",
                   "status": "ACTIF", "station": {"id": "st_abj", "name": "Abidjan Adjamé"},
                   "registeredAt": "2026-11-02T09:00:00Z"},
                  {"id": "0c1d", "label": "Tablette contrôle", "status": "REVOQUE", "station": null,
                   "registeredAt": "2026-10-01T09:00:00Z"}],
      "pending": [{"deviceId": "9e8d", "matricule": "CTR-0007", "name": "Yao Konan",
                   "at": "2026-12-14T05:50:00Z"}]})");
    const Devices d = Devices::fromJson(answer);
    ASSERT_EQ(d.devices.size(), 2);
    EXPECT_TRUE(d.devices[0].active);
    EXPECT_EQ(d.devices[0].stationName, u"Abidjan Adjamé"_s);
    EXPECT_FALSE(d.devices[1].active);
    EXPECT_EQ(d.devices[1].stationName, std::nullopt);
    // Here a missing status means inactive, the opposite of a station, whose missing active key
    // means active. Only the exact text ACTIF turns a device on in these cases: REVOQUE, no status
    // and lower-case actif all give false.
    EXPECT_FALSE(Devices::fromJson(without(answer, u"devices[0].status"_s)).devices[0].active);
    EXPECT_FALSE(
        Devices::fromJson(with(answer, u"devices[0].status"_s, u"actif"_s)).devices[0].active);
    ASSERT_EQ(d.pending.size(), 1);
    EXPECT_EQ(d.pending[0].matricule, u"CTR-0007"_s);
    expectRequired(Devices::fromJson, answer,
                   {u"devices"_s, u"pending"_s, u"devices[0].id"_s, u"devices[0].label"_s,
                    u"devices[0].registeredAt"_s, u"pending[0].deviceId"_s,
                    u"pending[0].matricule"_s, u"pending[0].name"_s, u"pending[0].at"_s});
    expectOptional(Devices::fromJson, answer,
                   {u"devices[0].station"_s, u"devices[0].station.name"_s});
}

} // namespace
