/*
 * Gathers the texts, figures and permissions of a departure into one value that can be compared
 * with nothing but its inputs in hand. DepartureView::of formats the fields and asks
 * DepartureActions::of what the role may do. Optional texts stay unset when there is nothing to
 * report.
 */
#include "features/departures/departure_view.h"

#include "core/format.h"
#include "core/widgets/badges.h"
#include "features/departures/departure_visuals.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

namespace {

QString crewDriverText(const Departure& d) {
    if (!d.driver)
        return u"Non affecté"_s;
    return d.driver->name + u"  "_s + wholePhone(d.driver->phone);
}

// The "Contrôle" row's value, or nothing when nobody boarded and no headcount exists.
std::optional<QString> controlText(const Departure& d) {
    // Without a headcount the scans are set against the tickets sold: 12 boarded of 40 sold reads
    // "12 / 40 montés".
    if (!d.controlHeadcount) {
        if (d.boarded <= 0)
            return std::nullopt;
        return QString::number(d.boarded) + u" / "_s + QString::number(d.sold) + u" montés"_s;
    }
    const qint64 counted = *d.controlHeadcount;
    QString text =
        QString::number(counted) + u" comptés · "_s + QString::number(d.boarded) + u" scannés"_s;
    // The gap is signed and left out when zero: 30 counted for 28 scanned adds "écart 2", 27
    // counted adds "écart -1".
    if (counted != d.boarded)
        text += u" · écart "_s + QString::number(counted - d.boarded);
    return text;
}

} // namespace

QString wholePhone(const std::optional<QString>& phone) {
    return format::phone(phone).replace(u' ', QChar::Nbsp);
}

DepartureActions DepartureActions::of(AgentRole role, const Departure& departure) {
    DepartureActions can;
    if (!departure.status.isOpen())
        return can;
    const bool chief = role == AgentRole::chefGare;
    can.sell = role.sellsTickets();
    can.editCrew = role.sellsTickets();
    can.hold = role == AgentRole::soute || role.sellsTickets();
    can.depart = chief;
    can.control = chief || role == AgentRole::controleur;
    // Goes with `control` but is narrower: a controleur gets both, a chefGare gets `control`
    // alone.
    can.controlFilled = role == AgentRole::controleur;
    return can;
}

DepartureView DepartureView::of(const Departure& d, std::optional<AgentRole> role) {
    DepartureView v;
    v.title = d.title() + u" · "_s + d.toCity;
    v.subtitle = d.fromName + u" → "_s + d.toCity + u" · "_s + departureRoute(d);
    v.badge = departureBadgeCell(d);
    // Until the role is known, every action is withheld.
    v.can = role ? DepartureActions::of(*role, d) : DepartureActions{};
    // Kept apart from can.sell, which stays true on a full open coach for a role that sells.
    v.sellEnabled = freeSeats(d) > 0;
    v.sold = QString::number(d.sold) + u"/"_s + QString::number(d.capacity);
    v.free = QString::number(freeSeats(d));
    v.revenue = format::money(d.revenue);
    v.line = d.fromName + u" → "_s + d.toCity;
    v.when = departureWhen(d);
    v.bus = d.bus.label() + u" · "_s + d.bus.plate;
    v.driver = crewDriverText(d);
    v.conveyor = d.conveyor ? d.conveyor->name : u"Aucun"_s;
    if (d.online >= 1)
        v.online = QString::number(d.online);
    v.control = controlText(d);
    v.fill = FillCell::ratio(d.sold, d.capacity);
    v.stops = d.destinations;
    v.planSubtitle = d.bus.label() + u" · "_s + QString::number(d.capacity) + u" places"_s;
    return v;
}

} // namespace ovra::features
