#pragma once

// One call that moves money or cargo (a sale, a collection, an expense, the drawer, a parcel,
// the hold, a new departure), as it first went out. An answer can leave its outcome unknown
// (ApiError::mayHaveCommitted): the server may hold it. Until an answer settles it, the call
// stays this one attempt: the same path, the same bytes, the same key, whatever the screen
// shows or the agent edits meanwhile, so that the server never records one thing while the
// agent took another. A call the server recognises when it comes again (by its idempotency key,
// or by client ids it keeps) may go again as it is; one it cannot recognise goes again only once
// the screen has read what the server holds and seen that it is not there.

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/json.h"
#include "core/logging.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

class Attempt {
public:
    // Whether the server knows the call when it comes again.
    enum class Replay {
        recognised,   // by its idempotency key or the client ids of its body
        unrecognised, // not at all: a second one would be recorded a second time
    };

    // A POST of `body` to `path`, written now and never again.
    Attempt(QString path, const json::Ordered& body, std::optional<QString> idempotencyKey,
            Replay replay);

    const QString& path() const { return m_path; }
    const QByteArray& body() const { return m_body; }
    const std::optional<QString>& idempotencyKey() const { return m_key; }
    bool recognised() const { return m_replay == Replay::recognised; }

    // Posts it, its answer read as ApiClient::post reads it (void: not read).
    template <class T>
    QCoro::Task<T> post(ApiClient& api) const {
        return api.post<T>(m_path, Body(m_body), m_key);
    }

    // Posts it and reads the answer into records with `read`. A success whose answer `read`
    // cannot take is an unknown outcome too: it fails as unreadableAnswer() does.
    template <class R, class J, class Read>
    QCoro::Task<R> send(ApiClient& api, Read read) const {
        const J answer = co_await post<J>(api);
        std::optional<R> records;
        try {
            records.emplace(read(answer));
        } catch (const FormatError& e) {
            throw unreadableAnswer(e);
        }
        co_return std::move(*records);
    }

    // The failure of a success that could not be read: "UNKNOWN", as for an answer that is no
    // JSON, so that ApiError::mayHaveCommitted holds.
    static ApiError unreadableAnswer(const FormatError& e);

    bool operator==(const Attempt&) const = default;

private:
    QString m_path;
    QByteArray m_body;
    std::optional<QString> m_key;
    Replay m_replay;
};

// Where a screen's operation stands between its first send and the answer that settles it.
enum class AttemptState {
    sending,  // on its way
    unknown,  // its answer left it unknown: the server may hold it
    checking, // (unrecognised) reading what the server holds to see whether it is there
};

// A screen's one operation from its first send to the answer that settles it: what the screen
// shows of it (`Sent`: the form as it went, the amount) and its attempt. Empty between
// operations. While it is unresolved the screen shows `sent()` read-only and its one action
// either sends the same attempt again (mayResend) or reads what the server holds (mustCheck).
template <class Sent>
class PendingAttempt {
public:
    bool isEmpty() const { return !m_value; }
    // Its outcome is unknown (or being checked): what was sent stays as it was.
    bool unresolved() const { return m_value && m_value->state != AttemptState::sending; }
    bool sending() const { return m_value && m_value->state == AttemptState::sending; }
    // Unresolved, or sent again after its outcome was unknown: what the screen shows of it.
    bool shown() const {
        return m_value && (m_value->state != AttemptState::sending || m_value->again);
    }
    AttemptState state() const { return m_value->state; }
    const Sent& sent() const { return m_value->sent; }
    const Attempt& attempt() const { return m_value->attempt; }
    // Unknown, and the server would know it again: the one action sends it again as it is.
    bool mayResend() const {
        return m_value && m_value->state == AttemptState::unknown && m_value->attempt.recognised();
    }
    // Unknown, and the server would record it again: the one action reads what it holds.
    bool mustCheck() const {
        return m_value && m_value->state == AttemptState::unknown && !m_value->attempt.recognised();
    }

    // A new operation, fixed from here on; on its way.
    void start(Sent sent, Attempt attempt) {
        m_value.emplace(Value{std::move(sent), std::move(attempt), AttemptState::sending, false});
    }
    // The unresolved one goes again, unchanged.
    void resend() {
        m_value->state = AttemptState::sending;
        m_value->again = true;
    }
    void checking() { m_value->state = AttemptState::checking; }
    // What the server holds could not be read: still unknown.
    void uncheckable() { m_value->state = AttemptState::unknown; }
    // A failure of the call: one that leaves the outcome unknown keeps the attempt (true);
    // a refusal settles it (false).
    bool failed(const ApiError& e) {
        if (e.mayHaveCommitted()) {
            m_value->state = AttemptState::unknown;
            return true;
        }
        m_value.reset();
        return false;
    }
    // A failure that is not the server's answer: nothing is known of the outcome.
    void failedUnexpectedly() { m_value->state = AttemptState::unknown; }
    // A success, a refusal, or a check that found it there or not: the next operation is a new
    // one.
    void settle() { m_value.reset(); }

private:
    struct Value {
        Sent sent;
        Attempt attempt;
        AttemptState state;
        bool again; // sent more than once
    };
    std::optional<Value> m_value;
};

// What one send of a screen's attempt came to.
template <class R>
struct SendOutcome {
    using Answer = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    bool gone = false;             // the screen went meanwhile: nothing of it may be touched
    std::optional<Answer> answer;  // a success: the attempt is settled
    std::optional<ApiError> error; // a refusal (the attempt is settled) or an unknown outcome
    bool unknown = false;          // the outcome is unknown: the attempt stays unresolved
};

// Sends the attempt `pending` holds, `pending` being a member of `owner`, with `send` (which
// posts the attempt it is given and reads the answer). A success or a refusal settles the
// attempt; an outcome left unknown keeps it; a failure that is not the server's leaves it
// unknown and is thrown. Once `owner` is gone nothing of it is touched.
template <class R, class Sent, class Send>
QCoro::Task<SendOutcome<R>> sendAttempt(QPointer<QObject> owner, PendingAttempt<Sent>& pending,
                                        Send send) {
    SendOutcome<R> out;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await send(pending.attempt());
            out.answer.emplace();
        } else {
            out.answer.emplace(co_await send(pending.attempt()));
        }
    } catch (const ApiError& e) {
        out.error = e;
    } catch (...) {
        if (owner)
            pending.failedUnexpectedly();
        throw;
    }
    if (!owner) {
        out.gone = true;
        co_return out;
    }
    if (out.error)
        out.unknown = pending.failed(*out.error);
    else
        pending.settle();
    co_return out;
}

// Reads what the server holds with `read` (a call that returns it, or fails) to see whether
// the unresolved attempt of `pending`, a member of `owner`, is there. Read, the attempt is
// settled and what was read comes back; unreadable, the attempt is unknown again (nothing goes
// before another check) and none comes back. Once `owner` is gone nothing of it is touched.
template <class T, class Sent, class Read>
QCoro::Task<std::optional<T>> checkAttempt(QPointer<QObject> owner, PendingAttempt<Sent>& pending,
                                           Read read) {
    std::optional<T> now;
    try {
        now.emplace(co_await read());
    } catch (const ApiError& e) {
        qCWarning(lcApi).noquote() << "what the server holds could not be read:" << e.toString();
    }
    if (!owner)
        co_return std::nullopt;
    if (now)
        pending.settle();
    else
        pending.uncheckable();
    co_return now;
}

} // namespace ovra
