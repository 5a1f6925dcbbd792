#include "core/offline/outbox.h"

#include "core/api/api_error.h"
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
enum class Outcome { sent, refused, offline };

} // namespace

// One queue as it is now, changes not yet on disk included, with each item's stored text kept
// so that writing the queue costs one concatenation rather than encoding every item again.
template <class T>
struct Outbox::Queue {
    explicit Queue(QString key)
        : key(std::move(key)) {}
    QString key;
    QList<T> items;
    QList<QByteArray> encoded;
    quint64 changes = 0;   // changes made so far
    quint64 published = 0; // the last change the state shows

    static QByteArray encode(const T& item) { return item.toJson().toJson(); }

    qsizetype indexOf(const QString& clientId) const {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].clientId == clientId)
                return i;
        return -1;
    }
    // A repeated item (same client identifier) replaces the one queued.
    void put(T item) {
        QByteArray text = encode(item);
        const qsizetype at = indexOf(item.clientId);
        if (at >= 0) {
            items[at] = std::move(item);
            encoded[at] = std::move(text);
        } else {
            items.append(std::move(item));
            encoded.append(std::move(text));
        }
        ++changes;
    }
    bool remove(const QString& clientId) {
        bool removed = false;
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            if (items[i].clientId == clientId) {
                items.removeAt(i);
                encoded.removeAt(i);
                removed = true;
            }
        }
        if (removed)
            ++changes;
        return removed;
    }
    bool refuse(const QString& clientId, const QString& reason) {
        const qsizetype at = indexOf(clientId);
        if (at < 0)
            return false;
        T copy = items[at];
        copy.error = reason;
        encoded[at] = encode(copy);
        items[at] = std::move(copy);
        ++changes;
        return true;
    }
    QByteArray text() const {
        qsizetype size = 2 + encoded.size();
        for (const QByteArray& e : encoded)
            size += e.size();
        QByteArray out;
        out.reserve(size);
        out += '[';
        for (qsizetype i = 0; i < encoded.size(); ++i) {
            if (i)
                out += ',';
            out += encoded[i];
        }
        out += ']';
        return out;
    }

    // Reads the stored queue. Elements that cannot be read are left out, and the stored text
    // is copied aside first so that the next write does not destroy them.
    void load(Prefs& prefs) {
        const std::optional<QString> stored = prefs.getString(key);
        if (!stored)
            return;
        bool damaged = false;
        QJsonArray array;
        try {
            array = json::parseArray(stored->toUtf8());
        } catch (const FormatError&) {
            damaged = true;
        }
        for (const QJsonValue& v : array) {
            try {
                if (!v.isObject())
                    throw FormatError(QString(), u"not an object"_s);
                T item = T::fromJson(v.toObject());
                encoded.append(encode(item));
                items.append(std::move(item));
            } catch (const FormatError&) {
                damaged = true;
            }
        }
        if (damaged) {
            qCWarning(lcOutbox) << "unreadable entries in" << key << "kept aside";
            spawn(prefs.setString(key + u"_unreadable"_s, *stored));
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

// Writes the queue as it is now and, once it is on disk, shows that version. Writes reach the
// disk in order, so a later one may already have shown a newer version.
template <class T, class Show>
QCoro::Task<> Outbox::persist(Queue<T>& q, Show show) {
    auto self = shared_from_this();
    const quint64 change = q.changes;
    const QList<T> snapshot = q.items;
    co_await m_queues->prefs->setString(q.key, QString::fromUtf8(q.text()));
    if (change > q.published) {
        q.published = change;
        setState(state().copyWith(show(OutboxChanges(), snapshot)));
    }
}

QCoro::Task<> Outbox::_save() {
    return persist(m_queues->sales,
                   [](OutboxChanges c, const QList<PendingSale>& v) { return c.sales(v); });
}

QCoro::Task<> Outbox::_saveCargo() {
    return persist(m_queues->cargo,
                   [](OutboxChanges c, const QList<PendingCargo>& v) { return c.cargo(v); });
}

QCoro::Task<> Outbox::add(PendingSale sale) {
    auto self = shared_from_this();
    if (!sale.agentId)
        sale.agentId = signedInAgent();
    m_queues->sales.put(std::move(sale));
    co_await _save();
    setState(state().copyWith(OutboxChanges().online(false)));
}

QCoro::Task<> Outbox::addCargo(PendingCargo cargo) {
    auto self = shared_from_this();
    if (!cargo.agentId)
        cargo.agentId = signedInAgent();
    m_queues->cargo.put(std::move(cargo));
    co_await _saveCargo();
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
    QList<SeatMove> moves = state().moved;
    int sent = 0;
    bool offline = false;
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
                outcome = e.isNetwork() ? Outcome::offline : Outcome::refused;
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
            if (outcome == Outcome::refused) {
                if (m_queues->sales.refuse(sale.clientId, reason))
                    co_await _save();
                continue;
            }
            if (receipt->seat && *receipt->seat != sale.seat)
                moves.append(SeatMove{sale.seat, sale.passengerName, *receipt->seat});
            if (m_queues->sales.remove(sale.clientId))
                co_await _save();
            ++sent;
        }

        for (qsizetype i = 0; !offline && i < cargo.size(); ++i) {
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
                outcome = e.isNetwork() ? Outcome::offline : Outcome::refused;
                reason = e.message();
            } catch (const FormatError&) {
                outcome = Outcome::refused;
                reason = unreadableAnswerMessage();
            }
            if (outcome == Outcome::sent && item.photo) {
                try {
                    co_await repo->api->putBytes(u"/ops/cargo/"_s + item.clientId + u"/photo"_s,
                                                 QByteArray::fromBase64(item.photo->toLatin1()));
                } catch (const ApiError& e) {
                    // Refused photos are dropped; one that got no answer stays with its item,
                    // whose registration the server recognises when it comes again.
                    if (e.isNetwork())
                        outcome = Outcome::offline;
                }
            }
            if (outcome == Outcome::offline) {
                offline = true;
                break;
            }
            if (outcome == Outcome::refused) {
                if (m_queues->cargo.refuse(item.clientId, reason))
                    co_await _saveCargo();
                continue;
            }
            if (m_queues->cargo.remove(item.clientId))
                co_await _saveCargo();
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
