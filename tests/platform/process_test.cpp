#include "core/platform/process.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace ovra;
using ovra::test::run;

namespace {

using namespace std::chrono_literals;

const QString kSh = QStringLiteral("/bin/sh");

ProcessOptions within(std::chrono::milliseconds limit) {
    ProcessOptions o;
    o.timeLimit = limit;
    return o;
}

// The shell running one script, waited on for at most waitMs.
ProcessResult sh(QtProcessRunner& runner, const QString& script, ProcessOptions o,
                 int waitMs = 10000) {
    return run(runner.run(kSh, {QStringLiteral("-c"), script}, std::move(o)), waitMs);
}

// A program that started, was killed for its time and came back within a bound.
void expectKilled(const ProcessResult& r, const QElapsedTimer& clock, int withinMs) {
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_LT(clock.elapsed(), withinMs);
}

TEST(QtProcessRunner, CollectsTheExitCodeAndTheOutput) {
    QtProcessRunner runner;
    const ProcessResult r =
        sh(runner, QStringLiteral("printf 'a|b\\n'; echo oops >&2; exit 3"), within(5000ms));
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.standardOutput, "a|b\n");
    EXPECT_EQ(r.standardError, "oops\n");
    EXPECT_FALSE(r.succeeded());
}

TEST(QtProcessRunner, AProgramThatEndsAtOnceHasStarted) {
    QtProcessRunner runner;
    const ProcessResult r = sh(runner, QStringLiteral(":"), within(5000ms));
    EXPECT_TRUE(r.succeeded());
}

TEST(QtProcessRunner, AMissingProgramIsReportedAtOnceNotAfterTheTimeLimit) {
    QtProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r =
        run(runner.run(QStringLiteral("ovra-no-such-program"), {}, within(60000ms)), 5000);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.succeeded());
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(QtProcessRunner, AProgramOverItsTimeLimitIsKilled) {
    QtProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    expectKilled(sh(runner, QStringLiteral("sleep 20"), within(300ms), 5000), clock, 3000);
}

TEST(QtProcessRunner, TheStallGuardSparesASteadyProgramAndEndsOneThatFallsSilent) {
    QtProcessRunner runner;
    ProcessOptions o;
    o.stallLimit = 1000ms;
    // A line every 150 ms for three times the limit: never silent for the limit (a busy
    // machine may stretch a gap, not by seven times), so it runs to its end.
    QElapsedTimer clock;
    clock.start();
    const ProcessResult steady =
        sh(runner,
           QStringLiteral("i=0; while [ $i -lt 20 ]; do echo $i; i=$((i+1)); sleep 0.15; done"), o);
    EXPECT_TRUE(steady.succeeded());
    EXPECT_GT(clock.elapsed(), 2800);
    EXPECT_EQ(steady.standardOutput.count('\n'), 20);

    // One line, then silence: killed a stall limit after that line. Writing to the error
    // stream is no sign of life.
    clock.start();
    expectKilled(
        sh(runner, QStringLiteral("echo started; while :; do echo busy >&2; sleep 0.1; done"), o),
        clock, 5000);
}

TEST(QtProcessRunner, EnvironmentValuesReachTheProgramAsData) {
    QtProcessRunner runner;
    ProcessOptions o;
    o.timeLimit = 5000ms;
    const QString value = QStringLiteral("C:\\Users\\N’Goran\\'; exit 7; '$(id)");
    o.environment = {{QStringLiteral("OVRA_TEST_VALUE"), value}};
    const ProcessResult r =
        sh(runner, QStringLiteral("printf '%s' \"$OVRA_TEST_VALUE\"; printf '|%s' \"$PATH\""), o);
    EXPECT_TRUE(r.succeeded());
    // Added to the application's own environment, not in place of it.
    EXPECT_EQ(QString::fromUtf8(r.standardOutput),
              value + u'|' + QString::fromLocal8Bit(qgetenv("PATH")));
}

} // namespace
