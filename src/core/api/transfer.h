#pragma once

// One HTTP exchange with time-outs built from the reply's signals, sent once, never redirected,
// and read up to a size cap. Internal to the client.

#include <chrono>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace ovra {

// The largest answer read from the server. A larger one is unreadable: it is dropped as soon as
// it is seen to be too large, never held whole in memory.
inline constexpr qsizetype kMaxAnswerBytes = 16 * 1024 * 1024;

} // namespace ovra

namespace ovra::api_detail {

// For Qt objects that may still be inside one of their own signals.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

struct Limits {
    // From the start of a request until it is on the wire (queueing, name lookup, connection).
    std::chrono::milliseconds connect;
    // Between the request being sent and the first byte of the answer, and between two
    // pieces of the answer. Sending has no limit: a slow upload goes on as long as it moves.
    std::chrono::milliseconds receive;
    // From the start of a request to the last byte of its answer, however slowly the answer
    // trickles in: the receive limit alone is re-armed by every byte.
    std::chrono::milliseconds call;
    // The same for an upload, which may take longer on a slow line.
    std::chrono::milliseconds upload;
};

// Which overall limit an exchange runs under.
enum class Deadline { call, upload };

// The deadlines of the exchanges in flight, checked by one ticking timer: a call costs a
// clock reading per signal, not a timer of its own. The tick is a tenth of the shortest limit
// (at most 250 ms), so a time-out fires at most that much late.
class Watchdog {
public:
    explicit Watchdog(Limits limits);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    enum class Phase { connecting, sending, receiving };
    struct Watch {
        QNetworkReply* reply;
        Phase phase = Phase::connecting;
        std::chrono::steady_clock::time_point deadline; // of the current phase
        std::chrono::steady_clock::time_point end;      // of the whole exchange
        bool timedOut = false;
    };
    // Follows the reply's progress until forget(); aborts it once a deadline has passed.
    // `blind`: a request sent with an empty body device, of which Qt never reports that it is
    // on the wire; its connect and receive limits then run as one until the answer begins.
    std::shared_ptr<Watch> watch(QNetworkReply* reply, Deadline overall, bool blind = false);
    void forget(const std::shared_ptr<Watch>& watch);

private:
    void tick();

    Limits m_limits;
    QTimer m_ticker;
    std::vector<std::shared_ptr<Watch>> m_watches;
};

struct Exchange {
    bool answered = false; // the server answered with a status (error answers included)
    int status = 0;
    QByteArray body;
    QByteArray contentType; // as the server named it, when it did
    bool oversized = false; // answered, but the body was over kMaxAnswerBytes (and is empty)
    bool ok() const { return answered && !oversized && status >= 200 && status < 300; }
    // A web page: what a captive portal or a proxy answers in the server's place, never the
    // server itself.
    bool isWebPage() const {
        return contentType.trimmed().toLower().startsWith(QByteArrayLiteral("text/html"));
    }
};

// Sends the request; `body` is sent when not null. Never throws for network trouble: an
// exchange that got no answer, or that ran out of time (the reply is then aborted), comes
// back with answered false. A connection closed before any answer byte is such an exchange:
// a request that may change data (any but a bodyless GET) is never sent a second time behind
// the caller's back. A redirect comes back as the answer it is; nothing is sent to its location.
QCoro::Task<Exchange> transfer(QNetworkAccessManager& http, QNetworkRequest request,
                               QByteArray verb, QByteArray body, Watchdog& watchdog,
                               Deadline overall = Deadline::call);

} // namespace ovra::api_detail
