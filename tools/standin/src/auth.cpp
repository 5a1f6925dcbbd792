// Sign-in, token renewal and sign-out; the agent's own record; the health probe.
#include "server.h"
#include "util.h"
#include "views.h"

#include <QUuid>

namespace standin {

namespace {

constexpr int kMaxFailedLogins = 5;
constexpr int kLockMinutes = 5;

// Unknown matricule, inactive agent and wrong PIN share this one answer, so the reply does not
// tell them apart.
[[noreturn]] void badCredentials() {
    fail(401, QStringLiteral("AUTH_INVALID_CREDENTIALS"),
         QStringLiteral("Matricule ou code PIN incorrect."));
}

[[noreturn]] void refreshRefused(const char* code) {
    fail(401, QLatin1String(code), QStringLiteral("Session terminée. Reconnectez-vous."));
}

QJsonObject tokensJson(const TokenPair& p, const World& w) {
    return {{QStringLiteral("accessToken"), p.access},
            {QStringLiteral("refreshToken"), p.refresh},
            {QStringLiteral("expiresIn"), w.options.accessTtl}};
}

// Checks run in a fixed order: agent, lock, PIN, then device. A pending device request is
// therefore recorded only for someone who gave a correct PIN.
Reply login(Ctx& ctx) {
    Store& s = ctx.store;
    const QString matricule = reqStr(ctx.body, "matricule").trimmed().toUpper();
    const QString pin = reqStr(ctx.body, "pin");
    Agent* agent = s.agentByMatricule(matricule);
    if (!agent || !agent->active)
        badCredentials();
    // Tested before the PIN, so even the right PIN is refused until the lock runs out.
    if (agent->lockedUntil.isValid() && agent->lockedUntil > ctx.now)
        fail(423, QStringLiteral("AUTH_ACCOUNT_LOCKED"),
             QStringLiteral("Trop d’essais. Compte bloqué quelques minutes."));
    if (!sameBytes(hashSecret(agent->pinSalt, pin), agent->pinHash)) {
        // The fifth wrong PIN in a row locks the account for five minutes. The counter goes back
        // to zero at that moment, which gives five fresh tries once the lock ends.
        if (++agent->failedLogins >= kMaxFailedLogins) {
            agent->failedLogins = 0;
            agent->lockedUntil = ctx.now.addSecs(kLockMinutes * 60);
            fail(423, QStringLiteral("AUTH_ACCOUNT_LOCKED"),
                 QStringLiteral("Trop d’essais. Compte bloqué quelques minutes."));
        }
        badCredentials();
    }
    // Cleared before the device checks, so a right PIN on a refused device also wipes earlier
    // failures.
    agent->failedLogins = 0;

    // The PIN is right: now the device. An unknown one becomes a pending
    // request that the direction can authorise.
    if (ctx.deviceId.isEmpty())
        fail(403, QStringLiteral("AUTH_DEVICE_UNKNOWN"),
             QStringLiteral("Appareil non identifié : l’en-tête X-Device-Id manque."));
    const Device* device = s.device(ctx.deviceId);
    // A withdrawn device is refused even when authorizeAllDevices is set; that option only lets
    // unknown devices through.
    if (device && !device->active)
        fail(403, QStringLiteral("DEVICE_REVOKED"),
             QStringLiteral("Cet appareil a été désactivé par la compagnie."));
    if (!device && !ctx.world.options.authorizeAllDevices) {
        // Keeps one request per device: a new attempt overwrites the old one with the latest agent
        // and time.
        auto it = std::find_if(s.pending.begin(), s.pending.end(),
                               [&](const PendingDevice& p) { return p.deviceId == ctx.deviceId; });
        if (it == s.pending.end())
            s.pending.push_back(
                PendingDevice{ctx.deviceId, agent->matricule, agent->name, ctx.now});
        else
            *it = PendingDevice{ctx.deviceId, agent->matricule, agent->name, ctx.now};
        fail(403, QStringLiteral("AUTH_DEVICE_UNKNOWN"),
             QStringLiteral("Cet appareil n’est pas encore autorisé."));
    }

    agent->lastLoginAt = ctx.now;
    // Each sign-in starts its own family. Refreshing stays inside it, and revoking it ends this
    // session without touching the agent's others.
    const QString family = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return Reply(
        tokensJson(issueTokens(ctx.world, agent->id, ctx.deviceId, family, ctx.now), ctx.world));
}

// Trades a refresh token for a new pair in the same family. Each token works once, and a second
// use revokes the whole family, including the pair issued in between.
Reply refresh(Ctx& ctx) {
    World& w = ctx.world;
    const QString token = reqStr(ctx.body, "refreshToken");
    const auto it = w.refreshTokens.find(tokenKey(token));
    if (it == w.refreshTokens.end())
        refreshRefused("AUTH_REFRESH_INVALID");
    // A copy, so the fields stay readable whatever the calls below do to the table.
    const TokenRec rec = *it;
    if (rec.used) {
        // A refresh token presented twice was stolen or replayed: end the session.
        revokeFamily(w, rec.family);
        refreshRefused("AUTH_REFRESH_REUSED");
    }
    // A token expiring exactly now is already too old, and one issued to another device is refused
    // with the same code.
    if (rec.expiresAt <= ctx.now || rec.deviceId != ctx.deviceId)
        refreshRefused("AUTH_REFRESH_INVALID");
    const Agent* agent = ctx.store.agent(rec.agentId);
    if (!agent || !agent->active)
        refreshRefused("AUTH_REFRESH_INVALID");
    // Marked only after the checks pass, so a refused attempt does not spend the token. It also
    // comes before issueTokens, which may change the table and leave the iterator stale.
    it->used = true;
    return Reply(tokensJson(issueTokens(w, rec.agentId, rec.deviceId, rec.family, ctx.now), w));
}

// Either token is enough to end the session, and both are tried. Tokens that are not found are
// ignored, so signing out again still answers ok.
Reply logout(Ctx& ctx) {
    World& w = ctx.world;
    if (const auto token = optStr(ctx.body, "refreshToken")) {
        const auto it = w.refreshTokens.constFind(tokenKey(*token));
        if (it != w.refreshTokens.constEnd())
            revokeFamily(w, it->family);
    }
    const QString auth = QString::fromStdString(ctx.req.get_header_value("Authorization"));
    if (auth.startsWith(QStringLiteral("Bearer "))) {
        const auto it = w.accessTokens.constFind(tokenKey(auth.mid(7).trimmed()));
        if (it != w.accessTokens.constEnd())
            revokeFamily(w, it->family);
    }
    return Reply(QJsonObject{{QStringLiteral("ok"), true}});
}

} // namespace

void registerAuth(Api& api) {
    api.post("/auth/agents/login", RouteOpts{Access::Open, kAllRoles, false, false}, login);
    api.post("/auth/refresh", RouteOpts{Access::Device, kAllRoles, false, false}, refresh);
    api.post("/auth/logout", RouteOpts{Access::Open, kAllRoles, false, false}, logout);
    // The handler dereferences ctx.agent, so this route has to keep options that require a
    // signed-in agent.
    api.get("/ops/me", RouteOpts{},
            [](Ctx& ctx) { return Reply(agentJson(ctx.store, *ctx.agent)); });
    api.get("/health", RouteOpts{Access::Open, kAllRoles, false, false}, [](Ctx& ctx) {
        return Reply(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                 {QStringLiteral("time"), isoUtc(ctx.now)}});
    });
}

} // namespace standin
