/*
 * Converts the enums to text codes and back, and implements the lookups and insertions of the
 * Store. Small collections are scanned by id, while departures, reservations, cargo and parcels
 * are found through hash indexes that hold positions in their vectors. The add functions write a
 * record and its index entries together, so records added around them cannot be found by key. A
 * departure has to be added before its reservations, or they are not linked to it. Returned
 * pointers and references point into the vectors and become invalid when that vector grows. No
 * lock is taken here.
 */
#include "model.h"

namespace standin {

namespace {

// Runs the enum-to-text function over the listed values and compares, so both directions share one
// table. The match is exact and case-sensitive: "GUICHET" parses, "guichet" gives nullopt.
template <typename T, size_t N>
std::optional<T> parseByCode(const QString& code, const T (&values)[N], QString (*codeOf)(T)) {
    for (T v : values)
        if (codeOf(v) == code)
            return v;
    return std::nullopt;
}

template <typename T>
T* findById(std::vector<T>& items, const QString& id) {
    for (auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// The index stores positions rather than pointers because positions survive a reallocation of the
// vector. They stay right only while elements are neither erased nor reordered.
template <typename T>
T* indexed(std::vector<T>& items, const QHash<QString, size_t>& index, const QString& key) {
    const auto it = index.constFind(key);
    return it == index.constEnd() ? nullptr : &items[*it];
}

} // namespace

QString roleCode(Role r) {
    switch (r) {
    case Role::Guichet:
        return QStringLiteral("GUICHET");
    case Role::Controleur:
        return QStringLiteral("CONTROLEUR");
    case Role::Soute:
        return QStringLiteral("SOUTE");
    case Role::Courrier:
        return QStringLiteral("COURRIER");
    case Role::ChefGare:
        return QStringLiteral("CHEF_GARE");
    case Role::Direction:
        return QStringLiteral("DIRECTION");
    }
    // Reached only by a value outside the enum, since the switch has no default.
    return {};
}

std::optional<Role> parseRole(const QString& code) {
    // A new role must be added here as well as in roleCode, otherwise its code is written but no
    // longer parsed back.
    static const Role all[] = {Role::Guichet,  Role::Controleur, Role::Soute,
                               Role::Courrier, Role::ChefGare,   Role::Direction};
    return parseByCode(code, all, roleCode);
}

QString depStatusCode(DepStatus s) {
    switch (s) {
    case DepStatus::Programme:
        return QStringLiteral("PROGRAMME");
    case DepStatus::Embarquement:
        return QStringLiteral("EMBARQUEMENT");
    case DepStatus::Retarde:
        return QStringLiteral("RETARDE");
    case DepStatus::Parti:
        return QStringLiteral("PARTI");
    case DepStatus::Arrive:
        return QStringLiteral("ARRIVE");
    case DepStatus::Annule:
        return QStringLiteral("ANNULE");
    }
    return {};
}

QString parcelStatusCode(ParcelStatus s) {
    switch (s) {
    case ParcelStatus::Enregistre:
        return QStringLiteral("ENREGISTRE");
    case ParcelStatus::Charge:
        return QStringLiteral("CHARGE");
    case ParcelStatus::Arrive:
        return QStringLiteral("ARRIVE");
    case ParcelStatus::Retire:
        return QStringLiteral("RETIRE");
    case ParcelStatus::Annule:
        return QStringLiteral("ANNULE");
    }
    return {};
}

std::optional<ParcelStatus> parseParcelStatus(const QString& code) {
    static const ParcelStatus all[] = {ParcelStatus::Enregistre, ParcelStatus::Charge,
                                       ParcelStatus::Arrive, ParcelStatus::Retire,
                                       ParcelStatus::Annule};
    return parseByCode(code, all, parcelStatusCode);
}

QString parcelSizeCode(ParcelSize s) {
    switch (s) {
    case ParcelSize::Enveloppe:
        return QStringLiteral("ENVELOPPE");
    case ParcelSize::Petit:
        return QStringLiteral("PETIT");
    case ParcelSize::Moyen:
        return QStringLiteral("MOYEN");
    case ParcelSize::Grand:
        return QStringLiteral("GRAND");
    case ParcelSize::TresGrand:
        return QStringLiteral("TRES_GRAND");
    }
    return {};
}

std::optional<ParcelSize> parseParcelSize(const QString& code) {
    return parseByCode(code, kAllSizes, parcelSizeCode);
}

// An empty string is not a method, and the comparison is case-sensitive.
bool isPayMethod(const QString& code) {
    return code == u"CASH" || code == u"WAVE" || code == u"ORANGE_MONEY" || code == u"MTN_MOMO" ||
           code == u"MOOV_MONEY";
}

// One counter serves all prefixes, so numbers are not consecutive within a kind: dep-0001 may be
// followed by res-0002. The padding is a minimum width, and 10000 simply takes five digits.
QString Store::newId(const char* prefix) {
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(nextId++, 4, 10, QChar(u'0'));
}

Station* Store::station(const QString& id) {
    return findById(stations, id);
}
Agent* Store::agent(const QString& id) {
    return findById(agents, id);
}
Bus* Store::bus(const QString& id) {
    return findById(buses, id);
}
Staff* Store::staffMember(const QString& id) {
    return findById(staff, id);
}
Route* Store::route(const QString& id) {
    return findById(routes, id);
}
CargoRate* Store::cargoRate(const QString& id) {
    return findById(cargoRates, id);
}
Broker* Store::broker(const QString& id) {
    return findById(brokers, id);
}
Device* Store::device(const QString& id) {
    return findById(devices, id);
}

Agent* Store::agentByMatricule(const QString& matricule) {
    for (auto& a : agents)
        if (a.matricule == matricule)
            return &a;
    return nullptr;
}

Departure* Store::departure(const QString& id) {
    return indexed(departures, departureById, id);
}
Reservation* Store::reservation(const QString& id) {
    return indexed(reservations, reservationById, id);
}
Reservation* Store::reservationByTicketCode(const QString& code) {
    return indexed(reservations, reservationByCode, code);
}

// The three keys are tried in a fixed order, so a text that is one item's id and another's code
// finds the item with that id.
CargoItem* Store::cargoByRef(const QString& ref) {
    if (auto* c = indexed(cargo, cargoById, ref))
        return c;
    if (auto* c = indexed(cargo, cargoByClient, ref))
        return c;
    return indexed(cargo, cargoByCode, ref);
}

Parcel* Store::parcelByRef(const QString& ref) {
    if (auto* p = indexed(parcels, parcelById, ref))
        return p;
    return indexed(parcels, parcelByCode, ref);
}

// A session counts as open while closedAt is unset. With several open ones, the earliest in the
// vector is returned.
CashSession* Store::openSession(const QString& agentId) {
    for (auto& s : cashSessions)
        if (s.agentId == agentId && !s.closedAt)
            return &s;
    return nullptr;
}

Departure& Store::addDeparture(Departure d) {
    // The size before push_back is the position the record will take. The id is read here because
    // the next line moves the record away.
    departureById.insert(d.id, departures.size());
    departures.push_back(std::move(d));
    return departures.back();
}

Reservation& Store::addReservation(Reservation r) {
    const size_t index = reservations.size();
    reservationById.insert(r.id, index);
    reservationByCode.insert(r.code, index);
    // Records without a client id stay out of the index, where they would all compete for the same
    // empty key.
    if (!r.clientId.isEmpty())
        reservationByClient.insert(r.clientId, index);
    // Links the reservation to its departure, which is how freeSeats finds the seats it holds. An
    // unknown departure id is tolerated: the reservation is stored without a link.
    if (auto* d = departure(r.departureId))
        d->reservations.push_back(index);
    reservations.push_back(std::move(r));
    return reservations.back();
}

CargoItem& Store::addCargo(CargoItem c) {
    const size_t index = cargo.size();
    cargoById.insert(c.id, index);
    if (!c.clientId.isEmpty())
        cargoByClient.insert(c.clientId, index);
    cargoByCode.insert(c.code, index);
    cargo.push_back(std::move(c));
    return cargo.back();
}

Parcel& Store::addParcel(Parcel p) {
    const size_t index = parcels.size();
    parcelById.insert(p.id, index);
    parcelByCode.insert(p.code, index);
    parcels.push_back(std::move(p));
    return parcels.back();
}

} // namespace standin
