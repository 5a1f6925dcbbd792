// The ways the stand-in may answer differently while keeping the contract of the wire: what a
// server written elsewhere is free to do. Each is switched by its own option (README).
#pragma once

#include "options.h"

#include <optional>
#include <string>

#include <QByteArray>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace standin {

// The calls whose answer no caller reads: the client takes any success of them as one (photo
// uploads, the drawer's opening, expenses, deliveries, cancellations, a new code, the crew and
// the departure, a hold item's replay, the administration's saves, authorisations, revocations
// and dismissals, the logout).
bool answerUnused(const std::string& method, const std::string& path);

// The body of an answer as the options vary it: unknown members added to every object, at
// every depth; null members left out. A body that is no JSON comes back as it is.
QByteArray varyJson(const QByteArray& body, const Options& options);

// The answer a replayed item's first try gets (--fail-first-replay), none for any other call:
// status, body and content type.
struct Canned {
    int status = 0;
    QByteArray body;
    std::string contentType;
};
std::optional<Canned> firstReplayFailure(const Options& options);

// Writes the answer on the response as the options say: the content type (with a charset),
// chunked or in one piece, and "Connection: close".
void writeAnswer(httplib::Response& res, int status, const QByteArray& body,
                 const std::string& contentType, const Options& options);

} // namespace standin
