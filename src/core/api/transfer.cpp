#include "core/api/transfer.h"

#include <algorithm>
#include <coroutine>
#include <memory>

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace ovra::api_detail {

namespace {

// Resumes once the reply has finished, always from the event loop: abort() emits finished
// from inside itself and goes on using the reply afterwards.
struct Finished {
    QNetworkReply* reply;
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h) const {
        QObject::connect(
            reply, &QNetworkReply::finished, reply, [h] { h.resume(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

// Errors of the connection itself (1-99, and 100-199 through a proxy) and a broken answer
// mean that no usable answer came, even when a status line had arrived.
bool transportError(QNetworkReply::NetworkError e) {
    return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied) ||
           e == QNetworkReply::ProtocolFailure;
}

// The body of one request, readable once. When a connection closes before any byte of the
// answer, Qt sends the request again on a new connection, POSTs and token renewals included;
// it rewinds the body to do so, for every request that has one. Refusing the rewind turns that
// resend into a failure of the exchange (ContentReSendError), which the caller sees as no
// answer. Every request that may change data carries one, an empty one when it has no body.
class ReadOnce final : public QIODevice {
public:
    explicit ReadOnce(QByteArray data)
        : m_data(std::move(data)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool reset() override { return false; }
    bool seek(qint64 to) override { return to == pos() && QIODevice::seek(to); }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min(max, m_data.size() - pos());
        std::copy_n(m_data.constData() + pos(), n, out);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_data;
};

// Qt's own buffer of a reply: the answer is taken from it piece by piece, so that an answer
// over the cap is seen and dropped early.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// The answer's body as it is read, up to the cap.
struct AnswerBody {
    QByteArray bytes;
    bool oversized = false;

    void take(QNetworkReply* reply) {
        if (oversized)
            return;
        if (bytes.size() + reply->bytesAvailable() > kMaxAnswerBytes)
            return refuse(reply);
        bytes += reply->readAll();
    }
    void checkAnnounced(QNetworkReply* reply) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!oversized && length.isValid() && length.toLongLong() > kMaxAnswerBytes)
            refuse(reply);
    }
    void refuse(QNetworkReply* reply) {
        oversized = true;
        bytes = QByteArray();
        reply->abort();
    }
};

} // namespace

Watchdog::Watchdog(Limits limits)
    : m_limits(limits) {
    const auto shortest = std::min({limits.connect, limits.receive, limits.call, limits.upload});
    m_ticker.setInterval(
        std::clamp(shortest / 10, std::chrono::milliseconds(5), std::chrono::milliseconds(250)));
    m_ticker.callOnTimeout([this] { tick(); });
}

std::shared_ptr<Watchdog::Watch> Watchdog::watch(QNetworkReply* reply, Deadline overall,
                                                 bool blind) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto firstByte = blind ? m_limits.connect + m_limits.receive : m_limits.connect;
    auto w = std::make_shared<Watch>(
        Watch{reply, Phase::connecting, now + firstByte,
              now + (overall == Deadline::upload ? m_limits.upload : m_limits.call)});
    // The handlers hold the watch, so it outlives every signal of the reply.
    const Limits limits = m_limits;
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [w, firstByte] {
        // A new connection (the first, or after a stale one was dropped): its own time.
        w->phase = Phase::connecting;
        w->deadline = Clock::now() + firstByte;
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [w](qint64 sent, qint64) {
        if (w->phase == Phase::connecting && sent > 0)
            w->phase = Phase::sending;
    });
    auto receiving = [w, limits] {
        w->phase = Phase::receiving;
        w->deadline = Clock::now() + limits.receive;
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, receiving);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, receiving);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, receiving);
    m_watches.push_back(w);
    if (!m_ticker.isActive())
        m_ticker.start();
    return w;
}

void Watchdog::forget(const std::shared_ptr<Watch>& watch) {
    auto it = std::find(m_watches.begin(), m_watches.end(), watch);
    if (it == m_watches.end())
        return;
    std::swap(*it, m_watches.back());
    m_watches.pop_back();
}

void Watchdog::tick() {
    // Keeps ticking through back-to-back calls; stops once a whole tick went by idle.
    if (m_watches.empty()) {
        m_ticker.stop();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<QNetworkReply*> late;
    for (const auto& w : m_watches) {
        const bool phaseOver = w->phase != Phase::sending && w->deadline <= now;
        if (!w->timedOut && (phaseOver || w->end <= now)) {
            w->timedOut = true;
            late.push_back(w->reply);
        }
    }
    for (QNetworkReply* reply : late)
        reply->abort();
}

QCoro::Task<Exchange> transfer(QNetworkAccessManager& http, QNetworkRequest request,
                               QByteArray verb, QByteArray body, Watchdog& watchdog,
                               Deadline overall) {
    // The time-outs follow HTTP/1.1's signals (connecting, request sent, data read); HTTP/2
    // in this Qt does not report the request as sent.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Following a redirect would send the credentials (bearer, device id, PIN, refresh token)
    // wherever the location points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Qt sends no length for a POST without a body, which servers refuse (411 or 400).
    if (body.isNull() && (verb == "POST" || verb == "PUT" || verb == "PATCH"))
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    // A GET changes nothing, and Qt's one retry of it on a fresh connection is harmless; with
    // a body device Qt would no longer say when it is on the wire (see Watchdog::watch).
    const bool sendOnce = verb != "GET" || !body.isNull();
    const bool blind = sendOnce && body.isEmpty();
    QNetworkReply* r = nullptr;
    if (sendOnce) {
        auto* once = new ReadOnce(std::move(body));
        r = http.sendCustomRequest(request, verb, once);
        once->setParent(r);
    } else {
        r = http.sendCustomRequest(request, verb);
    }
    std::unique_ptr<QNetworkReply, DeleteLater> reply(r);
    r->setReadBufferSize(kReadBufferBytes);
    auto answer = std::make_shared<AnswerBody>();
    QObject::connect(r, &QNetworkReply::metaDataChanged, r,
                     [r, answer] { answer->checkAnnounced(r); });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, answer] { answer->take(r); });
    const std::shared_ptr<Watchdog::Watch> watch = watchdog.watch(r, overall, blind);
    co_await Finished{r};
    watchdog.forget(watch);

    Exchange out;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (answer->oversized && status.isValid()) {
        out.answered = true;
        out.oversized = true;
        out.status = status.toInt();
        co_return out;
    }
    out.answered = !watch->timedOut && status.isValid() && !transportError(r->error());
    if (out.answered) {
        answer->take(r);
        out.oversized = answer->oversized;
        out.status = status.toInt();
        out.body = std::move(answer->bytes);
        out.contentType = r->rawHeader("Content-Type");
    }
    co_return out;
}

} // namespace ovra::api_detail
