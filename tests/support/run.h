#pragma once

// Running coroutines to their end inside a test, with a time limit instead of a hang.

#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace ovra::test {

class TaskTimeout : public std::runtime_error {
public:
    TaskTimeout()
        : std::runtime_error("task did not finish in time") {}
};

namespace detail {
// Shared with the driving coroutine, which may outlive a timed-out run().
template <class T>
struct RunState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace(true);
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace detail

// Runs the event loop until the task ends; rethrows its error; throws TaskTimeout after
// `timeoutMs` (the task is then abandoned).
template <class T>
T run(QCoro::Task<T> task, int timeoutMs = 10000) {
    auto state = std::make_shared<detail::RunState<T>>();
    QEventLoop loop;
    state->loop = &loop;
    (void)detail::drive(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        throw TaskTimeout();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// One round of the event loop as the application's own would turn it. Outside a running loop
// Qt keeps what was disposed of from the test's own calls (a click sent straight to a widget)
// until a loop runs; the application's loop would have deleted it, so this round does too.
namespace detail {
inline void turnEventLoop(int maxMs = -1) {
    if (maxMs < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace detail

// Runs the event loop until `pred` holds or the time runs out; returns whether it held.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        detail::turnEventLoop(5);
    }
    return true;
}

// Lets queued events (deferred disposals, zero timers) run.
inline void drainEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i)
        detail::turnEventLoop();
}

} // namespace ovra::test
