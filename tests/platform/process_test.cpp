#include "core/platform/process.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace ovra;
using ovra::test::run;

namespace {

const QString kSh = QStringLiteral("/bin/sh");

TEST(QtProcessRunner, CollectsTheExitCodeAndTheOutput) {
    QtProcessRunner runner;
    const ProcessResult r = run(runner.run(
        kSh, {QStringLiteral("-c"), QStringLiteral("printf 'a|b\\n'; echo oops >&2; exit 3")},
        5000));
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.standardOutput, "a|b\n");
    EXPECT_EQ(r.standardError, "oops\n");
    EXPECT_FALSE(r.succeeded());
}

TEST(QtProcessRunner, AProgramThatEndsAtOnceHasStarted) {
    QtProcessRunner runner;
    const ProcessResult r = run(runner.run(kSh, {QStringLiteral("-c"), QStringLiteral(":")}, 5000));
    EXPECT_TRUE(r.succeeded());
}

TEST(QtProcessRunner, AMissingProgramIsReportedAtOnceNotAfterTheTimeLimit) {
    QtProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r =
        run(runner.run(QStringLiteral("ovra-no-such-program"), {}, 60000), 5000);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.succeeded());
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(QtProcessRunner, AProgramOverItsTimeLimitIsKilled) {
    QtProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r =
        run(runner.run(kSh, {QStringLiteral("-c"), QStringLiteral("sleep 20")}, 300), 5000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_LT(clock.elapsed(), 3000);
}

} // namespace
