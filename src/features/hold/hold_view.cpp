/*
 * Turns the departure, the hold's items and the page's own state into plain values and French
 * labels. The functions keep no state of their own. The footer combines the batch check with the
 * register label, so the button's text and its enabled state come from the same HoldBatch.
 */
#include "features/hold/hold_view.h"

#include "core/format.h"
#include "core/messages.h"
#include "features/departures/departure_visuals.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

HoldPageView holdPageView(const Departure& d) {
    HoldPageView v;
    v.title = u"Bagages & fret · "_s + d.title();
    v.subtitle = d.fromName + u" → "_s + d.toCity + u" · "_s + d.bus.label();
    v.badge = departureBadgeCell(d);
    v.holdTitle = u"Soute · "_s + d.title();
    for (const Destination& dest : d.destinations)
        v.stops.append(dest.name);
    return v;
}

// A found passenger wins over noTicket: with both set, the passenger body is shown and the stop
// choice is hidden.
HoldOwnerView holdOwnerView(bool passengerFound, bool noTicket, bool looking,
                            const std::optional<QString>& lookupError) {
    HoldOwnerView v;
    v.mode = passengerFound ? OwnerMode::passenger
                            : (noTicket ? OwnerMode::noTicket : OwnerMode::ticket);
    v.looking = looking;
    v.error = lookupError;
    v.stopsShown = !passengerFound;
    return v;
}

bool holdBatchValid(const HoldBatch& b) {
    return b.lines > 0 && b.stopChosen && b.ownerName.size() >= 2 && b.phoneValid;
}

// The first unmet condition gives the label, so the order of the tests decides what the agent
// reads: with neither owner nor lines, it asks for the owner. A zero total leaves nothing to
// collect, so the label counts the tags instead.
QString holdRegisterLabel(const HoldBatch& b) {
    if (b.ownerName.size() < 2)
        return u"Indiquez le propriétaire"_s;
    if (!b.phoneValid)
        return msg::fixPhone.toString();
    if (b.lines == 0)
        return u"Ajoutez au moins un bagage"_s;
    if (b.total != 0)
        return u"Encaisser "_s + format::money(b.total) + u" et imprimer"_s;
    return u"Enregistrer et imprimer "_s + QString::number(b.lines) + u" étiquette(s)"_s;
}

HoldFooterView holdFooterView(const HoldBatch& b, bool departureOpen, const HoldRegistration& r) {
    HoldFooterView v;
    v.count = b.lines == 0 ? u"Aucun bagage"_s : QString::number(b.lines) + u" bagage(s)"_s;
    v.total = format::money(b.total);
    v.registerLabel = r.unconfirmed ? u"Renvoyer l’enregistrement"_s : holdRegisterLabel(b);
    v.busy = r.submitting;
    // A locked registration keeps the button enabled even if the batch is no longer valid or the
    // departure has closed, so an unconfirmed attempt can still be sent again.
    v.enabled = (holdBatchValid(b) && departureOpen) || r.locked;
    return v;
}

QString passengerLine(const TicketPassenger& p) {
    QString line = p.code + u" · descend à "_s + p.destination;
    if (p.phone && !p.phone->trimmed().isEmpty())
        line += u" · "_s + format::phone(p.phone);
    return line;
}

// Amounts are added as they stand, not multiplied by the quantity: 2 pieces for 3000 and 1 piece
// for 500 give 3 articles and 3500.
QString holdFigures(const QList<CargoItem>& items) {
    qint64 pieces = 0;
    qint64 amount = 0;
    for (const CargoItem& i : items) {
        pieces += i.quantity;
        amount += i.amount;
    }
    return QString::number(pieces) + u" article(s) · "_s + format::money(amount);
}

QString cargoOwnerLine(const CargoItem& item) {
    QString owner = item.ownerName;
    if (item.seat && !item.seat->isEmpty())
        owner += u" · place "_s + *item.seat;
    return owner + u" · "_s + format::money(item.amount);
}

QString piecesLabel(qint64 quantity, const QString& label) {
    return QString::number(quantity) + u" × "_s + label;
}

} // namespace ovra::features
