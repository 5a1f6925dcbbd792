#pragma once

// The service providers of the application scope.

#include "core/api/api_client.h"
#include "core/api/device_store.h"
#include "core/api/token_store.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/state/provider.h"

#include <functional>
#include <memory>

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

inline const state::Provider<std::shared_ptr<TokenStore>>
    tokenStoreProvider("tokenStoreProvider", [](state::Ref) {
        return std::make_shared<TokenStore>(
            std::make_shared<KeychainSecretStore>(QStringLiteral("OVRA Zuzoror")));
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
        state::ProviderScope* scope = &ref.scope();
        client->setOnUnauthorized([scope] {
            if (auto expire = apiHooks().unauthorized)
                expire(*scope);
        });
        client->setOnReachable([scope](bool reachable) {
            if (auto report = apiHooks().reachable)
                report(*scope, reachable);
        });
        return client;
    });

} // namespace ovra
