#pragma once

// The service providers of the application scope.

#include "core/platform/prefs.h"
#include "core/state/provider.h"

#include <memory>

namespace ovra {

// The preferences store. The start-up overrides it with the opened store; read without that
// override it fails with "prefsProvider".
inline const state::Provider<std::shared_ptr<Prefs>>
    prefsProvider("prefsProvider", [](state::Ref) -> std::shared_ptr<Prefs> {
        throw state::UnimplementedError("prefsProvider");
    });

} // namespace ovra
