#include "core/api/transfer.h"

#include <algorithm>
#include <coroutine>
#include <memory>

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

} // namespace

Watchdog::Watchdog(Limits limits)
    : m_limits(limits) {
    const auto shortest = std::min(limits.connect, limits.receive);
    m_ticker.setInterval(
        std::clamp(shortest / 10, std::chrono::milliseconds(5), std::chrono::milliseconds(250)));
    m_ticker.callOnTimeout([this] { tick(); });
}

std::shared_ptr<Watchdog::Watch> Watchdog::watch(QNetworkReply* reply) {
    using Clock = std::chrono::steady_clock;
    auto w =
        std::make_shared<Watch>(Watch{reply, Phase::connecting, Clock::now() + m_limits.connect});
    // The handlers hold the watch, so it outlives every signal of the reply.
    const Limits limits = m_limits;
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [w, limits] {
        // A new connection (the first, or after a stale one was dropped): its own time.
        w->phase = Phase::connecting;
        w->deadline = Clock::now() + limits.connect;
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
        if (!w->timedOut && w->phase != Phase::sending && w->deadline <= now) {
            w->timedOut = true;
            late.push_back(w->reply);
        }
    }
    for (QNetworkReply* reply : late)
        reply->abort();
}

QCoro::Task<Exchange> transfer(QNetworkAccessManager& http, QNetworkRequest request,
                               QByteArray verb, QByteArray body, Watchdog& watchdog) {
    // The time-outs follow HTTP/1.1's signals (connecting, request sent, data read); HTTP/2
    // in this Qt does not report the request as sent.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt sends no length for a POST without a body, which servers refuse (411 or 400).
    if (body.isNull() && (verb == "POST" || verb == "PUT" || verb == "PATCH"))
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body.isNull() ? http.sendCustomRequest(request, verb)
                      : http.sendCustomRequest(request, verb, body));
    QNetworkReply* r = reply.get();
    const std::shared_ptr<Watchdog::Watch> watch = watchdog.watch(r);
    co_await Finished{r};
    watchdog.forget(watch);

    Exchange out;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.answered = !watch->timedOut && status.isValid() && !transportError(r->error());
    if (out.answered) {
        out.status = status.toInt();
        out.body = r->readAll();
    }
    co_return out;
}

} // namespace ovra::api_detail
