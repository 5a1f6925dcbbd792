/*
 * Turns queued sales and hold items into the JSON kept on the device and back, and derives from a
 * hold item its amount and the row the hold lists. Each toJson and its fromJson share literal key
 * names, so a key renamed in one must change in the other, and items already stored still carry
 * the old name. Both readers fill a default-built item field by field and return it only at the
 * end, so a field that throws leaves the caller no half-read item.
 */
#include "core/models_outbox.h"

#include <limits>

#include <QtNumeric>

namespace ovra {

using namespace json;
using namespace Qt::StringLiterals;

namespace {

// A missing or unknown method reads as cash.
PayMethod storedMethod(const QJsonObject& o) {
    return PayMethod::parse(optString(o, u"method"_s)).value_or(PayMethod::cash);
}

} // namespace

// The method goes out as its code, the text storedMethod() parses back, and soldAt as local text
// without a zone, so the instant it names follows the device's zone.
json::Ordered PendingSale::toJson() const {
    Ordered o = Ordered::object();
    o.add(u"clientId"_s, clientId)
        .add(u"key"_s, key)
        .add(u"departureId"_s, departureId)
        .add(u"departureTitle"_s, departureTitle)
        .add(u"seat"_s, seat)
        .add(u"destination"_s, destination)
        .add(u"passengerName"_s, passengerName)
        .addOrNull(u"phone"_s, phone)
        .add(u"method"_s, method.code())
        .addOrNull(u"freeReason"_s, freeReason)
        .addOrNull(u"brokerId"_s, brokerId)
        .add(u"code"_s, code)
        .add(u"soldAt"_s, localDateTimeText(soldAt))
        .add(u"amount"_s, amount)
        .addOrNull(u"error"_s, error)
        .addOrNull(u"agentId"_s, agentId)
        .addIf(u"agentLabel"_s, agentLabel);
    return o;
}

PendingSale PendingSale::fromJson(const QJsonObject& o) {
    PendingSale s;
    s.clientId = reqString(o, u"clientId"_s);
    s.key = reqString(o, u"key"_s);
    s.departureId = reqString(o, u"departureId"_s);
    s.departureTitle = reqString(o, u"departureTitle"_s);
    s.seat = reqString(o, u"seat"_s);
    s.destination = reqString(o, u"destination"_s);
    s.passengerName = reqString(o, u"passengerName"_s);
    s.code = reqString(o, u"code"_s);
    s.phone = optString(o, u"phone"_s);
    s.freeReason = optString(o, u"freeReason"_s);
    s.brokerId = optString(o, u"brokerId"_s);
    s.error = optString(o, u"error"_s);
    s.method = storedMethod(o);
    s.soldAt = reqInstant(o, u"soldAt"_s);
    s.amount = reqInt(o, u"amount"_s);
    s.agentId = optString(o, u"agentId"_s);
    s.agentLabel = optString(o, u"agentLabel"_s);
    return s;
}

// Multiplies in 64 bits and gives the largest qint64 when the product does not fit, instead of a
// wrapped number. 3 pieces at 1500 give 4500.
qint64 PendingCargo::amount() const {
    qint64 total = 0;
    if (qMulOverflow(quantity, unitPrice, &total))
        return std::numeric_limits<qint64>::max();
    return total;
}

// Builds the row from the queued fields alone: clientId serves as the id, and the amount is the
// product, not the unit price. The values of seat, loaded, freePrice and hasPhoto are fixed here
// whatever the queued item holds, so a queued photo does not show in this row.
CargoItem PendingCargo::asItem() const {
    CargoItem item;
    item.id = clientId;
    item.code = code;
    item.freight = freight;
    item.label = label;
    item.quantity = quantity;
    item.amount = amount();
    item.destination = destination;
    item.ownerName = ownerName;
    item.ownerPhone = ownerPhone;
    item.ticketCode = ticketCode;
    item.departureNumber = departureNumber;
    item.departureBus = departureBus;
    item.seat = std::nullopt;
    item.loaded = false;
    item.freePrice = false;
    item.hasPhoto = false;
    return item;
}

json::Ordered PendingCargo::toJson() const {
    Ordered o = Ordered::object();
    o.add(u"clientId"_s, clientId)
        .add(u"departureId"_s, departureId)
        .add(u"departureTitle"_s, departureTitle)
        .add(u"departureBus"_s, departureBus)
        .addOrNull(u"departureNumber"_s, departureNumber)
        .addOrNull(u"rateId"_s, rateId)
        .add(u"free"_s, free)
        .addOrNull(u"photo"_s, photo)
        .add(u"freight"_s, freight)
        .add(u"label"_s, label)
        .add(u"unitPrice"_s, unitPrice)
        .add(u"quantity"_s, quantity)
        .add(u"destination"_s, destination)
        .add(u"ownerName"_s, ownerName)
        .addOrNull(u"ownerPhone"_s, ownerPhone)
        .addOrNull(u"ticketCode"_s, ticketCode)
        .add(u"method"_s, method.code())
        .add(u"code"_s, code)
        .add(u"recordedAt"_s, localDateTimeText(recordedAt))
        .addOrNull(u"error"_s, error)
        .addOrNull(u"agentId"_s, agentId)
        .addIf(u"agentLabel"_s, agentLabel);
    return o;
}

PendingCargo PendingCargo::fromJson(const QJsonObject& o) {
    PendingCargo c;
    c.clientId = reqString(o, u"clientId"_s);
    c.departureId = reqString(o, u"departureId"_s);
    c.departureTitle = reqString(o, u"departureTitle"_s);
    c.departureBus = reqString(o, u"departureBus"_s);
    c.label = reqString(o, u"label"_s);
    c.destination = reqString(o, u"destination"_s);
    c.ownerName = reqString(o, u"ownerName"_s);
    c.code = reqString(o, u"code"_s);
    c.departureNumber = optInt(o, u"departureNumber"_s);
    c.rateId = optString(o, u"rateId"_s);
    c.photo = optString(o, u"photo"_s);
    c.ownerPhone = optString(o, u"ownerPhone"_s);
    c.ticketCode = optString(o, u"ticketCode"_s);
    c.error = optString(o, u"error"_s);
    c.free = flag(o, u"free"_s, false);
    c.freight = reqBool(o, u"freight"_s);
    c.unitPrice = reqInt(o, u"unitPrice"_s);
    c.quantity = reqInt(o, u"quantity"_s);
    // Only the overflow result matters here; the product is dropped, since amount() works it out
    // again. Zero passes for either number, a negative one does not. Two pieces at
    // 5000000000000000000 would make 10000000000000000000, above the qint64 limit of
    // 9223372036854775807, so that item is refused.
    qint64 total = 0;
    if (c.unitPrice < 0 || c.quantity < 0 || qMulOverflow(c.quantity, c.unitPrice, &total))
        throw FormatError(u"quantity"_s, u"an amount out of range"_s);
    c.method = storedMethod(o);
    c.recordedAt = reqInstant(o, u"recordedAt"_s);
    c.agentId = optString(o, u"agentId"_s);
    c.agentLabel = optString(o, u"agentLabel"_s);
    return c;
}

} // namespace ovra
