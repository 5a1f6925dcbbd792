#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests of the REST client: each route answers
// with a status and body, after a delay, or not at all (the connection dropped, or left hanging).
// It records every request. It runs on its own thread, so a test can block on the client side.

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>

namespace ovra::test {

struct RecordedRequest {
    QByteArray method;
    QString path;                         // below the base path ("/ops/me" for "/v1/ops/me")
    QString query;                        // raw, without "?"
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
};

struct StubReply {
    enum class Mode { answer, drop, hang };
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    Mode mode = Mode::answer;

    static StubReply json(int status, const QByteArray& body, int delayMs = 0) {
        StubReply r;
        r.status = status;
        r.body = body;
        r.delayMs = delayMs;
        return r;
    }
    static StubReply error(int status, const QByteArray& code, const QByteArray& title) {
        return json(status, "{\"code\":\"" + code + "\",\"title\":\"" + title + "\"}");
    }
    // The connection is closed without a byte of answer.
    static StubReply drop(int delayMs = 0) {
        StubReply r;
        r.mode = Mode::drop;
        r.delayMs = delayMs;
        return r;
    }
    // No answer ever comes; the connection stays open.
    static StubReply hang() {
        StubReply r;
        r.mode = Mode::hang;
        return r;
    }
};

class StubServer {
public:
    using Handler = std::function<StubReply(const RecordedRequest&)>;

    StubServer();
    ~StubServer();
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;

    quint16 port() const { return m_port; }
    QString origin() const; // "http://127.0.0.1:PORT"
    QString baseUrl() const { return origin() + QStringLiteral("/v1"); }

    // Routes match the method and the path below "/v1" exactly. Handlers run on the server's
    // thread. The last route set for a method and path wins.
    void route(const QByteArray& method, const QString& path, Handler handler);
    void route(const QByteArray& method, const QString& path, StubReply reply);
    // Replies given one after the other; the last one repeats.
    void sequence(const QByteArray& method, const QString& path, QList<StubReply> replies);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const;
    void clearRequests();
    // Runs the caller's event loop until `n` requests were recorded; false on time-out.
    bool waitForRequests(int n, int timeoutMs = 5000) const;

private:
    friend class StubWorker;
    Handler handlerFor(const QByteArray& method, const QString& path) const;
    void record(const RecordedRequest& r);

    mutable QMutex m_mutex;
    QMap<QPair<QByteArray, QString>, Handler> m_routes;
    std::vector<RecordedRequest> m_requests;
    QThread m_thread;
    class StubWorker* m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace ovra::test
