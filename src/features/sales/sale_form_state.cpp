/*
 * Turns the sale being typed, plus a few flags from outside the form, into the strings and
 * booleans that the sale form displays. buttonLabel() picks the button's text; saleFormState()
 * puts it beside the total, the seat texts, the broker line and the phone error. No widget is
 * touched here and nothing is kept between calls.
 */
#include "features/sales/sale_form_state.h"

#include "core/format.h"
#include "core/messages.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ovra::features {

namespace {

// The first matching case wins: an unconfirmed sale outranks the rest, and the prompts for name
// and phone come only in the expanded layout. A name of one letter once trimmed still asks for the
// passenger.
QString buttonLabel(const SaleForm& f, const SaleFormFacts& facts) {
    if (facts.unresolved)
        return u"Renvoyer la vente"_s;
    if (!facts.expanded)
        return f.free ? u"Valider le billet gratuit"_s : u"Encaisser"_s;
    if (f.passengerName.trimmed().size() < 2)
        return u"Saisissez le nom du passager"_s;
    if (!f.phoneValid())
        return msg::fixPhone.toString();
    return f.free ? u"Valider et imprimer"_s : u"Encaisser et imprimer"_s;
}

} // namespace

SaleFormState saleFormState(const SaleForm& f, const SaleFormFacts& facts) {
    SaleFormState s;
    s.total = format::money(f.price());
    s.seatChosen = f.seat.has_value();
    s.seatLine = f.seat ? u"Place "_s + *f.seat : u"Automatique (première libre)"_s;
    s.seatSubtitle = f.seat ? u"Place "_s + *f.seat + u" sélectionnée"_s
                            : u"Automatique : première place libre"_s;
    s.detail = (f.destination ? f.destination->name : u"—"_s) + u" · "_s +
               (f.seat ? u"place "_s + *f.seat : u"place auto"_s) + u" · "_s +
               (f.free ? u"gratuit"_s : f.method.label());
    s.button = buttonLabel(f, facts);
    s.reasonShown = f.free;
    s.brokersShown = !f.free && facts.hasBrokers;
    if (f.broker && f.destination) {
        if (const auto price = f.brokerPrice()) {
            s.brokerLine = f.broker->name + u" reverse "_s + format::money(*price) +
                           u" (prix normal "_s + format::money(f.destination->price) + u")."_s;
        } else {
            s.brokerLine = u"Pas de prix "_s + f.broker->name + u" pour "_s + f.destination->name +
                           u" : à ajouter par la direction (Apporteurs)."_s;
            s.brokerPriceMissing = true;
        }
    }
    // A number that keeps the sale from going says why at once, not only once left.
    s.phoneError = !f.phoneValid();
    if (s.phoneError)
        s.phoneHelp = u"Numéro de téléphone invalide (10 chiffres)."_s;
    s.busy = facts.busy;
    // An unconfirmed sale locks the fields even when nothing is being sent, so busy alone is not
    // enough.
    s.locked = facts.busy || facts.unresolved;
    s.buttonEnabled = facts.canSell || facts.busy;
    return s;
}

// The count stops at zero: 50 seats with 52 sold read 0, not -2.
QString departureSubtitle(const Departure& d) {
    return d.fromName + u" → "_s + d.toCity + u" · "_s + d.bus.label() + u" · "_s +
           QString::number(std::max<qint64>(0, d.capacity - d.sold)) + u" place(s) libre(s)"_s;
}

} // namespace ovra::features
