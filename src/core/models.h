#pragma once

// The records of the operations side: departures, seat maps and receipts with the enums every
// part of the application shares, the signed-in agent, stations, cash, day report, brokers,
// references, online bookings, sales rows, pages, and hold items.
//
// Every record is a value: it is set once by its reader and never changed; a change is a new
// record (withPending, withSold). Readers take one JSON object and throw FormatError, naming
// the key, when a required member is missing, null or of another type; nothing partial is
// returned. Instants stay as the server wrote them (UTC, or local without a zone); the
// formatting helpers convert to local time when they show them.

#include "core/json.h"
#include "core/ordered_map.h"
#include "core/wire_enum.h"

#include <algorithm>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ovra {

// ---- Shared enums ------------------------------------------------------------------------------

enum class PayMethodValue : quint8 { cash, wave, orange, mtn, moov };

class PayMethod : public WireEnum<PayMethod, PayMethodValue> {
public:
    using WireEnum::WireEnum;
    using enum PayMethodValue;
    static constexpr const char16_t* kTypeName = u"PayMethod";
    static constexpr WireEnumEntry kEntries[] = {
        {u"cash", u"CASH", u"Espèces"},
        {u"wave", u"WAVE", u"Wave"},
        {u"orange", u"ORANGE_MONEY", u"Orange Money"},
        {u"mtn", u"MTN_MOMO", u"MTN MoMo"},
        {u"moov", u"MOOV_MONEY", u"Moov Money"},
    };
    // Null for null and for a text that is no method's code; callers needing one pick cash.
    static std::optional<PayMethod> parse(const std::optional<QString>& code);
};

enum class AgentRoleValue : quint8 { guichet, controleur, soute, courrier, chefGare, direction };

class AgentRole : public WireEnum<AgentRole, AgentRoleValue> {
public:
    using WireEnum::WireEnum;
    using enum AgentRoleValue;
    static constexpr const char16_t* kTypeName = u"AgentRole";
    static constexpr WireEnumEntry kEntries[] = {
        {u"guichet", u"GUICHET", u"Caisse"},          {u"controleur", u"CONTROLEUR", u"Contrôleur"},
        {u"soute", u"SOUTE", u"Bagagiste"},           {u"courrier", u"COURRIER", u"Courrier"},
        {u"chefGare", u"CHEF_GARE", u"Chef de gare"}, {u"direction", u"DIRECTION", u"Direction"},
    };
    // guichet for a text that is no role's code.
    static AgentRole parse(const QString& code);
    // The ticket-office roles: they sell tickets and create departures.
    constexpr bool sellsTickets() const { return value() == guichet || value() == chefGare; }
    // The roles that put parcels on a departing coach (not the controller, not the direction).
    constexpr bool loadsParcels() const {
        return value() == courrier || value() == chefGare || value() == guichet || value() == soute;
    }
};

enum class DepartureStatusValue : quint8 {
    programme,
    embarquement,
    retarde,
    parti,
    arrive,
    annule
};

class DepartureStatus : public WireEnum<DepartureStatus, DepartureStatusValue> {
public:
    using WireEnum::WireEnum;
    using enum DepartureStatusValue;
    static constexpr const char16_t* kTypeName = u"DepartureStatus";
    static constexpr WireEnumEntry kEntries[] = {
        {u"programme", u"PROGRAMME", u"Programmé"},
        {u"embarquement", u"EMBARQUEMENT", u"En chargement"},
        {u"retarde", u"RETARDE", u"Retardé"},
        {u"parti", u"PARTI", u"Parti"},
        {u"arrive", u"ARRIVE", u"Arrivé"},
        {u"annule", u"ANNULE", u"Annulé"},
    };
    // programme for a text that is no status's code.
    static DepartureStatus parse(const QString& code);
    // Only an open departure takes sales, boarding control, parcel loading and hold items.
    constexpr bool isOpen() const {
        return value() == programme || value() == embarquement || value() == retarde;
    }
};

// ---- Departures, seat maps, receipts -----------------------------------------------------------

// A priced stop of a departure or route.
struct Destination {
    QString name;
    qint64 price = 0;

    static Destination fromJson(const QJsonObject& o);
    bool operator==(const Destination&) const = default;
};

struct BusInfo {
    QString id;
    QString plate;
    std::optional<QString> number; // the fleet number
    qint64 capacity = 0;
    bool busy = false; // already on a loading departure

    // "Car " and the fleet number, or the plate without one.
    QString label() const;
    static BusInfo fromJson(const QJsonObject& o);
    bool operator==(const BusInfo&) const = default;
};

// A driver or conveyor.
struct Person {
    QString id;
    QString name;
    std::optional<QString> phone;

    static Person fromJson(const QJsonObject& o);
    bool operator==(const Person&) const = default;
};

// "Départ 12", or "Départ" without a number.
QString departureTitle(std::optional<qint64> number);

struct Departure {
    QString id;
    std::optional<qint64> number;
    bool fillMode = false; // leaves when full, no fixed time
    DepartureStatus status = DepartureStatus::programme;
    QDateTime departureAt;
    std::optional<QDateTime> departedAt;
    QString fromName;
    QString toCity;
    QList<Destination> destinations;
    BusInfo bus;
    std::optional<Person> driver;
    std::optional<Person> conveyor;
    qint64 capacity = 0;
    qint64 sold = 0;
    qint64 online = 0; // seats sold online
    qint64 revenue = 0;
    qint64 boarded = 0;
    std::optional<qint64> controlHeadcount;
    std::optional<QString> controlNote;

    // "Départ 12", or "Départ" without a number.
    QString title() const;
    // The stops before the last, joined by " · "; "" with fewer than two stops.
    QString via() const;
    // The departure with `count` queued sales counted as sold (clamped to 0..capacity).
    Departure withPending(qint64 count) const;

    static Departure fromJson(const QJsonObject& o);
    bool operator==(const Departure&) const = default;
};

struct SeatPassenger {
    QString name;
    QString code; // the ticket code
    std::optional<QString> reservationId;
    std::optional<QString> phone;
    std::optional<QString> destination;
    bool online = false; // booked online
    bool paid = true;    // false while a balance is due

    static SeatPassenger fromJson(const QJsonObject& o);
    bool operator==(const SeatPassenger&) const = default;
};

struct Seat {
    static inline const QString kFree = QStringLiteral("LIBRE");
    static inline const QString kSold = QStringLiteral("VENDUE");

    QString number;
    QString status; // as sent: "LIBRE" is free, anything else taken
    std::optional<SeatPassenger> passenger;

    bool isFree() const { return status == kFree; }
    static Seat fromJson(const QJsonObject& o);
    bool operator==(const Seat&) const = default;
};

struct SeatMap {
    // Rows of cells: a seat number, or nothing for a place without a seat.
    QList<QList<std::optional<QString>>> rows;
    // Seats by number, in the server's order.
    OrderedMap<QString, Seat> seats;

    // The map with the queued passengers on the seats still free; other entries are ignored.
    SeatMap withSold(const QHash<QString, SeatPassenger>& queued) const;

    static SeatMap fromJson(const QJsonObject& o);
    bool operator==(const SeatMap&) const = default;
};

// A sold ticket as shown and printed.
struct Receipt {
    std::optional<QString> broker;
    QString code;
    QString companyName;
    QString stationName;
    QString bus;
    QString destination;
    std::optional<QString> stationPhone;
    std::optional<QString> seat;
    std::optional<QString> passengerName;
    std::optional<QString> phone;
    std::optional<QString> freeReason;
    std::optional<QString> agentName;
    std::optional<QString> qr; // the QR payload
    std::optional<qint64> number;
    QDateTime departureAt;
    QDateTime issuedAt;
    bool fillMode = false;
    bool free = false;
    qint64 amount = 0;
    std::optional<PayMethod> method;
    bool offline = false; // built on the device for a queued sale
    bool duplicate = false;

    static Receipt fromJson(const QJsonObject& o);
    bool operator==(const Receipt&) const = default;
};

// ---- Agent, stations ---------------------------------------------------------------------------

struct Station {
    QString id;
    QString name;
    std::optional<QString> phone;

    static Station fromJson(const QJsonObject& o);
    bool operator==(const Station&) const = default;
};

// A station named inside other records.
struct StationRef {
    QString id;
    QString name;
    QString city;

    static StationRef fromJson(const QJsonObject& o);
    bool operator==(const StationRef&) const = default;
};

// The signed-in agent.
struct Agent {
    QString id;
    QString matricule;
    QString name;
    QString companyName;
    AgentRole role = AgentRole::guichet;
    std::optional<Station> station;
    bool cargoFreePrice = false; // may type a hold price instead of the rate's

    static Agent fromJson(const QJsonObject& o);
    bool operator==(const Agent&) const = default;
};

// ---- Cash --------------------------------------------------------------------------------------

struct CashTotals {
    qint64 tickets = 0;
    qint64 parcels = 0;
    qint64 expenses = 0;
    qint64 mobileMoney = 0;
    qint64 total = 0;

    static CashTotals fromJson(const QJsonObject& o);
    bool operator==(const CashTotals&) const = default;
};

// The agent's open cash-drawer session.
struct CashSession {
    QString id;
    QDateTime openedAt;
    qint64 openingFloat = 0;
    qint64 expectedCash = 0; // what the drawer should hold now
    CashTotals totals;

    static CashSession fromJson(const QJsonObject& o);
    bool operator==(const CashSession&) const = default;
};

// One movement of the session.
struct CashEntry {
    QString type; // "TICKET", "BAGAGE", "FRET", "COLIS", "AJUSTEMENT", "DEPENSE"... as sent
    std::optional<PayMethod> method;
    qint64 amount = 0;
    std::optional<QString> label;
    QDateTime createdAt;

    static CashEntry fromJson(const QJsonObject& o);
    bool operator==(const CashEntry&) const = default;
};

// The answer to closing a session.
struct ClosedCash {
    qint64 expectedCash = 0;
    qint64 declaredCash = 0;
    qint64 gap = 0;

    static ClosedCash fromJson(const QJsonObject& o);
    bool operator==(const ClosedCash&) const = default;
};

// ---- Day report --------------------------------------------------------------------------------

struct DayReport {
    struct ExpenseItem {
        qint64 amount = 0;
        QString label;
        bool operator==(const ExpenseItem&) const = default;
    };
    struct MethodLine {
        qint64 amount = 0;
        std::optional<PayMethod> method; // nothing for a method the application does not know
        bool operator==(const MethodLine&) const = default;
    };
    struct DepartureLine {
        qint64 amount = 0;
        QDateTime at;
        QString bus;
        std::optional<qint64> number;
        DepartureStatus status = DepartureStatus::programme;
        qint64 tickets = 0;
        QString to;
        bool operator==(const DepartureLine&) const = default;
    };
    struct AgentLine {
        qint64 expenses = 0;
        qint64 income = 0;
        QString matricule;
        QString name;
        QString role; // the role's French label
        bool operator==(const AgentLine&) const = default;
    };

    QString date; // as sent
    bool stationScope = false;
    qint64 ticketCount = 0;
    qint64 ticketAmount = 0;
    qint64 freeTickets = 0;
    qint64 luggageAmount = 0;
    qint64 parcelsAmount = 0;
    qint64 freightAmount = 0;
    qint64 income = 0;
    qint64 expensesAmount = 0;
    QList<ExpenseItem> expenseItems;
    QList<MethodLine> byMethod;
    QList<DepartureLine> departures;
    QList<AgentLine> agents;

    static DayReport fromJson(const QJsonObject& o);
    bool operator==(const DayReport&) const = default;
};

// ---- Brokers, references -----------------------------------------------------------------------

// A broker who brings clients, with negotiated prices.
struct Broker {
    QString id;
    QString name;
    std::optional<QString> place;
    OrderedMap<QString, qint64> rates; // destination name → price, in the server's order

    // The price of the first rate whose destination matches ignoring letter case.
    std::optional<qint64> priceFor(const QString& destination) const;

    static Broker fromJson(const QJsonObject& o);
    bool operator==(const Broker&) const = default;
};

struct RouteOption {
    QString id;
    QString toCity;
    QList<Destination> destinations;

    static RouteOption fromJson(const QJsonObject& o);
    bool operator==(const RouteOption&) const = default;
};

// The choices of the new-departure form.
struct References {
    QList<RouteOption> routes;
    QList<BusInfo> buses;
    QList<Person> drivers;
    QList<Person> conveyors;

    static References fromJson(const QJsonObject& o);
    bool operator==(const References&) const = default;
};

// ---- Online bookings, sales history ------------------------------------------------------------

struct OnlineBooking {
    struct BookedSeat {
        bool boarded = false;
        QString destination;
        QString name;
        QString seat;
        bool operator==(const BookedSeat&) const = default;
    };

    QString id;
    QString code;
    QString status; // as sent
    QString fromStation;
    std::optional<qint64> number;
    QDateTime departureAt;
    QList<BookedSeat> seats;
    qint64 totalAmount = 0;
    qint64 paidAmount = 0;
    qint64 balance = 0;

    static OnlineBooking fromJson(const QJsonObject& o);
    bool operator==(const OnlineBooking&) const = default;
};

struct SaleRow {
    struct Passenger {
        QString destination;
        QString name;
        QString seat;
        bool operator==(const Passenger&) const = default;
    };

    QString id;
    QString code;
    QString status; // as sent
    QDateTime createdAt;
    QDateTime departureAt;
    std::optional<qint64> number;
    bool fillMode = false;
    bool free = false;
    QList<Passenger> passengers;
    qint64 amount = 0;
    qint64 reprints = 0;
    std::optional<PayMethod> method;
    std::optional<QString> agent; // the selling agent as the server words it

    // "Départ 12 · 07:05" (local time); no time for a fill-mode departure.
    QString departureLabel() const;

    static SaleRow fromJson(const QJsonObject& o);
    bool operator==(const SaleRow&) const = default;
};

// ---- Paging ------------------------------------------------------------------------------------

template <class T>
struct PageOf {
    QList<T> items;
    qint64 total = 0;
    qint64 page = 1;
    qint64 pageSize = 0;

    // "items" (objects, each read by `readItem`), "total", "page", "pageSize" all required.
    template <class F>
    static PageOf fromJson(const QJsonObject& o, F&& readItem);
    // One page of a complete list; `page` is clamped to the pages there are, `pageSize` >= 1.
    static PageOf slice(const QList<T>& all, qint64 page, qint64 pageSize);
    // This answer to a request for page `askedPage` of `askedSize` rows, shown `pageSize` rows
    // at a time: as it came when it holds no more rows than asked. A longer one is paged here,
    // nothing dropped: its rows are taken to run from the first row of the page asked, the
    // total counts at least them, and the rows of `page` (clamped to the pages there are) are
    // cut from them; none when that page lies outside them.
    std::optional<PageOf> inView(qint64 askedPage, qint64 askedSize, qint64 page,
                                 qint64 pageSize) const;

    bool operator==(const PageOf&) const = default;
};

// The page that the query `wanted` asks for, from the answer to `asked`, a query of the same
// list (the same but for their `page` and `pageSize`): the answer's own page when `wanted` is
// `asked`, or a page among the rows of an answer longer than it asked for (PageOf::inView);
// none for another page of an answer that holds no more than it asked for, or another list.
template <class T, class Query>
std::optional<PageOf<T>> pageFromAnswer(const PageOf<T>& answer, const Query& asked,
                                        const Query& wanted) {
    Query sameList = asked;
    sameList.page = wanted.page;
    sameList.pageSize = wanted.pageSize;
    if (!(sameList == wanted))
        return std::nullopt;
    if (!(asked == wanted) && answer.items.size() <= asked.pageSize)
        return std::nullopt;
    return answer.inView(asked.page, asked.pageSize, wanted.page, wanted.pageSize);
}

// ---- Hold --------------------------------------------------------------------------------------

// A passenger found by ticket code or QR for the hold.
struct TicketPassenger {
    QString code;
    QString seat;
    QString name;
    QString destination;
    std::optional<QString> phone;

    // The owner reference the hold sends with baggage: code, "-", seat.
    QString ticketRef() const;

    static TicketPassenger fromJson(const QJsonObject& o);
    bool operator==(const TicketPassenger&) const = default;
};

// A registered hold item, baggage or freight (also how queued items are shown).
struct CargoItem {
    QString id;
    QString code; // "BG-" or "FR-" and six characters
    QString label;
    QString destination;
    QString ownerName;
    QString departureBus;
    std::optional<QString> ownerPhone;
    std::optional<QString> ticketCode;
    std::optional<QString> seat;
    bool freight = false;
    bool loaded = false;
    bool freePrice = false;
    bool hasPhoto = false;
    qint64 quantity = 0;
    qint64 amount = 0;
    std::optional<qint64> departureNumber;

    static CargoItem fromJson(const QJsonObject& o);
    bool operator==(const CargoItem&) const = default;
};

struct CargoRate {
    QString id;
    QString label;
    bool freight = false;
    qint64 price = 0;

    static CargoRate fromJson(const QJsonObject& o);
    bool operator==(const CargoRate&) const = default;
};

// ---- Template definitions ----------------------------------------------------------------------

template <class T>
template <class F>
PageOf<T> PageOf<T>::fromJson(const QJsonObject& o, F&& readItem) {
    PageOf p;
    p.items = json::reqList(o, QStringLiteral("items"), readItem);
    p.total = json::reqInt(o, QStringLiteral("total"));
    p.page = json::reqInt(o, QStringLiteral("page"));
    p.pageSize = json::reqInt(o, QStringLiteral("pageSize"));
    return p;
}

template <class T>
PageOf<T> PageOf<T>::slice(const QList<T>& all, qint64 page, qint64 pageSize) {
    Q_ASSERT(pageSize >= 1);
    const qint64 size = all.size();
    const qint64 pages = size == 0 ? 1 : (size + pageSize - 1) / pageSize;
    const qint64 current = std::clamp<qint64>(page, 1, pages);
    const qint64 from = std::clamp<qint64>((current - 1) * pageSize, 0, size);
    const qint64 to = std::clamp<qint64>(current * pageSize, 0, size);
    PageOf p;
    p.items = all.mid(from, to - from);
    p.total = size;
    p.page = current;
    p.pageSize = pageSize;
    return p;
}

template <class T>
std::optional<PageOf<T>> PageOf<T>::inView(qint64 askedPage, qint64 askedSize, qint64 page,
                                           qint64 pageSize) const {
    if (items.size() <= askedSize)
        return *this;
    Q_ASSERT(pageSize >= 1);
    const qint64 first = (std::max<qint64>(askedPage, 1) - 1) * std::max<qint64>(askedSize, 0);
    const qint64 end = first + items.size();
    const qint64 all = std::max(total, end);
    const qint64 current = std::clamp<qint64>(page, 1, (all + pageSize - 1) / pageSize);
    const qint64 from = (current - 1) * pageSize;
    const qint64 to = std::min(current * pageSize, all);
    if (from < first || to > end)
        return std::nullopt;
    PageOf p;
    p.items = items.mid(from - first, to - from);
    p.total = all;
    p.page = current;
    p.pageSize = pageSize;
    return p;
}

} // namespace ovra
