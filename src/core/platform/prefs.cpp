#include "core/platform/prefs.h"

#include "core/logging.h"
#include "core/platform/handoff.h"
#include "core/platform/prefs_salvage.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace ovra {

// ---- Record lists ---------------------------------------------------------------------------

qint64 RecordList::put(const QString& id, const QString& text) {
    if (auto it = m_positions.constFind(id); it != m_positions.constEnd()) {
        m_records[*it].text = text;
        return *it;
    }
    const qint64 position = m_next++;
    m_records.emplace(position, Record{id, text});
    m_positions.insert(id, position);
    return position;
}

void RecordList::restore(qint64 position, const QString& id, const QString& text) {
    m_records.emplace(position, Record{id, text});
    m_positions.insert(id, position);
    m_next = std::max(m_next, position + 1);
}

bool RecordList::remove(const QString& id) {
    const auto it = m_positions.constFind(id);
    if (it == m_positions.constEnd())
        return false;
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

// ---- Storage names --------------------------------------------------------------------------

namespace {

bool keptAsIs(char32_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' ||
           c == u'.';
}

constexpr char kHex[] = "0123456789abcdef";

void appendByte(QString& out, uchar b) {
    out += u'~';
    out += QLatin1Char(kHex[b >> 4]);
    out += QLatin1Char(kHex[b & 0xf]);
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of `digits` hex digits at `at`, or -1.
int hexAt(const QString& s, qsizetype at, int digits) {
    if (at + digits > s.size())
        return -1;
    int v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexValue(s[at + i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

} // namespace

QString SettingsPrefs::storageKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    const qsizetype n = key.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = key[i];
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && key[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, key[i + 1]);
            ++i;
        } else if (c.isSurrogate()) {
            // No code point: the unit itself, so that it stays apart from every other.
            out += u"~u"_s;
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(kHex[(cp >> shift) & 0xf]);
            continue;
        }
        if (keptAsIs(cp)) {
            out += QChar(char16_t(cp));
            continue;
        }
        // The UTF-8 bytes of the code point, made here: Qt's conversions drop a leading
        // U+FEFF as a byte-order mark, and that key would share its name with another.
        if (cp < 0x80) {
            appendByte(out, uchar(cp));
        } else if (cp < 0x800) {
            appendByte(out, uchar(0xc0 | (cp >> 6)));
            appendByte(out, uchar(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            appendByte(out, uchar(0xe0 | (cp >> 12)));
            appendByte(out, uchar(0x80 | ((cp >> 6) & 0x3f)));
            appendByte(out, uchar(0x80 | (cp & 0x3f)));
        } else {
            appendByte(out, uchar(0xf0 | (cp >> 18)));
            appendByte(out, uchar(0x80 | ((cp >> 12) & 0x3f)));
            appendByte(out, uchar(0x80 | ((cp >> 6) & 0x3f)));
            appendByte(out, uchar(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

QString SettingsPrefs::keyFromStorage(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    QByteArray utf8; // escaped bytes not yet decoded
    auto flush = [&] {
        if (!utf8.isEmpty()) {
            // A U+FEFF at the start of the bytes is the key's own, not a byte-order mark.
            QStringDecoder decode(QStringConverter::Utf8,
                                  QStringConverter::Flag::Stateless |
                                      QStringConverter::Flag::ConvertInitialBom);
            out += decode(utf8);
        }
        utf8.clear();
    };
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'~') {
            if (const int b = hexAt(stored, i + 1, 2); b >= 0) {
                utf8 += char(b);
                i += 2;
                continue;
            }
            if (i + 1 < stored.size() && stored[i + 1] == u'u') {
                if (const int unit = hexAt(stored, i + 2, 4); unit >= 0) {
                    flush();
                    out += QChar(char16_t(unit));
                    i += 5;
                    continue;
                }
            }
        }
        flush();
        out += stored[i];
    }
    flush();
    return out;
}

// ---- The database thread --------------------------------------------------------------------

struct SettingsPrefs::Write {
    enum Kind { value, removal, record, recordRemoval, records, flush };
    Kind kind = flush;
    QString name; // storage name of the key
    QString text; // the value, or the record
    QString id;
    qint64 position = 0;
    struct Row {
        QString id;
        qint64 position;
        QString text;
    };
    QList<Row> rows; // for `records`
};

namespace {

struct Loaded {
    QString error;
    QList<std::pair<QString, QString>> values;
    QHash<QString, RecordList> lists;
    bool damaged = false; // the error says the file is not (or no longer) a sound store
    std::optional<StoreRecovery> recovery;
};

Loaded withError(QString error) {
    Loaded out;
    out.error = std::move(error);
    return out;
}

QString describe(const QSqlError& e) {
    return e.text().isEmpty() ? u"unknown database error"_s : e.text();
}

// SQLITE_CORRUPT and SQLITE_NOTADB, whatever their extended codes: the file itself is wrong,
// unlike a busy, locked, full or unreadable one, which is left as it is.
bool saysDamaged(const QSqlError& e) {
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 11 || (code & 0xff) == 26);
}

// "preferences.damaged-N.db" beside the store, with the first N for which neither the file
// nor its log is there.
QString asideName(const QString& path) {
    const QFileInfo info(path);
    for (int n = 1;; ++n) {
        const QString aside = info.dir().filePath(info.completeBaseName() + u".damaged-"_s +
                                                  QString::number(n) + u"."_s + info.suffix());
        if (!QFileInfo::exists(aside) && !QFileInfo::exists(aside + u"-wal"_s) &&
            !QFileInfo::exists(aside + u"-shm"_s))
            return aside;
    }
}

QByteArray readWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#ifndef Q_OS_WIN
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kGroupOrOthers = QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther;
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Creates the missing folders of `path`, each private to the user.
void makePrivateFolders(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString at = absolute;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& dir : missing)
        QDir().mkdir(dir, kPrivateFolder);
}
#endif

// The store's file, created private, or made private when it exists; the write-ahead log and
// its index take the file's mode when SQLite creates them.
void preparePrivateStore(const QString& path) {
#ifdef Q_OS_WIN
    QDir().mkpath(QFileInfo(path).absolutePath());
#else
    makePrivateFolders(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile);
        return;
    }
    for (const QString& f : QStringList{path, path + u"-wal"_s, path + u"-shm"_s})
        if (QFileInfo info(f); info.isFile() && (info.permissions() & kGroupOrOthers))
            QFile::setPermissions(f, kPrivateFile);
#endif
}

} // namespace

struct SettingsPrefs::Engine {
    struct Job {
        Write write;
        std::shared_ptr<Handoff<QString>> done; // an empty text once on disk, else the error
    };

    Engine(QString path, QString legacyIni)
        : path(std::move(path))
        , legacyIni(std::move(legacyIni))
        , connection(u"ovra-prefs-"_s + QString::number(nextConnection.fetchAndAddRelaxed(1))) {}

    ~Engine() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
    }

    std::future<Loaded> start() {
        std::promise<Loaded> loaded;
        std::future<Loaded> result = loaded.get_future();
        thread = std::thread([this, p = std::move(loaded)]() mutable { run(p); });
        return result;
    }

    // On the thread that awaits the write.
    std::shared_ptr<Handoff<QString>> push(Write write) {
        auto done = Handoff<QString>::make();
        {
            std::lock_guard lock(mutex);
            jobs.push_back(Job{std::move(write), done});
        }
        wake.notify_one();
        return done;
    }

    // ---- On the thread ----

    void run(std::promise<Loaded>& loaded) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
            db.setDatabaseName(path);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
            Loaded first = db.open() ? openStore(db) : failure(db.lastError());
            if (first.damaged)
                first = recover(db, first.error);
            const bool ok = first.error.isEmpty();
            loaded.set_value(std::move(first));
            if (ok)
                serve(db);
            queries.reset();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }

    struct Queries {
        explicit Queries(const QSqlDatabase& db)
            : setValue(db)
            , markList(db)
            , dropValue(db)
            , putRecord(db)
            , dropRecord(db)
            , dropRecords(db) {}
        bool prepare() {
            return setValue.prepare(u"INSERT INTO prefs(name, value) VALUES(?, ?) "
                                    u"ON CONFLICT(name) DO UPDATE SET value = excluded.value"_s) &&
                   markList.prepare(u"INSERT INTO prefs(name, value) VALUES(?, NULL) "
                                    u"ON CONFLICT(name) DO UPDATE SET value = NULL"_s) &&
                   dropValue.prepare(u"DELETE FROM prefs WHERE name = ?"_s) &&
                   putRecord.prepare(
                       u"INSERT INTO records(name, id, position, record) VALUES(?, ?, ?, ?) "
                       u"ON CONFLICT(name, id) DO UPDATE SET record = excluded.record"_s) &&
                   dropRecord.prepare(u"DELETE FROM records WHERE name = ? AND id = ?"_s) &&
                   dropRecords.prepare(u"DELETE FROM records WHERE name = ?"_s);
        }
        // A key's row in prefs holds its text, or null for a list (then its records are rows of
        // their own), so that a list stays a list when its last record goes.
        QSqlQuery setValue, markList, dropValue, putRecord, dropRecord, dropRecords;
    };

    static bool exec(QSqlQuery& q, std::initializer_list<QVariant> values) {
        int i = 0;
        for (const QVariant& v : values)
            q.bindValue(i++, v);
        return q.exec();
    }

    static Loaded failure(const QSqlError& e) {
        Loaded out;
        out.error = describe(e);
        out.damaged = saysDamaged(e);
        return out;
    }

    Loaded openStore(QSqlDatabase& db) {
        QSqlQuery q(db);
        auto failed = [&](const QSqlQuery& query) { return failure(query.lastError()); };
        // The log keeps one transaction's writes apart until they are whole; full sync makes a
        // committed one durable before its task completes.
        if (!q.exec(u"PRAGMA journal_mode = WAL"_s) || !q.next() ||
            q.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0)
            return q.lastError().isValid() ? failed(q) : withError(u"no write-ahead log"_s);
        // A damaged page is found here rather than by a later write (an index can be wrong
        // while every row still reads).
        if (!q.exec(u"PRAGMA quick_check"_s))
            return failed(q);
        if (!q.next() || q.value(0).toString() != u"ok"_s) {
            Loaded out =
                withError(u"the store does not pass its check: "_s + q.value(0).toString());
            out.damaged = true;
            return out;
        }
        q.finish();
        for (const QString& statement :
             {u"PRAGMA synchronous = FULL"_s,
              u"CREATE TABLE IF NOT EXISTS prefs(name TEXT PRIMARY KEY, value TEXT)"_s,
              u"CREATE TABLE IF NOT EXISTS records(name TEXT NOT NULL, id TEXT NOT NULL, "
              u"position INTEGER NOT NULL, record TEXT NOT NULL, PRIMARY KEY(name, id))"_s,
              u"CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)"_s})
            if (!q.exec(statement))
                return failed(q);
        queries = std::make_unique<Queries>(db);
        if (!queries->prepare())
            return withError(u"cannot prepare the statements"_s);
        if (const QString error = importLegacy(db); !error.isEmpty())
            return withError(error);
        return readStore(db);
    }

    Loaded readStore(QSqlDatabase& db) {
        QSqlQuery q(db);
        auto failed = [&](const QSqlQuery& query) { return failure(query.lastError()); };
        Loaded out;
        if (!q.exec(u"SELECT name, value FROM prefs"_s))
            return failed(q);
        while (q.next()) {
            const QString key = keyFromStorage(q.value(0).toString());
            if (q.value(1).isNull())
                out.lists[key];
            else
                out.values.append({key, q.value(1).toString()});
        }
        if (!q.exec(u"SELECT name, id, position, record FROM records ORDER BY name, position"_s))
            return failed(q);
        while (q.next())
            out.lists[keyFromStorage(q.value(0).toString())].restore(
                q.value(2).toLongLong(), q.value(1).toString(), q.value(3).toString());
        return out;
    }

    // Moves the damaged file aside with its log, opens a new store in its place and writes into
    // it every row that can still be read from the old one's bytes.
    Loaded recover(QSqlDatabase& db, const QString& reason) {
        qCWarning(lcStorage) << "the preferences store is damaged:" << reason;
        queries.reset();
        db.close();
        const QByteArray bytes = readWhole(path);
        const QByteArray log = readWhole(path + u"-wal"_s);
        const QString aside = asideName(path);
        if (!QFile::rename(path, aside))
            return withError(u"cannot move the damaged store aside ("_s + reason + u")"_s);
        // A log left in place would be read into the new store.
        for (const QString& part : {u"-wal"_s, u"-shm"_s})
            if (QFileInfo::exists(path + part) && !QFile::rename(path + part, aside + part) &&
                !QFile::remove(path + part))
                return withError(u"cannot move the damaged store's log aside"_s);
        const SalvagedStore salvaged = salvageStore(bytes, log);

        preparePrivateStore(path);
        if (!db.open())
            return failure(db.lastError());
        Loaded fresh = openStore(db);
        if (!fresh.error.isEmpty())
            return fresh;
        StoreRecovery report;
        report.damagedPath = aside;
        report.brokenRows = salvaged.brokenRows;
        report.pagesLost = salvaged.pagesLost;
        QSqlQuery q(db);
        if (!q.exec(u"BEGIN IMMEDIATE"_s))
            return failure(q.lastError());
        bool ok = true;
        QSet<QString> texts; // keys holding one text: records under them are stale
        for (const SalvagedStore::Value& v : salvaged.values) {
            if (v.text.isNull()) {
                ok = ok && exec(queries->markList, {v.name});
            } else {
                texts.insert(v.name);
                ok = ok && exec(queries->setValue, {v.name, v.text});
                report.values.append(keyFromStorage(v.name));
            }
        }
        for (const SalvagedStore::Record& r : salvaged.records) {
            if (texts.contains(r.name))
                continue;
            ok = ok && exec(queries->markList, {r.name}) &&
                 exec(queries->putRecord, {r.name, r.id, r.position, r.text});
            ++report.records[keyFromStorage(r.name)];
        }
        if (!ok || !q.exec(u"COMMIT"_s)) {
            const QString error = ok ? describe(q.lastError()) : u"cannot write the rows read"_s;
            q.exec(u"ROLLBACK"_s);
            return withError(error);
        }
        qCWarning(lcStorage).noquote()
            << "damaged preferences kept as" << aside << "; read back:" << report.values.size()
            << "texts," << salvaged.records.size() << "records;" << salvaged.brokenRows
            << "broken rows" << (salvaged.pagesLost ? "; parts of the file lost" : "");
        Loaded out = readStore(db);
        if (out.error.isEmpty())
            out.recovery = std::move(report);
        return out;
    }

    // Copies the keys of the earlier INI file in once; the file goes once the copy is committed.
    QString importLegacy(QSqlDatabase& db) {
        if (legacyIni.isEmpty() || !QFileInfo(legacyIni).isFile())
            return {};
        QSqlQuery q(db);
        if (!q.exec(u"SELECT value FROM meta WHERE name = 'imported'"_s))
            return describe(q.lastError());
        if (!q.next()) {
            QSettings ini(legacyIni, QSettings::IniFormat);
            if (ini.status() != QSettings::NoError)
                qCWarning(lcStorage) << "the earlier preferences file reads with errors";
            if (!q.exec(u"BEGIN IMMEDIATE"_s))
                return describe(q.lastError());
            bool ok = true;
            // INI names were made by storageKey: decoded and stored again under today's names.
            for (const QString& stored : ini.allKeys())
                ok = ok && exec(queries->setValue,
                                {storageKey(keyFromStorage(stored)), ini.value(stored).toString()});
            QSqlQuery mark(db);
            ok = ok && mark.prepare(u"INSERT INTO meta(name, value) VALUES('imported', ?)"_s) &&
                 exec(mark, {legacyIni});
            if (!ok || !q.exec(u"COMMIT"_s)) {
                const QString error = describe(ok ? q.lastError() : queries->setValue.lastError());
                q.exec(u"ROLLBACK"_s);
                return error;
            }
            qCInfo(lcStorage) << "imported" << ini.allKeys().size()
                              << "keys of the earlier preferences file";
        }
        // It holds the device identifier readable by others: it goes once it is in the store.
        QFile::remove(legacyIni);
        QFile::remove(legacyIni + u".lock"_s);
        return {};
    }

    void serve(QSqlDatabase& db) {
        QSqlQuery q(db);
        for (;;) {
            std::deque<Job> batch;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    return;
                batch.swap(jobs);
            }
            QString error;
            const bool writes = std::any_of(batch.begin(), batch.end(), [](const Job& j) {
                return j.write.kind != Write::flush;
            });
            if (writes) {
                if (!q.exec(u"BEGIN IMMEDIATE"_s)) {
                    error = describe(q.lastError());
                } else {
                    for (const Job& j : batch)
                        if (error = apply(j.write); !error.isEmpty())
                            break;
                    if (error.isEmpty() && !q.exec(u"COMMIT"_s))
                        error = describe(q.lastError());
                    if (!error.isEmpty())
                        q.exec(u"ROLLBACK"_s);
                }
                if (!error.isEmpty())
                    qCWarning(lcStorage) << "preferences not written:" << error;
            }
            for (const Job& j : batch)
                j.done->deliver(error);
        }
    }

    QString apply(const Write& w) {
        Queries& s = *queries;
        bool ok = true;
        QSqlQuery* last = &s.setValue;
        auto run = [&](QSqlQuery& query, std::initializer_list<QVariant> values) {
            last = &query;
            ok = ok && exec(query, values);
        };
        switch (w.kind) {
        case Write::value:
            run(s.dropRecords, {w.name});
            run(s.setValue, {w.name, w.text});
            break;
        case Write::removal:
            run(s.dropValue, {w.name});
            run(s.dropRecords, {w.name});
            break;
        case Write::record:
            run(s.markList, {w.name});
            run(s.putRecord, {w.name, w.id, w.position, w.text});
            break;
        case Write::recordRemoval:
            run(s.dropRecord, {w.name, w.id});
            break;
        case Write::records:
            run(s.markList, {w.name});
            run(s.dropRecords, {w.name});
            for (const Write::Row& r : w.rows)
                run(s.putRecord, {w.name, r.id, r.position, r.text});
            break;
        case Write::flush:
            break;
        }
        return ok ? QString() : describe(last->lastError());
    }

    static inline QAtomicInteger<int> nextConnection{0};

    const QString path;
    const QString legacyIni;
    const QString connection;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::unique_ptr<Queries> queries; // the thread's own
};

// ---- The store ------------------------------------------------------------------------------

void makePrivateFolder(const QString& folder) {
#ifdef Q_OS_WIN
    QDir().mkpath(folder);
#else
    makePrivateFolders(folder);
    if (QFileInfo(folder).permissions() & kGroupOrOthers)
        QFile::setPermissions(folder, kPrivateFolder);
#endif
}

SettingsPrefs::SettingsPrefs(QString path, std::shared_ptr<Engine> engine)
    : m_path(std::move(path))
    , m_engine(std::move(engine)) {}

SettingsPrefs::~SettingsPrefs() = default; // the engine writes what is queued, then stops

struct SettingsPrefs::Opening::State {
    QString path;
    std::shared_ptr<Engine> engine;
    std::future<Loaded> loaded;
};

SettingsPrefs::Opening::Opening(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}
SettingsPrefs::Opening::Opening(Opening&&) noexcept = default;
SettingsPrefs::Opening::~Opening() = default;

std::shared_ptr<SettingsPrefs> SettingsPrefs::Opening::wait() {
    Loaded loaded = m_state->loaded.get();
    if (!loaded.error.isEmpty())
        throw StorageError("cannot open the preferences: " + loaded.error.toStdString());
    std::shared_ptr<SettingsPrefs> prefs(
        new SettingsPrefs(m_state->path, std::move(m_state->engine)));
    for (auto& [key, value] : loaded.values)
        prefs->m_values.insert(key, value);
    prefs->m_lists = std::move(loaded.lists);
    prefs->m_recovery = std::move(loaded.recovery);
    return prefs;
}

SettingsPrefs::Opening SettingsPrefs::startOpening(const QString& path, const QString& legacyIni) {
    preparePrivateStore(path);
    auto state = std::make_unique<Opening::State>();
    state->path = path;
    state->engine = std::make_shared<Engine>(path, legacyIni);
    state->loaded = state->engine->start();
    return Opening(std::move(state));
}

std::shared_ptr<SettingsPrefs> SettingsPrefs::open(const QString& path, const QString& legacyIni) {
    return startOpening(path, legacyIni).wait();
}

std::optional<QString> SettingsPrefs::getString(const QString& key) const {
    if (auto it = m_values.constFind(key); it != m_values.constEnd())
        return *it;
    if (auto it = m_lists.constFind(key); it != m_lists.constEnd())
        return it->text();
    return std::nullopt;
}

QStringList SettingsPrefs::keys() const {
    QStringList out = m_values.keys();
    out += m_lists.keys();
    return out;
}

bool SettingsPrefs::holdsRecords(const QString& key) const {
    return m_lists.contains(key);
}

QList<RecordList::Record> SettingsPrefs::records(const QString& key) const {
    const auto it = m_lists.constFind(key);
    return it == m_lists.constEnd() ? QList<RecordList::Record>() : it->records();
}

QCoro::Task<> SettingsPrefs::submit(Write write) {
    const QString error = co_await m_engine->push(std::move(write))->result();
    if (!error.isEmpty())
        throw StorageError("could not write the preferences: " + error.toStdString());
}

QCoro::Task<> SettingsPrefs::setString(const QString& key, const QString& value) {
    m_lists.remove(key);
    m_values.insert(key, value);
    Write w;
    w.kind = Write::value;
    w.name = storageKey(key);
    w.text = value.isNull() ? u""_s : value; // a null text would be stored as a list
    return submit(std::move(w));
}

QCoro::Task<> SettingsPrefs::remove(const QString& key) {
    m_lists.remove(key);
    m_values.remove(key);
    Write w;
    w.kind = Write::removal;
    w.name = storageKey(key);
    return submit(std::move(w));
}

QCoro::Task<> SettingsPrefs::putRecord(const QString& key, const QString& id,
                                       const QString& record) {
    m_values.remove(key);
    Write w;
    w.kind = Write::record;
    w.name = storageKey(key);
    w.id = id;
    w.text = record.isNull() ? u""_s : record;
    w.position = m_lists[key].put(id, record);
    return submit(std::move(w));
}

QCoro::Task<> SettingsPrefs::removeRecord(const QString& key, const QString& id) {
    if (auto it = m_lists.find(key); it != m_lists.end())
        it->remove(id);
    Write w;
    w.kind = Write::recordRemoval;
    w.name = storageKey(key);
    w.id = id;
    return submit(std::move(w));
}

QCoro::Task<> SettingsPrefs::setRecords(const QString& key, QList<RecordList::Record> records) {
    m_values.remove(key);
    RecordList& list = m_lists[key] = RecordList();
    Write w;
    w.kind = Write::records;
    w.name = storageKey(key);
    w.rows.reserve(records.size());
    for (RecordList::Record& r : records) {
        const qint64 position = list.put(r.id, r.text);
        w.rows.append(Write::Row{std::move(r.id), position, r.text.isNull() ? u""_s : r.text});
    }
    return submit(std::move(w));
}

QCoro::Task<> SettingsPrefs::flush() {
    return submit(Write{});
}

} // namespace ovra
