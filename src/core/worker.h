#pragma once

// Work that would hold the UI thread for long (reading a long answer, turning thousands of rows
// into records) runs on Qt's thread pool. The coroutine that waits resumes on the thread of its
// context object, and never once that object is gone, as a call whose reply went with its
// client never resumes.

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorotask.h>

namespace ovra {

namespace worker_detail {

// What the work gave: its value, or what it threw, to be thrown again on the waiting thread.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};

template <class T>
class Awaiter {
public:
    Awaiter(QObject* context, QFuture<Outcome<T>> future)
        : m_context(context)
        , m_future(std::move(future)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // The watcher goes with its context, and the resumption with it.
        auto* watcher = new QFutureWatcher<Outcome<T>>(m_context);
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher,
            [h, watcher] {
                watcher->deleteLater();
                h.resume();
            },
            Qt::SingleShotConnection);
        watcher->setFuture(m_future);
    }
    Outcome<T> await_resume() { return m_future.takeResult(); }

private:
    QObject* m_context;
    QFuture<Outcome<T>> m_future;
};

} // namespace worker_detail

// Runs `work` on the thread pool and returns what it returns, or throws what it threw. `work`
// must own what it reads (capture by value): the caller may be gone when it runs.
template <class F>
QCoro::Task<std::invoke_result_t<F&>> onWorker(QObject* context, F work) {
    using T = std::invoke_result_t<F&>;
    using Outcome = worker_detail::Outcome<T>;
    // Named first: GCC 12 destroys a lambda's captures twice when the lambda is a temporary of
    // a co_await expression.
    auto guarded = [work = std::move(work)]() mutable -> Outcome {
        Outcome out;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(guarded));
    Outcome out = co_await worker_detail::Awaiter<T>(context, std::move(future));
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*out.value);
}

} // namespace ovra
