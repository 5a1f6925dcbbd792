/*
 * Each test keeps a SettingsPrefs store in a temporary folder, writes to it and reads back, often
 * through a second store opened on the same path, so that what the object answers is checked apart
 * from what reached the disk. Setters hand back a task and queue their write: run() waits for one
 * task, flush() for the writes made before it. Where a reopening must start from the files alone,
 * a block or reset() closes the earlier store first. The same way of waiting serves the last
 * tests, on the memory and keychain stores for secrets, whose answers come as tasks too.
 */
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "support/run.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

using namespace ovra;
using ovra::test::run;

namespace {

// Two of the keys differ in case only, while stored names may hold no upper case. The name
// therefore has to carry the case in another way, or cache:/ops/me and cache:/OPS/me would share
// one row and the later write would replace the earlier.
TEST(Prefs, KeysWithSlashesColonsAndCaseSurviveARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.db"));
    // The key with the accent also holds a plain ~, the character that opens an escape in stored
    // names, so it must come back as itself and not start one.
    const QStringList keys = {QStringLiteral("cache:/ops/me"), QStringLiteral("cache:/OPS/me"),
                              QStringLiteral("access_token"), QStringLiteral("a\\b"),
                              QStringLiteral("clé ~%")};
    {
        // The block closes this store before the next one opens, so the values below can come from
        // the disk only.
        auto prefs = SettingsPrefs::open(path);
        for (int i = 0; i < keys.size(); ++i)
            run(prefs->setString(keys[i], QStringLiteral("value %1").arg(i)));
    }
    auto prefs = SettingsPrefs::open(path);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(prefs->getString(keys[i]), QStringLiteral("value %1").arg(i))
            << keys[i].toStdString();
    // An equal count means that no two keys fell together under one name and that the store lists
    // no rows of its own.
    EXPECT_EQ(prefs->keys().size(), keys.size());

    // Stored names are plain: no group separators, no upper case.
    for (const QString& key : keys) {
        // Checked on the name alone, without a store: the reverse reading must give the key back
        // exactly, since a restart has only the stored name to rebuild it from.
        const QString k = SettingsPrefs::storageKey(key);
        EXPECT_FALSE(k.contains(u'/')) << k.toStdString();
        EXPECT_EQ(k, k.toLower());
        EXPECT_EQ(SettingsPrefs::keyFromStorage(k), key);
    }
}

// Removing a key that was never written goes through the same queue as the fifty writes and must
// not make the flush fail.
TEST(Prefs, WritesAreVisibleAtOnceAndReachTheDiskInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.db"));
    auto prefs = SettingsPrefs::open(path);
    // Not awaited one by one: the last write must win on disk too.
    for (int i = 0; i < 50; ++i)
        (void)prefs->setString(QStringLiteral("outbox_sales"), QString::number(i));
    (void)prefs->remove(QStringLiteral("theme"));
    // Read before anything is awaited: the object answers with the last of the values 0 to 49,
    // whether or not the disk has it yet.
    EXPECT_EQ(prefs->getString(QStringLiteral("outbox_sales")), QStringLiteral("49"));
    run(prefs->flush());
    // A second store on the same path while the first is still open: it knows nothing of what the
    // first holds in memory, so 49 here was committed.
    EXPECT_EQ(SettingsPrefs::open(path)->getString(QStringLiteral("outbox_sales")),
              QStringLiteral("49"));

    run(prefs->remove(QStringLiteral("outbox_sales")));
    EXPECT_EQ(prefs->getString(QStringLiteral("outbox_sales")), std::nullopt);
    EXPECT_EQ(SettingsPrefs::open(path)->getString(QStringLiteral("outbox_sales")), std::nullopt);

    // An empty text stays a text.
    run(prefs->setString(QStringLiteral("device_id"), QString()));
    auto reopened = SettingsPrefs::open(path);
    // The optional must hold a value, though an empty one: a missing key would give std::nullopt,
    // which does not equal QString().
    EXPECT_EQ(reopened->getString(QStringLiteral("device_id")), QString());
    // The empty text must not be taken for an empty list after the restart either.
    EXPECT_FALSE(reopened->holdsRecords(QStringLiteral("device_id")));
}

TEST(Prefs, AStoreThatCannotBeOpenedFailsToOpen) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        // A function rather than a path, so that what stands in the way is made when its case
        // runs.
        std::function<QString()> make;
    };
    const Case cases[] = {
        {"a folder where the file should be",
         [&] {
             QString path = dir.filePath(QStringLiteral("folder.db"));
             QDir().mkpath(path);
             return path;
         }},
    };
    for (const Case& c : cases) {
        // Puts the name of the case into the message of a failure, which would otherwise show only
        // the shared line below.
        SCOPED_TRACE(c.name);
        EXPECT_THROW(SettingsPrefs::open(c.make()), StorageError);
    }
}

// The read cache and the lists' records are read on the store's thread, each read in its place
// among the writes made before and after it.
TEST(Prefs, WhatStaysOnDiskReadsAsWrittenInTheOrderOfTheWrites) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.db"));
    const QString answer = QStringLiteral("cache:departure:dep-1");
    const QString queue = QStringLiteral("outbox_sales");
    auto prefs = SettingsPrefs::open(path);
    // None awaited before the next: each read sees the writes made before it, not those after.
    (void)prefs->setString(answer, QStringLiteral("first"));
    (void)prefs->putRecord(queue, QStringLiteral("a"), QStringLiteral("{\"n\":1}"));
    // The task is kept and not waited for, so the read takes its place in the queue between the
    // first write and the second.
    auto firstAnswer = prefs->readString(answer);
    auto firstQueue = prefs->readRecords(queue);
    (void)prefs->setString(answer, QStringLiteral("second"));
    (void)prefs->putRecord(queue, QStringLiteral("b"), QStringLiteral("{\"n\":2}"));
    auto secondAnswer = prefs->readString(answer);
    // The same list asked for as a text: its records come joined into one JSON array, in the order
    // they were put.
    auto secondQueue = prefs->readString(queue);
    // By now the second write has long been queued. A read that answered from the newest state
    // would give "second" here, and two records instead of one below.
    EXPECT_EQ(run(std::move(firstAnswer)), QStringLiteral("first"));
    const auto records = run(std::move(firstQueue));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1);
    EXPECT_EQ(records->front().id, QStringLiteral("a"));
    EXPECT_EQ(run(std::move(secondAnswer)), QStringLiteral("second"));
    EXPECT_EQ(run(std::move(secondQueue)), QStringLiteral("[{\"n\":1},{\"n\":2}]"));
    EXPECT_EQ(run(prefs->readString(QStringLiteral("cache:me"))), std::nullopt);
    EXPECT_EQ(run(prefs->readRecords(answer)), std::nullopt); // a text, not a list

    // Closes the store before the path is opened again, so the next reads start from the files.
    prefs.reset();
    auto reopened = SettingsPrefs::open(path);
    EXPECT_EQ(run(reopened->readString(answer)), QStringLiteral("second"));
    EXPECT_EQ(reopened->getString(answer), QStringLiteral("second"));
    EXPECT_TRUE(reopened->holdsRecords(queue));
    EXPECT_FALSE(reopened->holdsRecords(answer));
    // A list counts as one key however many records it has: here the cached answer and the queue,
    // which holds a and b.
    EXPECT_EQ(reopened->keys().size(), 2);
}

TEST(Prefs, KeysOutsideTheBasicPlaneOrWithLoneSurrogatesStayApartAfterARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.db"));
    // The two buses are the pairs D83D DE8C and D83D DE8D, and the lone surrogates are the halves
    // of the first. A lone half has no valid UTF-8 form, so a plain conversion would turn both
    // into the replacement character and merge their keys. The last two keys are the text of an
    // escape and the letter it would stand for, which merge if ~ is left as it is.
    const QStringList keys = {
        QString::fromUtf16(u"cache:departure:\U0001F68C"),  // bus
        QString::fromUtf16(u"cache:departure:\U0001F68D"),  // oncoming bus
        QStringLiteral("cache:departure:") + QChar(0xD83D), // a high surrogate alone
        QStringLiteral("cache:departure:") + QChar(0xDE8C), // a low one alone
        QStringLiteral("cache:departure:~u0041"),           // what an escape looks like
        QStringLiteral("cache:departure:A"),
    };
    {
        auto prefs = SettingsPrefs::open(path);
        for (int i = 0; i < keys.size(); ++i)
            (void)prefs->setString(keys[i], QString::number(i));
        run(prefs->flush());
    }
    // Two keys under one name would leave fewer than six entries in the set. This is checked
    // before the store is opened again, so a failure here points at the naming and not at the
    // disk.
    QSet<QString> names;
    for (const QString& k : keys)
        names.insert(SettingsPrefs::storageKey(k));
    EXPECT_EQ(names.size(), keys.size());
    auto prefs = SettingsPrefs::open(path);
    EXPECT_EQ(prefs->keys().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(prefs->getString(keys[i]), QString::number(i)) << i;
}

// U+FEFF is a character of the key like any other, wherever it stands: read as UTF-16, the
// two bytes ff fe are that character alone.
TEST(Prefs, AByteOrderMarkInAKeyKeepsTheKeyApart) {
    // Built from the character itself, because a decoder of UTF-16 text may take a leading U+FEFF
    // as a mark of the byte order and drop it.
    const QString bom(QChar(char16_t(0xfeff)));
    const char fuzz[] = "\xff\xfe";
    char16_t unit = 0;
    std::memcpy(&unit, fuzz, 2); // the two bytes as one UTF-16 unit, little-endian here
    // On a little-endian machine the entries at 2 and 4 are the same key, so nine entries make
    // eight keys. The same two bytes read as UTF-8 are invalid and become replacement characters,
    // and read as Latin-1 they are two letters, so those entries stay keys of their own.
    const QStringList keys = {
        QStringLiteral("cache:seats:dep_") + bom + QStringLiteral("12"),
        QStringLiteral("cache:seats:dep_12"),
        bom,
        bom + bom,
        QString(QChar(unit)),
        QString::fromUtf8("\xff\xfe"),
        QString::fromLatin1("\xff\xfe"),
        bom + QStringLiteral("theme"),
        QStringLiteral("theme"),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.db"));
    {
        auto prefs = SettingsPrefs::open(path);
        for (int i = 0; i < keys.size(); ++i)
            (void)prefs->setString(keys[i], QString::number(i));
        run(prefs->flush());
    }
    // The set drops the repeated key; the counts of names and of stored keys below are compared
    // with it and not with the list.
    QSet<QString> distinct(keys.cbegin(), keys.cend());
    QSet<QString> names;
    for (const QString& k : distinct) {
        const QString name = SettingsPrefs::storageKey(k);
        // A key made of the mark alone must still get a name: an empty one would say nothing about
        // which key it was.
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(SettingsPrefs::keyFromStorage(name), k) << name.toStdString();
        names.insert(name);
    }
    EXPECT_EQ(names.size(), distinct.size());
    auto prefs = SettingsPrefs::open(path);
    EXPECT_EQ(prefs->keys().size(), distinct.size());
    // For the key at 2, lastIndexOf gives 4, so "4" is expected at both places: the write made
    // last in the loop wins.
    for (int i = 0; i < keys.size(); ++i) {
        // A key written twice holds its last value.
        EXPECT_EQ(prefs->getString(keys[i]), QString::number(keys.lastIndexOf(keys[i]))) << i;
    }
    // Names written before keep reading as they did.
    EXPECT_EQ(SettingsPrefs::keyFromStorage(QStringLiteral("cache~3a~2fops~2fme")),
              QStringLiteral("cache:/ops/me"));
    // Escapes stand for bytes of UTF-8, not for characters: c3 and a9 make one é together, so
    // neighbouring escapes have to be gathered before they are decoded.
    EXPECT_EQ(SettingsPrefs::keyFromStorage(QStringLiteral("cl~c3~a9")), QStringLiteral("clé"));
}

// Follows one list through puts, a replacement, removals and two restarts. Its ids address the
// records but do not appear in the array that getString builds, which is made of the record texts
// alone.
TEST(Prefs, RecordsAreWrittenOneByOneAndReadAsTheArrayOfTheList) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.db"));
    const QString key = QStringLiteral("outbox_sales");
    {
        auto prefs = SettingsPrefs::open(path);
        (void)prefs->setString(key, QStringLiteral("[]")); // a text first: the list replaces it
        (void)prefs->putRecord(key, QStringLiteral("a"), QStringLiteral("{\"n\":1}"));
        (void)prefs->putRecord(key, QStringLiteral("b"), QStringLiteral("{\"n\":2}"));
        (void)prefs->putRecord(key, QStringLiteral("c"), QStringLiteral("{\"n\":3}"));
        (void)prefs->putRecord(key, QStringLiteral("a"), QStringLiteral("{\"n\":4}")); // in place
        (void)prefs->removeRecord(key, QStringLiteral("b"));
        EXPECT_TRUE(prefs->holdsRecords(key));
        // After a, b and c are put, the second put of a changes its text and keeps its place, and
        // b leaves: a with 4, then c with 3. Had the put moved a to the end, 3 would come first.
        EXPECT_EQ(prefs->getString(key), QStringLiteral("[{\"n\":4},{\"n\":3}]"));
        run(prefs->flush());
    }
    {
        auto prefs = SettingsPrefs::open(path);
        EXPECT_EQ(prefs->getString(key), QStringLiteral("[{\"n\":4},{\"n\":3}]"));
        ASSERT_EQ(prefs->records(key).size(), 2);
        EXPECT_EQ(prefs->records(key)[1].id, QStringLiteral("c"));
        // Appended after what is stored, not at a position used before the restart.
        run(prefs->putRecord(key, QStringLiteral("d"), QStringLiteral("{\"n\":5}")));
        // setRecords gives the list as a whole, and the order of the records given is the order
        // read back.
        run(prefs->setRecords(QStringLiteral("outbox_cargo"),
                              {{QStringLiteral("x"), QStringLiteral("{}")},
                               {QStringLiteral("y"), QStringLiteral("[]")}}));
        run(prefs->removeRecord(key, QStringLiteral("c")));
    }
    auto prefs = SettingsPrefs::open(path);
    // d went in behind a and c, then c was removed, which leaves 4 and 5.
    EXPECT_EQ(prefs->getString(key), QStringLiteral("[{\"n\":4},{\"n\":5}]"));
    EXPECT_EQ(prefs->getString(QStringLiteral("outbox_cargo")), QStringLiteral("[{},[]]"));
    // A text written over a list replaces it, also on disk.
    run(prefs->setString(key, QStringLiteral("[1]")));
    // The key has one form at a time: if the old records stayed beside the text, the next opening
    // would find both.
    EXPECT_FALSE(prefs->holdsRecords(key));
    EXPECT_EQ(SettingsPrefs::open(path)->getString(key), QStringLiteral("[1]"));
    // The last record removed, an empty list stays.
    run(prefs->removeRecord(QStringLiteral("outbox_cargo"), QStringLiteral("x")));
    run(prefs->removeRecord(QStringLiteral("outbox_cargo"), QStringLiteral("y")));
    EXPECT_EQ(prefs->getString(QStringLiteral("outbox_cargo")), QStringLiteral("[]"));
    EXPECT_EQ(SettingsPrefs::open(path)->getString(QStringLiteral("outbox_cargo")),
              QStringLiteral("[]"));
    // Removing the key is different from emptying its list: an emptied list still reads as [], a
    // removed key as nothing, also after a restart.
    run(prefs->remove(QStringLiteral("outbox_cargo")));
    EXPECT_EQ(SettingsPrefs::open(path)->getString(QStringLiteral("outbox_cargo")), std::nullopt);
}

#ifdef Q_OS_LINUX
// Bytes this process handed to write() so far.
qint64 bytesWritten() {
    QFile io(QStringLiteral("/proc/self/io"));
    // Without this file both measurements are -1 and their difference is 0, so the test fails on
    // its check for more than 0 instead of passing with nothing measured.
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The wchar line counts the bytes passed to write calls by the whole process, so the writes of
    // the store's own thread are included. The label is six characters long, and the number
    // follows it.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

TEST(Prefs, OneChangeWritesItsOwnRecordNotTheWholeStore) {
    QTemporaryDir dir;
    auto prefs = SettingsPrefs::open(dir.filePath(QStringLiteral("prefs.db")));
    // About 616 characters a record: a thousand of them and fifty cached texts of 10,000 make the
    // 1.1 MB.
    const QString record = QStringLiteral("{\"passenger\":\"%1\"}").arg(QString(600, u'x'));
    for (int i = 0; i < 50; ++i)
        (void)prefs->setString(QStringLiteral("cache:departure:%1").arg(i), QString(10'000, u'c'));
    for (int i = 0; i < 1000; ++i)
        (void)prefs->putRecord(QStringLiteral("outbox_sales"), QString::number(i), record);
    run(prefs->flush()); // about 1.1 MB in the store
    // Taken only after the flush; otherwise writes of the setup still in the queue would be
    // counted as part of the two changes.
    const qint64 before = bytesWritten();
    run(prefs->putRecord(QStringLiteral("outbox_sales"), QStringLiteral("new"), record));
    run(prefs->removeRecord(QStringLiteral("outbox_sales"), QStringLiteral("500")));
    const qint64 written = bytesWritten() - before;
    EXPECT_GT(written, 0);
    // The queue alone is over 600,000 bytes, so writing the list anew for either change would pass
    // the limit of 65,536 many times over, while the limit leaves room for the pages and log
    // frames that a small change touches.
    EXPECT_LT(written, 64 * 1024) << "two changes wrote " << written << " bytes";
}
#endif

// The order matters: the earlier file may go only once the store has committed its rows, because
// until then it is the only copy.
TEST(Prefs, TheEarlierPreferencesFileIsImportedOnceAndRemovedOnceCommitted) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("preferences.ini"));
    const QString queue = QStringLiteral("[{\"clientId\":\"c1\"}]");
    {
        // As the earlier version wrote it: names escaped by storageKey.
        QSettings old(ini, QSettings::IniFormat);
        old.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
        old.setValue(QStringLiteral("device_id"), QStringLiteral("0b9c7a8e"));
        old.setValue(QStringLiteral("cache~3a~2fops~2fme"), QStringLiteral("{\"id\":\"a1\"}"));
        old.setValue(QStringLiteral("outbox_sales"), queue);
        // Puts the values into the file now, so that the opening below finds them there.
        old.sync();
    }
    // The data folder does not exist yet; opening the store has to make it.
    const QString path = dir.filePath(QStringLiteral("data/preferences.db"));
    {
        auto prefs = SettingsPrefs::open(path, ini);
        EXPECT_EQ(prefs->getString(QStringLiteral("theme")), QStringLiteral("dark"));
        EXPECT_EQ(prefs->getString(QStringLiteral("device_id")), QStringLiteral("0b9c7a8e"));
        EXPECT_EQ(prefs->getString(QStringLiteral("cache:/ops/me")),
                  QStringLiteral("{\"id\":\"a1\"}"));
        EXPECT_EQ(prefs->getString(QStringLiteral("outbox_sales")), queue);
        EXPECT_EQ(prefs->keys().size(), 4);
        // Nothing has been awaited since the opening, so the import and the removal of the file
        // were complete when open returned.
        EXPECT_FALSE(QFile::exists(ini));
        run(prefs->setString(QStringLiteral("theme"), QStringLiteral("light")));
    }
    {
        // Found again (a copy put back): not imported over what the store holds now.
        QSettings again(ini, QSettings::IniFormat);
        again.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
        again.sync();
    }
    auto prefs = SettingsPrefs::open(path, ini);
    EXPECT_EQ(prefs->getString(QStringLiteral("theme")), QStringLiteral("light"));
    // The file put back has no device_id. The value being there shows that the store was not
    // replaced as a whole by what that file holds.
    EXPECT_EQ(prefs->getString(QStringLiteral("device_id")), QStringLiteral("0b9c7a8e"));
}

// The opening fails before any row is taken over, so the earlier file must still be there for a
// later attempt.
TEST(Prefs, AnImportThatFailsKeepsTheEarlierFile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("preferences.ini"));
    {
        QSettings old(ini, QSettings::IniFormat);
        old.setValue(QStringLiteral("device_id"), QStringLiteral("0b9c7a8e"));
        old.sync();
    }
    const QString path = dir.filePath(QStringLiteral("preferences.db"));
    QDir().mkpath(path); // the store cannot be opened
    EXPECT_THROW(SettingsPrefs::open(path, ini), StorageError);
    EXPECT_TRUE(QFile::exists(ini));
}

#ifndef Q_OS_WIN
TEST(Prefs, TheStoreAndTheFoldersItMakesArePrivateToTheUser) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ovra/app/preferences.db"));
    auto prefs = SettingsPrefs::open(path);
    run(prefs->setString(QStringLiteral("device_id"), QStringLiteral("0b9c7a8e")));
    // Every bit that lets anyone but the owner in; masked with it, the permissions must come to
    // nothing.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    // Both levels were missing and were made by the opening, so the outer folder is checked as
    // well as the one that holds the store.
    for (const QString& folder :
         {dir.filePath(QStringLiteral("ovra")), dir.filePath(QStringLiteral("ovra/app"))}) {
        EXPECT_EQ(QFileInfo(folder).permissions() & others, QFile::Permissions())
            << folder.toStdString();
        // Without the execute bit its owner could not enter the folder, so closing it to others
        // must leave that bit set.
        EXPECT_TRUE(QFileInfo(folder).permissions() & QFile::ExeOwner);
    }
    // The write-ahead log holds the same rows as the store until they are merged, so it has to be
    // just as private. It is looked at while the store is open, since SQLite normally removes it
    // when the last connection closes.
    for (const QString& file : QStringList{path, path + QStringLiteral("-wal")}) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(QFileInfo(file).permissions() & others, QFile::Permissions())
            << file.toStdString();
    }
    prefs.reset();

    // A store and a folder left readable by an earlier version are closed when opened.
    QFile::setPermissions(path, QFile::Permissions(0x6644));
    const QString folder = dir.filePath(QStringLiteral("ovra/app"));
    // Qt gives owner, user, group and others one hexadecimal digit each, so 0x7755 lets group and
    // others read and enter, and 0x6644 above lets them read the file.
    QFile::setPermissions(folder, QFile::Permissions(0x7755));
    makePrivateFolder(folder);
    prefs = SettingsPrefs::open(path);
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFile::Permissions());
    EXPECT_EQ(QFileInfo(folder).permissions() & others, QFile::Permissions());
    // Tightening the permissions must not cost the user access: the value written before is still
    // readable.
    EXPECT_EQ(prefs->getString(QStringLiteral("device_id")), QStringLiteral("0b9c7a8e"));
}
#endif

TEST(Prefs, AStoreOpenedWhileTheCallerWorksIsTheSameStore) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.db"));
    {
        auto prefs = SettingsPrefs::open(path);
        run(prefs->setString(QStringLiteral("theme"), QStringLiteral("dark")));
        run(prefs->putRecord(QStringLiteral("outbox_sales"), QStringLiteral("a"),
                             QStringLiteral("{}")));
    }
    // Returns while the store may still be opening; wait() hands over the finished store, which
    // then behaves as one from open().
    SettingsPrefs::Opening opening = SettingsPrefs::startOpening(path);
    auto prefs = opening.wait();
    EXPECT_EQ(prefs->getString(QStringLiteral("theme")), QStringLiteral("dark"));
    EXPECT_EQ(prefs->getString(QStringLiteral("outbox_sales")), QStringLiteral("[{}]"));
    run(prefs->setString(QStringLiteral("theme"), QStringLiteral("light")));
    prefs.reset();

    // Dropped without waiting: the store closes cleanly and nothing is lost.
    { SettingsPrefs::Opening dropped = SettingsPrefs::startOpening(path); }
    // The value written before the dropped opening is still there, and the path can be opened
    // again at once.
    EXPECT_EQ(SettingsPrefs::open(path)->getString(QStringLiteral("theme")),
              QStringLiteral("light"));

    // A store that cannot be opened fails when waited for.
    const QString folder = dir.filePath(QStringLiteral("folder.db"));
    QDir().mkpath(folder);
    // Starting must not throw, as it stands outside the check: the failure is kept and comes out
    // of wait(), where the caller can handle it.
    SettingsPrefs::Opening failing = SettingsPrefs::startOpening(folder);
    EXPECT_THROW(failing.wait(), StorageError);
}

TEST(Secrets, MemoryStoreReadsWritesAndRemoves) {
    MemorySecretStore store;
    EXPECT_EQ(run(store.read(QStringLiteral("access_token"))), std::nullopt);
    run(store.write(QStringLiteral("access_token"), QStringLiteral("abc")));
    EXPECT_EQ(run(store.read(QStringLiteral("access_token"))), QStringLiteral("abc"));
    run(store.remove(QStringLiteral("access_token")));
    // A removed secret reads like one that was never written.
    EXPECT_EQ(run(store.read(QStringLiteral("access_token"))), std::nullopt);
}

TEST(Secrets, AReadAheadAnswersTheFirstReadAndAWriteMakesItStale) {
    // The process id keeps test runs going on at the same time from sharing entries.
    const QString service =
        QStringLiteral("ovra-test-ahead-%1").arg(QCoreApplication::applicationPid());
    // Tests run without a keychain: the answer read ahead is "unavailable", as a read's is.
    KeychainSecretStore::prefetch(service, {QStringLiteral("access_token"), QStringLiteral("k")});
    KeychainSecretStore first(service);
    EXPECT_EQ(run(first.read(QStringLiteral("access_token")), 5000), std::nullopt);
    EXPECT_TRUE(first.usingMemoryOnly());
    // Written before it is read: what was read ahead no longer counts.
    KeychainSecretStore second(service);
    // This store has not read k yet, so the answer fetched for it above, that there is none, could
    // still be waiting. If the write did not set it aside, the read below would give std::nullopt
    // instead of v.
    run(second.write(QStringLiteral("k"), QStringLiteral("v")), 5000);
    EXPECT_EQ(run(second.read(QStringLiteral("k")), 5000), QStringLiteral("v"));
}

TEST(Secrets, KeychainWithoutBackendFallsBackToMemoryQuickly) {
    // Tests run without a desktop session: the keychain fails fast and memory takes over.
    KeychainSecretStore store(
        QStringLiteral("ovra-test-%1").arg(QCoreApplication::applicationPid()));
    const QString token(3000, u'x'); // longer than one entry holds
    run(store.write(QStringLiteral("refresh_token"), token), 5000);
    // Whatever way a long secret is held, it must come back whole and in order.
    EXPECT_EQ(run(store.read(QStringLiteral("refresh_token")), 5000), token);
    run(store.remove(QStringLiteral("refresh_token")), 5000);
    // Nothing of the long token may remain after the removal, not even a part of it.
    EXPECT_EQ(run(store.read(QStringLiteral("refresh_token")), 5000), std::nullopt);
}

} // namespace
