// JSON shapes of the records, as the client reads them.
#pragma once

#include "model.h"

#include <QJsonArray>
#include <QJsonObject>

namespace standin {

struct DepStats {
    int capacity = 0, sold = 0, online = 0, boarded = 0;
    qint64 revenue = 0;
};

DepStats depStats(const Store& s, const Departure& d);
bool busBusy(const Store& s, const QString& busId, const QString& exceptDeparture = {});
QString busLabel(const Bus* b);
// The bus number, or the plate when the bus has none.
QString busNumberOrPlate(const Bus* b);
std::vector<QString> stopNames(const Route& r);
// The route's stop whose name matches, ignoring case; null when none does.
const Stop* findStop(const Route& r, const QString& name);
// The ticket of `seat` on a departure, with its reservation.
std::pair<Reservation*, Ticket*> seatHolder(Store& s, const Departure& d, const QString& seat);

QJsonObject stationRef(const Station* st);
QJsonObject agentJson(Store& s, const Agent& a);
QJsonObject busJson(const Store& s, const Bus& b);
QJsonObject personJson(const Staff& p);
QJsonObject departureJson(Store& s, const Departure& d);
QJsonObject seatMapJson(Store& s, const Departure& d);
QJsonObject receiptJson(Store& s, const Reservation& r, const Ticket& t, bool duplicate);
QJsonArray receiptsJson(Store& s, const Reservation& r, bool duplicate);
QJsonObject bookingJson(Store& s, const Reservation& r);
QString bookingStatus(const Reservation& r);
QJsonObject cargoJson(Store& s, const CargoItem& c);
QJsonObject parcelJson(Store& s, const Parcel& p);
QJsonObject boardPassengerJson(const Reservation& r, const Ticket& t);
QJsonObject boardCountsJson(Store& s, const Departure& d);

} // namespace standin
