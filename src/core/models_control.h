#pragma once

// The records of boarding control: the boarding list of a departure, the answer to a ticket
// check at the coach door with the instruction shown to the controller, and the summary of the
// validated control.

#include "core/json.h"
#include "core/models.h"

#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ovra {

// The verdict of a ticket check: board, board after paying the balance, refused.
enum class ScanColor : quint8 { vert, orange, rouge };

// One sold seat of the departure.
struct BoardPassenger {
    QString ticketId; // boards a passenger without a scan
    QString seat;
    QString name;
    QString destination;
    QString code;
    bool online = false;
    bool boarded = false;
    qint64 balance = 0; // francs still due before boarding
    std::optional<QDateTime> boardedAt;

    static BoardPassenger fromJson(const QJsonObject& o);
    bool operator==(const BoardPassenger&) const = default;
};

struct BoardCounts {
    qint64 sold = 0;
    qint64 boarded = 0;
    qint64 absent = 0;
    qint64 free = 0;
    qint64 capacity = 0;
    qint64 cargoItems = 0;
    qint64 cargoLoaded = 0;
    qint64 parcels = 0;

    static BoardCounts fromJson(const QJsonObject& o);
    bool operator==(const BoardCounts&) const = default;
};

// The boarding list of one departure.
struct Boarding {
    Departure departure;
    QList<BoardPassenger> passengers;
    BoardCounts counts;

    static Boarding fromJson(const QJsonObject& o);
    bool operator==(const Boarding&) const = default;
};

// The answer to a ticket check at boarding.
struct CheckInResult {
    // The departure a ticket of another departure belongs to.
    struct OtherDeparture {
        QDateTime departureAt;
        std::optional<qint64> number;
        QString to; // the destination city
        bool operator==(const OtherDeparture&) const = default;
    };

    ScanColor color = ScanColor::rouge;
    std::optional<QString> reason; // "BALANCE_DUE", "ALREADY_BOARDED", "WRONG_DEPARTURE"...
    std::optional<BoardPassenger> passenger;
    std::optional<BoardCounts> counts;
    std::optional<OtherDeparture> other;

    // The instruction under the verdict: by the reason, or by the colour when there is none.
    QString help() const;

    static CheckInResult fromJson(const QJsonObject& o);
    bool operator==(const CheckInResult&) const = default;
};

// The answer to validating the boarding control of a departure.
struct ControlSummary {
    qint64 boarded = 0;
    qint64 absent = 0;

    static ControlSummary fromJson(const QJsonObject& o);
    bool operator==(const ControlSummary&) const = default;
};

// A ticket read into a scan field or typed by hand, trimmed: a text of up to 20 characters is
// the ticket's code, upper-cased as codes are printed; a longer one is its QR payload, kept
// exactly as the reader typed it (a server may read it case-sensitively, or check a signature
// over it). A blank text is neither.
struct ScannedTicket {
    static constexpr int kMaxCode = 20;
    std::optional<QString> code;
    std::optional<QString> qr;

    static ScannedTicket of(const QString& typed);
    bool isEmpty() const { return !code && !qr; }
    bool operator==(const ScannedTicket&) const = default;
};

} // namespace ovra
