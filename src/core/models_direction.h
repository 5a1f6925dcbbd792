#pragma once

// The records of the direction: the dashboard of a period, the rows of the administration lists,
// the authorised devices with the pending requests, and the dashboard periods.

#include "core/json.h"
#include "core/models.h"

#include <optional>
#include <utility>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ovra {

// The dashboard's period choices.
class Period {
public:
    enum class Value : quint8 { today, week, month, thisMonth };
    using enum Value;

    constexpr Period(Value v)
        : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static QList<Period> values() { return {today, week, month, thisMonth}; }
    QString label() const;
    // The first and last days of the period ending on `now`'s own calendar day, each at midnight
    // UTC (the dashboard sends them as "yyyy-MM-dd", so the local calendar days travel).
    std::pair<QDateTime, QDateTime> range(const QDateTime& now) const;

    friend size_t qHash(Period p, size_t seed = 0) noexcept {
        return ::qHash(static_cast<int>(p.m_value), seed);
    }

private:
    Value m_value;
};

// The totals of a dashboard, read on demand from the answer; a getter fails only when its own
// key holds something other than a number.
struct DashTotals {
    QJsonObject raw;

    qint64 income() const;
    qint64 tickets() const;
    qint64 luggage() const;
    qint64 freight() const;
    qint64 parcels() const;
    qint64 expenses() const;
    qint64 net() const;
    qint64 cash() const;
    qint64 mobileMoney() const;
    qint64 departures() const;
    qint64 departed() const;
    qint64 passengers() const;
    qint64 freeTickets() const;
    double fillRate() const; // percent
    qint64 parcelsSent() const;
    qint64 parcelsDelivered() const;
    qint64 parcelsWaiting() const;

    bool operator==(const DashTotals&) const = default;
};

// One day of the period.
struct DashDay {
    QDateTime day;
    qint64 income = 0;
    qint64 tickets = 0;
    qint64 other = 0;
    qint64 expenses = 0;
    qint64 passengers = 0;
    qint64 departures = 0;

    static DashDay fromJson(const QJsonObject& o);
    bool operator==(const DashDay&) const = default;
};

// Rows the dashboard screen and its export read key by key.
struct DashStation {
    QJsonObject raw;
    QString name() const; // required text
    bool operator==(const DashStation&) const = default;
};
struct DashRoute {
    QJsonObject raw;
    bool operator==(const DashRoute&) const = default;
};
struct DashAgent {
    QJsonObject raw;
    QString name() const; // required text
    bool operator==(const DashAgent&) const = default;
};
struct DashControl {
    QJsonObject raw;
    bool operator==(const DashControl&) const = default;
};

struct Dashboard {
    QDateTime from;
    QDateTime to;
    DashTotals totals;
    QList<DashDay> byDay;
    QList<DashStation> byStation;
    QList<DashRoute> byRoute;
    QList<DashAgent> byAgent;
    QList<DashControl> controls;

    static Dashboard fromJson(const QJsonObject& o);
    bool operator==(const Dashboard&) const = default;
};

struct AdminStation {
    QString id;
    QString code; // short code
    QString name;
    QString city;
    std::optional<QString> phone;
    std::optional<QString> address;
    bool active = true;

    static AdminStation fromJson(const QJsonObject& o);
    bool operator==(const AdminStation&) const = default;
};

struct AdminAgent {
    QString id;
    QString matricule;
    QString name;
    std::optional<QString> phone;
    AgentRole role = AgentRole::guichet;
    std::optional<QString> stationId;
    std::optional<QString> stationName;
    bool active = true;
    std::optional<QDateTime> lastLoginAt;
    // The role as the server wrote it: `role` reads a text this version does not know as
    // guichet, and an edit must not turn such an agent into a cashier.
    QString roleCode;

    // Whether the server's role is one of the roles this version knows.
    bool roleKnown() const { return AgentRole::fromCode(roleCode).has_value(); }

    static AdminAgent fromJson(const QJsonObject& o);
    bool operator==(const AdminAgent&) const = default;
};

struct AdminBus {
    QString id;
    QString plate;
    std::optional<QString> number; // fleet number
    qint64 capacity = 0;
    bool active = true;

    static AdminBus fromJson(const QJsonObject& o);
    bool operator==(const AdminBus&) const = default;
};

// A driver or a conveyor.
struct StaffMember {
    QString id;
    QString name;
    std::optional<QString> phone;
    bool isDriver = false; // "CHAUFFEUR"; otherwise "CONVOYEUR"
    bool active = true;

    static StaffMember fromJson(const QJsonObject& o);
    bool operator==(const StaffMember&) const = default;
};

// A hold tariff.
struct AdminCargoRate {
    QString id;
    bool freight = false;
    QString label;
    qint64 price = 0; // francs per item
    bool active = true;

    static AdminCargoRate fromJson(const QJsonObject& o);
    bool operator==(const AdminCargoRate&) const = default;
};

struct AdminRoute {
    QString id;
    QString fromId;
    QString fromName;
    QString toId;
    QString toName;
    qint64 durationMinutes = 0;
    bool active = true;
    QList<Destination> stops; // in route order, the last is the terminus

    // The terminus's price; 0 without stops.
    qint64 price() const;

    static AdminRoute fromJson(const QJsonObject& o);
    bool operator==(const AdminRoute&) const = default;
};

struct AdminBroker {
    struct Rate {
        QString destination;
        qint64 price = 0;
        bool operator==(const Rate&) const = default;
    };

    QString id;
    QString name;
    std::optional<QString> phone;
    std::optional<QString> place; // where the broker works
    bool active = true;
    QList<Rate> rates;

    static AdminBroker fromJson(const QJsonObject& o);
    bool operator==(const AdminBroker&) const = default;
};

// A device registered by the direction.
struct DeviceInfo {
    QString id; // the identifier the device sends with every call
    QString label;
    bool active = false; // "ACTIF"; any other status means the access was withdrawn
    std::optional<QString> stationName;
    QDateTime registeredAt;

    static DeviceInfo fromJson(const QJsonObject& o);
    bool operator==(const DeviceInfo&) const = default;
};

// A request left when an agent typed a valid PIN on a device that is not registered.
struct PendingDevice {
    QString deviceId;
    QString matricule;
    QString name;
    QDateTime at;

    static PendingDevice fromJson(const QJsonObject& o);
    bool operator==(const PendingDevice&) const = default;
};

// The answer of the devices list.
struct Devices {
    QList<DeviceInfo> devices;
    QList<PendingDevice> pending;

    // "devices" and "pending", both required arrays of objects.
    static Devices fromJson(const QJsonObject& o);
    bool operator==(const Devices&) const = default;
};

} // namespace ovra
