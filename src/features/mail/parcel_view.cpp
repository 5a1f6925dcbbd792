/*
 * Computes everything the parcel page displays as one value, from a parcel and the identifier of
 * the agent's station. ParcelView::of is the entry point: it gathers the badges, the permitted
 * actions, the two panels of labelled rows and the journey steps. Nothing here touches a widget or
 * keeps state, so equal inputs give equal views. A row without data is left out rather than shown
 * blank, and its label must match the fixed lists that name the rows of each panel.
 */
#include "features/mail/parcel_view.h"

#include "core/format.h"
#include "core/theme/icons.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

namespace {

// Rows are appended in the order of kParcelLabels, with the same label texts. Adding, renaming or
// moving a row means changing both places.
KeyLines parcelLinesOf(const Parcel& p) {
    KeyLines lines;
    lines.append({u"Trajet"_s, p.from.name + u" → "_s + p.to.name});
    lines.append({u"Taille"_s, p.size.label() + u" · "_s + p.size.hint()});
    lines.append({u"Nature"_s, p.nature});
    if (p.description && !p.description->isEmpty())
        lines.append({u"Contenu"_s, *p.description});
    // Zero means nothing was declared, so no row is made; the price row below has no such test and
    // also shows a zero amount.
    if (p.declaredValue > 0)
        lines.append({u"Valeur déclarée"_s, format::money(p.declaredValue)});
    lines.append({u"Tarif"_s,
                  format::money(p.price) + u" · "_s + (p.portDu ? u"port dû"_s : u"port payé"_s)});
    if (p.sendAfter)
        lines.append({u"Départ"_s, u"pas avant le "_s + format::dateTime(*p.sendAfter)});
    // The number decides whether the row exists, while a missing bus only becomes a dash:
    // departure 12 without a bus reads "Départ 12 · car —".
    if (p.departureNumber)
        lines.append({u"Car"_s, u"Départ "_s + QString::number(*p.departureNumber) + u" · car "_s +
                                    p.departureBus.value_or(u"—"_s)});
    // The check row exists only while the parcel is on the road; without a check time it says that
    // the scan is still awaited, and it goes away on arrival.
    if (p.status == ParcelStatus::charge)
        lines.append({u"Contrôle"_s, p.checkedAt ? u"Vu à bord à "_s + format::time(*p.checkedAt)
                                                 : u"Pas encore scanné par le contrôleur"_s});
    if (p.cancelReason)
        lines.append({u"Annulé"_s,
                      *p.cancelReason + (p.cancelledAt ? u" · "_s + format::dateTime(*p.cancelledAt)
                                                       : QString())});
    return lines;
}

KeyLines contactLinesOf(const Parcel& p) {
    KeyLines lines;
    lines.append({u"Destinataire"_s, p.recipientName + u" · "_s + format::phone(p.recipientPhone)});
    lines.append({u"Expéditeur"_s, p.senderName + u" · "_s + format::phone(p.senderPhone)});
    if (p.deliveredTo)
        lines.append({u"Remis à"_s, *p.deliveredTo + (p.deliveredToIdNumber
                                                          ? u" · pièce "_s + *p.deliveredToIdNumber
                                                          : QString())});
    return lines;
}

// Builds the four steps in journey order from their timestamps, then derives each state from which
// timestamps are present. The parcel's status is not consulted.
QList<ParcelView::Step> stepsOf(const Parcel& p) {
    using Step = ParcelView::Step;
    const QString loaded = p.departureNumber
                               ? u"Chargé · départ "_s + QString::number(*p.departureNumber) +
                                     u" · car "_s + p.departureBus.value_or(u"—"_s)
                               : u"Chargé sur un car"_s;
    QList<Step> out = {
        {.icon = icons::newParcel, .title = u"Enregistré à "_s + p.from.name, .at = p.createdAt},
        {.icon = icons::parcelLoaded, .title = loaded, .at = p.loadedAt},
        {.icon = icons::parcelArrived,
         .title = u"Arrivé à "_s + p.to.name,
         .at = p.arrivedAt,
         .note = p.arrivedAt ? u"Destinataire prévenu par SMS"_s : QString()},
        {.icon = icons::parcelDelivered,
         .title = u"Remis"_s + (p.deliveredTo ? u" à "_s + *p.deliveredTo : u" au destinataire"_s),
         .at = p.deliveredAt},
    };
    bool currentSeen = false;
    // With creation and loading times but no arrival, the states are done, done, current, later. A
    // step that has its own time stays done even if an earlier one has none.
    for (Step& s : out) {
        const bool done = s.at && s.at->isValid();
        // A present but invalid date is treated as missing and cleared, so a step that is not done
        // carries no time.
        if (!done)
            s.at.reset();
        // The first step not done is the current one.
        s.state = done          ? ParcelView::StepState::done
                  : currentSeen ? ParcelView::StepState::later
                                : ParcelView::StepState::current;
        currentSeen = currentSeen || !done;
    }
    return out;
}

} // namespace

const QStringList ParcelView::kParcelLabels = {
    u"Trajet"_s, u"Taille"_s, u"Nature"_s, u"Contenu"_s,  u"Valeur déclarée"_s,
    u"Tarif"_s,  u"Départ"_s, u"Car"_s,    u"Contrôle"_s, u"Annulé"_s};
const QStringList ParcelView::kContactLabels = {u"Destinataire"_s, u"Expéditeur"_s, u"Remis à"_s};

ParcelActions ParcelActions::of(const Parcel& p, const QString& station) {
    ParcelActions a;
    // The empty test keeps an agent without a station from matching a parcel whose own station
    // identifier is empty.
    const bool atOrigin = !station.isEmpty() && p.from.id == station;
    const bool atDestination = !station.isEmpty() && p.to.id == station;
    // Reception also needs a departure identifier; a parcel marked as loaded but tied to no
    // departure cannot be received from here.
    a.receive = atDestination && p.status == ParcelStatus::charge && p.departureId.has_value();
    a.deliver = atDestination && p.status == ParcelStatus::arrive;
    // A lock leaves the delivery action present but disabled, so deliver and deliverEnabled differ
    // only for a locked parcel.
    a.deliverEnabled = a.deliver && !p.locked;
    a.menu = p.isOpen();
    // Before departure only the origin station may issue a new code; once the parcel has moved on
    // and is still open, the station no longer matters.
    a.newCode = p.isOpen() && (p.status != ParcelStatus::enregistre || atOrigin);
    a.cancel = atOrigin && p.status == ParcelStatus::enregistre;
    return a;
}

ParcelView ParcelView::of(const Parcel& p, const QString& agentStationId) {
    ParcelView v;
    v.title = p.code;
    v.subtitle =
        p.from.city + u" → "_s + p.to.city + u" · enregistré le "_s + format::dateTime(p.createdAt);
    v.status = statusLook(p.status);
    v.payment = paymentLook(p);
    v.can = ParcelActions::of(p, agentStationId);
    if (p.overdue)
        v.overdue =
            u"Colis en souffrance : arrivé depuis plus de 7 jours. Rappelez le destinataire au "_s +
            format::phone(p.recipientPhone) + u"."_s;
    v.locked = p.locked;
    v.parcelLines = parcelLinesOf(p);
    v.contactLines = contactLinesOf(p);
    v.steps = stepsOf(p);
    v.photo = p.hasPhoto;
    return v;
}

} // namespace ovra::features
