#include "core/api/api_client.h"

#include "core/async.h"
#include "core/logging.h"
#include "core/worker.h"

#include <memory>
#include <stdexcept>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace ovra {

using api_detail::Exchange;

namespace {

// A successful answer that is not what the caller needs. Its text is what the agent reads.
class AnswerError : public std::runtime_error {
public:
    explicit AnswerError(const QString& text)
        : std::runtime_error(text.toStdString()) {}
};

QString unreadable() {
    return QStringLiteral("Réponse illisible du serveur.");
}
QString unexpected() {
    return QStringLiteral("Réponse inattendue du serveur.");
}

QJsonValue parseValue(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError)
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    // Qt reads only objects and arrays as documents: read a bare value inside an array.
    const QByteArray bare = body.trimmed();
    if (!bare.startsWith('{') && !bare.startsWith('[')) {
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bare + ']', &error);
        if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().at(0);
    }
    throw AnswerError(unreadable());
}

// An answer this long takes milliseconds to read: it is read on the thread pool, so a list of
// thousands never holds the UI thread. Shorter ones are read at once, without the thread hop.
constexpr qsizetype kReadOnWorkerBytes = 64 * 1024;

// The clients alive, for closeAll (all on the UI thread).
QSet<ApiClient*>& liveClients() {
    static QSet<ApiClient*> clients;
    return clients;
}

bool startsWith(const QString& path, const char16_t* prefix) {
    return path.startsWith(QStringView(prefix));
}

} // namespace

ApiClient::ApiClient(std::shared_ptr<DeviceStore> devices, std::shared_ptr<TokenStore> tokens,
                     ApiConfig config)
    : m_devices(std::move(devices))
    , m_tokens(std::move(tokens))
    , m_config(std::move(config))
    , m_watchdog({m_config.connectTimeout, m_config.receiveTimeout, m_config.callDeadline,
                  m_config.uploadDeadline})
    , m_http(std::make_unique<QNetworkAccessManager>()) {
    liveClients().insert(this);
}

// Calls still waiting when the client goes are never resumed: their replies go with it.
ApiClient::~ApiClient() {
    liveClients().remove(this);
}

void ApiClient::closeAll() {
    for (ApiClient* client : QSet<ApiClient*>(liveClients())) {
        // A call ended below may have taken the last hold on a client further on.
        if (!liveClients().contains(client))
            continue;
        // Taken out first: a call resumed by its abort and making another fails at once.
        const std::unique_ptr<QNetworkAccessManager> http = std::move(client->m_http);
        if (!http)
            continue;
        // The renewal's own manager is a child: its reply is among these.
        QList<QPointer<QNetworkReply>> replies;
        for (QNetworkReply* reply : http->findChildren<QNetworkReply*>())
            replies.append(reply);
        for (const QPointer<QNetworkReply>& reply : replies) {
            if (!reply)
                continue;
            reply->abort();
            // Its caller resumes through the event loop, which may run no more: now, while
            // the reply is there to be read.
            QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
        }
    } // each manager goes here, and its thread with it
}

ApiClient::Call ApiClient::call(QByteArray verb, QString path, Query query, const Body& body) {
    Call c;
    c.verb = std::move(verb);
    c.path = std::move(path);
    c.query = std::move(query);
    if (body.isPresent()) {
        c.body = body.json();
        c.contentType = QByteArrayLiteral("application/json");
    }
    return c;
}

QCoro::Task<> ApiClient::del(QString path) {
    co_await perform(call("DELETE", std::move(path)), Shape::nothing);
}

QCoro::Task<QByteArray> ApiClient::getBytes(QString path) {
    Answer a = co_await perform(call("GET", std::move(path)), Shape::bytes);
    co_return std::move(a.bytes);
}

QCoro::Task<> ApiClient::putBytes(QString path, QByteArray bytes) {
    Call c = call("PUT", std::move(path));
    c.body = bytes.isNull() ? QByteArray("") : std::move(bytes);
    c.contentType = QByteArrayLiteral("image/jpeg");
    c.upload = true;
    co_await perform(std::move(c), Shape::nothing);
}

QUrl ApiClient::urlFor(const QString& path, const Query& query) const {
    QUrl url(m_config.baseUrl + path);
    if (!query.isEmpty()) {
        // Everything but the unreserved characters is escaped: "+" and "&" in a value stay
        // what they are.
        QByteArray text;
        for (const auto& [name, value] : query) {
            if (!text.isEmpty())
                text += '&';
            text += QUrl::toPercentEncoding(name);
            text += '=';
            text += QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    }
    return url;
}

void ApiClient::reportReachable(bool reachable) {
    if (!m_onReachable)
        return;
    try {
        m_onReachable(reachable);
    } catch (...) {
        reportUnexpected(std::current_exception());
    }
}

QCoro::Task<ApiClient::Answer> ApiClient::perform(Call c, Shape shape) {
    std::exception_ptr failure;
    bool unreadableAnswer = false; // an answer that cannot be read as the server's
    Answer answer;
    const QByteArray verb = c.verb;
    const QString path = c.path;
    try {
        Exchange ex = co_await dispatch(std::move(c));
        if (ex.oversized) {
            qCWarning(lcApi) << verb << path << "answer over" << kMaxAnswerBytes << "bytes refused";
            throw AnswerError(unreadable());
        }
        if (ex.answered && ex.status >= 300 && ex.status < 400) {
            // Not followed: its location is never asked for, with or without credentials.
            qCWarning(lcApi) << verb << path << "redirect" << ex.status << "refused";
            throw AnswerError(unexpected());
        }
        if (!ex.ok())
            throw ex.answered ? HttpFailure::answer(ex.status, std::move(ex.body))
                              : HttpFailure::noAnswer();
        if (ex.isWebPage()) {
            // A page in the server's place: whatever was asked never reached it, or nobody
            // can tell. Not taken for a success even where the answer is not used.
            qCWarning(lcApi) << verb << path << "answered by a web page";
            throw AnswerError(unreadable());
        }
        switch (shape) {
        case Shape::nothing:
            break;
        case Shape::bytes:
            answer.bytes = std::move(ex.body);
            break;
        case Shape::any:
        case Shape::object:
        case Shape::array:
            if (ex.body.trimmed().isEmpty()) {
                // A success without the answer the caller needs: carried out or not, nobody
                // can tell from here.
                throw AnswerError(unexpected());
            }
            if (ex.body.size() < kReadOnWorkerBytes) {
                answer.json = parseValue(ex.body);
            } else {
                // Named first: GCC 12 frees a temporary lambda's captures twice in a co_await.
                auto readBody = [body = ex.body] { return parseValue(body); };
                answer.json = co_await onWorker(&m_alive, std::move(readBody));
            }
            if ((shape == Shape::object && !answer.json.isObject()) ||
                (shape == Shape::array && !answer.json.isArray()))
                throw AnswerError(unexpected());
            answer.bytes = std::move(ex.body);
            break;
        }
    } catch (const AnswerError&) {
        failure = std::current_exception();
        unreadableAnswer = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        reportReachable(true);
        co_return answer;
    }
    ApiError error = ApiError::from(failure);
    // A page no server of ours writes (a captive portal's, a proxy's) says nothing of the
    // server either way: the online flag is left as it is.
    if (!unreadableAnswer)
        reportReachable(!error.isNetwork());
    throw error;
}

QCoro::Task<Exchange> ApiClient::dispatch(Call c) {
    Exchange first = co_await send(c);
    if (first.ok())
        co_return first;

    // The error hook: one failure at a time, in order of arrival. A renewal and its repeat
    // keep the turn, so every other failure waits behind them.
    const auto turn = co_await m_errorHook.next();
    const bool renewable =
        first.answered && !first.oversized && first.status == 401 && !startsWith(c.path, u"/auth/");
    if (!renewable)
        co_return first;
    if (!co_await renewTokens()) {
        if (m_onUnauthorized) {
            try {
                m_onUnauthorized();
            } catch (...) {
                reportUnexpected(std::current_exception());
            }
        }
        co_return first;
    }
    if (std::optional<QString> access = co_await m_tokens->access())
        c.authorization = "Bearer " + access->toUtf8();
    // The repeat goes straight out, not through this hook again: its outcome, success or
    // failure, replaces the 401 at once.
    co_return co_await send(c);
}

QCoro::Task<Exchange> ApiClient::send(const Call& c) {
    QNetworkRequest request(urlFor(c.path, c.query));
    {
        // The request hook: one request at a time, in the order they were made.
        const auto turn = co_await m_requestHook.next();
        request.setRawHeader("X-Device-Id", m_devices->ownId().toUtf8());
        QByteArray authorization = c.authorization;
        if (!startsWith(c.path, u"/auth/agents/login") && !startsWith(c.path, u"/auth/refresh")) {
            if (std::optional<QString> access = co_await m_tokens->access())
                authorization = "Bearer " + access->toUtf8();
        }
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
    }
    if (!c.contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, c.contentType);
    if (!c.idempotencyKey.isEmpty())
        request.setRawHeader("Idempotency-Key", c.idempotencyKey);
    if (!m_http)
        co_return Exchange{}; // closed: unanswered, as without a network
    co_return co_await api_detail::transfer(*m_http, request, c.verb, c.body, m_watchdog,
                                            c.upload ? api_detail::Deadline::upload
                                                     : api_detail::Deadline::call);
}

QCoro::Task<bool> ApiClient::renewTokens() {
    const std::optional<QString> refresh = co_await m_tokens->refresh();
    if (!refresh)
        co_return false; // the access token, if any, stays
    if (!m_http)
        co_return false; // closed: nothing is renewed, nothing cleared
    bool renewed = false;
    try {
        // A bare client of its own for this one call: no hooks, so no bearer token, no
        // renewal of the renewal and no report of reachability. It keeps the time-outs:
        // every other failing call waits behind it.
        // A child of the client's manager, so closing the client ends it too; guarded, for
        // it may go before this call resumes.
        const QPointer<QNetworkAccessManager> bare(new QNetworkAccessManager(m_http.get()));
        const auto done = qScopeGuard([bare] {
            if (bare)
                bare->deleteLater();
        });
        QNetworkRequest request(QUrl(m_config.baseUrl + u"/auth/refresh"));
        request.setRawHeader("X-Device-Id", m_devices->effectiveId().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        const QByteArray body =
            json::Ordered::object().add(QStringLiteral("refreshToken"), *refresh).toJson();
        const Exchange ex = co_await api_detail::transfer(*bare, request, "POST", body, m_watchdog);
        if (ex.ok()) {
            const QJsonObject pair = QJsonDocument::fromJson(ex.body).object();
            const QJsonValue access = pair.value(QLatin1String("accessToken"));
            const QJsonValue next = pair.value(QLatin1String("refreshToken"));
            if (access.isString() && next.isString()) {
                co_await m_tokens->save(access.toString(), next.toString());
                renewed = true;
            }
        }
    } catch (...) {
        renewed = false; // a renewal that failed on the way is a failed renewal
    }
    if (!renewed)
        co_await m_tokens->clear();
    co_return renewed;
}

QString newIdempotencyKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace ovra
