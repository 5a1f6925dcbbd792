/*
 * Turns a call into fixed bytes at construction, which each later send posts again, and maps an
 * unreadable success to an error that keeps the attempt unresolved.
 */
#include "core/api/attempt.h"

#include "core/api/error_codes.h"
#include "core/logging.h"

namespace ovra {

Attempt::Attempt(QString path, const json::Ordered& body, std::optional<QString> idempotencyKey,
                 Replay replay)
    : m_path(std::move(path))
    , m_body(body.toJson())
    , m_key(std::move(idempotencyKey))
    , m_replay(replay) {}

ApiError Attempt::unreadableAnswer(const FormatError& e) {
    // The parse detail goes only to the log; the error thrown by send() carries a fixed French
    // text instead.
    qCWarning(lcApi).noquote() << "answer to a change unreadable:" << e.what();
    return ApiError(errc::unknown.toString(), std::nullopt,
                    QStringLiteral("Réponse illisible du serveur."));
}

} // namespace ovra
