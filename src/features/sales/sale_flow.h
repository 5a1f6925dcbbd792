#pragma once

// The flow of one ticket sale from the agent's confirmation to the reset of the form: the
// online sale, the steering by error code, the offline fallback into the outbox with a receipt
// built here, and the receipt sheet. The screen owns one flow; what the flow needs of the
// application (server, outbox, providers, sheets, router) comes in as hooks so that the same
// flow serves the screen and its tests.

#include "core/api/attempt.h"
#include "core/models.h"
#include "core/models_outbox.h"
#include "core/ops_repository.h"

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <qcoro/qcorotask.h>

namespace ovra::features {

// The three keys of one sale, made and renewed together.
struct SaleKeys {
    QString idempotencyKey;
    QString clientId;
    QString code;

    static SaleKeys fresh();
    bool operator==(const SaleKeys&) const = default;
};

// What the agent filled in.
struct SaleForm {
    std::optional<Destination> destination;
    std::optional<QString> seat; // none: the first free seat
    QString passengerName;
    QString phone;
    QString freeReason;
    PayMethod method = PayMethod::cash;
    bool free = false;
    std::optional<Broker> broker;

    // The broker's price of the destination, when both are chosen and the broker has one.
    std::optional<qint64> brokerPrice() const;
    // 0 for a free ticket, else the broker's price, else the destination's, else 0.
    qint64 price() const;
    // A destination, a name of two characters, a valid phone, a reason of three for a free
    // ticket and, with a broker, a broker price for the destination (free or not).
    bool valid() const;
    // The phone as sent: every space removed, none when empty.
    std::optional<QString> phoneToSend() const;
    // Empty, or a number the server takes (Phone::fromTyped): a sale queued with another
    // would be refused on replay after its ticket was handed over.
    bool phoneValid() const;
    // The trimmed reason of a free ticket; none for a paid one.
    std::optional<QString> reasonToSend() const;
    // The broker's identifier, never for a free ticket.
    std::optional<QString> brokerToSend() const;
};

// The sort key of a seat number among free seats: its value when it reads as a decimal
// integer, else 9999.
int _seatOrder(const QString& seat);

// The seat an offline sale takes: the chosen seat while it is free, else the first free seat
// by _seatOrder; none when the map has no free seat.
std::optional<QString> offlineSeat(const SeatMap& map, const std::optional<QString>& chosen);

// A sale as it went out: the form and the keys its request was made of.
struct SentSale {
    SaleForm form;
    SaleKeys keys;
};

struct SaleFlowHooks {
    // The outbox's online flag, read at the moment of the sale.
    std::function<bool()> online;
    // Sends the sale's attempt, as it was made at its first send.
    std::function<QCoro::Task<Receipt>(Attempt)> sell;
    // Queues the sale in the outbox (which persists it and marks the application offline).
    std::function<QCoro::Task<>(PendingSale)> queue;
    // The cash value: none while loading or in error; a known value holds the open session,
    // or none when the drawer is closed.
    std::function<std::optional<std::optional<CashSession>>()> cash;
    // The last known seat map of the departure, and the departure's sales queued in the
    // outbox now (the map counts them only once its reload has answered).
    std::function<std::optional<SeatMap>()> seatMap;
    std::function<QList<PendingSale>()> queued;
    std::function<std::optional<Agent>()> agent;
    // After a sale the server recorded.
    std::function<void()> invalidateAfterSale;
    std::function<void()> reloadSeatMap;
    // The open-cash dialog: true once the drawer is open.
    std::function<QCoro::Task<bool>()> openCash;
    // The receipt sheet: true for "Nouveau billet", false for "Terminé", none when dismissed.
    std::function<QCoro::Task<std::optional<bool>>(Receipt)> showReceipt;
    std::function<void(const QString& message, bool error)> toast;
    std::function<void(const QString& path)> go;
    std::function<QDateTime()> now;
};

class SaleFlow : public QObject {
    Q_OBJECT
public:
    SaleFlow(SaleFlowHooks hooks, QObject* parent = nullptr);

    const SaleForm& form() const { return m_form; }
    // Changes the form; the keys stay. Ignored while a sale runs or its outcome is unknown:
    // what goes again under its keys, or into the outbox, must be what was sent.
    void edit(const std::function<void(SaleForm&)>& change);
    const SaleKeys& keys() const { return m_keys; }
    bool busy() const { return m_busy; }
    // The sale sent whose outcome the server has not told (a 5xx, an answer that could not be
    // read, a call still running there): the form shows it as sent, and the next confirmation
    // sends that same attempt again.
    const PendingAttempt<SentSale>& attempt() const { return m_attempt; }
    bool unresolved() const { return m_attempt.unresolved(); }

    // The entry point of the sale buttons and of Enter in the phone field; completes when the
    // flow is over. Does nothing while a sale runs, nor while the form is invalid and no sale
    // waits to be sent again.
    QCoro::Task<> _sell(Departure departure);
    QCoro::Task<> _sellOffline(Departure departure);
    QCoro::Task<> _done(Departure departure, Receipt receipt);
    void _newSale();

Q_SIGNALS:
    // The form, the keys or the busy flag changed.
    void changed();
    // "Nouveau billet": the form was reset for the next sale on the same screen.
    void nextSale();

private:
    void setBusy(bool busy);
    SaleRequest request(const Departure& departure) const;
    // Queues the sale in the outbox; false when the offline road refuses it.
    QCoro::Task<bool> queueOffline(Departure departure, SentSale sale);

    SaleFlowHooks m_hooks;
    SaleForm m_form;
    SaleKeys m_keys;
    bool m_busy = false;
    PendingAttempt<SentSale> m_attempt;
};

} // namespace ovra::features
