#pragma once

// One result handed from a worker thread to a coroutine that awaits it on the thread that made
// the handoff. The worker delivers once; the awaiting coroutine resumes from its own thread's
// event loop, never from the worker. (QFuture with a QFutureWatcher does the same, but a result
// delivered while the watcher is being set up can leave the watcher's teardown waiting forever.)

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QObject>

namespace ovra {

template <class T>
class Handoff : public std::enable_shared_from_this<Handoff<T>> {
public:
    // Made on the thread that will await it.
    static std::shared_ptr<Handoff> make() { return std::shared_ptr<Handoff>(new Handoff()); }
    ~Handoff() { m_home->deleteLater(); }

    // From any thread, once.
    void deliver(T value) {
        std::coroutine_handle<> waiting;
        {
            std::lock_guard lock(m_mutex);
            m_value = std::move(value);
            waiting = std::exchange(m_waiting, {});
        }
        if (waiting)
            QMetaObject::invokeMethod(
                m_home, [waiting, keep = this->shared_from_this()] { waiting.resume(); },
                Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<Handoff> handoff;
        bool await_ready() {
            std::lock_guard lock(handoff->m_mutex);
            return handoff->m_value.has_value();
        }
        bool await_suspend(std::coroutine_handle<> h) {
            std::lock_guard lock(handoff->m_mutex);
            if (handoff->m_value)
                return false;
            handoff->m_waiting = h;
            return true;
        }
        T await_resume() {
            std::lock_guard lock(handoff->m_mutex);
            return *handoff->m_value;
        }
    };
    // The result, once delivered; awaited on the thread that made the handoff.
    Awaiter result() { return Awaiter{this->shared_from_this()}; }

private:
    Handoff()
        : m_home(new QObject) {}
    QObject* m_home; // lives on the awaiting thread: resumptions are queued to it
    std::mutex m_mutex;
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiting;
};

} // namespace ovra
