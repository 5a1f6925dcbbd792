// The direction's administration: network, fleet, staff, agents, tariffs,
// brokers, parcel grid, devices, the free-price switch and the dashboard.
#include "aggregate.h"
#include "server.h"
#include "util.h"
#include "views.h"

#include <algorithm>

#include <QRegularExpression>

namespace standin {

namespace {

// Role mask that forRoles receives for the routes registered at the end of this namespace.
constexpr unsigned kDirection = roleBit(Role::Direction);

// With required set, reqStr reads the member. Otherwise an absent member returns a null string and
// skips the length check.
QString name(const QJsonObject& o, const char* key, bool required) {
    const auto v = required ? std::optional<QString>(reqStr(o, key)) : optStr(o, key);
    if (!v)
        return {};
    QString t = v->trimmed();
    // The length is measured after trimming, so " A " counts as one character and is refused,
    // while "Al" passes.
    if (t.size() < 2)
        invalid(QStringLiteral("« %1 » : au moins 2 caractères.").arg(QLatin1String(key)));
    return t;
}

// Tells a missing number (nullopt) from an unusable one (invalid). Callers get the normalized
// form, not the text as typed.
std::optional<QString> phone(const QJsonObject& o) {
    const auto v = optText(o, "phone");
    if (!v)
        return std::nullopt;
    auto p = normalizePhone(*v);
    if (!p)
        invalid(QStringLiteral("Numéro de téléphone invalide (10 chiffres)."));
    return p;
}

// An optional text of an edit: a value replaces, an explicit null clears, absence keeps.
void setOptionalText(const QJsonObject& o, const char* key, QString& field) {
    // Null is tested first so that a clear is told apart from an absence. When neither branch
    // runs, the field keeps what the copied record held.
    if (isNullMember(o, key))
        field.clear();
    else if (const auto v = optText(o, key))
        field = v->trimmed();
}

// Follows the same three cases as setOptionalText, but a value has to pass normalizePhone before
// it replaces the field.
void setPhone(const QJsonObject& o, QString& field) {
    if (isNullMember(o, "phone"))
        field.clear();
    else if (const auto p = phone(o))
        field = *p;
}

// Turns a failed lookup into the notFound reply so that handlers can work with a reference. The
// dereference relies on notFound not returning, just as the savers rely on invalid, fail and
// forbidden to leave the function.
template <typename T>
T& requireRecord(T* record) {
    if (!record)
        notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("Enregistrement introuvable."));
    return *record;
}

// Absence keeps the current flag: the stored one on an edit, the struct's default on a creation.
void setActive(const QJsonObject& o, bool& active) {
    if (const auto v = optBool(o, "active"))
        active = *v;
}

// Writes a checked record: a new one gets its id and answers 201.
template <typename T, typename View>
Reply commit(Ctx& ctx, T* existing, T record, std::vector<T>& items, const char* prefix,
             View view) {
    // The savers edit a copy and come here once their checks have passed, so a refused request
    // leaves the stored record as it was. Assigning in place keeps the record's position in the
    // list.
    if (existing) {
        *existing = std::move(record);
        return Reply(view(ctx.store, *existing));
    }
    // The id is drawn only now, so a refused creation does not use one up.
    record.id = ctx.store.newId(prefix);
    // Growing the vector may move its elements, so pointers or references taken into it earlier
    // must not be used after this. The reply is therefore built from items.back().
    items.push_back(std::move(record));
    return Reply(view(ctx.store, items.back()), 201);
}

// ---- stations

QJsonObject stationJson(Store&, const Station& st) {
    // The unnamed Store parameter is there because commit and collection call their views with the
    // store and the item, whether or not a view needs lookups.
    return {{QStringLiteral("id"), st.id},
            {QStringLiteral("code"), st.code},
            {QStringLiteral("name"), st.name},
            {QStringLiteral("city"), st.city},
            {QStringLiteral("phone"), textOrNull(st.phone)},
            {QStringLiteral("address"), textOrNull(st.address)},
            {QStringLiteral("active"), st.active}};
}

// Creation demands code, name and city. An edit touches only the members present in the body, and
// everything else comes from the copy of the existing station.
Reply saveStation(Ctx& ctx, Station* existing) {
    Store& s = ctx.store;
    const QJsonObject& b = ctx.body;
    Station st = existing ? *existing : Station{};
    const bool create = !existing;
    if (create || b.contains(QStringLiteral("code"))) {
        // Trimming and upper-casing come before the length and duplicate checks, so " ab " becomes
        // "AB", passes as two characters and collides with a stored "AB".
        st.code = reqStr(b, "code").trimmed().toUpper();
        if (st.code.size() < 2 || st.code.size() > 6)
            invalid(QStringLiteral("Code de gare : 2 à 6 caractères."));
        // Comparing ids lets a station resend its own code without a conflict. A new station has
        // no id of its own until commit.
        for (const Station& other : s.stations)
            if (other.code == st.code && other.id != st.id)
                fail(409, QStringLiteral("STATION_CODE_TAKEN"),
                     QStringLiteral("Ce code de gare existe déjà."));
    }
    if (create || b.contains(QStringLiteral("name")))
        st.name = name(b, "name", true);
    if (create || b.contains(QStringLiteral("city")))
        st.city = name(b, "city", true);
    setPhone(b, st.phone);
    setOptionalText(b, "address", st.address);
    setActive(b, st.active);
    return commit(ctx, existing, std::move(st), ctx.store.stations, "st", stationJson);
}

// ---- agents

QJsonObject adminAgentJson(Store& s, const Agent& a) {
    // The station comes out as null both when the agent has none and when its id no longer
    // resolves.
    const Station* st = a.stationId.isEmpty() ? nullptr : s.station(a.stationId);
    return {
        {QStringLiteral("id"), a.id},
        {QStringLiteral("matricule"), a.matricule},
        {QStringLiteral("name"), a.name},
        {QStringLiteral("phone"), textOrNull(a.phone)},
        {QStringLiteral("role"), roleCode(a.role)},
        {QStringLiteral("station"), st ? QJsonValue(QJsonObject{{QStringLiteral("id"), st->id},
                                                                {QStringLiteral("name"), st->name}})
                                       : QJsonValue()},
        {QStringLiteral("active"), a.active},
        {QStringLiteral("lastLoginAt"),
         a.lastLoginAt ? QJsonValue(isoUtc(*a.lastLoginAt)) : QJsonValue()}};
}

// Accepts the PIN as text or as a JSON number, because a number loses its leading zeros.
QString readPin(const QJsonObject& b) {
    const QJsonValue v = b.value(QStringLiteral("pin"));
    // A number is padded to four digits, so 42 becomes "0042". A fractional value falls back to
    // -1, whose minus sign fails the pattern, and 12345 fails by its length. Other JSON types give
    // a null string, which fails too.
    QString pin = v.isString()   ? v.toString()
                  : v.isDouble() ? QStringLiteral("%1").arg(v.toInt(-1), 4, 10, QChar(u'0'))
                                 : QString();
    static const QRegularExpression four(QStringLiteral("^\\d{4}$"));
    if (!four.match(pin).hasMatch())
        invalid(QStringLiteral("Le code PIN compte exactement 4 chiffres."));
    return pin;
}

// Creates or edits an account. The role is settled before the station because the role decides
// whether a station is required, and sessions are removed only after the last check.
Reply saveAgent(Ctx& ctx, Agent* existing) {
    Store& s = ctx.store;
    const QJsonObject& b = ctx.body;
    const bool create = !existing;
    // True when the signed-in agent edits their own account, which limits the role and active
    // changes below.
    const bool self = existing && existing->id == ctx.agent->id;
    Agent a = existing ? *existing : Agent{};
    if (create) {
        // The matricule is read at creation only. A matricule member in an edit is ignored, so the
        // identifier stays fixed for the life of the account.
        a.matricule = reqStr(b, "matricule").trimmed().toUpper();
        // Two groups of 2 to 8 letters or digits around one hyphen. The text is already
        // upper-cased, so "adj-g07" is accepted and stored as "ADJ-G07".
        static const QRegularExpression form(QStringLiteral("^[A-Z0-9]{2,8}-[A-Z0-9]{2,8}$"));
        if (!form.match(a.matricule).hasMatch())
            invalid(QStringLiteral("Matricule invalide (ex. ADJ-G07)."));
        if (s.agentByMatricule(a.matricule))
            fail(409, QStringLiteral("MATRICULE_TAKEN"),
                 QStringLiteral("Ce matricule existe déjà."));
    }
    if (create || b.contains(QStringLiteral("name")))
        a.name = name(b, "name", true);
    setPhone(b, a.phone);
    if (create || b.contains(QStringLiteral("role"))) {
        const auto role = parseRole(reqStr(b, "role"));
        if (!role)
            invalid(QStringLiteral("Rôle inconnu."));
        // The copy still holds the old role here, so resending one's current role passes and only
        // a real change is refused.
        if (self && *role != a.role)
            forbidden(); // nobody changes their own role
        a.role = *role;
    }
    // A null detaches the agent, a value must name a known station, and absence keeps the current
    // one. Whether an empty station is acceptable is decided after this, once the role is known.
    if (isNullMember(b, "stationId")) {
        a.stationId.clear();
    } else if (const auto stationId = optStr(b, "stationId")) {
        if (!s.station(*stationId))
            invalid(QStringLiteral("Gare inconnue."));
        a.stationId = *stationId;
    }
    // Runs on the merged record, so it holds even if neither member was sent. A direction account
    // is stripped of its station. Moving such an account to another role therefore needs a
    // stationId in the same request.
    if (a.role == Role::Direction)
        a.stationId.clear();
    else if (a.stationId.isEmpty())
        invalid(QStringLiteral("Choisissez la gare de l’agent."));
    // A new PIN gets its own fresh salt, which must be set before hashSecret uses it. Failed
    // attempts and the lock are reset with it, so setting a PIN also unlocks the account.
    if (create || b.contains(QStringLiteral("pin"))) {
        a.pinSalt = randomBytes(16);
        a.pinHash = hashSecret(a.pinSalt, readPin(b));
        a.failedLogins = 0;
        a.lockedUntil = {};
    }
    // Deactivating oneself is refused, while sending true for one's own account is harmless and
    // passes.
    if (const auto active = optBool(b, "active")) {
        if (self && !*active)
            forbidden(); // nor lock themselves out
        a.active = *active;
    }
    // Tests the merged record, so any save of an inactive account clears its tokens, not only the
    // edit that disables it. No check follows, so a refused edit cannot end sessions.
    if (existing && !a.active)
        // A disabled account loses its sessions at once.
        for (auto* table : {&ctx.world.accessTokens, &ctx.world.refreshTokens})
            table->removeIf([&](QHash<QByteArray, TokenRec>::iterator it) {
                // Access and refresh tokens both have to go: a surviving refresh token would still
                // be tied to the disabled agent.
                return it.value().agentId == a.id;
            });
    return commit(ctx, existing, std::move(a), s.agents, "ag", adminAgentJson);
}

// ---- buses and staff

QJsonObject adminBusJson(Store&, const Bus& b) {
    return {{QStringLiteral("id"), b.id},
            {QStringLiteral("plate"), b.plate},
            {QStringLiteral("number"), textOrNull(b.number)},
            {QStringLiteral("capacity"), b.capacity},
            {QStringLiteral("active"), b.active}};
}

// The plate and the capacity are required at creation and optional in an edit. The number is
// optional in both, and a null clears it.
Reply saveBus(Ctx& ctx, Bus* existing) {
    Store& s = ctx.store;
    const QJsonObject& b = ctx.body;
    const bool create = !existing;
    Bus bus = existing ? *existing : Bus{};
    if (create || b.contains(QStringLiteral("plate"))) {
        // Normalized before the checks, so " ab-1 " is measured and compared as "AB-1", which just
        // reaches the four-character minimum.
        bus.plate = reqStr(b, "plate").trimmed().toUpper();
        if (bus.plate.size() < 4)
            invalid(QStringLiteral("Immatriculation trop courte."));
        // The bus being edited is skipped by id, so it may resend its own plate.
        for (const Bus& other : s.buses)
            if (other.plate == bus.plate && other.id != bus.id)
                fail(409, QStringLiteral("PLATE_TAKEN"),
                     QStringLiteral("Cette immatriculation existe déjà."));
    }
    setOptionalText(b, "number", bus.number);
    if (create || b.contains(QStringLiteral("capacity"))) {
        bus.capacity = int(reqInt(b, "capacity"));
        // Both bounds are allowed: 8 and 90 pass, 7 and 91 do not.
        if (bus.capacity < 8 || bus.capacity > 90)
            invalid(QStringLiteral("Capacité : de 8 à 90 places."));
    }
    setActive(b, bus.active);
    return commit(ctx, existing, std::move(bus), ctx.store.buses, "bus", adminBusJson);
}

// The role is stored as a single flag, driver or not, and turned back into its code here.
// saveStaff does the reverse.
QJsonObject staffJson(Store&, const Staff& p) {
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("phone"), textOrNull(p.phone)},
            {QStringLiteral("role"),
             p.driver ? QStringLiteral("CHAUFFEUR") : QStringLiteral("CONVOYEUR")},
            {QStringLiteral("active"), p.active}};
}

// Name and role are needed at creation. An edit without a role keeps the stored driver flag.
Reply saveStaff(Ctx& ctx, Staff* existing) {
    const QJsonObject& b = ctx.body;
    const bool create = !existing;
    Staff p = existing ? *existing : Staff{};
    if (create || b.contains(QStringLiteral("name")))
        p.name = name(b, "name", true);
    setPhone(b, p.phone);
    if (create || b.contains(QStringLiteral("role"))) {
        const QString role = reqStr(b, "role");
        // Only these two codes may reach the assignment below, which would otherwise turn an
        // unknown role into a CONVOYEUR.
        if (role != u"CHAUFFEUR" && role != u"CONVOYEUR")
            invalid(QStringLiteral("Rôle inconnu."));
        p.driver = role == u"CHAUFFEUR";
    }
    setActive(b, p.active);
    return commit(ctx, existing, std::move(p), ctx.store.staff, "sf", staffJson);
}

// ---- hold tariffs

QJsonObject rateJson(Store&, const CargoRate& r) {
    // The freight flag maps to the kind codes that saveRate accepts.
    return {{QStringLiteral("id"), r.id},
            {QStringLiteral("kind"), r.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE")},
            {QStringLiteral("label"), r.label},
            {QStringLiteral("price"), r.price},
            {QStringLiteral("active"), r.active}};
}

// The kind is chosen at creation and ignored in edits, so a luggage rate cannot become a freight
// rate. Label and price can change.
Reply saveRate(Ctx& ctx, CargoRate* existing) {
    const QJsonObject& b = ctx.body;
    const bool create = !existing;
    CargoRate r = existing ? *existing : CargoRate{};
    if (create) {
        const QString kind = reqStr(b, "kind");
        if (kind != u"FRET" && kind != u"BAGAGE")
            invalid(QStringLiteral("Type de tarif inconnu."));
        r.freight = kind == u"FRET";
    }
    if (create || b.contains(QStringLiteral("label")))
        r.label = name(b, "label", true);
    if (create || b.contains(QStringLiteral("price"))) {
        r.price = reqInt(b, "price");
        // Zero is a valid price; only negative amounts are refused.
        if (r.price < 0)
            invalid(QStringLiteral("Prix invalide."));
    }
    setActive(b, r.active);
    return commit(ctx, existing, std::move(r), ctx.store.cargoRates, "rt", rateJson);
}

// ---- routes

QJsonObject adminRouteJson(Store& s, const Route& r) {
    // An unresolved station still sends its id, with an empty name, so a route stays listed even
    // when a lookup fails.
    const Station* from = s.station(r.fromId);
    const Station* to = s.station(r.toId);
    QJsonArray stops;
    for (const Stop& st : r.stops)
        stops.append(
            QJsonObject{{QStringLiteral("name"), st.name}, {QStringLiteral("price"), st.price}});
    return {
        {QStringLiteral("id"), r.id},
        {QStringLiteral("from"),
         QJsonObject{{QStringLiteral("id"), r.fromId},
                     {QStringLiteral("name"), from ? from->name : QString()}}},
        {QStringLiteral("to"), QJsonObject{{QStringLiteral("id"), r.toId},
                                           {QStringLiteral("name"), to ? to->name : QString()}}},
        {QStringLiteral("durationMinutes"), r.durationMinutes},
        {QStringLiteral("active"), r.active},
        {QStringLiteral("stops"), stops}};
}

// Creation needs both stations, a duration and the stops. An edit may change the duration, the
// stops and the active flag, but the two ends are fixed and ignored if sent.
Reply saveRoute(Ctx& ctx, Route* existing) {
    Store& s = ctx.store;
    const QJsonObject& b = ctx.body;
    const bool create = !existing;
    Route r = existing ? *existing : Route{};
    if (create) {
        r.fromId = reqStr(b, "fromStationId");
        r.toId = reqStr(b, "toStationId");
        // Both ids must resolve and differ, so a route cannot start and end at the same station.
        if (!s.station(r.fromId) || !s.station(r.toId) || r.fromId == r.toId)
            invalid(QStringLiteral("Choisissez deux gares différentes."));
    }
    if (create || b.contains(QStringLiteral("durationMinutes"))) {
        r.durationMinutes = int(reqInt(b, "durationMinutes"));
        if (r.durationMinutes < 15)
            invalid(QStringLiteral("Durée : au moins 15 minutes."));
    }
    // The list is replaced as a whole: an edit that sends stops must send all of them, in travel
    // order, since the price rule compares neighbours.
    if (create || b.contains(QStringLiteral("stops"))) {
        const QJsonArray stops = reqArray(b, "stops");
        if (stops.isEmpty())
            invalid(QStringLiteral("Une ligne a au moins un arrêt."));
        // Clears the copied stops so that the comparison with r.stops.back() looks only at stops
        // from this request. The stored route is untouched until commit.
        r.stops.clear();
        for (qsizetype i = 0; i < stops.size(); ++i) {
            const QJsonObject o = objectAt(stops, i, "stops");
            Stop st{name(o, "name", true), reqInt(o, "price")};
            // Prices may stay level but not drop: 500, 500, 1500 is accepted, while 500, 400 stops
            // at the second entry. The empty test must come before back(), which has no element to
            // return for the first stop.
            if (st.price < 100 || (!r.stops.empty() && st.price < r.stops.back().price))
                invalid(QStringLiteral(
                    "Les prix des arrêts croissent jusqu’au terminus (100 F au moins)."));
            r.stops.push_back(st);
        }
    }
    setActive(b, r.active);
    return commit(ctx, existing, std::move(r), ctx.store.routes, "rte", adminRouteJson);
}

// ---- brokers

QJsonObject adminBrokerJson(Store&, const Broker& b) {
    // Rates keep their stored order, which is the order in which saveBroker received them.
    QJsonArray rates;
    for (const BrokerRate& r : b.rates)
        rates.append(QJsonObject{{QStringLiteral("destination"), r.destination},
                                 {QStringLiteral("price"), r.price}});
    return {{QStringLiteral("id"), b.id},
            {QStringLiteral("name"), b.name},
            {QStringLiteral("phone"), textOrNull(b.phone)},
            {QStringLiteral("place"), textOrNull(b.place)},
            {QStringLiteral("active"), b.active},
            {QStringLiteral("rates"), rates}};
}

// Unlike the other savers, this one takes the body as the full record: name and rates are required
// even in an update, and a missing phone or place is cleared. Only the active flag keeps its
// former value when absent.
Reply saveBroker(Ctx& ctx, Broker* existing) {
    const QJsonObject& b = ctx.body;
    Broker br = existing ? *existing : Broker{};
    br.name = name(b, "name", true);
    br.phone = phone(b).value_or(QString());
    br.place = optText(b, "place").value_or(QString()).trimmed();
    setActive(b, br.active);
    const QJsonArray rates = reqArray(b, "rates");
    // Drops the rates copied from the existing broker; without this an update would append to
    // them.
    br.rates.clear();
    for (qsizetype i = 0; i < rates.size(); ++i) {
        const QJsonObject o = objectAt(rates, i, "rates");
        BrokerRate r{reqStr(o, "destination").trimmed(), reqInt(o, "price")};
        // A destination made only of spaces is empty after trimming and is refused. A price of
        // zero passes.
        if (r.destination.isEmpty() || r.price < 0)
            invalid(QStringLiteral("Tarif d’apporteur invalide."));
        br.rates.push_back(r);
    }
    return commit(ctx, existing, std::move(br), ctx.store.brokers, "br", adminBrokerJson);
}

// ---- parcel grid

Reply parcelGrid(Ctx& ctx) {
    // The origin station id is the first captured part of the path.
    const QString from = ctx.arg(1);
    if (!ctx.store.station(from))
        notFound(QStringLiteral("STATION_NOT_FOUND"), QStringLiteral("Gare introuvable."));
    QJsonArray cells;
    // The index operator gives an empty list for a station without a saved grid, so the reply then
    // has an empty cells array. The check above keeps unknown ids from being used as keys.
    for (const GridCell& c : ctx.store.parcelGrid[from])
        cells.append(QJsonObject{{QStringLiteral("toStationId"), c.toId},
                                 {QStringLiteral("size"), parcelSizeCode(c.size)},
                                 {QStringLiteral("price"), c.price}});
    return Reply(QJsonObject{{QStringLiteral("cells"), cells}});
}

// Replaces the whole grid of one origin station: a destination or size left out of the request
// disappears from it. Grids of other origins are not touched.
Reply saveParcelGrid(Ctx& ctx) {
    Store& s = ctx.store;
    const QString from = reqStr(ctx.body, "fromStationId");
    if (!s.station(from))
        invalid(QStringLiteral("Gare d’origine inconnue."));
    const QJsonArray cells = reqArray(ctx.body, "cells");
    // Built aside and stored only after the loop, so one bad cell leaves the previous grid in
    // place.
    std::vector<GridCell> grid;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QJsonObject o = objectAt(cells, i, "cells");
        // Moyen only fills the field until the size from the request has been parsed and checked;
        // it is not a default for a missing size.
        GridCell c{reqStr(o, "toStationId"), ParcelSize::Moyen, reqInt(o, "price")};
        const auto size = parseParcelSize(reqStr(o, "size"));
        // The destination must be a known station other than the origin. The size is tested here,
        // before it is dereferenced below.
        if (!s.station(c.toId) || c.toId == from || !size || c.price < 0)
            invalid(QStringLiteral("Case de grille invalide."));
        c.size = *size;
        // A destination and size pair is kept once, and a repeat overwrites the price. Two cells
        // for the same pair at 500 and then 700 leave one cell at 700.
        const auto same = std::find_if(grid.begin(), grid.end(), [&](const GridCell& g) {
            return g.toId == c.toId && g.size == c.size;
        });
        if (same != grid.end())
            same->price = c.price;
        else
            grid.push_back(c);
    }
    s.parcelGrid[from] = grid;
    // Counts the cells kept after merging repeats, so it can be lower than the number sent.
    return Reply(QJsonObject{{QStringLiteral("fromStationId"), from},
                             {QStringLiteral("count"), qint64(grid.size())}});
}

// ---- devices

Reply devices(Ctx& ctx) {
    // Retired devices stay in the list with their status. Devices awaiting authorization come from
    // a separate list and are identified by deviceId.
    Store& s = ctx.store;
    QJsonArray list, pending;
    for (const Device& d : s.devices) {
        const Station* st = d.stationId.isEmpty() ? nullptr : s.station(d.stationId);
        list.append(QJsonObject{
            {QStringLiteral("id"), d.id},
            {QStringLiteral("label"), d.label},
            {QStringLiteral("status"),
             d.active ? QStringLiteral("ACTIF") : QStringLiteral("RETIRE")},
            {QStringLiteral("station"),
             st ? QJsonValue(QJsonObject{{QStringLiteral("name"), st->name}}) : QJsonValue()},
            {QStringLiteral("registeredAt"), isoUtc(d.registeredAt)}});
    }
    for (const PendingDevice& p : s.pending)
        pending.append(QJsonObject{{QStringLiteral("deviceId"), p.deviceId},
                                   {QStringLiteral("matricule"), p.matricule},
                                   {QStringLiteral("name"), p.name},
                                   {QStringLiteral("at"), isoUtc(p.at)}});
    return Reply(
        QJsonObject{{QStringLiteral("devices"), list}, {QStringLiteral("pending"), pending}});
}

} // namespace

// Shared with the control surface, which authorises devices for tests.
Device& authorizeDevice(Store& s, const QString& id, const QString& label, const QString& stationId,
                        const QDateTime& now) {
    // Ids are stored in lower case and trimmed. The revoke and pending handlers lower-case their
    // path argument to match.
    const QString key = id.trimmed().toLower();
    // Done for new and known devices alike, so an authorized device does not also remain in the
    // waiting list.
    std::erase_if(s.pending, [&](const PendingDevice& p) { return p.deviceId == key; });
    // A known id is updated and reactivated in place, which is how a revoked device comes back.
    // Its registeredAt keeps the first registration time.
    if (Device* d = s.device(key)) {
        d->label = label;
        d->stationId = stationId;
        d->active = true;
        return *d;
    }
    // The returned reference points into s.devices, so use it before the list changes again.
    s.devices.push_back(Device{key, label, stationId, true, now});
    return s.devices.back();
}

namespace {

// Answers 201 both for a new device and for one that was already known, since authorizeDevice
// handles the two cases.
Reply registerDevice(Ctx& ctx) {
    const QString id = reqStr(ctx.body, "id");
    if (!isUuid(id))
        invalid(QStringLiteral("Identifiant d’appareil invalide."));
    const QString label = name(ctx.body, "label", true);
    // The station is optional: a missing one is stored as an empty id, and only a non-empty id is
    // looked up.
    const QString stationId = optStr(ctx.body, "stationId").value_or(QString());
    if (!stationId.isEmpty() && !ctx.store.station(stationId))
        invalid(QStringLiteral("Gare inconnue."));
    const Device& d = authorizeDevice(ctx.store, id, label, stationId, ctx.now);
    return Reply(QJsonObject{{QStringLiteral("id"), d.id},
                             {QStringLiteral("status"), QStringLiteral("ACTIF")}},
                 201);
}

// ---- dashboard

QJsonObject dashboard(Ctx& ctx, const QDate& from, const QDate& to, const QString& stationId) {
    Store& s = ctx.store;
    // One pass of aggregate supplies all the figures. The rest of this function resolves ids to
    // names and shapes the rows.
    const Aggregate a = aggregate(s, from, to, stationId);
    const Figures& t = a.totals;
    QJsonArray byDay, byStation, byRoute, byAgent, controls;
    // "other" is the income that did not come from tickets: 12000 of income with 9000 of tickets
    // gives 3000.
    for (const auto& [day, f] : a.byDay)
        byDay.append(QJsonObject{{QStringLiteral("day"), isoDay(day)},
                                 {QStringLiteral("income"), f.income},
                                 {QStringLiteral("tickets"), f.tickets},
                                 {QStringLiteral("other"), f.income - f.tickets},
                                 {QStringLiteral("expenses"), f.expenses},
                                 {QStringLiteral("passengers"), f.passengers},
                                 {QStringLiteral("departures"), f.departures}});
    // An unknown station is shown by its id instead of being dropped. "luggage" adds freight here,
    // while the totals below report the two separately.
    for (const auto& [id, f] : a.byStation) {
        const Station* st = s.station(id);
        byStation.append(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), st ? st->name : id},
                                     {QStringLiteral("income"), f.income},
                                     {QStringLiteral("tickets"), f.tickets},
                                     {QStringLiteral("luggage"), f.luggage + f.freight},
                                     {QStringLiteral("parcels"), f.parcels},
                                     {QStringLiteral("expenses"), f.expenses},
                                     {QStringLiteral("departures"), f.departures},
                                     {QStringLiteral("passengers"), f.passengers},
                                     {QStringLiteral("fillRate"), f.fillRate()}});
    }
    // Figures whose route no longer resolves are left out, so these rows may add up to less than
    // the totals.
    for (const auto& [id, f] : a.byRoute)
        if (const Route* r = s.route(id))
            byRoute.append(QJsonObject{{QStringLiteral("label"), routeLabel(s, *r)},
                                       {QStringLiteral("departures"), f.departures},
                                       {QStringLiteral("passengers"), f.passengers},
                                       {QStringLiteral("revenue"), f.income},
                                       {QStringLiteral("fillRate"), f.fillRate()}});
    // Agents that cannot be found are skipped in the same way. The station shown is the agent's
    // current one, and null if there is none.
    for (const auto& [id, f] : a.byAgent)
        if (const Agent* ag = s.agent(id)) {
            const Station* st = ag->stationId.isEmpty() ? nullptr : s.station(ag->stationId);
            byAgent.append(
                QJsonObject{{QStringLiteral("name"), ag->name},
                            {QStringLiteral("matricule"), ag->matricule},
                            {QStringLiteral("role"), roleCode(ag->role)},
                            {QStringLiteral("station"), st ? QJsonValue(st->name) : QJsonValue()},
                            {QStringLiteral("operations"), f.operations},
                            {QStringLiteral("income"), f.income},
                            {QStringLiteral("expenses"), f.expenses}});
        }
    // The gap is the headcount minus the boarded passengers: 32 counted against 30 boarded gives
    // 2, and a negative gap means fewer people were counted than boarded.
    for (const ControlGap& c : a.controls)
        controls.append(QJsonObject{{QStringLiteral("day"), isoDay(c.day)},
                                    {QStringLiteral("station"), c.station},
                                    {QStringLiteral("number"), c.number},
                                    {QStringLiteral("to"), c.to},
                                    {QStringLiteral("sold"), c.sold},
                                    {QStringLiteral("boarded"), c.boarded},
                                    {QStringLiteral("headcount"), c.headcount},
                                    {QStringLiteral("gap"), c.headcount - c.boarded},
                                    {QStringLiteral("note"), textOrNull(c.note)}});
    // "net" can be negative when expenses exceed income. The three parcel counts belong to the
    // aggregate itself, not to its totals.
    return {
        {QStringLiteral("period"),
         QJsonObject{{QStringLiteral("from"), isoDay(from)}, {QStringLiteral("to"), isoDay(to)}}},
        {QStringLiteral("totals"),
         QJsonObject{{QStringLiteral("income"), t.income},
                     {QStringLiteral("tickets"), t.tickets},
                     {QStringLiteral("luggage"), t.luggage},
                     {QStringLiteral("freight"), t.freight},
                     {QStringLiteral("parcels"), t.parcels},
                     {QStringLiteral("expenses"), t.expenses},
                     {QStringLiteral("net"), t.income - t.expenses},
                     {QStringLiteral("cash"), t.cash},
                     {QStringLiteral("mobileMoney"), t.mobileMoney},
                     {QStringLiteral("departures"), t.departures},
                     {QStringLiteral("departed"), t.departed},
                     {QStringLiteral("passengers"), t.passengers},
                     {QStringLiteral("freeTickets"), t.freeTickets},
                     {QStringLiteral("parcelsSent"), a.parcelsSent},
                     {QStringLiteral("parcelsDelivered"), a.parcelsDelivered},
                     {QStringLiteral("parcelsWaiting"), a.parcelsWaiting},
                     {QStringLiteral("fillRate"), t.fillRate()}}},
        {QStringLiteral("byDay"), byDay},
        {QStringLiteral("byStation"), byStation},
        {QStringLiteral("byRoute"), byRoute},
        {QStringLiteral("byAgent"), byAgent},
        {QStringLiteral("controls"), controls},
    };
}

} // namespace

// The period of a dashboard or report query: two days, at most a year apart.
std::pair<QDate, QDate> requirePeriod(Ctx& ctx) {
    // A missing parameter goes to parseDay as an empty string, so that absence and a malformed day
    // share one error path.
    const auto from = parseDay(ctx.query("from").value_or(QString()));
    const auto to = parseDay(ctx.query("to").value_or(QString()));
    // The two presence tests must come first because the later ones dereference the days. A single
    // day (0 apart) passes, as does a span of 366; 367 is refused.
    if (!from || !to || *from > *to || from->daysTo(*to) > 366)
        invalid(QStringLiteral("Période invalide (du … au …, un an au plus)."));
    return {*from, *to};
}

// A missing or empty parameter returns an empty id without a lookup. Any other value must name a
// known station.
QString requireStationFilter(Ctx& ctx) {
    QString id = ctx.query("stationId").value_or(QString());
    if (!id.isEmpty() && !ctx.store.station(id))
        invalid(QStringLiteral("Gare inconnue."));
    return id;
}

namespace {

// One administration collection: its list, its creation and its update.
template <typename T, typename View, typename Save>
void collection(Api& api, const std::string& path, std::vector<T> Store::*items,
                T* (Store::*find)(const QString&), View view, Save save, bool putUpdates = false) {
    // The handlers capture member pointers and functions by value, since they outlive this call,
    // and reach the data through ctx.store on each request.
    const RouteOpts dir = forRoles(kDirection);
    api.get(path, dir, [items, view](Ctx& ctx) {
        QJsonArray out;
        // Inactive records are listed too, with their flag, so that they can be reactivated.
        for (const T& item : ctx.store.*items)
            out.append(view(ctx.store, item));
        return Reply(out);
    });
    // A null record is what tells the saver to create rather than edit.
    api.post(path, dir, [save](Ctx& ctx) { return save(ctx, nullptr); });
    const auto update = [find, save](Ctx& ctx) {
        // An unknown id ends in notFound before the saver runs. The pointer that find returns is
        // the one commit writes through.
        return save(ctx, &requireRecord((ctx.store.*find)(ctx.arg(1))));
    };
    // PATCH suits the savers that merge partial bodies; PUT is for a saver that expects the full
    // record.
    if (putUpdates)
        api.put(path + "/([^/]+)", dir, update);
    else
        api.patch(path + "/([^/]+)", dir, update);
}

} // namespace

// Binds the handlers above to their paths. The seven collections share list, create and update
// handling; the remaining endpoints are registered one by one.
void registerDirection(Api& api) {
    const RouteOpts dir = forRoles(kDirection);
    collection(api, "/ops/direction/stations", &Store::stations, &Store::station, stationJson,
               saveStation);
    collection(api, "/ops/direction/agents", &Store::agents, &Store::agent, adminAgentJson,
               saveAgent);
    collection(api, "/ops/direction/buses", &Store::buses, &Store::bus, adminBusJson, saveBus);
    collection(api, "/ops/direction/staff", &Store::staff, &Store::staffMember, staffJson,
               saveStaff);
    collection(api, "/ops/direction/cargo-rates", &Store::cargoRates, &Store::cargoRate, rateJson,
               saveRate);
    collection(api, "/ops/direction/routes", &Store::routes, &Store::route, adminRouteJson,
               saveRoute);
    // Brokers are replaced whole, so their update is a PUT.
    collection(api, "/ops/direction/brokers", &Store::brokers, &Store::broker, adminBrokerJson,
               saveBroker, true);

    api.get("/ops/direction/settings", dir, [](Ctx& ctx) {
        return Reply(
            QJsonObject{{QStringLiteral("cargoFreePrice"), ctx.store.company.cargoFreePrice}});
    });
    api.patch("/ops/direction/settings", dir, [](Ctx& ctx) {
        // optBool only reads the flag; the test below makes it mandatory, since this endpoint has
        // nothing else to change.
        const auto v = optBool(ctx.body, "cargoFreePrice");
        if (!v)
            invalid(QStringLiteral("Champ « cargoFreePrice » manquant ou invalide."));
        ctx.store.company.cargoFreePrice = *v;
        return Reply(QJsonObject{{QStringLiteral("cargoFreePrice"), *v}});
    });
    // The grid is read by an origin in the path but written with the origin in the body, as
    // fromStationId.
    api.get("/ops/direction/parcel-rates/([^/]+)", dir, parcelGrid);
    api.put("/ops/direction/parcel-rates", dir, saveParcelGrid);
    api.get("/ops/direction/devices", dir, devices);
    api.post("/ops/direction/devices", dir, registerDevice);
    // Revoking keeps the record and only turns it inactive, so the device still appears in the
    // list and can be registered again.
    api.post("/ops/direction/devices/([^/]+)/revoke", dir, [](Ctx& ctx) {
        Device& d = requireRecord(ctx.store.device(ctx.arg(1).toLower()));
        d.active = false;
        return Reply(QJsonObject{{QStringLiteral("id"), d.id},
                                 {QStringLiteral("status"), QStringLiteral("RETIRE")}});
    });
    // Removing an id that is not waiting gives the same empty reply, so the call can be repeated.
    api.del("/ops/direction/devices/pending/([^/]+)", dir, [](Ctx& ctx) {
        const QString id = ctx.arg(1).toLower();
        std::erase_if(ctx.store.pending, [&](const PendingDevice& p) { return p.deviceId == id; });
        return Reply(QJsonObject{});
    });
    api.get("/ops/direction/dashboard", dir, [](Ctx& ctx) {
        // The period is checked before the station filter, so a request with both wrong reports
        // the period.
        const auto [from, to] = requirePeriod(ctx);
        return Reply(dashboard(ctx, from, to, requireStationFilter(ctx)));
    });
}

} // namespace standin
