// Plain records of the stand-in's in-memory world. Everything lives in one
// Store guarded by one mutex (see server.h); records refer to each other by id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

namespace standin {

enum class Role { Guichet, Controleur, Soute, Courrier, ChefGare, Direction };
// Each role owns one bit, at the position of its enumerator: Courrier is the fourth, value 3, so
// its bit is 8. Sets of roles are built by or-ing these bits.
constexpr unsigned roleBit(Role r) {
    return 1u << static_cast<unsigned>(r);
}
// Covers the six roles, bits 1 to 32, whose sum is 63. Adding a role means widening this mask.
constexpr unsigned kAllRoles = 0x3f;
// Who checks passengers and parcels at the coach's door.
constexpr unsigned kDoor = roleBit(Role::Controleur) | roleBit(Role::ChefGare);

QString roleCode(Role r);
std::optional<Role> parseRole(const QString& code);

enum class DepStatus { Programme, Embarquement, Retarde, Parti, Arrive, Annule };
QString depStatusCode(DepStatus s);
// True for the three states before the coach leaves. Crew changes, marking as departed and
// collecting a balance require it, and so do sales, apart from offline sales made before the
// departure.
inline bool isOpen(DepStatus s) {
    return s == DepStatus::Programme || s == DepStatus::Embarquement || s == DepStatus::Retarde;
}

enum class ParcelStatus { Enregistre, Charge, Arrive, Retire, Annule };
QString parcelStatusCode(ParcelStatus s);
std::optional<ParcelStatus> parseParcelStatus(const QString& code);

enum class ParcelSize { Enveloppe, Petit, Moyen, Grand, TresGrand };
constexpr ParcelSize kAllSizes[] = {ParcelSize::Enveloppe, ParcelSize::Petit, ParcelSize::Moyen,
                                    ParcelSize::Grand, ParcelSize::TresGrand};
QString parcelSizeCode(ParcelSize s);
std::optional<ParcelSize> parseParcelSize(const QString& code);

// Payment methods on the wire.
bool isPayMethod(const QString& code);
// Accepts every non-empty text other than CASH, even an unknown one, so check the method with
// isPayMethod first.
inline bool isMobileMoney(const QString& method) {
    return !method.isEmpty() && method != u"CASH";
}

struct Company {
    QString name;
    bool cargoFreePrice = false;
};

struct Station {
    QString id, code, name, city, phone, address;
    bool active = true;
};

struct Agent {
    QString id, matricule, name, phone;
    Role role = Role::Guichet;
    QString stationId; // empty: not tied to a station (direction)
    QByteArray pinSalt, pinHash;
    bool active = true;
    std::optional<QDateTime> lastLoginAt;
    int failedLogins = 0;
    QDateTime lockedUntil;
};

struct Bus {
    QString id, plate, number;
    int capacity = 0;
    bool active = true;
};

struct Staff {
    QString id, name, phone;
    // A person is one or the other. The crew check refuses a driver given as conveyor and the
    // reverse.
    bool driver = true; // else conveyor
    bool active = true;
};

// The name is what a sale gives as its destination, and the price is the fare charged unless a
// broker rate replaces it or the ticket is free.
struct Stop {
    QString name;
    qint64 price = 0;
};

struct Route {
    QString id, fromId, toId;
    int durationMinutes = 0;
    std::vector<Stop> stops; // in route order, the last is the terminus
    bool active = true;
};

struct CargoRate {
    QString id;
    bool freight = false;
    QString label;
    qint64 price = 0;
    bool active = true;
};

// The destination is compared with the stop's name without regard to case. A stop that has no rate
// here is sold at the route's price.
struct BrokerRate {
    QString destination;
    qint64 price = 0;
};

struct Broker {
    QString id, name, phone, place;
    bool active = true;
    std::vector<BrokerRate> rates;
};

struct Device {
    QString id, label, stationId;
    bool active = true;
    QDateTime registeredAt;
};

struct PendingDevice {
    QString deviceId, matricule, name;
    QDateTime at;
};

struct Departure {
    QString id;
    // Counted per origin station and calendar day, so the same number occurs at other stations and
    // on other days.
    int number = 0;
    // Empty crew ids mean that nobody has been assigned yet.
    QString routeId, busId, driverId, conveyorId;
    bool fillMode = false;
    DepStatus status = DepStatus::Programme;
    QDateTime departureAt;
    // Set when the coach is marked as departed. Sales recorded offline are compared with it to
    // decide whether they came in time.
    std::optional<QDateTime> departedAt;
    std::optional<int> controlHeadcount;
    QString controlNote;
    // Cancelled reservations can be among these, so readers have to test the cancelled flag before
    // counting a seat as taken.
    std::vector<size_t> reservations; // indexes into Store::reservations
};

struct Ticket {
    // The seat is the plain decimal number as text, "7" and not "07", because free seats are
    // worked out by comparing texts.
    QString id, seat, passengerName, phone, destination;
    qint64 fare = 0;
    bool boarded = false;
    std::optional<QDateTime> boardedAt;
};

// A counter sale or an online booking; both are reservations of seats.
struct Reservation {
    // The method stays empty until a first payment sets it, and clientId is empty when the
    // reservation has no client key.
    QString id, code, departureId, agentId, stationId, clientId, brokerId, freeReason, method;
    bool online = false, free = false, cancelled = false;
    qint64 total = 0, paid = 0;
    int reprints = 0;
    QDateTime createdAt;
    std::optional<QDateTime> soldOfflineAt;
    std::vector<Ticket> tickets;
    // What is still owed: a total of 8000 with 3000 paid leaves 5000. Reprinting is refused while
    // it is above zero.
    qint64 balance() const { return total - paid; }
};

struct CashEntry {
    QString type, method, label;
    qint64 amount = 0; // always positive; the type tells takings from expenses
    QDateTime createdAt;
};

// Belongs to one agent. An unset closedAt marks the session as open, and Store::openSession looks
// for exactly that.
struct CashSession {
    QString id, agentId, stationId;
    QDateTime openedAt;
    qint64 openingFloat = 0;
    std::optional<QDateTime> closedAt;
    qint64 declaredCash = 0;
    QString gapReason;
    std::vector<CashEntry> entries;
};

struct CargoItem {
    QString id, clientId, code, departureId, rateId, label, destination;
    QString ownerName, ownerPhone, ticketCode, seat, method, agentId, stationId;
    bool freight = false, freePrice = false, loaded = false;
    qint64 unitPrice = 0;
    int quantity = 1;
    QDateTime createdAt;
    std::optional<QDateTime> recordedOfflineAt, loadedAt;
    QByteArray photo;
    // The multiplication is done in 64 bits because unitPrice is: 3 pieces at 1500 give 4500.
    qint64 amount() const { return unitPrice * quantity; }
};

struct Parcel {
    QString id, code, fromId, toId, nature, description;
    QString senderName, senderPhone, recipientName, recipientPhone;
    QString departureId, deliveredTo, deliveredToIdNumber, cancelReason, method, agentId;
    ParcelStatus status = ParcelStatus::Enregistre;
    ParcelSize size = ParcelSize::Moyen;
    qint64 declaredValue = 0, price = 0;
    bool portDu = false, paid = false;
    QDateTime createdAt;
    std::optional<QDateTime> loadedAt, arrivedAt, deliveredAt, sendAfter, checkedAt, cancelledAt;
    QByteArray withdrawalSalt, withdrawalHash;
    int wrongCodes = 0;
    QByteArray photo;
};

// The price of one parcel size to one destination. The origin is not stored here because it is the
// key of Store::parcelGrid.
struct GridCell {
    QString toId;
    ParcelSize size = ParcelSize::Moyen;
    qint64 price = 0;
};

struct Sms {
    QString to, text;
    QDateTime at;
};

// Owns all the records by value. Adding to a vector may move its elements, so keep ids or
// positions across an insertion rather than pointers. Use the add functions for the indexed
// collections.
struct Store {
    Company company;
    QDate today;
    std::vector<Station> stations;
    std::vector<Agent> agents;
    std::vector<Bus> buses;
    std::vector<Staff> staff;
    std::vector<Route> routes;
    std::vector<CargoRate> cargoRates;
    std::vector<Broker> brokers;
    std::vector<Device> devices;
    std::vector<PendingDevice> pending;
    std::vector<Departure> departures;
    std::vector<Reservation> reservations;
    std::vector<CashSession> cashSessions;
    std::vector<CargoItem> cargo;
    std::vector<Parcel> parcels;
    std::map<QString, std::vector<GridCell>> parcelGrid; // by origin station id
    std::vector<Sms> sms;

    // Indexes over the collections that grow with traffic.
    QHash<QString, size_t> departureById, reservationById, reservationByCode, reservationByClient;
    QHash<QString, size_t> cargoById, cargoByClient, cargoByCode, parcelById, parcelByCode;
    // Ticket codes held by sales this server knows of elsewhere (set by tests).
    QSet<QString> takenCodes;

    // Shared by all kinds of record, and it only moves forward in newId.
    int nextId = 1;
    QString newId(const char* prefix);

    Station* station(const QString& id);
    Agent* agent(const QString& id);
    Agent* agentByMatricule(const QString& matricule);
    Bus* bus(const QString& id);
    Staff* staffMember(const QString& id);
    Route* route(const QString& id);
    CargoRate* cargoRate(const QString& id);
    Broker* broker(const QString& id);
    Device* device(const QString& id);
    Departure* departure(const QString& id);
    Reservation* reservation(const QString& id);
    Reservation* reservationByTicketCode(const QString& code);
    CargoItem* cargoByRef(const QString& ref); // id, client id or label code
    Parcel* parcelByRef(const QString& ref);   // id or parcel code
    CashSession* openSession(const QString& agentId);

    Departure& addDeparture(Departure d);
    // Reads the departure's id to link the two, so the departure has to be in the Store first.
    Reservation& addReservation(Reservation r);
    CargoItem& addCargo(CargoItem c);
    Parcel& addParcel(Parcel p);
};

} // namespace standin
