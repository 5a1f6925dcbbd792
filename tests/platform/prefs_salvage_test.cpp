// The recovery reader of the preferences store on the bytes of damaged stores: it reads within
// the bytes it is given and ends, whatever they hold; it takes the log's committed pages only,
// each frame checked; and it brings back the rows the tables hold, not rows they once held.

#include "core/platform/prefs.h"
#include "core/platform/prefs_salvage.h"
#include "core/platform/prefs_salvage_pages.h"
#include "platform/store_files.h"
#include "support/run.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

struct StoreBytes {
    QByteArray file;
    QByteArray log;
};

// The files of a store as they are while it is open: its log not yet merged into the file.
StoreBytes openStoreBytes(const QString& path, const std::function<void(SettingsPrefs&)>& fill) {
    auto prefs = SettingsPrefs::open(path);
    fill(*prefs);
    run(prefs->flush());
    return {bytesOf(path), bytesOf(path + u"-wal"_s)};
}

// Settings, a cached answer longer than a page, and `sales` queued sales.
void fillStore(SettingsPrefs& prefs, int sales) {
    (void)prefs.setString(u"theme"_s, u"dark"_s);
    (void)prefs.setString(u"device_id"_s, u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
    (void)prefs.setString(u"cache:/ops/me"_s, QString(9000, u'z'));
    for (int i = 0; i < sales; ++i)
        (void)prefs.putRecord(u"outbox_sales"_s, queuedId(i), queuedText(i));
}

QHash<QString, QString> valuesOf(const SalvagedStore& s) {
    QHash<QString, QString> out;
    for (const SalvagedStore::Value& v : s.values)
        out.insert(v.name, v.text);
    return out;
}

QSet<QString> recordIds(const SalvagedStore& s) {
    QSet<QString> out;
    for (const SalvagedStore::Record& r : s.records)
        out.insert(r.id);
    return out;
}

TEST(SalvageReader, ReadsASoundStoreAndItsLogWhole) {
    QTemporaryDir dir;
    const StoreBytes b =
        openStoreBytes(dir.filePath(u"p.db"_s), [](SettingsPrefs& p) { fillStore(p, 40); });
    ASSERT_GT(b.log.size(), 0); // the rows are in the log
    const SalvagedStore s = salvageStore(b.file, b.log);
    EXPECT_TRUE(!s.pagesLost && s.brokenRows == 0);
    EXPECT_EQ(valuesOf(s).value(u"theme"_s), u"dark"_s);
    EXPECT_EQ(valuesOf(s).value(u"cache~3a~2fops~2fme"_s), QString(9000, u'z'));
    EXPECT_EQ(recordIds(s).size(), 40);
    for (const SalvagedStore::Record& r : s.records)
        EXPECT_EQ(r.text, queuedText(r.id.mid(5).toInt()));
}

// The inputs that met the reader badly, each read within its bytes (AddressSanitizer watches
// the asan build) and at once.
TEST(SalvageReader, ALogFrameNumberedFarBeyondAnEmptyFileIsNoPage) {
    const QByteArray blob = bytesOf(storeDamage(u"log-frame-beyond-end.bin"_s));
    ASSERT_EQ(blob.size(), 4155);
    // One byte of options (bit 0: the log is signed), two of the file's length, the file, the log.
    const int fileSize = (uchar(blob[1]) << 8) | uchar(blob[2]);
    const QByteArray file = blob.mid(3, fileSize);
    QByteArray log = blob.mid(3 + fileSize);
    if (blob[0] & 1)
        salvage::signLog(log);
    EXPECT_EQ(salvage::readLog(log).pages.size(), 1);
    QElapsedTimer timer;
    timer.start();
    const SalvagedStore s = salvageStore(file, log, {u"device_id"_s});
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(s.values.isEmpty());
    EXPECT_TRUE(s.records.isEmpty());
    EXPECT_TRUE(s.pagesLost);
}

TEST(SalvageReader, AStoreCutToTwoPagesBesideItsLogGivesWhatIsThere) {
    const QString dir = storeDamage(u"two-pages-with-log/"_s);
    const QByteArray file = bytesOf(dir + u"preferences.db"_s);
    const QByteArray log = bytesOf(dir + u"preferences.db-wal"_s);
    ASSERT_EQ(file.size(), 2 * kPage);
    const salvage::Log frames = salvage::readLog(log);
    EXPECT_EQ(frames.committedSize, 24u); // pages 3 to 16 are in neither
    const SalvagedStore s = salvageStore(file, log, {u"device_id"_s});
    EXPECT_TRUE(s.pagesLost);
    // The page of the log that holds settings is read: the cached departure is there whole.
    EXPECT_TRUE(valuesOf(s).contains(u"cache~3adeparture~3adep-04"_s));
    EXPECT_FALSE(valuesOf(s).contains(u"device_id"_s)); // its page is lost
}

TEST(SalvageReader, AnEmptyFileBesideItsLogGivesTheQueueThePageOfTheLogHolds) {
    const QString dir = storeDamage(u"empty-store-with-log/"_s);
    const QByteArray file = bytesOf(dir + u"preferences.db"_s);
    const QByteArray log = bytesOf(dir + u"preferences.db-wal"_s);
    ASSERT_TRUE(file.isEmpty());
    const SalvagedStore s = salvageStore(file, log);
    ASSERT_EQ(s.records.size(), 6);
    for (const SalvagedStore::Record& r : s.records) {
        EXPECT_EQ(r.name, u"outbox_sales"_s);
        const QJsonObject sale = QJsonDocument::fromJson(r.text.toUtf8()).object();
        EXPECT_EQ(sale[u"clientId"_s].toString(), r.id);
    }
    EXPECT_TRUE(s.pagesLost); // the rest of the store is gone
}

// A frame whose bytes do not match its checksum (a write cut by a power failure) is not read,
// nor anything after it: the page reads as the transaction before left it.
TEST(SalvageReader, ATornFrameOfTheLogIsNotRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.db"_s);
    const StoreBytes b = openStoreBytes(path, [](SettingsPrefs& p) {
        fillStore(p, 3);
        run(p.flush());
        (void)p.setString(u"theme"_s, u"light"_s); // its own transaction, the log's last
    });
    ASSERT_EQ(valuesOf(salvageStore(b.file, b.log)).value(u"theme"_s), u"light"_s);
    const salvage::Log log = salvage::readLog(b.log);
    QByteArray torn = b.log;
    const qsizetype last = *std::max_element(log.everyFrame.cbegin(), log.everyFrame.cend());
    torn[last + kPage / 2] = char(torn[last + kPage / 2] ^ 0x5a);
    EXPECT_EQ(valuesOf(salvageStore(b.file, torn)).value(u"theme"_s), u"dark"_s);
}

// A store that was written by a version that left deleted rows on freed pages (secure_delete
// FAST), its header damaged: the tables still lead to their pages, and the sales the server
// had accepted (deleted from the queue) stay deleted.
TEST(SalvageReader, RowsDeletedFromTheTablesStayDeletedWhenTheHeaderIsDamaged) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.db"_s);
    {
        auto prefs = SettingsPrefs::open(path);
        fillStore(*prefs, 66);
        run(prefs->flush());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"older"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(u"PRAGMA secure_delete = FAST"_s));
        // One by one, as the outbox removes what the server accepted.
        ASSERT_TRUE(q.prepare(u"DELETE FROM records WHERE id = ?"_s));
        for (int i = 0; i < 60; ++i) {
            q.bindValue(0, queuedId(i));
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(q.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"older"_s);
    QByteArray file = bytesOf(path);
    int ghosts = 0; // deleted rows still on freed pages
    for (int i = 0; i < 60; ++i)
        ghosts += file.contains(queuedText(i).toUtf8()) ? 1 : 0;
    ASSERT_GT(ghosts, 0);
    QRandomGenerator rng(11);
    for (int i = 0; i < 100; ++i)
        file[i] = char(rng.bounded(256));
    const SalvagedStore s = salvageStore(file, {});
    QSet<QString> live;
    for (int i = 60; i < 66; ++i)
        live.insert(queuedId(i));
    EXPECT_EQ(recordIds(s), live);
    EXPECT_EQ(valuesOf(s).value(u"theme"_s), u"dark"_s);
}

// A key written once, whose page the tables no longer reach: the copy still on another page.
TEST(SalvageReader, AKeyWrittenOnceIsTakenFromACopyWhenItsPageIsLost) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.db"_s);
    const StoreBytes b = openStoreBytes(path, [](SettingsPrefs& p) {
        fillStore(p, 3);
        run(p.flush());
        (void)p.setString(u"theme"_s, u"light"_s);
    });
    // The log holds the page of the settings twice: once as the first write left it, once as
    // the last. The last copy is overwritten with noise; the first is in the log still.
    const salvage::Log log = salvage::readLog(b.log);
    QList<qsizetype> copies;
    for (qsizetype at : log.everyFrame)
        if (b.log.mid(at, kPage).contains("0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"))
            copies.append(at);
    ASSERT_GE(copies.size(), 2);
    QByteArray damaged = b.log;
    QRandomGenerator rng(5);
    for (int i = 0; i < kPage; ++i)
        damaged[copies.last() + i] = char(rng.bounded(256));
    salvage::signLog(damaged); // a log that reads, with a page that does not
    const SalvagedStore without = salvageStore(b.file, damaged);
    EXPECT_FALSE(valuesOf(without).contains(u"device_id"_s));
    const SalvagedStore with = salvageStore(b.file, damaged, {u"device_id"_s});
    EXPECT_EQ(valuesOf(with).value(u"device_id"_s), u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
}

// Bytes a damaged store could hold, drawn from real stores: whatever they are, the reader
// stays within them (the asan build checks it) and ends promptly. The fuzz target (fuzz/) runs
// the same reader on inputs it makes itself, for as long as it is let.
TEST(SalvageReader, AnyBytesAreReadWithinThemAndPromptly) {
    QTemporaryDir dir;
    const StoreBytes open =
        openStoreBytes(dir.filePath(u"open.db"_s), [](SettingsPrefs& p) { fillStore(p, 30); });
    const QString closedPath = dir.filePath(u"closed.db"_s);
    openStoreBytes(closedPath, [](SettingsPrefs& p) { fillStore(p, 30); });
    const StoreBytes closed{bytesOf(closedPath), {}};
    QRandomGenerator rng(2024);
    auto below = [&rng](qsizetype n) { return n > 0 ? qsizetype(rng.bounded(qint64(n))) : 0; };
    QElapsedTimer all;
    all.start();
    constexpr int kInputs = 2000;
    for (int n = 0; n < kInputs; ++n) {
        StoreBytes b = n % 2 ? open : closed;
        QByteArray& part = b.log.isEmpty() || below(2) ? b.file : b.log;
        switch (below(5)) {
        case 0: // a few bytes changed
            for (qsizetype i = 0, k = 1 + below(16); i < k && !part.isEmpty(); ++i)
                part[below(part.size())] = char(below(256));
            break;
        case 1: { // a run of noise
            const qsizetype at = below(part.size());
            for (qsizetype i = at; i < std::min(part.size(), at + 1 + below(6000)); ++i)
                part[i] = char(below(256));
            break;
        }
        case 2: // cut short
            part.truncate(below(part.size() + 1));
            break;
        case 3: // numbers that name pages, counts and lengths, set to anything
            for (qsizetype i = 0, k = 1 + below(8); i < k && part.size() > 4; ++i) {
                const qsizetype at = below(part.size() - 4);
                const quint32 v = below(4) == 0 ? rng.generate() : quint32(below(64));
                for (int j = 0; j < 4; ++j)
                    part[at + j] = char(v >> (24 - 8 * j));
            }
            break;
        default: // a page of one part over another
            if (part.size() > 2 * kPage) {
                const qsizetype from = below(part.size() / kPage) * kPage;
                const qsizetype to = below(part.size() / kPage - 1) * kPage;
                part.replace(to, kPage, part.mid(from, kPage));
            }
        }
        if (below(2))
            salvage::signLog(b.log); // past the checksums, into the pages
        QElapsedTimer one;
        one.start();
        const SalvagedStore s = salvageStore(b.file, b.log, {u"device_id"_s});
        ASSERT_LT(one.elapsed(), 5000) << "input " << n;
        qsizetype read = 0;
        for (const SalvagedStore::Value& v : s.values)
            read += v.name.size() + v.text.size();
        for (const SalvagedStore::Record& r : s.records)
            read += r.name.size() + r.id.size() + r.text.size();
        ASSERT_LE(read, b.file.size() + b.log.size()) << "input " << n;
    }
    std::printf("[ salvage ] %d inputs in %lld ms\n", kInputs, qint64(all.elapsed()));
}

} // namespace
