// Crash safety of the stored queue: a child process queues sales one after the other and is
// killed (SIGKILL) at random moments; after every restart each sale whose queueing had
// completed is there, once, and the stored text reads back whole.

#include "core/platform/prefs.h"
#include "outbox_fixture.h"

#include <cstdio>

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const char* const kChildEnv = "OVRA_OUTBOX_CRASH_PREFS";

std::vector<state::Override> overridesFor(const std::shared_ptr<Prefs>& prefs) {
    return {prefsProvider.overrideWithValue(prefs),
            tokenStoreProvider.overrideWithValue(
                std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>()))};
}

// The child: run only when the parent starts this program with the preferences path set.
// It prints the client identifier of each sale once its queueing has completed.
TEST(OutboxCrashChild, DISABLED_QueuesSalesUntilKilled) {
    const QString path = qEnvironmentVariable(kChildEnv);
    if (path.isEmpty())
        GTEST_SKIP() << "started by OutboxCrash only";
    auto prefs = SettingsPrefs::open(path);
    state::ProviderScope scope(overridesFor(prefs));
    auto outbox = scope.notifier(outboxProvider);
    for (int i = 0; i < 100000; ++i) {
        PendingSale sale =
            queuedSale(QString::number(i % 48 + 1), u"Passager "_s + QString::number(i));
        run(outbox->add(sale), 60000);
        std::printf("queued %s\n", sale.clientId.toLatin1().constData());
        std::fflush(stdout);
    }
}

TEST(OutboxCrash, SalesQueuedBeforeAKillSurviveItWholeAndOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"preferences.ini"_s);
    QSet<QString> confirmed;
    QRandomGenerator random(20261215);
    int killedMidWrite = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), path);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=OutboxCrashChild.*"_s, u"--gtest_also_run_disabled_tests"_s});
        ASSERT_TRUE(child.waitForStarted());
        // Let it queue one at least, then kill it at a random moment.
        QByteArray output;
        ASSERT_TRUE(waitUntil(
            [&] {
                output += child.readAllStandardOutput();
                return output.contains("queued ") || child.state() != QProcess::Running;
            },
            // A lock file cut short by the kill is only found stale after 30 s.
            60000));
        QTest::qWait(int(random.bounded(1, 150)));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished());
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << child.readAllStandardError().toStdString();
        output += child.readAllStandardOutput();
        int confirmedNow = 0;
        for (const QByteArray& line : output.split('\n')) {
            // A line cut by the kill is not a confirmation.
            if (line.startsWith("queued ") && line.size() == 7 + 36) {
                confirmed.insert(QString::fromLatin1(line.mid(7)));
                ++confirmedNow;
            }
        }
        ASSERT_GT(confirmedNow, 0);

        // What a restarted outbox finds.
        auto prefs = SettingsPrefs::open(path);
        const std::optional<QString> stored = prefs->getString(Outbox::kSalesKey);
        ASSERT_TRUE(stored);
        const QJsonArray array = json::parseArray(stored->toUtf8()); // whole and well formed
        QSet<QString> found;
        for (const auto& v : array) {
            const PendingSale sale = PendingSale::fromJson(v.toObject());
            EXPECT_FALSE(found.contains(sale.clientId)) << "twice: " << sale.clientId.toStdString();
            found.insert(sale.clientId);
        }
        for (const QString& id : confirmed)
            EXPECT_TRUE(found.contains(id)) << "lost: " << id.toStdString();
        // At most the one being written when the kill came is there unconfirmed.
        const qsizetype extra = found.size() - confirmed.size();
        EXPECT_GE(extra, 0);
        EXPECT_LE(extra, 1);
        killedMidWrite += int(extra);
        if (extra == 1) // it is queued: it counts from now on
            confirmed = found;

        state::ProviderScope restarted(overridesFor(prefs));
        EXPECT_EQ(loadedState(restarted).sales.size(), found.size());
        EXPECT_FALSE(prefs->getString(Outbox::kSalesKey + u"_unreadable"_s));
    }
    RecordProperty("killedMidWrite", killedMidWrite);
    EXPECT_GT(confirmed.size(), 25);
}

} // namespace
