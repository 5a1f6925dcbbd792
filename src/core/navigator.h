#pragma once

// How a screen moves the application to another location. The application's router
// implements it; screens never reach the router itself.

#include "core/state/provider.h"

#include <memory>

#include <QString>

namespace ovra {

class Navigator {
public:
    virtual ~Navigator() = default;
    // Replaces the shown location (built with core/locations.h).
    virtual void go(const QString& location) = 0;
};

// The application's navigator. The start-up overrides it with the router; read without that
// override it fails with "navigatorProvider".
inline const state::Provider<std::shared_ptr<Navigator>>
    navigatorProvider("navigatorProvider", [](state::Ref) -> std::shared_ptr<Navigator> {
        throw state::UnimplementedError("navigatorProvider");
    });

} // namespace ovra
