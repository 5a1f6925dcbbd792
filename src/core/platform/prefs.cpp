#include "core/platform/prefs.h"

#include "core/logging.h"
#include "core/platform/handoff.h"
#include "core/platform/prefs_salvage.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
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
    enum Kind {
        // Writes: one transaction with the other writes of their batch.
        value,
        removal,
        record,
        recordRemoval,
        records,
        pruning,
        // Reads, in their place among the writes of their batch.
        readText,
        readList,
        readNames,
        checked,
        flush
    };
    Kind kind = flush;
    QString name; // storage name of the key
    QString text; // the value, or the record
    QString id;
    qint64 at = 0; // when it was made, in milliseconds since the epoch
    struct Row {
        QString id;
        QString text;
    };
    QList<Row> rows; // for `records`
    // For `pruning`: the storage names of the prefixes as ranges [from, to), the keys written
    // before `before` go, and the storage name of the day prefix. For `readNames`: one range.
    QList<std::pair<QString, QString>> ranges;
    qint64 before = 0;
    QString dayPrefix;

    bool writes() const { return kind < readText; }
};

struct SettingsPrefs::Answer {
    QString error; // empty when it went through
    std::optional<QString> text;
    std::optional<QList<RecordList::Record>> records;
    QStringList names;
    int removed = 0;
    std::optional<StoreRecovery> recovery; // for `checked`
};

namespace {

// What the opening checks before it reads the store; the rest is checked right after, on the
// store's thread, before any read or write is served.
enum class OpeningCheck {
    whole,     // a new store, or one whose last check could not end
    settings,  // the tables read at opening (the settings) and the store's own small ones
    ownTables, // beyond kCheckedAtOpening (a read cache nobody pruned): the small ones alone
};

struct Loaded {
    QString error;
    QList<std::pair<QString, QString>> values;
    QSet<QString> lists;
    bool damaged = false;    // the error says the file is not (or no longer) a sound store
    bool checkLater = false; // checked in part: the rest is checked right after the opening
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

// The storage names of the keys that begin with `prefix`: [from, to). Storage names are ASCII
// and a key's storage name begins with its prefix's.
std::pair<QString, QString> storageRange(const QString& prefix) {
    const QString from = SettingsPrefs::storageKey(prefix);
    QString to = from;
    if (to.isEmpty())
        return {from, QString(QChar(0x7f))};
    to.back() = QChar(to.back().unicode() + 1);
    return {from, to};
}

// The read cache: the keys the store keeps on disk only.
constexpr QLatin1StringView kOnDiskPrefix("cache:");

const std::pair<QString, QString>& onDiskRange() {
    static const std::pair<QString, QString> range = storageRange(QString(kOnDiskPrefix));
    return range;
}

bool storedOnDisk(const QString& name) {
    return name >= onDiskRange().first && name < onDiskRange().second;
}

// Beside the store: the check that followed an opening could not end, or the damage it found
// could not be recovered from; the next opening checks the store whole before anything else.
QString uncheckedMark(const QString& path) {
    return path + u"-unsound"_s;
}

qint64 storeSize(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size();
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
        std::function<void(Answer)> done; // called on the store's thread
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
        // Decided here: the store's size before anything writes to it.
        const OpeningCheck check = QFileInfo::exists(uncheckedMark(path)) ? OpeningCheck::whole
                                   : storeSize(path) <= kCheckedAtOpening ? OpeningCheck::settings
                                                                          : OpeningCheck::ownTables;
        thread = std::thread([this, check, p = std::move(loaded)]() mutable { run(p, check); });
        return result;
    }

    // From any thread but the store's.
    void push(Write write, std::function<void(Answer)> done) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(Job{std::move(write), std::move(done)});
        }
        wake.notify_one();
    }

    // ---- On the thread ----

    void run(std::promise<Loaded>& loaded, OpeningCheck check) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
            db.setDatabaseName(path);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
            Loaded first = db.open() ? openStore(db, check) : failure(db.lastError());
            if (first.damaged)
                first = recover(db, first.error);
            const bool ok = first.error.isEmpty();
            const bool checkLater = first.checkLater;
            recovery = first.recovery;
            loaded.set_value(std::move(first));
            if (ok) {
                if (checkLater)
                    checkRest(db);
                serve(db);
            }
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
            , putRecordAt(db)
            , dropRecord(db)
            , dropRecords(db)
            , stamp(db)
            , unstamp(db)
            , value(db)
            , records(db)
            , names(db) {
            for (QSqlQuery* read : {&value, &records, &names})
                read->setForwardOnly(true);
        }
        bool prepare() {
            return setValue.prepare(u"INSERT INTO prefs(name, value) VALUES(?, ?) "
                                    u"ON CONFLICT(name) DO UPDATE SET value = excluded.value"_s) &&
                   markList.prepare(u"INSERT INTO prefs(name, value) VALUES(?, NULL) "
                                    u"ON CONFLICT(name) DO UPDATE SET value = NULL"_s) &&
                   dropValue.prepare(u"DELETE FROM prefs WHERE name = ?"_s) &&
                   // After the list's last record; a record already there keeps its place.
                   putRecord.prepare(
                       u"INSERT INTO records(name, id, position, record) VALUES(?, ?, "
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
                   records.prepare(
                       u"SELECT id, record FROM records WHERE name = ? ORDER BY position"_s) &&
                   names.prepare(u"SELECT name FROM prefs WHERE name >= ? AND name < ?"_s);
        }
        // A key's row in prefs holds its text, or null for a list (then its records are rows of
        // their own), so that a list stays a list when its last record goes. `written` holds
        // when each key was last written.
        QSqlQuery setValue, markList, dropValue, putRecord, putRecordAt, dropRecord, dropRecords,
            stamp, unstamp;
        QSqlQuery value, records, names; // reads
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

    // Checks what `check` says, then reads the store; unless that was the whole file, the rest
    // is checked once the store is handed over (checkRest).
    Loaded openStore(QSqlDatabase& db, OpeningCheck check) {
        QSqlQuery q(db);
        auto failed = [&](const QSqlQuery& query) { return failure(query.lastError()); };
        // The log keeps one transaction's writes apart until they are whole; full sync makes a
        // committed one durable before its task completes.
        if (!q.exec(u"PRAGMA journal_mode = WAL"_s) || !q.next() ||
            q.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0)
            return q.lastError().isValid() ? failed(q) : withError(u"no write-ahead log"_s);
        q.finish();
        // A damaged page of the settings is found before they are read rather than by a later
        // write (an index can be wrong while every row still reads).
        const bool whole = check == OpeningCheck::whole;
        QStringList checks;
        if (whole) {
            checks << u"PRAGMA quick_check"_s;
        } else {
            if (!q.exec(check == OpeningCheck::settings
                            ? u"SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                              u"name IN ('prefs', 'meta', 'written')"_s
                            : u"SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                              u"name IN ('meta', 'written')"_s))
                return failed(q);
            while (q.next())
                checks << u"PRAGMA quick_check(%1)"_s.arg(q.value(0).toString());
        }
        for (const QString& check : checks) {
            if (!q.exec(check))
                return failed(q);
            if (!q.next() || q.value(0).toString() != u"ok"_s) {
                Loaded out =
                    withError(u"the store does not pass its check: "_s + q.value(0).toString());
                out.damaged = true;
                return out;
            }
            q.finish();
        }
        if (whole)
            QFile::remove(uncheckedMark(path));
        // Deleted rows are cleared where their page is written anyway, not freed pages one by
        // one (a pruned cache would write them all again); the compaction after a large pruning
        // writes the file anew. One transaction: one flush to the disk for what a new or earlier
        // store lacks.
        for (const QString& statement :
             {u"PRAGMA synchronous = FULL"_s, u"PRAGMA secure_delete = FAST"_s, u"BEGIN"_s,
              u"CREATE TABLE IF NOT EXISTS prefs(name TEXT PRIMARY KEY, value TEXT)"_s,
              u"CREATE TABLE IF NOT EXISTS records(name TEXT NOT NULL, id TEXT NOT NULL, "
              u"position INTEGER NOT NULL, record TEXT NOT NULL, PRIMARY KEY(name, id))"_s,
              u"CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)"_s,
              // Added to stores made before: their rows have no write time until pruned.
              u"CREATE TABLE IF NOT EXISTS written(name TEXT PRIMARY KEY, at INTEGER NOT NULL)"_s,
              u"CREATE INDEX IF NOT EXISTS records_order ON records(name, position)"_s,
              u"COMMIT"_s}) {
            if (!q.exec(statement)) {
                Loaded out = failed(q);
                q.exec(u"ROLLBACK"_s);
                return out;
            }
        }
        queries = std::make_unique<Queries>(db);
        if (!queries->prepare())
            return withError(u"cannot prepare the statements"_s);
        if (const QString error = importLegacy(db); !error.isEmpty())
            return withError(error);
        Loaded out = readStore(db);
        out.checkLater = !whole && out.error.isEmpty();
        return out;
    }

    // What the store holds in memory: the texts outside the range kept on disk, and which keys
    // hold lists.
    Loaded readStore(QSqlDatabase& db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        auto failed = [&](const QSqlQuery& query) { return failure(query.lastError()); };
        Loaded out;
        // Two ranges of the key's index, so that the rows kept on disk are not even visited.
        if (!q.prepare(u"SELECT name, value FROM prefs WHERE name < ? UNION ALL "
                       u"SELECT name, value FROM prefs WHERE name >= ?"_s) ||
            !exec(q, {onDiskRange().first, onDiskRange().second}))
            return failed(q);
        while (q.next()) {
            const QString key = keyFromStorage(q.value(0).toString());
            if (q.value(1).isNull())
                out.lists.insert(key);
            else
                out.values.append({key, q.value(1).toString()});
        }
        // Records whose key has no row of its own are a list all the same.
        if (!q.exec(u"SELECT DISTINCT name FROM records"_s))
            return failed(q);
        while (q.next())
            if (const QString name = q.value(0).toString(); !storedOnDisk(name))
                out.lists.insert(keyFromStorage(name));
        return out;
    }

    // The whole check of a store opened after a partial one, before the first read or write is
    // served: the queues are never read from a damaged file. Damage found here is recovered from
    // at once (checked() tells); a check that cannot end is left to the next opening.
    void checkRest(QSqlDatabase& db) {
        QString result;
        bool damaged = false;
        {
            QSqlQuery q(db);
            if (!q.exec(u"PRAGMA quick_check"_s)) {
                result = describe(q.lastError());
                damaged = saysDamaged(q.lastError());
            } else if (q.next()) {
                result = q.value(0).toString();
                damaged = result != u"ok"_s;
            }
        }
        if (result == u"ok"_s)
            return;
        if (damaged) {
            Loaded again = recover(db, u"the store does not pass its check: "_s + result);
            if (again.error.isEmpty()) {
                recovery = std::move(again.recovery);
                return;
            }
            // Closed by then: nothing more is read from it or written to it until it reopens.
            broken = again.error;
            result = again.error;
        }
        qCWarning(lcStorage) << "the preferences store is left to be checked whole at the next "
                                "start:"
                             << result;
        QFile mark(uncheckedMark(path));
        if (mark.open(QIODevice::WriteOnly))
            mark.write(result.toUtf8());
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
        Loaded fresh = openStore(db, OpeningCheck::whole);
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
                 exec(queries->putRecordAt, {r.name, r.id, r.position, r.text});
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
                                            [](const Job& j) { return j.write.writes(); });
            if (writes && !q.exec(u"BEGIN IMMEDIATE"_s))
                error = describe(q.lastError());
            bool pruned = false;
            for (size_t i = 0; i < batch.size(); ++i) {
                const Write& w = batch[i].write;
                if (!w.writes()) {
                    if (w.kind != Write::flush)
                        answers[i] = read(w);
                } else if (error.isEmpty()) {
                    if (w.kind == Write::pruning) {
                        error = prune(db, w, answers[i].removed);
                        pruned = pruned || answers[i].removed > 0;
                    } else {
                        error = apply(w);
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
            for (size_t i = 0; i < batch.size(); ++i) {
                if (batch[i].write.writes()) {
                    answers[i].error = error;
                    if (!error.isEmpty())
                        answers[i].removed = 0;
                }
                batch[i].done(std::move(answers[i]));
            }
            if (pruned && error.isEmpty())
                compact(db);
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
            run(s.stamp, {w.name, w.at});
            break;
        case Write::removal:
            run(s.dropValue, {w.name});
            run(s.dropRecords, {w.name});
            run(s.unstamp, {w.name});
            break;
        case Write::record:
            run(s.markList, {w.name});
            run(s.putRecord, {w.name, w.id, w.name, w.text});
            run(s.stamp, {w.name, w.at});
            break;
        case Write::recordRemoval:
            run(s.dropRecord, {w.name, w.id});
            run(s.stamp, {w.name, w.at});
            break;
        case Write::records:
            run(s.markList, {w.name});
            run(s.dropRecords, {w.name});
            for (qsizetype i = 0; i < w.rows.size(); ++i)
                run(s.putRecordAt, {w.name, w.rows[i].id, qint64(i + 1), w.rows[i].text});
            run(s.stamp, {w.name, w.at});
            break;
        default:
            break;
        }
        return ok ? QString() : describe(last->lastError());
    }

    // The records under `name` in order; none when it holds one text, or nothing at all.
    std::optional<QList<RecordList::Record>> listAt(const QString& name, QString& error) {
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
        if (!row && out.isEmpty())
            return std::nullopt;
        return out;
    }

    Answer read(const Write& w) {
        Queries& s = *queries;
        Answer a;
        switch (w.kind) {
        case Write::readText:
            if (!exec(s.value, {w.name})) {
                a.error = describe(s.value.lastError());
                break;
            }
            if (s.value.next() && !s.value.value(0).isNull()) {
                a.text = s.value.value(0).toString();
                s.value.finish();
                break;
            }
            s.value.finish();
            if (const auto list = listAt(w.name, a.error)) {
                QStringList texts;
                texts.reserve(list->size());
                for (const RecordList::Record& r : *list)
                    texts.append(r.text);
                a.text = u'[' + texts.join(u',') + u']';
            }
            break;
        case Write::readList:
            a.records = listAt(w.name, a.error);
            break;
        case Write::checked:
            a.recovery = recovery;
            break;
        case Write::readNames:
            if (!exec(s.names, {w.ranges.value(0).first, w.ranges.value(0).second})) {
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

    // Removes the keys of the pruning's ranges last written before its limit, by their names and
    // write times only, and counts them in `removed`; returns the error of a statement that
    // failed.
    QString prune(QSqlDatabase& db, const Write& w, int& removed) {
        removed = 0;
        struct Row {
            qint64 rowid;
            QString name;
            std::optional<qint64> at;
            bool prunable;
        };
        std::vector<Row> rows;
        QSet<qint64> seen;
        QList<std::pair<QString, QString>> ranges = w.ranges;
        if (!w.dayPrefix.isEmpty())
            ranges.append(storageRange(keyFromStorage(w.dayPrefix)));
        QSqlQuery find(db);
        find.setForwardOnly(true);
        if (!find.prepare(u"SELECT p.rowid, p.name, w.at FROM prefs p "
                          u"LEFT JOIN written w ON w.name = p.name "
                          u"WHERE p.name >= ? AND p.name < ?"_s))
            return describe(find.lastError());
        for (qsizetype r = 0; r < ranges.size(); ++r) {
            if (!exec(find, {ranges[r].first, ranges[r].second}))
                return describe(find.lastError());
            while (find.next()) {
                const qint64 rowid = find.value(0).toLongLong();
                if (seen.contains(rowid))
                    continue;
                seen.insert(rowid);
                rows.push_back(Row{rowid, find.value(1).toString(),
                                   find.value(2).isNull()
                                       ? std::nullopt
                                       : std::optional<qint64>(find.value(2).toLongLong()),
                                   r < w.ranges.size()});
            }
            find.finish();
        }
        // Rows written by a version that kept no write times: dated by the days named by the
        // keys first stored up to them (rows are numbered in the order their key was first
        // stored).
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
        std::optional<qint64> latestDay;
        Queries& s = *queries;
        for (const Row& row : rows) {
            if (!w.dayPrefix.isEmpty() && row.name.startsWith(w.dayPrefix)) {
                const QDate day = QDate::fromString(row.name.mid(w.dayPrefix.size()), Qt::ISODate);
                if (day.isValid())
                    latestDay = std::max(latestDay.value_or(0),
                                         QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch());
            }
            if (!row.prunable)
                continue;
            const qint64 at = row.at.value_or(latestDay.value_or(w.at));
            if (at >= w.before) {
                if (!row.at && !exec(s.stamp, {row.name, at}))
                    return describe(s.stamp.lastError());
                continue;
            }
            for (QSqlQuery* drop : {&s.dropValue, &s.dropRecords, &s.unstamp})
                if (!exec(*drop, {row.name}))
                    return describe(drop->lastError());
            ++removed;
        }
        return {};
    }

    // Gives the disk back when most of the file is unused (after a large pruning): the file is
    // written anew with what it holds, then the log is emptied.
    void compact(QSqlDatabase& db) {
        QSqlQuery q(db);
        auto number = [&](const QString& pragma) {
            return q.exec(pragma) && q.next() ? q.value(0).toLongLong() : qint64(0);
        };
        const qint64 unused = number(u"PRAGMA freelist_count"_s);
        const qint64 pages = number(u"PRAGMA page_count"_s);
        q.finish();
        if (unused < 256 || unused * 4 < pages)
            return;
        const qint64 before = storeSize(path);
        if (!q.exec(u"VACUUM"_s)) {
            qCWarning(lcStorage) << "the preferences store could not be compacted:"
                                 << describe(q.lastError());
            return;
        }
        q.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
        q.finish();
        qCInfo(lcStorage) << "the preferences store was compacted from" << before << "to"
                          << storeSize(path) << "bytes";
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
    QString broken; // the damage found after the opening could not be recovered from
    std::optional<StoreRecovery> recovery; // what the opening or checkRest recovered
    std::unique_ptr<Queries> queries;      // the thread's own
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

std::shared_ptr<SettingsPrefs> SettingsPrefs::Opening::wait() {
    Loaded loaded = m_state->loaded.get();
    if (!loaded.error.isEmpty())
        throw StorageError("cannot open the preferences: " + loaded.error.toStdString());
    std::shared_ptr<SettingsPrefs> prefs(
        new SettingsPrefs(m_state->path, std::move(m_state->engine), std::move(m_state->clock)));
    for (auto& [key, value] : loaded.values)
        prefs->m_values.insert(key, value);
    prefs->m_lists = std::move(loaded.lists);
    return prefs;
}

SettingsPrefs::Opening SettingsPrefs::startOpening(const QString& path, const QString& legacyIni,
                                                   Clock clock) {
    preparePrivateStore(path);
    auto state = std::make_unique<Opening::State>();
    state->path = path;
    state->clock = std::move(clock);
    state->engine = std::make_shared<Engine>(path, legacyIni);
    state->loaded = state->engine->start();
    return Opening(std::move(state));
}

std::shared_ptr<SettingsPrefs> SettingsPrefs::open(const QString& path, const QString& legacyIni,
                                                   Clock clock) {
    return startOpening(path, legacyIni, std::move(clock)).wait();
}

bool SettingsPrefs::keptOnDisk(const QString& key) {
    return key.startsWith(kOnDiskPrefix);
}

SettingsPrefs::Write SettingsPrefs::write(int kind, const QString& key) const {
    Write w;
    w.kind = Write::Kind(kind);
    w.name = storageKey(key);
    w.at = (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
    return w;
}

SettingsPrefs::Answer SettingsPrefs::wait(Write write) const {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    m_engine->push(std::move(write), [promise](Answer a) { promise->set_value(std::move(a)); });
    Answer a = answer.get();
    if (!a.error.isEmpty())
        throw StorageError("could not read the preferences: " + a.error.toStdString());
    return a;
}

std::optional<QString> SettingsPrefs::getString(const QString& key) const {
    if (keptOnDisk(key) || m_lists.contains(key))
        return wait(write(Write::readText, key)).text;
    if (auto it = m_values.constFind(key); it != m_values.constEnd())
        return *it;
    return std::nullopt;
}

QStringList SettingsPrefs::keys() const {
    QStringList out = m_values.keys();
    out += m_lists.values();
    Write w = write(Write::readNames, QString());
    w.ranges.append(onDiskRange());
    out += wait(std::move(w)).names;
    return out;
}

bool SettingsPrefs::holdsRecords(const QString& key) const {
    if (keptOnDisk(key))
        return wait(write(Write::readList, key)).records.has_value();
    return m_lists.contains(key);
}

QList<RecordList::Record> SettingsPrefs::records(const QString& key) const {
    if (!keptOnDisk(key) && !m_lists.contains(key))
        return {};
    return wait(write(Write::readList, key)).records.value_or(QList<RecordList::Record>());
}

QCoro::Task<std::optional<QString>> SettingsPrefs::readString(const QString& key) {
    if (!keptOnDisk(key) && !m_lists.contains(key))
        co_return getString(key);
    const Answer a = co_await submit(write(Write::readText, key));
    co_return a.text;
}

QCoro::Task<std::optional<QList<RecordList::Record>>>
SettingsPrefs::readRecords(const QString& key) {
    if (!keptOnDisk(key) && !m_lists.contains(key))
        co_return std::nullopt;
    const Answer a = co_await submit(write(Write::readList, key));
    co_return a.records;
}

QCoro::Task<SettingsPrefs::Answer> SettingsPrefs::submit(Write write) {
    const bool writes = write.writes();
    auto handoff = Handoff<Answer>::make();
    m_engine->push(std::move(write), [handoff](Answer a) { handoff->deliver(std::move(a)); });
    Answer a = co_await handoff->result();
    if (!a.error.isEmpty())
        throw StorageError(
            (writes ? "could not write the preferences: " : "could not read the preferences: ") +
            a.error.toStdString());
    co_return a;
}

namespace {
QCoro::Task<> answered(QCoro::Task<SettingsPrefs::Answer> answer) {
    co_await std::move(answer);
}
} // namespace

QCoro::Task<> SettingsPrefs::setString(const QString& key, const QString& value) {
    if (!keptOnDisk(key)) {
        m_lists.remove(key);
        m_values.insert(key, value);
    }
    Write w = write(Write::value, key);
    w.text = value.isNull() ? u""_s : value; // a null text would be stored as a list
    return answered(submit(std::move(w)));
}

QCoro::Task<> SettingsPrefs::remove(const QString& key) {
    m_lists.remove(key);
    m_values.remove(key);
    return answered(submit(write(Write::removal, key)));
}

QCoro::Task<> SettingsPrefs::putRecord(const QString& key, const QString& id,
                                       const QString& record) {
    if (!keptOnDisk(key)) {
        m_values.remove(key);
        m_lists.insert(key);
    }
    Write w = write(Write::record, key);
    w.id = id;
    w.text = record.isNull() ? u""_s : record;
    return answered(submit(std::move(w)));
}

QCoro::Task<> SettingsPrefs::removeRecord(const QString& key, const QString& id) {
    Write w = write(Write::recordRemoval, key);
    w.id = id;
    return answered(submit(std::move(w)));
}

QCoro::Task<> SettingsPrefs::setRecords(const QString& key, QList<RecordList::Record> records) {
    if (!keptOnDisk(key)) {
        m_values.remove(key);
        m_lists.insert(key);
    }
    Write w = write(Write::records, key);
    w.rows.reserve(records.size());
    for (RecordList::Record& r : records)
        w.rows.append(Write::Row{std::move(r.id), r.text.isNull() ? u""_s : std::move(r.text)});
    return answered(submit(std::move(w)));
}

QCoro::Task<int> SettingsPrefs::removeWrittenBefore(Pruning pruning) {
    Write w = write(Write::pruning, QString());
    for (const QString& prefix : pruning.prefixes) {
        // Keys held in memory would stay there: only the ones kept on disk are pruned.
        if (!keptOnDisk(prefix))
            throw std::invalid_argument("only keys kept on disk are pruned");
        w.ranges.append(storageRange(prefix));
    }
    w.before = pruning.before.toMSecsSinceEpoch();
    w.dayPrefix = pruning.dayPrefix.isEmpty() ? QString() : storageKey(pruning.dayPrefix);
    const Answer a = co_await submit(std::move(w));
    co_return a.removed;
}

QCoro::Task<> SettingsPrefs::flush() {
    return answered(submit(Write{}));
}

QCoro::Task<std::optional<StoreRecovery>> SettingsPrefs::checked() {
    Write w;
    w.kind = Write::checked;
    Answer a = co_await submit(std::move(w));
    co_return std::move(a.recovery);
}

} // namespace ovra
