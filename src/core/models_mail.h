#pragma once

// The records of the mail counter: parcels with their state and size, the answers to a check
// aboard and to a loading or receiving scan, coaches expected with parcels, parcel prices,
// what may be loaded on a departure, the arrival sheet, the counters, and the route sheet.
// Read from the server's answers only; the application never writes them back.

#include "core/json.h"
#include "core/models.h"
#include "core/ordered_map.h"
#include "core/wire_enum.h"

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ovra {

enum class ParcelStatusValue : quint8 { enregistre, charge, arrive, retire, annule };

class ParcelStatus : public WireEnum<ParcelStatus, ParcelStatusValue> {
public:
    using WireEnum::WireEnum;
    using enum ParcelStatusValue;
    static constexpr const char16_t* kTypeName = u"ParcelStatus";
    static constexpr WireEnumEntry kEntries[] = {
        {u"enregistre", u"ENREGISTRE", u"À expédier"},
        {u"charge", u"CHARGE", u"En route"},
        {u"arrive", u"ARRIVE", u"À remettre"},
        {u"retire", u"RETIRE", u"Remis"},
        {u"annule", u"ANNULE", u"Annulé"},
    };
    // enregistre for a text that is no state's code.
    static ParcelStatus parse(const QString& code);
};

enum class ParcelSizeValue : quint8 { enveloppe, petit, moyen, grand, tresGrand };

class ParcelSize : public WireEnum<ParcelSize, ParcelSizeValue> {
public:
    using WireEnum::WireEnum;
    using enum ParcelSizeValue;
    static constexpr const char16_t* kTypeName = u"ParcelSize";
    static constexpr WireEnumEntry kEntries[] = {
        {u"enveloppe", u"ENVELOPPE", u"Enveloppe", u"Documents, lettres"},
        {u"petit", u"PETIT", u"Petit", u"Jusqu’à 5 kg"},
        {u"moyen", u"MOYEN", u"Moyen", u"5 à 15 kg"},
        {u"grand", u"GRAND", u"Grand", u"15 à 30 kg"},
        {u"tresGrand", u"TRES_GRAND", u"Très grand", u"Plus de 30 kg"},
    };
    // moyen for a text that is no size's code; every reader of a size uses this rule.
    static ParcelSize parse(const QString& code);
    // What the size holds, by weight or content.
    QString hint() const { return QString::fromUtf16(entry().hint); }
};

struct Parcel {
    QString id;
    QString code; // printed on the label
    ParcelStatus status = ParcelStatus::enregistre;
    ParcelSize size = ParcelSize::moyen;
    QString nature; // the packing: "Carton", "Sac"...
    std::optional<QString> description;
    qint64 declaredValue = 0;
    qint64 price = 0;
    bool portDu = false; // the recipient pays the carriage at withdrawal
    bool paid = false;   // the carriage has been collected
    StationRef from;
    StationRef to;
    QString senderName;
    QString senderPhone;
    QString recipientName;
    QString recipientPhone;
    std::optional<QString> departureId;
    std::optional<qint64> departureNumber;
    std::optional<QString> departureBus;
    QDateTime createdAt;
    std::optional<QDateTime> loadedAt;
    std::optional<QDateTime> arrivedAt;
    std::optional<QDateTime> deliveredAt;
    std::optional<QString> deliveredTo;
    bool locked = false; // too many wrong withdrawal codes
    QString company;     // "" when the answer has none
    std::optional<QString> withdrawalCode;
    std::optional<QDateTime> sendAfter; // may not leave before
    std::optional<QDateTime> checkedAt;
    std::optional<QDateTime> cancelledAt;
    std::optional<QString> cancelReason;
    std::optional<QString> deliveredToIdNumber;
    bool hasPhoto = false;
    bool overdue = false;

    // The recipient still owes the carriage: port dû, not yet collected.
    bool owesCarriage() const { return portDu && !paid; }
    // Delivery collects the carriage first: it is owed and above 0.
    bool dueOnDelivery() const { return owesCarriage() && price > 0; }
    // What a cancellation gives back from the drawer: the carriage when it was collected.
    qint64 refundOnCancel() const { return paid ? price : 0; }
    // An open parcel still waits for its recipient (neither delivered nor cancelled).
    bool isOpen() const { return status != ParcelStatus::retire && status != ParcelStatus::annule; }

    static Parcel fromJson(const QJsonObject& o);
    bool operator==(const Parcel&) const = default;
};

// The parcel code a typed or scanned text stands for, as "CL-" and six characters. The whole
// trimmed text must be a code, in any case: "CL-" and six letters or digits, or "CL" and six
// letters or digits without the hyphen. Codes are drawn without the letters I, L, O and U
// (which could be misread): six letters after "CL" that hold one of them are a name being
// looked for ("Clarisse", "Claudine"), not a code ("clabcdef"); a digit makes a code.
std::optional<QString> parcelCodeIn(const QString& text);

// The answer to checking a parcel aboard a departure.
struct ParcelCheck {
    QString result; // "VERT", "ORANGE", anything else refused
    std::optional<QString> reason;
    std::optional<Parcel> parcel;
    qint64 onBoard = 0;
    qint64 checked = 0;

    static ParcelCheck fromJson(const QJsonObject& o);
    bool operator==(const ParcelCheck&) const = default;
};

// The answer to a loading or a receiving scan.
struct ParcelScan {
    QString result;
    std::optional<Parcel> parcel;

    // "LOADED" and "RECEIVED" only.
    bool ok() const;
    // The French line shown for the result. An answer without its parcel names the code as
    // it was scanned and "—" for the cities.
    QString message(const QString& scannedCode) const;

    static ParcelScan fromJson(const QJsonObject& o);
    bool operator==(const ParcelScan&) const = default;
};

// A coach on its way to this station with parcels for it.
struct ParcelArrival {
    std::optional<QString> departureId;
    std::optional<qint64> number;
    std::optional<QDateTime> departureAt;
    std::optional<QString> bus;
    QString fromName;
    QList<Parcel> parcels;

    static ParcelArrival fromJson(const QJsonObject& o);
    bool operator==(const ParcelArrival&) const = default;
};

// The parcel prices from this station to one destination.
struct ParcelDestination {
    StationRef station;
    // Price by size; a size missing here is not offered at that destination.
    OrderedMap<ParcelSize, qint64> prices;

    // Reads one destination; "prices" is taken in the order of its members, which a parsed
    // QJsonObject has lost (it sorts its keys): read whole answers with listFromJson.
    static ParcelDestination fromJson(const json::Ordered& o);
    static ParcelDestination fromJson(const QJsonObject& o);
    // The answer of the parcel prices: a JSON array of destinations, as the server sent it.
    static QList<ParcelDestination> listFromJson(const QByteArray& answer);
    bool operator==(const ParcelDestination&) const = default;
};

// What the mail counter may load on one departure.
struct ParcelProposal {
    QList<Parcel> ready; // may leave now
    QList<Parcel> later; // held back by their sendAfter
    qint64 loaded = 0;

    static ParcelProposal fromJson(const QJsonObject& o);
    bool operator==(const ParcelProposal&) const = default;
};

// The parcels one arriving coach carries for this station.
struct ArrivalSheet {
    std::optional<qint64> number;
    QDateTime departureAt;
    QString bus;
    QString from;    // the origin station's name
    QString station; // the receiving station's name
    QList<Parcel> parcels;

    // A parcel still on the coach (status charge) is missing; any other is received. Both keep
    // the sheet's order.
    QList<Parcel> received() const;
    QList<Parcel> missing() const;

    static ArrivalSheet fromJson(const QJsonObject& o);
    bool operator==(const ArrivalSheet&) const = default;
};

// The counters of the mail counter, read on demand from the answer as it came. A getter throws
// FormatError only when its own key holds something other than a number.
struct MailOverview {
    QJsonObject raw;

    qint64 toSend() const;
    qint64 readyToSend() const;
    qint64 incoming() const;
    qint64 inTransitOut() const;
    qint64 toDeliver() const;
    qint64 dueToCollect() const; // francs
    qint64 overdue() const;
    qint64 overdueDays() const;
    qint64 sentToday() const;
    qint64 deliveredToday() const;

    bool operator==(const MailOverview&) const = default;
};

// The route sheet of one departure.
struct DepartureSheet {
    struct PassengerRow {
        QString seat;
        QString name;
        std::optional<QString> phone;
        QString destination;
        QString code;
        bool online = false;
        bool paid = false;
        qint64 fare = 0;
        bool operator==(const PassengerRow&) const = default;
    };
    struct CargoRow {
        QString code;
        bool freight = false;
        QString label;
        qint64 quantity = 0;
        qint64 amount = 0;
        QString destination;
        QString owner;
        bool loaded = false;
        bool operator==(const CargoRow&) const = default;
    };
    struct ParcelRow {
        QString code;
        QString destination;
        QString size; // the size's French label
        QString nature;
        QString recipient;
        QString recipientPhone;
        bool portDu = false;
        bool paid = false;
        qint64 price = 0;
        bool operator==(const ParcelRow&) const = default;
    };
    struct DestinationRow {
        QString destination;
        qint64 passengers = 0;
        qint64 cargo = 0;
        qint64 parcels = 0;
        bool operator==(const DestinationRow&) const = default;
    };
    struct Totals {
        qint64 passengers = 0;
        qint64 tickets = 0; // francs
        qint64 cargoItems = 0;
        qint64 cargo = 0; // francs
        qint64 parcels = 0;
        qint64 parcelsPrepaid = 0; // francs
        qint64 parcelsDue = 0;     // francs
        bool operator==(const Totals&) const = default;
    };

    Departure departure;
    QList<PassengerRow> passengers;
    QList<CargoRow> cargo;
    QList<ParcelRow> parcels;
    QList<DestinationRow> byDestination;
    Totals totals;
    QDateTime generatedAt;

    static DepartureSheet fromJson(const QJsonObject& o);
    bool operator==(const DepartureSheet&) const = default;
};

} // namespace ovra
