// Pruning the read cache at start-up: which answers go, which stay, and a year of daily use
// against the store on disk.

#include "core/cache_pruning.h"
#include "core/platform/prefs.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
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

class MemoryPrefs final : public Prefs {
public:
    std::optional<QString> getString(const QString& key) const override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> setString(const QString& key, const QString& value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(const QString& key) override {
        values.remove(key);
        co_return;
    }
    QStringList keys() const override { return values.keys(); }
    bool holdsRecords(const QString&) const override { return false; }
    QList<RecordList::Record> records(const QString&) const override { return {}; }
    QCoro::Task<> putRecord(const QString&, const QString&, const QString&) override { co_return; }
    QCoro::Task<> removeRecord(const QString&, const QString&) override { co_return; }
    QCoro::Task<> setRecords(const QString&, QList<RecordList::Record>) override { co_return; }
    QHash<QString, QString> values;
};

TEST(CachePruning, AnswersOfDaysMoreThanAWeekOldGoAndTheRestStays) {
    const QDate today(2026, 12, 14);
    const QDate week = today.addDays(-7); // the oldest day kept
    const QDate older = today.addDays(-8);
    MemoryPrefs prefs;
    auto put = [&](const QString& key, const QString& value) { prefs.values.insert(key, value); };
    put(u"cache:departures:"_s + day(today), u"[]"_s);
    put(u"cache:departures:"_s + day(week), u"[]"_s);
    put(u"cache:departures:"_s + day(older), u"["_s + departure(u"listed-old"_s, older) + u"]"_s);
    put(u"cache:departures:"_s + day(today.addDays(3)), u"[]"_s);
    put(u"cache:departure:d-today"_s, departure(u"d-today"_s, today));
    put(u"cache:departure:d-week"_s, departure(u"d-week"_s, week));
    put(u"cache:departure:d-old"_s, departure(u"d-old"_s, older));
    put(u"cache:departure:unreadable"_s, u"{"_s);
    put(u"cache:seats:d-today"_s, u"{}"_s);
    put(u"cache:seats:d-old"_s, u"{}"_s);
    put(u"cache:seats:listed-old"_s, u"{}"_s); // its day from the old day's list only
    put(u"cache:seats:unknown"_s, u"{}"_s);    // no day to tell: stays
    // An old departure listed again today (it left after midnight) belongs to today.
    put(u"cache:departure:d-late"_s, departure(u"d-late"_s, older));
    put(u"cache:departures:"_s + day(today.addDays(-1)),
        u"["_s + departure(u"d-late"_s, older) + u"]"_s);
    put(u"cache:seats:d-late"_s, u"{}"_s);
    for (const QString& k : {u"cache:me"_s, u"cache:cash"_s, u"cache:brokers"_s,
                             u"cache:cargo-rates"_s, u"theme"_s, u"outbox_sales"_s})
        put(k, u"[]"_s);

    const QStringList gone = {u"cache:departures:"_s + day(older), u"cache:departure:d-old"_s,
                              u"cache:seats:d-old"_s, u"cache:seats:listed-old"_s};
    const int before = int(prefs.values.size());
    EXPECT_EQ(pruneReadCache(prefs, today), gone.size());
    EXPECT_EQ(prefs.values.size(), before - gone.size());
    for (const QString& k : gone)
        EXPECT_FALSE(prefs.values.contains(k)) << k.toStdString();
    EXPECT_EQ(pruneReadCache(prefs, today), 0); // nothing more the next time
}

// A year of a station's days against the store on disk: each day starts the application (the
// store opened and pruned) and caches that day's departures, each with its seat map. The store
// stops growing once a week of days is in it.
TEST(CachePruning, TheStoreStaysTheSameSizeThroughAYearOfDailyUse) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"preferences.db"_s);
    const QDate first(2026, 1, 1);
    constexpr int kDepartures = 24;
    auto storeSize = [&] { return QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size(); };
    qint64 afterAMonth = 0;
    qint64 largest = 0;
    for (int n = 0; n < 365; ++n) {
        const QDate today = first.addDays(n);
        auto prefs = SettingsPrefs::open(path);
        pruneReadCache(*prefs, today);
        QStringList list;
        for (int i = 0; i < kDepartures; ++i) {
            const QString id = u"dep-"_s + day(today) + u'-' + QString::number(i);
            const QString one = departure(id, today, 1200);
            list << one;
            (void)prefs->setString(u"cache:departure:"_s + id, one);
            (void)prefs->setString(u"cache:seats:"_s + id, QString(3000, u's'));
        }
        (void)prefs->setString(u"cache:departures:"_s + day(today),
                               u"["_s + list.join(u',') + u']');
        run(prefs->flush(), 30000);
        EXPECT_EQ(prefs->keys().size(),
                  std::min(n + 1, kReadCacheDays + 1) * (2 * kDepartures + 1));
        prefs.reset();
        if (n == 30)
            afterAMonth = storeSize();
        if (n > 30)
            largest = std::max(largest, storeSize());
    }
    ASSERT_GT(afterAMonth, 0);
    // A week's answers are about 1 MB; a year without pruning would be about 45 MB.
    EXPECT_LT(largest, afterAMonth * 5 / 4)
        << "after a month " << afterAMonth << ", then up to " << largest;
}

} // namespace
