/*
 * Turns sample JSON for departures, seat maps and receipts into records and checks each field, the
 * errors for broken input and the values derived from them. Each record has one good sample and a
 * short reader function; tests change one or two members of the sample and read it again. Other
 * tests cover the enum tables and the operations withPending and withSold, which return a changed
 * copy and leave the source as it was. Unknown text is treated differently by type: a payment
 * method becomes empty, whereas a role or a status falls back to a default. The time test depends
 * on a local zone that it sets up first.
 */
#include "core/models.h"
#include "local_zone.h"
#include "record_checks.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The sample mixes in edge values on purpose: null for departedAt and conveyor, a fractional
// price, a bus number with a leading zero, and three destinations so that two stops remain before
// the last.
const char* kDeparture = R"({
  "id": "dep_01HZX4", "number": 12, "mode": "HEURE_FIXE", "status": "EMBARQUEMENT",
  "departureAt": "2026-12-14T07:30:00.000Z", "departedAt": null,
  "from": {"id": "st_abj", "name": "Abidjan Adjamé", "city": "Abidjan"},
  "to": {"id": "st_bke", "name": "Bouaké Gare", "city": "Bouaké"},
  "destinations": [{"name": "Yamoussoukro", "price": 4000}, {"name": "Tiébissou", "price": 5000.9},
                   {"name": "Bouaké", "price": 6000}],
  "bus": {"id": "bus_7", "plate": "AB-1234-CI", "number": "07", "capacity": 48, "busy": true},
  "driver": {"id": "p_1", "name": "Koffi Yao", "phone": "0701020304"},
  "conveyor": null,
  "seats": {"capacity": 48, "sold": 31, "online": 4, "boarded": 12},
  "revenue": 186000,
  "control": {"headcount": 30, "note": "Deux absents"}
})";

// Gives the reader a short name that can be called directly or handed to the helpers that check
// required and optional members.
Departure departure(const QJsonObject& o) {
    return Departure::fromJson(o);
}

TEST(DepartureRecord, ReadsAGoodAnswer) {
    const Departure d = departure(object(kDeparture));
    EXPECT_EQ(d.id, u"dep_01HZX4"_s);
    EXPECT_EQ(d.number, 12);
    EXPECT_FALSE(d.fillMode);
    EXPECT_EQ(d.status, DepartureStatus::embarquement);
    EXPECT_EQ(d.departureAt, QDateTime(QDate(2026, 12, 14), QTime(7, 30), Qt::UTC));
    // QDateTime equality compares instants, so the check above would also pass for a local time at
    // the same moment. The time spec needs its own check.
    EXPECT_EQ(d.departureAt.timeSpec(), Qt::UTC);
    EXPECT_EQ(d.departedAt, std::nullopt);
    EXPECT_EQ(d.fromName, u"Abidjan Adjamé"_s);
    EXPECT_EQ(d.toCity, u"Bouaké"_s);
    // Must stop the test on a wrong size, because the next line indexes into the list.
    ASSERT_EQ(d.destinations.size(), 3);
    // The price 5000.9 is cut to 5000, not rounded up to 5001.
    EXPECT_EQ(d.destinations[1], (Destination{u"Tiébissou"_s, 5000}));
    // The bus number is text, so its leading zero survives into the label.
    EXPECT_EQ(d.bus.label(), u"Car 07"_s);
    EXPECT_TRUE(d.bus.busy);
    ASSERT_TRUE(d.driver);
    EXPECT_EQ(d.driver->phone, u"0701020304"_s);
    EXPECT_EQ(d.conveyor, std::nullopt);
    EXPECT_EQ(d.capacity, 48);
    EXPECT_EQ(d.sold, 31);
    EXPECT_EQ(d.online, 4);
    EXPECT_EQ(d.boarded, 12);
    EXPECT_EQ(d.revenue, 186000);
    EXPECT_EQ(d.controlHeadcount, 30);
    EXPECT_EQ(d.controlNote, u"Deux absents"_s);
    EXPECT_EQ(d.title(), u"Départ 12"_s);
    // Bouaké, the last destination, is left out because it is where the trip ends, not a stop on
    // the way.
    EXPECT_EQ(d.via(), u"Yamoussoukro · Tiébissou"_s);
}

TEST(DepartureRecord, RequiredMembersFailTheReadNamingTheKey) {
    // Containers and their members are listed separately: a missing "from" fails, and so does a
    // "from" without a name. The seats object must exist although the numbers inside it may be
    // missing.
    expectRequired(departure, object(kDeparture),
                   {u"id"_s, u"status"_s, u"departureAt"_s, u"from"_s, u"from.name"_s, u"to"_s,
                    u"to.city"_s, u"destinations"_s, u"destinations[0].name"_s, u"bus"_s,
                    u"bus.id"_s, u"bus.plate"_s, u"seats"_s});
}

TEST(DepartureRecord, LenientMembersAcceptMissingAndNull) {
    const QJsonObject good = object(kDeparture);
    expectOptional(departure, good,
                   {u"number"_s, u"departedAt"_s, u"driver"_s, u"driver.phone"_s, u"bus.number"_s,
                    u"bus.capacity"_s, u"bus.busy"_s, u"seats.capacity"_s, u"seats.sold"_s,
                    u"seats.online"_s, u"seats.boarded"_s, u"revenue"_s, u"control"_s,
                    u"control.headcount"_s, u"control.note"_s, u"destinations[0].price"_s});
    // Fallbacks differ by member: a missing sold count becomes 0, but a missing number stays
    // empty, so the title shrinks from "Départ 12" to "Départ" instead of showing a zero.
    const Departure bare = departure(without(without(good, u"seats.sold"_s), u"number"_s));
    EXPECT_EQ(bare.sold, 0);
    EXPECT_EQ(bare.number, std::nullopt);
    EXPECT_EQ(bare.title(), u"Départ"_s);
    // A null control object is read like a missing one and leaves both of its fields empty.
    const Departure noControl = departure(with(good, u"control"_s, QJsonValue::Null));
    EXPECT_EQ(noControl.controlHeadcount, std::nullopt);
    EXPECT_EQ(noControl.controlNote, std::nullopt);
}

TEST(DepartureRecord, WireValuesAreComparedExactly) {
    const QJsonObject good = object(kDeparture);
    struct Case {
        const char* mode;
        bool fill;
    };
    // Just the exact upper-case REMPLISSAGE turns fill mode on; the same word in lower case counts
    // as any other mode.
    for (const Case& c :
         {Case{"REMPLISSAGE", true}, Case{"remplissage", false}, Case{"HEURE_FIXE", false}}) {
        EXPECT_EQ(departure(with(good, u"mode"_s, QString::fromLatin1(c.mode))).fillMode, c.fill)
            << c.mode;
    }
    // A missing mode, or one of the wrong type, reads as false without failing, unlike the status,
    // whose key is required.
    EXPECT_FALSE(departure(without(good, u"mode"_s)).fillMode);
    EXPECT_FALSE(departure(with(good, u"mode"_s, 1)).fillMode);
    // The status key must be present, but its value is read leniently: an unknown word and the
    // lower-case "parti" both become programme.
    EXPECT_EQ(departure(with(good, u"status"_s, u"SUSPENDU"_s)).status, DepartureStatus::programme);
    EXPECT_EQ(departure(with(good, u"status"_s, u"parti"_s)).status, DepartureStatus::programme);
    // JSON numbers may arrive as doubles; 12.0 must still print as 12, without a decimal part.
    EXPECT_EQ(departure(with(good, u"number"_s, 12.0)).title(), u"Départ 12"_s);
    // Truncation goes towards zero, so -3.7 becomes -3; rounding down would give -4.
    EXPECT_EQ(departure(with(good, u"number"_s, -3.7)).number, -3);
}

TEST(DepartureRecord, ViaJoinsTheStopsBeforeTheLast) {
    // With no destinations, or just one, there is nothing before the last entry, so the text is
    // empty and has no stray separator.
    Departure d;
    EXPECT_EQ(d.via(), u""_s);
    d.destinations = {{u"Bouaké"_s, 6000}};
    EXPECT_EQ(d.via(), u""_s);
    d.destinations = {{u"Yamoussoukro"_s, 4000}, {u"Bouaké"_s, 6000}};
    EXPECT_EQ(d.via(), u"Yamoussoukro"_s);
}

TEST(DepartureRecord, WithPendingRaisesSoldWithinTheSeats) {
    const Departure d = departure(object(kDeparture)); // 31 of 48 sold
    struct Case {
        qint64 sold, capacity, count, expected;
    };
    // The result stays between 0 and the capacity: 47 + 3 = 50 is capped at 48, and 2 - 5 = -3 is
    // raised to 0. A count already over the limit, 50 of 48, is brought down as well. The last two
    // rows use the extremes of qint64, where 10 plus the maximum would overflow if it were added
    // before limiting.
    const Case cases[] = {
        {31, 48, 0, 31},
        {31, 48, 3, 34},
        {47, 48, 3, 48},
        {2, 48, -5, 0},
        {50, 48, 1, 48},
        {0, 0, 2, 0},
        {10, 48, std::numeric_limits<qint64>::max(), 48},
        {10, 48, std::numeric_limits<qint64>::min(), 0},
    };
    for (const Case& c : cases) {
        Departure x = d;
        x.sold = c.sold;
        x.capacity = c.capacity;
        const Departure y = x.withPending(c.count);
        EXPECT_EQ(y.sold, c.expected) << c.sold << "+" << c.count << " of " << c.capacity;
        // Comparing the whole record with a copy that differs in sold alone catches a side effect
        // on any field that takes part in equality.
        Departure expected = x;
        expected.sold = c.expected;
        EXPECT_EQ(y, expected); // nothing else changes
    }
}

TEST(DepartureStatusEnum, OnlyTheFirstThreeAreOpen) {
    const QList<DepartureStatus> all = DepartureStatus::values();
    // The expected names below follow the order of values(), so both the number of statuses and
    // their order are part of this check.
    ASSERT_EQ(all.size(), 6);
    QStringList open;
    for (DepartureStatus s : all)
        if (s.isOpen())
            open << s.name();
    EXPECT_EQ(open, (QStringList{u"programme"_s, u"embarquement"_s, u"retarde"_s}));
}

TEST(WireEnums, CodesLabelsAndParsing) {
    struct Case {
        QString code, label, name;
    };
    // The rows must stand in the order of values(), because the loop pairs the two by index. A
    // method's name can differ from its code: ORANGE_MONEY is called orange.
    const Case methods[] = {{u"CASH"_s, u"Espèces"_s, u"cash"_s},
                            {u"WAVE"_s, u"Wave"_s, u"wave"_s},
                            {u"ORANGE_MONEY"_s, u"Orange Money"_s, u"orange"_s},
                            {u"MTN_MOMO"_s, u"MTN MoMo"_s, u"mtn"_s},
                            {u"MOOV_MONEY"_s, u"Moov Money"_s, u"moov"_s}};
    // Checked before the loop, which would otherwise index past the end of a shorter list.
    ASSERT_EQ(PayMethod::values().size(), 5);
    for (qsizetype i = 0; i < 5; ++i) {
        const PayMethod m = PayMethod::values()[i];
        EXPECT_EQ(m.code(), methods[i].code);
        EXPECT_EQ(m.label(), methods[i].label);
        EXPECT_EQ(m.name(), methods[i].name);
        // Parsing the code must lead back to the same value, so code() and parse() have to change
        // together.
        EXPECT_EQ(PayMethod::parse(methods[i].code), m);
    }
    // No text, the wrong case and an unknown word all give an empty optional. There is no default
    // method, so a caller has to deal with an unrecognised payment.
    EXPECT_EQ(PayMethod::parse(std::nullopt), std::nullopt);
    EXPECT_EQ(PayMethod::parse(u"orange_money"_s), std::nullopt);
    EXPECT_EQ(PayMethod::parse(u"BITCOIN"_s), std::nullopt);
    EXPECT_EQ(PayMethod(PayMethod::orange).toString(), u"PayMethod.orange"_s);

    const Case roles[] = {{u"GUICHET"_s, u"Caisse"_s, u"guichet"_s},
                          {u"CONTROLEUR"_s, u"Contrôleur"_s, u"controleur"_s},
                          {u"SOUTE"_s, u"Bagagiste"_s, u"soute"_s},
                          {u"COURRIER"_s, u"Courrier"_s, u"courrier"_s},
                          {u"CHEF_GARE"_s, u"Chef de gare"_s, u"chefGare"_s},
                          {u"DIRECTION"_s, u"Direction"_s, u"direction"_s}};
    ASSERT_EQ(AgentRole::values().size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        const AgentRole r = AgentRole::values()[i];
        EXPECT_EQ(r.code(), roles[i].code);
        EXPECT_EQ(r.label(), roles[i].label);
        EXPECT_EQ(r.name(), roles[i].name);
        EXPECT_EQ(AgentRole::parse(roles[i].code), r);
    }
    // Unlike payment methods, an unknown, wrongly cased or empty role becomes guichet, so the
    // result of parse() alone does not tell whether the text was recognised.
    EXPECT_EQ(AgentRole::parse(u"chef_gare"_s), AgentRole::guichet);
    EXPECT_EQ(AgentRole::parse(u""_s), AgentRole::guichet);

    // The label need not resemble the code: EMBARQUEMENT is shown as "En chargement".
    const Case statuses[] = {{u"PROGRAMME"_s, u"Programmé"_s, u"programme"_s},
                             {u"EMBARQUEMENT"_s, u"En chargement"_s, u"embarquement"_s},
                             {u"RETARDE"_s, u"Retardé"_s, u"retarde"_s},
                             {u"PARTI"_s, u"Parti"_s, u"parti"_s},
                             {u"ARRIVE"_s, u"Arrivé"_s, u"arrive"_s},
                             {u"ANNULE"_s, u"Annulé"_s, u"annule"_s}};
    for (qsizetype i = 0; i < 6; ++i) {
        const DepartureStatus s = DepartureStatus::values()[i];
        EXPECT_EQ(s.code(), statuses[i].code);
        EXPECT_EQ(s.label(), statuses[i].label);
        EXPECT_EQ(s.name(), statuses[i].name);
        EXPECT_EQ(DepartureStatus::parse(statuses[i].code), s);
    }
}

// Nulls in the rows mark places without a seat. Seat 5 is listed before seat 4 to expose any
// sorting, and seats 6 to 9 appear in the layout without an entry in the seats list.
const char* kSeatMap = R"({
  "layout": {"rows": [["1", "2", null, "3", "4"], ["5", "6", null, null, "7"], [null, null, null, "8", "9"]]},
  "seats": [
    {"number": "1", "status": "VENDUE", "passenger": {"name": "Awa Traoré", "code": "KEL-7K2QP",
        "reservationId": "res_1", "phone": "0102030405", "destination": "Bouaké", "channel": "APP", "paid": false}},
    {"number": "2", "status": "LIBRE", "passenger": null},
    {"number": "3", "status": "LIBRE"},
    {"number": "5", "status": "RESERVEE", "passenger": {"name": "Yao Konan", "code": "KEL-9MNB3", "channel": "GUICHET"}},
    {"number": "4", "status": "LIBRE"}
  ]
})";

SeatMap seatMap(const QJsonObject& o) {
    return SeatMap::fromJson(o);
}

TEST(SeatMapRecord, KeepsRowsWithEmptyPlacesAndSeatsInTheServersOrder) {
    const SeatMap m = seatMap(object(kSeatMap));
    ASSERT_EQ(m.rows.size(), 3);
    // Empty places stay in the row as nullopt; dropping them would shift seat 7 out of the fifth
    // column.
    EXPECT_EQ(m.rows[1],
              (QList<std::optional<QString>>{u"5"_s, u"6"_s, std::nullopt, std::nullopt, u"7"_s}));
    EXPECT_EQ(m.rows[2][0], std::nullopt);
    // Walking the seats gives them in the order of the answer; a container sorted by key would put
    // 4 before 5.
    QStringList order;
    for (const auto& [number, seat] : m.seats)
        order << number;
    EXPECT_EQ(order, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"5"_s, u"4"_s}));
    const Seat* one = m.seats.find(u"1"_s);
    // find() returns a pointer that is null for an unknown number, so both the pointer and the
    // passenger are checked before use.
    ASSERT_TRUE(one && one->passenger);
    // The online flag comes from the channel: APP gives true here, and GUICHET on seat 5 gives
    // false.
    EXPECT_TRUE(one->passenger->online);
    EXPECT_FALSE(one->passenger->paid);
    EXPECT_EQ(one->passenger->reservationId, u"res_1"_s);
    const Seat* five = m.seats.find(u"5"_s);
    ASSERT_TRUE(five && five->passenger);
    EXPECT_FALSE(five->passenger->online);
    // Seat 5 has no "paid" key and reads as paid; it takes an explicit false, as on seat 1, to
    // mark a passenger as unpaid.
    EXPECT_TRUE(five->passenger->paid);
    EXPECT_FALSE(five->isFree());
    EXPECT_TRUE(m.seats.find(u"4"_s)->isFree());
    // Seat 9 is drawn in the layout but has no entry, so code that goes from a cell to its seat
    // must expect a null pointer.
    EXPECT_EQ(m.seats.find(u"9"_s), nullptr);
}

TEST(SeatMapRecord, RequiredMembersAndCells) {
    const QJsonObject good = object(kSeatMap);
    // The passenger may be missing altogether, as the optional list below shows, but one that is
    // present needs a name and a code.
    expectRequired(seatMap, good,
                   {u"layout"_s, u"layout.rows"_s, u"seats"_s, u"seats[0].number"_s,
                    u"seats[0].status"_s, u"seats[0].passenger.name"_s,
                    u"seats[0].passenger.code"_s});
    expectOptional(seatMap, good,
                   {u"seats[0].passenger"_s, u"seats[0].passenger.reservationId"_s,
                    u"seats[0].passenger.phone"_s, u"seats[0].passenger.destination"_s,
                    u"seats[0].passenger.paid"_s});
    // A row that is no array, a cell that is neither a number text nor null.
    QJsonObject badRow = good;
    badRow = with(badRow, u"layout.rows"_s, QJsonArray{QJsonArray{u"1"_s}, u"2"_s});
    expectFailure(seatMap, badRow, u"layout.rows[1]"_s, "row");
    // The path names row and column. The number 2 is refused because seat numbers are text, and it
    // is not converted to "2".
    expectFailure(seatMap, with(good, u"layout.rows"_s, QJsonArray{QJsonArray{u"1"_s, 2}}),
                  u"layout.rows[0][1]"_s, "cell");
    expectFailure(seatMap, with(good, u"seats"_s, QJsonArray{u"1"_s}), u"seats[0]"_s, "element");
}

TEST(SeatMapRecord, WithSoldFillsOnlySeatsStillFree) {
    const SeatMap m = seatMap(object(kSeatMap));
    EXPECT_EQ(m.withSold({}), m);
    // The values are given by position: no reservation id, not online, already paid.
    const SeatPassenger queuedA{u"Moussa Diallo"_s, u"KEL-AAAAA"_s, std::nullopt, u"0505050505"_s,
                                u"Bouaké"_s,        false,          true};
    // Differs from the first passenger in its code alone, which is enough to show that each seat
    // receives its own passenger.
    SeatPassenger queuedB = queuedA;
    queuedB.code = u"KEL-BBBBB"_s;
    // Covers the three situations at once: seat 1 is already sold, seats 2 and 4 are free, and
    // seat 99 does not exist in the map.
    const SeatMap after =
        m.withSold({{u"1"_s, queuedA}, {u"2"_s, queuedA}, {u"4"_s, queuedB}, {u"99"_s, queuedB}});
    EXPECT_EQ(after.rows, m.rows);
    ASSERT_EQ(after.seats.size(), m.seats.size());
    // Seat 1 is sold by the server: its passenger stays.
    EXPECT_EQ(*after.seats.find(u"1"_s), *m.seats.find(u"1"_s));
    // A filled seat changes its status together with its passenger, so it no longer counts as
    // free.
    EXPECT_EQ(after.seats.find(u"2"_s)->status, u"VENDUE"_s);
    EXPECT_EQ(after.seats.find(u"2"_s)->passenger, queuedA);
    EXPECT_EQ(after.seats.find(u"4"_s)->passenger, queuedB);
    EXPECT_EQ(*after.seats.find(u"3"_s), *m.seats.find(u"3"_s));
    // An unknown number is ignored; adding it would create a seat with no place in the layout.
    EXPECT_FALSE(after.seats.contains(u"99"_s));
    // Same order as before.
    for (qsizetype i = 0; i < m.seats.size(); ++i)
        EXPECT_EQ(after.seats.entries()[i].first, m.seats.entries()[i].first);
}

// Here the bus is plain text inside the departure, not an object as in the departure sample.
const char* kReceipt = R"({
  "reservationId": "res_8812", "code": "KEL-7K2QP", "broker": "Chez Bamba",
  "company": {"name": "UTB Transport"},
  "station": {"name": "Abidjan Adjamé", "phone": "2720212223"},
  "departure": {"id": "dep_01HZX4", "number": 12, "departureAt": "2026-12-14T07:30:00Z",
                "mode": "HEURE_FIXE", "bus": "Car 07"},
  "destination": "Bouaké", "seat": "14", "passengerName": "Awa Traoré", "phone": "0102030405",
  "freeReason": null, "agent": {"name": "Kouamé Aya"}, "qr": "OVRA1:res_8812:KEL-7K2QP",
  "issuedAt": "2026-12-14T06:58:12.345Z", "free": false, "amount": 6000, "method": "ORANGE_MONEY",
  "duplicate": true
})";

Receipt receipt(const QJsonObject& o) {
    return Receipt::fromJson(o);
}

TEST(ReceiptRecord, ReadsAGoodAnswerAndIsNeverOffline) {
    const Receipt r = receipt(object(kReceipt));
    EXPECT_EQ(r.code, u"KEL-7K2QP"_s);
    EXPECT_EQ(r.broker, u"Chez Bamba"_s);
    EXPECT_EQ(r.companyName, u"UTB Transport"_s);
    EXPECT_EQ(r.stationName, u"Abidjan Adjamé"_s);
    EXPECT_EQ(r.stationPhone, u"2720212223"_s);
    EXPECT_EQ(r.bus, u"Car 07"_s);
    EXPECT_EQ(r.number, 12);
    EXPECT_FALSE(r.fillMode);
    EXPECT_EQ(r.departureAt, QDateTime(QDate(2026, 12, 14), QTime(7, 30), Qt::UTC));
    // The milliseconds of the issue time must survive the read: .345 becomes 345.
    EXPECT_EQ(r.issuedAt, QDateTime(QDate(2026, 12, 14), QTime(6, 58, 12, 345), Qt::UTC));
    EXPECT_EQ(r.seat, u"14"_s);
    EXPECT_EQ(r.agentName, u"Kouamé Aya"_s);
    EXPECT_EQ(r.qr, u"OVRA1:res_8812:KEL-7K2QP"_s);
    EXPECT_EQ(r.method, PayMethod::orange);
    EXPECT_EQ(r.amount, 6000);
    EXPECT_FALSE(r.free);
    EXPECT_TRUE(r.duplicate);
    EXPECT_FALSE(r.offline);
    // Even an explicit "offline": true in the answer is ignored, so a receipt read through
    // fromJson has the flag off.
    EXPECT_FALSE(receipt(with(object(kReceipt), u"offline"_s, true)).offline);
}

TEST(ReceiptRecord, RequiredAndOptionalMembers) {
    const QJsonObject good = object(kReceipt);
    // Company, station and departure are needed along with the members listed under them, while
    // the agent and the station's phone may be missing.
    expectRequired(receipt, good,
                   {u"reservationId"_s, u"code"_s, u"company"_s, u"company.name"_s, u"station"_s,
                    u"station.name"_s, u"departure"_s, u"departure.bus"_s,
                    u"departure.departureAt"_s, u"destination"_s, u"issuedAt"_s});
    expectOptional(receipt, good,
                   {u"broker"_s, u"station.phone"_s, u"seat"_s, u"passengerName"_s, u"phone"_s,
                    u"freeReason"_s, u"agent"_s, u"agent.name"_s, u"qr"_s, u"departure.number"_s,
                    u"free"_s, u"amount"_s, u"method"_s, u"duplicate"_s});
    EXPECT_EQ(receipt(without(good, u"agent"_s)).agentName, std::nullopt);
    // An unknown payment method leaves the field empty and keeps the rest of the receipt readable.
    EXPECT_EQ(receipt(with(good, u"method"_s, u"PAYPAL"_s)).method, std::nullopt);
    EXPECT_EQ(receipt(with(good, u"departure.mode"_s, u"REMPLISSAGE"_s)).fillMode, true);
}

TEST(Instants, UtcStaysUtcAndZonelessTextIsLocal) {
    // In the POSIX notation the sign is reversed: WAT-1 is one hour ahead of UTC. The zone has to
    // be in place before the receipts are read, because text without a zone is interpreted in
    // local time.
    LocalZone zone("WAT-1");
    const QJsonObject good = object(kReceipt);
    const Receipt utc = receipt(with(good, u"issuedAt"_s, u"2026-12-14T08:30:00Z"_s));
    const Receipt local = receipt(with(good, u"issuedAt"_s, u"2026-12-14T08:30:00"_s));
    const Receipt offset = receipt(with(good, u"issuedAt"_s, u"2026-12-14T09:30:00+01:00"_s));
    EXPECT_EQ(utc.issuedAt.timeSpec(), Qt::UTC);
    EXPECT_EQ(local.issuedAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(utc.issuedAt.time(), QTime(8, 30));
    EXPECT_EQ(local.issuedAt.time(), QTime(8, 30));                // same clock reading
    // Local 08:30 in this zone is 07:30 UTC, so going from the UTC receipt to the local one gives
    // -3,600,000 milliseconds.
    EXPECT_EQ(utc.issuedAt.msecsTo(local.issuedAt), -3600 * 1000); // one hour earlier in UTC+1
    // 09:30 with an offset of +01:00 is 08:30 UTC, the same instant as the text ending in Z.
    EXPECT_EQ(offset.issuedAt, utc.issuedAt);
    // A date in day/month/year form fails the read, as does the empty text below; neither is
    // replaced by an empty or current time.
    expectFailure(receipt, with(good, u"issuedAt"_s, u"14/12/2026 08:30"_s), u"issuedAt"_s,
                  "unparseable");
    expectFailure(receipt, with(good, u"issuedAt"_s, u""_s), u"issuedAt"_s, "empty");
}

} // namespace
