#pragma once

// The typed face of the station-operations interface of the server. Seven reads keep their
// last good answer in the preferences ("cache:" + key) and answer from it when the server
// cannot be reached.

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/json.h"
#include "core/models.h"
#include "core/platform/prefs.h"

#include <memory>
#include <optional>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// A new departure as the new-departure sheet describes it.
struct NewDeparture {
    QString routeId;
    QString busId;
    std::optional<QString> driverId;
    std::optional<QString> conveyorId;
    bool leavesWhenFull = false;
    QDateTime departureAt; // local time typed by the agent; sent only for a fixed-time departure
};

// One ticket sale. A retry of the same sale keeps clientId, code and idempotencyKey.
struct SaleRequest {
    QString departureId;
    std::optional<QString> seat; // none: the server gives the first free seat
    QString destination;
    QString passengerName;
    std::optional<QString> phone;
    PayMethod method = PayMethod::cash;
    std::optional<QString> freeReason; // present, even empty: a free ticket
    std::optional<QString> brokerId;
    QString clientId;
    QString code;
    QString idempotencyKey;
    std::optional<QDateTime> soldOfflineAt; // only the outbox's replay gives it
};

// One hold item recorded while offline, as the outbox replays it.
struct CargoRegistration {
    QString clientId;
    QString code;
    QString departureId;
    QString destination;
    std::optional<QString> label;
    PayMethod method = PayMethod::cash;
    QString ownerName;
    std::optional<QString> ownerPhone;
    std::optional<qint64> price;
    qint64 quantity = 0;
    std::optional<QString> rateId;
    QDateTime recordedOfflineAt;
    std::optional<QString> ticketCode;
};

class OpsRepository {
public:
    OpsRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<Prefs> prefs);

    // Public: the screens that call the server directly take the client from here.
    const std::shared_ptr<ApiClient> api;

    QCoro::Task<Agent> me();
    QCoro::Task<QList<Departure>> departures(QString day);
    QCoro::Task<Departure> departure(QString id);
    QCoro::Task<SeatMap> seats(QString departureId);
    QCoro::Task<Departure> createDeparture(NewDeparture departure);
    QCoro::Task<Departure> updateCrew(QString id, std::optional<QString> conveyorId,
                                      std::optional<QString> driverId);
    QCoro::Task<Departure> markDeparted(QString id);
    QCoro::Task<Receipt> sell(SaleRequest sale);
    QCoro::Task<QList<Receipt>> reprint(QString reservationId, std::optional<QString> seat);
    QCoro::Task<QList<Broker>> brokers();
    QCoro::Task<References> references();
    QCoro::Task<DayReport> report(QString day, bool station);

    // The open session, or none when the server says no drawer is open.
    QCoro::Task<std::optional<CashSession>> cash();
    QCoro::Task<QList<CashEntry>> cashEntries();
    QCoro::Task<QJsonObject> openCash(qint64 openingFloat);
    QCoro::Task<ClosedCash> closeCash(QString sessionId, qint64 declaredCash,
                                      std::optional<QString> gapReason);
    QCoro::Task<QJsonObject> addExpense(qint64 amount, QString label);

    QCoro::Task<CargoItem> registerCargo(CargoRegistration item);

    // ---- Boarding, hold and parcels (ops_floor.cpp) ----
    QCoro::Task<QList<CargoItem>> departureCargo(QString departureId);
    // Succeeds when the server answers with success; the answer's shape does not matter.
    QCoro::Task<QJsonValue> ping();

    static QString cacheKey(const QString& key) { return QStringLiteral("cache:") + key; }

protected:
    // The read cache. The answer is read into records before it is stored, so an answer that
    // cannot be read never replaces the last good copy. Only "NETWORK" answers from the copy.
    template <class R, class J>
    QCoro::Task<R> cached(QString key, QCoro::Task<J> pending, R (*read)(const J&));

    template <class R>
    static QList<R> readList(const QJsonArray& array) {
        QList<R> out;
        for (auto&& r : json::mapObjects(array, QString(),
                                         [](const QJsonObject& o) { return R::fromJson(o); }))
            out.push_back(std::move(r));
        return out;
    }

    std::shared_ptr<Prefs> m_prefs;
};

template <class R, class J>
QCoro::Task<R> OpsRepository::cached(QString key, QCoro::Task<J> pending, R (*read)(const J&)) {
    const QString entry = cacheKey(key);
    std::optional<QString> stored;
    J answer;
    try {
        answer = co_await std::move(pending);
    } catch (const ApiError& e) {
        if (!e.isNetwork())
            throw;
        stored = m_prefs->getString(entry);
        if (!stored)
            throw;
    }
    if (stored) {
        const QByteArray text = stored->toUtf8();
        if constexpr (std::is_same_v<J, QJsonArray>)
            co_return read(json::parseArray(text));
        else
            co_return read(json::parseObject(text));
    }
    R result = read(answer);
    co_await m_prefs->setString(
        entry, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    co_return result;
}

} // namespace ovra
