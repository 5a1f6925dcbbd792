#include "core/logging.h"
#include "core/platform/prefs_engine.h"
#include "core/platform/prefs_salvage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace ovra {

using namespace prefs_internal;

namespace {

// "preferences.damaged-N.db" beside the store, with the first N for which neither the file nor
// its log is there.
QString asideName(const QString& path) {
    const QFileInfo info(path);
    for (int n = 1;; ++n) {
        const QString aside = info.dir().filePath(info.completeBaseName() + u".damaged-"_s +
                                                  QString::number(n) + u"."_s + info.suffix());
        if (!QFileInfo::exists(aside) && !QFileInfo::exists(logPath(aside)) &&
            !QFileInfo::exists(logIndexPath(aside)))
            return aside;
    }
}

QByteArray readWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Moves the damaged file aside with its log, opens a new store in its place and writes into it
// every row that can still be read from the old one's bytes.
Loaded SettingsPrefs::Engine::recover(QSqlDatabase& db, const QString& reason) {
    qCWarning(lcStorage) << "the preferences store is damaged:" << reason;
    queries.reset();
    db.close();
    const QByteArray bytes = readWhole(path);
    const QByteArray log = readWhole(logPath(path));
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
        << "texts," << salvaged.records.size() << "records;" << salvaged.brokenRows << "broken rows"
        << (salvaged.pagesLost ? "; parts of the file lost" : "");
    Loaded out = readStore(db);
    if (out.error.isEmpty())
        out.recovery = std::move(report);
    return out;
}

} // namespace ovra
