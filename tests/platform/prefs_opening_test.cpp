// What the store finds when it opens: damaged files go aside as they were found, before
// anything opens them when their sizes and header already tell, and the new store holds the
// rows that were live, as their reader will use them. Something else where the store should be
// stops the opening with its cause.

#include "core/platform/prefs.h"
#include "platform/store_files.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QSet<QString> queueIds(const SettingsPrefs& prefs) {
    QSet<QString> out;
    for (const RecordList::Record& r : prefs.records(u"outbox_sales"_s))
        out.insert(r.id);
    return out;
}

struct Found {
    QByteArray file;
    QByteArray log;
    bool hasFile = true;
};

// Lays the files out as found, opens the store on them and checks that they went aside as
// they were: the file under the first free number, its log beside it.
std::optional<StoreRecovery> openOn(const QString& path, const Found& found) {
    if (found.hasFile)
        writeBytes(path, found.file);
    if (!found.log.isNull())
        writeBytes(path + u"-wal"_s, found.log);
    auto prefs = SettingsPrefs::open(path);
    std::optional<StoreRecovery> recovery = run(prefs->checked());
    if (!recovery) {
        ADD_FAILURE() << "no recovery";
        return recovery;
    }
    const QString aside = QFileInfo(path).dir().filePath(u"prefs.damaged-1.db"_s);
    QStringList kept;
    if (found.hasFile) {
        kept << aside;
        EXPECT_EQ(bytesOf(aside), found.file);
    }
    if (!found.log.isNull()) {
        kept << aside + u"-wal"_s;
        EXPECT_EQ(bytesOf(aside + u"-wal"_s), found.log);
    }
    EXPECT_EQ(recovery->kept, kept);
    return recovery;
}

struct Input {
    const char* name;
    std::function<Found()> files;
    int sales; // read back
};

void PrintTo(const Input& input, std::ostream* os) {
    *os << input.name;
}

Found inputFolder(const QString& name) {
    return Found{bytesOf(storeDamage(name + u"/preferences.db"_s)),
                 bytesOf(storeDamage(name + u"/preferences.db-wal"_s))};
}

class DamagedInput : public testing::TestWithParam<Input> {};

TEST_P(DamagedInput, GoesAsideAsFoundAndWhatItHoldsIsRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    const std::optional<StoreRecovery> r = openOn(path, GetParam().files());
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->complete());
    EXPECT_EQ(r->records.value(u"outbox_sales"_s).size(), GetParam().sales);
    auto prefs = SettingsPrefs::open(path);
    EXPECT_FALSE(run(prefs->checked()).has_value()); // sound from then on
    EXPECT_EQ(prefs->records(u"outbox_sales"_s).size(), GetParam().sales);
}

INSTANTIATE_TEST_SUITE_P(
    StoreDamage, DamagedInput,
    testing::Values(
        Input{"emptyStoreWithLog", [] { return inputFolder(u"empty-store-with-log"_s); }, 6},
        Input{"twoPagesWithLog", [] { return inputFolder(u"two-pages-with-log"_s); }, 0},
        Input{"logFrameBeyondTheEnd",
              [] {
                  // One byte of options, two of the file's length, the file (empty), the log.
                  const QByteArray blob = bytesOf(storeDamage(u"log-frame-beyond-end.bin"_s));
                  const int size = (uchar(blob[1]) << 8) | uchar(blob[2]);
                  return Found{blob.mid(3, size), blob.mid(3 + size)};
              },
              0}),
    [](const testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

// A store found damaged by SQLite's check while its log is there: SQLite merges the log into
// the file as it closes them, so the copy kept is what they held before.
TEST(StoreOpening, AStoreSQLiteFindsDamagedIsKeptWithItsLogAsFound) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    {
        auto prefs = SettingsPrefs::open(path);
        for (int i = 0; i < 60; ++i)
            (void)prefs->putRecord(u"outbox_sales"_s, queuedId(i), queuedText(i));
        run(prefs->flush());
    }
    Found found;
    {
        // Open again and written to: the log holds the last writes, the file the rest.
        auto prefs = SettingsPrefs::open(path);
        run(prefs->setString(u"theme"_s, u"dark"_s));
        run(prefs->putRecord(u"outbox_sales"_s, queuedId(60), queuedText(60)));
        found = {bytesOf(path), bytesOf(path + u"-wal"_s)};
    }
    ASSERT_GT(found.log.size(), 0);
    // A page of the queue in the file (not in the log) overwritten with noise.
    qsizetype hit = -1;
    for (qsizetype n = 1; (n + 1) * kPage <= found.file.size() && hit < 0; ++n)
        if (found.file.mid(n * kPage, kPage).contains(queuedText(20).toUtf8()) &&
            !found.log.contains(queuedText(20).toUtf8()))
            hit = n;
    ASSERT_GE(hit, 0);
    QRandomGenerator rng(8);
    for (int i = 0; i < kPage; ++i)
        found.file[hit * kPage + i] = char(rng.bounded(256));
    const std::optional<StoreRecovery> r = openOn(path, found);
    ASSERT_TRUE(r.has_value());
    auto prefs = SettingsPrefs::open(path);
    EXPECT_TRUE(queueIds(*prefs).contains(queuedId(60))); // from the log
    EXPECT_FALSE(queueIds(*prefs).contains(queuedId(20)));
    EXPECT_EQ(prefs->getString(u"theme"_s), u"dark"_s);
}

// A store whose file is gone while its log is there (a copy that took the log only).
TEST(StoreOpening, ALogWithoutItsFileGoesAsideAndIsRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    Found found;
    {
        auto prefs = SettingsPrefs::open(path);
        for (int i = 0; i < 5; ++i)
            (void)prefs->putRecord(u"outbox_sales"_s, queuedId(i), queuedText(i));
        run(prefs->flush());
        found.log = bytesOf(path + u"-wal"_s);
    }
    QTemporaryDir other;
    found.hasFile = false;
    const std::optional<StoreRecovery> r = openOn(other.filePath(u"prefs.db"_s), found);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->records.value(u"outbox_sales"_s).size(), 5);
}

// A store cut short (the end of its file lost, no log).
TEST(StoreOpening, AFileCutShortGoesAsideAsFound) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    {
        auto prefs = SettingsPrefs::open(path);
        (void)prefs->setString(u"device_id"_s, u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
        for (int i = 0; i < 40; ++i)
            (void)prefs->putRecord(u"outbox_sales"_s, queuedId(i), queuedText(i));
        run(prefs->flush());
    }
    const QByteArray whole = bytesOf(path);
    const std::optional<StoreRecovery> r =
        openOn(path, Found{whole.left(whole.size() / kPage / 2 * kPage), {}});
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->pagesLost);
}

// The sales the server accepted leave the queue one by one; a recovery that has to read the
// pages by the shape of their rows (page 1 with the schema lost) finds none of them again.
TEST(StoreOpening, AQueuedItemRemovedIsNotReadBackFromAFreedPage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    {
        auto prefs = SettingsPrefs::open(path);
        (void)prefs->setString(u"theme"_s, u"dark"_s);
        for (int i = 0; i < 66; ++i)
            (void)prefs->putRecord(u"outbox_sales"_s, queuedId(i), queuedText(i));
        run(prefs->flush());
        for (int i = 0; i < 60; ++i)
            run(prefs->removeRecord(u"outbox_sales"_s, queuedId(i)));
    }
    QByteArray file = bytesOf(path);
    QRandomGenerator rng(4);
    for (int i = 0; i < kPage; ++i)
        file[i] = char(rng.bounded(256));
    for (int i = 0; i < 60; ++i)
        EXPECT_FALSE(file.contains(queuedText(i).toUtf8())) << "left on a page: " << i;
    const std::optional<StoreRecovery> r = openOn(path, Found{file, {}});
    ASSERT_TRUE(r.has_value());
    QSet<QString> live;
    for (int i = 60; i < 66; ++i)
        live.insert(queuedId(i));
    auto prefs = SettingsPrefs::open(path);
    EXPECT_EQ(queueIds(*prefs), live);
}

// Records that their reader cannot use are not brought back and count as broken; the keys
// written once are looked for anywhere.
TEST(StoreOpening, TheRulesChooseTheRecordsBroughtBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    {
        auto prefs = SettingsPrefs::open(path);
        for (int i = 0; i < 6; ++i)
            (void)prefs->putRecord(u"outbox_sales"_s, queuedId(i),
                                   i % 2 ? u"not a sale"_s : queuedText(i));
        run(prefs->flush());
    }
    QByteArray file = bytesOf(path);
    file.replace(0, 16, QByteArray(16, 'x')); // no longer says it is a store
    writeBytes(path, file);
    RecoveryRules rules;
    rules.usable = [](const QString& key, QList<RecordList::Record> records) {
        EXPECT_EQ(key, u"outbox_sales"_s);
        QList<RecordList::Record> out;
        for (const RecordList::Record& r : records)
            if (r.text.startsWith(u'{'))
                out.append(r);
        return out;
    };
    auto prefs = SettingsPrefs::open(path, {}, {}, rules);
    const std::optional<StoreRecovery> r = run(prefs->checked());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->records.value(u"outbox_sales"_s).size(), 3);
    EXPECT_EQ(r->brokenRows, 3);
    EXPECT_EQ(queueIds(*prefs), (QSet<QString>{queuedId(0), queuedId(2), queuedId(4)}));
}

TEST(StoreOpening, AFolderWhereTheStoreShouldBeStopsTheOpeningWithItsCause) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prefs.db"_s);
    ASSERT_TRUE(QDir().mkdir(path));
    try {
        SettingsPrefs::open(path);
        ADD_FAILURE() << "opened";
    } catch (const StorageError& e) {
        EXPECT_EQ(e.cause(), StorageError::Cause::notAFile);
    }
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{u"prefs.db"_s});
}

// An opening started before the caller knows the store is its own (a second instance's start)
// touches none of the files when it is dropped unadmitted, not even a damaged one; admitted, it
// opens as any other.
TEST(StoreOpening, AnOpeningNotYetAdmittedLeavesTheFilesAsTheyAre) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"profile"_s);
    const QString path = QDir(folder).filePath(u"prefs.db"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray damaged = QByteArray("not a store ").repeated(400);
    writeBytes(path, damaged);
    const QString missing = dir.filePath(u"missing/prefs.db"_s);
    {
        auto opening =
            SettingsPrefs::startOpening(path, {}, {}, {}, SettingsPrefs::Admission::later);
        auto other =
            SettingsPrefs::startOpening(missing, {}, {}, {}, SettingsPrefs::Admission::later);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{u"prefs.db"_s});
    EXPECT_EQ(bytesOf(path), damaged);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(missing).path()));

    auto opening = SettingsPrefs::startOpening(path, {}, {}, {}, SettingsPrefs::Admission::later);
    opening.admit();
    auto prefs = opening.wait();
    ASSERT_TRUE(run(prefs->checked()).has_value());
    run(prefs->setString(u"theme"_s, u"dark"_s));
    EXPECT_EQ(bytesOf(QDir(folder).filePath(u"prefs.damaged-1.db"_s)), damaged);
    EXPECT_EQ(prefs->getString(u"theme"_s), u"dark"_s);
}

} // namespace
