/*
 * Turns the server's boarding answers into records and chooses the French instruction shown to the
 * controller. A Boarding joins the departure, its passengers and its counts. A CheckInResult
 * reuses the passenger and counts readers for its optional parts, and help() then works from the
 * reason, colour and other departure stored by that read. ScannedTicket::of handles the input
 * side, sorting scanned or typed text into a ticket code or a QR payload.
 */
#include "core/models_control.h"

#include <QLocale>

namespace ovra {

using namespace json;
using namespace Qt::StringLiterals;

// A balance that is not sent reads as 0, so that passenger counts as owing nothing.
BoardPassenger BoardPassenger::fromJson(const QJsonObject& o) {
    BoardPassenger p;
    p.ticketId = reqString(o, u"ticketId"_s);
    p.seat = reqString(o, u"seat"_s);
    p.name = reqString(o, u"name"_s);
    p.destination = reqString(o, u"destination"_s);
    p.code = reqString(o, u"code"_s);
    p.online = flag(o, u"online"_s, false);
    p.boarded = flag(o, u"boarded"_s, false);
    p.balance = intOrZero(o, u"balance"_s);
    p.boardedAt = optInstant(o, u"boardedAt"_s);
    optString(o, u"phone"_s); // checked, not kept
    return p;
}

// A 0 can mean "none" or "not sent". The figures are stored as received: absent is not worked out
// from sold and boarded.
BoardCounts BoardCounts::fromJson(const QJsonObject& o) {
    BoardCounts c;
    c.sold = intOrZero(o, u"sold"_s);
    c.boarded = intOrZero(o, u"boarded"_s);
    c.absent = intOrZero(o, u"absent"_s);
    c.free = intOrZero(o, u"free"_s);
    c.capacity = intOrZero(o, u"capacity"_s);
    c.cargoItems = intOrZero(o, u"cargoItems"_s);
    c.cargoLoaded = intOrZero(o, u"cargoLoaded"_s);
    c.parcels = intOrZero(o, u"parcels"_s);
    return c;
}

// The counts come from the server and are not compared with the passenger list.
Boarding Boarding::fromJson(const QJsonObject& o) {
    Boarding b;
    b.departure = readObject(o, u"departure"_s, Departure::fromJson);
    b.passengers = reqList(o, u"passengers"_s, BoardPassenger::fromJson);
    b.counts = readObject(o, u"counts"_s, BoardCounts::fromJson);
    return b;
}

// A reason outranks the colour: vert with BALANCE_DUE still sends the passenger to pay. A reason
// not handled here gets the refusal text, whatever the colour.
QString CheckInResult::help() const {
    if (!reason) {
        // Without a reason the colour decides: a refusal must never read "let them board".
        switch (color) {
        case ScanColor::vert:
            return u"Faites monter le passager."_s;
        case ScanColor::orange:
            return u"Envoyez le passager payer le reste au guichet."_s;
        case ScanColor::rouge:
            break;
        }
        return u"Ticket inconnu ou faux. Envoyez le passager au guichet."_s;
    }
    if (*reason == u"BALANCE_DUE")
        return u"Envoyez le passager payer le reste au guichet."_s;
    if (*reason == u"ALREADY_BOARDED")
        return u"Ce ticket a déjà servi. Vérifiez la personne."_s;
    if (*reason == u"WRONG_DEPARTURE") {
        if (!other)
            return u"Ce ticket est pour un autre départ."_s;
        // Number 12 and city Bouaké give "le Départ 12 vers Bouaké"; without a number the
        // lower-case word is used, as it stands mid-sentence.
        const QString which = other->number ? departureTitle(other->number) : u"départ"_s;
        return u"Ce ticket est pour le "_s + which + u" vers "_s + other->to + u'.';
    }
    return u"Ticket inconnu ou faux. Envoyez le passager au guichet."_s;
}

CheckInResult CheckInResult::fromJson(const QJsonObject& o) {
    CheckInResult r;
    // A text that is neither VERT nor ORANGE becomes rouge, so an unfamiliar verdict is shown as a
    // refusal.
    if (equalsLiteral(o, u"result"_s, u"VERT"_s))
        r.color = ScanColor::vert;
    else if (equalsLiteral(o, u"result"_s, u"ORANGE"_s))
        r.color = ScanColor::orange;
    else
        r.color = ScanColor::rouge;
    r.reason = optString(o, u"reason"_s);
    r.passenger = optRecord(o, u"passenger"_s, BoardPassenger::fromJson);
    r.counts = optRecord(o, u"counts"_s, BoardCounts::fromJson);
    r.other = optRecord(o, u"other"_s, [](const QJsonObject& other) {
        // Filled by position: the order must follow the fields of OtherDeparture.
        return OtherDeparture{reqInstant(other, u"departureAt"_s), optInt(other, u"number"_s),
                              reqString(other, u"to"_s)};
    });
    return r;
}

ControlSummary ControlSummary::fromJson(const QJsonObject& o) {
    ControlSummary s{intOrZero(o, u"boarded"_s), intOrZero(o, u"absent"_s)};
    for (const auto& key : {u"sold"_s, u"headcount"_s, u"gap"_s})
        intOrZero(o, key); // checked, not kept
    return s;
}

ScannedTicket ScannedTicket::of(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    ScannedTicket read;
    // Measured after trimming: 20 characters are still a code, 21 are a QR payload. The fixed
    // French locale keeps upper-casing the same on every machine; under Turkish rules "i" would
    // become a dotted capital.
    if (text.size() > kMaxCode)
        read.qr = text;
    else
        read.code = QLocale(QLocale::French).toUpper(text);
    return read;
}

} // namespace ovra
