// The control surface for tests, outside "/v1": counts, device authorisation,
// reseeding, forced token expiry, the request journal, the simulated SMS and the
// share of dropped answers.
#include "server.h"
#include "util.h"

#include <httplib.h>

#include <QHash>
#include <QJsonDocument>

namespace standin {

namespace {

void answer(httplib::Response& res, int status, const QJsonObject& body) {
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json");
}

// On anything but a JSON object, including an empty body or an array, this writes the 422 itself
// and clears ok. The caller must then return without answering again. The object returned in that
// case is empty.
QJsonObject readBody(const httplib::Request& req, httplib::Response& res, bool& ok) {
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
    ok = doc.isObject();
    if (!ok)
        answer(res, 422,
               {{QStringLiteral("code"), QStringLiteral("VALIDATION_FAILED")},
                {QStringLiteral("title"), QStringLiteral("Corps JSON attendu.")}});
    return doc.object();
}

// Reads the store and the token tables without locking, so the caller must already hold
// world.mutex.
QJsonObject counts(World& w) {
    const Store& s = w.store;
    qint64 tickets = 0, sales = 0, bookings = 0, openSessions = 0, entries = 0;
    // Online reservations count as bookings, the others as sales. Cancelled ones are not filtered
    // out, so their tickets are included too.
    for (const Reservation& r : s.reservations) {
        (r.online ? bookings : sales) += 1;
        tickets += qint64(r.tickets.size());
    }
    for (const CashSession& cs : s.cashSessions) {
        // A session without a closing time is open.
        openSessions += cs.closedAt ? 0 : 1;
        entries += qint64(cs.entries.size());
    }
    // lastRequest can be kept and passed later as since to /_standin/requests, to read only what
    // came after this snapshot.
    return {{QStringLiteral("today"), isoDay(s.today)},
            {QStringLiteral("sales"), sales},
            {QStringLiteral("bookings"), bookings},
            {QStringLiteral("tickets"), tickets},
            {QStringLiteral("cashSessions"), qint64(s.cashSessions.size())},
            {QStringLiteral("openCashSessions"), openSessions},
            {QStringLiteral("cashEntries"), entries},
            {QStringLiteral("parcels"), qint64(s.parcels.size())},
            {QStringLiteral("cargoItems"), qint64(s.cargo.size())},
            {QStringLiteral("departures"), qint64(s.departures.size())},
            {QStringLiteral("agents"), qint64(s.agents.size())},
            {QStringLiteral("devices"), qint64(s.devices.size())},
            {QStringLiteral("pendingDevices"), qint64(s.pending.size())},
            {QStringLiteral("accessTokens"), qint64(w.accessTokens.size())},
            {QStringLiteral("refreshTokens"), qint64(w.refreshTokens.size())},
            {QStringLiteral("sms"), qint64(s.sms.size())},
            {QStringLiteral("lastRequest"), w.journalSeq}};
}

} // namespace

// The handlers hold references to world and faults, so both must outlive the server. httplib runs
// handlers on its worker threads, hence the lock around each use of world. These routes are
// registered straight on the server, without the route options the Api handlers go through.
void registerControl(httplib::Server& server, World& world, Faults& faults) {
    server.Get("/_standin/state", [&world](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(world.mutex);
        answer(res, 200, counts(world));
    });
    server.Post("/_standin/reset", [&world](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(world.mutex);
        // The counts below are taken under the same lock, so they describe the fresh world before
        // another request can change it.
        world.reset();
        answer(res, 200, counts(world));
    });
    server.Post("/_standin/authorize-device", [&world](const httplib::Request& req,
                                                       httplib::Response& res) {
        bool ok = false;
        const QJsonObject body = readBody(req, res, ok);
        // Reading before the ok test does no harm: a refused body comes back as an empty object
        // and id is just empty.
        const QString id = body.value(QStringLiteral("deviceId")).toString();
        if (!ok)
            return;
        if (!isUuid(id))
            return answer(
                res, 422,
                {{QStringLiteral("code"), QStringLiteral("VALIDATION_FAILED")},
                 {QStringLiteral("title"), QStringLiteral("deviceId : un UUID est attendu.")}});
        // Taken after the body has been checked, so a malformed request never waits for the world.
        // It then stays held until the answer is written, because d refers to a record in the
        // store.
        std::lock_guard lock(world.mutex);
        const QString label =
            body.value(QStringLiteral("label")).toString(QStringLiteral("Poste de test"));
        const QString stationId = body.value(QStringLiteral("stationId")).toString();
        const Device& d =
            authorizeDevice(world.store, id, label, stationId, QDateTime::currentDateTimeUtc());
        answer(res, 200,
               {{QStringLiteral("deviceId"), d.id},
                {QStringLiteral("status"), QStringLiteral("ACTIF")}});
    });
    server.Post("/_standin/revoke-device", [&world](const httplib::Request& req,
                                                    httplib::Response& res) {
        bool ok = false;
        const QJsonObject body = readBody(req, res, ok);
        if (!ok)
            return;
        // Trimmed and lower-cased before the lookup, so the case and the padding of the id sent do
        // not matter.
        const QString id = body.value(QStringLiteral("deviceId")).toString().trimmed().toLower();
        std::lock_guard lock(world.mutex);
        Device* d = world.store.device(id);
        if (!d) {
            // Revoking a device never seen still bars it: register it withdrawn.
            world.store.devices.push_back(Device{
                id, QStringLiteral("Poste retiré"), {}, false, QDateTime::currentDateTimeUtc()});
            // The pointer is taken after the insertion, so it designates the stored record and not
            // the temporary.
            d = &world.store.devices.back();
        }
        // The record is kept, not erased. Sign-in then finds a known but inactive device and
        // answers DEVICE_REVOKED; with no record it would treat the device as unknown and file a
        // pending request.
        d->active = false;
        answer(res, 200,
               {{QStringLiteral("deviceId"), id},
                {QStringLiteral("status"), QStringLiteral("RETIRE")}});
    });
    server.Post("/_standin/refuse", [&world](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const QJsonObject body = readBody(req, res, ok);
        if (!ok)
            return;
        Refusal r;
        r.method = body.value(QStringLiteral("method")).toString();
        r.path = body.value(QStringLiteral("path")).toString();
        // Missing or unusable fields fall back to a single 409 with the code REFUSED. Method and
        // path have no default and must be given.
        r.status = body.value(QStringLiteral("status")).toInt(409);
        r.code = body.value(QStringLiteral("code")).toString(QStringLiteral("REFUSED"));
        r.title = body.value(QStringLiteral("title")).toString(QStringLiteral("Refusé."));
        r.times = body.value(QStringLiteral("times")).toInt(1);
        // The path must start with /v1/, so a refusal cannot be aimed at these control routes. The
        // status is limited to 400 to 599 so that it always reads as an error.
        if (r.method.isEmpty() || !r.path.startsWith(QStringLiteral("/v1/")) || r.times < 1 ||
            r.status < 400 || r.status > 599)
            return answer(res, 422,
                          {{QStringLiteral("code"), QStringLiteral("VALIDATION_FAILED")},
                           {QStringLiteral("title"),
                            QStringLiteral("method, path (/v1/…), status 4xx/5xx, times ≥ 1.")}});
        std::lock_guard lock(world.mutex);
        // Refusals pile up: a new one is added after those still held, and the answer gives how
        // many there are.
        world.refusals.push_back(r);
        answer(res, 200, {{QStringLiteral("refusals"), qint64(world.refusals.size())}});
    });
    server.Post(
        "/_standin/take-code", [&world](const httplib::Request& req, httplib::Response& res) {
            bool ok = false;
            const QJsonObject body = readBody(req, res, ok);
            if (!ok)
                return;
            // Stored exactly as sent, with no trimming or change of case.
            const QString code = body.value(QStringLiteral("code")).toString();
            if (code.isEmpty())
                return answer(res, 422,
                              {{QStringLiteral("code"), QStringLiteral("VALIDATION_FAILED")},
                               {QStringLiteral("title"), QStringLiteral("code attendu.")}});
            std::lock_guard lock(world.mutex);
            world.store.takenCodes.insert(code);
            answer(res, 200, {{QStringLiteral("taken"), qint64(world.store.takenCodes.size())}});
        });
    server.Post(
        "/_standin/expire-access", [&world](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(world.mutex);
            // One second back, so the tokens are already past their time when the next request
            // arrives.
            const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
            // The records stay in the table and only their date changes. Refresh tokens are left
            // alone, so a client can still renew its session through /auth/refresh. The number
            // answered covers the whole table, including tokens that had already expired.
            for (auto& rec : world.accessTokens)
                rec.expiresAt = past;
            answer(res, 200, {{QStringLiteral("expired"), qint64(world.accessTokens.size())}});
        });
    server.Post("/_standin/arm", [&world](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const QJsonObject body = readBody(req, res, ok);
        if (!ok)
            return;
        // Translates the names used in the body. It is built once, on the first call, and only
        // read afterwards.
        static const QHash<QString, ArmedFault::Kind> kinds{
            {QStringLiteral("drop"), ArmedFault::Kind::drop},
            {QStringLiteral("hang"), ArmedFault::Kind::hang},
            {QStringLiteral("fail500"), ArmedFault::Kind::fail500},
            {QStringLiteral("answer"), ArmedFault::Kind::answer},
            {QStringLiteral("slow"), ArmedFault::Kind::slow},
            {QStringLiteral("garble"), ArmedFault::Kind::garble}};
        ArmedFault fault;
        fault.method = body.value(QStringLiteral("method")).toString();
        fault.path = body.value(QStringLiteral("path")).toString();
        const auto kind = kinds.constFind(body.value(QStringLiteral("fault")).toString());
        fault.times = body.value(QStringLiteral("times")).toInt(1);
        // The default passed here is the value the struct already has, so an absent holdMs, like
        // an absent status below, leaves the built-in setting in place.
        fault.holdMs = body.value(QStringLiteral("holdMs")).toInt(fault.holdMs);
        fault.status = body.value(QStringLiteral("status")).toInt(fault.status);
        fault.body = body.value(QStringLiteral("body")).toString().toUtf8();
        fault.bytes = body.value(QStringLiteral("bytes")).toInteger(0);
        // An unknown fault name ends up at constEnd and is refused here with the other bad fields.
        // The byte count may be from 0 up to and including 1 << 30, which is 1 073 741 824.
        if (fault.method.isEmpty() || !fault.path.startsWith(QStringLiteral("/v1/")) ||
            kind == kinds.constEnd() || fault.times < 1 || fault.holdMs < 0 || fault.bytes < 0 ||
            fault.bytes > (qint64(1) << 30))
            return answer(res, 422,
                          {{QStringLiteral("code"), QStringLiteral("VALIDATION_FAILED")},
                           {QStringLiteral("title"),
                            QStringLiteral("method, path (/v1/…) et fault (drop, hang, fail500, "
                                           "answer, slow, garble) sont attendus.")}});
        // Dereferenced only now, once the test above has ruled out constEnd.
        fault.kind = *kind;
        std::lock_guard lock(world.mutex);
        world.armed.push_back(fault);
        answer(res, 200, {{QStringLiteral("armed"), qint64(world.armed.size())}});
    });
    server.Get("/_standin/requests", [&world](const httplib::Request& req, httplib::Response& res) {
        // Text that is not a number becomes 0, as does a missing parameter, and entries numbered
        // from 1 are then all listed.
        const qint64 since =
            req.has_param("since") ? std::atoll(req.get_param_value("since").c_str()) : 0;
        std::lock_guard lock(world.mutex);
        QJsonArray out;
        for (const JournalEntry& e : world.journal) {
            // The bound is exclusive: since=12 skips entry 12 and starts at 13, so a caller can
            // pass the last number it has seen without getting it twice.
            if (e.seq <= since)
                continue;
            out.append(QJsonObject{{QStringLiteral("seq"), e.seq},
                                   {QStringLiteral("at"), isoUtc(e.at)},
                                   {QStringLiteral("method"), e.method},
                                   {QStringLiteral("path"), e.path},
                                   {QStringLiteral("query"), e.query},
                                   {QStringLiteral("deviceId"), e.deviceId},
                                   {QStringLiteral("idempotencyKey"), textOrNull(e.idempotencyKey)},
                                   {QStringLiteral("bearer"), e.bearer},
                                   {QStringLiteral("contentType"), textOrNull(e.contentType)},
                                   {QStringLiteral("body"), e.body},
                                   {QStringLiteral("status"), e.status},
                                   {QStringLiteral("dropped"), e.dropped}});
        }
        answer(res, 200, {{QStringLiteral("requests"), out}});
    });
    // Works on faults alone and so does not take the world lock.
    server.Post("/_standin/faults", [&faults](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const QJsonObject body = readBody(req, res, ok);
        if (!ok)
            return;
        const QJsonValue drop = body.value(QStringLiteral("dropAfterCommit"));
        // Without the field the share is left as it is and simply reported, which makes an empty
        // object a way to read it. An explicit null counts as present and is refused.
        if (!drop.isUndefined()) {
            if (!drop.isDouble() || drop.toDouble() < 0.0 || drop.toDouble() > 1.0)
                return answer(
                    res, 422,
                    {{QStringLiteral("code"), QStringLiteral("VALIDATION_FAILED")},
                     {QStringLiteral("title"),
                      QStringLiteral("dropAfterCommit : une part de 0 à 1 est attendue.")}});
            faults.setDropAfterCommit(drop.toDouble());
        }
        answer(res, 200, {{QStringLiteral("dropAfterCommit"), faults.dropAfterCommit()}});
    });
    // Lists the messages in the order the store holds them, without removing any, so reading twice
    // gives the same list unless something else changed it.
    server.Get("/_standin/sms", [&world](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(world.mutex);
        QJsonArray out;
        for (const Sms& m : world.store.sms)
            out.append(QJsonObject{{QStringLiteral("to"), m.to},
                                   {QStringLiteral("text"), m.text},
                                   {QStringLiteral("at"), isoUtc(m.at)}});
        answer(res, 200, {{QStringLiteral("sms"), out}});
    });
}

} // namespace standin
