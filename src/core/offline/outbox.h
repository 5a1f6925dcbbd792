#pragma once

// The offline queue of ticket sales and hold items. Everything the server did not receive is
// persisted before it is shown, replayed later with its own keys, and kept until the server
// accepted it. The outbox also holds the application-wide online flag that the REST client
// feeds after every call.

#include "core/identifiers.h"
#include "core/models.h"
#include "core/models_outbox.h"
#include "core/state/provider.h"

#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QTimer;

namespace ovra {

class ApiError;

// A seat the server gave a replayed sale instead of the one taken on the device.
struct SeatMove {
    QString from;
    QString passenger;
    QString to;
    bool operator==(const SeatMove&) const = default;
};

// A ticket code the server already had: the replayed sale went under a new one, and the
// passenger needs the ticket printed again.
struct CodeChange {
    QString from;
    QString passenger;
    QString to;
    // The ticket under its new code; none when the server's answer could not be read as one
    // (the ticket is then printed again from the sales history).
    std::optional<Receipt> receipt;
    bool operator==(const CodeChange&) const = default;
};

class OutboxChanges;

// What one replay run did, for the agent who asked for it.
struct ReplayReport {
    int sent = 0;
    int refused = 0;
    int waitingForServer = 0; // met a passing failure of the server: tried again later
    bool offline = false;     // ended on a network failure
    bool signedOut = false;   // ended because the session did (or the device was withdrawn)
    bool ran = false;         // false: nothing of this session's to send, or a run was going
};

struct OutboxState {
    QList<PendingSale> sales; // queue order, refused ones included
    QList<PendingCargo> cargo;
    bool online = true;
    bool syncing = false;
    QList<SeatMove> moved;     // kept until the agent acknowledges them
    QList<CodeChange> recoded; // likewise
    // Where the stored queue texts that could not be read at start-up were copied (keys of the
    // preferences); kept until the agent acknowledges them.
    QStringList setAside;
    // The sales of a run as they were when it started, plus those queued since, while it runs:
    // the departure data reload on these, so that they reload once, when the run ends.
    std::optional<QList<PendingSale>> heldForRun;
    // Items (by client id) whose last try met a passing failure of the server (a 5xx, an
    // answer that leaves the outcome unknown, an operation still running there): not refused,
    // they wait with their keys and are tried again after a pause.
    QSet<QString> waitingForServer;

    // The queued sales that the departure data show.
    const QList<PendingSale>& salesOnDepartures() const { return heldForRun ? *heldForRun : sales; }

    // A copy with every given field replaced.
    OutboxState copyWith(const OutboxChanges& changes) const;
    // Items still waiting to be sent (no refusal).
    int waiting() const;
    // Items the server refused.
    int refused() const;
    bool isEmpty() const { return sales.isEmpty() && cargo.isEmpty(); }

    bool operator==(const OutboxState&) const = default;
};

// The fields a copy replaces: `state.copyWith(OutboxChanges().online(false))`.
class OutboxChanges {
public:
    OutboxChanges& sales(QList<PendingSale> v) {
        m_sales = std::move(v);
        return *this;
    }
    OutboxChanges& cargo(QList<PendingCargo> v) {
        m_cargo = std::move(v);
        return *this;
    }
    OutboxChanges& online(bool v) {
        m_online = v;
        return *this;
    }
    OutboxChanges& syncing(bool v) {
        m_syncing = v;
        return *this;
    }
    OutboxChanges& moved(QList<SeatMove> v) {
        m_moved = std::move(v);
        return *this;
    }
    OutboxChanges& recoded(QList<CodeChange> v) {
        m_recoded = std::move(v);
        return *this;
    }
    OutboxChanges& setAside(QStringList v) {
        m_setAside = std::move(v);
        return *this;
    }

private:
    friend struct OutboxState;
    std::optional<QList<PendingSale>> m_sales;
    std::optional<QList<PendingCargo>> m_cargo;
    std::optional<bool> m_online;
    std::optional<bool> m_syncing;
    std::optional<QList<SeatMove>> m_moved;
    std::optional<QList<CodeChange>> m_recoded;
    std::optional<QStringList> m_setAside;
};

class Outbox : public state::Notifier<OutboxState>, public std::enable_shared_from_this<Outbox> {
public:
    // Stored queue keys of the preferences.
    static inline const QString kSalesKey = QStringLiteral("outbox_sales");
    static inline const QString kCargoKey = QStringLiteral("outbox_cargo");
    static constexpr std::chrono::milliseconds kTickInterval{15'000};
    // The pause before an item that met a passing failure of the server is tried again: a
    // tick, doubled at each failure in a row, up to this.
    static constexpr std::chrono::milliseconds kLongestRetryPause{5 * 60'000};
    static std::chrono::milliseconds retryPause(int failuresInARow);
    // Whether a refusal says only that the ticket code is already the server's.
    static bool refusesTheCode(const ApiError& e);

    Outbox();
    ~Outbox() override;

    // Completes once the stored queues are in the state. The first call reads them (off the UI
    // thread); everything that needs them waits for it: the replay, queueing one more item, the
    // banner and the departure data that merge them. Throws StorageError when they cannot be
    // read (a later call reads again).
    QCoro::Task<> loaded();
    // One step of the periodic timer: replay what waits, else probe a server believed away.
    QCoro::Task<> tick();
    // The REST client's report after every call.
    void reachable(bool online);
    // Queue one item. Completes once the queue is on disk; the state shows it from then on.
    // An item without an agent is stamped with the signed-in agent.
    QCoro::Task<> add(PendingSale sale);
    QCoro::Task<> addCargo(PendingCargo cargo);
    // Replays the signed-in agent's items (all of them, refused ones and those pausing after a
    // failure of the server too, with retryRefused); returns how many the server accepted.
    // Nothing is replayed while nobody is signed in.
    QCoro::Task<int> sync(bool retryRefused = false);
    // The same run, telling what it did.
    QCoro::Task<ReplayReport> replay(bool retryRefused = false);
    // Acknowledges the changed seats and codes and the unreadable stored texts.
    OutboxState clearMoved();

    // The sales queued now, changes on their way to the disk included: what the server does
    // not have yet.
    QList<PendingSale> queuedSales() const;

    // The items that a run would send now for the signed-in agent.
    int sendable(bool retryRefused = false) const;
    // Whether the item was recorded by the signed-in agent (or by nobody recorded), so that
    // this session sends it.
    template <class T>
    bool ownItem(const T& item) const {
        const std::optional<Agent> agent = signedInAgent();
        return agent && (!item.agentId || *item.agentId == agent->id);
    }

    // The agent whose session sends the items now, if any.
    std::optional<Agent> signedInAgent() const;

    static QString newClientId() { return ovra::newClientId(); }
    static QString newCode() { return ovra::newCode(); }
    static QString newLabelCode(bool freight) { return ovra::newLabelCode(freight); }

protected:
    OutboxState build(state::Ref ref) override;

private:
    template <class T>
    struct Queue;
    struct Queues;
    enum class Outcome;
    struct ItemTry;
    struct Run;

    static Outcome outcomeOf(const ApiError& e);
    // One try of one item in a run.
    QCoro::Task<ItemTry> tryItem(PendingSale sale, Run& run);
    QCoro::Task<ItemTry> tryItem(PendingCargo item, Run& run);
    // What the run does with the item after its try.
    template <class T>
    void resolve(Queue<T>& queue, const QString& clientId, const ItemTry& a, Run& run);

    // False once the scope that built the outbox is gone: a call that ends later touches
    // nothing.
    bool attached() const;
    // Each takes the write of the queue's change and shows the change once it is on disk.
    template <class T>
    QCoro::Task<> persist(Queue<T>& queue, QCoro::Task<> write);
    QCoro::Task<> _save(QCoro::Task<> write);
    QCoro::Task<> _saveCargo(QCoro::Task<> write);
    QCoro::Task<> readQueues(std::shared_ptr<Queues> queues);
    QCoro::Task<> probe();
    void invalidateAfterRun();

    std::shared_ptr<Queues> m_queues;
    std::unique_ptr<QTimer> m_timer;
    bool m_probing = false;
};

// The outbox of the application, created at its first read and kept for the scope's life.
// Its creation also connects the REST client's reachability reports to it.
void installOutboxReachability();

// How often the outbox looks for work by itself (and probes a server believed away). Tests that
// run the outbox themselves, a round at a time, set it out of their reach.
inline const state::Provider<std::chrono::milliseconds>
    outboxTickProvider("outboxTickProvider", [](state::Ref) { return Outbox::kTickInterval; });

inline const state::NotifierProvider<Outbox> outboxProvider("outboxProvider", [] {
    installOutboxReachability();
    return std::make_shared<Outbox>();
});

// Completes once the outbox of `ref`'s scope has its stored queues in its state: what merges
// the queued items waits for them.
inline QCoro::Task<> outboxLoaded(const state::Ref& ref) {
    return ref.scope().notifier(outboxProvider)->loaded();
}

} // namespace ovra
