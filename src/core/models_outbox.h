#pragma once

// The sales and hold items queued on the device while the server cannot be reached, in the
// JSON form the outbox stores them, and the hold item being drafted.
//
// Times of sale and of recording are the device's local date-time, stored without a zone, and
// turned into UTC only when the operation is sent.

#include "core/json.h"
#include "core/models.h"

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ovra {

// A ticket sale queued for replay.
struct PendingSale {
    QString clientId;
    QString key; // the Idempotency-Key of the online attempt, reused by the replay
    QString departureId;
    QString departureTitle;
    QString seat;
    QString destination;
    QString passengerName;
    QString code; // the ticket code made on the device
    std::optional<QString> phone;
    std::optional<QString> freeReason;
    std::optional<QString> brokerId;
    PayMethod method = PayMethod::cash;
    QDateTime soldAt; // local time
    qint64 amount = 0;
    std::optional<QString> error; // the server's refusal, nothing while waiting
    // Who recorded it: only that agent's session replays it (its takings go to that drawer).
    // Items stored before agents were recorded have none.
    std::optional<QString> agentId;
    // How the outbox sheet names that agent to the others ("Aminata Koné (ADJ-G01)").
    std::optional<QString> agentLabel;

    json::Ordered toJson() const;
    static PendingSale fromJson(const QJsonObject& o);
    bool operator==(const PendingSale&) const = default;
};

// A hold item queued for replay.
struct PendingCargo {
    QString clientId; // the photo is uploaded under this identifier
    QString departureId;
    QString departureTitle;
    QString departureBus; // the fleet number, or the plate
    QString label;
    QString destination;
    QString ownerName;
    QString code; // the label code made on the device
    std::optional<QString> rateId;
    std::optional<QString> ownerPhone;
    std::optional<QString> ticketCode;
    std::optional<QString> error;
    bool free = false;            // the replay sends label and price
    std::optional<QString> photo; // base64 of the JPEG
    std::optional<qint64> departureNumber;
    bool freight = false;
    qint64 unitPrice = 0;
    qint64 quantity = 0;
    PayMethod method = PayMethod::cash;
    QDateTime recordedAt;           // local time
    std::optional<QString> agentId; // who recorded it, as for a sale
    std::optional<QString> agentLabel;

    // The queued item as the hold lists it.
    CargoItem asItem() const;
    // quantity × unitPrice. A stored item whose amount does not fit is refused when read,
    // so this never overflows for an item that was read or made by the hold.
    qint64 amount() const;

    json::Ordered toJson() const;
    static PendingCargo fromJson(const QJsonObject& o);
    bool operator==(const PendingCargo&) const = default;
};

// A hold item as the item sheet returns it; never stored.
struct CargoDraft {
    std::optional<QString> rateId; // nothing in free-price mode
    QString label;
    qint64 price = 0; // unit price
    qint64 quantity = 0;
    bool freight = false;
    bool freePrice = false;          // typed price, or a rate's price changed
    std::optional<QByteArray> photo; // JPEG

    bool operator==(const CargoDraft&) const = default;
};

} // namespace ovra
