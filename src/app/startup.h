#pragma once

// What the process prepares before the first window: the French locale and the toolkit's
// French texts, the fonts, the tooltips, and the preferences store opened from disk.

#include "core/platform/prefs.h"
#include "core/state/provider.h"

#include <memory>
#include <vector>

#include <QString>

namespace ovra::app {

// French locale, Qt's own French translations, fonts and tooltips. Needs the QApplication.
void prepareApplication();

// Where this installation keeps its preferences.
QString preferencesPath();

// Opens the preferences store; throws when it cannot be read.
std::shared_ptr<SettingsPrefs> openPreferences(const QString& path);

// What the frame gives the application's scope: the router as the screens' navigator and the
// toolkit's printing service.
std::vector<state::Override> frameOverrides();

} // namespace ovra::app
