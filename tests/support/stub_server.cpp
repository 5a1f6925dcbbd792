/*
 * Answers HTTP requests from a table of handlers and keeps a journal of them, with the sockets on
 * one thread and the test on another. The worker collects bytes per connection, parse() cuts out
 * one request, records it, looks up its handler and writes the reply, and finish() frees the
 * connection for the next request or closes it. Routes and journal are shared by both threads
 * under m_mutex, the byte count is atomic, and the sockets are touched on the worker's thread.
 */
#include "support/stub_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace ovra::test {

namespace {
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}
// The pieces of a generated body: {"name":"xxx…"} of exactly `total` bytes.
std::function<QByteArray(qint64)> generated(qint64 total) {
    static const QByteArray prefix = R"({"name":")";
    static const QByteArray suffix = R"("})";
    auto pos = std::make_shared<qint64>(0);
    return [pos, total](qint64 max) {
        const qint64 from = *pos;
        const qint64 n = std::min(max, total - from);
        QByteArray out(n, 'x');
        for (qint64 p = from; p < std::min<qint64>(from + n, prefix.size()); ++p)
            out[p - from] = prefix[p];
        const qint64 tail = total - suffix.size();
        for (qint64 p = std::max(from, tail); p < from + n; ++p)
            out[p - from] = suffix[p - tail];
        *pos += n;
        return out;
    };
}

// The pieces of a body given whole.
std::function<QByteArray(qint64)> pieces(QByteArray body) {
    // Same contract as generated(): a position shared between copies, and an empty array once the
    // body is used up.
    auto pos = std::make_shared<qint64>(0);
    return [pos, body](qint64 max) {
        QByteArray out = body.mid(*pos, max);
        *pos += out.size();
        return out;
    };
}

} // namespace

// Lives on the server's thread once moved there; listen() and shutdown() are invoked on that
// thread, because Qt sockets must be used from the thread they belong to.
class StubWorker : public QObject {
public:
    explicit StubWorker(StubServer* owner)
        : m_owner(owner)
        , m_server(new QTcpServer(this)) {}

    quint16 listen() {
        connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        // Port 0 lets the system pick a free port, which serverPort() then tells.
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }
    void shutdown() {
        m_server->close();
        for (QTcpSocket* s : findChildren<QTcpSocket*>())
            s->abort();
    }

private:
    void accept() {
        // One newConnection signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            // One buffer per connection, kept between reads: a request may arrive in several
            // parts, and the bytes after it belong to the next one.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                parse(socket, *buffer);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::bytesWritten, this,
                    [this](qint64 n) { m_owner->m_bytesSent += n; });
        }
    }

    // After the whole answer: the connection serves its next request, or closes.
    void finish(const QPointer<QTcpSocket>& guard, bool close) {
        if (!guard)
            return;
        if (close) {
            // Unlike abort(), this lets the bytes still queued go out before the connection
            // closes.
            guard->disconnectFromHost();
            return;
        }
        guard->setProperty("busy", false);
        // More requests may already wait in the buffer of this connection.
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                Q_EMIT guard->readyRead();
        });
    }

    // Writes the body from `next` one piece every `pieceMs`, or, without a pace, as fast as
    // the client takes it.
    void stream(const QPointer<QTcpSocket>& guard, std::function<QByteArray(qint64)> next,
                int pieceMs, int pieceBytes, bool close) {
        if (pieceMs > 0) {
            // As a child of the socket, the timer dies with it and cannot fire for a lost
            // connection. The first piece waits one interval: 5 bytes by 2 every 100 ms go out at
            // 100, 200 and 300 ms, and the empty piece at 400 ms ends the answer.
            auto* timer = new QTimer(guard);
            timer->setInterval(pieceMs);
            connect(timer, &QTimer::timeout, this, [this, guard, timer, next, pieceBytes, close] {
                const QByteArray piece = next(pieceBytes);
                if (piece.isEmpty()) {
                    timer->deleteLater();
                    return finish(guard, close);
                }
                guard->write(piece);
            });
            timer->start();
            return;
        }
        // Holds the connection's handle where pump, which is copied into that connection, can
        // reach it to disconnect itself.
        auto topUp = std::make_shared<QMetaObject::Connection>();
        auto pump = [this, guard, next, close, topUp] {
            constexpr qint64 kQueued = 256 * 1024;
            // Another 64 KiB piece is queued while fewer than 256 KiB wait, so the queue stays
            // below 320 KiB however large the body; bytesWritten calls pump again as it drains.
            while (guard && guard->state() == QAbstractSocket::ConnectedState &&
                   guard->bytesToWrite() < kQueued) {
                const QByteArray piece = next(64 * 1024);
                if (piece.isEmpty()) {
                    // Left connected, pump would run again when the last bytes leave, get another
                    // empty piece and finish the same answer twice.
                    QObject::disconnect(*topUp);
                    return finish(guard, close);
                }
                guard->write(piece);
            }
        };
        *topUp = connect(guard, &QTcpSocket::bytesWritten, this, pump);
        pump();
    }

    void parse(QTcpSocket* socket, QByteArray& buffer) {
        // The bytes stay in the buffer; finish() has them parsed once the current answer is out.
        if (socket->property("busy").toBool())
            return; // one request at a time per connection, as HTTP/1.1 without pipelining
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        RecordedRequest req;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        const QByteArray target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A header given twice keeps its last value.
            req.headers.insert(name, value);
            if (name == "content-length")
                length = value.toLongLong();
        }
        // The body is not complete yet, so nothing is removed and the next read parses the head
        // again. With the blank line at 60 and a length of 10, 74 bytes are needed.
        if (buffer.size() < end + 4 + length)
            return;
        req.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);

        const qsizetype q = target.indexOf('?');
        QString path = QString::fromUtf8(q < 0 ? target : target.left(q));
        req.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
        // Cuts three characters: "/v1/ops/me" becomes "/ops/me" and "/v1" becomes empty, while
        // "/v10/x" stays as it is. Percent-encoding is left in place.
        if (path.startsWith(u"/v1/") || path == u"/v1")
            path = path.mid(3);
        req.path = path;
        // Recorded before the handler runs, so a request counts even when its answer is delayed,
        // dropped or left hanging.
        m_owner->record(req);

        StubReply reply;
        // The handler is a copy taken under the lock but run outside it, so it may itself call
        // route() or requests() without a deadlock.
        if (StubServer::Handler h = m_owner->handlerFor(req.method, req.path))
            reply = h(req);
        else
            reply = StubReply::error(404, "NOT_FOUND", "No route");

        socket->setProperty("busy", true);
        // The client may disconnect during the delay and the socket be deleted, which the guard
        // then shows as null.
        QPointer<QTcpSocket> guard = socket;
        auto respond = [this, guard, reply] {
            if (!guard)
                return;
            switch (reply.mode) {
            case StubReply::Mode::hang:
                // The connection stays busy, so later requests on it are not parsed either.
                return;
            case StubReply::Mode::drop:
                guard->abort();
                return;
            case StubReply::Mode::answer:
                break;
            }
            const bool streamed = reply.generatedBytes > 0 || reply.pieceMs > 0;
            const qint64 length =
                reply.generatedBytes > 0 ? reply.generatedBytes : reply.body.size();
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                             reasonPhrase(reply.status) + "\r\n";
            if (length > 0 || reply.status != 204)
                out += "Content-Type: " + reply.contentType + "\r\n";
            for (const auto& [k, v] : reply.headers)
                out += k + ": " + v + "\r\n";
            // Without a length, the client can tell the end of the body by the close alone; this
            // is why the same flag, negated, is passed on as close.
            if (reply.declareLength)
                out += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
            else
                out += "Connection: close\r\n\r\n";
            if (!streamed) {
                guard->write(out + reply.body);
                return finish(guard, !reply.declareLength);
            }
            guard->write(out);
            stream(guard,
                   reply.generatedBytes > 0 ? generated(reply.generatedBytes) : pieces(reply.body),
                   reply.pieceMs, reply.pieceBytes, !reply.declareLength);
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, respond);
        else
            respond();
    }

    StubServer* m_owner;
    QTcpServer* m_server; // a child, so it moves to the server's thread with us
};

StubServer::StubServer() {
    m_thread.setObjectName(QStringLiteral("stub-http"));
    m_thread.start();
    m_worker = new StubWorker(this);
    m_worker->moveToThread(&m_thread);
    QSemaphore ready;
    // Queued to the worker's thread, as the worker has moved there. The constructor waits on the
    // semaphore, so m_port is set before anyone can read it, and the captured local stays alive.
    QMetaObject::invokeMethod(m_worker, [this, &ready] {
        m_port = m_worker->listen();
        ready.release();
    });
    ready.acquire();
}

StubServer::~StubServer() {
    // Must come before quit(), since the call needs the thread's event loop to run it. It blocks
    // until done, so the server must not be destroyed from its own thread, for example in a
    // handler.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_worker->shutdown();
            delete m_worker;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString StubServer::origin() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

void StubServer::route(const QByteArray& method, const QString& path, Handler handler) {
    QMutexLocker lock(&m_mutex);
    m_routes[{method, path}] = std::move(handler);
}

void StubServer::route(const QByteArray& method, const QString& path, StubReply reply) {
    route(method, path, [reply](const RecordedRequest&) { return reply; });
}

void StubServer::sequence(const QByteArray& method, const QString& path, QList<StubReply> replies) {
    // Shared by the copies of the handler that handlerFor() gives out, so they advance through one
    // list. Replies 503 then 200 give 503, 200, 200 and so on; an empty list gives a default
    // reply, a 200 with no body.
    auto state = std::make_shared<std::pair<QMutex, QList<StubReply>>>();
    state->second = std::move(replies);
    route(method, path, [state](const RecordedRequest&) {
        QMutexLocker lock(&state->first);
        if (state->second.size() > 1)
            return state->second.takeFirst();
        return state->second.value(0);
    });
}

StubServer::Handler StubServer::handlerFor(const QByteArray& method, const QString& path) const {
    QMutexLocker lock(&m_mutex);
    return m_routes.value({method, path});
}

void StubServer::record(const RecordedRequest& r) {
    QMutexLocker lock(&m_mutex);
    m_requests.push_back(r);
}

std::vector<RecordedRequest> StubServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> StubServer::requests(const QByteArray& method,
                                                  const QString& path) const {
    QMutexLocker lock(&m_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : m_requests)
        if (r.method == method && r.path == path)
            out.push_back(r);
    return out;
}

int StubServer::count(const QByteArray& method, const QString& path) const {
    return static_cast<int>(requests(method, path).size());
}

// Counts start again from zero; routes, the progress of sequences and the byte count are kept.
void StubServer::clearRequests() {
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// Counts requests of any route since the last clearRequests(), including those made before this
// call.
bool StubServer::waitForRequests(int n, int timeoutMs) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        {
            QMutexLocker lock(&m_mutex);
            if (static_cast<int>(m_requests.size()) >= n)
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

} // namespace ovra::test
