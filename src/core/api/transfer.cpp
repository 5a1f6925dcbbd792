#include "core/api/transfer.h"

#include <coroutine>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace ovra::api_detail {

namespace {

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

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

QCoro::Task<Exchange> transfer(QNetworkAccessManager& http, QNetworkRequest request,
                               QByteArray verb, QByteArray body, Limits limits) {
    // The time-outs follow HTTP/1.1's signals (connecting, request sent, data read); HTTP/2
    // in this Qt does not report the request as sent.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body.isNull() ? http.sendCustomRequest(request, verb)
                      : http.sendCustomRequest(request, verb, body));
    QNetworkReply* r = reply.get();

    enum class Phase { connecting, sending, receiving };
    Phase phase = Phase::connecting;
    bool timedOut = false;
    auto* timer = new QTimer(r);
    timer->setSingleShot(true);
    timer->callOnTimeout(r, [&timedOut, r] {
        timedOut = true;
        r->abort();
    });
    timer->start(limits.connect);

    QObject::connect(r, &QNetworkReply::socketStartedConnecting, timer, [&phase, timer, limits] {
        // A new connection (the first, or after a stale one was dropped): its own time.
        phase = Phase::connecting;
        timer->start(limits.connect);
    });
    QObject::connect(r, &QNetworkReply::uploadProgress, timer,
                     [&phase, timer](qint64 sent, qint64) {
                         if (phase == Phase::connecting && sent > 0) {
                             phase = Phase::sending;
                             timer->stop();
                         }
                     });
    auto receiving = [&phase, timer, limits] {
        phase = Phase::receiving;
        timer->start(limits.receive);
    };
    QObject::connect(r, &QNetworkReply::requestSent, timer, receiving);
    QObject::connect(r, &QNetworkReply::metaDataChanged, timer, receiving);
    QObject::connect(r, &QNetworkReply::readyRead, timer, receiving);

    co_await Finished{r};
    delete timer; // its handlers point into this frame

    Exchange out;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.answered = !timedOut && status.isValid() && !transportError(r->error());
    if (out.answered) {
        out.status = status.toInt();
        out.body = r->readAll();
    }
    co_return out;
}

} // namespace ovra::api_detail
