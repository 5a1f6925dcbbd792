/*
 * Runs callables through onWorker and checks where they execute, how their result or exception
 * gets back to the awaiting coroutine, and that nothing comes back once the context object is
 * destroyed. Each case wraps the call in a small coroutine that run drives to its end, except the
 * last, which holds the work at a semaphore to fix the order of events.
 */
#include "core/worker.h"
#include "support/run.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

using ovra::onWorker;
using ovra::test::drainEvents;
using ovra::test::run;
using ovra::test::waitUntil;

namespace {

class WorkerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TEST(Worker, RunsOffTheCallersThreadAndResumesOnIt) {
    QObject context;
    QThread* caller = QThread::currentThread();
    QThread* ranOn = nullptr;
    QThread* resumedOn = nullptr;
    auto task = [&]() -> QCoro::Task<QString> {
        auto work = [&ranOn] {
            ranOn = QThread::currentThread();
            return QStringLiteral("read");
        };
        QString value = co_await onWorker(&context, std::move(work));
        resumedOn = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(run(task()), QStringLiteral("read"));
    EXPECT_NE(ranOn, nullptr);
    EXPECT_NE(ranOn, caller);
    EXPECT_EQ(resumedOn, caller);
}

TEST(Worker, WhatTheWorkThrowsIsThrownToTheCallerAsItWas) {
    QObject context;
    auto failing = [&] { return onWorker(&context, []() -> int { throw WorkerFailure("bad"); }); };
    EXPECT_THROW(run(failing()), WorkerFailure);

    auto voidFailing = [&]() -> QCoro::Task<> {
        // The lambda returns nothing, so this takes the void path, where an exception is the only
        // outcome to carry back.
        co_await onWorker(&context, [] { throw WorkerFailure("void"); });
    };
    EXPECT_THROW(run(voidFailing()), WorkerFailure);
}

TEST(Worker, AResultThatOnlyMovesComesBackWhole) {
    QObject context;
    auto task = [&]() -> QCoro::Task<int> {
        // A unique_ptr cannot be copied, so this compiles only if the result is moved at each
        // step.
        auto work = [] { return std::make_unique<int>(42); };
        std::unique_ptr<int> value = co_await onWorker(&context, std::move(work));
        co_return *value;
    };
    EXPECT_EQ(run(task()), 42);
}

// A screen or client gone while its work runs is never called back.
TEST(Worker, NeverResumesOnceItsContextIsGone) {
    auto context = std::make_unique<QObject>();
    auto gate = std::make_shared<QSemaphore>();
    // The work holds these by value, so they outlive the test body if it returns early.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool resumed = false;
    auto task = [&]() -> QCoro::Task<> {
        auto work = [gate, finished] {
            gate->acquire();
            finished->store(true);
            return 1;
        };
        co_await onWorker(context.get(), std::move(work));
        resumed = true;
    };
    // A QCoro task starts at once, so context.get() is read before the reset below; the closed
    // gate keeps the work from ending first.
    QCoro::Task<> pending = task();
    context.reset();
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return finished->load(); }));
    drainEvents();
    // The flag is set before the work returns, so a late callback gets this time to show up.
    QThread::msleep(20);
    drainEvents();
    EXPECT_FALSE(resumed);
}

} // namespace
