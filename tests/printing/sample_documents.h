/*
 * Builds fixed records for printing: a bag, a parcel, a small route sheet, a day report and a long
 * route sheet. Every builder returns a new value, so a caller may change its copy without touching
 * another's. The long sheet starts from the small one, keeps its departure and replaces its rows
 * and totals. Instants come from sampleDay, so they follow the local time zone but never the
 * clock.
 */
#pragma once

// The roll documents' sample records, beside the ticket's (sample_receipt.h): what the document
// tests check and the print benchmark times.

#include "core/models.h"
#include "core/models_mail.h"
#include "printing/sample_receipt.h"

namespace ovra::test {

// A hold tag's baggage: two suitcases for a town too wide for a 58 mm headline.
inline CargoItem sampleCargoItem() {
    CargoItem c;
    c.id = QStringLiteral("c1");
    c.code = QStringLiteral("BG-7QX2MA");
    c.label = QStringLiteral("Valise moyenne");
    c.destination = QStringLiteral("Yamoussoukro");
    c.ownerName = QStringLiteral("Traoré Aminata");
    c.ownerPhone = QStringLiteral("2250102030405");
    // The code of sampleReceipt's ticket, so the bag and the ticket belong together.
    c.ticketCode = QStringLiteral("KEL-7Q2MX");
    c.departureBus = QStringLiteral("12");
    c.departureNumber = 12;
    c.quantity = 2;
    // For the whole lot: 2 pieces at 1000 each, the rate sampleFullCoachSheet applies too.
    c.amount = 2000;
    return c;
}

// A port-dû parcel with every optional field filled and a withdrawal code.
inline Parcel sampleParcel() {
    Parcel p;
    p.id = QStringLiteral("p1");
    // Code, recipient, price and port-dû flag come back in the due row of sampleSheet; change them
    // together.
    p.code = QStringLiteral("CL-4KQ7ZB");
    p.size = ParcelSize::grand;
    p.nature = QStringLiteral("Carton");
    p.description = QStringLiteral("Pièces détachées de moto, deux cartons scotchés");
    p.declaredValue = 150000;
    p.price = 3000;
    p.portDu = true;
    // The curly apostrophe lies outside Latin-1, so this name also shows whether the text stays
    // Unicode on its way to paper.
    p.from = StationRef{QStringLiteral("s1"), QStringLiteral("Gare d’Adjamé"),
                        QStringLiteral("Abidjan")};
    p.to = StationRef{QStringLiteral("s2"), QStringLiteral("Gare routière de Korhogo Nord"),
                      QStringLiteral("Korhogo")};
    p.senderName = QStringLiteral("Bamba Issouf");
    p.senderPhone = QStringLiteral("0505050505");
    p.recipientName = QStringLiteral("Coulibaly Mariam");
    p.recipientPhone = QStringLiteral("0707070707");
    p.createdAt = sampleDay(9, 15);
    p.company = QStringLiteral("Transports Zuzoror");
    p.withdrawalCode = QStringLiteral("482913");
    return p;
}

// A route sheet with a few rows of each kind: two passengers, a bag, two parcels.
inline DepartureSheet sampleSheet() {
    DepartureSheet s;
    // A reference, not a copy: the assignments through d fill the sheet itself.
    Departure& d = s.departure;
    d.id = QStringLiteral("dep-1");
    d.number = 12;
    d.fromName = QStringLiteral("Gare d’Adjamé");
    d.toCity = QStringLiteral("Korhogo");
    d.bus.plate = QStringLiteral("AB-1234-CI");
    d.bus.number = QStringLiteral("7");
    d.driver = Person{QStringLiteral("pd"), QStringLiteral("Ouattara Seydou"),
                      QStringLiteral("0101010101")};
    // No phone here while the driver has one, so both forms of the optional field occur.
    d.conveyor = Person{QStringLiteral("pc"), QStringLiteral("Konan Jules"), std::nullopt};
    d.departedAt = sampleDay(7, 42);
    s.generatedAt = sampleDay(7, 50);
    // Filled by position, so a reordering of PassengerRow's fields would shift these values
    // without a word where the types agree.
    s.passengers = {{QStringLiteral("1"), QStringLiteral("Kouadio Brou Emmanuel-Désiré Junior"),
                     std::nullopt, QStringLiteral("Bouaké"), QStringLiteral("KEL-AAAAA")},
                    {QStringLiteral("14"), QStringLiteral("Diallo Fatou"), std::nullopt,
                     QStringLiteral("Korhogo"), QStringLiteral("KEL-BBBBB")}};
    DepartureSheet::CargoRow sac;
    sac.code = QStringLiteral("BG-7QX2MA");
    sac.label = QStringLiteral("Sac");
    sac.quantity = 2;
    sac.destination = QStringLiteral("Bouaké");
    s.cargo = {sac};
    DepartureSheet::ParcelRow due, paid;
    due.code = QStringLiteral("CL-4KQ7ZB");
    due.recipient = QStringLiteral("Coulibaly Mariam");
    due.destination = QStringLiteral("Korhogo");
    due.portDu = true;
    due.price = 3000;
    // Copied once due is complete: paid stays a port-dû parcel of 3000 and differs in its code and
    // its paid flag.
    paid = due;
    paid.code = QStringLiteral("CL-9ZZ2AA");
    paid.paid = true;
    s.parcels = {due, paid};
    // After the town come passengers, pieces and parcels. Bouaké has one passenger and the sack
    // row's quantity of 2; Korhogo has one passenger and both parcels.
    s.byDestination = {{QStringLiteral("Bouaké"), 1, 2, 0}, {QStringLiteral("Korhogo"), 1, 0, 2}};
    // Literals, not sums over the rows: changing a row above leaves them as they are.
    s.totals.passengers = 2;
    s.totals.cargoItems = 2;
    s.totals.parcels = 47;
    s.totals.tickets = 25000;
    s.totals.cargo = 2000;
    // A port-dû parcel already paid counts as prepaid, so each of the two rows gives its 3000 to a
    // different total.
    s.totals.parcelsPrepaid = 3000;
    s.totals.parcelsDue = 3000;
    return s;
}

// A chief's day with takings, expenses, two departures and one agent.
inline DayReport sampleDayReport() {
    DayReport r;
    r.date = QStringLiteral("2024-05-02");
    r.ticketCount = 42;
    r.freeTickets = 2;
    r.ticketAmount = 480000;
    r.luggageAmount = 12000;
    r.income = 520000;
    r.expensesAmount = 35000;
    // The two items add up to expensesAmount: 25000 + 10000 = 35000.
    r.expenseItems = {{25000, QStringLiteral("Carburant groupe électrogène")},
                      {10000, QStringLiteral("Eau")}};
    // The amounts add up to income: 400000 + 120000 + 0 = 520000. The last line has no method, a
    // case the printed report has to cope with.
    r.byMethod = {{400000, PayMethod::cash}, {120000, PayMethod::orange}, {0, std::nullopt}};
    DayReport::DepartureLine dep;
    dep.amount = 300000;
    dep.number = 12;
    dep.tickets = 25;
    dep.to = QStringLiteral("Bouaké");
    DayReport::DepartureLine noNumber = dep;
    // Empties the optional number, which the copy took over from dep, to give a departure without
    // one.
    noNumber.number.reset();
    noNumber.tickets = 3;
    noNumber.amount = 36000;
    noNumber.to = QStringLiteral("Korhogo");
    r.departures = {dep, noNumber};
    r.agents = {{5000, 260000, QStringLiteral("GU-001"), QStringLiteral("Yao Koffi"),
                 QStringLiteral("Caisse")}};
    return r;
}

// The route sheet of a full coach: 70 passengers for four stops, 24 pieces in the hold and 12
// parcels, the document the serial printer takes longest over. With more passengers, the sheet
// of a long day's shuttle, the longest roll there is.
inline DepartureSheet sampleFullCoachSheet(int passengers = 70) {
    // Keeps the departure and the generation time; rows, per-town counts and totals are emptied
    // below, because the loops only append and add.
    DepartureSheet s = sampleSheet();
    const QString stops[] = {QStringLiteral("Yamoussoukro"), QStringLiteral("Bouaké"),
                             QStringLiteral("Katiola"), QStringLiteral("Korhogo")};
    const QString names[] = {QStringLiteral("Kouadio Brou Emmanuel"),
                             QStringLiteral("Diallo Fatou"),
                             QStringLiteral("N’Guessan Amenan Marie-Josée"),
                             QStringLiteral("Traoré Aminata"),
                             QStringLiteral("Ouattara Seydou"),
                             QStringLiteral("Konan Jules")};
    s.passengers.clear();
    s.cargo.clear();
    s.parcels.clear();
    s.byDestination.clear();
    s.totals = {};
    // One entry per stop in the order of stops, so that index i % 4 names the same town in both.
    for (const QString& stop : stops)
        s.byDestination.append({stop, 0, 0, 0});
    // With 70 passengers the first two stops get 18 each and the last two 17. With zero there are
    // no passenger rows, yet the bags and parcels below remain.
    for (int i = 0; i < passengers; ++i) {
        DepartureSheet::PassengerRow p;
        p.seat = QString::number(i + 1);
        p.name = names[i % 6];
        p.destination = stops[i % 4];
        p.code = QStringLiteral("KEL-%1").arg(10000 + i);
        p.paid = true;
        // Fares rise by stop: 6000, 7500, 9000, 10500. For 70 passengers the tickets total 574500.
        p.fare = 6000 + 1500 * (i % 4);
        ++s.byDestination[i % 4].passengers;
        ++s.totals.passengers;
        s.totals.tickets += p.fare;
        s.passengers.append(p);
    }
    for (int i = 0; i < 24; ++i) {
        DepartureSheet::CargoRow c;
        c.code = QStringLiteral("BG-%1QX").arg(1000 + i);
        c.label = i % 3 == 0 ? QStringLiteral("Valise moyenne") : QStringLiteral("Sac");
        // Quantities alternate between 1 and 2, and the totals add quantities, not rows: 24 rows
        // make 36 pieces and 36000.
        c.quantity = 1 + i % 2;
        c.amount = 1000 * c.quantity;
        c.destination = stops[i % 4];
        s.byDestination[i % 4].cargo += c.quantity;
        s.totals.cargoItems += c.quantity;
        s.totals.cargo += c.amount;
        s.cargo.append(c);
    }
    for (int i = 0; i < 12; ++i) {
        DepartureSheet::ParcelRow p;
        p.code = QStringLiteral("CL-%1ZB").arg(4000 + i);
        p.recipient = names[(i + 3) % 6];
        p.destination = stops[i % 4];
        // Even rows are port-dû, and of those rows 2, 6 and 10 are paid. Rows 0, 4 and 8 thus make
        // parcelsDue 9000; the other nine, odd rows included though their paid flag is false, make
        // parcelsPrepaid 27000.
        p.portDu = i % 2 == 0;
        p.paid = i % 4 == 2;
        p.price = 3000;
        ++s.byDestination[i % 4].parcels;
        ++s.totals.parcels;
        (p.portDu && !p.paid ? s.totals.parcelsDue : s.totals.parcelsPrepaid) += p.price;
        s.parcels.append(p);
    }
    return s;
}

} // namespace ovra::test
