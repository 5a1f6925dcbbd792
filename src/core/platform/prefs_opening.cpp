#include "core/logging.h"
#include "core/platform/prefs_engine.h"
#include "core/platform/prefs_salvage_pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace ovra {

using namespace prefs_internal;

namespace {

// SQLITE_CORRUPT and SQLITE_NOTADB, whatever their extended codes: the file itself is wrong,
// unlike a busy, locked, full or unreadable one, which is left as it is.
int sqliteCode(const QSqlError& e) {
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

bool saysDamaged(const QSqlError& e) {
    return sqliteCode(e) == 11 || sqliteCode(e) == 26;
}

// SQLITE_CANTOPEN, SQLITE_READONLY and SQLITE_PERM say the user may not; SQLITE_FULL that the
// disk is full.
StorageError::Cause causeOf(const QSqlError& e) {
    switch (sqliteCode(e)) {
    case 3:
    case 8:
    case 14:
        return StorageError::Cause::access;
    case 13:
        return StorageError::Cause::diskFull;
    default:
        return StorageError::Cause::other;
    }
}

Inspection damage(QString reason) {
    return Inspection{Inspection::damaged, std::move(reason)};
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

} // namespace

// ---- Shared by the store's files ------------------------------------------------------------

Loaded prefs_internal::withError(QString error, StorageError::Cause cause) {
    Loaded out;
    out.error = std::move(error);
    out.cause = cause;
    return out;
}

QString prefs_internal::describe(const QSqlError& e) {
    return e.text().isEmpty() ? u"unknown database error"_s : e.text();
}

Loaded prefs_internal::failure(const QSqlError& e) {
    Loaded out;
    out.error = describe(e);
    out.cause = causeOf(e);
    out.damaged = saysDamaged(e);
    return out;
}

QString prefs_internal::uncheckedMark(const QString& path) {
    return path + u"-unsound"_s;
}

QString prefs_internal::logPath(const QString& path) {
    return path + u"-wal"_s;
}

QString prefs_internal::logIndexPath(const QString& path) {
    return path + u"-shm"_s;
}

qint64 prefs_internal::storeSize(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(logPath(path)).size();
}

// The write-ahead log and its index take the file's mode when SQLite creates them.
void prefs_internal::preparePrivateStore(const QString& path) {
#ifdef Q_OS_WIN
    QDir().mkpath(QFileInfo(path).absolutePath());
#else
    makePrivateFolders(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile);
        return;
    }
    for (const QString& f : QStringList{path, logPath(path), logIndexPath(path)})
        if (QFileInfo info(f); info.isFile() && (info.permissions() & kGroupOrOthers))
            QFile::setPermissions(f, kPrivateFile);
#endif
}

void prefs_internal::makePrivateFile(const QString& path) {
#ifndef Q_OS_WIN
    QFile::setPermissions(path, kPrivateFile);
#else
    Q_UNUSED(path)
#endif
}

Inspection prefs_internal::inspectStore(const QString& path) {
    const QFileInfo file(path);
    if (file.exists() && !file.isFile())
        return Inspection{Inspection::notAFile, u"something other than a file is where the "
                                                u"store should be"_s};
    // A clean end merges the log into the file and removes it: the log is read only after a
    // start that did not end so.
    const QFileInfo logFile(logPath(path));
    const bool logged = logFile.isFile() && logFile.size() > 0;
    const qint64 size = file.exists() ? file.size() : 0;
    if (size == 0) {
        // SQLite writes the file's first page before it makes a log: an empty file beside one
        // lost its pages. SQLite would take it for a new store and drop the log.
        return logged ? damage(u"the store is empty beside its log"_s) : Inspection();
    }
    salvage::Log log;
    if (logged) {
        QFile f(logFile.filePath());
        if (f.open(QIODevice::ReadOnly))
            log = salvage::readLog(f.readAll());
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {}; // SQLite says what stands in the way
    const QByteArray header = f.read(100);
    const int pageSize = salvage::filePageSize(header);
    if (pageSize == 0)
        return damage(u"the file is not a store"_s);
    if (size % pageSize != 0)
        return damage(u"the file ends within a page"_s);
    const qint64 filePages = size / pageSize;
    if (log.pageSize == pageSize && log.committedSize != 0) {
        // Each page of the database is in the file or in the log.
        qint64 logged = 0;
        for (auto it = log.pages.constBegin(); it != log.pages.constEnd(); ++it)
            logged += it.key() > filePages && it.key() <= log.committedSize ? 1 : 0;
        if (filePages + logged < log.committedSize)
            return damage(u"pages of the store are neither in the file nor in its log"_s);
    } else if (const std::optional<quint32> pages = salvage::fileHeaderSize(header);
               pages && *pages > filePages) {
        return damage(u"the file is shorter than its header says"_s);
    }
    return {};
}

void makePrivateFolder(const QString& folder) {
#ifdef Q_OS_WIN
    QDir().mkpath(folder);
#else
    makePrivateFolders(folder);
    if (QFileInfo(folder).permissions() & kGroupOrOthers)
        QFile::setPermissions(folder, kPrivateFolder);
#endif
}

// ---- Opening --------------------------------------------------------------------------------

Loaded SettingsPrefs::Engine::openFiles(QSqlDatabase& db, OpeningCheck check) {
    const Inspection found = inspectStore(path);
    if (found.kind == Inspection::notAFile)
        return withError(found.reason, StorageError::Cause::notAFile);
    if (found.kind == Inspection::damaged)
        return recover(db, found.reason, false);
    preparePrivateStore(path);
    Loaded first = db.open() ? openStore(db, check) : failure(db.lastError());
    if (first.damaged)
        first = recover(db, first.error, true);
    return first;
}

// Checks what `check` says, then reads the store; unless that was the whole file, the rest is
// checked once the store is handed over (checkRest).
Loaded SettingsPrefs::Engine::openStore(QSqlDatabase& db, OpeningCheck check) {
    QSqlQuery q(db);
    auto failed = [&](const QSqlQuery& query) { return failure(query.lastError()); };
    // A damaged page of the settings is found before they are read rather than by a later
    // write (an index can be wrong while every row still reads). Nothing is written before:
    // a damaged file goes aside as it was found.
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
    for (const QString& statement : checks) {
        if (!q.exec(statement))
            return failed(q);
        if (!q.next() || q.value(0).toString() != u"ok"_s) {
            Loaded out =
                withError(u"the store does not pass its check: "_s + q.value(0).toString());
            out.damaged = true;
            return out;
        }
        q.finish();
    }
    // The log keeps one transaction's writes apart until they are whole; full sync makes a
    // committed one durable before its task completes.
    if (!q.exec(u"PRAGMA journal_mode = WAL"_s) || !q.next() ||
        q.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0)
        return q.lastError().isValid() ? failed(q) : withError(u"no write-ahead log"_s);
    q.finish();
    if (whole)
        QFile::remove(uncheckedMark(path));
    // Deleted rows are cleared where their page is written anyway, not freed pages one by one
    // (a pruned cache would write them all again); the compaction after a large pruning writes
    // the file anew. One transaction: one flush to the disk for what a new or earlier store
    // lacks.
    for (const QString& statement :
         {u"PRAGMA synchronous = FULL"_s, u"PRAGMA secure_delete = FAST"_s, u"BEGIN"_s,
          u"CREATE TABLE IF NOT EXISTS prefs(name TEXT PRIMARY KEY, value TEXT)"_s,
          u"CREATE TABLE IF NOT EXISTS records(name TEXT NOT NULL, id TEXT NOT NULL, "
          u"position INTEGER NOT NULL, record TEXT NOT NULL, PRIMARY KEY(name, id))"_s,
          u"CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)"_s,
          // Added to stores made before: their rows have no write time until pruned.
          u"CREATE TABLE IF NOT EXISTS written(name TEXT PRIMARY KEY, at INTEGER NOT NULL)"_s,
          u"CREATE INDEX IF NOT EXISTS records_order ON records(name, position)"_s, u"COMMIT"_s}) {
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
Loaded SettingsPrefs::Engine::readStore(QSqlDatabase& db) {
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
// served: the queues are never read from a damaged file. Damage found here is recovered from at
// once (checked() tells); a check that cannot end is left to the next opening.
void SettingsPrefs::Engine::checkRest(QSqlDatabase& db) {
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
        Loaded again = recover(db, u"the store does not pass its check: "_s + result, true);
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

} // namespace ovra
