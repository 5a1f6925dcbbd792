/*
 * Checks how the records are read from JSON, then how lists are cut into pages. A record test
 * parses a good sample, compares the fields, and hands the reader to expectRequired and
 * expectOptional with the dotted paths that must or need not be there. Variants come from with and
 * without, which leave the good sample as it was. The paging tests use lists of integers whose
 * value is their place in the list, so an expected page is simply a range.
 */
#include "core/models.h"
#include "local_zone.h"
#include "record_checks.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const char* kAgent = R"({
  "id": "ag_42", "matricule": "GUI-0042", "name": "Kouamé Aya", "role": "CHEF_GARE",
  "company": {"id": "co_1", "name": "UTB Transport"},
  "station": {"id": "st_abj", "name": "Abidjan Adjamé", "city": "Abidjan", "phone": "2720212223"},
  "settings": {"cargoFreePrice": true}
})";

// Gives the path checks a plain function of one JSON object to call.
Agent agent(const QJsonObject& o) {
    return Agent::fromJson(o);
}

TEST(AgentRecord, ReadsTheSignedInAgent) {
    const Agent a = agent(object(kAgent));
    EXPECT_EQ(a.id, u"ag_42"_s);
    EXPECT_EQ(a.matricule, u"GUI-0042"_s);
    EXPECT_EQ(a.companyName, u"UTB Transport"_s);
    EXPECT_EQ(a.role, AgentRole::chefGare);
    ASSERT_TRUE(a.station);
    // The expected station has id, name and phone but no city, although the next test lists
    // station.city as required: the reader demands it without keeping it.
    EXPECT_EQ(*a.station, (Station{u"st_abj"_s, u"Abidjan Adjamé"_s, u"2720212223"_s}));
    EXPECT_TRUE(a.cargoFreePrice);
}

TEST(AgentRecord, RequiredOptionalAndDefaults) {
    const QJsonObject good = object(kAgent);
    // The station as a whole may be missing, as the optional paths below show, but once present it
    // needs its id, name and city.
    expectRequired(agent, good,
                   {u"id"_s, u"matricule"_s, u"name"_s, u"role"_s, u"company"_s, u"company.name"_s,
                    u"station.id"_s, u"station.name"_s, u"station.city"_s});
    expectOptional(agent, good,
                   {u"station"_s, u"station.phone"_s, u"settings"_s, u"settings.cargoFreePrice"_s});
    EXPECT_EQ(agent(without(good, u"station"_s)).station, std::nullopt);
    // Missing settings and empty settings both mean false, so the free price has to be granted
    // expressly.
    EXPECT_FALSE(agent(without(good, u"settings"_s)).cargoFreePrice);
    EXPECT_FALSE(agent(with(good, u"settings"_s, QJsonObject())).cargoFreePrice);
    // An unknown role does not fail the reading: it falls back to guichet.
    EXPECT_EQ(agent(with(good, u"role"_s, u"SUPERVISEUR"_s)).role, AgentRole::guichet);
}

TEST(StationRefRecord, CityRequiredPhoneCheckedNotKept) {
    const QJsonObject good =
        object(R"({"id": "st_bke", "name": "Bouaké Gare", "city": "Bouaké", "phone": "27"})");
    // The phone of the sample has no place in the expected value: StationRef holds id, name and
    // city.
    EXPECT_EQ(StationRef::fromJson(good), (StationRef{u"st_bke"_s, u"Bouaké Gare"_s, u"Bouaké"_s}));
    expectRequired(StationRef::fromJson, good, {u"id"_s, u"name"_s, u"city"_s});
    expectOptional(StationRef::fromJson, good, {u"phone"_s});
}

// The expected cash is the opening float plus the cash taken: 20000 + 126500 = 146500.
const char* kCash = R"({
  "id": "cs_9", "openedAt": "2026-12-14T05:45:00.000Z", "openingFloat": 20000,
  "expectedCash": 146500,
  "totals": {"tickets": 138000, "luggage": 4500, "freight": 6000, "parcels": 9000,
             "expenses": 7500, "cash": 126500, "mobileMoney": 40000, "total": 153500}
})";

TEST(CashRecords, SessionEntriesAndClosing) {
    const QJsonObject good = object(kCash);
    const CashSession s = CashSession::fromJson(good);
    EXPECT_EQ(s.id, u"cs_9"_s);
    EXPECT_EQ(s.openingFloat, 20000);
    EXPECT_EQ(s.expectedCash, 146500);
    // By position: tickets, parcels, expenses, mobile money and total. Luggage, freight and cash
    // are in the JSON but not in the record.
    EXPECT_EQ(s.totals, (CashTotals{138000, 9000, 7500, 40000, 153500}));
    expectRequired(CashSession::fromJson, good, {u"id"_s, u"openedAt"_s, u"totals"_s});
    expectOptional(CashSession::fromJson, good,
                   {u"openingFloat"_s, u"expectedCash"_s, u"totals.tickets"_s, u"totals.luggage"_s,
                    u"totals.freight"_s, u"totals.cash"_s, u"totals.total"_s});
    // The totals object must be there, yet may be empty: each missing amount then reads as its
    // default.
    EXPECT_EQ(CashSession::fromJson(with(good, u"totals"_s, QJsonObject())).totals, CashTotals{});

    const QJsonObject entry = object(
        R"({"type": "DEPENSE", "method": "CASH", "amount": -7500, "label": "Carburant",
            "createdAt": "2026-12-14T09:12:00Z"})");
    const CashEntry e = CashEntry::fromJson(entry);
    // The type stays the server's text, while the method becomes an enum value; the negative
    // amount of an expense keeps its sign.
    EXPECT_EQ(e.type, u"DEPENSE"_s);
    EXPECT_EQ(e.method, PayMethod::cash);
    EXPECT_EQ(e.amount, -7500);
    EXPECT_EQ(e.label, u"Carburant"_s);
    expectRequired(CashEntry::fromJson, entry, {u"type"_s, u"createdAt"_s});
    expectOptional(CashEntry::fromJson, entry, {u"method"_s, u"amount"_s, u"label"_s});

    // The gap is declared minus expected cash, 145000 - 146500 = -1500, negative when money is
    // missing.
    const QJsonObject closed = object(
        R"({"expectedCash": 146500, "declaredCash": 145000, "gap": -1500,
            "totals": {"tickets": 1}, "closedAt": "2026-12-14T18:02:00Z"})");
    EXPECT_EQ(ClosedCash::fromJson(closed), (ClosedCash{146500, 145000, -1500}));
    // The totals and the closing time are demanded although ClosedCash holds just the three
    // amounts.
    expectRequired(ClosedCash::fromJson, closed, {u"totals"_s, u"closedAt"_s});
    expectOptional(ClosedCash::fromJson, closed,
                   {u"expectedCash"_s, u"declaredCash"_s, u"gap"_s, u"totals.tickets"_s});
}

// The figures agree with each other: 1130000 + 42000 + 87500 + 30000 = 1289500 is the income, and
// the three byMethod amounts add up to it as well. The gaps are deliberate cases for the reader: a
// null label, an unknown method and a missing one, a null number, an unknown status, and amounts
// left out.
const char* kReport = R"({
  "date": "2026-12-14", "scope": "station",
  "tickets": {"count": 212, "amount": 1130000, "free": 3},
  "luggage": {"amount": 42000}, "parcels": {"amount": 87500}, "freight": {"amount": 30000},
  "income": 1289500,
  "expenses": {"amount": 25000, "items": [{"label": "Carburant", "amount": 20000}, {"label": null, "amount": 5000}]},
  "byMethod": [{"method": "CASH", "amount": 900000}, {"method": "CRYPTO", "amount": 1}, {"amount": 389499}],
  "departures": [{"number": 12, "to": "Bouaké", "bus": "Car 07", "status": "PARTI", "tickets": 48,
                  "amount": 288000, "departureAt": "2026-12-14T07:30:00Z"},
                 {"number": null, "to": "Korhogo", "bus": "AB-1234-CI", "status": "NOUVEAU",
                  "departureAt": "2026-12-14T09:00:00Z"}],
  "agents": [{"name": "Kouamé Aya", "matricule": "CG-0001", "role": "CHEF_GARE", "income": 0, "expenses": 25000},
             {"name": "Bamba Issa", "matricule": "GUI-0042", "role": "CAISSIER", "income": 640000}]
})";

TEST(DayReportRecord, ReadsTheReportInTheServersOrder) {
    const DayReport r = DayReport::fromJson(object(kReport));
    EXPECT_EQ(r.date, u"2026-12-14"_s);
    EXPECT_TRUE(r.stationScope);
    EXPECT_EQ(r.ticketCount, 212);
    EXPECT_EQ(r.ticketAmount, 1130000);
    EXPECT_EQ(r.freeTickets, 3);
    EXPECT_EQ(r.luggageAmount, 42000);
    EXPECT_EQ(r.parcelsAmount, 87500);
    EXPECT_EQ(r.freightAmount, 30000);
    EXPECT_EQ(r.income, 1289500);
    EXPECT_EQ(r.expensesAmount, 25000);
    // A null label becomes an empty text, and its item stays in the list with its amount.
    EXPECT_EQ(r.expenseItems,
              (QList<DayReport::ExpenseItem>{{20000, u"Carburant"_s}, {5000, u""_s}}));
    ASSERT_EQ(r.byMethod.size(), 3);
    EXPECT_EQ(r.byMethod[0].method, PayMethod::cash);
    // An unknown method and a missing one both read as none. Their lines are kept, since dropping
    // them would leave the methods short of the income.
    EXPECT_EQ(r.byMethod[1].method, std::nullopt);
    EXPECT_EQ(r.byMethod[2].method, std::nullopt);
    ASSERT_EQ(r.departures.size(), 2);
    EXPECT_EQ(r.departures[0].status, DepartureStatus::parti);
    // Compared as an instant: two QDateTime values in different zones are equal when they mean the
    // same moment, so the test does not depend on the zone of the machine.
    EXPECT_EQ(r.departures[0].at, QDateTime(QDate(2026, 12, 14), QTime(7, 30), Qt::UTC));
    EXPECT_EQ(r.departures[1].number, std::nullopt);
    // An unknown status reads as programme, so a status added on the server does not make the
    // whole report unreadable.
    EXPECT_EQ(r.departures[1].status, DepartureStatus::programme);
    EXPECT_EQ(r.departures[1].amount, 0);
    ASSERT_EQ(r.agents.size(), 2);
    // The role is turned into a label for display here, unlike Agent, where it stays an enum
    // value: CHEF_GARE gives "Chef de gare" and CAISSIER gives "Caisse".
    EXPECT_EQ(r.agents[0].role, u"Chef de gare"_s);
    EXPECT_EQ(r.agents[1].role, u"Caisse"_s);
    EXPECT_EQ(r.agents[1].expenses, 0);
}

TEST(DayReportRecord, RequiredAndOptionalParts) {
    const QJsonObject good = object(kReport);
    expectRequired(DayReport::fromJson, good,
                   {u"date"_s, u"tickets"_s, u"luggage"_s, u"expenses"_s, u"expenses.items"_s,
                    u"byMethod"_s, u"departures"_s, u"departures[0].to"_s, u"departures[0].bus"_s,
                    u"departures[0].status"_s, u"departures[0].departureAt"_s, u"agents"_s,
                    u"agents[0].name"_s, u"agents[0].matricule"_s, u"agents[0].role"_s});
    expectOptional(DayReport::fromJson, good,
                   {u"parcels"_s, u"freight"_s, u"income"_s, u"tickets.count"_s,
                    u"luggage.amount"_s, u"expenses.amount"_s, u"expenses.items[0].label"_s,
                    u"byMethod[0].method"_s, u"departures[0].number"_s, u"departures[0].tickets"_s,
                    u"agents[0].income"_s});
    // Parcels and freight may be missing as whole objects and then count as 0, whereas luggage is
    // on the required list.
    const DayReport bare = DayReport::fromJson(without(without(good, u"parcels"_s), u"freight"_s));
    EXPECT_EQ(bare.parcelsAmount, 0);
    EXPECT_EQ(bare.freightAmount, 0);
    EXPECT_FALSE(DayReport::fromJson(with(good, u"scope"_s, u"me"_s)).stationScope);
    // The scope is compared with its case: "STATION" is not "station" and falls on the same side
    // as "me".
    EXPECT_FALSE(DayReport::fromJson(with(good, u"scope"_s, u"STATION"_s)).stationScope);
}

TEST(BrokerRecord, RatesInOrderAndPriceByDestination) {
    const QJsonObject good =
        object(R"({"id": "br_3", "name": "Chez Bamba", "place": "Adjamé Liberté",
        "rates": [{"destination": "Bouaké", "price": 5500}, {"destination": "BOUAKÉ", "price": 5000},
                  {"destination": "Yamoussoukro", "price": 3500.8}, {"destination": "Bouaké", "price": 5400}]})");
    const Broker b = Broker::fromJson(good);
    // Four rates give three entries. The second "Bouaké" overwrites the price of the first and
    // keeps its position, while "BOUAKÉ" is a key of its own, because keys are told apart by case.
    ASSERT_EQ(b.rates.size(), 3);
    EXPECT_EQ(b.rates.entries()[0], (std::pair{u"Bouaké"_s, qint64(5400)})); // replaced in place
    // The fraction is cut off, not rounded: 3500.8 gives 3500, where rounding would give 3501.
    EXPECT_EQ(b.rates.entries()[2], (std::pair{u"Yamoussoukro"_s, qint64(3500)}));
    EXPECT_EQ(b.priceFor(u"bouaké"_s), 5400); // the first in order wins over "BOUAKÉ"
    // The lookup ignores case although the keys do not, which is why two entries can answer to one
    // town.
    EXPECT_EQ(b.priceFor(u"YAMOUSSOUKRO"_s), 3500);
    // An unknown town has no price, which is not the same as a price of 0.
    EXPECT_EQ(b.priceFor(u"Korhogo"_s), std::nullopt);
    // A rate without its price is refused rather than read as 0, unlike the amounts in the cash
    // records.
    expectRequired(
        Broker::fromJson, good,
        {u"id"_s, u"name"_s, u"rates"_s, u"rates[0].destination"_s, u"rates[0].price"_s});
    expectOptional(Broker::fromJson, good, {u"place"_s});
}

TEST(ReferencesRecord, RoutesBusesAndCrew) {
    const QJsonObject good = object(R"({
      "routes": [{"id": "rt_1", "to": {"name": "Bouaké Gare", "city": "Bouaké"}, "durationMinutes": 300,
                  "destinations": [{"name": "Yamoussoukro", "price": 4000}, {"name": "Bouaké", "price": 6000}]}],
      "buses": [{"id": "bus_7", "plate": "AB-1234-CI", "number": null, "capacity": 48}],
      "drivers": [{"id": "p_1", "name": "Koffi Yao"}],
      "conveyors": []})");
    const References r = References::fromJson(good);
    ASSERT_EQ(r.routes.size(), 1);
    EXPECT_EQ(r.routes[0].toCity, u"Bouaké"_s);
    EXPECT_EQ(r.routes[0].destinations.size(), 2);
    // The bus has no number, so its label falls back to the plate.
    EXPECT_EQ(r.buses[0].label(), u"Car AB-1234-CI"_s);
    EXPECT_FALSE(r.buses[0].busy);
    EXPECT_EQ(r.drivers[0].phone, std::nullopt);
    // An empty list is a valid answer; a missing one is not, as the required paths below show.
    EXPECT_TRUE(r.conveyors.isEmpty());
    expectRequired(References::fromJson, good,
                   {u"routes"_s, u"buses"_s, u"drivers"_s, u"conveyors"_s, u"routes[0].id"_s,
                    u"routes[0].to"_s, u"routes[0].to.city"_s, u"routes[0].to.name"_s,
                    u"routes[0].destinations"_s, u"drivers[0].name"_s});
    expectOptional(References::fromJson, good, {u"routes[0].durationMinutes"_s});
}

// The balance is the total less what was paid: 10000 - 4000 = 6000. The second seat has a null
// destination and no boarded flag, to bring out the defaults.
const char* kBooking = R"({
  "id": "bk_77", "code": "WEB-4Q7XZ", "status": "PARTIAL",
  "departure": {"id": "dep_1", "number": 4, "departureAt": "2026-12-15T06:00:00Z",
                "from": {"station": "Abidjan Adjamé"}, "to": {"city": "Bouaké"}},
  "seats": [{"number": "3", "passengerName": "Awa Traoré", "destination": "Yamoussoukro", "boarded": true},
            {"number": "4", "passengerName": "Moussa Traoré", "destination": null}],
  "totalAmount": 10000, "paidAmount": 4000, "balance": 6000
})";

TEST(OnlineBookingRecord, SeatsTakeTheDeparturesCityWithoutADestination) {
    const QJsonObject good = object(kBooking);
    const OnlineBooking b = OnlineBooking::fromJson(good);
    EXPECT_EQ(b.fromStation, u"Abidjan Adjamé"_s);
    EXPECT_EQ(b.number, 4);
    ASSERT_EQ(b.seats.size(), 2);
    // By position: boarded, destination, passenger name, seat number.
    EXPECT_EQ(b.seats[0],
              (OnlineBooking::BookedSeat{true, u"Yamoussoukro"_s, u"Awa Traoré"_s, u"3"_s}));
    // Without a destination of its own, the seat goes as far as the departure: the city comes from
    // departure.to.
    EXPECT_EQ(b.seats[1].destination, u"Bouaké"_s);
    EXPECT_FALSE(b.seats[1].boarded);
    EXPECT_EQ(b.balance, 6000);
    expectRequired(OnlineBooking::fromJson, good,
                   {u"id"_s, u"code"_s, u"status"_s, u"departure"_s, u"departure.from"_s,
                    u"departure.from.station"_s, u"departure.departureAt"_s, u"seats"_s,
                    u"seats[0].number"_s, u"seats[0].passengerName"_s, u"totalAmount"_s,
                    u"paidAmount"_s, u"balance"_s});
    // The first seat's destination can go because departure.to is still there to replace it.
    expectOptional(OnlineBooking::fromJson, good,
                   {u"departure.number"_s, u"seats[0].destination"_s, u"seats[0].boarded"_s});
    // The departure's city is needed only by a seat without destination.
    EXPECT_THROW(OnlineBooking::fromJson(without(good, u"departure.to"_s)), FormatError);
    // With seats[1] gone, the one seat left names Yamoussoukro itself, so departure.to is never
    // needed.
    EXPECT_NO_THROW(
        OnlineBooking::fromJson(without(without(good, u"departure.to"_s), u"seats[1]"_s)));
}

const char* kSale = R"({
  "id": "sa_1", "code": "KEL-7K2QP", "status": "PAID", "createdAt": "2026-12-14T06:58:12Z",
  "departure": {"number": 12, "departureAt": "2026-12-14T07:30:00Z", "mode": "HEURE_FIXE"},
  "free": false, "amount": 12000, "reprints": 1, "method": "WAVE", "agent": "Bamba Issa",
  "passengers": [{"seat": "14", "name": "Awa Traoré", "destination": "Bouaké"},
                 {"seat": "15", "name": "Moussa Traoré", "destination": "Bouaké"}]
})";

TEST(SaleRowRecord, ReadsARowAndItsLabel) {
    // Must be in place before the label is made, since it shows local time. POSIX zone strings
    // count westwards, so "WAT-1" is one hour ahead of UTC and 07:30 UTC prints as 08:30.
    LocalZone zone("WAT-1");
    const QJsonObject good = object(kSale);
    const SaleRow r = SaleRow::fromJson(good);
    EXPECT_EQ(r.passengers.size(), 2);
    EXPECT_EQ(r.method, PayMethod::wave);
    EXPECT_EQ(r.reprints, 1);
    EXPECT_EQ(r.agent, u"Bamba Issa"_s);
    EXPECT_EQ(r.departureLabel(), u"Départ 12 · 08:30"_s);
    // Both changes are made together: a departure that has no number and runs in REMPLISSAGE mode
    // shows neither number nor time in its label.
    const SaleRow fill = SaleRow::fromJson(
        with(without(good, u"departure.number"_s), u"departure.mode"_s, u"REMPLISSAGE"_s));
    EXPECT_EQ(fill.departureLabel(), u"Départ"_s);
    EXPECT_EQ(SaleRow::fromJson(without(good, u"reprints"_s)).reprints, 0);
    expectRequired(SaleRow::fromJson, good,
                   {u"id"_s, u"code"_s, u"status"_s, u"createdAt"_s, u"departure"_s,
                    u"departure.departureAt"_s, u"passengers"_s, u"passengers[0].seat"_s,
                    u"passengers[0].name"_s, u"passengers[0].destination"_s, u"amount"_s});
    expectOptional(SaleRow::fromJson, good,
                   {u"departure.number"_s, u"free"_s, u"reprints"_s, u"method"_s, u"agent"_s});
}

TEST(PageOfRecord, ReadsItemsWithTheGivenReader) {
    // The total comes from the server and is not checked against the rows: 41 stands beside two
    // items.
    const QJsonObject good = with(object(R"({"total": 41, "page": 3, "pageSize": 20})"), u"items"_s,
                                  QJsonArray{object(kSale), object(kSale)});
    // Binds the row reader, so that the path checks get a reader of one argument. The path
    // items[1].code then shows that a fault in a later row fails the whole page.
    const auto read = [](const QJsonObject& o) {
        return PageOf<SaleRow>::fromJson(o, SaleRow::fromJson);
    };
    const PageOf<SaleRow> p = read(good);
    EXPECT_EQ(p.items.size(), 2);
    EXPECT_EQ(p.total, 41);
    EXPECT_EQ(p.page, 3);
    EXPECT_EQ(p.pageSize, 20);
    expectRequired(read, good,
                   {u"items"_s, u"total"_s, u"page"_s, u"pageSize"_s, u"items[1].code"_s});
}

TEST(PageOfRecord, SliceClampsThePage) {
    QList<int> all;
    for (int i = 0; i < 45; ++i)
        all.append(i);
    struct Case {
        qint64 page, pageSize, expectedPage;
        QList<int> expectedItems;
    };
    // Forty-five rows at 20 a page make three pages, the last holding rows 40 to 44. Page 7
    // therefore becomes 3, while 0 and -4 become 1. At one row a page there are 45 pages, and the
    // last holds row 44.
    const Case cases[] = {
        {1, 20, 1, all.mid(0, 20)}, {3, 20, 3, all.mid(40, 5)},  {7, 20, 3, all.mid(40, 5)},
        {0, 20, 1, all.mid(0, 20)}, {-4, 20, 1, all.mid(0, 20)}, {1, 100, 1, all},
        {45, 1, 45, {44}},
    };
    for (const Case& c : cases) {
        const PageOf<int> p = PageOf<int>::slice(all, c.page, c.pageSize);
        EXPECT_EQ(p.page, c.expectedPage) << c.page << "/" << c.pageSize;
        EXPECT_EQ(p.items, c.expectedItems) << c.page << "/" << c.pageSize;
        EXPECT_EQ(p.total, 45);
        EXPECT_EQ(p.pageSize, c.pageSize);
    }
    // An empty list still has a page 1, so the page shown is never 0, whatever was asked.
    const PageOf<int> empty = PageOf<int>::slice({}, 3, 10);
    EXPECT_EQ(empty.page, 1);
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.total, 0);
}

// An answer to page `askedPage` of `askedSize` holding `rows` rows from 0 (its rows are taken to
// run from the first row of the page asked), with the total the server gave.
PageOf<int> answerOf(qint64 askedPage, qint64 askedSize, int rows, qint64 total) {
    PageOf<int> p;
    // Each row's value is its place in the whole list: page 5 of 20 starts at (5 - 1) × 20 = 80,
    // so 100 rows run from 80 to 179.
    for (int i = 0; i < rows; ++i)
        p.items.append(int((askedPage - 1) * askedSize) + i);
    p.total = total;
    p.page = askedPage;
    p.pageSize = askedSize;
    return p;
}

// The upper end is left out: range(40, 57) has 17 values, and the list is empty when to is not
// above from.
QList<int> range(int from, int to) {
    QList<int> out;
    for (int i = from; i < to; ++i)
        out.append(i);
    return out;
}

TEST(PageOfRecord, ALongerAnswerIsPagedInViewNothingDropped) {
    // The asked values describe the request that got the answer; page and pageSize are the view
    // wanted from it. The shown values are what the view must report, and stay 0 in the cases that
    // expect no view.
    struct Case {
        const char* name;
        qint64 askedPage, askedSize;
        int rows;
        qint64 total, page, pageSize;
        std::optional<QList<int>> items; // none: the page lies outside the rows held
        qint64 shownPage = 0, shownTotal = 0;
    };
    // An answer no longer than asked comes back as it is, even when page 2 is wanted. A longer one
    // is cut: 1000 rows at 20 make 50 pages, so page 80 becomes 50. A total of 30 with 50 rows is
    // raised to 50, or the last rows could not be reached. Rows 0 to 99 cannot give page 6, which
    // starts at 100; rows 80 to 179 cannot give page 2, but do give page 9, rows 160 to 179.
    const Case cases[] = {
        {"as asked", 1, 20, 20, 57, 1, 20, range(0, 20), 1, 57},
        {"a short last page as it came", 3, 20, 17, 57, 3, 20, range(40, 57), 3, 57},
        {"another page of an answer as long as asked", 1, 20, 20, 57, 2, 20, range(0, 20), 1, 57},
        {"the page asked of a longer one", 1, 20, 1000, 1000, 1, 20, range(0, 20), 1, 1000},
        {"a later page of it", 1, 20, 1000, 1000, 50, 20, range(980, 1000), 50, 1000},
        {"past its pages, clamped", 1, 20, 1000, 1000, 80, 20, range(980, 1000), 50, 1000},
        {"another page size", 1, 20, 1000, 1000, 3, 100, range(200, 300), 3, 1000},
        {"a total short of the rows sent", 1, 20, 50, 30, 3, 20, range(40, 50), 3, 50},
        {"beyond the rows held", 1, 20, 100, 500, 6, 20, std::nullopt},
        {"before the rows held", 5, 20, 100, 500, 2, 20, std::nullopt},
        {"within rows held from a later page", 5, 20, 100, 500, 9, 20, range(160, 180), 9, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageOf<int> answer = answerOf(c.askedPage, c.askedSize, c.rows, c.total);
        const std::optional<PageOf<int>> view =
            answer.inView(c.askedPage, c.askedSize, c.page, c.pageSize);
        // Asserted first, so past the next check both the view and the expected items are known to
        // exist.
        ASSERT_EQ(view.has_value(), c.items.has_value());
        if (!view)
            continue;
        EXPECT_EQ(view->items, *c.items);
        EXPECT_EQ(view->page, c.shownPage);
        EXPECT_EQ(view->total, c.shownTotal);
    }
}

TEST(PageOfRecord, APageComesFromTheAnswerOfItsOwnList) {
    // A stand-alone query type: one filter beside the page and page size. The defaulted equality
    // takes in all three, so queries for two pages of one list are not equal.
    struct Query {
        QString filter;
        qint64 page = 1;
        qint64 pageSize = 20;
        bool operator==(const Query&) const = default;
    };
    // The same list of 100 rows, answered twice to a request for 20: once with every row, once
    // with the 20 asked.
    const PageOf<int> longer = answerOf(1, 20, 100, 100);
    const PageOf<int> asAsked = answerOf(1, 20, 20, 100);
    const Query asked{u"today"_s};
    // The list is the same and its rows are all held, so page 4 is cut from the answer: rows 60 to
    // 79.
    EXPECT_EQ(pageFromAnswer(longer, asked, Query{u"today"_s, 4, 20})->items, range(60, 80));
    // The filter differs, so the answer belongs to another list and gives nothing, even for a page
    // it would cover.
    EXPECT_FALSE(pageFromAnswer(longer, asked, Query{u"yesterday"_s, 1, 20}));
    // Stricter than inView, which hands back an answer as long as asked whatever page is wanted:
    // here page 2 gives nothing, and its rows have to be requested.
    EXPECT_FALSE(pageFromAnswer(asAsked, asked, Query{u"today"_s, 2, 20}));
    EXPECT_FALSE(pageFromAnswer(asAsked, asked, Query{u"today"_s, 1, 10}))
        << "another page size of an answer as asked is another request";
    // For the very query it answered, the answer comes back unchanged.
    EXPECT_EQ(pageFromAnswer(asAsked, asked, asked), asAsked);
}

TEST(HoldRecords, TicketPassengerCargoItemAndRate) {
    const QJsonObject passenger = object(
        R"({"code": "KEL-7K2QP", "seat": "14", "name": "Awa Traoré", "destination": "Bouaké",
            "phone": "0102030405", "boarded": false})");
    const TicketPassenger tp = TicketPassenger::fromJson(passenger);
    // The reference joins code and seat, so passengers travelling on one code can be told apart.
    EXPECT_EQ(tp.ticketRef(), u"KEL-7K2QP-14"_s);
    expectRequired(TicketPassenger::fromJson, passenger,
                   {u"code"_s, u"seat"_s, u"name"_s, u"destination"_s});
    expectOptional(TicketPassenger::fromJson, passenger, {u"phone"_s, u"boarded"_s});

    const QJsonObject item = object(R"({
      "id": "cg_5", "code": "BG-7K2QPM", "kind": "BAGAGE", "label": "Valise", "quantity": 2,
      "unitPrice": 1500, "amount": 3000, "destination": "Bouaké", "status": "ENREGISTRE",
      "owner": {"name": "Awa Traoré", "phone": "0102030405"}, "ticketCode": "KEL-7K2QP-14",
      "seat": "14", "freePrice": true, "hasPhoto": true,
      "departure": {"id": "dep_1", "number": 12, "bus": "Car 07"},
      "createdAt": "2026-12-14T07:02:00Z"})");
    const CargoItem c = CargoItem::fromJson(item);
    // Follows from the kind: BAGAGE gives false, FRET further down gives true.
    EXPECT_FALSE(c.freight);
    EXPECT_FALSE(c.loaded);
    EXPECT_TRUE(c.freePrice);
    EXPECT_TRUE(c.hasPhoto);
    EXPECT_EQ(c.ownerName, u"Awa Traoré"_s);
    EXPECT_EQ(c.departureBus, u"Car 07"_s);
    EXPECT_EQ(c.departureNumber, 12);
    EXPECT_EQ(c.amount, 3000);
    EXPECT_TRUE(CargoItem::fromJson(with(item, u"kind"_s, u"FRET"_s)).freight);
    // An item counts as loaded unless its status is exactly ENREGISTRE. Another status, the same
    // word in lower case, null and no status at all therefore read as loaded.
    for (const QJsonValue& status :
         {QJsonValue(u"CHARGE"_s), QJsonValue(u"enregistre"_s), QJsonValue(QJsonValue::Null)})
        EXPECT_TRUE(CargoItem::fromJson(with(item, u"status"_s, status)).loaded);
    EXPECT_TRUE(CargoItem::fromJson(without(item, u"status"_s)).loaded);
    // A missing bus gives an empty text, so callers test for emptiness rather than for an absent
    // value.
    EXPECT_EQ(CargoItem::fromJson(without(item, u"departure.bus"_s)).departureBus, u""_s);
    expectRequired(CargoItem::fromJson, item,
                   {u"id"_s, u"code"_s, u"label"_s, u"destination"_s, u"owner"_s, u"owner.name"_s,
                    u"departure"_s, u"createdAt"_s});
    expectOptional(CargoItem::fromJson, item,
                   {u"owner.phone"_s, u"ticketCode"_s, u"seat"_s, u"freePrice"_s, u"hasPhoto"_s,
                    u"quantity"_s, u"amount"_s, u"unitPrice"_s, u"departure.bus"_s,
                    u"departure.number"_s});

    const QJsonObject rate = object(
        R"({"id": "rt_fret_s", "label": "Colis fret < 20 kg", "kind": "FRET", "price": 2500})");
    // By position: id, label, freight flag and price. The flag is true because the kind is FRET.
    EXPECT_EQ(CargoRate::fromJson(rate),
              (CargoRate{u"rt_fret_s"_s, u"Colis fret < 20 kg"_s, true, 2500}));
    expectRequired(CargoRate::fromJson, rate, {u"id"_s, u"label"_s});
    expectOptional(CargoRate::fromJson, rate, {u"price"_s});
}

} // namespace
