// Departures, seat maps, ticket sales, reprints, bookings, references and the day report.
#include "cash.h"
#include "server.h"
#include "util.h"
#include "views.h"

#include <algorithm>

#include <QSet>

namespace standin {

namespace {

// Bits 1 and 16, the roles that may create departures and take money on the routes below.
constexpr unsigned kSellers = roleBit(Role::Guichet) | roleBit(Role::ChefGare);
// Bits 16 and 32, the roles that may ask for the figures of a whole station instead of their own.
constexpr unsigned kStationBoss = roleBit(Role::ChefGare) | roleBit(Role::Direction);

// Ends the request with a 409. Being noreturn, it lets callers carry on below the check as if the
// departure were open.
[[noreturn]] void notLoading() {
    fail(409, QStringLiteral("DEPARTURE_NOT_LOADING"),
         QStringLiteral("Ce départ n’accepte plus de passagers."));
}

// A missing day and an unreadable one get the same answer. The dereference at the end relies on
// invalid() not returning.
QDate requireDay(Ctx& ctx, const char* key) {
    const auto text = ctx.query(key);
    const auto day = text ? parseDay(*text) : std::nullopt;
    if (!day)
        invalid(QStringLiteral("Paramètre « %1 » manquant ou invalide (aaaa-mm-jj).")
                    .arg(QLatin1String(key)));
    return *day;
}

// True for the station scope, false for the agent's own. A missing parameter means "me", and an
// unknown word is refused before the role is looked at.
bool stationScope(Ctx& ctx) {
    const QString scope = ctx.query("scope").value_or(QStringLiteral("me"));
    if (scope != u"me" && scope != u"station")
        invalid(QStringLiteral("Paramètre « scope » invalide."));
    if (scope == u"station" && !ctx.is(kStationBoss))
        forbidden();
    return scope == u"station";
}

// Seats of a departure, numbered 1..capacity, that no live ticket holds.
std::vector<QString> freeSeats(Store& s, const Departure& d) {
    // Cancelled reservations are skipped, which puts their seats back on sale without touching the
    // departure's list.
    QSet<QString> taken;
    for (size_t i : d.reservations)
        if (!s.reservations[i].cancelled)
            for (const Ticket& t : s.reservations[i].tickets)
                taken.insert(t.seat);
    std::vector<QString> out;
    // With an unknown bus the loop does not run and the list is empty, so a sale then answers that
    // the departure is full.
    const Bus* bus = s.bus(d.busId);
    // Counting upwards keeps the list in seat order, and sell takes its first element as the
    // lowest free seat. With 4 seats and 1 and 3 taken, the result is "2", "4".
    for (int n = 1; bus && n <= bus->capacity; ++n)
        if (!taken.contains(QString::number(n)))
            out.push_back(QString::number(n));
    return out;
}

// An agent tied to a station sees the departures that start there, and one without a station sees
// those of all stations. Departures whose route is unknown are left out because their origin
// cannot be checked.
Reply listDepartures(Ctx& ctx) {
    const QDate day = requireDay(ctx, "date");
    const Station* st = ctx.station();
    std::vector<const Departure*> list;
    for (const Departure& d : ctx.store.departures) {
        const Route* r = ctx.store.route(d.routeId);
        if (d.departureAt.date() == day && r && (!st || r->fromId == st->id))
            list.push_back(&d);
    }
    // The stable sort keeps departures with the same time in the order they were stored.
    std::stable_sort(list.begin(), list.end(),
                     [](auto* a, auto* b) { return a->departureAt < b->departureAt; });
    QJsonArray out;
    for (const Departure* d : list)
        out.append(departureJson(ctx.store, *d));
    return Reply(out);
}

// Gives nullopt when no id was sent, so that callers can tell "leave as is" from a choice. An id
// that is sent must belong to an active person of the wanted kind.
std::optional<QString> staffId(Ctx& ctx, const char* key, bool driver) {
    auto id = optStr(ctx.body, key);
    if (!id)
        return std::nullopt;
    const Staff* p = ctx.store.staffMember(*id);
    if (!p || !p->active || p->driver != driver)
        invalid(driver ? QStringLiteral("Chauffeur inconnu.")
                       : QStringLiteral("Convoyeur inconnu."));
    return id;
}

// Checks the whole request before it takes an id or stores anything, so a refused request leaves
// the Store as it was.
Reply createDeparture(Ctx& ctx) {
    Store& s = ctx.store;
    const Station& station = ctx.requireStation();
    const Route* route = s.route(reqStr(ctx.body, "routeId"));
    // The route must start at the agent's own station, because the departure number below is
    // counted for that station.
    if (!route || !route->active || route->fromId != station.id)
        invalid(QStringLiteral("Cette ligne ne part pas de votre gare."));
    Bus* bus = s.bus(reqStr(ctx.body, "busId"));
    if (!bus || !bus->active)
        invalid(QStringLiteral("Car inconnu."));
    const auto driver = staffId(ctx, "driverId", true);
    const auto conveyor = staffId(ctx, "conveyorId", false);
    const QString mode = reqStr(ctx.body, "mode");
    if (mode != u"REMPLISSAGE" && mode != u"HEURE_FIXE")
        invalid(QStringLiteral("Mode de départ invalide."));
    // A departure that leaves when full has no planned time and takes the current one. This also
    // decides the day it is listed and numbered under.
    QDateTime at = ctx.now;
    if (mode == u"HEURE_FIXE") {
        const auto given = parseInstant(reqStr(ctx.body, "departureAt"));
        if (!given)
            invalid(QStringLiteral("Heure de départ invalide."));
        at = *given;
    }
    // Checked after the fields, so a malformed request is reported as such even if the coach is
    // busy.
    if (busBusy(s, bus->id))
        fail(409, QStringLiteral("BUS_BUSY"),
             QStringLiteral("Ce car est déjà sur un départ en chargement."));
    // Takes the highest number of the same station and day, then adds one. Using the maximum
    // instead of a count avoids repeating a number when there are gaps: 1, 2 and 4 give 5. The day
    // is that of the planned departure, so one created today for tomorrow joins tomorrow's series.
    int number = 0;
    for (const Departure& d : s.departures) {
        const Route* r = s.route(d.routeId);
        if (r && r->fromId == station.id && d.departureAt.date() == at.date())
            number = std::max(number, d.number);
    }
    Departure d;
    d.id = s.newId("dep");
    d.number = number + 1;
    d.routeId = route->id;
    d.busId = bus->id;
    d.driverId = driver.value_or(QString());
    d.conveyorId = conveyor.value_or(QString());
    d.fillMode = mode == u"REMPLISSAGE";
    // A fill-up departure starts boarding at once, while a fixed-time one starts as scheduled.
    // Both states are open for sales.
    d.status = d.fillMode ? DepStatus::Embarquement : DepStatus::Programme;
    d.departureAt = at;
    return Reply(departureJson(s, s.addDeparture(d)), 201);
}

// An id that was not sent keeps the person already assigned.
Reply updateCrew(Ctx& ctx) {
    Departure& d = ctx.requireDeparture(ctx.arg(1));
    if (!isOpen(d.status))
        notLoading();
    // Both people are checked before either is written, so a wrong conveyor does not leave a
    // half-changed crew.
    const auto driver = staffId(ctx, "driverId", true);
    const auto conveyor = staffId(ctx, "conveyorId", false);
    if (driver)
        d.driverId = *driver;
    if (conveyor)
        d.conveyorId = *conveyor;
    return Reply(departureJson(ctx.store, d));
}

// Closes the departure to further sales, except offline ones made before this moment. Calling it a
// second time is refused, because the status is no longer open.
Reply markDeparted(Ctx& ctx) {
    Departure& d = ctx.requireDeparture(ctx.arg(1));
    if (!isOpen(d.status))
        notLoading();
    if (depStats(ctx.store, d).sold == 0)
        fail(409, QStringLiteral("DEPARTURE_EMPTY"),
             QStringLiteral("Aucun passager sur ce départ."));
    d.status = DepStatus::Parti;
    // Sell compares this time with soldOfflineAt to accept sales that reach the server late.
    d.departedAt = ctx.now;
    return Reply(departureJson(ctx.store, d));
}

// Checks run from the request's fields to the departure, price, drawer and seat, and the first
// failure ends the request. Nothing is written until all have passed, so a refused sale leaves no
// reservation, no used id and no cash entry.
Reply sell(Ctx& ctx) {
    Store& s = ctx.store;
    const Station& station = ctx.requireStation();
    const QString clientId = reqStr(ctx.body, "clientId");
    if (clientId.trimmed().isEmpty())
        invalid(QStringLiteral("Identifiant client manquant."));
    // A sale the server already has (a replay, or a retry after a lost answer)
    // answers its first receipt and creates nothing.
    if (const auto it = s.reservationByClient.constFind(clientId);
        it != s.reservationByClient.constEnd()) {
        const Reservation& r = s.reservations[*it];
        return Reply(receiptJson(s, r, r.tickets.front(), false), 201);
    }

    Departure& d = ctx.requireDeparture(reqStr(ctx.body, "departureId"));
    const QString destination = reqStr(ctx.body, "destination");
    const QString passenger = reqStr(ctx.body, "passengerName").trimmed();
    if (passenger.isEmpty())
        invalid(QStringLiteral("Indiquez le nom du passager."));
    // The phone is optional and stays empty when absent. One that is given must be valid, and it
    // is stored in normalized form, which the search by phone compares against.
    QString phone;
    if (const auto given = optText(ctx.body, "phone")) {
        const auto normalized = normalizePhone(*given);
        if (!normalized)
            invalid(QStringLiteral("Numéro de téléphone invalide (10 chiffres)."));
        phone = *normalized;
    }
    const QString method = reqStr(ctx.body, "method");
    if (!isPayMethod(method))
        invalid(QStringLiteral("Moyen de paiement inconnu."));
    const bool isFree = optBool(ctx.body, "free").value_or(false);
    const QString freeReason = optStr(ctx.body, "freeReason").value_or(QString()).trimmed();
    const QString code = reqStr(ctx.body, "code");
    if (!isCode(code, QStringLiteral("KEL-"), 5))
        invalid(QStringLiteral("Code de ticket invalide."));
    // An unreadable time is refused rather than ignored, because its presence changes the rules
    // below for departed coaches and for seats already taken.
    std::optional<QDateTime> soldOfflineAt;
    if (const auto text = optStr(ctx.body, "soldOfflineAt")) {
        soldOfflineAt = parseInstant(*text);
        if (!soldOfflineAt)
            invalid(QStringLiteral("Heure de vente hors ligne invalide."));
    }
    const QString brokerId = optStr(ctx.body, "brokerId").value_or(QString());

    // A duplicate has to be stopped here: addReservation would store it and point the code index
    // at the new sale, hiding the earlier one from lookups by code.
    if (s.reservationByCode.contains(code) || s.takenCodes.contains(code))
        fail(409, QStringLiteral("TICKET_CODE_TAKEN"),
             QStringLiteral("Ce code de ticket existe déjà."));
    // A sale recorded offline before the coach left is still accepted.
    const bool lateReplay = soldOfflineAt && d.status == DepStatus::Parti && d.departedAt &&
                            *soldOfflineAt <= *d.departedAt;
    // If the coach left at 10:00, an offline sale of 9:55 or of exactly 10:00 passes and one of
    // 10:05 does not. Once the status has moved on from Parti, for example to Arrive, offline
    // sales are refused too.
    if (!isOpen(d.status) && !lateReplay)
        notLoading();
    const Route* route = s.route(d.routeId);
    // An unknown route leaves the stop null and gets the same answer as an unknown destination.
    const Stop* stop = route ? findStop(*route, destination) : nullptr;
    if (!stop)
        fail(422, QStringLiteral("DESTINATION_UNKNOWN"),
             QStringLiteral("Cette destination n’existe pas sur la ligne."));
    // The reason was trimmed above, so one made of blanks counts as missing.
    if (isFree && freeReason.isEmpty())
        fail(422, QStringLiteral("FREE_REASON_REQUIRED"),
             QStringLiteral("Ticket gratuit : indiquez la raison."));
    // Stays null when no broker was named, and the price and the reservation below both test for
    // that.
    const Broker* broker = nullptr;
    if (!brokerId.isEmpty()) {
        broker = s.broker(brokerId);
        if (!broker || !broker->active)
            invalid(QStringLiteral("Apporteur inconnu."));
    }
    // Starts from the stop's price, lets the broker's first matching rate replace it, and finally
    // lets a free ticket override both. A stop at 5000 with a broker rate of 4500 sells at 4500,
    // at 5000 if the broker has no rate for it, and at 0 when free.
    qint64 price = stop->price;
    if (broker)
        for (const BrokerRate& rate : broker->rates)
            if (rate.destination.compare(stop->name, Qt::CaseInsensitive) == 0) {
                price = rate.price;
                break;
            }
    if (isFree)
        price = 0;
    // Asked for before anything is stored, so that a sale is not saved without a drawer to record
    // it in. Free tickets go through this check too.
    CashSession& cash = requireOpenCash(ctx);

    // Computed once and used both to check the wanted seat and to choose a replacement.
    const std::vector<QString> free = freeSeats(s, d);
    QString seat;
    if (const auto wanted = optStr(ctx.body, "seat")) {
        bool ok = false;
        // Parsing and printing the number again brings it to the form used by freeSeats: "07"
        // becomes "7". Without this the text comparison would treat a free seat as taken.
        const int n = wanted->toInt(&ok);
        const Bus* bus = s.bus(d.busId);
        if (!ok || n < 1 || !bus || n > bus->capacity)
            invalid(QStringLiteral("Cette place n’existe pas dans ce car."));
        seat = QString::number(n);
        if (std::find(free.begin(), free.end(), seat) == free.end()) {
            // Online the agent picks again; a replayed offline sale is moved.
            if (!soldOfflineAt)
                fail(409, QStringLiteral("SEAT_UNAVAILABLE"),
                     QStringLiteral("Cette place vient d’être prise. Choisissez-en une autre."));
            // An empty seat sends the sale to the automatic choice below, like a request that
            // named none.
            seat.clear();
        }
    }
    // Takes the lowest free seat. If seat 5 was sold meanwhile and 2 and 9 are free, the offline
    // sale of seat 5 moves to 2.
    if (seat.isEmpty()) {
        if (free.empty())
            fail(409, QStringLiteral("DEPARTURE_FULL"), QStringLiteral("Ce départ est complet."));
        seat = free.front();
    }

    Reservation r;
    r.id = s.newId("res");
    r.code = code;
    r.departureId = d.id;
    r.agentId = ctx.agent->id;
    r.stationId = station.id;
    r.clientId = clientId;
    // A free ticket is not credited to a broker, even if one was named.
    r.brokerId = broker && !isFree ? broker->id : QString();
    r.freeReason = isFree ? freeReason : QString();
    r.method = method;
    r.free = isFree;
    // A counter sale is paid in full on the spot, so its balance is zero and it can be reprinted
    // at once.
    r.total = r.paid = price;
    r.createdAt = ctx.now;
    r.soldOfflineAt = soldOfflineAt;
    // The ticket keeps the stop's name as written on the route, not as typed in the request. Its
    // id comes from the same counter, so res-0007 gets tk-0008.
    r.tickets.push_back(
        Ticket{s.newId("tk"), seat, passenger, phone, stop->name, price, false, {}});
    // The record is moved into the Store, so the lines below read it through the returned
    // reference and no longer through r.
    const Reservation& saved = s.addReservation(std::move(r));
    // The amount is 0 for a free ticket, which leaves the drawer's takings unchanged.
    addEntry(cash, QStringLiteral("TICKET"), method, price,
             QStringLiteral("Billet %1 · place %2").arg(code, seat), ctx.now);
    return Reply(receiptJson(s, saved, saved.tickets.front(), false), 201);
}

// Without a seat, receipts for all tickets of the reservation are returned; with one, just that
// ticket's.
Reply reprint(Ctx& ctx) {
    Reservation* r = ctx.store.reservation(ctx.arg(1));
    if (!r || r->cancelled)
        notFound(QStringLiteral("RESERVATION_NOT_FOUND"),
                 QStringLiteral("Réservation introuvable."));
    if (r->balance() > 0)
        fail(409, QStringLiteral("BALANCE_DUE"),
             QStringLiteral("Réservation non soldée : encaissez le reste avant d’imprimer."));
    const auto seat = optStr(ctx.body, "seat");
    QJsonArray out;
    for (const Ticket& t : r->tickets)
        if (!seat || t.seat == *seat)
            out.append(receiptJson(ctx.store, *r, t, true));
    // Checked after the loop because an empty result is what shows that the seat is not in this
    // reservation.
    if (out.isEmpty())
        notFound(QStringLiteral("SEAT_NOT_IN_RESERVATION"),
                 QStringLiteral("Cette place n’appartient pas à la réservation."));
    // Counts requests, not tickets: reprinting three tickets at once adds one. Refused requests do
    // not get this far.
    ++r->reprints;
    return Reply(out);
}

// Matches a whole ticket code, with or without its prefix, or a passenger's phone. Typing "ab12c"
// finds KEL-AB12C, but "ab1" does not.
bool matchesSearch(const Reservation& r, const QString& q) {
    const QString upper = q.toUpper();
    if (r.code == upper || r.code == QStringLiteral("KEL-") + upper)
        return true;
    const QString digits = digitsOnly(q);
    // Fewer than 8 digits are not tried as a phone number, so a code that contains a few digits is
    // not mistaken for one.
    if (digits.size() < 8)
        return false;
    // Brings the input to the form in which sell stores phones. If it cannot be normalized, the
    // bare digits are compared as they are.
    const QString phone = normalizePhone(digits).value_or(digits);
    return std::any_of(r.tickets.begin(), r.tickets.end(),
                       [&](const Ticket& t) { return !t.phone.isEmpty() && t.phone == phone; });
}

// Covers counter sales and online bookings alike.
Reply findBookings(Ctx& ctx) {
    const QString q = ctx.query("q").value_or(QString()).trimmed();
    if (q.size() < 4)
        invalid(QStringLiteral("Tapez au moins 4 caractères."));
    QJsonArray out;
    // Walks backwards so that the latest reservations come first, and stops adding at 20 results.
    // Older matches beyond that need a more precise search.
    for (auto it = ctx.store.reservations.rbegin(); it != ctx.store.reservations.rend(); ++it)
        if (!it->cancelled && matchesSearch(*it, q) && out.size() < 20)
            out.append(bookingJson(ctx.store, *it));
    return Reply(out);
}

// Takes the rest owed on a reservation in a single payment and records it in the drawer of the
// agent who collects it.
Reply collect(Ctx& ctx) {
    Store& s = ctx.store;
    // Called for its check alone; the station it returns is not needed here.
    ctx.requireStation();
    Reservation* r = s.reservation(ctx.arg(1));
    if (!r || r->cancelled)
        notFound(QStringLiteral("RESERVATION_NOT_FOUND"),
                 QStringLiteral("Réservation introuvable."));
    const QString method = reqStr(ctx.body, "method");
    if (!isPayMethod(method))
        invalid(QStringLiteral("Moyen de paiement inconnu."));
    const qint64 amount = reqInt(ctx.body, "amount");
    // Tested before the amount, so a reservation already settled gets its own answer instead of a
    // complaint about the sum.
    if (r->balance() < 1)
        fail(409, QStringLiteral("NOTHING_TO_COLLECT"),
             QStringLiteral("Cette réservation est déjà soldée."));
    // Partial payments and overpayments are both refused: with 8000 due and 3000 paid, the one
    // accepted amount is 5000.
    if (amount != r->balance())
        invalid(QStringLiteral("Le montant ne correspond pas au reste à payer."));
    // The money is taken only while the departure is still open. An unknown departure is treated
    // as closed.
    const Departure* d = s.departure(r->departureId);
    if (!d || !isOpen(d->status))
        notLoading();
    // Obtained before paid is changed, so a refusal here leaves the balance as it was.
    CashSession& cash = requireOpenCash(ctx);
    r->paid += amount;
    // The reservation keeps the method of its first payment, while the cash entry below carries
    // the method used this time.
    if (r->method.isEmpty())
        r->method = method;
    addEntry(cash, QStringLiteral("TICKET"), method, amount,
             QStringLiteral("Solde réservation %1").arg(r->code), ctx.now);
    return Reply(receiptsJson(s, *r, false));
}

// Filters first and pages afterwards, so the total count and amount describe all matching sales
// and not just the page returned.
Reply salesHistory(Ctx& ctx) {
    Store& s = ctx.store;
    const QDate from = requireDay(ctx, "from");
    const QDate to = requireDay(ctx, "to");
    const bool station = stationScope(ctx);
    const QString q = ctx.query("q").value_or(QString()).trimmed();
    // Text that is not a number converts to 0 and becomes page 1.
    const qint64 page =
        std::max<qint64>(1, ctx.query("page").value_or(QStringLiteral("1")).toLongLong());
    // Kept between 1 and 100: 500 becomes 100. The default of 20 applies only when the parameter
    // is absent, and unreadable text ends up as 1.
    const qint64 size = std::clamp<qint64>(
        ctx.query("pageSize").value_or(QStringLiteral("20")).toLongLong(), 1, 100);
    std::vector<const Reservation*> rows;
    qint64 amount = 0;
    for (auto it = s.reservations.rbegin(); it != s.reservations.rend(); ++it) {
        const Reservation& r = *it;
        // Both end days are included. The day is the one on which the server recorded the sale, so
        // an offline sale is listed when it arrived, not when it was made.
        if (r.online || r.createdAt.date() < from || r.createdAt.date() > to)
            continue;
        // In station scope an agent with a station gets that station's sales, and one without gets
        // those of all stations. In "me" scope the seller must be the agent.
        if (station ? (ctx.agent->stationId.isEmpty() ? false : r.stationId != ctx.agent->stationId)
                    : r.agentId != ctx.agent->id)
            continue;
        if (!q.isEmpty() && !r.code.contains(q, Qt::CaseInsensitive) &&
            !std::any_of(r.tickets.begin(), r.tickets.end(), [&](const Ticket& t) {
                // The test for digits matters because every text contains the empty one: without
                // it, searching for a name would match every ticket through its phone.
                return t.passengerName.contains(q, Qt::CaseInsensitive) ||
                       (!digitsOnly(q).isEmpty() && t.phone.contains(digitsOnly(q)));
            }))
            continue;
        rows.push_back(&r);
        // Cancelled sales stay in the list, marked as such, but do not count towards the amount.
        if (!r.cancelled)
            amount += r.total;
    }
    QJsonArray items;
    // Page 2 with a size of 20 covers rows 20 to 39. A page past the end gives no items, while the
    // totals are unchanged.
    for (qint64 i = (page - 1) * size; i < qint64(rows.size()) && i < page * size; ++i) {
        const Reservation& r = *rows[size_t(i)];
        // The departure and the agent may be missing, and the fields built from them then fall
        // back to empty or null values.
        const Departure* d = s.departure(r.departureId);
        const Agent* agent = s.agent(r.agentId);
        QJsonArray passengers;
        for (const Ticket& t : r.tickets)
            passengers.append(QJsonObject{{QStringLiteral("seat"), t.seat},
                                          {QStringLiteral("name"), t.passengerName},
                                          {QStringLiteral("destination"), t.destination}});
        items.append(QJsonObject{
            {QStringLiteral("id"), r.id},
            {QStringLiteral("code"), r.code},
            {QStringLiteral("status"),
             r.cancelled ? QStringLiteral("ANNULEE") : QStringLiteral("VALIDE")},
            {QStringLiteral("createdAt"), isoUtc(r.createdAt)},
            {QStringLiteral("departure"),
             QJsonObject{{QStringLiteral("departureAt"), d ? isoUtc(d->departureAt) : QString()},
                         {QStringLiteral("number"), d ? QJsonValue(d->number) : QJsonValue()},
                         {QStringLiteral("mode"), d && d->fillMode
                                                      ? QStringLiteral("REMPLISSAGE")
                                                      : QStringLiteral("HEURE_FIXE")}}},
            {QStringLiteral("free"), r.free},
            {QStringLiteral("passengers"), passengers},
            {QStringLiteral("amount"), r.total},
            {QStringLiteral("reprints"), r.reprints},
            {QStringLiteral("method"), textOrNull(r.method)},
            {QStringLiteral("agent"), agent ? QJsonValue(agent->name) : QJsonValue()},
        });
    }
    return Reply(
        QJsonObject{{QStringLiteral("items"), items},
                    {QStringLiteral("total"), qint64(rows.size())},
                    {QStringLiteral("page"), page},
                    {QStringLiteral("pageSize"), size},
                    {QStringLiteral("totals"), QJsonObject{{QStringLiteral("amount"), amount}}}});
}

// Supplies the choices needed to create a departure, using the same active flags that
// createDeparture checks.
Reply references(Ctx& ctx) {
    Store& s = ctx.store;
    const Station* st = ctx.station();
    QJsonArray routes, buses, drivers, conveyors;
    for (const Route& r : s.routes) {
        // Routes are limited to those leaving the agent's station, or not limited if the agent has
        // none. Buses and staff below are not filtered by station.
        if (!r.active || (st && r.fromId != st->id))
            continue;
        const Station* to = s.station(r.toId);
        QJsonArray stops;
        for (const Stop& stop : r.stops)
            stops.append(QJsonObject{{QStringLiteral("name"), stop.name},
                                     {QStringLiteral("price"), stop.price}});
        routes.append(
            QJsonObject{{QStringLiteral("id"), r.id},
                        {QStringLiteral("to"),
                         QJsonObject{{QStringLiteral("city"), to ? to->city : QString()},
                                     {QStringLiteral("name"), to ? to->name : QString()}}},
                        {QStringLiteral("destinations"), stops},
                        {QStringLiteral("durationMinutes"), r.durationMinutes}});
    }
    for (const Bus& b : s.buses)
        if (b.active)
            buses.append(busJson(s, b));
    // The driver flag decides which list a person joins, and staffId later requires the same flag
    // for the chosen role.
    for (const Staff& p : s.staff)
        if (p.active)
            (p.driver ? drivers : conveyors).append(personJson(p));
    return Reply(QJsonObject{{QStringLiteral("routes"), routes},
                             {QStringLiteral("buses"), buses},
                             {QStringLiteral("drivers"), drivers},
                             {QStringLiteral("conveyors"), conveyors}});
}

// Inactive brokers are left out because sell would refuse them.
Reply brokers(Ctx& ctx) {
    QJsonArray out;
    for (const Broker& b : ctx.store.brokers) {
        if (!b.active)
            continue;
        QJsonArray rates;
        for (const BrokerRate& r : b.rates)
            rates.append(QJsonObject{{QStringLiteral("destination"), r.destination},
                                     {QStringLiteral("price"), r.price}});
        out.append(QJsonObject{{QStringLiteral("id"), b.id},
                               {QStringLiteral("name"), b.name},
                               {QStringLiteral("place"), textOrNull(b.place)},
                               {QStringLiteral("rates"), rates}});
    }
    return Reply(out);
}

// Money comes from cash entries and ticket counts from reservations, so the two need not match.
// Collecting the balance of an online booking adds a ticket entry to the money but nothing to the
// count.
Reply dayReport(Ctx& ctx) {
    Store& s = ctx.store;
    const QDate day = requireDay(ctx, "date");
    const bool station = stationScope(ctx);
    const QString stationId = ctx.agent->stationId;
    // One rule for sessions and reservations: in "me" scope the agent must match, in station scope
    // the station must. An agent without a station sees all stations in the second case.
    auto inScope = [&](const QString& agentId, const QString& entryStation) {
        if (!station)
            return agentId == ctx.agent->id;
        return stationId.isEmpty() || entryStation == stationId;
    };
    // Money comes from the drawers' movements of the day.
    std::vector<CashEntry> entries;
    QHash<QString, std::pair<qint64, qint64>> byAgent; // income, expenses
    for (const CashSession& cs : s.cashSessions) {
        if (!inScope(cs.agentId, cs.stationId))
            continue;
        // The day is tested on the entry and not on the session, so a session that runs past
        // midnight gives each day its own movements.
        for (const CashEntry& e : cs.entries) {
            if (e.createdAt.date() != day)
                continue;
            entries.push_back(e);
            // The names refer into the map, so adding to them updates the agent's figures. An
            // agent seen for the first time starts from two zeros.
            auto& [income, expenses] = byAgent[cs.agentId];
            (e.type == u"DEPENSE" ? expenses : income) += e.amount;
        }
    }
    const CashTotals totals = cashTotals(entries);
    int ticketCount = 0, freeCount = 0;
    for (const Reservation& r : s.reservations)
        if (!r.online && !r.cancelled && r.createdAt.date() == day &&
            inScope(r.agentId, r.stationId)) {
            // Counts tickets, not sales: a free reservation with three tickets adds three to both
            // counters.
            ticketCount += int(r.tickets.size());
            freeCount += r.free ? int(r.tickets.size()) : 0;
        }
    QJsonArray expenseItems, byMethod, departures, agents;
    // The map is sorted by key, which gives the methods a steady alphabetical order in the answer.
    QMap<QString, qint64> methods;
    // Expenses are listed one by one and are not deducted from the method totals, which hold
    // takings alone.
    for (const CashEntry& e : entries) {
        if (e.type == u"DEPENSE")
            expenseItems.append(QJsonObject{{QStringLiteral("label"), textOrNull(e.label)},
                                            {QStringLiteral("amount"), e.amount}});
        else
            methods[e.method] += e.amount;
    }
    for (auto it = methods.cbegin(); it != methods.cend(); ++it)
        byMethod.append(QJsonObject{{QStringLiteral("method"), textOrNull(it.key())},
                                    {QStringLiteral("amount"), it.value()}});
    for (const Departure& d : s.departures) {
        const Route* r = s.route(d.routeId);
        // The filter uses the agent's station whatever the scope, so even a "me" report lists all
        // of that station's departures of the day. Their ticket and revenue figures cover the
        // whole departure, not the agent's share.
        if (d.departureAt.date() != day || !r || (!stationId.isEmpty() && r->fromId != stationId))
            continue;
        const DepStats st = depStats(s, d);
        const Station* to = s.station(r->toId);
        departures.append(QJsonObject{{QStringLiteral("number"), d.number},
                                      {QStringLiteral("to"), to ? to->city : QString()},
                                      {QStringLiteral("bus"), busLabel(s.bus(d.busId))},
                                      {QStringLiteral("status"), depStatusCode(d.status)},
                                      {QStringLiteral("tickets"), st.sold},
                                      {QStringLiteral("amount"), st.revenue},
                                      {QStringLiteral("departureAt"), isoUtc(d.departureAt)}});
    }
    for (const Agent& a : s.agents) {
        const auto it = byAgent.constFind(a.id);
        // An agent with no movement that day is left out of a station report, but the caller's own
        // report still shows them with zeros.
        if (it == byAgent.constEnd() && (station || a.id != ctx.agent->id))
            continue;
        const auto figures = it == byAgent.constEnd() ? std::pair<qint64, qint64>{} : *it;
        agents.append(QJsonObject{{QStringLiteral("name"), a.name},
                                  {QStringLiteral("matricule"), a.matricule},
                                  {QStringLiteral("role"), roleCode(a.role)},
                                  {QStringLiteral("income"), figures.first},
                                  {QStringLiteral("expenses"), figures.second}});
    }
    return Reply(QJsonObject{
        {QStringLiteral("date"), isoDay(day)},
        {QStringLiteral("scope"), station ? QStringLiteral("station") : QStringLiteral("me")},
        {QStringLiteral("tickets"), QJsonObject{{QStringLiteral("count"), ticketCount},
                                                {QStringLiteral("amount"), totals.tickets},
                                                {QStringLiteral("free"), freeCount}}},
        {QStringLiteral("luggage"), QJsonObject{{QStringLiteral("amount"), totals.luggage}}},
        {QStringLiteral("freight"), QJsonObject{{QStringLiteral("amount"), totals.freight}}},
        {QStringLiteral("parcels"), QJsonObject{{QStringLiteral("amount"), totals.parcels}}},
        {QStringLiteral("income"), totals.total()},
        {QStringLiteral("expenses"), QJsonObject{{QStringLiteral("amount"), totals.expenses},
                                                 {QStringLiteral("items"), expenseItems}}},
        {QStringLiteral("byMethod"), byMethod},
        {QStringLiteral("departures"), departures},
        {QStringLiteral("agents"), agents},
    });
}

} // namespace

// Ties each path to its handler and to the roles allowed to call it. The group in a path is what
// the handlers read as ctx.arg(1), so changing a pattern can affect the handler's argument.
void registerOps(Api& api) {
    const RouteOpts anyone{};
    const RouteOpts sellers = forRoles(kSellers);
    // Leaves out Soute and Courrier. A Controleur may send a coach off without being allowed to
    // sell or change its crew.
    const RouteOpts crew =
        forRoles(kSellers | roleBit(Role::Controleur) | roleBit(Role::Direction));
    api.get("/ops/departures", anyone, listDepartures);
    api.post("/ops/departures", sellers, createDeparture);
    api.get("/ops/departures/([^/]+)", anyone, [](Ctx& ctx) {
        return Reply(departureJson(ctx.store, ctx.requireDeparture(ctx.arg(1))));
    });
    api.patch("/ops/departures/([^/]+)", sellers, updateCrew);
    api.get("/ops/departures/([^/]+)/seats", anyone, [](Ctx& ctx) {
        return Reply(seatMapJson(ctx.store, ctx.requireDeparture(ctx.arg(1))));
    });
    api.post("/ops/departures/([^/]+)/depart", crew, markDeparted);
    // A copy, so that the option applies to the sale and collection routes without changing the
    // other seller routes.
    RouteOpts idempotentSellers = sellers;
    idempotentSellers.idempotent = true;
    api.post("/ops/sales", idempotentSellers, sell);
    api.get("/ops/sales", sellers, salesHistory);
    api.post("/ops/reservations/([^/]+)/reprint", sellers, reprint);
    api.get("/ops/reservations", sellers, findBookings);
    api.post("/ops/reservations/([^/]+)/collect", idempotentSellers, collect);
    api.get("/ops/brokers", anyone, brokers);
    api.get("/ops/references", anyone, references);
    api.get("/ops/reports/day", anyone, dayReport);
}

} // namespace standin
