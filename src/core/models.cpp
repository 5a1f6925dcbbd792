/*
 * Turns JSON objects into the application's typed records and derives a few labels, lookups and
 * adjusted copies from them. Each fromJson reads its object key by key through the json helpers
 * and hands nested objects to another fromJson or to a small lambda. Some keys are read and then
 * dropped, which keeps a check on fields the record has no place for. Totals, gaps and balances
 * are copied as received, not recomputed. withPending and withSold lay pending sales over a record
 * by returning a copy, so the parsed original stays untouched.
 */
#include "core/models.h"

#include "core/format.h"

#include <limits>

namespace ovra {

using namespace json;
using namespace Qt::StringLiterals;

// ---- Enums -------------------------------------------------------------------------------------

std::optional<PayMethod> PayMethod::parse(const std::optional<QString>& code) {
    // An absent code stays absent; there is no default payment method, unlike the role and status
    // parsers below.
    if (!code)
        return std::nullopt;
    return fromCode(*code);
}

AgentRole AgentRole::parse(const QString& code) {
    // A role code that fromCode does not recognise becomes guichet, so a new role does not make
    // the whole record unreadable.
    return fromCode(code).value_or(AgentRole::guichet);
}

DepartureStatus DepartureStatus::parse(const QString& code) {
    // An unrecognised status is treated as programme, in single departures as well as in the day
    // report's lines.
    return fromCode(code).value_or(DepartureStatus::programme);
}

namespace {

// Adds without overflowing, since signed overflow is undefined behaviour in C++. The result stops
// at the nearest limit of qint64.
qint64 saturatingAdd(qint64 a, qint64 b) {
    constexpr qint64 lo = std::numeric_limits<qint64>::min();
    constexpr qint64 hi = std::numeric_limits<qint64>::max();
    // The test subtracts instead of adding, so it cannot overflow itself: b is positive, hence hi
    // - b fits. With a = hi - 1 and b = 5, a exceeds hi - 5 and the result is hi.
    if (b > 0 && a > hi - b)
        return hi;
    // The mirror case: b is negative, so lo - b moves up from the minimum and fits. When b is 0
    // both tests are skipped.
    if (b < 0 && a < lo - b)
        return lo;
    return a + b;
}

std::optional<PayMethod> optMethod(const QJsonObject& o) {
    return PayMethod::parse(optString(o, u"method"_s));
}

} // namespace

// ---- Departures, seat maps, receipts -----------------------------------------------------------

Destination Destination::fromJson(const QJsonObject& o) {
    // The values are placed by position, so they must follow the order in which the struct
    // declares its members.
    return {reqString(o, u"name"_s), intOrZero(o, u"price"_s)};
}

QString BusInfo::label() const {
    // The number takes precedence and the plate is the fallback: number "12" gives "Car 12"
    // whatever the plate is.
    return u"Car "_s + (number ? *number : plate);
}

BusInfo BusInfo::fromJson(const QJsonObject& o) {
    BusInfo b;
    b.id = reqString(o, u"id"_s);
    b.plate = reqString(o, u"plate"_s);
    b.number = optString(o, u"number"_s);
    b.capacity = intOrZero(o, u"capacity"_s);
    b.busy = flag(o, u"busy"_s, false);
    return b;
}

Person Person::fromJson(const QJsonObject& o) {
    return {reqString(o, u"id"_s), reqString(o, u"name"_s), optString(o, u"phone"_s)};
}

QString departureTitle(std::optional<qint64> number) {
    // Tests whether a number is present, not whether it is non-zero, so 0 gives "Départ 0" and
    // only a missing number gives the bare word.
    return number ? u"Départ "_s + QString::number(*number) : u"Départ"_s;
}

QString Departure::title() const {
    return departureTitle(number);
}

QString Departure::via() const {
    // With no destination or just one there is nothing in between, and the result is a null
    // string.
    if (destinations.size() < 2)
        return QString();
    QString out;
    // Stops before the last entry, which is the end of the line and not a stop on the way.
    // Destinations A, B and C give "A · B".
    for (qsizetype i = 0; i + 1 < destinations.size(); ++i) {
        if (i > 0)
            out += u" · "_s;
        out += destinations[i].name;
    }
    return out;
}

Departure Departure::withPending(qint64 count) const {
    // A zero count returns the record as it is, without clamping sold to the capacity.
    if (count == 0)
        return *this;
    Departure d = *this;
    // Keeps sold between 0 and the capacity. With 48 sold of 50, a count of 5 gives 50, and a
    // count of -60 gives 0. A negative capacity is raised to 0 first, because std::clamp requires
    // its lower bound not to exceed the upper one. The sum saturates, so a huge count cannot wrap
    // round before the clamp.
    d.sold = std::clamp<qint64>(saturatingAdd(sold, count), 0, std::max<qint64>(capacity, 0));
    return d;
}

Departure Departure::fromJson(const QJsonObject& o) {
    Departure d;
    d.id = reqString(o, u"id"_s);
    d.number = optInt(o, u"number"_s);
    // The mode is reduced to one boolean; its text is not kept.
    d.fillMode = equalsLiteral(o, u"mode"_s, u"REMPLISSAGE"_s);
    d.status = DepartureStatus::parse(reqString(o, u"status"_s));
    d.departureAt = reqInstant(o, u"departureAt"_s);
    d.departedAt = optInstant(o, u"departedAt"_s);
    // Flattens the nested object to the single field the record needs; the station's other fields
    // are not read here.
    d.fromName =
        readObject(o, u"from"_s, [](const QJsonObject& f) { return reqString(f, u"name"_s); });
    d.toCity = readObject(o, u"to"_s, [](const QJsonObject& t) { return reqString(t, u"city"_s); });
    d.destinations = reqList(o, u"destinations"_s, Destination::fromJson);
    d.bus = readObject(o, u"bus"_s, BusInfo::fromJson);
    d.driver = optRecord(o, u"driver"_s, Person::fromJson);
    d.conveyor = optRecord(o, u"conveyor"_s, Person::fromJson);
    // The seat counters are nested in the JSON but sit directly on the departure. The lambda fills
    // d by reference.
    const QJsonObject seats = reqObject(o, u"seats"_s);
    within(u"seats"_s, [&] {
        d.capacity = intOrZero(seats, u"capacity"_s);
        d.sold = intOrZero(seats, u"sold"_s);
        d.online = intOrZero(seats, u"online"_s);
        d.boarded = intOrZero(seats, u"boarded"_s);
    });
    d.revenue = intOrZero(o, u"revenue"_s);
    // The control object may be absent, and then both control fields stay unset. When it is
    // present, the headcount and the note are still optional separately.
    if (const auto control = optObject(o, u"control"_s)) {
        within(u"control"_s, [&] {
            d.controlHeadcount = optInt(*control, u"headcount"_s);
            d.controlNote = optString(*control, u"note"_s);
        });
    }
    return d;
}

SeatPassenger SeatPassenger::fromJson(const QJsonObject& o) {
    SeatPassenger p;
    p.name = reqString(o, u"name"_s);
    p.code = reqString(o, u"code"_s);
    p.reservationId = optString(o, u"reservationId"_s);
    p.phone = optString(o, u"phone"_s);
    p.destination = optString(o, u"destination"_s);
    // Online means that the channel is "APP"; the channel itself is not kept.
    p.online = equalsLiteral(o, u"channel"_s, u"APP"_s);
    // The fallback here is true, whereas the other flags in these records fall back to false. A
    // passenger without this key therefore counts as paid.
    p.paid = flag(o, u"paid"_s, true);
    return p;
}

Seat Seat::fromJson(const QJsonObject& o) {
    Seat s;
    s.number = reqString(o, u"number"_s);
    s.status = reqString(o, u"status"_s);
    // A seat may come without a passenger, and then only its number and status are known.
    s.passenger = optRecord(o, u"passenger"_s, SeatPassenger::fromJson);
    return s;
}

// Returns a copy of the map in which free seats that have a queued passenger appear as sold. The
// layout rows are copied unchanged.
SeatMap SeatMap::withSold(const QHash<QString, SeatPassenger>& queued) const {
    if (queued.isEmpty())
        return *this;
    SeatMap m;
    m.rows = rows;
    // Walks the seats of the map, not the queue, so a queued number that the map does not have is
    // ignored instead of adding a seat.
    for (const auto& [number, seat] : seats) {
        const auto it = queued.constFind(number);
        // A seat that is no longer free keeps its own status and passenger. If seat 4 is already
        // sold and also queued, the passenger from the map stays; if it is free, the queued one is
        // shown.
        if (it != queued.constEnd() && seat.isFree())
            m.seats.insert(number, Seat{number, Seat::kSold, *it});
        else
            m.seats.insert(number, seat);
    }
    return m;
}

SeatMap SeatMap::fromJson(const QJsonObject& o) {
    SeatMap m;
    // Only the array is taken through the helper. Its rows and cells are checked by hand below,
    // because a cell may be either a string or null.
    const QJsonArray rows = readObject(
        o, u"layout"_s, [](const QJsonObject& layout) { return reqArray(layout, u"rows"_s); });
    m.rows.reserve(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Builds the path for the error message with zero-based indexes: a bad fourth cell in the
        // third row is reported as "layout.rows[2][3]".
        const QString where = u"layout.rows["_s + QString::number(r) + u']';
        // The check is needed because toArray returns an empty array for a value of another type,
        // which would turn a malformed row into an empty one.
        if (!rows[r].isArray())
            throw FormatError(where, u"not an array"_s);
        const QJsonArray cells = rows[r].toArray();
        QList<std::optional<QString>> row;
        row.reserve(cells.size());
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const QJsonValue cell = cells[c];
            // A null cell is stored as an empty optional and not skipped, so the cells after it
            // keep their column. Numbers are refused, even where they would read as a seat number.
            if (cell.isNull())
                row.append(std::nullopt);
            else if (cell.isString())
                row.append(cell.toString());
            else
                throw FormatError(where + u'[' + QString::number(c) + u']',
                                  u"expected a seat number or null"_s);
        }
        m.rows.append(std::move(row));
    }
    // Seats are indexed by their number for lookup from the layout cells. The two are read
    // independently, so a cell may name a seat that has no entry here.
    for (const Seat& seat : reqList(o, u"seats"_s, Seat::fromJson))
        m.seats.insert(seat.number, seat);
    return m;
}

Receipt Receipt::fromJson(const QJsonObject& o) {
    Receipt r;
    r.broker = optString(o, u"broker"_s);
    r.code = reqString(o, u"code"_s);
    r.companyName =
        readObject(o, u"company"_s, [](const QJsonObject& c) { return reqString(c, u"name"_s); });
    // The sub-objects are fetched before the blocks that read them, and their fields are flattened
    // onto the receipt.
    const QJsonObject station = reqObject(o, u"station"_s);
    within(u"station"_s, [&] {
        r.stationName = reqString(station, u"name"_s);
        r.stationPhone = optString(station, u"phone"_s);
    });
    const QJsonObject departure = reqObject(o, u"departure"_s);
    within(u"departure"_s, [&] {
        r.bus = reqString(departure, u"bus"_s);
        r.number = optInt(departure, u"number"_s);
        r.departureAt = reqInstant(departure, u"departureAt"_s);
        r.fillMode = equalsLiteral(departure, u"mode"_s, u"REMPLISSAGE"_s);
    });
    r.destination = reqString(o, u"destination"_s);
    r.seat = optString(o, u"seat"_s);
    r.passengerName = optString(o, u"passengerName"_s);
    r.phone = optString(o, u"phone"_s);
    r.freeReason = optString(o, u"freeReason"_s);
    // Two levels may be missing: the agent, and the name inside it. The inner lambda returns an
    // optional, so value_or(std::nullopt) folds both cases into one unset name.
    r.agentName = optRecord(o, u"agent"_s, [](const QJsonObject& a) {
                      return optString(a, u"name"_s);
                  }).value_or(std::nullopt);
    r.qr = optString(o, u"qr"_s);
    r.issuedAt = reqInstant(o, u"issuedAt"_s);
    r.free = flag(o, u"free"_s, false);
    r.amount = intOrZero(o, u"amount"_s);
    r.method = optMethod(o);
    // Set here and not read from the JSON: a receipt parsed by this function is not an offline
    // one.
    r.offline = false;
    r.duplicate = flag(o, u"duplicate"_s, false);
    reqString(o, u"reservationId"_s); // required, not kept
    return r;
}

// ---- Agent, stations ---------------------------------------------------------------------------

Station Station::fromJson(const QJsonObject& o) {
    // Filled by position as id, name and phone. The first two are both strings, so swapping them
    // would still compile.
    Station s{reqString(o, u"id"_s), reqString(o, u"name"_s), optString(o, u"phone"_s)};
    reqString(o, u"city"_s); // required, not kept
    return s;
}

// Reads the same four keys as Station but keeps the city and drops the phone, where Station does
// the opposite.
StationRef StationRef::fromJson(const QJsonObject& o) {
    StationRef s{reqString(o, u"id"_s), reqString(o, u"name"_s), reqString(o, u"city"_s)};
    optString(o, u"phone"_s); // checked, not kept
    return s;
}

Agent Agent::fromJson(const QJsonObject& o) {
    Agent a;
    a.id = reqString(o, u"id"_s);
    a.matricule = reqString(o, u"matricule"_s);
    a.name = reqString(o, u"name"_s);
    a.companyName =
        readObject(o, u"company"_s, [](const QJsonObject& c) { return reqString(c, u"name"_s); });
    // The key is required, but its value may be unknown; the record then gets the guichet role.
    a.role = AgentRole::parse(reqString(o, u"role"_s));
    a.station = optRecord(o, u"station"_s, Station::fromJson);
    // The setting is off both when the settings object is missing and when it lacks the key.
    a.cargoFreePrice = optRecord(o, u"settings"_s, [](const QJsonObject& s) {
                           return flag(s, u"cargoFreePrice"_s, false);
                       }).value_or(false);
    return a;
}

// ---- Cash --------------------------------------------------------------------------------------

CashTotals CashTotals::fromJson(const QJsonObject& o) {
    CashTotals t;
    t.tickets = intOrZero(o, u"tickets"_s);
    t.parcels = intOrZero(o, u"parcels"_s);
    t.expenses = intOrZero(o, u"expenses"_s);
    t.mobileMoney = intOrZero(o, u"mobileMoney"_s);
    // Taken as received. It is not checked against the other amounts, so it need not equal their
    // sum.
    t.total = intOrZero(o, u"total"_s);
    for (const auto& key : {u"luggage"_s, u"freight"_s, u"cash"_s})
        intOrZero(o, key); // checked, not kept
    return t;
}

CashSession CashSession::fromJson(const QJsonObject& o) {
    CashSession s;
    s.id = reqString(o, u"id"_s);
    s.openedAt = reqInstant(o, u"openedAt"_s);
    s.openingFloat = intOrZero(o, u"openingFloat"_s);
    // The expected amount is copied, not worked out from the opening float and the totals.
    s.expectedCash = intOrZero(o, u"expectedCash"_s);
    s.totals = readObject(o, u"totals"_s, CashTotals::fromJson);
    return s;
}

CashEntry CashEntry::fromJson(const QJsonObject& o) {
    CashEntry e;
    e.type = reqString(o, u"type"_s);
    e.method = optMethod(o);
    e.amount = intOrZero(o, u"amount"_s);
    e.label = optString(o, u"label"_s);
    e.createdAt = reqInstant(o, u"createdAt"_s);
    return e;
}

ClosedCash ClosedCash::fromJson(const QJsonObject& o) {
    ClosedCash c;
    c.expectedCash = intOrZero(o, u"expectedCash"_s);
    c.declaredCash = intOrZero(o, u"declaredCash"_s);
    // The gap keeps the sign it arrives with; it is not derived from the two amounts above.
    c.gap = intOrZero(o, u"gap"_s);
    readObject(o, u"totals"_s, CashTotals::fromJson); // checked, not kept
    // The closing time must be readable too, although the record does not hold it.
    reqInstant(o, u"closedAt"_s);
    return c;
}

// ---- Day report --------------------------------------------------------------------------------

DayReport DayReport::fromJson(const QJsonObject& o) {
    DayReport r;
    r.date = reqString(o, u"date"_s);
    // The scope becomes a boolean that is set for "station"; other scope values are not told
    // apart.
    r.stationScope = equalsLiteral(o, u"scope"_s, u"station"_s);
    const QJsonObject tickets = reqObject(o, u"tickets"_s);
    within(u"tickets"_s, [&] {
        r.ticketCount = intOrZero(tickets, u"count"_s);
        r.ticketAmount = intOrZero(tickets, u"amount"_s);
        r.freeTickets = intOrZero(tickets, u"free"_s);
    });
    // Luggage has to be an object, unlike parcels and freight below, which may be missing.
    r.luggageAmount =
        readObject(o, u"luggage"_s, [](const QJsonObject& l) { return intOrZero(l, u"amount"_s); });
    const auto amountOf = [](const QJsonObject& x) { return intOrZero(x, u"amount"_s); };
    // A missing section counts as an amount of 0, so an absent section and a section worth nothing
    // look the same afterwards.
    r.parcelsAmount = optRecord(o, u"parcels"_s, amountOf).value_or(0);
    r.freightAmount = optRecord(o, u"freight"_s, amountOf).value_or(0);
    r.income = intOrZero(o, u"income"_s);
    const QJsonObject expenses = reqObject(o, u"expenses"_s);
    within(u"expenses"_s, [&] {
        r.expensesAmount = intOrZero(expenses, u"amount"_s);
        r.expenseItems = reqList(expenses, u"items"_s, [](const QJsonObject& e) {
            // A missing label becomes an empty string, so users of ExpenseItem do not have to
            // handle an unset one.
            return ExpenseItem{intOrZero(e, u"amount"_s), optString(e, u"label"_s).value_or(u""_s)};
        });
    });
    r.byMethod = reqList(o, u"byMethod"_s, [](const QJsonObject& m) {
        // The amount comes first, as MethodLine declares it. A line without a method is kept with
        // the method unset, so its amount is not lost.
        return MethodLine{intOrZero(m, u"amount"_s), optMethod(m)};
    });
    r.departures = reqList(o, u"departures"_s, [](const QJsonObject& d) {
        DepartureLine line;
        line.number = optInt(d, u"number"_s);
        line.to = reqString(d, u"to"_s);
        line.bus = reqString(d, u"bus"_s);
        line.status = DepartureStatus::parse(reqString(d, u"status"_s));
        line.tickets = intOrZero(d, u"tickets"_s);
        line.amount = intOrZero(d, u"amount"_s);
        line.at = reqInstant(d, u"departureAt"_s);
        return line;
    });
    r.agents = reqList(o, u"agents"_s, [](const QJsonObject& a) {
        AgentLine line;
        line.name = reqString(a, u"name"_s);
        line.matricule = reqString(a, u"matricule"_s);
        // Keeps the label and not the role, so an unknown role code appears under the label of
        // guichet.
        line.role = AgentRole::parse(reqString(a, u"role"_s)).label();
        line.income = intOrZero(a, u"income"_s);
        line.expenses = intOrZero(a, u"expenses"_s);
        return line;
    });
    return r;
}

// ---- Brokers, references -----------------------------------------------------------------------

std::optional<qint64> Broker::priceFor(const QString& destination) const {
    const QString wanted = destination.toLower();
    for (const auto& [name, price] : rates)
        if (name.toLower() == wanted)
            return price;
    return std::nullopt;
}

Broker Broker::fromJson(const QJsonObject& o) {
    Broker b;
    b.id = reqString(o, u"id"_s);
    b.name = reqString(o, u"name"_s);
    b.place = optString(o, u"place"_s);
    // The pairs are read in full before the loop stores them, so an unreadable entry is met before
    // the first rate is inserted.
    const auto rates = reqList(o, u"rates"_s, [](const QJsonObject& r) {
        return std::pair(reqString(r, u"destination"_s), reqInt(r, u"price"_s));
    });
    for (const auto& [destination, price] : rates)
        b.rates.insert(destination, price);
    return b;
}

RouteOption RouteOption::fromJson(const QJsonObject& o) {
    RouteOption r;
    r.id = reqString(o, u"id"_s);
    // The lambda reads two fields but returns the city alone, which becomes the value of
    // readObject.
    r.toCity = readObject(o, u"to"_s, [](const QJsonObject& t) {
        reqString(t, u"name"_s); // required, not kept
        return reqString(t, u"city"_s);
    });
    r.destinations = reqList(o, u"destinations"_s, Destination::fromJson);
    intOrZero(o, u"durationMinutes"_s); // checked, not kept
    return r;
}

References References::fromJson(const QJsonObject& o) {
    References r;
    r.routes = reqList(o, u"routes"_s, RouteOption::fromJson);
    r.buses = reqList(o, u"buses"_s, BusInfo::fromJson);
    r.drivers = reqList(o, u"drivers"_s, Person::fromJson);
    r.conveyors = reqList(o, u"conveyors"_s, Person::fromJson);
    return r;
}

// ---- Online bookings, sales history ------------------------------------------------------------

OnlineBooking OnlineBooking::fromJson(const QJsonObject& o) {
    OnlineBooking b;
    b.id = reqString(o, u"id"_s);
    b.code = reqString(o, u"code"_s);
    b.status = reqString(o, u"status"_s);
    // Kept in a local because the seats below fall back on it when they have no destination of
    // their own.
    const QJsonObject departure = reqObject(o, u"departure"_s);
    within(u"departure"_s, [&] {
        b.fromStation = readObject(departure, u"from"_s,
                                   [](const QJsonObject& f) { return reqString(f, u"station"_s); });
        b.number = optInt(departure, u"number"_s);
        b.departureAt = reqInstant(departure, u"departureAt"_s);
    });
    // The lambda captures departure by reference, which is valid because reqList runs it before
    // this function returns.
    b.seats = reqList(o, u"seats"_s, [&](const QJsonObject& s) {
        BookedSeat seat;
        seat.seat = reqString(s, u"number"_s);
        seat.name = reqString(s, u"passengerName"_s);
        // Each seat decides for itself. In a booking for "Sud" with one seat marked "Nord" and one
        // unmarked, the first gets "Nord" and the second "Sud". The booking's "to" object is read
        // only for an unmarked seat, so it may be missing when all seats name a destination.
        if (auto destination = optString(s, u"destination"_s)) {
            seat.destination = std::move(*destination);
        } else {
            // The booking's own destination, required then.
            seat.destination = within(u"departure"_s, [&] {
                return readObject(departure, u"to"_s,
                                  [](const QJsonObject& t) { return reqString(t, u"city"_s); });
            });
        }
        seat.boarded = flag(s, u"boarded"_s, false);
        return seat;
    });
    // The three amounts are required here, where most other records read theirs with intOrZero.
    b.totalAmount = reqInt(o, u"totalAmount"_s);
    b.paidAmount = reqInt(o, u"paidAmount"_s);
    b.balance = reqInt(o, u"balance"_s);
    return b;
}

QString SaleRow::departureLabel() const {
    QString label = departureTitle(number);
    // A departure in fill mode gets no time in its label; for the others the time is appended
    // after the title.
    if (!fillMode)
        label += u" · "_s + format::time(departureAt);
    return label;
}

SaleRow SaleRow::fromJson(const QJsonObject& o) {
    SaleRow r;
    r.id = reqString(o, u"id"_s);
    r.code = reqString(o, u"code"_s);
    r.status = reqString(o, u"status"_s);
    r.createdAt = reqInstant(o, u"createdAt"_s);
    const QJsonObject departure = reqObject(o, u"departure"_s);
    within(u"departure"_s, [&] {
        r.departureAt = reqInstant(departure, u"departureAt"_s);
        r.number = optInt(departure, u"number"_s);
        r.fillMode = equalsLiteral(departure, u"mode"_s, u"REMPLISSAGE"_s);
    });
    r.free = flag(o, u"free"_s, false);
    r.passengers = reqList(o, u"passengers"_s, [](const QJsonObject& p) {
        // Destination, name and seat are placed by position. All three are strings, so a different
        // order would compile and silently mix them up.
        return Passenger{reqString(p, u"destination"_s), reqString(p, u"name"_s),
                         reqString(p, u"seat"_s)};
    });
    // The amount is required, while the reprint count is read with intOrZero.
    r.amount = reqInt(o, u"amount"_s);
    r.reprints = intOrZero(o, u"reprints"_s);
    r.method = optMethod(o);
    r.agent = optString(o, u"agent"_s);
    return r;
}

// ---- Hold --------------------------------------------------------------------------------------

QString TicketPassenger::ticketRef() const {
    // Adds the seat to the code, so passengers sharing a code get distinct references: code "AB12"
    // and seat "7" give "AB12-7".
    return code + u'-' + seat;
}

TicketPassenger TicketPassenger::fromJson(const QJsonObject& o) {
    TicketPassenger p;
    p.code = reqString(o, u"code"_s);
    p.seat = reqString(o, u"seat"_s);
    p.name = reqString(o, u"name"_s);
    p.destination = reqString(o, u"destination"_s);
    p.phone = optString(o, u"phone"_s);
    flag(o, u"boarded"_s, false); // checked, not kept
    return p;
}

CargoItem CargoItem::fromJson(const QJsonObject& o) {
    CargoItem c;
    c.id = reqString(o, u"id"_s);
    c.code = reqString(o, u"code"_s);
    c.label = reqString(o, u"label"_s);
    c.destination = reqString(o, u"destination"_s);
    const QJsonObject owner = reqObject(o, u"owner"_s);
    within(u"owner"_s, [&] {
        c.ownerName = reqString(owner, u"name"_s);
        c.ownerPhone = optString(owner, u"phone"_s);
    });
    const QJsonObject departure = reqObject(o, u"departure"_s);
    within(u"departure"_s, [&] {
        // A missing bus becomes an empty string, whereas a missing departure number stays unset.
        c.departureBus = optString(departure, u"bus"_s).value_or(u""_s);
        c.departureNumber = optInt(departure, u"number"_s);
    });
    c.ticketCode = optString(o, u"ticketCode"_s);
    c.seat = optString(o, u"seat"_s);
    c.freight = equalsLiteral(o, u"kind"_s, u"FRET"_s);
    // Loaded is defined by exclusion: any status text other than "ENREGISTRE" counts as loaded,
    // including one this code does not know.
    c.loaded = !equalsLiteral(o, u"status"_s, u"ENREGISTRE"_s);
    c.freePrice = flag(o, u"freePrice"_s, false);
    c.hasPhoto = flag(o, u"hasPhoto"_s, false);
    c.quantity = intOrZero(o, u"quantity"_s);
    c.amount = intOrZero(o, u"amount"_s);
    intOrZero(o, u"unitPrice"_s); // checked, not kept
    // The creation time is required as well, but the item does not keep it.
    reqInstant(o, u"createdAt"_s);
    return c;
}

CargoRate CargoRate::fromJson(const QJsonObject& o) {
    CargoRate r;
    r.id = reqString(o, u"id"_s);
    r.label = reqString(o, u"label"_s);
    // Uses the same "FRET" test as CargoItem, so rates and items are divided into freight and the
    // rest by one rule.
    r.freight = equalsLiteral(o, u"kind"_s, u"FRET"_s);
    r.price = intOrZero(o, u"price"_s);
    return r;
}

} // namespace ovra
