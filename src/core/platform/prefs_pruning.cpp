#include "core/logging.h"
#include "core/platform/prefs_engine.h"

#include <algorithm>
#include <vector>

#include <QDate>
#include <QDateTime>

using namespace Qt::StringLiterals;

namespace ovra {

using namespace prefs_internal;

// Removes the keys of the pruning's ranges last written before its limit, by their names and
// write times only, and counts them in `removed`; returns the error of a statement that failed.
QString SettingsPrefs::Engine::prune(QSqlDatabase& db, const Request& r, int& removed) {
    removed = 0;
    struct Row {
        qint64 rowid;
        QString name;
        std::optional<qint64> at;
        bool prunable;
    };
    std::vector<Row> rows;
    QSet<qint64> seen;
    QList<std::pair<QString, QString>> ranges = r.ranges;
    if (!r.dayPrefix.isEmpty())
        ranges.append(storageRange(keyFromStorage(r.dayPrefix)));
    QSqlQuery find(db);
    find.setForwardOnly(true);
    if (!find.prepare(u"SELECT p.rowid, p.name, w.at FROM prefs p "
                      u"LEFT JOIN written w ON w.name = p.name "
                      u"WHERE p.name >= ? AND p.name < ?"_s))
        return describe(find.lastError());
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (!exec(find, {ranges[i].first, ranges[i].second}))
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
                               i < r.ranges.size()});
        }
        find.finish();
    }
    // Rows written by a version that kept no write times: dated by the days named by the keys
    // first stored up to them (rows are numbered in the order their key was first stored).
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    std::optional<qint64> latestDay;
    Queries& s = *queries;
    for (const Row& row : rows) {
        if (!r.dayPrefix.isEmpty() && row.name.startsWith(r.dayPrefix)) {
            const QDate day = QDate::fromString(row.name.mid(r.dayPrefix.size()), Qt::ISODate);
            if (day.isValid())
                latestDay = std::max(latestDay.value_or(0),
                                     QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch());
        }
        if (!row.prunable)
            continue;
        const qint64 at = row.at.value_or(latestDay.value_or(r.at));
        if (at >= r.before) {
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
void SettingsPrefs::Engine::compact(QSqlDatabase& db) {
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

} // namespace ovra
