#include "core/offline/outbox.h"

#include "core/api/api_error.h"
#include "core/api/api_path.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/ticket_providers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

const bool kReachabilityInstalled = [] {
    installOutboxReachability();
    return true;
}();

template <class T>
bool belongsTo(const T& item, const QString& agent) {
    // Items stored before agents were recorded go with whoever is signed in.
    return !item.agentId || *item.agentId == agent;
}

template <class T>
QList<T> toSend(const QList<T>& items, const QString& agent, bool retryRefused) {
    QList<T> out;
    for (const T& item : items)
        if (belongsTo(item, agent) && (retryRefused || !item.error))
            out.append(item);
    return out;
}

// What a replay step came to; decided inside the catch, acted on outside it (a coroutine
// cannot wait inside a handler).
enum class Outcome { sent, refused, offline, signedOut };

// What a failure says of the item. A session that expired or a device that was withdrawn
// says nothing against the item: it waits, unchanged, for its agent's next sign-in.
Outcome outcomeOf(const ApiError& e) {
    if (e.isNetwork())
        return Outcome::offline;
    if (e.status() == 401 || e.code() == errc::deviceRevoked || e.code() == errc::deviceUnknown)
        return Outcome::signedOut;
    return Outcome::refused;
}

} // namespace

// One queue as it is now, changes not yet on disk included. On disk it is a list of records
// under its key, one per item (keyed by the client identifier), so that a change writes only the
// item it touches.
template <class T>
struct Outbox::Queue {
    explicit Queue(QString key)
        : key(std::move(key)) {}
    QString key;
    QList<T> items;
    quint64 changes = 0;   // changes made so far
    quint64 published = 0; // the last change the state shows

    static QString encode(const T& item) { return QString::fromUtf8(item.toJson().toJson()); }

    qsizetype indexOf(const QString& clientId) const {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].clientId == clientId)
                return i;
        return -1;
    }
    // A repeated item (same client identifier) replaces the one queued. Returns its write.
    QCoro::Task<> put(Prefs& prefs, T item) {
        const QString text = encode(item);
        const QString id = item.clientId;
        if (const qsizetype at = indexOf(id); at >= 0)
            items[at] = std::move(item);
        else
            items.append(std::move(item));
        ++changes;
        return prefs.putRecord(key, id, text);
    }
    // The write of the removal, or nothing when the queue has no such item.
    std::optional<QCoro::Task<>> remove(Prefs& prefs, const QString& clientId) {
        const qsizetype at = indexOf(clientId);
        if (at < 0)
            return std::nullopt;
        items.removeAt(at);
        ++changes;
        return prefs.removeRecord(key, clientId);
    }
    std::optional<QCoro::Task<>> refuse(Prefs& prefs, const QString& clientId,
                                        const QString& reason) {
        const qsizetype at = indexOf(clientId);
        if (at < 0)
            return std::nullopt;
        T copy = items[at];
        copy.error = reason;
        return put(prefs, std::move(copy));
    }

    // Reads the stored queue. Items that cannot be read are left out, and the stored text is
    // copied aside first so that they are not lost. A queue stored whole as one text (by an
    // earlier version) is written again as records.
    void load(Prefs& prefs) {
        const std::optional<QString> stored = prefs.getString(key);
        if (!stored)
            return;
        bool damaged = false;
        bool rewrite = !prefs.holdsRecords(key);
        auto take = [&](const QJsonValue& v, const QString& id) {
            try {
                if (!v.isObject())
                    throw FormatError(QString(), u"not an object"_s);
                T item = T::fromJson(v.toObject());
                if (indexOf(item.clientId) >= 0) {
                    rewrite = true; // once is enough
                    return;
                }
                rewrite = rewrite || item.clientId != id;
                items.append(std::move(item));
            } catch (const FormatError&) {
                damaged = true;
            }
        };
        if (rewrite) {
            QJsonArray array;
            try {
                array = json::parseArray(stored->toUtf8());
            } catch (const FormatError&) {
                damaged = true;
            }
            for (const QJsonValue& v : array)
                take(v, v[u"clientId"_s].toString());
        } else {
            for (const RecordList::Record& r : prefs.records(key)) {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(r.text.toUtf8(), &error);
                if (error.error != QJsonParseError::NoError) {
                    damaged = true;
                    continue;
                }
                take(doc.object(), r.id);
            }
        }
        if (damaged) {
            qCWarning(lcOutbox) << "unreadable entries in" << key << "kept aside";
            spawn(prefs.setString(key + u"_unreadable"_s, *stored));
            rewrite = true;
        }
        if (rewrite) {
            QList<RecordList::Record> records;
            records.reserve(items.size());
            for (const T& item : items)
                records.append({item.clientId, encode(item)});
            spawn(prefs.setRecords(key, std::move(records)));
        }
    }
};

struct Outbox::Queues {
    std::shared_ptr<Prefs> prefs;
    Queue<PendingSale> sales{Outbox::kSalesKey};
    Queue<PendingCargo> cargo{Outbox::kCargoKey};
};

OutboxState OutboxState::copyWith(const OutboxChanges& c) const {
    OutboxState s = *this;
    if (c.m_sales)
        s.sales = *c.m_sales;
    if (c.m_cargo)
        s.cargo = *c.m_cargo;
    if (c.m_online)
        s.online = *c.m_online;
    if (c.m_syncing)
        s.syncing = *c.m_syncing;
    if (c.m_moved)
        s.moved = *c.m_moved;
    return s;
}

int OutboxState::waiting() const {
    int n = 0;
    for (const PendingSale& s : sales)
        n += s.error ? 0 : 1;
    for (const PendingCargo& c : cargo)
        n += c.error ? 0 : 1;
    return n;
}

int OutboxState::refused() const {
    return int(sales.size() + cargo.size()) - waiting();
}

QString Outbox::unreadableAnswerMessage() {
    return u"Le serveur a répondu mais sa réponse est illisible. Renvoyez l’élément plus tard."_s;
}

void installOutboxReachability() {
    apiHooks().reachable = [](state::ProviderScope& scope, bool online) {
        scope.notifier(outboxProvider)->reachable(online);
    };
}

Outbox::Outbox() = default;
Outbox::~Outbox() = default;

OutboxState Outbox::build(state::Ref ref) {
    std::weak_ptr<Outbox> weak = weak_from_this();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kTickInterval);
    QObject::connect(m_timer.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock())
            spawn(self->tick());
    });
    m_timer->start();
    ref.onDispose([weak] {
        if (auto self = weak.lock(); self && self->m_timer)
            self->m_timer->stop();
    });

    m_queues = std::make_unique<Queues>();
    m_queues->prefs = ref.read(prefsProvider);
    m_queues->sales.load(*m_queues->prefs);
    m_queues->cargo.load(*m_queues->prefs);
    OutboxState first;
    first.sales = m_queues->sales.items;
    first.cargo = m_queues->cargo.items;
    return first;
}

std::optional<QString> Outbox::signedInAgent() const {
    const SessionState session = ref().read(sessionProvider);
    if (const auto* in = std::get_if<SignedIn>(&session))
        return in->agent.id;
    return std::nullopt;
}

int Outbox::sendable(bool retryRefused) const {
    const std::optional<QString> agent = signedInAgent();
    if (!agent)
        return 0;
    return int(toSend(m_queues->sales.items, *agent, retryRefused).size() +
               toSend(m_queues->cargo.items, *agent, retryRefused).size());
}

QCoro::Task<> Outbox::tick() {
    auto self = shared_from_this();
    if (state().waiting() > 0 && sendable() > 0) {
        co_await sync();
    } else if (!state().online) {
        co_await probe();
    }
}

QCoro::Task<> Outbox::probe() {
    if (m_probing)
        co_return;
    auto self = shared_from_this();
    m_probing = true;
    auto repo = ref().read(opsRepositoryProvider);
    try {
        co_await repo->ping(); // an answer reaches reachable() through the client
    } catch (...) {
    }
    m_probing = false;
}

void Outbox::reachable(bool online) {
    if (state().online == online)
        return;
    setState(state().copyWith(OutboxChanges().online(online)));
    if (online)
        spawn([](std::shared_ptr<Outbox> self) -> QCoro::Task<> {
            co_await self->sync();
        }(shared_from_this()));
}

// Waits for the write of the queue's last change and, once it is on disk, shows the queue as it
// was after that change. Writes reach the disk in order, so a later one may already have shown
// a newer version.
template <class T, class Show>
QCoro::Task<> Outbox::persist(Queue<T>& q, QCoro::Task<> write, Show show) {
    auto self = shared_from_this();
    const quint64 change = q.changes;
    const QList<T> snapshot = q.items;
    co_await std::move(write);
    if (change > q.published) {
        q.published = change;
        setState(state().copyWith(show(OutboxChanges(), snapshot)));
    }
}

QCoro::Task<> Outbox::_save(QCoro::Task<> write) {
    return persist(m_queues->sales, std::move(write),
                   [](OutboxChanges c, const QList<PendingSale>& v) { return c.sales(v); });
}

QCoro::Task<> Outbox::_saveCargo(QCoro::Task<> write) {
    return persist(m_queues->cargo, std::move(write),
                   [](OutboxChanges c, const QList<PendingCargo>& v) { return c.cargo(v); });
}

QCoro::Task<> Outbox::add(PendingSale sale) {
    auto self = shared_from_this();
    if (!sale.agentId)
        sale.agentId = signedInAgent();
    co_await _save(m_queues->sales.put(*m_queues->prefs, std::move(sale)));
    setState(state().copyWith(OutboxChanges().online(false)));
}

QCoro::Task<> Outbox::addCargo(PendingCargo cargo) {
    auto self = shared_from_this();
    if (!cargo.agentId)
        cargo.agentId = signedInAgent();
    co_await _saveCargo(m_queues->cargo.put(*m_queues->prefs, std::move(cargo)));
    setState(state().copyWith(OutboxChanges().online(false)));
}

OutboxState Outbox::clearMoved() {
    setState(state().copyWith(OutboxChanges().moved({})));
    return state();
}

QCoro::Task<int> Outbox::sync(bool retryRefused) {
    if (state().syncing)
        co_return 0;
    const std::optional<QString> agent = signedInAgent();
    if (!agent)
        co_return 0; // no token to send them with, and nobody's drawer to put them in
    const QList<PendingSale> sales = toSend(m_queues->sales.items, *agent, retryRefused);
    const QList<PendingCargo> cargo = toSend(m_queues->cargo.items, *agent, retryRefused);
    if (sales.isEmpty() && cargo.isEmpty())
        co_return 0;
    setState(state().copyWith(OutboxChanges().syncing(true)));

    auto self = shared_from_this();
    auto repo = ref().read(opsRepositoryProvider);
    Prefs& prefs = *m_queues->prefs;
    QList<SeatMove> moves = state().moved;
    int sent = 0;
    bool offline = false;
    bool stopped = false; // the session ended: nothing more can be sent in this run
    auto finish = [&] { setState(state().copyWith(OutboxChanges().syncing(false).moved(moves))); };

    try {
        for (const PendingSale& sale : sales) {
            SaleRequest request;
            request.departureId = sale.departureId;
            request.seat = sale.seat;
            request.destination = sale.destination;
            request.passengerName = sale.passengerName;
            request.phone = sale.phone;
            request.method = sale.method;
            request.freeReason = sale.freeReason;
            request.brokerId = sale.brokerId;
            request.clientId = sale.clientId;
            request.code = sale.code;
            request.idempotencyKey = sale.key;
            request.soldOfflineAt = sale.soldAt.toUTC();

            Outcome outcome = Outcome::sent;
            QString reason;
            std::optional<Receipt> receipt;
            try {
                receipt = co_await repo->sell(request);
            } catch (const ApiError& e) {
                outcome = outcomeOf(e);
                reason = e.message();
            } catch (const FormatError&) {
                // Accepted, but the receipt cannot be read: park it rather than resend it
                // at every run ahead of everything queued after it.
                outcome = Outcome::refused;
                reason = unreadableAnswerMessage();
            }
            if (outcome == Outcome::offline) {
                offline = true;
                break;
            }
            if (outcome == Outcome::signedOut) {
                stopped = true;
                break;
            }
            if (outcome == Outcome::refused) {
                if (auto write = m_queues->sales.refuse(prefs, sale.clientId, reason))
                    co_await _save(std::move(*write));
                continue;
            }
            if (receipt->seat && *receipt->seat != sale.seat)
                moves.append(SeatMove{sale.seat, sale.passengerName, *receipt->seat});
            if (auto write = m_queues->sales.remove(prefs, sale.clientId))
                co_await _save(std::move(*write));
            ++sent;
        }

        for (qsizetype i = 0; !offline && !stopped && i < cargo.size(); ++i) {
            const PendingCargo& item = cargo[i];
            CargoRegistration request;
            request.clientId = item.clientId;
            request.code = item.code;
            request.departureId = item.departureId;
            request.destination = item.destination;
            request.method = item.method;
            request.ownerName = item.ownerName;
            request.ownerPhone = item.ownerPhone;
            request.quantity = item.quantity;
            request.rateId = item.rateId;
            request.ticketCode = item.ticketCode;
            request.recordedOfflineAt = item.recordedAt.toUTC();
            if (item.free || !item.rateId) {
                request.label = item.label;
                request.price = item.unitPrice;
            }

            Outcome outcome = Outcome::sent;
            QString reason;
            try {
                co_await repo->registerCargo(request);
            } catch (const ApiError& e) {
                outcome = outcomeOf(e);
                reason = e.message();
            } catch (const FormatError&) {
                outcome = Outcome::refused;
                reason = unreadableAnswerMessage();
            }
            if (outcome == Outcome::sent && item.photo) {
                try {
                    co_await repo->api->putBytes(apiPath(u"/ops/cargo/{}/photo", item.clientId),
                                                 QByteArray::fromBase64(item.photo->toLatin1()));
                } catch (const ApiError& e) {
                    // Refused photos are dropped; one that got no answer stays with its item,
                    // whose registration the server recognises when it comes again.
                    if (outcomeOf(e) != Outcome::refused)
                        outcome = outcomeOf(e);
                }
            }
            if (outcome == Outcome::offline) {
                offline = true;
                break;
            }
            if (outcome == Outcome::signedOut) {
                stopped = true;
                break;
            }
            if (outcome == Outcome::refused) {
                if (auto write = m_queues->cargo.refuse(prefs, item.clientId, reason))
                    co_await _saveCargo(std::move(*write));
                continue;
            }
            if (auto write = m_queues->cargo.remove(prefs, item.clientId))
                co_await _saveCargo(std::move(*write));
            ++sent;
        }
    } catch (...) {
        finish();
        throw;
    }

    finish();
    if (!offline && sent > 0)
        invalidateAfterRun();
    co_return sent;
}

void Outbox::invalidateAfterRun() {
    state::ProviderScope& scope = ref().scope();
    scope.invalidate(departuresProvider);
    scope.invalidate(cashProvider);
    scope.invalidate(cashEntriesProvider);
    scope.invalidate(reportProvider);
    scope.invalidate(seatMapProvider);
    scope.invalidate(departureProvider);
    scope.invalidate(departureCargoProvider);
}

} // namespace ovra
