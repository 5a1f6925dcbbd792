#pragma once

// The only road to the central server. Every call adds the device identifier and the bearer
// token, renews the tokens once on a 401, reports whether the server answered, and fails with
// an ApiError only. No change is ever sent twice behind its caller's back, no call follows a
// redirect, and every one ends within its deadline.

#include "core/api/api_error.h"
#include "core/api/device_store.h"
#include "core/api/token_store.h"
#include "core/api/transfer.h"
#include "core/api/turn_queue.h"
#include "core/json.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The longest an exchange with the server may take, from its start to the last byte of its
// answer, whatever the pace of that answer.
inline constexpr std::chrono::seconds kCallDeadline{60};
// The same for an upload (a proof photo), which may crawl on a weak mobile line.
inline constexpr std::chrono::seconds kUploadDeadline{300};

struct ApiConfig {
    QString baseUrl = QStringLiteral(OVRA_API_BASE_URL); // ends in "/v1"; paths are appended
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds receiveTimeout{30'000};
    std::chrono::milliseconds callDeadline{kCallDeadline};
    std::chrono::milliseconds uploadDeadline{kUploadDeadline};
    bool operator==(const ApiConfig&) const = default;
};

// An answer read as the caller asked, with its bytes exactly as they came.
template <class T>
struct Received {
    T value;
    QByteArray bytes;
};

// Query parameters in the order they are sent; values as their text.
using Query = QList<QPair<QString, QString>>;

// A request body: an ordered JSON value written once, or JSON text already written. The
// default is no body at all.
class Body {
public:
    Body() = default;
    Body(const json::Ordered& value)
        : m_json(value.toJson()) {}
    Body(QByteArray jsonText)
        : m_json(std::move(jsonText)) {}
    bool isPresent() const { return !m_json.isNull(); }
    const QByteArray& json() const { return m_json; }

private:
    QByteArray m_json; // null: no body
};

class ApiClient {
public:
    ApiClient(std::shared_ptr<DeviceStore> devices, std::shared_ptr<TokenStore> tokens,
              ApiConfig config = {});
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;
    ~ApiClient();

    // Ends the calls of every client still alive and their network access. Called before the
    // application object goes: Qt's network thread must not outlive it, and a call still
    // running then (its screen long gone) would keep its client, and that thread, alive.
    // The calls fail as unanswered; any later call fails the same way, without the network.
    static void closeAll();

    // The answer is read as the caller asks: QJsonValue (any value), QJsonObject, QJsonArray,
    // QByteArray (any success, its body as it came), or void: the answer is not read, and any
    // success (204,
    // "{}", "[]", text) is one. An answer of another shape, or none where a value is asked
    // for, fails with "UNKNOWN" (the call may have been carried out).
    template <class T = QJsonValue>
    QCoro::Task<T> get(QString path, Query query = {}) {
        return as<T>(perform(call("GET", std::move(path), std::move(query)), shapeOf<T>()));
    }
    // As get, with the answer's bytes as the server sent them (what the read cache keeps).
    template <class T = QJsonValue>
    QCoro::Task<Received<T>> getReceived(QString path, Query query = {}) {
        return received<T>(perform(call("GET", std::move(path), std::move(query)), shapeOf<T>()));
    }
    // Sends "Idempotency-Key" when a key is given.
    template <class T = QJsonValue>
    QCoro::Task<T> post(QString path, Body body = {},
                        std::optional<QString> idempotencyKey = std::nullopt) {
        Call c = call("POST", std::move(path), {}, body);
        if (idempotencyKey)
            c.idempotencyKey = idempotencyKey->toUtf8();
        return as<T>(perform(std::move(c), shapeOf<T>()));
    }
    template <class T = QJsonValue>
    QCoro::Task<T> patch(QString path, Body body) {
        return as<T>(perform(call("PATCH", std::move(path), {}, body), shapeOf<T>()));
    }
    template <class T = QJsonValue>
    QCoro::Task<T> put(QString path, Body body) {
        return as<T>(perform(call("PUT", std::move(path), {}, body), shapeOf<T>()));
    }
    // DELETE without body; the answer is ignored.
    QCoro::Task<> del(QString path);
    // The answer's bytes as they came.
    QCoro::Task<QByteArray> getBytes(QString path);
    // PUT of exactly these bytes as "image/jpeg". No caller uses the answer: any success is
    // one, whatever its body.
    QCoro::Task<> putBytes(QString path, QByteArray bytes);

    // Called after every call: true when the server answered (success or error answer),
    // false when no answer came; not called when the answer could not be read as the
    // server's (a page of a captive portal or a proxy, an answer over the size cap, a
    // redirect), which tells nothing of the server.
    void setOnReachable(std::function<void(bool)> callback) { m_onReachable = std::move(callback); }
    // Called when the tokens could not be renewed after a 401.
    void setOnUnauthorized(std::function<void()> callback) {
        m_onUnauthorized = std::move(callback);
    }

    const QString& baseUrl() const { return m_config.baseUrl; }

private:
    enum class Shape { nothing, any, object, array, bytes };
    struct Call {
        QByteArray verb;
        QString path;
        Query query;
        QByteArray body; // null: no body; shared, so the repeat sends the same bytes
        QByteArray contentType;
        QByteArray idempotencyKey;
        QByteArray authorization; // set on the repeat after a renewal
        bool upload = false;      // runs under the upload deadline
    };
    struct Answer {
        QByteArray bytes;
        QJsonValue json;
    };

    static Call call(QByteArray verb, QString path, Query query = {}, const Body& body = {});

    template <class T>
    static constexpr Shape shapeOf() {
        if constexpr (std::is_void_v<T>)
            return Shape::nothing;
        else if constexpr (std::is_same_v<T, QJsonValue>)
            return Shape::any;
        else if constexpr (std::is_same_v<T, QJsonObject>)
            return Shape::object;
        else if constexpr (std::is_same_v<T, QJsonArray>)
            return Shape::array;
        else if constexpr (std::is_same_v<T, QByteArray>)
            return Shape::bytes;
        else
            static_assert(std::is_void_v<T>,
                          "ask for QJsonValue, QJsonObject, QJsonArray, QByteArray or void");
    }
    template <class T>
    static T read(Answer& a) {
        if constexpr (std::is_same_v<T, QJsonValue>)
            return std::move(a.json);
        else if constexpr (std::is_same_v<T, QJsonObject>)
            return a.json.toObject();
        else if constexpr (std::is_same_v<T, QByteArray>)
            return std::move(a.bytes);
        else
            return a.json.toArray();
    }
    template <class T>
    static QCoro::Task<Received<T>> received(QCoro::Task<Answer> pending) {
        Answer a = co_await std::move(pending);
        Received<T> out;
        out.value = read<T>(a);
        out.bytes = std::move(a.bytes);
        co_return out;
    }
    template <class T>
    static QCoro::Task<T> as(QCoro::Task<Answer> pending) {
        if constexpr (std::is_void_v<T>) {
            // Awaited once: in a template, clang-tidy 14 sees co_await's operand twice.
            // NOLINTNEXTLINE(bugprone-use-after-move)
            co_await std::move(pending);
        } else {
            Answer a = co_await std::move(pending);
            T value = read<T>(a);
            co_return value;
        }
    }

    // The outcome of one call as its caller sees it (reachability reported, failures mapped).
    QCoro::Task<Answer> perform(Call call, Shape shape);
    // The request, its error hook and, after a renewal, its one repeat.
    QCoro::Task<api_detail::Exchange> dispatch(Call call);
    // The request hook, then the exchange.
    QCoro::Task<api_detail::Exchange> send(const Call& call);
    QCoro::Task<bool> renewTokens();
    QUrl urlFor(const QString& path, const Query& query) const;
    void reportReachable(bool reachable);

    std::shared_ptr<DeviceStore> m_devices;
    std::shared_ptr<TokenStore> m_tokens;
    ApiConfig m_config;
    api_detail::Watchdog m_watchdog; // the renewal's time-outs are the same
    // None once closed.
    std::unique_ptr<QNetworkAccessManager> m_http;
    // What work on the thread pool reports back to: its result is dropped with the client.
    QObject m_alive;
    api_detail::TurnQueue m_requestHook;
    api_detail::TurnQueue m_errorHook;
    std::function<void(bool)> m_onReachable;
    std::function<void()> m_onUnauthorized;
};

// A new random UUID (version 4): the key that makes a sale or a collection safe to repeat.
QString newIdempotencyKey();

} // namespace ovra
