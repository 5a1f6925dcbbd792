// An operation's attempt from its first send to the answer that settles it: each answer either
// keeps it as it went (its outcome is unknown) or settles it, a kept one goes again as it is
// or is checked first by whether the server knows it again, and the screen it belongs to may
// go while it is on its way.

#include "core/api/attempt.h"
#include "core/json.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace ovra;
using namespace Qt::StringLiterals;
using ovra::test::run;

namespace {

// The key goes with the recognised kind only, as it is what lets a server know a repeated request
// again. The body adds b before a, so a writer that sorted its fields would be caught.
Attempt attemptOf(Attempt::Replay replay) {
    return Attempt(u"/ops/things"_s, json::Ordered::object().add(u"b"_s, 2).add(u"a"_s, 1),
                   replay == Attempt::Replay::recognised ? std::optional(u"key-1"_s) : std::nullopt,
                   replay);
}

TEST(Attempt, ItsBytesAreWrittenOnceInTheOrderGiven) {
    const Attempt a = attemptOf(Attempt::Replay::recognised);
    EXPECT_EQ(a.body(), QByteArray(R"({"b":2,"a":1})"));
    EXPECT_EQ(a.path(), u"/ops/things"_s);
    EXPECT_EQ(a.idempotencyKey(), std::optional(u"key-1"_s));
    EXPECT_TRUE(a.recognised());
    EXPECT_FALSE(attemptOf(Attempt::Replay::unrecognised).recognised());
}

struct Answer {
    const char* name;
    ApiError error;
    bool unknown;
};

void PrintTo(const Answer& a, std::ostream* os) {
    *os << a.name;
}

class PendingAfter : public testing::TestWithParam<Answer> {};

TEST_P(PendingAfter, AnUnknownOutcomeKeepsItAsItWentAndARefusalSettlesIt) {
    const Answer& answer = GetParam();
    // Whether the attempt is kept depends on the error alone, so both kinds must agree there. The
    // kind matters afterwards, when it decides between sending again and checking first.
    for (const auto replay : {Attempt::Replay::recognised, Attempt::Replay::unrecognised}) {
        PendingAttempt<QString> p;
        EXPECT_TRUE(p.isEmpty());
        p.start(u"Awa Traoré"_s, attemptOf(replay));
        EXPECT_TRUE(p.sending());
        EXPECT_FALSE(p.unresolved());
        // An attempt on its first send is not shown yet. It becomes so once its outcome is
        // unknown.
        EXPECT_FALSE(p.shown());
        EXPECT_EQ(p.failed(answer.error), answer.unknown);
        // The same error is handed in a second time, and the verdict must still match the error's
        // own mayHaveCommitted.
        EXPECT_EQ(p.failed(answer.error), answer.error.mayHaveCommitted()) << "one predicate";
        if (!answer.unknown) {
            EXPECT_TRUE(p.isEmpty()) << "the next operation is a new one";
            continue;
        }
        EXPECT_TRUE(p.unresolved());
        EXPECT_TRUE(p.shown());
        EXPECT_EQ(p.sent(), u"Awa Traoré"_s);
        // Compared by value with a freshly built attempt, so path, bytes, key and kind must all
        // have survived the failure.
        EXPECT_EQ(p.attempt(), attemptOf(replay));
        EXPECT_EQ(p.mayResend(), replay == Attempt::Replay::recognised);
        EXPECT_EQ(p.mustCheck(), replay == Attempt::Replay::unrecognised);
        p.resend();
        // Unlike the first send, a resend is sending and shown at once.
        EXPECT_TRUE(p.sending());
        EXPECT_TRUE(p.shown()) << "sent again, it still shows as it went";
        p.settle();
        EXPECT_TRUE(p.isEmpty());
    }
}

// The status does not decide on its own: IDEMPOTENCY_IN_PROGRESS and SEAT_UNAVAILABLE are both
// 409, yet the first leaves the outcome unknown and the second settles it. No answer, a 5xx and an
// unreadable answer all leave open whether the server did the work.
INSTANTIATE_TEST_SUITE_P(
    Answers, PendingAfter,
    testing::Values(Answer{"noAnswer", ApiError::network(), true},
                    Answer{"serverError", ApiError(u"INTERNAL_ERROR"_s, 500), true},
                    Answer{"badGateway", ApiError(u"BAD_GATEWAY"_s, 502), true},
                    Answer{"unreadable",
                           Attempt::unreadableAnswer(FormatError(u"seat"_s, u"no JSON"_s)), true},
                    Answer{"inProgress", ApiError(u"IDEMPOTENCY_IN_PROGRESS"_s, 409), true},
                    Answer{"closedDrawer", ApiError(u"NO_OPEN_CASH_SESSION"_s, 409), false},
                    Answer{"invalid", ApiError(u"VALIDATION_FAILED"_s, 422), false},
                    Answer{"seatTaken", ApiError(u"SEAT_UNAVAILABLE"_s, 409), false}),
    [](const testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// Suspends for 20 ms before answering, so the send really is in flight and other events can run in
// between.
QCoro::Task<int> answerLater(Attempt) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    co_await timer;
    co_return 7;
}

// The co_await makes this a coroutine, so the exception is kept in the task and rethrown where the
// task is awaited, not at the call.
QCoro::Task<int> refuseLater(Attempt) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    co_await timer;
    throw ApiError(u"INTERNAL_ERROR"_s, 500);
}

TEST(SendAttempt, SettlesOnAnAnswerAndKeepsOnAnUnknownOutcome) {
    QObject owner;
    PendingAttempt<QString> p;
    p.start(u"x"_s, attemptOf(Attempt::Replay::recognised));
    const SendOutcome<int> ok = run(sendAttempt<int>(&owner, p, answerLater));
    EXPECT_FALSE(ok.gone);
    EXPECT_EQ(ok.answer, 7);
    EXPECT_TRUE(p.isEmpty());

    // The same PendingAttempt can start again because the answer before emptied it.
    p.start(u"x"_s, attemptOf(Attempt::Replay::recognised));
    const SendOutcome<int> lost = run(sendAttempt<int>(&owner, p, refuseLater));
    EXPECT_FALSE(lost.answer);
    EXPECT_TRUE(lost.unknown);
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->code(), u"INTERNAL_ERROR"_s);
    // The attempt has a key, so after a 500 it may go again as it is.
    EXPECT_TRUE(p.mayResend());
}

TEST(SendAttempt, AnOwnerGoneMeanwhileIsNotTouched) {
    auto* owner = new QObject;
    PendingAttempt<QString> p;
    p.start(u"x"_s, attemptOf(Attempt::Replay::recognised));
    // 5 ms falls well inside the 20 ms of refuseLater, so the owner is deleted while the send is
    // suspended.
    QTimer::singleShot(5, [owner] { delete owner; });
    const SendOutcome<int> out = run(sendAttempt<int>(owner, p, refuseLater));
    EXPECT_TRUE(out.gone);
    // p lives on this test's stack and not in the owner, which is why its state can still be read.
    // The late 500 was not applied to it, otherwise it would be unresolved instead of sending.
    EXPECT_TRUE(p.sending()) << "left as it was";
}

} // namespace
