/*
 * Answers the calls of a simulated /v1 HTTP API from a World held in memory, and spoils chosen
 * answers on request. A registered route leads into serve, which settles on a fault or hands the
 * call to run; run checks device, token, role, body and idempotency key, then calls the handler.
 * The reply is then varied by the options, journalled, and sent or dropped. Requests share the
 * World under world_.mutex: serve holds it around run, so run, its checks and the handlers must
 * not take it again. A refusal is thrown as ApiFailure and becomes a JSON error in serve.
 */
#include "server.h"

#include "util.h"
#include "variations.h"

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <thread>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace standin {

namespace {

constexpr size_t kJournalSize = 500;
// Counted in UTF-16 units of the decoded text, not in bytes of the request.
constexpr qsizetype kJournalBodyMax = 64 * 1024;

QString header(const httplib::Request& req, const char* name) {
    return QString::fromStdString(req.get_header_value(name));
}

QByteArray errorBody(const QString& code, const QString& title) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("title"), title}})
        .toJson(QJsonDocument::Compact);
}

QString journalBody(const httplib::Request& req, bool raw) {
    if (req.body.empty())
        return {};
    if (raw)
        return QStringLiteral("<%1 bytes %2>")
            .arg(req.body.size())
            .arg(QString::fromStdString(req.get_header_value("Content-Type")));
    // The journal is for tests; secrets still never sit there in clear. A PIN is
    // masked; a refresh token becomes a fingerprint a test can compare with
    // tokenFingerprint() of the token it holds.
    static const QRegularExpression pin(QStringLiteral("(\"pin\"\\s*:\\s*)(\"[^\"]*\"|\\d+)"));
    static const QRegularExpression refresh(
        QStringLiteral("(\"refreshToken\"\\s*:\\s*\")([^\"]*)\""));
    QString text = QString::fromUtf8(req.body.data(), qsizetype(req.body.size()));
    // Both "pin":1234 and "pin":"1234" come out as "pin":"****"; \1 puts the key and its spacing
    // back.
    text.replace(pin, QStringLiteral("\\1\"****\""));
    // The fingerprint may differ in length from the token, so each search starts again from the
    // new text, one character into the value just replaced. The pattern needs the key name, so the
    // same field is not matched twice.
    for (auto m = refresh.match(text); m.hasMatch();
         m = refresh.match(text, m.capturedStart(2) + 1))
        text.replace(m.capturedStart(2), m.capturedLength(2), tokenFingerprint(m.captured(2)));
    // Cut only after masking: a cut inside a token would remove its closing quote, the pattern
    // would miss it and the rest would stay readable.
    if (text.size() > kJournalBodyMax)
        text.truncate(kJournalBodyMax);
    return text;
}

} // namespace

Reply::Reply(const QJsonObject& o, int s)
    : status(s)
    , body(QJsonDocument(o).toJson(QJsonDocument::Compact)) {}

Reply::Reply(const QJsonArray& a, int s)
    : status(s)
    , body(QJsonDocument(a).toJson(QJsonDocument::Compact)) {}

// Leaves the status at its default, so a caller with another one sets it afterwards.
Reply Reply::bytes(QByteArray data, std::string type) {
    Reply r;
    r.body = std::move(data);
    r.contentType = std::move(type);
    return r;
}

// Index 0 is the whole matched path; the captures of the route pattern start at 1. An index out of
// range gives a null string.
QString Ctx::arg(size_t i) const {
    return i < req.matches.size() ? QString::fromStdString(req.matches[i].str()) : QString();
}

// The result is dereferenced, so notFound has to leave by exception. The reference points into the
// store and is meant for use while the request holds the lock.
Departure& Ctx::requireDeparture(const QString& id) const {
    Departure* d = store.departure(id);
    if (!d)
        notFound(QStringLiteral("DEPARTURE_NOT_FOUND"), QStringLiteral("Départ introuvable."));
    return *d;
}

// Keeps an absent parameter (nullopt) apart from one given without a value (empty string).
std::optional<QString> Ctx::query(const char* key) const {
    if (!req.has_param(key))
        return std::nullopt;
    return QString::fromStdString(req.get_param_value(key));
}

Station* Ctx::station() const {
    return agent && !agent->stationId.isEmpty() ? store.station(agent->stationId) : nullptr;
}

Station& Ctx::requireStation() const {
    Station* s = station();
    if (!s)
        fail(403, QStringLiteral("NOT_A_STATION_AGENT"),
             QStringLiteral("Votre compte n’est rattaché à aucune gare."));
    return *s;
}

// Takes no lock, so the caller must hold the mutex if requests may be running. Pointers into the
// old store must not be used afterwards. journalSeq is left alone: entries written after a reset
// continue the numbering.
void World::reset() {
    store = Store{};
    seed(store, options.today);
    accessTokens.clear();
    refreshTokens.clear();
    idempotency.clear();
    replaysTried.clear();
    journal.clear();
    armed.clear();
    refusals.clear();
}

// Uses up one round of the first fault whose method and path match exactly. With times at 2, the
// first call leaves 1 and the second removes the entry. The copy is made before the erase, which
// invalidates the iterator. The caller holds the mutex.
std::optional<ArmedFault> World::takeArmed(const QString& method, const QString& path) {
    for (auto it = armed.begin(); it != armed.end(); ++it) {
        if (it->method != method || it->path != path)
            continue;
        ArmedFault fault = *it;
        if (--it->times <= 0)
            armed.erase(it);
        return fault;
    }
    return std::nullopt;
}

// Both tokens of a pair carry the same family, which lets revokeFamily end them together. The
// tables are keyed by tokenKey, so a lookup has to go through it too. Because expired records are
// purged here, checkToken calls an old token expired until the next pair is issued, and invalid
// after that.
TokenPair issueTokens(World& w, const QString& agentId, const QString& deviceId,
                      const QString& family, const QDateTime& now) {
    // Forget what has expired so the tables stay as small as the live sessions.
    for (auto* table : {&w.accessTokens, &w.refreshTokens})
        table->removeIf(
            [&](QHash<QByteArray, TokenRec>::iterator it) { return it.value().expiresAt <= now; });
    TokenPair pair{randomToken(), randomToken()};
    w.accessTokens.insert(tokenKey(pair.access), TokenRec{agentId, deviceId, family,
                                                          now.addSecs(w.options.accessTtl), false});
    w.refreshTokens.insert(
        tokenKey(pair.refresh),
        TokenRec{agentId, deviceId, family, now.addSecs(w.options.refreshTtl), false});
    return pair;
}

// Removes the access and refresh tokens of every pair issued under this family; an unknown family
// changes nothing.
void revokeFamily(World& w, const QString& family) {
    for (auto* table : {&w.accessTokens, &w.refreshTokens})
        table->removeIf(
            [&](QHash<QByteArray, TokenRec>::iterator it) { return it.value().family == family; });
}

// The route lambdas capture this, so the Api, the World and the Faults must outlive the serving of
// requests.
Api::Api(httplib::Server& server, World& world, Faults& faults)
    : server_(server)
    , world_(world)
    , faults_(faults) {}

// Defines one registration method per HTTP verb. The pattern "/ops/sales" is served as
// "/v1/ops/sales". The options and the handler are stored in the lambda, since the arguments are
// gone when a request arrives.
#define STANDIN_ROUTE(name, method)                                                                \
    void Api::name(const std::string& pattern, RouteOpts opts, Handler h) {                        \
        server_.method("/v1" + pattern, [this, opts, h = std::move(h)](                            \
                                            const httplib::Request& req, httplib::Response& res) { \
            serve(req, res, opts, h);                                                              \
        });                                                                                        \
    }
STANDIN_ROUTE(get, Get)
STANDIN_ROUTE(post, Post)
STANDIN_ROUTE(put, Put)
STANDIN_ROUTE(patch, Patch)
STANDIN_ROUTE(del, Delete)
#undef STANDIN_ROUTE

void Api::serve(const httplib::Request& req, httplib::Response& res, const RouteOpts& opts,
                const Handler& h) {
    // Randomly drawn drops and garbled answers are limited to calls other than GET; an armed one
    // strikes a GET as well.
    const bool mutating = req.method != "GET";
    JournalEntry entry;
    entry.method = QString::fromStdString(req.method);
    entry.path = QString::fromStdString(req.path);
    // The query is taken from the raw target, so the journal shows it as sent, still
    // percent-encoded.
    const auto q = req.target.find('?');
    if (q != std::string::npos)
        entry.query = QString::fromStdString(req.target.substr(q + 1));
    entry.deviceId = header(req, "X-Device-Id");
    entry.idempotencyKey = header(req, "Idempotency-Key");
    entry.contentType = header(req, "Content-Type");
    // Records only whether a bearer token came, not the token.
    entry.bearer = header(req, "Authorization").startsWith(QStringLiteral("Bearer "));
    entry.body = journalBody(req, opts.rawBody);

    const bool target = faults_.targets(req.path);
    // Runs before the mutex is taken, so a delay here does not hold up other requests.
    bool faulted = target && faults_.delay();
    std::optional<ArmedFault> armed;
    {
        // The scope ends the lock at once, because firstTryOfReplay and the handler branch below
        // each lock again. The armed round is spent here, even if the call is later refused.
        std::lock_guard lock(world_.mutex);
        armed = world_.takeArmed(entry.method, entry.path);
    }
    using Armed = ArmedFault::Kind;
    Reply reply(QJsonObject{});
    bool drop = false;
    bool garbled = false;
    // An armed fault comes first: the replay's own first failure waits for a try without one.
    const std::optional<Canned> replayFailure = armed ? std::nullopt : firstTryOfReplay(req);
    if (armed && armed->kind == Armed::answer) {
        reply = Reply::bytes(armed->body, "application/json");
        reply.status = armed->status;
    } else if (replayFailure) {
        // Before anything is done: the replay that follows is served.
        reply = Reply::bytes(replayFailure->body, replayFailure->contentType);
        reply.status = replayFailure->status;
    } else if ((armed && armed->kind == Armed::fail500) || (target && faults_.drawFail500())) {
        // An armed fault was asked for this one call: it does not count against --fault-limit.
        faulted = faulted || !armed;
        reply = Reply::bytes(
            errorBody(QStringLiteral("INTERNAL_ERROR"), QStringLiteral("Erreur interne simulée.")),
            "application/json");
        reply.status = 500;
    } else {
        // Held through the checks and the handler, so handlers run one at a time and the pointers
        // they get from the store are not disturbed by another request. The single timestamp in
        // ctx serves the whole call.
        std::lock_guard lock(world_.mutex);
        Ctx ctx{req, world_, world_.store, QDateTime::currentDateTimeUtc(), {}, nullptr, {}, {}};
        // Nothing here undoes what a handler changed before it threw, so a handler has to finish
        // its checks before it writes.
        try {
            refuseIfArranged(entry.method, entry.path);
            reply = run(ctx, opts, h);
        } catch (const ApiFailure& f) {
            reply = Reply::bytes(errorBody(f.code, f.title), "application/json");
            reply.status = f.status;
        } catch (const std::exception& e) {
            reply = Reply::bytes(
                errorBody(QStringLiteral("INTERNAL_ERROR"), QString::fromUtf8(e.what())),
                "application/json");
            reply.status = 500;
        }
        // An armed drop or hang is left only here, past the other faults.
        drop = (armed && armed->kind != Armed::slow && armed->kind != Armed::garble) ||
               (!armed && target && mutating && reply.status < 300 && faults_.drawDrop());
        const bool armedGarble = armed && armed->kind == Armed::garble;
        if (!drop && (armedGarble || (!armed && target && mutating && reply.status < 300 &&
                                      faults_.drawGarble()))) {
            // Committed, but the answer is no JSON (a proxy's page, a cut body), or one too
            // long for any client to read.
            const int status = reply.status;
            QByteArray page("<html><body>Bad Gateway");
            // Pads with spaces up to the armed size: the page is 23 bytes, so 1000 adds 977
            // spaces, while 10 leaves it as it is.
            if (armedGarble && armed->bytes > page.size())
                page.append(QByteArray(armed->bytes - page.size(), ' '));
            // The status is kept, so after a success the client sees a success code with a body it
            // cannot parse. The idempotency record made in run still holds the real answer for a
            // retry with the same key.
            reply = Reply::bytes(page, "text/html");
            reply.status = status;
            garbled = !armedGarble;
        }
        faulted = faulted || (drop && !armed) || garbled;
    }
    // What goes out, as the options vary it within the contract.
    const Options& options = world_.options;
    int status = reply.status;
    QByteArray body = reply.body;
    std::string type = reply.contentType;
    // The value "204" gives an empty 204; any other non-empty value gives 200 with the text "ok".
    if (req.path == "/v1/health" && status < 300 && !options.health.empty()) {
        status = options.health == "204" ? 204 : 200;
        body = options.health == "204" ? QByteArray() : QByteArrayLiteral("ok");
        type = "text/plain";
    } else if (status >= 200 && status < 300 && !options.unusedBodies.empty() &&
               answerUnused(req.method, req.path)) {
        // Any value but "204" is itself sent as the body, under the status the handler chose.
        status = options.unusedBodies == "204" ? 204 : status;
        body = options.unusedBodies == "204" ? QByteArray()
                                             : QByteArray::fromStdString(options.unusedBodies);
    } else if (type == "application/json") {
        body = varyJson(body, options);
    }
    // Spent once per request, even when a delay and a drop both struck it.
    if (faulted)
        faults_.spend();
    {
        // Numbers follow the order in which calls finish, not arrive. The entry is written before
        // any hold, so a test can read it while the client is still waiting, and it bears the
        // varied status.
        std::lock_guard lock(world_.mutex);
        entry.seq = ++world_.journalSeq;
        entry.at = QDateTime::currentDateTimeUtc();
        entry.status = status;
        entry.dropped = drop;
        world_.journal.push_back(std::move(entry));
        while (world_.journal.size() > kJournalSize)
            world_.journal.pop_front();
    }
    // Sleeps without the mutex, so only this request waits. A slow fault then answers; a hang goes
    // on to drop the connection.
    if (armed && (armed->kind == Armed::slow || (drop && armed->kind == Armed::hang)))
        std::this_thread::sleep_for(std::chrono::milliseconds(armed->holdMs));
    // If the connection could not be dropped, the answer is sent after all.
    if (drop && dropConnection(req))
        return; // committed, but the client hears nothing
    writeAnswer(res, status, body, type, options);
}

// Fails the first try of each replay once, telling replays apart by clientId: the first POST with
// "a1" gets the canned failure, the second passes. Takes the mutex itself, so it must be called
// without it.
std::optional<Canned> Api::firstTryOfReplay(const httplib::Request& req) {
    std::optional<Canned> canned = firstReplayFailure(world_.options);
    if (!canned || req.method != "POST" ||
        (req.path != "/v1/ops/sales" && req.path != "/v1/ops/cargo"))
        return std::nullopt;
    // An unreadable body becomes an empty object, has no clientId and so is left for run to
    // refuse.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
    // A sale is a replay when it carries the time it was sold offline; a single hold item
    // always is one.
    if (req.path == "/v1/ops/sales" && !body.contains(QStringLiteral("soldOfflineAt")))
        return std::nullopt;
    const QString clientId = body.value(QStringLiteral("clientId")).toString();
    std::lock_guard lock(world_.mutex);
    // Without a clientId a second try could not be recognised, and the call would fail forever.
    if (clientId.isEmpty() || world_.replaysTried.contains(clientId))
        return std::nullopt;
    world_.replaysTried.insert(clientId);
    return canned;
}

// Called before run, so an arranged refusal wins over the device, token and body checks, and is
// used up even by a call those would have rejected. The caller holds the mutex.
void Api::refuseIfArranged(const QString& method, const QString& path) {
    auto& list = world_.refusals;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Refusal& r) {
        return r.method == method && r.path == path;
    });
    if (it == list.end())
        return;
    // Copied first, since the erase may destroy the entry before fail reads it.
    const Refusal r = *it;
    if (--it->times <= 0)
        list.erase(it);
    fail(r.status, r.code, r.title);
}

Reply Api::run(Ctx& ctx, const RouteOpts& opts, const Handler& h) {
    const auto& req = ctx.req;
    // Trimmed and lower-cased, so " AB-1 " is looked up as "ab-1"; ids in the store and in token
    // records must be in that form. The journal keeps the header as sent.
    ctx.deviceId = header(req, "X-Device-Id").trimmed().toLower();
    if (opts.access != Access::Open)
        checkDevice(ctx, opts);
    // ctx.agent is set only on this path; on other routes it stays null, and handlers there must
    // not rely on it.
    if (opts.access == Access::Agent) {
        checkToken(ctx);
        // opts.roles is a bit mask, and the agent passes if the bit of its role is in it.
        if (!(roleBit(ctx.agent->role) & opts.roles))
            forbidden();
    }
    // A raw body is not parsed, so ctx.body stays empty and no clientId is available for the key
    // comparison below.
    if (opts.rawBody) {
        ctx.raw = QByteArray(req.body.data(), qsizetype(req.body.size()));
    } else if (!req.body.empty()) {
        QJsonParseError error{};
        // fromRawData does not copy; it only borrows req.body, which outlives the parse. An empty
        // body skips this and is accepted as an empty object, while a JSON array is refused.
        const auto doc = QJsonDocument::fromJson(
            QByteArray::fromRawData(req.body.data(), qsizetype(req.body.size())), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            invalid(QStringLiteral("Le corps de la requête doit être un objet JSON."));
        ctx.body = doc.object();
    }

    // A repeated call with the same key answers what the first one answered.
    QString key;
    if (opts.idempotent && ctx.agent) {
        const QString given = header(req, "Idempotency-Key").trimmed();
        // The agent's id is part of the key, so two agents may send the same value without
        // meeting. Without the header the key stays empty and the call is neither looked up nor
        // remembered.
        if (!given.isEmpty())
            key = ctx.agent->id + u'|' + given;
    }
    const QString method = QString::fromStdString(req.method);
    const QString path = QString::fromStdString(req.path);
    const QString clientId = ctx.body.value(QStringLiteral("clientId")).toString();
    if (!key.isEmpty()) {
        const auto it = world_.idempotency.constFind(key);
        if (it != world_.idempotency.constEnd()) {
            // clientId is compared only when both calls have one; otherwise method and path
            // decide.
            if (it->method != method || it->path != path ||
                (!clientId.isEmpty() && !it->clientId.isEmpty() && clientId != it->clientId))
                fail(422, QStringLiteral("IDEMPOTENCY_KEY_REUSED"),
                     QStringLiteral("Cette clé d’idempotence a déjà servi pour une autre "
                                    "opération."));
            // The handler is not run again. The record keeps no content type, so idempotent routes
            // have to answer JSON.
            Reply replay = Reply::bytes(it->body, "application/json");
            replay.status = it->status;
            return replay;
        }
    }
    Reply reply = h(ctx);
    // Refusals are not remembered: the same key must work once the cause is gone
    // (a sale refused for a closed drawer is retried with its key).
    if (!key.isEmpty() && reply.status < 300)
        world_.idempotency.insert(
            key, IdemRecord{ctx.agent->id, method, path, clientId, reply.status, reply.body});
    return reply;
}

void Api::checkDevice(Ctx& ctx, const RouteOpts&) {
    if (ctx.deviceId.isEmpty())
        fail(403, QStringLiteral("AUTH_DEVICE_UNKNOWN"),
             QStringLiteral("Appareil non identifié : l’en-tête X-Device-Id manque."));
    const Device* d = ctx.store.device(ctx.deviceId);
    // Tested before authorizeAllDevices, which admits unknown devices but not a deactivated one.
    if (d && !d->active)
        fail(403, QStringLiteral("DEVICE_REVOKED"),
             QStringLiteral("Cet appareil a été désactivé par la compagnie."));
    if (!d && !world_.options.authorizeAllDevices)
        fail(403, QStringLiteral("AUTH_DEVICE_UNKNOWN"),
             QStringLiteral("Cet appareil n’est pas encore autorisé."));
}

void Api::checkToken(Ctx& ctx) {
    const QString auth = header(ctx.req, "Authorization");
    if (!auth.startsWith(QStringLiteral("Bearer ")))
        fail(401, QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Connexion requise."));
    // 7 is the length of "Bearer ".
    const auto it = world_.accessTokens.constFind(tokenKey(auth.mid(7).trimmed()));
    // A token is bound to the device it was issued for; sent from another one, it is treated like
    // an unknown token.
    if (it == world_.accessTokens.constEnd() || it->deviceId != ctx.deviceId)
        fail(401, QStringLiteral("AUTH_TOKEN_INVALID"), QStringLiteral("Jeton d’accès invalide."));
    if (it->expiresAt <= ctx.now)
        fail(401, QStringLiteral("AUTH_TOKEN_EXPIRED"), QStringLiteral("Session expirée."));
    Agent* agent = ctx.store.agent(it->agentId);
    // Read on every call, so deactivating an agent takes effect at once, even while its token has
    // time left.
    if (!agent || !agent->active)
        fail(401, QStringLiteral("AUTH_TOKEN_INVALID"), QStringLiteral("Compte désactivé."));
    ctx.agent = agent;
}

} // namespace standin
