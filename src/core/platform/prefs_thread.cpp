/*
 * Keeps the preferences store on a thread of its own. start() launches run(), which waits to be
 * admitted, opens the files, hands the first result back through a promise and then, if the
 * opening succeeded, stays in serve() until the engine is destroyed. Other threads reach it
 * through push() and admit(), which change the shared state under the mutex and then signal
 * `wake`. serve() takes all waiting jobs as one batch, puts its writes into one transaction
 * through apply() and prune(), answers reads through read() and listAt(), and calls the callbacks
 * on the store's thread.
 */
#include "core/logging.h"
#include "core/platform/prefs_engine.h"

#include <algorithm>

#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace ovra {

using namespace prefs_internal;

// Values are bound by position, so their order must be that of the question marks in the prepared
// text.
bool prefs_internal::exec(QSqlQuery& q, std::initializer_list<QVariant> values) {
    int i = 0;
    for (const QVariant& v : values)
        q.bindValue(i++, v);
    return q.exec();
}

// Qt keeps connections in one registry by name, so each engine takes a new number and two stores
// open at once do not share one. Only the number has to be unique, hence the relaxed order.
SettingsPrefs::Engine::Engine(QString path, QString legacyIni, RecoveryRules rules)
    : path(std::move(path))
    , legacyIni(std::move(legacyIni))
    , rules(std::move(rules))
    , connection(u"ovra-prefs-"_s + QString::number(nextConnection.fetchAndAddRelaxed(1))) {}

SettingsPrefs::Engine::~Engine() {
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep. Once in serve(), the thread still works off the queued jobs before it
        // ends, and the join waits for that.
        stopping = true;
    }
    wake.notify_one();
    if (thread.joinable())
        thread.join();
}

std::future<prefs_internal::Loaded> SettingsPrefs::Engine::start(bool admit) {
    // Needs no lock, as the thread that reads it does not exist yet.
    admitted = admit;
    std::promise<Loaded> loaded;
    // Taken before the promise is moved into the thread.
    std::future<Loaded> result = loaded.get_future();
    thread = std::thread([this, p = std::move(loaded)]() mutable { run(p); });
    return result;
}

void SettingsPrefs::Engine::admit() {
    {
        std::lock_guard lock(mutex);
        admitted = true;
    }
    wake.notify_one();
}

// `done` is called on the store's thread, so it has to be fit to run there; jobs keep the order in
// which they were pushed.
void SettingsPrefs::Engine::push(Request request, std::function<void(Answer)> done) {
    {
        std::lock_guard lock(mutex);
        jobs.push_back(Job{std::move(request), std::move(done)});
    }
    wake.notify_one();
}

void SettingsPrefs::Engine::run(std::promise<Loaded>& loaded) {
    {
        // Opened here and not in the constructor because Qt lets a connection be used only on the
        // thread that made it. The enclosing block ends the life of `db` before removeDatabase(),
        // which wants no handle left in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        qCDebug(lcStartup) << "store driver loaded";
        db.setDatabaseName(path);
        // A lock held by another connection is waited for up to 5 seconds before a statement
        // fails.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        bool mayOpen = false;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return admitted || stopping; });
            // Admission wins when both flags are set: the store is opened and the jobs already
            // queued are served before the thread stops.
            mayOpen = admitted;
        }
        if (!mayOpen) { // dropped before it was admitted: the files stay untouched
            loaded.set_value(withError(u"not opened"_s));
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            return;
        }
        // Decided once admitted: the store's size before anything writes to it.
        const OpeningCheck check = QFileInfo::exists(uncheckedMark(path)) ? OpeningCheck::whole
                                   : storeSize(path) <= kCheckedAtOpening ? OpeningCheck::settings
                                                                          : OpeningCheck::ownTables;
        Loaded first = openFiles(db, check);
        qCDebug(lcStartup) << "store read";
        // These are read before `first` is moved into the promise.
        const bool ok = first.error.isEmpty();
        const bool checkLater = first.checkLater;
        recovery = first.recovery;
        loaded.set_value(std::move(first));
        if (ok) {
            // Runs after the promise is fulfilled, so the caller who waits for the first result is
            // not held up; requests pushed meanwhile wait until serve() starts.
            if (checkLater)
                checkRest(db);
            serve(db);
        }
        // The prepared statements belong to the connection and must go before it is closed.
        queries.reset();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

SettingsPrefs::Engine::Queries::Queries(const QSqlDatabase& db)
    : setValue(db)
    , markList(db)
    , dropValue(db)
    , putRecord(db)
    , putRecordAt(db)
    , dropRecord(db)
    , dropRecords(db)
    , stamp(db)
    , unstamp(db)
    , value(db)
    , records(db)
    , names(db) {
    // Rows are read once from first to last, so Qt need not keep those already passed.
    for (QSqlQuery* read : {&value, &records, &names})
        read->setForwardOnly(true);
}

// Stops at the first statement that cannot be prepared. putRecord numbers a new record one past
// the highest position: after 1, 2 and 5 comes 6, and in an empty list IFNULL gives 0 + 1 = 1.
// Removals may leave gaps, since only the order counts. The range of `names` includes its lower
// bound and excludes its upper one.
bool SettingsPrefs::Engine::Queries::prepare() {
    return setValue.prepare(u"INSERT INTO prefs(name, value) VALUES(?, ?) "
                            u"ON CONFLICT(name) DO UPDATE SET value = excluded.value"_s) &&
           markList.prepare(u"INSERT INTO prefs(name, value) VALUES(?, NULL) "
                            u"ON CONFLICT(name) DO UPDATE SET value = NULL"_s) &&
           dropValue.prepare(u"DELETE FROM prefs WHERE name = ?"_s) &&
           // After the list's last record; a record already there keeps its place.
           putRecord.prepare(u"INSERT INTO records(name, id, position, record) VALUES(?, ?, "
                             u"IFNULL((SELECT position FROM records WHERE name = ? "
                             u"ORDER BY position DESC LIMIT 1), 0) + 1, ?) "
                             u"ON CONFLICT(name, id) DO UPDATE SET record = excluded.record"_s) &&
           putRecordAt.prepare(
               u"INSERT INTO records(name, id, position, record) VALUES(?, ?, ?, ?) "
               u"ON CONFLICT(name, id) DO UPDATE SET record = excluded.record"_s) &&
           dropRecord.prepare(u"DELETE FROM records WHERE name = ? AND id = ?"_s) &&
           dropRecords.prepare(u"DELETE FROM records WHERE name = ?"_s) &&
           stamp.prepare(u"INSERT INTO written(name, at) VALUES(?, ?) "
                         u"ON CONFLICT(name) DO UPDATE SET at = excluded.at"_s) &&
           unstamp.prepare(u"DELETE FROM written WHERE name = ?"_s) &&
           value.prepare(u"SELECT value FROM prefs WHERE name = ?"_s) &&
           records.prepare(u"SELECT id, record FROM records WHERE name = ? ORDER BY position"_s) &&
           names.prepare(u"SELECT name FROM prefs WHERE name >= ? AND name < ?"_s);
}

void SettingsPrefs::Engine::serve(QSqlDatabase& db) {
    QSqlQuery q(db);
    for (;;) {
        std::deque<Job> batch;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            // Being told to stop is not enough to return: the queue must be empty as well.
            if (jobs.empty())
                return;
            // Takes the whole queue at once, so that push() is not blocked while the batch is at
            // work on the disk.
            batch.swap(jobs);
        }
        // With the store marked broken, each job still gets its callback, with that error and
        // without touching the database.
        if (!broken.isEmpty()) {
            for (Job& job : batch) {
                Answer a;
                a.error = broken;
                job.done(std::move(a));
            }
            continue;
        }
        std::vector<Answer> answers(batch.size());
        QString error;
        const bool writes = std::any_of(batch.begin(), batch.end(),
                                        [](const Job& j) { return j.request.writes(); });
        // A queue's rows are cleared off the pages freed with them: an item leaves its queue once
        // the server accepted it, and no recovery may read it back from a freed page. The other
        // writes (the read cache's, many and large) leave freed pages as they are.
        const bool clears = std::any_of(batch.begin(), batch.end(), [](const Job& j) {
            const Request::Kind k = j.request.kind;
            return k == Request::record || k == Request::recordRemoval || k == Request::records ||
                   k == Request::removal;
        });
        if (writes && clears != clearingFreedPages &&
            q.exec(clears ? u"PRAGMA secure_delete = ON"_s : u"PRAGMA secure_delete = FAST"_s))
            clearingFreedPages = clears;
        // Takes the write lock at once, so that a conflict with another writer shows here and not
        // halfway through the batch.
        if (writes && !q.exec(u"BEGIN IMMEDIATE"_s))
            error = describe(q.lastError());
        bool pruned = false;
        // Jobs run in the order they were pushed, so a read sees the writes before it in the
        // batch. After an error the remaining writes are skipped, while reads are still answered.
        for (size_t i = 0; i < batch.size(); ++i) {
            const Request& r = batch[i].request;
            if (!r.writes()) {
                // A flush has nothing to do itself: its callback comes after the batch's commit,
                // and so after the writes pushed before it.
                if (r.kind != Request::flush)
                    answers[i] = read(r);
            } else if (error.isEmpty()) {
                if (r.kind == Request::pruning) {
                    error = prune(db, r, answers[i].removed);
                    pruned = pruned || answers[i].removed > 0;
                } else {
                    error = apply(r);
                }
            }
        }
        if (writes) {
            if (error.isEmpty() && !q.exec(u"COMMIT"_s))
                error = describe(q.lastError());
            if (!error.isEmpty()) {
                q.exec(u"ROLLBACK"_s);
                qCWarning(lcStorage) << "preferences not written:" << error;
            }
        }
        // Callbacks wait until the transaction has ended. The writes share its outcome: if the
        // second of three fails, all three get the same error, and a pruning's count goes back to
        // 0 because its removals were undone.
        for (size_t i = 0; i < batch.size(); ++i) {
            if (batch[i].request.writes()) {
                answers[i].error = error;
                if (!error.isEmpty())
                    answers[i].removed = 0;
            }
            batch[i].done(std::move(answers[i]));
        }
        // Left until the commit is done and the callers have their answers, so none of this batch
        // waits for it.
        if (pruned && error.isEmpty())
            compact(db);
    }
}

QString SettingsPrefs::Engine::apply(const Request& r) {
    Queries& s = *queries;
    bool ok = true;
    QSqlQuery* last = &s.setValue;
    auto run = [&](QSqlQuery& query, std::initializer_list<QVariant> values) {
        last = &query;
        ok = ok && exec(query, values);
    };
    switch (r.kind) {
    case Request::value:
        // The key may have held a list until now; its records would otherwise remain beside the
        // new text.
        run(s.dropRecords, {r.name});
        run(s.setValue, {r.name, r.text});
        run(s.stamp, {r.name, r.at});
        break;
    case Request::removal:
        run(s.dropValue, {r.name});
        run(s.dropRecords, {r.name});
        run(s.unstamp, {r.name});
        break;
    case Request::record:
        // The row with a NULL value is what tells listAt() that the key holds a list.
        run(s.markList, {r.name});
        run(s.putRecord, {r.name, r.id, r.name, r.text});
        run(s.stamp, {r.name, r.at});
        break;
    case Request::recordRemoval:
        // The key's row in `prefs` is not touched, so a list whose last record goes reads as empty
        // and not as missing.
        run(s.dropRecord, {r.name, r.id});
        run(s.stamp, {r.name, r.at});
        break;
    case Request::records:
        run(s.markList, {r.name});
        // Cleared first because putRecordAt keeps the position of a record already there, and the
        // new order would be lost. Positions then run from 1; an id given twice keeps its first
        // place and takes the later text.
        run(s.dropRecords, {r.name});
        for (qsizetype i = 0; i < r.rows.size(); ++i)
            run(s.putRecordAt, {r.name, r.rows[i].id, qint64(i + 1), r.rows[i].text});
        run(s.stamp, {r.name, r.at});
        break;
    default:
        break;
    }
    return ok ? QString() : describe(last->lastError());
}

// Gives nothing for a key that holds a text, for a key that is not there and for a failed query;
// only the last sets `error`.
std::optional<QList<RecordList::Record>> SettingsPrefs::Engine::listAt(const QString& name,
                                                                       QString& error) {
    Queries& s = *queries;
    bool row = false;
    bool list = false;
    if (!exec(s.value, {name})) {
        error = describe(s.value.lastError());
        return std::nullopt;
    }
    if (s.value.next()) {
        row = true;
        list = s.value.value(0).isNull();
    }
    // Ends the statement before the records are read, so that it holds no open read and can be run
    // again.
    s.value.finish();
    if (row && !list)
        return std::nullopt;
    QList<RecordList::Record> out;
    if (!exec(s.records, {name})) {
        error = describe(s.records.lastError());
        return std::nullopt;
    }
    while (s.records.next())
        out.append({s.records.value(0).toString(), s.records.value(1).toString()});
    s.records.finish();
    // Records without a row in `prefs` still count as a list; only when both are missing is the
    // key absent.
    if (!row && out.isEmpty())
        return std::nullopt;
    return out;
}

SettingsPrefs::Answer SettingsPrefs::Engine::read(const Request& r) {
    Queries& s = *queries;
    Answer a;
    switch (r.kind) {
    case Request::readText:
        if (!exec(s.value, {r.name})) {
            a.error = describe(s.value.lastError());
            break;
        }
        // A row with NULL is a list, so it falls through to listAt(), which runs this same
        // statement again and needs it finished first.
        if (s.value.next() && !s.value.value(0).isNull()) {
            a.text = s.value.value(0).toString();
            s.value.finish();
            break;
        }
        s.value.finish();
        if (const auto list = listAt(r.name, a.error)) {
            QStringList texts;
            texts.reserve(list->size());
            for (const RecordList::Record& record : *list)
                texts.append(record.text);
            // The texts are joined as stored, without quoting: records 1 and 2 give [1,2], and an
            // empty list gives [].
            a.text = u'[' + texts.join(u',') + u']';
        }
        break;
    case Request::readList:
        a.records = listAt(r.name, a.error);
        break;
    case Request::checked:
        // The result kept from the opening; serve() starts only after checkRest(), so this answer
        // also tells that the later check is over.
        a.recovery = recovery;
        break;
    case Request::readNames:
        // Only the first range is used; value(0) gives a default pair instead of failing when
        // there is none.
        if (!exec(s.names, {r.ranges.value(0).first, r.ranges.value(0).second})) {
            a.error = describe(s.names.lastError());
            break;
        }
        while (s.names.next())
            a.names.append(keyFromStorage(s.names.value(0).toString()));
        s.names.finish();
        break;
    default:
        break;
    }
    return a;
}

} // namespace ovra
