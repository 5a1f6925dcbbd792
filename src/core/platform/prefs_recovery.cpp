#include "core/logging.h"
#include "core/platform/prefs_engine.h"
#include "core/platform/prefs_salvage.h"

#include <algorithm>
#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace ovra {

using namespace prefs_internal;

namespace {

// "preferences.damaged-N.db" beside the store, with the first N for which neither the file nor
// its log is there.
QString asideName(const QString& path) {
    const QFileInfo info(path);
    for (int n = 1;; ++n) {
        QString aside = info.dir().filePath(info.completeBaseName() + u".damaged-"_s +
                                            QString::number(n) + u"."_s + info.suffix());
        if (!QFileInfo::exists(aside) && !QFileInfo::exists(logPath(aside)) &&
            !QFileInfo::exists(logIndexPath(aside)))
            return aside;
    }
}

StorageError::Cause causeOf(QFileDevice::FileError e) {
    switch (e) {
    case QFileDevice::PermissionsError:
    case QFileDevice::OpenError:
        return StorageError::Cause::access;
    case QFileDevice::ResourceError:
        return StorageError::Cause::diskFull;
    default:
        return StorageError::Cause::other;
    }
}

// The whole file, or none when it cannot be read; empty when it is not there.
std::optional<QByteArray> readWhole(const QString& path) {
    if (!QFileInfo::exists(path))
        return QByteArray();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// A copy of what a damaged file held, written whole to disk before it returns.
Loaded keepCopy(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return withError(u"cannot keep the damaged store aside: "_s + f.errorString(),
                         causeOf(f.error()));
    makePrivateFile(path);
    return {};
}

} // namespace

// Keeps the damaged file and its log aside as they were found, opens a new store in their
// place and writes into it every row of theirs that can still be read and that its reader will
// use.
Loaded SettingsPrefs::Engine::recover(QSqlDatabase& db, const QString& reason, bool opened) {
    qCWarning(lcStorage) << "the preferences store is damaged:" << reason;
    queries.reset();
    const QString log = logPath(path);
    const QString aside = asideName(path);
    StoreRecovery report;
    report.damagedPath = aside;
    QByteArray bytes;
    QByteArray logBytes;
    if (opened) {
        // SQLite merges the log into the file when it closes them: what they hold now, as they
        // were found (nothing was written to them before the check), is read and kept first.
        const std::optional<QByteArray> file = readWhole(path);
        const std::optional<QByteArray> logged = readWhole(log);
        if (!file || !logged) {
            db.close();
            return withError(u"cannot read the damaged store"_s, StorageError::Cause::access);
        }
        Loaded kept = keepCopy(aside, *file);
        if (kept.error.isEmpty())
            report.kept.append(aside);
        if (kept.error.isEmpty() && QFileInfo::exists(log)) {
            kept = keepCopy(logPath(aside), *logged);
            report.kept.append(logPath(aside));
        }
        if (!kept.error.isEmpty()) {
            db.close();
            return kept;
        }
        db.close();
        for (const QString& part : {path, log, logIndexPath(path)})
            if (QFileInfo::exists(part) && !QFile::remove(part))
                return withError(u"cannot remove the damaged store once kept aside"_s,
                                 StorageError::Cause::access);
        bytes = *file;
        logBytes = *logged;
    } else {
        // Moved before anything opens them: SQLite would drop the log beside an empty file.
        db.close();
        if (QFileInfo::exists(path)) {
            if (!QFile::rename(path, aside))
                return withError(u"cannot move the damaged store aside ("_s + reason + u")"_s,
                                 StorageError::Cause::access);
            report.kept.append(aside);
        }
        if (QFileInfo::exists(log)) {
            if (!QFile::rename(log, logPath(aside))) {
                if (!report.kept.isEmpty())
                    QFile::rename(aside, path); // the two stay together
                return withError(u"cannot move the damaged store's log aside"_s,
                                 StorageError::Cause::access);
            }
            report.kept.append(logPath(aside));
        }
        QFile::remove(logIndexPath(path));
        bytes = readWhole(aside).value_or(QByteArray());
        logBytes = readWhole(logPath(aside)).value_or(QByteArray());
    }
    QStringList writtenOnce;
    for (const QString& key : rules.writtenOnce)
        writtenOnce.append(storageKey(key));
    const SalvagedStore salvaged = salvageStore(bytes, logBytes, writtenOnce);

    preparePrivateStore(path);
    if (!db.open())
        return failure(db.lastError());
    Loaded fresh = openStore(db, OpeningCheck::whole);
    if (!fresh.error.isEmpty())
        return fresh;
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
    // Each list in its order, as its reader will read it, for the rules to choose from.
    std::map<QString, std::vector<const SalvagedStore::Record*>> lists;
    for (const SalvagedStore::Record& r : salvaged.records)
        if (!texts.contains(r.name))
            lists[r.name].push_back(&r);
    for (auto& [name, list] : lists) {
        std::stable_sort(list.begin(), list.end(),
                         [](const auto* a, const auto* b) { return a->position < b->position; });
        QList<RecordList::Record> found;
        QHash<QString, qint64> positions;
        for (const SalvagedStore::Record* r : list) {
            found.append({r->id, r->text});
            positions.insert(r->id, r->position);
        }
        const QString key = keyFromStorage(name);
        const QList<RecordList::Record> kept = rules.usable ? rules.usable(key, found) : found;
        report.brokenRows += int(found.size() - kept.size());
        ok = ok && exec(queries->markList, {name});
        for (const RecordList::Record& r : kept)
            ok = ok && exec(queries->putRecordAt, {name, r.id, positions.value(r.id), r.text});
        if (!kept.isEmpty())
            report.records.insert(key, kept);
    }
    if (!ok || !q.exec(u"COMMIT"_s)) {
        const QString error = ok ? describe(q.lastError()) : u"cannot write the rows read"_s;
        q.exec(u"ROLLBACK"_s);
        return withError(error);
    }
    qCWarning(lcStorage).noquote()
        << "damaged preferences kept as" << report.kept.join(u", "_s)
        << "; read back:" << report.values.size() << "texts," << salvaged.records.size()
        << "records;" << report.brokenRows << "broken rows"
        << (salvaged.pagesLost ? "; parts of the file lost" : "");
    Loaded out = readStore(db);
    if (out.error.isEmpty())
        out.recovery = std::move(report);
    return out;
}

} // namespace ovra
