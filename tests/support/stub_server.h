#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests of the REST client: each route answers
// with a status and body, after a delay, or not at all (the connection dropped, or left hanging);
// an answer may trickle in piece by piece, or be a generated body of any size. It records every
// request. It runs on its own thread, so a test can block on the client side.

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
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
    // A trickle: the body goes out `pieceBytes` at a time, one piece every `pieceMs`.
    int pieceMs = 0;
    int pieceBytes = 1;
    // A generated body of this many bytes, {"name":"xxx…"}, written as fast as the client reads;
    // `body` is then ignored.
    qint64 generatedBytes = 0;
    // False: no Content-Length; the body ends when the server closes the connection.
    bool declareLength = true;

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
    // A redirect to `location`, with a body of its own that a client must not read as an error.
    static StubReply redirect(int status, const QByteArray& location) {
        StubReply r = error(status, "MOVED", "Ailleurs");
        r.headers.append({"Location", location});
        return r;
    }
    // A 200 whose body, of declared length, comes `pieceBytes` every `pieceMs`.
    static StubReply trickle(const QByteArray& body, int pieceMs, int pieceBytes = 1) {
        StubReply r = json(200, body);
        r.pieceMs = pieceMs;
        r.pieceBytes = pieceBytes;
        return r;
    }
    // A 200 with a well-formed JSON object of `bytes` bytes.
    static StubReply huge(qint64 bytes, bool declareLength = true) {
        StubReply r;
        r.generatedBytes = bytes;
        r.declareLength = declareLength;
        return r;
    }
};

// Successes whose body a caller that does not use the answer must not mind: none (204), an
// empty object, an empty list, a word of text.
inline std::vector<std::pair<const char*, StubReply>> bodiesOfNoUse() {
    StubReply text = StubReply::json(200, "ok");
    text.contentType = "text/plain; charset=utf-8";
    return {{"204", StubReply::json(204, "")},
            {"{}", StubReply::json(200, "{}")},
            {"[]", StubReply::json(201, "[]")},
            {"text", text}};
}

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
    // Every byte the server has written to its connections so far, headers included.
    qint64 bytesSent() const { return m_bytesSent; }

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
    std::atomic<qint64> m_bytesSent{0};
};

} // namespace ovra::test
