// The coach door and the hold: boarding list, check-in, control, route sheet,
// baggage and freight registration (online batch and offline replay), loading, photos.
#include "cash.h"
#include "server.h"
#include "util.h"
#include "views.h"

#include <algorithm>

#include <QSet>

namespace standin {

namespace {

constexpr unsigned kHold = roleBit(Role::Soute) | roleBit(Role::ChefGare);
constexpr qsizetype kMaxPhoto = 5 * 1024 * 1024;

// Throws a 409 through fail(), so callers simply carry on when the departure is open. load() makes
// its own test because it answers with another title.
void requireOpen(const Departure& d) {
    if (!isOpen(d.status))
        fail(409, QStringLiteral("DEPARTURE_NOT_LOADING"),
             QStringLiteral("Ce départ n’accepte plus de passagers."));
}

struct Scan {
    Reservation* reservation = nullptr;
    Ticket* ticket = nullptr; // set when the scan names one seat
};

// A ticket code (with or without "KEL-"), a printed QR payload, or the QR of an
// offline receipt, which is the bare ticket code.
Scan findScan(Store& s, const std::optional<QString>& code, const std::optional<QString>& qr) {
    // A qr value takes precedence: when one is present, code is not read, even if the qr matches
    // nothing. No match leaves reservation null, and each caller decides how to answer that.
    Scan out;
    auto byCode = [&](QString c) {
        c = c.trimmed().toUpper();
        // A typed short code is brought to the full form: " ab12c " is trimmed and uppercased to
        // AB12C, has 5 characters and becomes KEL-AB12C. Other lengths go to the lookup without
        // the prefix.
        if (c.size() == 5)
            c.prepend(QStringLiteral("KEL-"));
        return s.reservationByTicketCode(c);
    };
    if (qr) {
        const QStringList parts = qr->trimmed().split(u'|');
        // A printed payload has four fields split by |: OVRA, the ticket code, a field not read
        // here, and the ticket id. The id is compared as it stands, since only the code is
        // uppercased. A payload of another shape is taken whole as a ticket code.
        if (parts.size() == 4 && parts[0] == u"OVRA") {
            out.reservation = byCode(parts[1]);
            if (out.reservation)
                for (Ticket& t : out.reservation->tickets)
                    if (t.id == parts[3])
                        out.ticket = &t;
        } else {
            out.reservation = byCode(*qr);
        }
    } else if (code) {
        out.reservation = byCode(*code);
    }
    return out;
}

// Builds the check-in verdict. The counts are computed during the call, so a caller that boards a
// seat must do so first for the counts to include it.
QJsonObject checkResult(const char* result, const QString& reason, const Reservation* r,
                        const Ticket* t, Store& s, const Departure& d) {
    QJsonObject o{{QStringLiteral("result"), QLatin1String(result)},
                  {QStringLiteral("reason"), textOrNull(reason)},
                  {QStringLiteral("counts"), boardCountsJson(s, d)}};
    o.insert(QStringLiteral("passenger"),
             r && t ? QJsonValue(boardPassengerJson(*r, *t)) : QJsonValue());
    return o;
}

// Lists one row per seat of the departure's uncancelled reservations. Rows are gathered as
// pointers first, because the sort runs across reservations and each JSON row needs the ticket and
// its reservation.
Reply boarding(Ctx& ctx) {
    Departure& d = ctx.requireDeparture();
    std::vector<std::pair<const Reservation*, const Ticket*>> rows;
    for (size_t i : d.reservations)
        if (!ctx.store.reservations[i].cancelled)
            for (const Ticket& t : ctx.store.reservations[i].tickets)
                rows.emplace_back(&ctx.store.reservations[i], &t);
    // Seats compare as numbers so that 9 comes before 10, which text order would reverse. A seat
    // text that is not a number converts to 0 and goes to the front.
    std::sort(rows.begin(), rows.end(),
              [](auto& a, auto& b) { return a.second->seat.toInt() < b.second->seat.toInt(); });
    QJsonArray passengers;
    for (auto [r, t] : rows)
        passengers.append(boardPassengerJson(*r, *t));
    return Reply(QJsonObject{{QStringLiteral("departure"), departureJson(ctx.store, d)},
                             {QStringLiteral("passengers"), passengers},
                             {QStringLiteral("counts"), boardCountsJson(ctx.store, d)}});
}

// Boards at most one seat per call. The checks run in the order unknown, cancelled, wrong
// departure, already boarded, balance due; the first that applies gives the reason, and nothing
// changes until all have passed. A refused ticket is a normal answer with a result, while a closed
// departure is an error from requireOpen.
Reply checkIn(Ctx& ctx) {
    Store& s = ctx.store;
    Departure& d = ctx.requireDeparture();
    requireOpen(d);
    const auto qr = optText(ctx.body, "qr");
    const auto code = optText(ctx.body, "code");
    const auto ticketId = optText(ctx.body, "ticketId");
    Scan scan = findScan(s, code, qr);
    // The ticket id is a fallback for when neither qr nor code found a reservation. It is looked
    // for in this departure alone, so an id from another one ends as UNKNOWN_TICKET, not
    // WRONG_DEPARTURE.
    if (!scan.reservation && ticketId)
        for (size_t i : d.reservations)
            for (Ticket& t : s.reservations[i].tickets)
                if (t.id == *ticketId)
                    scan = Scan{&s.reservations[i], &t};
    Reservation* r = scan.reservation;
    if (!r)
        return Reply(
            checkResult("ROUGE", QStringLiteral("UNKNOWN_TICKET"), nullptr, nullptr, s, d));
    if (r->cancelled)
        return Reply(checkResult("ROUGE", QStringLiteral("CANCELLED"), nullptr, nullptr, s, d));
    // findScan is not limited to this departure, so the ticket may belong to another one. The
    // answer then adds that departure's time, number and end city; a scan that names no seat shows
    // the reservation's first ticket.
    if (r->departureId != d.id) {
        QJsonObject o = checkResult("ROUGE", QStringLiteral("WRONG_DEPARTURE"), r,
                                    scan.ticket ? scan.ticket : &r->tickets.front(), s, d);
        if (const Departure* other = s.departure(r->departureId)) {
            const Route* route = s.route(other->routeId);
            const Station* to = route ? s.station(route->toId) : nullptr;
            o.insert(QStringLiteral("other"),
                     QJsonObject{{QStringLiteral("departureAt"), isoUtc(other->departureAt)},
                                 {QStringLiteral("number"), other->number},
                                 {QStringLiteral("to"), to ? to->city : QString()}});
        }
        return Reply(o);
    }
    // A group ticket boards one seat per scan.
    Ticket* t = scan.ticket;
    // Takes the first seat not yet boarded. With three seats of which two are boarded, the scan
    // picks the third; a fourth scan finds none and falls back to the first seat, so that the next
    // check answers ALREADY_BOARDED with a passenger to show.
    if (!t) {
        for (Ticket& candidate : r->tickets)
            if (!candidate.boarded) {
                t = &candidate;
                break;
            }
        if (!t)
            t = &r->tickets.front();
    }
    if (t->boarded)
        return Reply(checkResult("ROUGE", QStringLiteral("ALREADY_BOARDED"), r, t, s, d));
    // The balance belongs to the reservation, so an amount still owed holds back all its unboarded
    // seats. Nothing is marked, and the same ticket can be scanned again after payment.
    if (r->balance() > 0)
        return Reply(checkResult("ORANGE", QStringLiteral("BALANCE_DUE"), r, t, s, d));
    t->boarded = true;
    t->boardedAt = ctx.now;
    // The first seat boarded turns Programme into Embarquement; a departure in another open status
    // keeps it.
    if (d.status == DepStatus::Programme)
        d.status = DepStatus::Embarquement;
    return Reply(checkResult("VERT", QString(), r, t, s, d));
}

// Looks a ticket up without boarding anyone, and without requireOpen, so it also answers for a
// closed departure. A cancelled reservation is reported as not found.
Reply findPassenger(Ctx& ctx) {
    Store& s = ctx.store;
    Departure& d = ctx.requireDeparture();
    const Scan scan = findScan(s, optText(ctx.body, "code"), optText(ctx.body, "qr"));
    if (!scan.reservation || scan.reservation->cancelled)
        notFound(QStringLiteral("TICKET_NOT_FOUND"), QStringLiteral("Ticket introuvable."));
    if (scan.reservation->departureId != d.id)
        fail(409, QStringLiteral("WRONG_DEPARTURE"),
             QStringLiteral("Ce ticket est pour un autre départ."));
    QJsonArray out;
    // A scan that names a seat gives one row, a bare ticket code one row per seat. Comparing
    // addresses works because scan.ticket points into this same list.
    for (const Ticket& t : scan.reservation->tickets)
        if (!scan.ticket || scan.ticket == &t)
            out.append(QJsonObject{{QStringLiteral("code"), scan.reservation->code},
                                   {QStringLiteral("seat"), t.seat},
                                   {QStringLiteral("name"), t.passengerName},
                                   {QStringLiteral("destination"), t.destination},
                                   {QStringLiteral("phone"), textOrNull(t.phone)},
                                   {QStringLiteral("boarded"), t.boarded}});
    return Reply(out);
}

// Records the agent's count beside the scans. All checks come before the two writes, so a refused
// control leaves the previous one in place, and an accepted one overwrites it.
Reply validateControl(Ctx& ctx) {
    Departure& d = ctx.requireDeparture();
    requireOpen(d);
    const qint64 headcount = reqInt(ctx.body, "headcount");
    if (headcount < 0 || headcount > 200)
        invalid(QStringLiteral("Le comptage doit être compris entre 0 et 200."));
    const QString note = optStr(ctx.body, "note").value_or(QString()).trimmed();
    const DepStats st = depStats(ctx.store, d);
    if (st.sold == 0)
        fail(409, QStringLiteral("DEPARTURE_EMPTY"),
             QStringLiteral("Aucun passager sur ce départ."));
    // A count that differs from the scans needs a note of at least 3 characters after trimming.
    // With 40 boarded, a count of 40 passes without a note and 38 needs one.
    if (headcount != st.boarded && note.size() < 3)
        fail(422, QStringLiteral("CONTROL_NOTE_REQUIRED"),
             QStringLiteral(
                 "Le comptage ne correspond pas aux tickets scannés : expliquez l’écart."));
    d.controlHeadcount = int(headcount);
    d.controlNote = note;
    // With 42 sold, 40 boarded and 38 counted, absent is 2 and gap is -2: a negative gap means
    // fewer people counted than scanned.
    return Reply(QJsonObject{{QStringLiteral("sold"), st.sold},
                             {QStringLiteral("boarded"), st.boarded},
                             {QStringLiteral("absent"), st.sold - st.boarded},
                             {QStringLiteral("headcount"), headcount},
                             {QStringLiteral("gap"), headcount - st.boarded},
                             {QStringLiteral("departure"), departureJson(ctx.store, d)}});
}

// Goes once over reservations, cargo and parcels, filling the lists, the totals and the per-stop
// counts in the same loops so that they agree.
Reply sheet(Ctx& ctx) {
    Store& s = ctx.store;
    Departure& d = ctx.requireDeparture();
    const Route* route = s.route(d.routeId);
    struct Count {
        qint64 passengers = 0, cargo = 0, parcels = 0;
    };
    std::map<QString, Count> byStop;
    QJsonArray passengers, cargo, parcels, byDestination;
    qint64 tickets = 0, cargoAmount = 0, cargoItems = 0, parcelCount = 0, prepaid = 0, due = 0;
    for (size_t i : d.reservations) {
        const Reservation& r = s.reservations[i];
        if (r.cancelled)
            continue;
        // Added once per reservation, outside the ticket loop: paid belongs to the reservation,
        // and adding it per seat would count a group's payment several times.
        tickets += r.paid;
        for (const Ticket& t : r.tickets) {
            ++byStop[t.destination].passengers;
            passengers.append(QJsonObject{{QStringLiteral("seat"), t.seat},
                                          {QStringLiteral("name"), t.passengerName},
                                          {QStringLiteral("phone"), textOrNull(t.phone)},
                                          {QStringLiteral("destination"), t.destination},
                                          {QStringLiteral("code"), r.code},
                                          {QStringLiteral("online"), r.online},
                                          {QStringLiteral("paid"), r.balance() <= 0},
                                          {QStringLiteral("fare"), t.fare}});
        }
    }
    for (const CargoItem& c : s.cargo) {
        if (c.departureId != d.id)
            continue;
        // Counts records, not pieces: one record with quantity 3 adds 1 here and 1 to its stop.
        ++cargoItems;
        cargoAmount += c.amount();
        ++byStop[c.destination].cargo;
        cargo.append(QJsonObject{
            {QStringLiteral("code"), c.code},
            {QStringLiteral("kind"), c.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE")},
            {QStringLiteral("label"), c.label},
            {QStringLiteral("quantity"), c.quantity},
            {QStringLiteral("amount"), c.amount()},
            {QStringLiteral("destination"), c.destination},
            {QStringLiteral("owner"), c.ownerName},
            {QStringLiteral("loaded"), c.loaded}});
    }
    for (const Parcel& p : s.parcels) {
        if (p.departureId != d.id || p.status == ParcelStatus::Annule)
            continue;
        const Station* to = s.station(p.toId);
        // An unknown station gives an empty name, which still gets its own row in byDestination,
        // so the parcel is not lost from the per-stop counts.
        const QString dest = to ? to->city : QString();
        ++parcelCount;
        (p.portDu && !p.paid ? due : prepaid) += p.price;
        ++byStop[dest].parcels;
        parcels.append(
            QJsonObject{{QStringLiteral("code"), p.code},
                        {QStringLiteral("destination"), dest},
                        {QStringLiteral("size"), parcelSizeCode(p.size)},
                        {QStringLiteral("nature"), p.nature},
                        {QStringLiteral("recipient"), p.recipientName},
                        {QStringLiteral("recipientPhone"), p.recipientPhone},
                        {QStringLiteral("payment"),
                         p.portDu ? QStringLiteral("PORT_DU") : QStringLiteral("PORT_PAYE")},
                        {QStringLiteral("paid"), p.paid},
                        {QStringLiteral("price"), p.price}});
    }
    // Stops in route order first, then anything else that was recorded.
    std::vector<QString> order = route ? stopNames(*route) : std::vector<QString>{};
    // The map is sorted by name, so the added names follow in that order; without a route the
    // whole list does.
    for (const auto& [name, count] : byStop)
        if (std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    for (const QString& name : order) {
        // A stop of the route that nothing is bound for still gets a row, with three zeros.
        const Count c = byStop.count(name) ? byStop[name] : Count{};
        byDestination.append(QJsonObject{{QStringLiteral("destination"), name},
                                         {QStringLiteral("passengers"), c.passengers},
                                         {QStringLiteral("cargo"), c.cargo},
                                         {QStringLiteral("parcels"), c.parcels}});
    }
    return Reply(QJsonObject{
        {QStringLiteral("departure"), departureJson(s, d)},
        {QStringLiteral("passengers"), passengers},
        {QStringLiteral("cargo"), cargo},
        {QStringLiteral("parcels"), parcels},
        {QStringLiteral("byDestination"), byDestination},
        {QStringLiteral("totals"), QJsonObject{{QStringLiteral("passengers"), passengers.size()},
                                               {QStringLiteral("tickets"), tickets},
                                               {QStringLiteral("cargoItems"), cargoItems},
                                               {QStringLiteral("cargo"), cargoAmount},
                                               {QStringLiteral("parcels"), parcelCount},
                                               {QStringLiteral("parcelsPrepaid"), prepaid},
                                               {QStringLiteral("parcelsDue"), due}}},
        {QStringLiteral("generatedAt"), isoUtc(ctx.now)},
    });
}

// What every hold registration shares: the owner, the stop and the payment.
struct Consignment {
    Departure* departure = nullptr;
    QString destination, ownerName, ownerPhone, ticketCode, seat, method;
};

// Reads what the items share and throws on the first fault, writing nothing. Whether the departure
// is open is tested last, so an invalid field is reported as such even on a closed departure.
Consignment readConsignment(Ctx& ctx) {
    Store& s = ctx.store;
    Consignment c;
    c.departure = s.departure(reqStr(ctx.body, "departureId"));
    if (!c.departure)
        notFound(QStringLiteral("DEPARTURE_NOT_FOUND"), QStringLiteral("Départ introuvable."));
    c.ownerName = reqStr(ctx.body, "ownerName").trimmed();
    if (c.ownerName.isEmpty())
        invalid(QStringLiteral("Indiquez le nom du propriétaire."));
    if (const auto phone = optText(ctx.body, "ownerPhone")) {
        const auto normalized = normalizePhone(*phone);
        if (!normalized)
            invalid(QStringLiteral("Numéro de téléphone invalide (10 chiffres)."));
        c.ownerPhone = *normalized;
    }
    c.method = reqStr(ctx.body, "method");
    if (!isPayMethod(c.method))
        invalid(QStringLiteral("Moyen de paiement inconnu."));
    if (const auto ticket = optText(ctx.body, "ticketCode")) {
        c.ticketCode = ticket->trimmed();
        // "<ticket code>-<seat>" names the passenger's seat.
        const qsizetype dash = c.ticketCode.lastIndexOf(u'-');
        // KEL-AB12C-14 splits at the last dash into KEL-AB12C and seat 14. The lookup tells the
        // two forms apart: for a plain KEL-AB12C the left part is KEL, and when that matches no
        // reservation the seat stays empty. The full text stays in ticketCode either way.
        if (dash > 0 && s.reservationByTicketCode(c.ticketCode.left(dash)))
            c.seat = c.ticketCode.mid(dash + 1);
    }
    const Route* route = s.route(c.departure->routeId);
    const Stop* stop = route ? findStop(*route, reqStr(ctx.body, "destination")) : nullptr;
    if (!stop)
        fail(422, QStringLiteral("DESTINATION_UNKNOWN"),
             QStringLiteral("Cette destination n’existe pas sur la ligne."));
    // Taking the stop's own name, not the request's text, keeps the spelling that sheet() groups
    // by.
    c.destination = stop->name;
    requireOpen(*c.departure);
    return c;
}

// One item of a registration, checked before anything is written.
CargoItem readItem(Ctx& ctx, const QJsonObject& o, const Consignment& c) {
    Store& s = ctx.store;
    CargoItem item;
    // registerBatch and registerOne trim the id the same way before their lookups; a difference
    // would make a repeated request look new.
    item.clientId = reqStr(o, "clientId").trimmed();
    if (item.clientId.isEmpty())
        invalid(QStringLiteral("Identifiant client manquant."));
    item.code = reqStr(o, "code");
    if (!isCode(item.code, QStringLiteral("BG-"), 6) &&
        !isCode(item.code, QStringLiteral("FR-"), 6))
        invalid(QStringLiteral("Code d’étiquette invalide."));
    const qint64 quantity = reqInt(o, "quantity");
    if (quantity < 1 || quantity > 999)
        invalid(QStringLiteral("Quantité invalide."));
    item.quantity = int(quantity);
    const auto rateId = optStr(o, "rateId");
    const auto label = optText(o, "label");
    const auto price = optInt(o, "price");
    const CargoRate* rate = nullptr;
    if (rateId) {
        rate = s.cargoRate(*rateId);
        if (!rate || !rate->active)
            invalid(QStringLiteral("Tarif de soute inconnu."));
    }
    // Past this check, a missing rate means that label and price are both set, which is what makes
    // the fallbacks to rate below valid.
    if (!rate && (!label || !price))
        invalid(QStringLiteral("Un article sans tarif demande un libellé et un prix."));
    if (price && *price < 0)
        invalid(QStringLiteral("Prix invalide."));
    item.label = label ? label->trimmed() : rate->label;
    item.unitPrice = price ? *price : rate->price;
    // A price is free when there is no rate or when it departs from the rate: with a rate of 500,
    // a price of 500 is not free, while 400 is and needs cargoFreePrice.
    item.freePrice = !rate || item.unitPrice != rate->price;
    if (item.freePrice && !s.company.cargoFreePrice)
        fail(403, QStringLiteral("CARGO_FREE_PRICE_DISABLED"),
             QStringLiteral(
                 "Le prix libre n’est pas autorisé : choisissez un article de la grille."));
    // The rate decides between freight and baggage; without one the label's prefix does, FR- for
    // freight and BG- for baggage.
    item.freight = rate ? rate->freight : item.code.startsWith(QStringLiteral("FR-"));
    item.rateId = rate ? rate->id : QString();
    item.departureId = c.departure->id;
    item.destination = c.destination;
    item.ownerName = c.ownerName;
    item.ownerPhone = c.ownerPhone;
    item.ticketCode = c.ticketCode;
    item.seat = c.seat;
    item.method = c.method;
    item.agentId = ctx.agent->id;
    item.stationId = ctx.agent->stationId;
    item.createdAt = ctx.now;
    if (const CargoItem* other = s.cargoByRef(item.code); other && other->clientId != item.clientId)
        fail(409, QStringLiteral("CARGO_CODE_TAKEN"),
             QStringLiteral("Cette étiquette est déjà utilisée."));
    return item;
}

// Writes the item and its cash entry together. Nothing here undoes a write, so callers must finish
// all validation and have the open cash in hand first.
CargoItem& store(Ctx& ctx, CashSession& cash, CargoItem item) {
    item.id = ctx.store.newId("cg");
    CargoItem& saved = ctx.store.addCargo(std::move(item));
    // Label and code go in through a single arg call, which fills both places at once, so a label
    // that itself contains %3 stays as typed.
    addEntry(cash, saved.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE"), saved.method,
             saved.amount(),
             QStringLiteral("%1 × %2 · %3").arg(saved.quantity).arg(saved.label, saved.code),
             ctx.now);
    return saved;
}

// The items of a batch answer, in the order the server was told to give them.
Reply batchAnswer(const Ctx& ctx, const QJsonArray& out) {
    if (!ctx.world.options.reverseCargoBatch)
        return Reply(out, 201);
    QJsonArray reversed;
    for (qsizetype i = out.size() - 1; i >= 0; --i)
        reversed.append(out.at(i));
    return Reply(reversed, 201);
}

// Works in two phases: one loop checks every item and fills fresh, a later one writes, so a
// refused item or a missing open cash leaves no part of the batch stored. Client ids let a repeat
// be recognised: an item already stored is answered again without a second cash entry.
Reply registerBatch(Ctx& ctx) {
    Store& s = ctx.store;
    ctx.requireStation();
    const QJsonArray items = reqArray(ctx.body, "items");
    if (items.isEmpty())
        invalid(QStringLiteral("Aucun article à enregistrer."));
    // Items the server already has are answered as they are; the others are
    // all checked before the first one is written.
    std::vector<std::optional<CargoItem>> fresh;
    bool anyNew = false;
    bool allKnown = true;
    for (qsizetype i = 0; i < items.size(); ++i)
        allKnown = allKnown && s.cargoByClient.contains(
                                   reqStr(objectAt(items, i, "items"), "clientId").trimmed());
    // A repeated batch, for instance after a lost answer, ends here, before the departure, its
    // status or the open cash is looked at, so it succeeds even if those have changed since. The
    // loop above has already shown each element to be an object with a clientId.
    if (allKnown) {
        QJsonArray out;
        for (qsizetype i = 0; i < items.size(); ++i)
            out.append(cargoJson(
                s, *s.cargoByRef(items.at(i)[QStringLiteral("clientId")].toString().trimmed())));
        return batchAnswer(ctx, out);
    }
    const Consignment c = readConsignment(ctx);
    QSet<QString> seen;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject o = objectAt(items, i, "items");
        const QString id = reqStr(o, "clientId").trimmed(), code = reqStr(o, "code");
        // The prefixes keep ids and codes apart in one set, so an id equal to another item's code
        // is no clash. readItem cannot see these duplicates, as it compares with the store, which
        // holds none of the new items yet.
        if (seen.contains(u'#' + id) || seen.contains(u'@' + code))
            invalid(QStringLiteral(
                "Deux articles du lot portent le même identifiant ou la même étiquette."));
        seen << u'#' + id << u'@' + code;
        if (s.cargoByClient.contains(reqStr(o, "clientId").trimmed())) {
            // The empty slot keeps fresh aligned with items by index; the writing loop takes it to
            // mean already stored.
            fresh.emplace_back();
            continue;
        }
        fresh.emplace_back(readItem(ctx, o, c));
        anyNew = true;
    }
    // Looked up after all items are checked and before the first write. store() is reached only
    // for a filled slot, and filling one sets anyNew, so the pointer is set there.
    CashSession* cash = anyNew ? &requireOpenCash(ctx) : nullptr;
    QJsonArray out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString clientId =
            items.at(i).toObject().value(QStringLiteral("clientId")).toString().trimmed();
        if (const CargoItem* known = s.cargoByRef(clientId); known && !fresh[size_t(i)]) {
            out.append(cargoJson(s, *known));
            continue;
        }
        out.append(cargoJson(s, store(ctx, *cash, *fresh[size_t(i)])));
    }
    return batchAnswer(ctx, out);
}

// Registers a single item recorded offline. The body holds both the shared fields and the item's
// own, so both readers are given the same object.
Reply registerOne(Ctx& ctx) {
    Store& s = ctx.store;
    ctx.requireStation();
    const QString clientId = reqStr(ctx.body, "clientId").trimmed();
    // A replay of a stored item gets that item and the same 201 as the first time, before the
    // other fields are read. The map's value is an index into s.cargo.
    if (const auto it = s.cargoByClient.constFind(clientId); it != s.cargoByClient.constEnd())
        return Reply(cargoJson(s, s.cargo[*it]), 201);
    const auto recorded = parseInstant(reqStr(ctx.body, "recordedOfflineAt"));
    if (!recorded)
        invalid(QStringLiteral("Heure d’enregistrement invalide."));
    const Consignment c = readConsignment(ctx);
    CargoItem item = readItem(ctx, ctx.body, c);
    item.recordedOfflineAt = recorded;
    CashSession& cash = requireOpenCash(ctx);
    return Reply(cargoJson(s, store(ctx, cash, std::move(item))), 201);
}

CargoItem& requireCargo(Ctx& ctx) {
    CargoItem* c = ctx.store.cargoByRef(ctx.arg(1));
    if (!c)
        notFound(QStringLiteral("CARGO_NOT_FOUND"), QStringLiteral("Bagage introuvable."));
    return *c;
}

Reply load(Ctx& ctx) {
    CargoItem& c = requireCargo(ctx);
    // Loading twice is accepted: the second call keeps the first loadedAt and answers even if the
    // departure has closed since.
    if (!c.loaded) {
        const Departure* d = ctx.store.departure(c.departureId);
        if (!d || !isOpen(d->status))
            fail(409, QStringLiteral("DEPARTURE_NOT_LOADING"),
                 QStringLiteral("Ce départ n’accepte plus de chargement."));
        c.loaded = true;
        c.loadedAt = ctx.now;
    }
    return Reply(cargoJson(ctx.store, c));
}

} // namespace

// Shared with the parcels: proof photos are JPEG bytes.
QByteArray requireJpeg(const Ctx& ctx) {
    // The size test comes first so that both bytes exist when read; a body of exactly 5,242,880
    // bytes still passes. The casts matter where char is signed: byte 0xFF would compare as -1 and
    // never match.
    if (ctx.raw.size() < 4 || ctx.raw.size() > kMaxPhoto ||
        static_cast<unsigned char>(ctx.raw[0]) != 0xFF ||
        static_cast<unsigned char>(ctx.raw[1]) != 0xD8)
        fail(415, QStringLiteral("PHOTO_INVALID"),
             QStringLiteral("La photo doit être une image JPEG de 5 Mo au plus."));
    return ctx.raw;
}

Reply photoReply(const QByteArray& photo) {
    if (photo.isEmpty())
        notFound(QStringLiteral("PHOTO_NOT_FOUND"), QStringLiteral("Aucune photo."));
    return Reply::bytes(photo, "image/jpeg");
}

void registerHold(Api& api) {
    const RouteOpts anyone{};
    const RouteOpts door = forRoles(kDoor);
    const RouteOpts hold = forRoles(kHold);
    RouteOpts photo = forRoles(kHold);
    // This route receives image bytes, which requireJpeg takes from ctx.raw, so it has its own
    // options instead of sharing hold.
    photo.rawBody = true;
    api.get("/ops/departures/([^/]+)/boarding", anyone, boarding);
    api.post("/ops/departures/([^/]+)/check-in", door, checkIn);
    api.post("/ops/departures/([^/]+)/passenger", forRoles(kDoor | kHold), findPassenger);
    api.post("/ops/departures/([^/]+)/control", door, validateControl);
    api.get("/ops/departures/([^/]+)/sheet", anyone, sheet);
    api.get("/ops/departures/([^/]+)/cargo", anyone, [](Ctx& ctx) {
        const Departure& d = ctx.requireDeparture();
        QJsonArray out;
        for (const CargoItem& c : ctx.store.cargo)
            if (c.departureId == d.id)
                out.append(cargoJson(ctx.store, c));
        return Reply(out);
    });
    api.get("/ops/cargo/rates", anyone, [](Ctx& ctx) {
        QJsonArray out;
        for (const CargoRate& r : ctx.store.cargoRates)
            if (r.active)
                out.append(
                    QJsonObject{{QStringLiteral("id"), r.id},
                                {QStringLiteral("label"), r.label},
                                {QStringLiteral("kind"),
                                 r.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE")},
                                {QStringLiteral("price"), r.price}});
        return Reply(out);
    });
    api.post("/ops/cargo/batch", hold, registerBatch);
    api.post("/ops/cargo", hold, registerOne);
    api.post("/ops/cargo/(.+)/load", forRoles(kHold | kDoor), load);
    api.put("/ops/cargo/([^/]+)/photo", photo, [](Ctx& ctx) {
        // The item is looked up before the body is checked, so an unknown one is a 404 whatever
        // was sent.
        CargoItem& c = requireCargo(ctx);
        c.photo = requireJpeg(ctx);
        return Reply(QJsonObject{{QStringLiteral("id"), c.id}, {QStringLiteral("hasPhoto"), true}});
    });
    api.get("/ops/cargo/([^/]+)/photo", anyone,
            [](Ctx& ctx) { return photoReply(requireCargo(ctx).photo); });
}

} // namespace standin
