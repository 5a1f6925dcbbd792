// The HTTP glue: every "/v1" route runs through one wrapper that applies the
// fault options, checks the device, the bearer token and the role, replays
// idempotent calls, and turns ApiFailure into an error body.
#pragma once

#include "faults.h"
#include "jsonio.h"
#include "model.h"
#include "options.h"
#include "variations.h"

#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

namespace standin {

struct TokenRec {
    QString agentId, deviceId, family;
    QDateTime expiresAt;
    bool used = false; // a refresh token is good for one renewal
};

struct IdemRecord {
    QString agentId, method, path, clientId;
    int status = 200;
    QByteArray body;
    qint64 bytes = 0; // of a garbled answer; 0: a short page
};

// A fault the control surface armed for the next calls of one method and path.
struct ArmedFault {
    enum class Kind {
        drop,    // handled, then the connection closes without a byte of answer
        hang,    // handled, then nothing is said for holdMs before the connection closes
        fail500, // 500 INTERNAL_ERROR before anything is done
        answer,  // the given status and body instead of the handler's
        slow,    // handled, then answered after holdMs
        garble,  // handled, then answered with its status and a body that is no JSON (bytes long)
    };
    QString method, path; // path as journalled ("/v1/...")
    Kind kind = Kind::drop;
    int times = 1;
    int holdMs = 20000;
    int status = 200;
    QByteArray body;
    qint64 bytes = 0; // of a garbled answer; 0: a short page
};

struct JournalEntry {
    qint64 seq = 0;
    QDateTime at;
    QString method, path, query, deviceId, idempotencyKey, contentType, body;
    bool bearer = false;
    int status = 0;
    bool dropped = false;
};

// A refusal a test arranged: the next `times` calls of that method and path are answered
// with the error instead of being served (nothing is done).
struct Refusal {
    QString method, path;
    int status = 409;
    QString code, title;
    int times = 1;
};

// Everything that changes while the server runs; one mutex guards it all.
struct World {
    Options options;
    std::mutex mutex;
    Store store;
    QHash<QByteArray, TokenRec> accessTokens, refreshTokens;
    QHash<QString, IdemRecord> idempotency; // by agent id + key
    std::deque<JournalEntry> journal;
    qint64 journalSeq = 0;
    std::vector<ArmedFault> armed;
    std::vector<Refusal> refusals;
    QSet<QString> replaysTried; // client ids of replayed items (--fail-first-replay)

    void reset(); // reseeds the store and forgets tokens, keys, the journal and armed faults
    // The armed fault for this call, spent by one; none when nothing is armed for it.
    std::optional<ArmedFault> takeArmed(const QString& method, const QString& path);
};

void seed(Store& store, const QDate& today);

enum class Access {
    Open,   // no check at all (health probe)
    Device, // a known, active device (login, refresh)
    Agent,  // device plus a valid access token
};

struct RouteOpts {
    Access access = Access::Agent;
    unsigned roles = kAllRoles;
    bool idempotent = false; // honours "Idempotency-Key"
    bool rawBody = false;    // body is not JSON (photo uploads)
};
inline RouteOpts forRoles(unsigned roles) {
    return RouteOpts{Access::Agent, roles, false, false};
}

struct Reply {
    int status = 200;
    QByteArray body;
    std::string contentType = "application/json";

    Reply(const QJsonObject& o, int status = 200);
    Reply(const QJsonArray& a, int status = 200);
    static Reply bytes(QByteArray data, std::string type);

private:
    Reply() = default;
};

struct Ctx {
    const httplib::Request& req;
    World& world;
    Store& store;
    QDateTime now;
    QString deviceId;
    Agent* agent = nullptr;
    QJsonObject body;
    QByteArray raw;

    QString arg(size_t i) const; // path group, 1-based, already decoded
    std::optional<QString> query(const char* key) const;
    Station* station() const;
    Station& requireStation() const; // "NOT_A_STATION_AGENT" without one
    bool is(unsigned roles) const { return agent && (roleBit(agent->role) & roles); }
    // The departure `id` (the path's first group when omitted), or "DEPARTURE_NOT_FOUND".
    Departure& requireDeparture(const QString& id) const;
    Departure& requireDeparture() const { return requireDeparture(arg(1)); }
};

using Handler = std::function<Reply(Ctx&)>;

class Api {
public:
    Api(httplib::Server& server, World& world, Faults& faults);

    void get(const std::string& pattern, RouteOpts opts, Handler h);
    void post(const std::string& pattern, RouteOpts opts, Handler h);
    void put(const std::string& pattern, RouteOpts opts, Handler h);
    void patch(const std::string& pattern, RouteOpts opts, Handler h);
    void del(const std::string& pattern, RouteOpts opts, Handler h);

    World& world() { return world_; }

private:
    void serve(const httplib::Request& req, httplib::Response& res, const RouteOpts& opts,
               const Handler& h);
    Reply run(Ctx& ctx, const RouteOpts& opts, const Handler& h);
    // Throws the refusal a test arranged for this call, if any.
    void refuseIfArranged(const QString& method, const QString& path);
    // The failure a replayed item's first try gets (--fail-first-replay), once per item.
    std::optional<Canned> firstTryOfReplay(const httplib::Request& req);
    void checkDevice(Ctx& ctx, const RouteOpts& opts);
    void checkToken(Ctx& ctx);

    httplib::Server& server_;
    World& world_;
    Faults& faults_;
};

// Area routes.
void registerAuth(Api& api);
void registerOps(Api& api);
void registerCash(Api& api);
void registerHold(Api& api);
void registerParcels(Api& api);
void registerDirection(Api& api);
void registerReports(Api& api);
void registerControl(httplib::Server& server, World& world, Faults& faults);

// Token helpers shared by the auth routes and the control surface.
struct TokenPair {
    QString access, refresh;
};
TokenPair issueTokens(World& w, const QString& agentId, const QString& deviceId,
                      const QString& family, const QDateTime& now);
void revokeFamily(World& w, const QString& family);

// Administration helpers shared across areas.
Device& authorizeDevice(Store& s, const QString& id, const QString& label, const QString& stationId,
                        const QDateTime& now);
std::pair<QDate, QDate> requirePeriod(Ctx& ctx);
QString requireStationFilter(Ctx& ctx);

// Proof photos of parcels and hold items: JPEG bytes in, JPEG bytes out.
QByteArray requireJpeg(const Ctx& ctx);
Reply photoReply(const QByteArray& photo);

} // namespace standin
