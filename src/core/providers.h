#pragma once

// The service providers of the application scope.

#include "core/api/api_client.h"
#include "core/api/device_store.h"
#include "core/api/token_store.h"
#include "core/format.h"
#include "core/ops_repository.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/state/provider.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace ovra {

// The preferences store. The start-up overrides it with the opened store; read without that
// override it fails with "prefsProvider".
inline const state::Provider<std::shared_ptr<Prefs>>
    prefsProvider("prefsProvider", [](state::Ref) -> std::shared_ptr<Prefs> {
        throw state::UnimplementedError("prefsProvider");
    });

// Where the client goes and how long it waits (tests point it at a loopback server).
inline const state::Provider<ApiConfig> apiConfigProvider("apiConfigProvider",
                                                          [](state::Ref) { return ApiConfig{}; });

// The keychain service the session tokens are kept under.
inline const QString kSecretsService = QStringLiteral("OVRA Zuzoror");

inline const state::Provider<std::shared_ptr<TokenStore>>
    tokenStoreProvider("tokenStoreProvider", [](state::Ref) {
        return std::make_shared<TokenStore>(std::make_shared<KeychainSecretStore>(kSecretsService));
    });

inline const state::Provider<std::shared_ptr<DeviceStore>>
    deviceStoreProvider("deviceStoreProvider", [](state::Ref ref) {
        return std::make_shared<DeviceStore>(ref.watch(prefsProvider));
    });

// The session controller and the outbox are built on the client, so they reach it through
// these slots rather than the client reaching them. Each is read when the client calls it:
// setting one never rebuilds the client.
struct ApiHooks {
    // The session controller's expire, for the scope whose client could not renew.
    std::function<void(state::ProviderScope&)> unauthorized;
    // The outbox's reachable.
    std::function<void(state::ProviderScope&, bool)> reachable;
};
inline ApiHooks& apiHooks() {
    static ApiHooks hooks;
    return hooks;
}

inline const state::Provider<std::shared_ptr<ApiClient>>
    apiProvider("apiProvider", [](state::Ref ref) {
        auto client =
            std::make_shared<ApiClient>(ref.watch(deviceStoreProvider),
                                        ref.watch(tokenStoreProvider), ref.read(apiConfigProvider));
        // A call still running when its scope is gone (a screen's request, a test's end)
        // reports to nobody.
        QPointer<state::ProviderScope> scope(&ref.scope());
        client->setOnUnauthorized([scope] {
            if (auto expire = apiHooks().unauthorized; expire && scope)
                expire(*scope);
        });
        client->setOnReachable([scope](bool reachable) {
            if (auto report = apiHooks().reachable; report && scope)
                report(*scope, reachable);
        });
        return client;
    });

inline const state::Provider<std::shared_ptr<OpsRepository>>
    opsRepositoryProvider("opsRepositoryProvider", [](state::Ref ref) {
        return std::make_shared<OpsRepository>(ref.watch(apiProvider), ref.watch(prefsProvider));
    });

// The current instant; tests set the clock here.
inline const state::Provider<std::function<QDateTime()>>
    clockProvider("clockProvider", [](state::Ref) -> std::function<QDateTime()> {
        return [] { return QDateTime::currentDateTimeUtc(); };
    });

// Looks at the clock again just after the next UTC midnight, and at least once a minute (a clock
// set forward, a machine waking from sleep), so the service day moves with the date.
inline void recheckServiceDay(const state::Ref& ref, const QDateTime& nowUtc) {
    const QDateTime midnight(nowUtc.date().addDays(1), QTime(0, 0), Qt::UTC);
    const qint64 ms = std::clamp<qint64>(nowUtc.msecsTo(midnight) + 1, 1000, 60000);
    QTimer::singleShot(std::chrono::milliseconds(ms), &ref.scope(),
                       [ref] { ref.invalidateSelf(); });
}

// The service day, "yyyy-MM-dd" in UTC. A run that goes past midnight moves to the new day:
// what watches it (the day's departures and figures, the date a screen shows) moves with it,
// within a second of midnight.
inline const state::Provider<QString> serviceDayProvider("serviceDayProvider", [](state::Ref ref) {
    const QDateTime now = ref.read(clockProvider)().toUTC();
    recheckServiceDay(ref, now);
    return format::isoDay(now);
});

} // namespace ovra
