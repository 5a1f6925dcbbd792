/*
 * Turns the server's answers for the mail counter into typed records and derives a few things from
 * them, such as the line shown after a scan or the parcels missing from a coach. Parcel::fromJson
 * is the shared piece: checks, scans, arrivals, proposals and arrival sheets read their parcels
 * through it. The route sheet has flatter rows of its own, read by small lambdas. Prices are read
 * from an ordered document instead of a QJsonObject, because their order matters. MailOverview
 * converts nothing up front and reads a counter from the raw object when it is asked for.
 */
#include "core/models_mail.h"

#include "core/format.h"

#include <algorithm>

#include <QJsonDocument>
#include <QRegularExpression>

namespace ovra {

using namespace json;
using namespace Qt::StringLiterals;

// An unknown state is read as enregistre, so Parcel::isOpen counts that parcel as open and
// ArrivalSheet::received lists it.
ParcelStatus ParcelStatus::parse(const QString& code) {
    return fromCode(code).value_or(ParcelStatus::enregistre);
}

ParcelSize ParcelSize::parse(const QString& code) {
    return fromCode(code).value_or(ParcelSize::moyen);
}

// The status and size keys go through reqString before parse: parse forgives only an unknown text.
Parcel Parcel::fromJson(const QJsonObject& o) {
    Parcel p;
    p.id = reqString(o, u"id"_s);
    p.code = reqString(o, u"code"_s);
    p.status = ParcelStatus::parse(reqString(o, u"status"_s));
    p.size = ParcelSize::parse(reqString(o, u"size"_s));
    p.nature = reqString(o, u"nature"_s);
    p.description = optString(o, u"description"_s);
    p.declaredValue = intOrZero(o, u"declaredValue"_s);
    p.price = intOrZero(o, u"price"_s);
    // Read together with paid. With PORT_DU, paid false and a price of 2000, dueOnDelivery is true
    // and refundOnCancel gives 0; once paid is true, dueOnDelivery is false and refundOnCancel
    // gives 2000.
    p.portDu = equalsLiteral(o, u"payment"_s, u"PORT_DU"_s);
    p.paid = flag(o, u"paid"_s, false);
    p.from = readObject(o, u"from"_s, StationRef::fromJson);
    p.to = readObject(o, u"to"_s, StationRef::fromJson);
    const QJsonObject sender = reqObject(o, u"sender"_s);
    within(u"sender"_s, [&] {
        p.senderName = reqString(sender, u"name"_s);
        p.senderPhone = reqString(sender, u"phone"_s);
    });
    const QJsonObject recipient = reqObject(o, u"recipient"_s);
    within(u"recipient"_s, [&] {
        p.recipientName = reqString(recipient, u"name"_s);
        p.recipientPhone = reqString(recipient, u"phone"_s);
    });
    // Without a departure object the three departure fields stay empty and the parcel is still
    // read.
    if (const auto departure = optObject(o, u"departure"_s)) {
        within(u"departure"_s, [&] {
            p.departureId = optString(*departure, u"id"_s);
            p.departureNumber = optInt(*departure, u"number"_s);
            p.departureBus = optString(*departure, u"bus"_s);
            optInstant(*departure, u"departureAt"_s); // checked, not kept
        });
    }
    p.createdAt = reqInstant(o, u"createdAt"_s);
    p.loadedAt = optInstant(o, u"loadedAt"_s);
    p.arrivedAt = optInstant(o, u"arrivedAt"_s);
    p.deliveredAt = optInstant(o, u"deliveredAt"_s);
    p.deliveredTo = optString(o, u"deliveredTo"_s);
    p.locked = flag(o, u"locked"_s, false);
    p.company = optString(o, u"company"_s).value_or(u""_s);
    p.withdrawalCode = optString(o, u"withdrawalCode"_s);
    p.sendAfter = optInstant(o, u"sendAfter"_s);
    p.checkedAt = optInstant(o, u"checkedAt"_s);
    p.cancelledAt = optInstant(o, u"cancelledAt"_s);
    p.cancelReason = optString(o, u"cancelReason"_s);
    p.deliveredToIdNumber = optString(o, u"deliveredToIdNumber"_s);
    p.hasPhoto = flag(o, u"hasPhoto"_s, false);
    p.overdue = flag(o, u"overdue"_s, false);
    return p;
}

// Trimming and upper-casing come first, so " cl-7k2m9p " gives "CL-7K2M9P". The result has the
// hyphen whether or not it was typed, so both spellings lead to the same code.
std::optional<QString> parcelCodeIn(const QString& text) {
    // Compiled once and kept between calls. Group 1 holds the hyphen or an empty text, which is
    // how the code below knows whether it was typed; the anchors refuse a code inside a longer
    // text.
    static const QRegularExpression pattern(u"^CL(-?)([0-9A-Z]{6})$"_s);
    const QRegularExpressionMatch m = pattern.match(text.trimmed().toUpper());
    if (!m.hasMatch())
        return std::nullopt;
    const QString six = m.captured(2);
    const bool hasDigit = std::any_of(six.begin(), six.end(), [](QChar c) { return c.isDigit(); });
    // Letters the codes are never drawn with: without the hyphen, a name ("Clarisse").
    const bool nameLetter = std::any_of(six.begin(), six.end(), [](QChar c) {
        return c == u'I' || c == u'L' || c == u'O' || c == u'U';
    });
    // All three conditions are needed to refuse. "Clarisse" leaves ARISSE, with no hyphen, no
    // digit and an I: refused. "cl-arisse" passes by its hyphen, "clar1sse" by its digit, and
    // "clabcdef" because it has none of the four letters.
    if (m.capturedLength(1) == 0 && !hasDigit && nameLetter)
        return std::nullopt;
    return u"CL-"_s + six;
}

ParcelCheck ParcelCheck::fromJson(const QJsonObject& o) {
    ParcelCheck c;
    c.result = reqString(o, u"result"_s);
    c.reason = optString(o, u"reason"_s);
    c.parcel = optRecord(o, u"parcel"_s, Parcel::fromJson);
    // The counts are required here, while ParcelScan::fromJson accepts an answer without them.
    const QJsonObject counts = reqObject(o, u"counts"_s);
    within(u"counts"_s, [&] {
        c.onBoard = intOrZero(counts, u"onBoard"_s);
        c.checked = intOrZero(counts, u"checked"_s);
    });
    return c;
}

bool ParcelScan::ok() const {
    return result == u"LOADED" || result == u"RECEIVED";
}

// The parcel's own code is preferred to the scanned text, which serves only when the answer has no
// parcel. The results are compared one by one, so a new one needs its own branch here, and a place
// in ok() if it means success.
QString ParcelScan::message(const QString& scannedCode) const {
    const QString code = parcel ? parcel->code : scannedCode;
    const QString to = parcel ? parcel->to.city : u"—"_s;
    const QString from = parcel ? parcel->from.city : u"—"_s;
    if (result == u"LOADED")
        return u"Chargé : "_s + code + u" pour "_s + to;
    if (result == u"RECEIVED")
        return u"Reçu : "_s + code + u" de "_s + from;
    if (result == u"ALREADY")
        return code + u" est déjà enregistré"_s;
    if (result == u"ALREADY_GONE")
        return code + u" est déjà parti sur un autre car"_s;
    if (result == u"WRONG_DEPARTURE")
        return code + u" va à "_s + to + u" : pas sur cette ligne"_s;
    if (result == u"NOT_READY") {
        QString line = code + u" ne part pas avant "_s;
        if (parcel && parcel->sendAfter)
            line += format::dateTime(*parcel->sendAfter);
        return line;
    }
    if (result == u"WRONG_STATION")
        return code + u" n’est pas pour cette gare"_s;
    // Reached by every result not named above, including one the server may add later.
    return u"Étiquette inconnue ou colis annulé"_s;
}

ParcelScan ParcelScan::fromJson(const QJsonObject& o) {
    ParcelScan s;
    s.result = reqString(o, u"result"_s);
    s.parcel = optRecord(o, u"parcel"_s, Parcel::fromJson);
    if (const auto counts = optObject(o, u"counts"_s)) {
        within(u"counts"_s, [&] {
            optInt(*counts, u"loaded"_s); // checked, not kept
            optInt(*counts, u"toLoad"_s);
        });
    }
    return s;
}

ParcelArrival ParcelArrival::fromJson(const QJsonObject& o) {
    ParcelArrival a;
    if (const auto departure = optObject(o, u"departure"_s)) {
        within(u"departure"_s, [&] {
            a.departureId = optString(*departure, u"id"_s);
            a.number = optInt(*departure, u"number"_s);
            a.departureAt = optInstant(*departure, u"departureAt"_s);
            a.bus = optString(*departure, u"bus"_s);
        });
    }
    // Only the station's name is kept from the "from" object. It is required, unlike the departure
    // above.
    a.fromName =
        readObject(o, u"from"_s, [](const QJsonObject& f) { return reqString(f, u"name"_s); });
    a.parcels = reqList(o, u"parcels"_s, Parcel::fromJson);
    return a;
}

ParcelDestination ParcelDestination::fromJson(const json::Ordered& o) {
    // Checked first because toObject() turns a value that is not an object into an empty one, and
    // the error would then be about a missing station.
    if (!o.isObject())
        throw FormatError(QString(), u"expected an object"_s);
    const QJsonObject plain = o.toValue().toObject();
    ParcelDestination d;
    d.station = readObject(plain, u"station"_s, StationRef::fromJson);
    // The result is dropped, but the call must stay before the loop, which dereferences
    // member("prices") without testing it.
    reqObject(plain, u"prices"_s); // present, an object
    // The members in the answer's order: a later one for the same size replaces the earlier.
    for (const auto& member : o.member(u"prices"_s)->members()) {
        const QString& key = member.first;
        // A size priced null has no price: it is not offered, as a size left out is not (a
        // price of 0 would be a parcel carried for nothing).
        if (member.second.toValue().isNull())
            continue;
        // The value is wrapped in an object of one member so that intOrZero can read it under its
        // own key. {"PETIT": 1500, "GRAND": null} ends as a single entry, petit at 1500.
        QJsonObject one;
        one.insert(key, member.second.toValue());
        const qint64 price = within(u"prices"_s, [&] { return intOrZero(one, key); });
        // An unknown key becomes moyen, so it shares its entry with "MOYEN".
        d.prices.insert(ParcelSize::parse(key), price);
    }
    return d;
}

// Goes back through text so that one reader serves both forms. The prices then follow the sorted
// keys: ENVELOPPE, GRAND, MOYEN, PETIT, TRES_GRAND.
ParcelDestination ParcelDestination::fromJson(const QJsonObject& o) {
    return fromJson(Ordered::parse(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

QList<ParcelDestination> ParcelDestination::listFromJson(const QByteArray& answer) {
    const Ordered doc = Ordered::parse(answer);
    if (!doc.isArray())
        throw FormatError(QString(), u"expected an array"_s);
    QList<ParcelDestination> out;
    out.reserve(qsizetype(doc.items().size()));
    for (std::size_t i = 0; i < doc.items().size(); ++i) {
        const QString where = u'[' + QString::number(i) + u']';
        // Tested here as well as in fromJson so that the error carries the position, counted from
        // 0: "[2]" is the third destination.
        if (!doc.items()[i].isObject())
            throw FormatError(where, u"not an object"_s);
        out.append(within(where, [&] { return fromJson(doc.items()[i]); }));
    }
    return out;
}

// The split between ready and later is taken from the answer; sendAfter is not compared with the
// clock here.
ParcelProposal ParcelProposal::fromJson(const QJsonObject& o) {
    ParcelProposal p;
    p.ready = reqList(o, u"ready"_s, Parcel::fromJson);
    p.later = reqList(o, u"later"_s, Parcel::fromJson);
    p.loaded = intOrZero(o, u"loaded"_s);
    return p;
}

// The departure is required here, with only its number optional, and its "from" is a plain text,
// where ParcelArrival reads an object.
ArrivalSheet ArrivalSheet::fromJson(const QJsonObject& o) {
    ArrivalSheet s;
    const QJsonObject departure = reqObject(o, u"departure"_s);
    within(u"departure"_s, [&] {
        s.number = optInt(departure, u"number"_s);
        s.departureAt = reqInstant(departure, u"departureAt"_s);
        s.bus = reqString(departure, u"bus"_s);
        s.from = reqString(departure, u"from"_s);
    });
    s.station = reqString(o, u"station"_s);
    s.parcels = reqList(o, u"parcels"_s, Parcel::fromJson);
    return s;
}

// The exact complement of missing(): the two tests must stay opposite so that each parcel falls in
// one list only. Of five parcels with two in charge, three are received and two missing. A
// cancelled parcel counts as received.
QList<Parcel> ArrivalSheet::received() const {
    QList<Parcel> out;
    for (const Parcel& p : parcels)
        if (p.status != ParcelStatus::charge)
            out.append(p);
    return out;
}

QList<Parcel> ArrivalSheet::missing() const {
    QList<Parcel> out;
    for (const Parcel& p : parcels)
        if (p.status == ParcelStatus::charge)
            out.append(p);
    return out;
}

// Like the getters below, reads raw again at each call, so a wrong value throws where the counter
// is used, not when the answer arrives.
qint64 MailOverview::toSend() const {
    return intOrZero(raw, u"toSend"_s);
}
qint64 MailOverview::readyToSend() const {
    return intOrZero(raw, u"readyToSend"_s);
}
qint64 MailOverview::incoming() const {
    return intOrZero(raw, u"incoming"_s);
}
qint64 MailOverview::inTransitOut() const {
    return intOrZero(raw, u"inTransitOut"_s);
}
qint64 MailOverview::toDeliver() const {
    return intOrZero(raw, u"toDeliver"_s);
}
qint64 MailOverview::dueToCollect() const {
    return intOrZero(raw, u"dueToCollect"_s);
}
qint64 MailOverview::overdue() const {
    return intOrZero(raw, u"overdue"_s);
}
qint64 MailOverview::overdueDays() const {
    return intOrZero(raw, u"overdueDays"_s);
}
qint64 MailOverview::sentToday() const {
    return intOrZero(raw, u"sentToday"_s);
}
qint64 MailOverview::deliveredToday() const {
    return intOrZero(raw, u"deliveredToday"_s);
}

DepartureSheet DepartureSheet::fromJson(const QJsonObject& o) {
    DepartureSheet s;
    s.departure = readObject(o, u"departure"_s, Departure::fromJson);
    s.passengers = reqList(o, u"passengers"_s, [](const QJsonObject& p) {
        PassengerRow r;
        r.seat = reqString(p, u"seat"_s);
        r.name = reqString(p, u"name"_s);
        r.phone = optString(p, u"phone"_s);
        r.destination = reqString(p, u"destination"_s);
        r.code = reqString(p, u"code"_s);
        // Required, as are the other booleans of these rows: an answer that leaves one out is
        // refused, where Parcel::fromJson passes false as a default.
        r.online = reqBool(p, u"online"_s);
        r.paid = reqBool(p, u"paid"_s);
        r.fare = intOrZero(p, u"fare"_s);
        return r;
    });
    s.cargo = reqList(o, u"cargo"_s, [](const QJsonObject& c) {
        CargoRow r;
        r.code = reqString(c, u"code"_s);
        r.freight = equalsLiteral(c, u"kind"_s, u"FRET"_s);
        r.label = reqString(c, u"label"_s);
        r.quantity = intOrZero(c, u"quantity"_s);
        r.amount = intOrZero(c, u"amount"_s);
        r.destination = reqString(c, u"destination"_s);
        r.owner = reqString(c, u"owner"_s);
        r.loaded = reqBool(c, u"loaded"_s);
        return r;
    });
    s.parcels = reqList(o, u"parcels"_s, [](const QJsonObject& p) {
        ParcelRow r;
        r.code = reqString(p, u"code"_s);
        r.destination = reqString(p, u"destination"_s);
        // Goes through the enum to get the label, so "TRES_GRAND" is kept as "Très grand" and an
        // unknown code as "Moyen".
        r.size = ParcelSize::parse(reqString(p, u"size"_s)).label();
        r.nature = reqString(p, u"nature"_s);
        r.recipient = reqString(p, u"recipient"_s);
        r.recipientPhone = reqString(p, u"recipientPhone"_s);
        r.portDu = equalsLiteral(p, u"payment"_s, u"PORT_DU"_s);
        r.paid = reqBool(p, u"paid"_s);
        r.price = intOrZero(p, u"price"_s);
        return r;
    });
    s.byDestination = reqList(o, u"byDestination"_s, [](const QJsonObject& d) {
        // Filled by position: the values must follow the order of DestinationRow's fields. The
        // three counts share a type, so swapping two would still compile.
        return DestinationRow{reqString(d, u"destination"_s), intOrZero(d, u"passengers"_s),
                              intOrZero(d, u"cargo"_s), intOrZero(d, u"parcels"_s)};
    });
    // Taken from the answer, not summed from the rows read above: changing or filtering the rows
    // leaves these figures as they are.
    s.totals = readObject(o, u"totals"_s, [](const QJsonObject& t) {
        Totals x;
        x.passengers = intOrZero(t, u"passengers"_s);
        x.tickets = intOrZero(t, u"tickets"_s);
        x.cargoItems = intOrZero(t, u"cargoItems"_s);
        x.cargo = intOrZero(t, u"cargo"_s);
        x.parcels = intOrZero(t, u"parcels"_s);
        x.parcelsPrepaid = intOrZero(t, u"parcelsPrepaid"_s);
        x.parcelsDue = intOrZero(t, u"parcelsDue"_s);
        return x;
    });
    s.generatedAt = reqInstant(o, u"generatedAt"_s);
    return s;
}

} // namespace ovra
