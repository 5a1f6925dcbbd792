#include "core/offline/outbox.h"

#include "core/api/api_error.h"
#include "core/api/api_path.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/offline/outbox_queues.h"
#include "core/platform/handoff.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/ticket_providers.h"

#include <coroutine>
#include <deque>
#include <exception>
#include <type_traits>
#include <vector>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

const bool kReachabilityInstalled = [] {
    installOutboxReachability();
    return true;
}();

// An item without an agent goes with the one signed in, named for the others.
template <class T>
void stamp(T& item, const std::optional<Agent>& agent) {
    if (item.agentId || !agent)
        return;
    item.agentId = agent->id;
    item.agentLabel = agent->name + u" ("_s + agent->matricule + u')';
}

} // namespace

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
    if (c.m_recoded)
        s.recoded = *c.m_recoded;
    if (c.m_setAside)
        s.setAside = *c.m_setAside;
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

bool Outbox::refusesTheCode(const ApiError& e) {
    // Servers that name no code for it still say it in these words.
    return e.code() == errc::ticketCodeTaken ||
           (e.status() == 409 && e.title() == u"Ce code de ticket existe déjà."_s);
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
    m_timer->setInterval(ref.read(outboxTickProvider));
    QObject::connect(m_timer.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock())
            spawn(self->tick());
    });
    m_timer->start();
    ref.onDispose([weak] {
        if (auto self = weak.lock(); self && self->m_timer)
            self->m_timer->stop();
    });

    // The stored queues are read at their first need (loaded()), not here: the outbox is made
    // before the first window, to hear from the REST client.
    m_queues = std::make_shared<Queues>();
    m_queues->prefs = ref.read(prefsProvider);
    return OutboxState();
}

QCoro::Task<> Outbox::loaded() {
    auto self = shared_from_this();
    const std::shared_ptr<Queues> queues = m_queues;
    if (queues->loaded)
        co_return;
    if (queues->reading) {
        co_await Queues::Loaded{queues.get()};
        if (!queues->loaded && queues->failure)
            std::rethrow_exception(queues->failure);
        co_return;
    }
    queues->reading = true;
    queues->failure = nullptr;
    try {
        co_await readQueues(queues);
    } catch (...) {
        queues->failure = std::current_exception();
    }
    queues->reading = false;
    const std::exception_ptr failure = queues->failure;
    queues->wake();
    if (failure)
        std::rethrow_exception(failure);
}

// The store reads the rows on its thread, a worker reads them into items, and the state takes
// the items: the UI thread builds none of them.
QCoro::Task<> Outbox::readQueues(std::shared_ptr<Queues> queues) {
    Prefs& prefs = *queues->prefs;
    std::optional<QList<RecordList::Record>> sales = co_await prefs.readRecords(kSalesKey);
    std::optional<QString> salesText;
    if (!sales)
        salesText = co_await prefs.readString(kSalesKey);
    std::optional<QList<RecordList::Record>> cargo = co_await prefs.readRecords(kCargoKey);
    std::optional<QString> cargoText;
    if (!cargo)
        cargoText = co_await prefs.readString(kCargoKey);
    Queues::Read read;
    if (sales || salesText || cargo || cargoText) {
        auto parsed = Handoff<std::shared_ptr<Queues::Read>>::make();
        QThreadPool::globalInstance()->start(
            [parsed, sales = std::move(sales), salesText = std::move(salesText),
             cargo = std::move(cargo), cargoText = std::move(cargoText)] {
                auto out = std::make_shared<Queues::Read>();
                out->sales = Queue<PendingSale>::parse(kSalesKey, sales, salesText);
                out->cargo = Queue<PendingCargo>::parse(kCargoKey, cargo, cargoText);
                parsed->deliver(std::move(out));
            });
        read = std::move(*co_await parsed->result());
    }
    if (!attached() || queues != m_queues)
        co_return; // a scope that is gone, or an outbox built again meanwhile
    QStringList setAside;
    QList<PendingSale> salesRead = queues->sales.adopt(prefs, std::move(read.sales), setAside);
    QList<PendingCargo> cargoRead = queues->cargo.adopt(prefs, std::move(read.cargo), setAside);
    queues->loaded = true;
    if (salesRead.isEmpty() && cargoRead.isEmpty() && setAside.isEmpty())
        co_return; // nothing to tell the watchers
    updateState([&](OutboxState& s) {
        s.sales = std::move(salesRead);
        s.cargo = std::move(cargoRead);
        s.setAside += setAside;
    });
}

bool Outbox::attached() const {
    return ref().isCurrent();
}

std::optional<Agent> Outbox::signedInAgent() const {
    const SessionState session = ref().read(sessionProvider);
    if (const auto* in = std::get_if<SignedIn>(&session))
        return in->agent;
    return std::nullopt;
}

std::chrono::milliseconds Outbox::retryPause(int failuresInARow) {
    std::chrono::milliseconds pause = kTickInterval;
    for (int i = 1; i < failuresInARow && pause < kLongestRetryPause; ++i)
        pause *= 2;
    return std::min(pause, kLongestRetryPause);
}

QList<PendingSale> Outbox::queuedSales() const {
    return m_queues ? m_queues->sales.current(state().sales) : state().sales;
}

int Outbox::sendable(bool retryRefused) const {
    const std::optional<Agent> agent = signedInAgent();
    if (!agent)
        return 0;
    const QDateTime now = ref().read(clockProvider)();
    const Queues& q = *m_queues;
    return int(q.toSend(q.sales.current(state().sales), agent->id, retryRefused, now).size() +
               q.toSend(q.cargo.current(state().cargo), agent->id, retryRefused, now).size());
}

QCoro::Task<> Outbox::tick() {
    auto self = shared_from_this();
    if (!attached())
        co_return; // the timer of an outbox whose scope is gone
    // The queues matter once someone is signed in to send them.
    if (signedInAgent()) {
        bool read = true;
        try {
            co_await loaded();
        } catch (const StorageError& e) {
            qCWarning(lcOutbox) << "the stored queues cannot be read:" << e.what();
            read = false;
        }
        if (!read || !attached())
            co_return;
    }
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

// Waits for the write of the queue's last change and, once it is on disk, shows it (with any
// earlier change whose write failed: the memory is ahead of the disk then, as before).
template <class T>
QCoro::Task<> Outbox::persist(Queue<T>& q, QCoro::Task<> write) {
    auto self = shared_from_this();
    const std::shared_ptr<Queues> queues = m_queues; // the queue outlives a rebuild meanwhile
    const quint64 change = q.changes;
    // Awaited once: in a template, clang-tidy 14 sees co_await's operand twice.
    // NOLINTNEXTLINE(bugprone-use-after-move)
    co_await std::move(write);
    if (!attached() || queues != m_queues)
        co_return;
    std::optional<QList<T>> OutboxState::*held = nullptr;
    if constexpr (std::is_same_v<T, PendingSale>)
        held = &OutboxState::heldForRun;
    if (q.inFlight.empty() || q.inFlight.front().number > change)
        co_return; // shown already
    updateState([&](OutboxState& s) { q.land(s, change, held); });
}

QCoro::Task<> Outbox::_save(QCoro::Task<> write) {
    return persist(m_queues->sales, std::move(write));
}

QCoro::Task<> Outbox::_saveCargo(QCoro::Task<> write) {
    return persist(m_queues->cargo, std::move(write));
}

QCoro::Task<> Outbox::add(PendingSale sale) {
    auto self = shared_from_this();
    co_await loaded();
    stamp(sale, signedInAgent());
    auto write = _save(m_queues->sales.put(*m_queues->prefs, std::move(sale)));
    co_await write;
    if (attached())
        setState(state().copyWith(OutboxChanges().online(false)));
}

QCoro::Task<> Outbox::addCargo(PendingCargo cargo) {
    auto self = shared_from_this();
    co_await loaded();
    stamp(cargo, signedInAgent());
    auto write = _saveCargo(m_queues->cargo.put(*m_queues->prefs, std::move(cargo)));
    co_await write;
    if (attached())
        setState(state().copyWith(OutboxChanges().online(false)));
}

OutboxState Outbox::clearMoved() {
    setState(state().copyWith(OutboxChanges().moved({}).recoded({}).setAside({})));
    return state();
}

namespace {

SaleRequest requestFor(const PendingSale& sale) {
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
    return request;
}

CargoRegistration requestFor(const PendingCargo& item) {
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
    return request;
}

// Drops the writes at the front that are done, rethrowing the failure of one.
QCoro::Task<> settleDone(std::deque<QCoro::Task<>>& writes) {
    while (!writes.empty() && writes.front().isReady()) {
        co_await writes.front();
        writes.pop_front();
    }
}

} // namespace

enum class Outbox::Outcome { sent, refused, serverTrouble, offline, signedOut };

// One try of one item, as the run acts on it.
struct Outbox::ItemTry {
    Outcome outcome = Outcome::sent;
    QString reason; // the refusal's French text
};

// What a run works with and what it found, published when it ends.
struct Outbox::Run {
    std::shared_ptr<Queues> queues;
    std::shared_ptr<OpsRepository> repo;
    QDateTime now;
    QList<SeatMove> moves;
    QList<CodeChange> recoded;
    std::deque<QCoro::Task<>> writes; // of this run, not yet known to be on disk
    QSet<QString> settled;            // sent or refused in this run
    QSet<QString> troubled;           // met a passing failure of the server in this run
    ReplayReport report;
    bool detached = false; // the scope is gone: nothing more is touched
};

// What a failure says of the item. A session that expired or a device that was withdrawn
// says nothing against the item: it waits, unchanged, for its agent's next sign-in. A failure
// that leaves the outcome unknown (a 5xx, an answer that cannot be read, an operation still
// running there) is no refusal either: the item waits with its keys for a later try.
Outbox::Outcome Outbox::outcomeOf(const ApiError& e) {
    if (e.isNetwork())
        return Outcome::offline;
    if (e.status() == 401 || e.code() == errc::deviceRevoked || e.code() == errc::deviceUnknown)
        return Outcome::signedOut;
    if (e.mayHaveCommitted())
        return Outcome::serverTrouble;
    return Outcome::refused;
}

QCoro::Task<Outbox::ItemTry> Outbox::tryItem(PendingSale sale, Run& run) {
    const std::shared_ptr<Queues> queues = run.queues;
    bool renewed = false;
    for (;;) {
        const SaleRequest request = requestFor(sale);
        ItemTry a;
        bool codeTaken = false;
        std::optional<Receipt> receipt;
        try {
            receipt = co_await run.repo->replaySale(request);
        } catch (const ApiError& e) {
            a.outcome = outcomeOf(e);
            a.reason = e.message();
            codeTaken = refusesTheCode(e);
        }
        run.detached = !attached();
        if (run.detached)
            co_return a;
        if (a.outcome == Outcome::sent) {
            // Accepted: what the receipt says, when it can be read.
            if (receipt && receipt->seat && *receipt->seat != sale.seat)
                run.moves.append(SeatMove{sale.seat, sale.passengerName, *receipt->seat});
            if (const auto first = queues->firstCodes.constFind(sale.clientId);
                first != queues->firstCodes.constEnd()) {
                run.recoded.append(CodeChange{*first, sale.passengerName,
                                              receipt ? receipt->code : sale.code, receipt});
                queues->firstCodes.erase(first);
            }
            co_return a;
        }
        if (a.outcome != Outcome::refused || !codeTaken || renewed)
            co_return a;
        // Another sale holds the code: once, the same sale under a new code and key.
        std::optional<PendingSale> now = queues->sales.find(state().sales, sale.clientId);
        if (!now)
            co_return a;
        now->code = newCode();
        now->key = newKey();
        now->error.reset();
        if (!queues->firstCodes.contains(sale.clientId))
            queues->firstCodes.insert(sale.clientId, sale.code);
        // On disk before it is sent: after a kill, the old code must not go again.
        auto renewal = _save(queues->sales.put(*queues->prefs, *now));
        co_await renewal;
        run.detached = !attached();
        if (run.detached)
            co_return a;
        sale = std::move(*now);
        renewed = true;
    }
}

QCoro::Task<Outbox::ItemTry> Outbox::tryItem(PendingCargo item, Run& run) {
    ItemTry a;
    try {
        co_await run.repo->registerCargo(requestFor(item));
    } catch (const ApiError& e) {
        a.outcome = outcomeOf(e);
        a.reason = e.message();
    }
    if (a.outcome == Outcome::sent && item.photo && attached()) {
        try {
            co_await run.repo->api->putBytes(apiPath(u"/ops/cargo/{}/photo", item.clientId),
                                             QByteArray::fromBase64(item.photo->toLatin1()));
        } catch (const ApiError& e) {
            // A photo the server refused or failed to take is dropped: the item counts as sent
            // and nothing waits behind it. One that got no answer, or that an ended session
            // kept from going, stays with its item, whose registration the server recognises
            // when it comes again.
            const Outcome photo = outcomeOf(e);
            if (photo == Outcome::offline || photo == Outcome::signedOut)
                a.outcome = photo;
            else
                qCWarning(lcOutbox).noquote()
                    << "photo of" << item.clientId << "not kept:" << e.toString();
        }
    }
    run.detached = !attached();
    co_return a;
}

// The one policy of a run, for both kinds of item.
template <class T>
void Outbox::resolve(Queue<T>& queue, const QString& clientId, const ItemTry& a, Run& run) {
    Queues& queues = *run.queues;
    switch (a.outcome) {
    case Outcome::sent:
        queues.retries.remove(clientId);
        run.settled.insert(clientId);
        ++run.report.sent;
        if (auto write = queue.remove(*queues.prefs, clientId))
            run.writes.push_back(persist(queue, std::move(*write)));
        break;
    case Outcome::refused:
        queues.retries.remove(clientId);
        run.settled.insert(clientId);
        ++run.report.refused;
        if (auto write = queue.refuse(*queues.prefs, state().*queue.list, clientId, a.reason))
            run.writes.push_back(persist(queue, std::move(*write)));
        break;
    case Outcome::serverTrouble: {
        // The item stays as it is, keys and all; only the pause before its next try grows.
        Queues::Retry& retry = queues.retries[clientId];
        ++retry.failures;
        // Half a tick early, so that the tick due at the end of the pause sends it.
        retry.notBefore =
            run.now.addMSecs((retryPause(retry.failures) - kTickInterval / 2).count());
        run.troubled.insert(clientId);
        ++run.report.waitingForServer;
        break;
    }
    case Outcome::offline:
    case Outcome::signedOut:
        break; // the item waits, unchanged
    }
}

// The writes of a run are not awaited one by one: the next item is sent while the last one's
// removal reaches the disk (and the store writes together what came meanwhile). A kill before it
// is there replays an item the server already has, under its keys, which the server recognises.
// A renewed code is the exception: it is on disk before it is sent.
QCoro::Task<int> Outbox::sync(bool retryRefused) {
    const ReplayReport report = co_await replay(retryRefused);
    co_return report.sent;
}

QCoro::Task<ReplayReport> Outbox::replay(bool retryRefused) {
    auto self = shared_from_this();
    if (!signedInAgent())
        co_return ReplayReport{}; // no token to send them with, and nobody's drawer
    co_await loaded();
    if (!attached() || state().syncing)
        co_return ReplayReport{};
    const std::optional<Agent> agent = signedInAgent();
    if (!agent)
        co_return ReplayReport{};
    Run run;
    run.queues = m_queues;
    run.now = ref().read(clockProvider)();
    Queues& queues = *run.queues;
    // Sales first, then hold items, each in queue order: one list, one policy.
    const QList<PendingSale> sales =
        queues.toSend(queues.sales.current(state().sales), agent->id, retryRefused, run.now);
    const QList<PendingCargo> cargo =
        queues.toSend(queues.cargo.current(state().cargo), agent->id, retryRefused, run.now);
    if (sales.isEmpty() && cargo.isEmpty())
        co_return ReplayReport{};
    OutboxState starting = state().copyWith(OutboxChanges().syncing(true));
    starting.heldForRun = starting.sales;
    setState(std::move(starting));

    run.repo = ref().read(opsRepositoryProvider);
    run.moves = state().moved;
    run.recoded = state().recoded;
    run.report.ran = true;
    auto finish = [&] {
        if (!attached())
            return;
        OutboxState done =
            state().copyWith(OutboxChanges().syncing(false).moved(run.moves).recoded(run.recoded));
        done.heldForRun.reset();
        QSet<QString> waits = done.waitingForServer;
        waits.subtract(run.settled);
        waits.unite(run.troubled);
        waits.removeIf([&](const QString& id) {
            return !queues.sales.ids.contains(id) && !queues.cargo.ids.contains(id);
        });
        done.waitingForServer = std::move(waits);
        setState(std::move(done));
    };

    try {
        const qsizetype total = sales.size() + cargo.size();
        for (qsizetype i = 0; i < total; ++i) {
            const bool isSale = i < sales.size();
            const QString clientId = isSale ? sales[i].clientId : cargo[i - sales.size()].clientId;
            QCoro::Task<ItemTry> pending =
                isSale ? tryItem(sales[i], run) : tryItem(cargo[i - sales.size()], run);
            const ItemTry a = co_await std::move(pending);
            if (run.detached)
                break;
            if (isSale)
                resolve(queues.sales, clientId, a, run);
            else
                resolve(queues.cargo, clientId, a, run);
            if (a.outcome == Outcome::offline) {
                run.report.offline = true;
                break;
            }
            if (a.outcome == Outcome::signedOut) {
                run.report.signedOut = true;
                break;
            }
            auto settled = settleDone(run.writes);
            co_await settled;
        }
        // Every change of the run is on disk before the run ends.
        for (QCoro::Task<>& write : run.writes)
            co_await write;
    } catch (...) {
        finish();
        throw;
    }

    if (run.report.waitingForServer > 0)
        qCInfo(lcOutbox) << run.report.waitingForServer
                         << "item(s) met a passing failure of the server: tried again later";
    if (run.detached || !attached())
        co_return run.report;
    {
        // The end of the run and its reloads restart each provider once.
        state::ProviderScope::Batch batch(ref().scope());
        finish();
        if (!run.report.offline && run.report.sent > 0)
            invalidateAfterRun();
    }
    co_return run.report;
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
