// The mail counter: registration, lists, delivery against the withdrawal code,
// cancellation, loading and receiving scans, checks aboard, photos.
#include "cash.h"
#include "server.h"
#include "util.h"
#include "views.h"

#include <algorithm>

namespace standin {

namespace {

// Role masks with one bit per role, combined by OR and handed to forRoles when the routes are
// registered. kLoaders contains kCounter, so whoever works the counter may also load and receive.
constexpr unsigned kCounter = roleBit(Role::Courrier) | roleBit(Role::ChefGare);
constexpr unsigned kLoaders = kCounter | roleBit(Role::Guichet) | roleBit(Role::Soute);
// The third wrong code already answers as locked, because deliver raises the count before
// comparing it. Only setWithdrawalCode brings it back to zero.
constexpr int kMaxWrongCodes = 3;
constexpr int kOverdueDays = 7;

// Finds the parcel named by the first captured part of the path. The result refers to the stored
// parcel, so handlers that write to it change the store directly. The pointer is dereferenced
// right after the null test, which relies on notFound not returning.
Parcel& requireParcel(Ctx& ctx) {
    Parcel* p = ctx.store.parcelByRef(ctx.arg(1));
    if (!p)
        notFound(QStringLiteral("PARCEL_NOT_FOUND"), QStringLiteral("Colis introuvable."));
    return *p;
}

// Marked noreturn because fail leaves the handler; callers go on without a return of their own.
[[noreturn]] void wrongStation() {
    fail(403, QStringLiteral("PARCEL_WRONG_STATION"),
         QStringLiteral("Ce colis n’est pas géré par votre gare."));
}

// Only parcels still waiting at the destination can be overdue. daysTo counts midnights passed,
// not blocks of 24 hours: a parcel that arrived on the 1st gives 7 on the 8th and is not overdue,
// and 8 on the 9th, when it is.
bool overdue(const Parcel& p, const QDateTime& now) {
    return p.status == ParcelStatus::Arrive && p.arrivedAt &&
           p.arrivedAt->daysTo(now) > kOverdueDays;
}

// A parcel may ride a departure when its destination is one of the line's stops.
bool onLine(Store& s, const Parcel& p, const Departure& d) {
    // The parcel must also start where the route starts: one registered at a stop along the way
    // doesn't match. The destination is compared by station id for the terminus but by city for
    // the stops between.
    const Route* r = s.route(d.routeId);
    const Station* to = s.station(p.toId);
    return r && to && r->fromId == p.fromId && (r->toId == to->id || findStop(*r, to->city));
}

// Gives the parcel a new code and makes the former one useless, since salt and hash are both
// replaced. p.code must be set beforehand, as the message quotes it. The clear code is returned
// for registerParcel to print; resendCode ignores it.
QString setWithdrawalCode(Store& s, Parcel& p, const QDateTime& now) {
    QString code = randomDigits(4);
    p.withdrawalSalt = randomBytes(16);
    p.withdrawalHash = hashSecret(p.withdrawalSalt, code);
    // This is also what unlocks a parcel after too many wrong codes.
    p.wrongCodes = 0;
    const Station* to = s.station(p.toId);
    // The simulated SMS gateway is the only place the code is kept in clear.
    s.sms.push_back(Sms{p.recipientPhone,
                        QStringLiteral("%1 : colis %2 pour vous à %3. Code de retrait : %4.")
                            .arg(s.company.name, p.code, to ? to->name : QString(), code),
                        now});
    return code;
}

// Returns the normalised number rather than the typed one, so that registerParcel can compare the
// sender's and recipient's phones as plain strings.
QString requirePhone(const QJsonObject& body, const char* key) {
    const auto phone = normalizePhone(reqStr(body, key));
    if (!phone)
        invalid(QStringLiteral("Numéro de téléphone invalide (10 chiffres)."));
    return *phone;
}

// The length is measured after trimming, so blanks alone don't pass as a name.
QString requireName(const QJsonObject& body, const char* key) {
    QString name = reqStr(body, key).trimmed();
    if (name.size() < 2)
        invalid(QStringLiteral("Nom trop court."));
    return name;
}

// Everything that can be refused is checked on a local Parcel before the store is touched, so a
// refusal leaves no parcel, message or cash entry behind. Only then are the id and code drawn, the
// parcel stored, the withdrawal code set and the payment booked, in that order.
Reply registerParcel(Ctx& ctx) {
    Store& s = ctx.store;
    const Station& from = ctx.requireStation();
    const Station* to = s.station(reqStr(ctx.body, "toStationId"));
    // A closed station is refused like an unknown one, and so is the agent's own. A parcel
    // therefore always has two different ends, which the counts in overview rely on.
    if (!to || !to->active || to->id == from.id)
        invalid(QStringLiteral("Gare de destination inconnue."));
    const auto size = parseParcelSize(reqStr(ctx.body, "size"));
    if (!size)
        invalid(QStringLiteral("Format de colis inconnu."));
    Parcel p;
    p.nature = reqStr(ctx.body, "nature").trimmed();
    if (p.nature.isEmpty())
        invalid(QStringLiteral("Indiquez la nature du colis."));
    p.description = optText(ctx.body, "description").value_or(QString()).trimmed();
    p.declaredValue = optInt(ctx.body, "declaredValue").value_or(0);
    if (p.declaredValue < 0)
        invalid(QStringLiteral("Valeur déclarée invalide."));
    p.senderName = requireName(ctx.body, "senderName");
    p.senderPhone = requirePhone(ctx.body, "senderPhone");
    p.recipientName = requireName(ctx.body, "recipientName");
    p.recipientPhone = requirePhone(ctx.body, "recipientPhone");
    if (p.senderPhone == p.recipientPhone)
        fail(
            422, QStringLiteral("PARCEL_SAME_PHONE"),
            QStringLiteral("L’expéditeur et le destinataire ne peuvent pas avoir le même numéro."));
    const QString payment = reqStr(ctx.body, "payment");
    if (payment != u"PORT_DU" && payment != u"PORT_PAYE")
        invalid(QStringLiteral("Mode de paiement du port inconnu."));
    // With PORT_DU the recipient pays at delivery, so no method is read here and p.method stays
    // empty until deliver sets it.
    p.portDu = payment == u"PORT_DU";
    if (!p.portDu) {
        p.method = reqStr(ctx.body, "method");
        if (!isPayMethod(p.method))
            invalid(QStringLiteral("Moyen de paiement inconnu."));
    }
    if (const auto text = optStr(ctx.body, "sendAfter")) {
        p.sendAfter = parseInstant(*text);
        if (!p.sendAfter)
            invalid(QStringLiteral("Date d’envoi invalide."));
    }
    const auto& grid = s.parcelGrid[from.id];
    // The price comes from the sending station's own grid, by destination and size. A grid without
    // that pair, or an empty one, ends in the refusal below.
    const auto cell = std::find_if(grid.begin(), grid.end(), [&](const GridCell& c) {
        return c.toId == to->id && c.size == *size;
    });
    if (cell == grid.end())
        fail(422, QStringLiteral("PARCEL_RATE_UNKNOWN"),
             QStringLiteral("Pas de tarif courrier pour cette destination et ce format."));
    // Asked for even when the recipient will pay, so a registration needs an open session in
    // either case. It comes before addParcel so that a closed one stops the registration with
    // nothing stored.
    CashSession& cash = requireOpenCash(ctx);

    p.id = s.newId("pc");
    // Codes are random, so a draw may hit one in use; it is repeated until the code is free.
    do
        p.code = randomCode(QStringLiteral("CL-"), 6);
    while (s.parcelByCode.contains(p.code));
    p.fromId = from.id;
    p.toId = to->id;
    p.size = *size;
    p.price = cell->price;
    p.paid = !p.portDu;
    p.agentId = ctx.agent->id;
    p.createdAt = ctx.now;
    // p is moved from here, so the code below uses saved. The withdrawal hash has to be written to
    // that stored parcel, or deliver would have nothing to compare with.
    Parcel& saved = s.addParcel(std::move(p));
    const QString withdrawal = setWithdrawalCode(s, saved, ctx.now);
    // Only carriage paid now enters the drawer; the other kind is booked by deliver.
    if (saved.paid)
        addEntry(cash, QStringLiteral("COLIS"), saved.method, saved.price,
                 QStringLiteral("Colis %1").arg(saved.code), ctx.now);
    QJsonObject out = parcelJson(s, saved);
    // Printed on the sender's receipt; never answered again.
    out.insert(QStringLiteral("withdrawalCode"), withdrawal);
    return Reply(out, 201);
}

// Filters the whole store first and cuts out the page afterwards, so total counts all the matches
// and not just those on the page. The pointers in rows stay good because nothing is added to the
// store in between.
Reply listParcels(Ctx& ctx) {
    Store& s = ctx.store;
    const QString view = ctx.query("view").value_or(QStringLiteral("all"));
    if (view != u"outgoing" && view != u"incoming" && view != u"all")
        invalid(QStringLiteral("Paramètre « view » invalide."));
    std::optional<ParcelStatus> status;
    if (const auto text = ctx.query("status")) {
        status = parseParcelStatus(*text);
        if (!status)
            invalid(QStringLiteral("Paramètre « status » invalide."));
    }
    const QString q = ctx.query("q").value_or(QString()).trimmed();
    const bool onlyOverdue = ctx.query("overdue").value_or(QString()) == u"true";
    // Text that is not a number reads as 0 and is raised to page 1, as are zero and negative
    // pages.
    const qint64 page =
        std::max<qint64>(1, ctx.query("page").value_or(QStringLiteral("1")).toLongLong());
    // The page size is held between 1 and 100: a request for 500 gets 100.
    const qint64 size = std::clamp<qint64>(
        ctx.query("pageSize").value_or(QStringLiteral("20")).toLongLong(), 1, 100);
    // An agent without a station sees the parcels of all stations, since both out and in are then
    // true.
    const QString here = ctx.agent->stationId;
    const QString digits = digitsOnly(q);
    std::vector<const Parcel*> rows;
    // Walks the store backwards, so the parcels stored last come first.
    for (auto it = s.parcels.rbegin(); it != s.parcels.rend(); ++it) {
        const Parcel& p = *it;
        const bool out = here.isEmpty() || p.fromId == here;
        const bool in = here.isEmpty() || p.toId == here;
        // The last test serves the view "all": a parcel that neither leaves from nor goes to this
        // station is dropped whatever the view.
        if ((view == u"outgoing" && !out) || (view == u"incoming" && !in) || (!out && !in))
            continue;
        if ((status && p.status != *status) || (onlyOverdue && !overdue(p, ctx.now)))
            continue;
        // The code is compared as typed and again with hyphens removed on both sides, so "cl4"
        // finds a code starting with "CL-4". Phones are searched only from four digits up; with
        // fewer, nearly any number would match.
        if (!q.isEmpty() && !p.code.contains(q, Qt::CaseInsensitive) &&
            !QString(p.code).remove(u'-').contains(QString(q).remove(u'-'), Qt::CaseInsensitive) &&
            !p.senderName.contains(q, Qt::CaseInsensitive) &&
            !p.recipientName.contains(q, Qt::CaseInsensitive) &&
            !(digits.size() >= 4 &&
              (p.senderPhone.contains(digits) || p.recipientPhone.contains(digits))))
            continue;
        rows.push_back(&p);
    }
    QJsonArray items;
    // Page 3 of size 20 covers indexes 40 to 59. A page past the end starts beyond the last row
    // and gives an empty list, with total unchanged.
    for (qint64 i = (page - 1) * size; i < qint64(rows.size()) && i < page * size; ++i)
        items.append(parcelJson(s, *rows[size_t(i)]));
    return Reply(QJsonObject{{QStringLiteral("items"), items},
                             {QStringLiteral("total"), qint64(rows.size())},
                             {QStringLiteral("page"), page},
                             {QStringLiteral("pageSize"), size}});
}

// Gathers the station's figures in one pass. Because a parcel's two ends differ, it falls under
// the sending half or the receiving half but not both.
Reply overview(Ctx& ctx) {
    const QString here = ctx.requireStation().id;
    qint64 toSend = 0, ready = 0, incoming = 0, inTransitOut = 0, toDeliver = 0, due = 0;
    qint64 late = 0, sentToday = 0, deliveredToday = 0;
    const QDate today = ctx.now.date();
    for (const Parcel& p : ctx.store.parcels) {
        if (p.fromId == here) {
            if (p.status == ParcelStatus::Enregistre) {
                ++toSend;
                // A subset of toSend: parcels with no sending date, or one that has passed.
                ready += !p.sendAfter || *p.sendAfter <= ctx.now ? 1 : 0;
            }
            inTransitOut += p.status == ParcelStatus::Charge ? 1 : 0;
            // Goes by the loading time, not the present status, so a parcel loaded and received on
            // the same day still counts as sent.
            sentToday += p.loadedAt && p.loadedAt->date() == today ? 1 : 0;
        }
        if (p.toId == here) {
            incoming += p.status == ParcelStatus::Charge ? 1 : 0;
            if (p.status == ParcelStatus::Arrive) {
                ++toDeliver;
                // A sum of money, unlike the counters around it: two unpaid parcels at 1500 and
                // 2000 add 3500.
                due += p.portDu && !p.paid ? p.price : 0;
            }
            late += overdue(p, ctx.now) ? 1 : 0;
            deliveredToday += p.deliveredAt && p.deliveredAt->date() == today ? 1 : 0;
        }
    }
    return Reply(QJsonObject{{QStringLiteral("toSend"), toSend},
                             {QStringLiteral("readyToSend"), ready},
                             {QStringLiteral("incoming"), incoming},
                             {QStringLiteral("inTransitOut"), inTransitOut},
                             {QStringLiteral("toDeliver"), toDeliver},
                             {QStringLiteral("dueToCollect"), due},
                             {QStringLiteral("overdue"), late},
                             {QStringLiteral("overdueDays"), kOverdueDays},
                             {QStringLiteral("sentToday"), sentToday},
                             {QStringLiteral("deliveredToday"), deliveredToday}});
}

QJsonObject departureRef(Store& s, const Departure& d) {
    return {{QStringLiteral("id"), d.id},
            {QStringLiteral("number"), d.number},
            {QStringLiteral("departureAt"), isoUtc(d.departureAt)},
            {QStringLiteral("bus"), busLabel(s.bus(d.busId))}};
}

// Lists what is on its way to this station, grouped by departure. A parcel leaves the list as soon
// as scanReceive changes its status. The map is keyed by departure id, so groups come in id order
// and not by time.
Reply arrivals(Ctx& ctx) {
    Store& s = ctx.store;
    const QString here = ctx.requireStation().id;
    std::map<QString, QJsonArray> byDeparture;
    for (const Parcel& p : s.parcels)
        if (p.toId == here && p.status == ParcelStatus::Charge && !p.departureId.isEmpty())
            byDeparture[p.departureId].append(parcelJson(s, p));
    QJsonArray out;
    for (const auto& [id, parcels] : byDeparture) {
        // Each lookup depends on the one before. If the departure is gone its parcels are still
        // listed, with a null departure and an empty name.
        const Departure* d = s.departure(id);
        const Route* r = d ? s.route(d->routeId) : nullptr;
        const Station* from = r ? s.station(r->fromId) : nullptr;
        out.append(QJsonObject{
            {QStringLiteral("departure"), d ? QJsonValue(departureRef(s, *d)) : QJsonValue()},
            {QStringLiteral("from"),
             QJsonObject{{QStringLiteral("name"), from ? from->name : QString()}}},
            {QStringLiteral("parcels"), parcels}});
    }
    return Reply(out);
}

// Keeps received and delivered parcels, which arrivals drops, so the sheet for a departure stays
// whole while its parcels are being scanned in. Only cancelled ones are left out.
Reply arrivalSheet(Ctx& ctx) {
    Store& s = ctx.store;
    const Station& here = ctx.requireStation();
    const Departure& d = ctx.requireDeparture();
    const Route* r = s.route(d.routeId);
    const Station* from = r ? s.station(r->fromId) : nullptr;
    QJsonArray parcels;
    for (const Parcel& p : s.parcels)
        if (p.departureId == d.id && p.toId == here.id && p.status != ParcelStatus::Annule)
            parcels.append(parcelJson(s, p));
    return Reply(QJsonObject{{QStringLiteral("departure"),
                              QJsonObject{{QStringLiteral("number"), d.number},
                                          {QStringLiteral("departureAt"), isoUtc(d.departureAt)},
                                          {QStringLiteral("bus"), busLabel(s.bus(d.busId))},
                                          {QStringLiteral("from"), from ? from->name : QString()}}},
                             {QStringLiteral("station"), here.name},
                             {QStringLiteral("parcels"), parcels}});
}

// Turns grid rows of one destination and size into one entry per destination with its prices by
// size. The map would sort stations by id, so order remembers where each first appeared in the
// grid.
Reply rates(Ctx& ctx) {
    Store& s = ctx.store;
    const QString here = ctx.requireStation().id;
    std::vector<const Station*> order;
    std::map<QString, QJsonObject> prices;
    for (const GridCell& c : s.parcelGrid[here]) {
        const Station* to = s.station(c.toId);
        if (!to || !to->active)
            continue;
        // Must come before the insertion below, which creates the map entry; after it, the test
        // would never find a new station.
        if (!prices.count(c.toId))
            order.push_back(to);
        prices[c.toId].insert(parcelSizeCode(c.size), c.price);
    }
    QJsonArray out;
    for (const Station* to : order)
        out.append(QJsonObject{{QStringLiteral("station"), stationRef(to)},
                               {QStringLiteral("prices"), prices[to->id]}});
    return Reply(out);
}

// Splits the registered parcels that fit this line into those that may leave now and those held
// back by their sending date.
Reply proposal(Ctx& ctx) {
    Store& s = ctx.store;
    const Departure& d = ctx.requireDeparture();
    QJsonArray ready, later;
    qint64 loaded = 0;
    for (const Parcel& p : s.parcels) {
        // Counts parcels ever assigned to the departure and not cancelled, including those
        // received since. The loaded figure in scanCounts covers only those still in transit, so
        // the two can differ once receiving starts.
        if (p.departureId == d.id && p.status != ParcelStatus::Annule)
            ++loaded;
        if (p.status != ParcelStatus::Enregistre || !onLine(s, p, d))
            continue;
        (p.sendAfter && *p.sendAfter > ctx.now ? later : ready).append(parcelJson(s, p));
    }
    return Reply(QJsonObject{{QStringLiteral("ready"), ready},
                             {QStringLiteral("later"), later},
                             {QStringLiteral("loaded"), loaded}});
}

// Recounted from the whole store at each call, so there are no running totals to keep in step.
// toLoad uses the same conditions under which scanLoad accepts a parcel.
QJsonObject scanCounts(Store& s, const Departure& d, const QDateTime& now) {
    qint64 loaded = 0, toLoad = 0;
    for (const Parcel& p : s.parcels) {
        loaded += p.departureId == d.id && p.status == ParcelStatus::Charge ? 1 : 0;
        toLoad += p.status == ParcelStatus::Enregistre && onLine(s, p, d) &&
                          (!p.sendAfter || *p.sendAfter <= now)
                      ? 1
                      : 0;
    }
    return {{QStringLiteral("loaded"), loaded}, {QStringLiteral("toLoad"), toLoad}};
}

// A null parcel becomes JSON null, which is how callers hide one they must not describe.
QJsonObject scanAnswer(const char* result, Store& s, const Parcel* p, QJsonValue counts) {
    return {{QStringLiteral("result"), QLatin1String(result)},
            {QStringLiteral("parcel"), p ? QJsonValue(parcelJson(s, *p)) : QJsonValue()},
            {QStringLiteral("counts"), counts}};
}

// A scan that can't load the parcel is answered with a named result, not an error; only a
// departure closed to loading fails. Scanning the same parcel twice changes nothing the second
// time.
Reply scanLoad(Ctx& ctx) {
    Store& s = ctx.store;
    Departure& d = ctx.requireDeparture();
    if (!isOpen(d.status))
        fail(409, QStringLiteral("DEPARTURE_NOT_LOADING"),
             QStringLiteral("Ce départ n’accepte plus de chargement."));
    Parcel* p = s.parcelByRef(reqStr(ctx.body, "code").trimmed().toUpper());
    // Captures by reference, so it sees p after it is cleared and counts after the parcel has
    // changed: the LOADED answer already includes this parcel.
    const auto answer = [&](const char* result) {
        return Reply(scanAnswer(result, s, p, scanCounts(s, d, ctx.now)));
    };
    if (!p || p->status == ParcelStatus::Annule) {
        p = nullptr;
        return answer("UNKNOWN");
    }
    // Tested ahead of the next check, which would report a repeat scan as a parcel that has left.
    if (p->status == ParcelStatus::Charge && p->departureId == d.id)
        return answer("ALREADY");
    // What remains here is a parcel loaded on another departure, arrived or handed over.
    if (p->status != ParcelStatus::Enregistre)
        return answer("ALREADY_GONE");
    if (!onLine(s, *p, d))
        return answer("WRONG_DEPARTURE");
    if (p->sendAfter && *p->sendAfter > ctx.now)
        return answer("NOT_READY");
    // Status and departure are set together, as arrivals, the counts and checkAboard look at both.
    p->status = ParcelStatus::Charge;
    p->departureId = d.id;
    p->loadedAt = ctx.now;
    return answer("LOADED");
}

// Needs no departure: a parcel in transit is received at its destination whichever bus brought it.
// As in scanLoad, the outcome is a named result, and a repeat scan leaves the first arrival time
// alone.
Reply scanReceive(Ctx& ctx) {
    Store& s = ctx.store;
    const Station& here = ctx.requireStation();
    Parcel* p = s.parcelByRef(reqStr(ctx.body, "code").trimmed().toUpper());
    const auto answer = [&](const char* result) {
        return Reply(scanAnswer(result, s, p, QJsonValue()));
    };
    if (!p || p->status == ParcelStatus::Annule) {
        p = nullptr;
        return answer("UNKNOWN");
    }
    if (p->toId != here.id) {
        // Another station's parcel: its parties and journey are none of this agent's business.
        p = nullptr;
        return answer("WRONG_STATION");
    }
    if (p->status == ParcelStatus::Arrive || p->status == ParcelStatus::Retire)
        return answer("ALREADY");
    if (p->status != ParcelStatus::Charge)
        return answer("NOT_LOADED");
    // These two open the way to deliver and start the overdue count.
    p->status = ParcelStatus::Arrive;
    p->arrivedAt = ctx.now;
    return answer("RECEIVED");
}

// Answers a check on the bus with a colour. VERT is loaded on this departure, ORANGE is registered
// and fits the line but was not scanned in, ROUGE is the rest. It records the time of the check
// and never loads the parcel.
Reply checkAboard(Ctx& ctx) {
    Store& s = ctx.store;
    Departure& d = ctx.requireDeparture();
    Parcel* p = s.parcelByRef(reqStr(ctx.body, "code").trimmed().toUpper());
    QString result = QStringLiteral("ROUGE"), reason;
    if (p && p->status != ParcelStatus::Annule) {
        if (p->departureId == d.id && p->status == ParcelStatus::Charge) {
            result = QStringLiteral("VERT");
            // A second scan stays VERT and only adds a reason; the time of the first check is
            // kept.
            if (p->checkedAt)
                reason = QStringLiteral("ALREADY_CHECKED");
            else
                p->checkedAt = ctx.now;
        } else if (p->status == ParcelStatus::Enregistre && onLine(s, *p, d)) {
            // The sending date is not looked at here, so a parcel scanLoad would call NOT_READY
            // also shows ORANGE.
            result = QStringLiteral("ORANGE");
        } else if (!p->departureId.isEmpty() && p->departureId != d.id) {
            // Other red cases carry no reason and answer null, such as a registered parcel for
            // another line or one from this departure already received.
            reason = QStringLiteral("WRONG_DEPARTURE");
        }
    } else {
        p = nullptr;
    }
    // Counted after the mark is set, so this scan is included. With five aboard and two checked, a
    // first scan of a third gives 3 of 5, and scanning it again still gives 3.
    qint64 onBoard = 0, checked = 0;
    for (const Parcel& x : s.parcels)
        if (x.departureId == d.id && x.status == ParcelStatus::Charge) {
            ++onBoard;
            checked += x.checkedAt ? 1 : 0;
        }
    return Reply(
        QJsonObject{{QStringLiteral("result"), result},
                    {QStringLiteral("reason"), textOrNull(reason)},
                    {QStringLiteral("parcel"), p ? QJsonValue(parcelJson(s, *p)) : QJsonValue()},
                    {QStringLiteral("counts"), QJsonObject{{QStringLiteral("onBoard"), onBoard},
                                                           {QStringLiteral("checked"), checked}}}});
}

// The order of checks decides what costs an attempt: station, status, lock, request fields and
// drawer are settled before the code is compared, so only a wrong code raises the count. Nothing
// about the handover is written until the code has matched.
Reply deliver(Ctx& ctx) {
    Store& s = ctx.store;
    const Station& here = ctx.requireStation();
    Parcel& p = requireParcel(ctx);
    if (p.toId != here.id)
        wrongStation();
    if (p.status == ParcelStatus::Retire)
        fail(409, QStringLiteral("PARCEL_ALREADY_DELIVERED"),
             QStringLiteral("Ce colis a déjà été remis."));
    if (p.status != ParcelStatus::Arrive)
        fail(409, QStringLiteral("PARCEL_NOT_ARRIVED"),
             QStringLiteral("Ce colis n’est pas encore arrivé."));
    // Comes before the comparison, so a locked parcel refuses even the right code until resendCode
    // issues another.
    if (p.wrongCodes >= kMaxWrongCodes)
        fail(423, QStringLiteral("PARCEL_LOCKED"),
             QStringLiteral("Trop de codes erronés : envoyez un nouveau code au destinataire."));
    const QString code = reqStr(ctx.body, "withdrawalCode").trimmed();
    const QString receiver = requireName(ctx.body, "receiverName");
    const QString idNumber = optText(ctx.body, "idNumber").value_or(QString()).trimmed();
    const bool collect = p.portDu && !p.paid;
    QString method;
    // Stays null unless there is money to collect; it is dereferenced below under that same
    // condition.
    CashSession* cash = nullptr;
    if (collect) {
        method = optStr(ctx.body, "method").value_or(QString());
        if (!isPayMethod(method))
            invalid(QStringLiteral("Port dû : indiquez le moyen de paiement."));
        // Checked before the code, so a closed drawer never costs an attempt.
        cash = &requireOpenCash(ctx);
    }
    // The clear code is not stored on the parcel, so the typed one is hashed with the parcel's
    // salt and the hashes are compared.
    if (!sameBytes(hashSecret(p.withdrawalSalt, code), p.withdrawalHash)) {
        // The count goes up before fail leaves the handler. From zero, the first and second wrong
        // codes give 1 and 2 and answer 422; the third gives 3 and answers 423.
        if (++p.wrongCodes >= kMaxWrongCodes)
            fail(
                423, QStringLiteral("PARCEL_LOCKED"),
                QStringLiteral("Trop de codes erronés : envoyez un nouveau code au destinataire."));
        fail(422, QStringLiteral("WITHDRAWAL_CODE_INVALID"),
             QStringLiteral("Code de retrait incorrect."));
    }
    p.status = ParcelStatus::Retire;
    p.deliveredAt = ctx.now;
    p.deliveredTo = receiver;
    p.deliveredToIdNumber = idNumber;
    // collect was worked out before the status changed and must be used here as it was. A parcel
    // paid at registration keeps its first method and adds no second entry.
    if (collect) {
        p.paid = true;
        p.method = method;
        addEntry(*cash, QStringLiteral("COLIS"), method, p.price,
                 QStringLiteral("Port dû %1").arg(p.code), ctx.now);
    }
    return Reply(parcelJson(s, p));
}

// Possible only at the sending station and only before loading. All checks, including the
// drawer's, come before the first change, so a refused cancellation leaves the parcel registered
// and paid.
Reply cancel(Ctx& ctx) {
    Store& s = ctx.store;
    const Station& here = ctx.requireStation();
    Parcel& p = requireParcel(ctx);
    const QString reason = reqStr(ctx.body, "reason").trimmed();
    if (reason.size() < 3)
        invalid(QStringLiteral("Indiquez le motif de l’annulation."));
    if (p.fromId != here.id)
        wrongStation();
    if (p.status != ParcelStatus::Enregistre)
        fail(409, QStringLiteral("PARCEL_NOT_CANCELLABLE"),
             QStringLiteral("Ce colis est déjà parti : impossible de l’annuler."));
    // A parcel the recipient was to pay for has brought in nothing yet, so it needs no refund and
    // no open drawer.
    if (p.paid) {
        // The carriage goes back to the sender out of this drawer.
        CashSession& cash = requireOpenCash(ctx);
        // Only a refund in cash is limited by what the drawer should hold: a price of 3000 against
        // 2500 is refused, against 3000 it passes. Mobile money skips the test.
        if (!isMobileMoney(p.method) && p.price > expectedCash(cash))
            fail(409, QStringLiteral("CASH_INSUFFICIENT"),
                 QStringLiteral("Pas assez d’espèces dans la caisse."));
        // Booked as an expense under the method first used, so that the refund goes out the way
        // the payment came in.
        addEntry(cash, QStringLiteral("DEPENSE"), p.method, p.price,
                 QStringLiteral("Remboursement colis %1").arg(p.code), ctx.now);
        p.paid = false;
    }
    p.status = ParcelStatus::Annule;
    p.cancelledAt = ctx.now;
    p.cancelReason = reason;
    return Reply(parcelJson(s, p));
}

// Works from registration until handover, and for a locked parcel it is the way out. Either end of
// the journey may ask, as may an agent without a station. The answer leaves the code out: it goes
// to the recipient's phone alone.
Reply resendCode(Ctx& ctx) {
    Parcel& p = requireParcel(ctx);
    if (p.status == ParcelStatus::Retire || p.status == ParcelStatus::Annule)
        fail(409, QStringLiteral("PARCEL_CLOSED"),
             QStringLiteral("Ce colis n’attend plus de retrait."));
    const QString here = ctx.agent->stationId;
    if (!here.isEmpty() && here != p.fromId && here != p.toId)
        wrongStation();
    setWithdrawalCode(ctx.store, p, ctx.now);
    return Reply(parcelJson(ctx.store, p));
}

} // namespace

// Binds the handlers to their paths and states which roles may call each. Reading is mostly open
// to anyone, while changes carry a role mask.
void registerParcels(Api& api) {
    const RouteOpts anyone{};
    const RouteOpts counter = forRoles(kCounter);
    // A registration takes money and sends an SMS: a repeat under its key answers the first.
    RouteOpts registration = counter;
    registration.idempotent = true;
    RouteOpts photo = forRoles(kCounter);
    // The body is an image, which the handler gets through requireJpeg and not from ctx.body.
    photo.rawBody = true;
    api.get("/ops/parcels", anyone, listParcels);
    api.post("/ops/parcels", registration, registerParcel);
    api.get("/ops/parcels/overview", anyone, overview);
    api.get("/ops/parcels/rates", anyone, rates);
    api.get("/ops/parcels/arrivals", anyone, arrivals);
    api.get("/ops/parcels/arrivals/([^/]+)", anyone, arrivalSheet);
    api.post("/ops/parcels/receive", forRoles(kLoaders), scanReceive);
    api.put("/ops/parcels/([^/]+)/photo", photo, [](Ctx& ctx) {
        // The parcel is looked up first, so an unknown one is refused before the image is
        // examined. A new photo replaces the former one.
        Parcel& p = requireParcel(ctx);
        p.photo = requireJpeg(ctx);
        return Reply(QJsonObject{{QStringLiteral("id"), p.id}, {QStringLiteral("hasPhoto"), true}});
    });
    api.get("/ops/parcels/([^/]+)/photo", anyone,
            [](Ctx& ctx) { return photoReply(requireParcel(ctx).photo); });
    api.post("/ops/parcels/(.+)/deliver", counter, deliver);
    api.post("/ops/parcels/(.+)/cancel", counter, cancel);
    api.post("/ops/parcels/(.+)/resend-code", counter, resendCode);
    // This pattern takes slashes too and so also fits overview, rates, arrivals and photo paths.
    // It is registered after them, and a new fixed path under /ops/parcels belongs above it.
    api.get("/ops/parcels/(.+)", anyone,
            [](Ctx& ctx) { return Reply(parcelJson(ctx.store, requireParcel(ctx))); });
    api.get("/ops/departures/([^/]+)/parcels/proposal", anyone, proposal);
    api.get("/ops/departures/([^/]+)/parcels", anyone, [](Ctx& ctx) {
        const Departure& d = ctx.requireDeparture();
        QJsonArray out;
        // The same filter as the loaded figure in proposal: parcels already received or handed
        // over stay on the departure's list.
        for (const Parcel& p : ctx.store.parcels)
            if (p.departureId == d.id && p.status != ParcelStatus::Annule)
                out.append(parcelJson(ctx.store, p));
        return Reply(out);
    });
    api.post("/ops/departures/([^/]+)/parcels/load", forRoles(kLoaders), scanLoad);
    api.post("/ops/departures/([^/]+)/parcels/check", forRoles(kDoor), checkAboard);
}

} // namespace standin
