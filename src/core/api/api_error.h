#pragma once

// The one error a call to the server fails with, and the French texts shown for it.

#include <exception>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

namespace ovra {

class ApiError : public std::exception {
public:
    explicit ApiError(QString code, std::optional<int> status = std::nullopt,
                      std::optional<QString> title = std::nullopt);

    // The error for any caught failure: an ApiError stays as it is, an HTTP failure is read
    // from its answer, anything else becomes "UNKNOWN" with the failure's own text.
    static ApiError from(std::exception_ptr failure);
    // The error of every call that got no answer.
    static const ApiError& network();

    // The French text for a code and the server's title: the fixed table first, then the
    // title, then the generic text. The outbox shows refusals with the same words.
    static QString messageFor(const QString& code, const std::optional<QString>& title);

    const QString& code() const { return m_code; }
    std::optional<int> status() const { return m_status; }
    const std::optional<QString>& title() const { return m_title; }
    bool isNetwork() const;
    // Whether the server may have carried the call out although its caller cannot tell: no
    // answer or a time-out, a failure of the server (5xx), a success that could not be read
    // ("UNKNOWN"), a call still running there. A retry must go under the same keys.
    bool mayHaveCommitted() const;
    QString message() const { return messageFor(m_code, m_title); }

    // "ApiError(CODE, 404)", "ApiError(NETWORK, null)": for diagnostics only.
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_code;
    std::optional<int> m_status;
    std::optional<QString> m_title;
    std::string m_what;
};

// A failed exchange as the HTTP layer saw it: an answer outside 2xx (with its status and body),
// or no answer at all. The client turns it into an ApiError before any caller sees it.
class HttpFailure : public std::exception {
public:
    static HttpFailure noAnswer() { return HttpFailure(false, std::nullopt, {}); }
    static HttpFailure answer(std::optional<int> status, QByteArray body) {
        return HttpFailure(true, status, std::move(body));
    }
    // A failure raised on the way by our own code, carried as the cause.
    static HttpFailure causedBy(std::exception_ptr cause);

    bool answered() const { return m_answered; }
    std::optional<int> status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    std::exception_ptr cause() const { return m_cause; }
    const char* what() const noexcept override;

private:
    HttpFailure(bool answered, std::optional<int> status, QByteArray body)
        : m_answered(answered)
        , m_status(status)
        , m_body(std::move(body)) {}

    bool m_answered;
    std::optional<int> m_status;
    QByteArray m_body;
    std::exception_ptr m_cause;
};

} // namespace ovra
