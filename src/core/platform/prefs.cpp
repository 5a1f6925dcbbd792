/*
 * Serves preferences from memory where it can and from a storage engine otherwise. Plain values
 * sit in m_values, while m_lists holds only the names of record lists, whose rows stay with the
 * engine, as do keys kept on disk. Writes change memory first and then queue a request, so a read
 * straight after sees the new state. Requests reach the engine by two routes: wait() blocks the
 * caller, submit() suspends a coroutine. Opening starts the engine and later collects what it
 * loaded.
 */
#include "core/platform/prefs.h"

#include "core/platform/handoff.h"
#include "core/platform/prefs_engine.h"

#include <algorithm>
#include <future>
#include <stdexcept>

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace ovra {

using namespace prefs_internal;

// ---- Record lists ---------------------------------------------------------------------------

qint64 RecordList::put(const QString& id, const QString& text) {
    // A known id keeps its position and only its text changes. With m_next at 5, a new id gets 5
    // and m_next becomes 6; putting that id again returns 5.
    if (auto it = m_positions.constFind(id); it != m_positions.constEnd()) {
        m_records[*it].text = text;
        return *it;
    }
    const qint64 position = m_next++;
    m_records.emplace(position, Record{id, text});
    m_positions.insert(id, position);
    return position;
}

// Puts a record back at a position it already had. The position and the id must both be unused,
// since emplace would keep the old record while the index took the new id.
void RecordList::restore(qint64 position, const QString& id, const QString& text) {
    m_records.emplace(position, Record{id, text});
    m_positions.insert(id, position);
    // Keeps m_next above every restored position, whatever their order: from 0, restoring 7 and
    // then 3 leaves it at 8.
    m_next = std::max(m_next, position + 1);
}

bool RecordList::remove(const QString& id) {
    const auto it = m_positions.constFind(id);
    if (it == m_positions.constEnd())
        return false;
    // The position is read through the iterator, so the index entry goes last. m_next is not
    // lowered, so a removed position is not given out again.
    m_records.erase(*it);
    m_positions.erase(it);
    return true;
}

QList<RecordList::Record> RecordList::records() const {
    QList<Record> out;
    out.reserve(size());
    for (const auto& [position, r] : m_records)
        out.append(r);
    return out;
}

QString RecordList::text() const {
    // Two brackets and one comma per record, one more than needed: three records reserve 5
    // characters beyond their texts and use 4. The texts are joined as they are, without escaping;
    // no records give "[]".
    qsizetype size = 2 + qsizetype(m_records.size());
    for (const auto& [position, r] : m_records)
        size += r.text.size();
    QString out;
    out.reserve(size);
    out += u'[';
    bool first = true;
    for (const auto& [position, r] : m_records) {
        if (!first)
            out += u',';
        first = false;
        out += r.text;
    }
    out += u']';
    return out;
}

// ---- The store, on the caller's side -----------------------------------------------------

QCoro::Task<std::optional<QString>> Prefs::readString(const QString& key) {
    co_return getString(key);
}

QCoro::Task<std::optional<QList<RecordList::Record>>> Prefs::readRecords(const QString& key) {
    if (!holdsRecords(key))
        co_return std::nullopt;
    co_return records(key);
}

SettingsPrefs::SettingsPrefs(QString path, std::shared_ptr<Engine> engine, Clock clock)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
    , m_engine(std::move(engine)) {}

SettingsPrefs::~SettingsPrefs() = default; // the engine writes what is queued, then stops

struct SettingsPrefs::Opening::State {
    QString path;
    Clock clock;
    std::shared_ptr<Engine> engine;
    std::future<Loaded> loaded;
};

SettingsPrefs::Opening::Opening(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}
SettingsPrefs::Opening::Opening(Opening&&) noexcept = default;
SettingsPrefs::Opening::~Opening() = default;

void SettingsPrefs::Opening::admit() {
    m_state->engine->admit();
}

std::shared_ptr<SettingsPrefs> SettingsPrefs::Opening::wait() {
    // Admitted here as well, so that get() below does not block on an opening nobody admitted. A
    // caller may have done it already, so Engine::admit() has to bear a second call.
    admit();
    // An Opening is good for one wait(): this uses up the future, and the engine and the clock are
    // moved out below.
    Loaded loaded = m_state->loaded.get();
    if (!loaded.error.isEmpty())
        throw StorageError("cannot open the preferences: " + loaded.error.toStdString(),
                           loaded.cause);
    std::shared_ptr<SettingsPrefs> prefs(
        new SettingsPrefs(m_state->path, std::move(m_state->engine), std::move(m_state->clock)));
    for (auto& [key, value] : loaded.values)
        prefs->m_values.insert(key, value);
    prefs->m_lists = std::move(loaded.lists);
    return prefs;
}

SettingsPrefs::Opening SettingsPrefs::startOpening(const QString& path, const QString& legacyIni,
                                                   Clock clock, RecoveryRules rules,
                                                   Admission admission) {
    auto state = std::make_unique<Opening::State>();
    state->path = path;
    state->clock = std::move(clock);
    state->engine = std::make_shared<Engine>(path, legacyIni, std::move(rules));
    state->loaded = state->engine->start(admission == Admission::now);
    return Opening(std::move(state));
}

std::shared_ptr<SettingsPrefs> SettingsPrefs::open(const QString& path, const QString& legacyIni,
                                                   Clock clock, RecoveryRules rules) {
    return startOpening(path, legacyIni, std::move(clock), std::move(rules)).wait();
}

SettingsPrefs::Request SettingsPrefs::request(int kind, const QString& key) const {
    Request req;
    req.kind = Request::Kind(kind);
    req.name = storageKey(key);
    // Stamped when the request is made, not when the engine reaches it, in milliseconds since the
    // epoch like the limit in removeWrittenBefore().
    req.at = (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
    return req;
}

SettingsPrefs::Answer SettingsPrefs::wait(Request request) const {
    // Shared, as a promise can only be moved while the callback may have to be copied; the
    // callback's share also keeps it alive until set_value() has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    m_engine->push(std::move(request), [promise](Answer a) { promise->set_value(std::move(a)); });
    // Blocks until the engine has called back, so it must not run on the thread that makes that
    // call.
    Answer a = answer.get();
    if (!a.error.isEmpty())
        throw StorageError("could not read the preferences: " + a.error.toStdString());
    return a;
}

std::optional<QString> SettingsPrefs::getString(const QString& key) const {
    if (keptOnDisk(key) || m_lists.contains(key))
        return wait(request(Request::readText, key)).text;
    if (auto it = m_values.constFind(key); it != m_values.constEnd())
        return *it;
    return std::nullopt;
}

QStringList SettingsPrefs::keys() const {
    // The three sources do not overlap through writes: setting a string takes the key out of
    // m_lists, writing records takes it out of m_values, and keys kept on disk enter neither.
    QStringList out = m_values.keys();
    out += m_lists.values();
    Request req = request(Request::readNames, QString());
    req.ranges.append(onDiskRange());
    out += wait(std::move(req)).names;
    return out;
}

bool SettingsPrefs::holdsRecords(const QString& key) const {
    if (keptOnDisk(key))
        return wait(request(Request::readList, key)).records.has_value();
    // Tells that the key is a list, not that it has rows: removeRecord() leaves the name here even
    // after the last one.
    return m_lists.contains(key);
}

QList<RecordList::Record> SettingsPrefs::records(const QString& key) const {
    if (!keptOnDisk(key) && !m_lists.contains(key))
        return {};
    return wait(request(Request::readList, key)).records.value_or(QList<RecordList::Record>());
}

QCoro::Task<std::optional<QString>> SettingsPrefs::readString(const QString& key) {
    if (!keptOnDisk(key) && !m_lists.contains(key))
        co_return getString(key);
    // The key is a reference, so it is used up in building the request, before the coroutine
    // suspends.
    const Answer a = co_await submit(request(Request::readText, key));
    co_return a.text;
}

QCoro::Task<std::optional<QList<RecordList::Record>>>
SettingsPrefs::readRecords(const QString& key) {
    if (!keptOnDisk(key) && !m_lists.contains(key))
        co_return std::nullopt;
    const Answer a = co_await submit(request(Request::readList, key));
    co_return a.records;
}

QCoro::Task<SettingsPrefs::Answer> SettingsPrefs::submit(Request request) {
    // Read now, because the request is moved away before the error text needs it.
    const bool writes = request.writes();
    // Made on the calling thread, which is therefore where the coroutine resumes, although the
    // engine may deliver from another.
    auto handoff = Handoff<Answer>::make();
    m_engine->push(std::move(request), [handoff](Answer a) { handoff->deliver(std::move(a)); });
    Answer a = co_await handoff->result();
    if (!a.error.isEmpty())
        throw StorageError(
            (writes ? "could not write the preferences: " : "could not read the preferences: ") +
            a.error.toStdString());
    co_return a;
}

namespace {
// Drops the answer for callers that only need to know the write is done; a StorageError still
// passes through the co_await.
QCoro::Task<> answered(QCoro::Task<SettingsPrefs::Answer> answer) {
    co_await std::move(answer);
}
} // namespace

QCoro::Task<> SettingsPrefs::setString(const QString& key, const QString& value) {
    if (!keptOnDisk(key)) {
        m_lists.remove(key);
        m_values.insert(key, value);
    }
    Request req = request(Request::value, key);
    req.text = value.isNull() ? u""_s : value; // a null text would be stored as a list
    return answered(submit(std::move(req)));
}

QCoro::Task<> SettingsPrefs::remove(const QString& key) {
    m_lists.remove(key);
    m_values.remove(key);
    return answered(submit(request(Request::removal, key)));
}

QCoro::Task<> SettingsPrefs::putRecord(const QString& key, const QString& id,
                                       const QString& record) {
    // A string under this key gives way to the list, so getString() asks the engine from now on.
    if (!keptOnDisk(key)) {
        m_values.remove(key);
        m_lists.insert(key);
    }
    Request req = request(Request::record, key);
    req.id = id;
    req.text = record.isNull() ? u""_s : record;
    return answered(submit(std::move(req)));
}

QCoro::Task<> SettingsPrefs::removeRecord(const QString& key, const QString& id) {
    Request req = request(Request::recordRemoval, key);
    req.id = id;
    return answered(submit(std::move(req)));
}

QCoro::Task<> SettingsPrefs::setRecords(const QString& key, QList<RecordList::Record> records) {
    if (!keptOnDisk(key)) {
        m_values.remove(key);
        m_lists.insert(key);
    }
    Request req = request(Request::records, key);
    req.rows.reserve(records.size());
    // The records came by value, so their strings are moved out; a null text becomes an empty one,
    // as in setString().
    for (RecordList::Record& r : records)
        req.rows.append(Request::Row{std::move(r.id), r.text.isNull() ? u""_s : std::move(r.text)});
    return answered(submit(std::move(req)));
}

QCoro::Task<int> SettingsPrefs::removeWrittenBefore(Pruning pruning) {
    Request req = request(Request::pruning, QString());
    // Every prefix is checked before anything is submitted, so one bad prefix means nothing is
    // pruned.
    for (const QString& prefix : pruning.prefixes) {
        // Keys held in memory would stay there: only the ones kept on disk are pruned.
        if (!keptOnDisk(prefix))
            throw std::invalid_argument("only keys kept on disk are pruned");
        req.ranges.append(storageRange(prefix));
    }
    req.before = pruning.before.toMSecsSinceEpoch();
    req.dayPrefix = pruning.dayPrefix.isEmpty() ? QString() : storageKey(pruning.dayPrefix);
    const Answer a = co_await submit(std::move(req));
    co_return a.removed;
}

QCoro::Task<> SettingsPrefs::flush() {
    return answered(submit(Request{}));
}

QCoro::Task<std::optional<StoreRecovery>> SettingsPrefs::checked() {
    Request req;
    // Concerns the whole store, so it carries no key or time and is built without request().
    req.kind = Request::checked;
    Answer a = co_await submit(std::move(req));
    co_return std::move(a.recovery);
}

} // namespace ovra
