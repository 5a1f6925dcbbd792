/*
 * Checks in which order coroutines get through a turn queue. Each awaits next() and keeps the
 * result in a local; the turn lasts as long as that local and passes on when it is destroyed. The
 * steps go to a log or a counter compared at the end, when the queue must be idle again.
 */
#include "core/api/turn_queue.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <qcoro/qcorotimer.h>

using namespace ovra::api_detail;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

TEST(TurnQueue, OneAtATimeInOrderOfArrival) {
    TurnQueue queue;
    QStringList log;
    auto late = [&]() -> QCoro::Task<> {
        const auto turn = co_await queue.next();
        log << QStringLiteral("late");
    };
    auto worker = [&](QString name, bool bringNewcomer) -> QCoro::Task<> {
        std::optional<QCoro::Task<>> newcomer;
        {
            // Held across the sleep: if turns overlapped, "b+" would appear before "a-".
            const auto turn = co_await queue.next();
            log << name + u'+';
            co_await QCoro::sleepFor(10ms);
            log << name + u'-';
        }
        // Arrives right as the turn is handed on: it queues behind those already waiting.
        if (bringNewcomer)
            newcomer.emplace(late());
        if (newcomer)
            co_await std::move(*newcomer);
    };
    auto all = [&]() -> QCoro::Task<> {
        // Each task starts at its call: a takes the turn, while b and c are already queued before
        // the first co_await.
        auto a = worker(QStringLiteral("a"), true);
        auto b = worker(QStringLiteral("b"), false);
        auto c = worker(QStringLiteral("c"), false);
        co_await std::move(a);
        co_await std::move(b);
        co_await std::move(c);
    };
    run(all());
    EXPECT_EQ(log, (QStringList{QStringLiteral("a+"), QStringLiteral("a-"), QStringLiteral("b+"),
                                QStringLiteral("b-"), QStringLiteral("c+"), QStringLiteral("c-"),
                                QStringLiteral("late")}));
    EXPECT_TRUE(queue.isIdle());
}

TEST(TurnQueue, AFreeQueueLetsThroughAtOnce) {
    TurnQueue queue;
    int entered = 0;
    auto pass = [&]() -> QCoro::Task<> {
        const auto turn = co_await queue.next();
        ++entered;
    };
    // No event loop needed: nobody waits.
    for (int i = 0; i < 3; ++i)
        (void)pass();
    // Each pass gives its turn back on ending; if it didn't, the second would wait and the count
    // would stay at 1.
    EXPECT_EQ(entered, 3);
    EXPECT_TRUE(queue.isIdle());
}

} // namespace
