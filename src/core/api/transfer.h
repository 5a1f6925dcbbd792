#pragma once

// One HTTP exchange with time-outs built from the reply's signals. Internal to the client.

#include <chrono>

#include <QByteArray>
#include <QNetworkRequest>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace ovra::api_detail {

struct Limits {
    // From the start of a request until it is on the wire (queueing, name lookup, connection).
    std::chrono::milliseconds connect;
    // Between the request being sent and the first byte of the answer, and between two
    // pieces of the answer. Sending has no limit: a slow upload goes on as long as it moves.
    std::chrono::milliseconds receive;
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
                               QByteArray verb, QByteArray body, Limits limits);

} // namespace ovra::api_detail
