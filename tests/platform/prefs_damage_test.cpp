// A store damaged on disk: it is moved aside under a number of its own, and the store opened in
// its place holds every row that can still be read, each exactly as it was written.

#include "core/platform/prefs.h"
#include "platform/store_files.h"
#include "support/run.h"

#include <functional>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSales = 300;

QString saleId(int i) {
    return u"sale-%1"_s.arg(i, 4, 10, QLatin1Char('0'));
}

QString saleText(int i) {
    return uR"({"clientId":"%1","passengerName":"Passager %2","note":"%3"})"_s.arg(
        saleId(i), QString::number(i), QString(300, QChar(u'a' + i % 26)));
}

const QString kBig = QString(20'000, u'z') + u"fin"_s; // longer than a page: a chain of pages

// A store as the application leaves it: settings, a long cached answer, a queue of sales.
void writeStore(const QString& path) {
    auto prefs = SettingsPrefs::open(path);
    (void)prefs->setString(u"theme"_s, u"dark"_s);
    (void)prefs->setString(u"device_id"_s, u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
    (void)prefs->setString(u"cache:/ops/me"_s, kBig);
    for (int i = 0; i < kSales; ++i)
        (void)prefs->putRecord(u"outbox_sales"_s, saleId(i), saleText(i));
    (void)prefs->putRecord(u"outbox_cargo"_s, u"cargo-1"_s, u"{\"clientId\":\"cargo-1\"}"_s);
    run(prefs->flush());
}

// Overwrites page `n` (counted from 0) of the file with noise drawn from `seed`.
void scramblePage(QByteArray& file, qsizetype n, quint32 seed) {
    QRandomGenerator rng(seed);
    for (int i = 0; i < kPage; ++i)
        file[n * kPage + i] = char(rng.bounded(256));
}

// The first page after the file's header that `holds`, or -1.
qsizetype pageWhere(const QByteArray& file, const std::function<bool(const QByteArray&)>& holds) {
    for (qsizetype n = 1; (n + 1) * kPage <= file.size(); ++n)
        if (holds(file.mid(n * kPage, kPage)))
            return n;
    return -1;
}

// The sales whose rows lie on page `n` (counted from 0) of the file.
QSet<QString> salesOnPage(const QByteArray& file, int n) {
    QSet<QString> out;
    const QByteArray page = file.mid(qsizetype(n) * kPage, kPage);
    for (int i = 0; i < kSales; ++i)
        if (page.contains(saleText(i).toUtf8()))
            out.insert(saleId(i));
    return out;
}

// Checks that every record read back is the one written, and returns their ids.
QSet<QString> checkedSales(const SettingsPrefs& prefs) {
    QSet<QString> ids;
    for (const RecordList::Record& r : prefs.records(u"outbox_sales"_s)) {
        const int i = r.id.mid(5).toInt();
        EXPECT_EQ(r.id, saleId(i));
        EXPECT_EQ(r.text, saleText(i)) << r.id.toStdString();
        ids.insert(r.id);
    }
    return ids;
}

TEST(DamagedPrefs, ASoundStoreOpensAsItIsWithoutRecovery) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    writeStore(path);
    auto prefs = SettingsPrefs::open(path);
    EXPECT_FALSE(run(prefs->checked()).has_value());
    EXPECT_EQ(checkedSales(*prefs).size(), kSales);
    EXPECT_EQ(prefs->getString(u"cache:/ops/me"_s), kBig);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"prefs.damaged-1.db"_s)));
}

struct Damage {
    const char* name;
    std::function<QByteArray(const QByteArray&)> apply;
    // What must come back of the sales: an exact set, or (when null) some but not all.
    std::function<std::optional<QSet<QString>>(const QByteArray&)> survivors;
    bool settingsKept;
};

std::optional<QSet<QString>> none(const QByteArray&) {
    return QSet<QString>();
}

class DamagedStore : public testing::TestWithParam<Damage> {};

TEST_P(DamagedStore, IsMovedAsideAndWhatCanBeReadIsInTheNewStore) {
    const Damage& d = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    writeStore(path);
    const QByteArray sound = bytesOf(path);
    ASSERT_GT(sound.size(), 20 * kPage);
    const QByteArray damaged = d.apply(sound);
    writeBytes(path, damaged);

    auto prefs = SettingsPrefs::open(path);
    // Asked before the store's check has ended (damage in the queue's pages is found by it):
    // served after it, by the new store.
    const QSet<QString> read = checkedSales(*prefs);
    (void)prefs->putRecord(u"outbox_sales"_s, u"after"_s, u"{}"_s);
    const std::optional<StoreRecovery> recovery = run(prefs->checked());
    ASSERT_TRUE(recovery.has_value());
    const StoreRecovery& r = *recovery;
    const QString aside = dir.filePath(u"prefs.damaged-1.db"_s);
    EXPECT_EQ(r.damagedPath, aside);
    EXPECT_EQ(bytesOf(aside), damaged); // kept as it was found, for the support
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.records.value(u"outbox_sales"_s).size(), read.size());
    if (const auto expected = d.survivors(sound)) {
        EXPECT_EQ(read, *expected);
    } else {
        EXPECT_GT(read.size(), 0);
        EXPECT_LT(read.size(), kSales);
    }
    if (d.settingsKept) {
        EXPECT_EQ(prefs->getString(u"theme"_s), u"dark"_s);
        EXPECT_EQ(prefs->getString(u"device_id"_s), u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
        EXPECT_TRUE(r.values.contains(u"theme"_s));
    } else {
        EXPECT_EQ(prefs->getString(u"theme"_s), std::nullopt);
    }
    const std::optional<QString> big = prefs->getString(u"cache:/ops/me"_s);
    EXPECT_TRUE(!big || *big == kBig); // whole or not at all

    // The new store is a sound one, and took the write.
    prefs.reset();
    auto again = SettingsPrefs::open(path);
    EXPECT_FALSE(run(again->checked()).has_value());
    EXPECT_EQ(again->records(u"outbox_sales"_s).size(), read.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Prefs, DamagedStore,
    testing::Values(
        Damage{"truncatedTo100Bytes", [](const QByteArray& b) { return b.left(100); }, none, false},
        Damage{"randomBytes",
               [](const QByteArray& b) {
                   QByteArray out(b.size(), '\0');
                   QRandomGenerator rng(42);
                   for (char& c : out)
                       c = char(rng.bounded(256));
                   return out;
               },
               none, false},
        Damage{"truncatedToHalf", [](const QByteArray& b) { return b.left(b.size() / 2); },
               [](const QByteArray&) { return std::optional<QSet<QString>>(); }, true},
        // Two pages of the queue's rows overwritten: every other row is still there.
        Damage{"queueRowsPartlyDamaged",
               [](const QByteArray& b) {
                   QByteArray out = b;
                   int hit = 0;
                   for (int n = int(b.size() / kPage) / 3; n < b.size() / kPage && hit < 2; ++n) {
                       if (salesOnPage(b, n).isEmpty())
                           continue;
                       scramblePage(out, n, quint32(n));
                       ++hit;
                       ++n; // not the next one
                   }
                   return out;
               },
               [](const QByteArray& b) {
                   QSet<QString> lost;
                   int hit = 0;
                   for (int n = int(b.size() / kPage) / 3; n < b.size() / kPage && hit < 2; ++n) {
                       const QSet<QString> on = salesOnPage(b, n);
                       if (on.isEmpty())
                           continue;
                       lost += on;
                       ++hit;
                       ++n;
                   }
                   QSet<QString> kept;
                   for (int i = 0; i < kSales; ++i)
                       if (!lost.contains(saleId(i)))
                           kept.insert(saleId(i));
                   EXPECT_LT(kept.size(), kSales);
                   return std::optional<QSet<QString>>(kept);
               },
               true}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A store too large to have its settings checked before it opens (a read cache nobody pruned),
// damaged in its cache: it opens on its settings as they read, finds the damage on its own
// thread right after and recovers from it then, queued sales included.
TEST(DamagedPrefs, ALargeStoreDamagedInItsCacheIsRecoveredRightAfterItOpens) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    writeStore(path);
    {
        auto prefs = SettingsPrefs::open(path);
        const int parts = int(SettingsPrefs::kCheckedAtOpening / (1 << 20)) + 2;
        for (int i = 0; i < parts; ++i)
            (void)prefs->setString(u"cache:departure:%1"_s.arg(i),
                                   QString(1 << 20, QChar(u'a' + i % 26)));
        run(prefs->flush(), 30000);
    }
    QByteArray file = bytesOf(path);
    ASSERT_GT(file.size(), SettingsPrefs::kCheckedAtOpening);
    // A page in the middle of an answer's chain of pages: its link to the next one is lost.
    const QByteArray middle(kPage - 4, 'c');
    const qsizetype hit =
        pageWhere(file, [&](const QByteArray& page) { return page.mid(4) == middle; });
    ASSERT_GE(hit, 0);
    scramblePage(file, hit, 9);
    writeBytes(path, file);

    auto prefs = SettingsPrefs::open(path);
    EXPECT_EQ(prefs->getString(u"theme"_s), u"dark"_s);
    const std::optional<StoreRecovery> recovery = run(prefs->checked(), 30000);
    ASSERT_TRUE(recovery.has_value());
    EXPECT_TRUE(QFileInfo::exists(recovery->damagedPath));
    EXPECT_EQ(recovery->records.value(u"outbox_sales"_s).size(), kSales);
    EXPECT_EQ(checkedSales(*prefs).size(), kSales);
    EXPECT_EQ(prefs->getString(u"cache:departure:0"_s), QString(1 << 20, u'a'));
    prefs.reset();
    auto again = SettingsPrefs::open(path);
    EXPECT_FALSE(run(again->checked(), 30000).has_value()); // sound from then on
    EXPECT_EQ(again->getString(u"theme"_s), u"dark"_s);
}

// A store whose check after an opening could not end (its mark beside it) is checked whole
// before the next opening hands it over: damage in its queue is recovered from by then.
TEST(DamagedPrefs, AStoreLeftUncheckedIsCheckedWholeBeforeItOpens) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    writeStore(path);
    QByteArray file = bytesOf(path);
    const qsizetype hit = pageWhere(
        file, [](const QByteArray& page) { return page.contains(saleText(150).toUtf8()); });
    ASSERT_GE(hit, 0);
    scramblePage(file, hit, 5);
    writeBytes(path, file);
    writeBytes(path + u"-unsound"_s, "disk I/O error");

    auto prefs = SettingsPrefs::open(path);
    // Already aside when the store is handed over, not only once its thread gets to it.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"prefs.damaged-1.db"_s)));
    EXPECT_FALSE(QFileInfo::exists(path + u"-unsound"_s));
    const std::optional<StoreRecovery> recovery = run(prefs->checked());
    ASSERT_TRUE(recovery.has_value());
    const QSet<QString> read = checkedSales(*prefs);
    EXPECT_FALSE(read.contains(saleId(150)));
    EXPECT_GT(read.size(), kSales / 2);
}

TEST(DamagedPrefs, EachDamagedStoreGoesAsideUnderTheNextFreeNumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    writeBytes(dir.filePath(u"prefs.damaged-1.db"_s), "an earlier one");
    for (int round = 2; round <= 3; ++round) {
        SCOPED_TRACE(round);
        writeBytes(path, QByteArray(3 * kPage, char(round)));
        auto prefs = SettingsPrefs::open(path);
        const std::optional<StoreRecovery> recovery = run(prefs->checked());
        ASSERT_TRUE(recovery.has_value());
        EXPECT_EQ(recovery->damagedPath, dir.filePath(u"prefs.damaged-%1.db"_s.arg(round)));
        EXPECT_EQ(bytesOf(recovery->damagedPath), QByteArray(3 * kPage, char(round)));
    }
    EXPECT_EQ(bytesOf(dir.filePath(u"prefs.damaged-1.db"_s)), QByteArray("an earlier one"));
}

} // namespace
