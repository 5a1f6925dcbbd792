#pragma once

// The typed face of the station-operations interface of the server. Seven reads keep their
// last good answer in the preferences ("cache:" + key) and answer from it when the server
// cannot be reached.

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/api/attempt.h"
#include "core/json.h"
#include "core/models.h"
#include "core/models_control.h"
#include "core/models_mail.h"
#include "core/models_outbox.h"
#include "core/platform/prefs.h"
#include "core/worker.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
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

// The hold items drafted for one owner, registered together online.
struct CargoBatch {
    struct Item {
        QString clientId;
        QString code;
        CargoDraft draft;
    };
    QString departureId;
    QString destination;
    QList<Item> items;
    PayMethod method = PayMethod::cash;
    QString ownerName;
    QString ownerPhone;
    std::optional<QString> ticketCode;
};

// The mail counter's parcel search; also the key of its provider.
struct ParcelQuery {
    bool overdue = false;
    qint64 page = 1;
    qint64 pageSize = 20;
    std::optional<QString> q;
    std::optional<QString> status; // a ParcelStatus code
    QString view;                  // "outgoing", "incoming" or "all"
    bool operator==(const ParcelQuery&) const = default;
};
inline size_t qHash(const ParcelQuery& k, size_t seed = 0) {
    return qHashMulti(seed, k.overdue, k.page, k.pageSize, k.q.value_or(QString()), k.q.has_value(),
                      k.status.value_or(QString()), k.status.has_value(), k.view);
}

struct NewParcel {
    QString toStationId;
    ParcelSize size = ParcelSize::moyen;
    QString nature;
    QString description;
    std::optional<qint64> declaredValue;
    QString senderName;
    QString senderPhone;
    QString recipientName;
    QString recipientPhone;
    bool portDu = false; // carriage paid by the recipient
    PayMethod method = PayMethod::cash;
    std::optional<QDateTime> sendAfter;
    // Sent as "Idempotency-Key" when not empty: a repeat of a registration whose answer was
    // lost gets the first parcel back instead of a second one.
    QString idempotencyKey;
};

class OpsRepository {
public:
    OpsRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<Prefs> prefs);

    // Public: the screens that call the server directly take the client from here.
    const std::shared_ptr<ApiClient> api;

    // The calls that move money or cargo come in two steps: the request is made once (an
    // Attempt, the body and its keys fixed together), then sent, and sent again as it is while
    // the outcome is unknown. The calls by their arguments make the attempt and send it at once.
    static Attempt saleAttempt(const SaleRequest& sale);
    static Attempt departureAttempt(const NewDeparture& departure);
    static Attempt openCashAttempt(qint64 openingFloat);
    static Attempt closeCashAttempt(const QString& sessionId, qint64 declaredCash,
                                    const std::optional<QString>& gapReason);
    static Attempt expenseAttempt(qint64 amount, const QString& label);
    static Attempt cargoBatchAttempt(const CargoBatch& batch);
    static Attempt parcelAttempt(const NewParcel& parcel);
    static Attempt cancellationAttempt(const QString& code, const QString& reason);
    static Attempt deliveryAttempt(const QString& code, const QString& withdrawalCode,
                                   const QString& idNumber, std::optional<PayMethod> method,
                                   std::optional<QString> receiverName);
    QCoro::Task<Receipt> sell(Attempt sale);
    QCoro::Task<Departure> createDeparture(Attempt departure);
    QCoro::Task<ClosedCash> closeCash(Attempt close);
    QCoro::Task<QList<CargoItem>> registerCargoBatch(Attempt batch);
    QCoro::Task<Parcel> registerParcel(Attempt parcel);
    // An attempt whose answer no screen reads (the opening, an expense, a delivery, a
    // cancellation): it is left unread.
    QCoro::Task<> send(Attempt attempt);

    // Whether a cached read may answer from its stored copy when the server cannot be reached.
    enum class Offline { useCopy, fail };

    // The sign-in asks with Offline::fail: the copy is whoever was seen last on this device.
    QCoro::Task<Agent> me(Offline offline = Offline::useCopy);
    // What the server holds now is read with Offline::fail: the screens that check whether a
    // change of unknown outcome is there must not take the stored copy for it.
    QCoro::Task<QList<Departure>> departures(QString day, Offline offline = Offline::useCopy);
    QCoro::Task<Departure> departure(QString id);
    QCoro::Task<SeatMap> seats(QString departureId);
    QCoro::Task<Departure> createDeparture(NewDeparture departure);
    // The crew change and the departure answer the departure, which the screens read again:
    // any success is one.
    QCoro::Task<> updateCrew(QString id, std::optional<QString> conveyorId,
                             std::optional<QString> driverId);
    QCoro::Task<> markDeparted(QString id);
    QCoro::Task<Receipt> sell(SaleRequest sale);
    // The outbox's replay of a sale recorded offline: any success of the server's, whatever
    // its body, means it has the sale; the receipt comes with it when the answer is one. (A
    // web page in the server's place is no success: it fails as "UNKNOWN".)
    QCoro::Task<std::optional<Receipt>> replaySale(SaleRequest sale);
    QCoro::Task<QList<Receipt>> reprint(QString reservationId, std::optional<QString> seat);
    QCoro::Task<QList<Broker>> brokers();
    QCoro::Task<References> references();
    QCoro::Task<DayReport> report(QString day, bool station);

    // The open session, or none when the server says no drawer is open.
    QCoro::Task<std::optional<CashSession>> cash(Offline offline = Offline::useCopy);
    QCoro::Task<QList<CashEntry>> cashEntries();
    // The opening and the expense answer what no screen uses (they read the drawer again):
    // any success is one.
    QCoro::Task<> openCash(qint64 openingFloat);
    QCoro::Task<ClosedCash> closeCash(QString sessionId, qint64 declaredCash,
                                      std::optional<QString> gapReason);
    QCoro::Task<> addExpense(qint64 amount, QString label);

    // The outbox's replay of one hold item; it needs only to know that the server has it:
    // any success does.
    QCoro::Task<> registerCargo(CargoRegistration item);

    // ---- Boarding, hold and parcels (ops_repository_cargo_control.cpp) ----
    QCoro::Task<Boarding> boarding(QString departureId);
    // Sends exactly the identifiers given.
    QCoro::Task<CheckInResult> checkIn(QString departureId, std::optional<QString> code = {},
                                       std::optional<QString> qr = {},
                                       std::optional<QString> ticketId = {});
    QCoro::Task<QList<TicketPassenger>> findPassenger(QString departureId,
                                                      std::optional<QString> code = {},
                                                      std::optional<QString> qr = {});
    QCoro::Task<std::pair<ControlSummary, Departure>>
    validateControl(QString departureId, qint64 headcount, QString note);
    QCoro::Task<DepartureSheet> sheet(QString departureId);

    QCoro::Task<QList<CargoItem>> departureCargo(QString departureId);
    QCoro::Task<QList<CargoItem>> registerCargoBatch(CargoBatch batch);
    QCoro::Task<CargoItem> loadCargo(QString codeOrId);
    QCoro::Task<QByteArray> cargoPhoto(QString cargoId);
    QCoro::Task<QList<CargoRate>> cargoRates();

    QCoro::Task<PageOf<Parcel>> parcels(ParcelQuery query);
    QCoro::Task<Parcel> parcel(QString code);
    QCoro::Task<Parcel> registerParcel(NewParcel parcel);
    // The cancellation, the delivery and the new code answer the updated parcel, which no
    // screen uses (they read the parcel again): it is left unread, so that a change the server
    // made never ends in a failure over an answer nobody needs.
    QCoro::Task<> cancelParcel(QString code, QString reason);
    QCoro::Task<> deliverParcel(QString code, QString withdrawalCode, QString idNumber,
                                std::optional<PayMethod> method = {},
                                std::optional<QString> receiverName = {});
    QCoro::Task<> resendParcelCode(QString code);
    QCoro::Task<QByteArray> parcelPhoto(QString parcelId);
    QCoro::Task<> uploadParcelPhoto(QString parcelId, QByteArray jpeg);
    QCoro::Task<QList<ParcelArrival>> parcelArrivals();
    QCoro::Task<MailOverview> mailOverview();
    QCoro::Task<QList<ParcelDestination>> parcelRates();
    QCoro::Task<ParcelProposal> parcelProposal(QString departureId);
    QCoro::Task<QList<Parcel>> departureParcels(QString departureId);
    QCoro::Task<ParcelCheck> checkParcel(QString departureId, QString code);
    // The loading and receiving scans and the sheet of an arriving coach.
    QCoro::Task<ParcelScan> scanLoad(QString departureId, QString code);
    QCoro::Task<ParcelScan> scanReceive(QString code);
    QCoro::Task<ArrivalSheet> arrivalSheet(QString departureId);
    // Succeeds when the server answers with success, whatever the answer's shape (a text, a
    // 204, any JSON).
    QCoro::Task<> ping();

    static QString cacheKey(const QString& key) { return QStringLiteral("cache:") + key; }

    // The largest answer kept in the read cache (the preferences file is no place for more).
    // A larger one is answered but not stored, and the older copy goes: offline, no read shows
    // what the server has since replaced.
    static constexpr qsizetype kMaxCachedAnswerBytes = 2 * 1024 * 1024;

protected:
    // Reads the answer of a change the caller needs. An answer that cannot be read leaves the
    // outcome unknown (the change may have been made): it fails as "UNKNOWN", as an answer of
    // no JSON does, never as a failure of our own.
    template <class F>
    static auto readAnswer(F&& read) -> decltype(read()) {
        try {
            return read();
        } catch (const FormatError& e) {
            throw Attempt::unreadableAnswer(e);
        }
    }

    // The read cache. The answer is read into records before it is stored, so an answer that
    // cannot be read never replaces the last good copy. It is stored as the bytes the server
    // sent, members in their order. Only "NETWORK" answers from the copy. A long answer (or
    // copy) is read on the thread pool, the copy's text made there too: a day of thousands of
    // departures never holds the UI thread. Of two overlapping reads of one key, the copy kept
    // is that of the answer that came last.
    template <class R, class J>
    QCoro::Task<R> cached(QString key, QCoro::Task<Received<J>> pending, R (*read)(const J&),
                          Offline offline = Offline::useCopy);

    template <class R>
    static R readOne(const QJsonObject& o) {
        return R::fromJson(o);
    }
    template <class R>
    static QList<R> readList(const QJsonArray& array) {
        QList<R> out;
        for (auto&& r : json::mapObjects(array, QString(),
                                         [](const QJsonObject& o) { return R::fromJson(o); }))
            out.push_back(std::move(r));
        return out;
    }

    // Answers and copies from this size on are read on the thread pool; a shorter one is read
    // at once, without the hop (as the client parses them).
    static constexpr qsizetype kReadOnWorkerBytes = 64 * 1024;

    std::shared_ptr<Prefs> m_prefs;

private:
    static void tooLargeToKeep(const QString& entry, qsizetype size);
    // Whether the answer that came `arrival`-th may be stored under `entry`: not when the answer
    // of a later arrival was stored already (it was read sooner).
    bool mayStore(const QString& entry, quint64 arrival);

    // The answer read into records, with the text of its copy (null when it is too large to
    // keep).
    template <class R>
    struct Fresh {
        R records;
        QString copy;
    };

    // What runs on the thread pool resumes here, never once the repository is gone.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    quint64 m_arrivals = 0;
    QHash<QString, quint64> m_storedArrival;
};

template <class R, class J>
QCoro::Task<R> OpsRepository::cached(QString key, QCoro::Task<Received<J>> pending,
                                     R (*read)(const J&), Offline offline) {
    const QString entry = cacheKey(key);
    std::optional<QString> stored;
    // Emplaced: with `answer = co_await …` inside the try, GCC 12 destroys a Received it never
    // built.
    std::optional<Received<J>> answer;
    std::exception_ptr unreachable;
    try {
        answer.emplace(co_await std::move(pending));
    } catch (const ApiError& e) {
        if (!e.isNetwork() || offline == Offline::fail)
            throw;
        unreachable = std::current_exception();
    }
    if (unreachable) {
        // Read on the store's thread: the cache stays on disk.
        stored = co_await m_prefs->readString(entry);
        if (!stored)
            std::rethrow_exception(unreachable);
    }
    if (stored) {
        const bool onWorkerToo = stored->size() >= kReadOnWorkerBytes;
        auto readCopy = [text = std::move(*stored), read] {
            const QByteArray bytes = text.toUtf8();
            if constexpr (std::is_same_v<J, QJsonArray>)
                return read(json::parseArray(bytes));
            else
                return read(json::parseObject(bytes));
        };
        if (!onWorkerToo)
            co_return readCopy();
        co_return co_await onWorker(m_context.get(), std::move(readCopy));
    }
    const quint64 arrival = ++m_arrivals;
    const qsizetype size = answer->bytes.size();
    // Owns what it reads: the answer is moved in.
    auto readAnswer = [value = std::move(answer->value), bytes = std::move(answer->bytes), read,
                       size] {
        return Fresh<R>{read(value),
                        size <= kMaxCachedAnswerBytes ? QString::fromUtf8(bytes) : QString()};
    };
    answer.reset();
    std::optional<Fresh<R>> fresh;
    if (size < kReadOnWorkerBytes)
        fresh.emplace(readAnswer());
    else
        fresh.emplace(co_await onWorker(m_context.get(), std::move(readAnswer)));
    if (mayStore(entry, arrival)) {
        if (size <= kMaxCachedAnswerBytes) {
            co_await m_prefs->setString(entry, fresh->copy);
        } else {
            tooLargeToKeep(entry, size);
            co_await m_prefs->remove(entry);
        }
    }
    R result = std::move(fresh->records);
    co_return result;
}

} // namespace ovra
