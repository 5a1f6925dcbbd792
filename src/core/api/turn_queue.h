#pragma once

#include <coroutine>
#include <deque>
#include <utility>

#include <QObject>

namespace ovra::api_detail {

// Lets coroutines through one at a time, in the order they arrived. The next one is resumed
// from the event loop, never inside the previous one's stack, so a long queue cannot nest.
class TurnQueue {
public:
    TurnQueue() = default;
    TurnQueue(const TurnQueue&) = delete;
    TurnQueue& operator=(const TurnQueue&) = delete;

    // Held while a coroutine has its turn; passes the turn on when destroyed.
    class Turn {
    public:
        explicit Turn(TurnQueue* queue)
            : m_queue(queue) {}
        Turn(Turn&& other) noexcept
            : m_queue(std::exchange(other.m_queue, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (m_queue)
                m_queue->passOn();
        }

    private:
        TurnQueue* m_queue;
    };

    struct Awaiter {
        TurnQueue* queue;
        bool await_ready() noexcept {
            if (queue->m_held)
                return false;
            queue->m_held = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { queue->m_waiting.push_back(h); }
        Turn await_resume() noexcept { return Turn(queue); }
    };

    // co_await next() gives a Turn once every earlier arrival has released its own.
    Awaiter next() { return Awaiter{this}; }
    bool isIdle() const { return !m_held; }

private:
    void passOn() {
        if (m_waiting.empty()) {
            m_held = false;
            return;
        }
        // The turn goes straight to the next waiter: a newcomer meanwhile queues behind it.
        std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QMetaObject::invokeMethod(
            &m_context, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool m_held = false;
    std::deque<std::coroutine_handle<>> m_waiting;
    QObject m_context; // queued resumptions die with the queue
};

} // namespace ovra::api_detail
