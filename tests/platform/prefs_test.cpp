#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using namespace ovra;
using ovra::test::run;

namespace {

TEST(Prefs, KeysWithSlashesColonsAndCaseSurviveARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    const QStringList keys = {QStringLiteral("cache:/ops/me"), QStringLiteral("cache:/OPS/me"),
                              QStringLiteral("access_token"), QStringLiteral("a\\b"),
                              QStringLiteral("clé ~%")};
    {
        auto prefs = SettingsPrefs::open(path);
        for (int i = 0; i < keys.size(); ++i)
            run(prefs->setString(keys[i], QStringLiteral("value %1").arg(i)));
    }
    auto prefs = SettingsPrefs::open(path);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(prefs->getString(keys[i]), QStringLiteral("value %1").arg(i))
            << keys[i].toStdString();
    EXPECT_EQ(prefs->keys().size(), keys.size());

    // Stored names are plain: no group separators, no upper case.
    QSettings raw(path, QSettings::IniFormat);
    for (const QString& k : raw.allKeys()) {
        EXPECT_FALSE(k.contains(u'/')) << k.toStdString();
        EXPECT_EQ(k, k.toLower());
    }
}

TEST(Prefs, WritesAreVisibleAtOnceAndReachTheDiskInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    auto prefs = SettingsPrefs::open(path);
    // Not awaited one by one: the last write must win on disk too.
    for (int i = 0; i < 50; ++i)
        (void)prefs->setString(QStringLiteral("outbox_sales"), QString::number(i));
    (void)prefs->remove(QStringLiteral("theme"));
    EXPECT_EQ(prefs->getString(QStringLiteral("outbox_sales")), QStringLiteral("49"));
    run(prefs->flush());
    EXPECT_EQ(SettingsPrefs::open(path)->getString(QStringLiteral("outbox_sales")),
              QStringLiteral("49"));

    run(prefs->remove(QStringLiteral("outbox_sales")));
    EXPECT_EQ(prefs->getString(QStringLiteral("outbox_sales")), std::nullopt);
    EXPECT_EQ(SettingsPrefs::open(path)->getString(QStringLiteral("outbox_sales")), std::nullopt);
}

TEST(Prefs, AnUnwritableFileFailsTheWrite) {
    QTemporaryDir dir;
    // A folder where the file should be: the write cannot succeed.
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    QDir().mkpath(path);
    auto prefs = SettingsPrefs::open(path);
    EXPECT_THROW(run(prefs->setString(QStringLiteral("k"), QStringLiteral("v"))), StorageError);
}

TEST(Secrets, MemoryStoreReadsWritesAndRemoves) {
    MemorySecretStore store;
    EXPECT_EQ(run(store.read(QStringLiteral("access_token"))), std::nullopt);
    run(store.write(QStringLiteral("access_token"), QStringLiteral("abc")));
    EXPECT_EQ(run(store.read(QStringLiteral("access_token"))), QStringLiteral("abc"));
    run(store.remove(QStringLiteral("access_token")));
    EXPECT_EQ(run(store.read(QStringLiteral("access_token"))), std::nullopt);
}

TEST(Secrets, KeychainWithoutBackendFallsBackToMemoryQuickly) {
    // Tests run without a desktop session: the keychain fails fast and memory takes over.
    KeychainSecretStore store(
        QStringLiteral("ovra-test-%1").arg(QCoreApplication::applicationPid()));
    const QString token(3000, u'x'); // longer than one entry holds
    run(store.write(QStringLiteral("refresh_token"), token), 5000);
    EXPECT_EQ(run(store.read(QStringLiteral("refresh_token")), 5000), token);
    run(store.remove(QStringLiteral("refresh_token")), 5000);
    EXPECT_EQ(run(store.read(QStringLiteral("refresh_token")), 5000), std::nullopt);
}

} // namespace
