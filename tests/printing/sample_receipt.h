#pragma once

#include "core/models.h"

#include <QDateTime>

namespace ovra::test {

// A local instant on the sample day, 2 May 2024.
inline QDateTime sampleDay(int hour, int minute) {
    return QDateTime(QDate(2024, 5, 2), QTime(hour, minute), Qt::LocalTime);
}

// A paid ticket with every optional field filled, a long passenger name and a QR payload.
inline Receipt sampleReceipt() {
    Receipt r;
    r.code = QStringLiteral("KEL-7Q2MX");
    r.companyName = QStringLiteral("Transports Zuzoror");
    r.stationName = QStringLiteral("Gare d’Adjamé");
    r.stationPhone = QStringLiteral("+2252720212223");
    r.bus = QStringLiteral("Car 12");
    r.destination = QStringLiteral("Bouaké");
    r.seat = QStringLiteral("14");
    r.passengerName = QStringLiteral("Kouassi Amenan Marie-Josée Épouse N’Guessan-Bamba");
    r.phone = QStringLiteral("0708091011");
    r.agentName = QStringLiteral("Yao Koffi");
    r.qr = QStringLiteral("OVRA1.KEL-7Q2MX.dep-20240502-12.14.e3b0c44298fc1c149afbf4c8996fb924");
    r.number = 12;
    r.departureAt = sampleDay(7, 30);
    r.issuedAt = sampleDay(6, 55);
    r.amount = 12500;
    r.method = PayMethod::wave;
    return r;
}

} // namespace ovra::test
