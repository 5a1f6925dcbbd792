#pragma once

// One HTTP exchange with time-outs built from the reply's signals. Internal to the client.

#include <chrono>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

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
};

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
        std::chrono::steady_clock::time_point deadline;
        bool timedOut = false;
    };
    // Follows the reply's progress until forget(); aborts it once its deadline has passed.
    std::shared_ptr<Watch> watch(QNetworkReply* reply);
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
    bool ok() const { return answered && status >= 200 && status < 300; }
};

// Sends the request; `body` is sent when not null. Never throws for network trouble: an
// exchange that got no answer, or that ran out of time (the reply is then aborted), comes
// back with answered false.
QCoro::Task<Exchange> transfer(QNetworkAccessManager& http, QNetworkRequest request,
                               QByteArray verb, QByteArray body, Watchdog& watchdog);

} // namespace ovra::api_detail
