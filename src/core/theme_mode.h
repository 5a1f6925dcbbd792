#pragma once

// The light, dark or system theme chosen on this device, kept under the preference "theme":
// read by the root window at start-up, changed on the settings screen.

#include "core/state/provider.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

enum class ThemeMode { light, dark, system };

// "light", "dark" or "system".
QString themeModeName(ThemeMode mode);
// Anything but "dark" or "system" (or nothing) is light.
ThemeMode themeModeFromName(const QString& name);

class ThemeModeController : public state::Notifier<ThemeMode> {
public:
    // Stores the mode, then shows it.
    QCoro::Task<> set(ThemeMode mode);

protected:
    ThemeMode build(state::Ref ref) override;
};

inline const state::NotifierProvider<ThemeModeController> themeModeProvider("themeModeProvider");

} // namespace ovra
