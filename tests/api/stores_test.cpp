/*
 * Checks that the token store caches what it reads, that a device identifier lasts across
 * reopening, and that idempotency keys are fresh. The token tests put a substitute secret store
 * underneath: one counts its calls, the other delays its reads so that a save can overtake them.
 * The device tests work on preferences files in temporary directories. Coroutines are brought to
 * their end with run().
 */
#include "api_fixture.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

// A keychain that takes its time to answer a read, and answers with what it held when asked.
class SlowSecretStore final : public SecretStore {
public:
    // The value is copied before the wait, so a write during the 50 ms doesn't alter the answer,
    // which is then out of date. The key is a reference and is used only before the suspension,
    // since its string may not outlive it.
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        std::optional<QString> value =
            values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
        co_await QCoro::sleepFor(50ms);
        co_return value;
    }
    // Finishes without suspending, so a write made after a slow read has begun is in place before
    // that read answers.
    QCoro::Task<> write(const QString& key, const QString& value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(const QString& key) override {
        values.remove(key);
        co_return;
    }
    QHash<QString, QString> values;
};

TEST(TokenStore, ReadsTheSecretStoreOnceAndKeepsUpWithItsOwnWrites) {
    auto secrets = std::make_shared<CountingSecretStore>();
    run(secrets->write(QStringLiteral("access_token"), QStringLiteral("a0")));
    TokenStore tokens(secrets);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run(tokens.access()), QStringLiteral("a0"));
        EXPECT_EQ(run(tokens.refresh()), std::nullopt);
    }
    // Three rounds, one read per key. The missing refresh token counts too: "nothing stored" is
    // remembered as an answer and not asked for again.
    EXPECT_EQ(secrets->reads.value(QStringLiteral("access_token")), 1);
    EXPECT_EQ(secrets->reads.value(QStringLiteral("refresh_token")), 1);

    // Drops the record of the setup write, so that only the writes of save() are compared.
    secrets->writes.clear();
    run(tokens.save(QStringLiteral("a1"), QStringLiteral("r1")));
    // Comparing lists checks the order as well: access token first, then refresh token.
    EXPECT_EQ(secrets->writes,
              (QStringList{QStringLiteral("access_token"), QStringLiteral("refresh_token")}));
    EXPECT_EQ(secrets->peek(QStringLiteral("access_token")), QStringLiteral("a1"));
    EXPECT_EQ(secrets->peek(QStringLiteral("refresh_token")), QStringLiteral("r1"));
    EXPECT_EQ(run(tokens.access()), QStringLiteral("a1"));
    EXPECT_EQ(run(tokens.refresh()), QStringLiteral("r1"));

    run(tokens.clear());
    EXPECT_EQ(secrets->removes,
              (QStringList{QStringLiteral("access_token"), QStringLiteral("refresh_token")}));
    EXPECT_EQ(secrets->peek(QStringLiteral("access_token")), std::nullopt);
    EXPECT_EQ(secrets->peek(QStringLiteral("refresh_token")), std::nullopt);
    EXPECT_EQ(run(tokens.access()), std::nullopt);
    EXPECT_EQ(run(tokens.refresh()), std::nullopt);
    // Still 1 after a save and a clear: both brought the cached value up to date without another
    // read.
    EXPECT_EQ(secrets->reads.value(QStringLiteral("access_token")), 1);
}

TEST(TokenStore, ASaveDuringTheFirstReadIsNotUndoneByIt) {
    auto secrets = std::make_shared<SlowSecretStore>();
    secrets->values.insert(QStringLiteral("access_token"), QStringLiteral("old"));
    TokenStore tokens(secrets);
    // QCoro tasks start when called, so the read has already taken "old" and is waiting when
    // save() stores "new". At 50 ms "old" comes back and must lose to "new". The lambda is kept in
    // a variable because its captures live in it and the coroutine uses them after suspending.
    auto scenario = [&]() -> QCoro::Task<std::optional<QString>> {
        auto pending = tokens.access(); // reads "old", answers 50 ms later
        co_await tokens.save(QStringLiteral("new"), QStringLiteral("r"));
        co_return co_await std::move(pending);
    };
    EXPECT_EQ(run(scenario()), QStringLiteral("new"));
    // The first check covers the value returned to the waiting caller, this one the value kept for
    // later callers.
    EXPECT_EQ(run(tokens.access()), QStringLiteral("new"));
}

TEST(DeviceStore, MakesOneIdentifierAndKeepsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    // The scope ends the first store and its preferences before the path is opened again, and the
    // flush puts the identifier on disk by then.
    QString id;
    {
        auto prefs = SettingsPrefs::open(path);
        DeviceStore devices(prefs);
        id = devices.ownId();
        EXPECT_TRUE(isUuidV4(id)) << id.toStdString();
        EXPECT_EQ(devices.ownId(), id);
        EXPECT_EQ(devices.effectiveId(), id);
        EXPECT_EQ(prefs->getString(QStringLiteral("device_id")), id);
        run(prefs->flush());
    }
    auto reopened = SettingsPrefs::open(path);
    EXPECT_EQ(DeviceStore(reopened).ownId(), id);

    // Another installation gets another identifier.
    QTemporaryDir other;
    // Same file name in another directory, so the identifier can't depend on the name.
    EXPECT_NE(DeviceStore(SettingsPrefs::open(other.filePath(QStringLiteral("p.ini")))).ownId(),
              id);
}

TEST(DeviceStore, AnEmptyStoredTextIsReplaced) {
    QTemporaryDir dir;
    auto prefs = SettingsPrefs::open(dir.filePath(QStringLiteral("p.ini")));
    // The key is present but holds no text, so testing for presence alone would give out a blank
    // identifier. The replacement must also be written back.
    run(prefs->setString(QStringLiteral("device_id"), QString()));
    DeviceStore devices(prefs);
    EXPECT_TRUE(isUuidV4(devices.ownId()));
    EXPECT_EQ(prefs->getString(QStringLiteral("device_id")), devices.ownId());
}

TEST(IdempotencyKey, IsANewVersion4UuidEachTime) {
    const QString a = newIdempotencyKey();
    const QString b = newIdempotencyKey();
    EXPECT_TRUE(isUuidV4(a)) << a.toStdString();
    EXPECT_TRUE(isUuidV4(b));
    // The format checks alone would accept a constant, so two keys are compared.
    EXPECT_NE(a, b);
}

} // namespace
