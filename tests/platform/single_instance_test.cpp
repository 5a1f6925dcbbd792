// One instance per profile, with real processes: a second start on the profile hands over to
// the first and leaves; a killed owner leaves the profile free; two profiles do not meet; and
// the application itself, started twice on one profile, keeps one instance running.

#include "core/platform/single_instance.h"
#include "support/app_process.h"
#include "support/run.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const char* const kChildEnv = "OVRA_SINGLE_INSTANCE_PROFILE";

// The child: run only when a test starts this program with a profile folder set. It says
// whether it owns the profile; an owner waits to be asked forward, then says so.
TEST(SingleInstanceChild, DISABLED_ClaimsTheProfile) {
    const QString dir = qEnvironmentVariable(kChildEnv);
    if (dir.isEmpty())
        GTEST_SKIP() << "started by SingleInstance only";
    SingleInstance instance(dir);
    if (instance.claim() != SingleInstance::Claim::owned) {
        std::printf("second\n");
        std::fflush(stdout);
        return;
    }
    bool activated = false;
    QObject::connect(&instance, &SingleInstance::activationRequested,
                     [&activated] { activated = true; });
    std::printf("owner\n");
    std::fflush(stdout);
    waitUntil([&] { return activated; }, 60000);
    std::printf(activated ? "activated\n" : "never activated\n");
    std::fflush(stdout);
}

// An owner caught between locking the profile and listening, as a start under load can be: it
// holds the lock, listens only after a while, then says whether it was asked forward.
TEST(SingleInstanceChild, DISABLED_ListensLate) {
    const QString dir = qEnvironmentVariable(kChildEnv);
    if (dir.isEmpty())
        GTEST_SKIP() << "started by SingleInstance only";
    const QString name = SingleInstance(dir).serverName();
    QLockFile lock(QDir(dir).filePath(u"instance.lock"_s));
    ASSERT_TRUE(lock.tryLock(0));
    std::printf("locked\n");
    std::fflush(stdout);
    QTest::qWait(300);
    QLocalServer server;
    ASSERT_TRUE(server.listen(name));
    QByteArray line;
    QLocalSocket* peer = nullptr;
    waitUntil(
        [&] {
            if (!peer)
                peer = server.nextPendingConnection();
            if (peer)
                line += peer->readAll();
            return line.endsWith('\n');
        },
        20000);
    std::printf(line == "activate\n" ? "activated\n" : "never activated\n");
    std::fflush(stdout);
}

struct Child {
    QProcess process;
    QByteArray output;

    explicit Child(const QString& profile, const QString& role = u"ClaimsTheProfile"_s) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), profile);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {u"--gtest_filter=SingleInstanceChild.DISABLED_"_s + role,
                       u"--gtest_also_run_disabled_tests"_s});
    }
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool says(const char* line, int ms = 20000) {
        return waitUntil(
            [&] {
                output += process.readAllStandardOutput();
                return output.contains(line);
            },
            ms);
    }
    // The child may have ended while its output was awaited: waitForFinished is then false.
    bool ends(int ms = 10000) {
        return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
    }
};

TEST(SingleInstance, ASecondStartOnTheProfileAsksTheFirstForwardAndLeaves) {
    QTemporaryDir profile;
    Child first(profile.path());
    ASSERT_TRUE(first.says("owner\n")) << first.output.toStdString();
    Child second(profile.path());
    ASSERT_TRUE(second.says("second\n")) << second.output.toStdString();
    ASSERT_TRUE(second.ends());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(first.says("activated\n")) << first.output.toStdString();
}

// A start while the owner has locked the profile but does not listen yet asks again until it
// does: it hands over and leaves, not taking the owner for a hung one.
TEST(SingleInstance, AStartWhileTheOwnerIsNotListeningYetStillHandsOver) {
    QTemporaryDir profile;
    Child owner(profile.path(), u"ListensLate"_s);
    ASSERT_TRUE(owner.says("locked\n")) << owner.output.toStdString();
    SingleInstance second(profile.path());
    EXPECT_EQ(second.claim(), SingleInstance::Claim::handedOver) << second.reason().toStdString();
    EXPECT_TRUE(owner.says("activated\n")) << owner.output.toStdString();
}

// An owner that never answers is given up on once the patience has run out.
TEST(SingleInstance, AnOwnerThatNeverListensIsUnansweredAfterThePatience) {
    QTemporaryDir profile;
    SingleInstance probe(profile.path());
    QLockFile lock(QDir(profile.path()).filePath(u"instance.lock"_s));
    ASSERT_TRUE(lock.tryLock(0));
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(probe.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::unanswered);
    EXPECT_GE(waited.elapsed(), 300);
    EXPECT_FALSE(probe.reason().isEmpty());
}

TEST(SingleInstance, AKilledOwnerLeavesTheProfileFree) {
    QTemporaryDir profile;
    {
        Child first(profile.path());
        ASSERT_TRUE(first.says("owner\n"));
        first.process.kill(); // SIGKILL: its lock file and socket stay behind
        ASSERT_TRUE(first.process.waitForFinished());
    }
    Child next(profile.path());
    EXPECT_TRUE(next.says("owner\n")) << next.output.toStdString();
}

TEST(SingleInstance, TwoProfilesEachHaveTheirOwner) {
    QTemporaryDir a;
    QTemporaryDir b;
    Child first(a.path());
    Child other(b.path());
    EXPECT_TRUE(first.says("owner\n"));
    EXPECT_TRUE(other.says("owner\n"));
}

// A profile folder that cannot be made (a file stands where its parent should be): no instance
// can own it, and none is taken to hold it.
TEST(SingleInstance, AFolderThatCannotBeWrittenIsNotAnotherInstance) {
    QTemporaryDir dir;
    QFile file(dir.filePath(u"data"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SingleInstance instance(dir.filePath(u"data/OVRA/OVRA Zuzoror"_s));
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::cannotWrite);
    EXPECT_TRUE(instance.reason().contains(u"instance.lock"_s)) << instance.reason().toStdString();
}

#ifdef OVRA_APP_EXE
// The application started twice on one profile: the second start leaves at once, with its
// reason, and the first goes on running with the profile it holds.
TEST(SingleInstance, TheApplicationStartedTwiceOnOneProfileRunsOnce) {
    QTemporaryDir home;
    QProcess first;
    startApplication(first, home);
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = home.filePath(u"data/OVRA/OVRA Zuzoror/instance.lock"_s);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(lock); }, 20000));
    QProcess second;
    startApplication(second, home);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("already open"));
    EXPECT_EQ(first.state(), QProcess::Running);
    stopApplication(first);
}
#endif

} // namespace
