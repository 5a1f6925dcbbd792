#pragma once

// A group ticket of the stand-in's demo data made ready to board: its balance collected at
// the counter, and the QR payload printed for each of its seats.

#include "core/models_control.h"
#include "features/sales/bookings_screen.h"
#include "support/office.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QUuid>

namespace ovra::test {

struct GroupTicket {
    QString code;
    QHash<QString, QString> payloadBySeat;
    QHash<QString, QString> nameBySeat;
};

// The first ticket of `departure` that holds several seats and still owes a balance, paid up
// by `counter` (an agent with an open drawer). Empty when there is none.
inline GroupTicket paidGroupTicket(Office& counter, const QString& departure) {
    GroupTicket out;
    const Boarding boarding = run(counter.repo()->boarding(departure));
    QHash<QString, int> seats;
    for (const BoardPassenger& p : boarding.passengers)
        ++seats[p.code];
    for (const BoardPassenger& p : boarding.passengers)
        if (seats[p.code] >= 2 && p.balance > 0 && out.code.isEmpty())
            out.code = p.code;
    if (out.code.isEmpty())
        return out;
    const features::BookingsRepository bookings(counter.repo());
    for (const OnlineBooking& b : run(bookings.findBookings(out.code))) {
        if (b.code != out.code || b.balance < 1)
            continue;
        const QList<Receipt> receipts = run(bookings.collectBooking(
            b.id, PayMethod::cash, b.balance, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        for (const Receipt& r : receipts)
            if (r.seat && r.qr) {
                out.payloadBySeat.insert(*r.seat, *r.qr);
                out.nameBySeat.insert(*r.seat, r.passengerName.value_or(QString()));
            }
    }
    return out;
}

} // namespace ovra::test
