// Pruning the read cache: which answers go and which stay, by when the device stored them, in a
// store of today's form and in one an earlier version left without write times; the file given
// back once most of it went; a year of daily use.

#include "app/startup.h"
#include "core/cache_pruning.h"
#include "core/platform/prefs.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace ovra;
using ovra::test::run;
using namespace Qt::StringLiterals;

namespace {

QString day(QDate d) {
    return d.toString(Qt::ISODate);
}

// A departure as the server sends it, leaving at 07:30 local time on `d`, padded to `size`.
QString departure(const QString& id, QDate d, int size = 0) {
    const QString at = QDateTime(d, QTime(7, 30)).toUTC().toString(Qt::ISODateWithMs);
    return uR"({"id":"%1","departureAt":"%2","note":"%3"})"_s.arg(id, at, QString(size, u'x'));
}

qint64 storeSize(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size();
}

// A store whose writes are stamped with the time `now` holds.
struct ClockedStore {
    explicit ClockedStore(const QString& path)
        : now(std::make_shared<QDateTime>(QDateTime::currentDateTime())) {
        prefs = SettingsPrefs::open(path, {}, [now = now] { return *now; });
    }
    void at(QDate d, QTime t = QTime(10, 0)) { *now = QDateTime(d, t); }
    std::shared_ptr<QDateTime> now;
    std::shared_ptr<SettingsPrefs> prefs;
};

TEST(CachePruning, AnswersStoredBeforeTheWeekGoAndTheOthersStay) {
    QTemporaryDir dir;
    ClockedStore store(dir.filePath(u"preferences.db"_s));
    SettingsPrefs& prefs = *store.prefs;
    const QDate today(2026, 12, 14);
    const QDate week = today.addDays(-7); // the oldest day kept
    const QDate older = today.addDays(-8);
    auto put = [&](QDate when, const QString& key, const QString& value) {
        store.at(when);
        (void)prefs.setString(key, value);
    };
    // Stored on their own day, but for the late departure read again this week and the answers
    // of every day, which stay whenever they were stored.
    put(older, u"cache:departures:"_s + day(older), u"["_s + departure(u"d-old"_s, older) + u"]"_s);
    put(older, u"cache:departure:d-old"_s, departure(u"d-old"_s, older));
    put(older, u"cache:seats:d-old"_s, u"{}"_s);
    put(older, u"cache:departure:d-late"_s, departure(u"d-late"_s, older));
    put(week, u"cache:departure:d-late"_s, departure(u"d-late"_s, older));
    put(week.addDays(-1), u"cache:departures:"_s + day(today.addDays(3)), u"[]"_s);
    store.at(week, QTime(0, 0));
    (void)prefs.setString(u"cache:departures:"_s + day(week), u"[]"_s); // at the very limit
    put(today, u"cache:departures:"_s + day(today), u"[]"_s);
    put(today, u"cache:departure:d-today"_s, departure(u"d-today"_s, today));
    put(today, u"cache:seats:d-today"_s, u"{}"_s);
    // Not about a day: never pruned, however old.
    const QStringList others = {u"cache:me"_s, u"cache:cash"_s, u"cache:brokers"_s,
                                u"cache:cargo-rates"_s};
    for (const QString& k : others)
        put(older.addDays(-300), k, u"{}"_s);
    put(older.addDays(-300), u"theme"_s, u"dark"_s);
    store.at(older.addDays(-300));
    (void)prefs.putRecord(u"outbox_sales"_s, u"s1"_s, u"{}"_s);

    const QStringList gone = {u"cache:departures:"_s + day(older), u"cache:departure:d-old"_s,
                              u"cache:seats:d-old"_s,
                              u"cache:departures:"_s + day(today.addDays(3))};
    const qsizetype before = prefs.keys().size();
    EXPECT_EQ(run(pruneReadCache(prefs, today)), gone.size());
    const QStringList kept = prefs.keys();
    EXPECT_EQ(kept.size(), before - gone.size());
    for (const QString& k : gone)
        EXPECT_FALSE(kept.contains(k)) << k.toStdString();
    for (const QString& k : others)
        EXPECT_EQ(prefs.getString(k), u"{}"_s) << k.toStdString();
    EXPECT_TRUE(kept.contains(u"cache:departure:d-late"_s));
    EXPECT_TRUE(kept.contains(u"cache:departures:"_s + day(week)));
    EXPECT_EQ(prefs.getString(u"theme"_s), u"dark"_s);
    EXPECT_EQ(prefs.records(u"outbox_sales"_s).size(), 1);
    EXPECT_EQ(run(pruneReadCache(prefs, today)), 0); // nothing more the next time
}

// The store as an earlier version left it: its three tables, rows in the order their keys were
// first stored, no write times.
void writeEarlierStore(const QString& path, const QList<std::pair<QString, QString>>& rows) {
    const QString connection = u"earlier-store"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(u"PRAGMA journal_mode = WAL"_s));
        ASSERT_TRUE(q.exec(u"CREATE TABLE prefs(name TEXT PRIMARY KEY, value TEXT)"_s));
        ASSERT_TRUE(q.exec(u"CREATE TABLE records(name TEXT NOT NULL, id TEXT NOT NULL, position "
                           u"INTEGER NOT NULL, record TEXT NOT NULL, PRIMARY KEY(name, id))"_s));
        ASSERT_TRUE(q.exec(u"CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)"_s));
        ASSERT_TRUE(q.exec(u"BEGIN"_s));
        QSqlQuery put(db);
        ASSERT_TRUE(put.prepare(u"INSERT OR REPLACE INTO prefs(name, value) VALUES(?, ?)"_s));
        for (const auto& [key, value] : rows) {
            put.bindValue(0, SettingsPrefs::storageKey(key));
            put.bindValue(1, value);
            ASSERT_TRUE(put.exec());
        }
        ASSERT_TRUE(q.exec(u"COMMIT"_s));
        q.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
    }
    QSqlDatabase::removeDatabase(connection);
}

TEST(CachePruning, AStoreOfTheEarlierFormIsPrunedByTheDaysItsKeysNameAndShrinks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"preferences.db"_s);
    const QDate today = QDate::currentDate();
    const QString big(6000, u'x'); // a page of its own and more
    QList<std::pair<QString, QString>> rows;
    rows.append({u"cache:departure:before-any-list"_s, big}); // no day to tell: stays
    rows.append({u"theme"_s, u"dark"_s});
    // A year of days, each list stored before its departures and seat maps.
    for (int n = 365; n >= 0; --n) {
        const QDate d = today.addDays(-n);
        const QString id = u"dep-"_s + day(d);
        rows.append({u"cache:departures:"_s + day(d), u"["_s + departure(id, d) + u"]"_s});
        rows.append({u"cache:departure:"_s + id, departure(id, d, 6000)});
        rows.append({u"cache:seats:"_s + id, big});
    }
    rows.append({u"cache:me"_s, u"{\"id\":\"ag_42\"}"_s});
    writeEarlierStore(path, rows);
    const qint64 before = storeSize(path);
    ASSERT_GT(before, 4'000'000);

    // As the application starts: the pruning runs on the store's thread once it is open.
    std::shared_ptr<SettingsPrefs> prefs = app::openPreferences(path);
    run(prefs->flush(), 30000);
    const QStringList keys = prefs->keys();
    int departures = 0;
    for (int n = 0; n <= 365; ++n) {
        const QDate d = today.addDays(-n);
        const bool kept = n <= kReadCacheDays;
        const QString id = u"dep-"_s + day(d);
        departures += keys.contains(u"cache:departure:"_s + id);
        EXPECT_EQ(keys.contains(u"cache:departures:"_s + day(d)), kept) << n;
        EXPECT_EQ(keys.contains(u"cache:departure:"_s + id), kept) << n;
        EXPECT_EQ(keys.contains(u"cache:seats:"_s + id), kept) << n;
    }
    EXPECT_EQ(departures, kReadCacheDays + 1);
    EXPECT_EQ(prefs->getString(u"cache:departure:before-any-list"_s), big);
    EXPECT_EQ(prefs->getString(u"cache:me"_s), u"{\"id\":\"ag_42\"}"_s);
    EXPECT_EQ(prefs->getString(u"theme"_s), u"dark"_s);
    // The disk is given back: the file holds what is left.
    EXPECT_LT(storeSize(path), before / 10) << before << " before";

    // What is kept now has a write time: a week later it goes.
    EXPECT_EQ(run(pruneReadCache(*prefs, today.addDays(kReadCacheDays + 1))),
              3 * (kReadCacheDays + 1) + 1);
}

// A year of a station's days against the store on disk: each day starts the application (the
// store opened and pruned) and caches that day's departures, each with its seat map. The store
// stops growing once a week of days is in it.
TEST(CachePruning, TheStoreStaysTheSameSizeThroughAYearOfDailyUse) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"preferences.db"_s);
    const QDate first(2026, 1, 1);
    constexpr int kDepartures = 24;
    qint64 afterAMonth = 0;
    qint64 largest = 0;
    for (int n = 0; n < 365; ++n) {
        const QDate today = first.addDays(n);
        ClockedStore store(path);
        store.at(today);
        SettingsPrefs& prefs = *store.prefs;
        run(pruneReadCache(prefs, today), 30000);
        QStringList list;
        for (int i = 0; i < kDepartures; ++i) {
            const QString id = u"dep-"_s + day(today) + u'-' + QString::number(i);
            const QString one = departure(id, today, 1200);
            list << one;
            (void)prefs.setString(u"cache:departure:"_s + id, one);
            (void)prefs.setString(u"cache:seats:"_s + id, QString(3000, u's'));
        }
        (void)prefs.setString(u"cache:departures:"_s + day(today), u"["_s + list.join(u',') + u']');
        run(prefs.flush(), 30000);
        EXPECT_EQ(prefs.keys().size(), std::min(n + 1, kReadCacheDays + 1) * (2 * kDepartures + 1));
        store.prefs.reset();
        if (n == 30)
            afterAMonth = storeSize(path);
        if (n > 30)
            largest = std::max(largest, storeSize(path));
    }
    ASSERT_GT(afterAMonth, 0);
    // A week's answers are about 1 MB; a year without pruning would be about 45 MB.
    EXPECT_LT(largest, afterAMonth * 5 / 4)
        << "after a month " << afterAMonth << ", then up to " << largest;
}

} // namespace
