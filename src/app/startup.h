#pragma once

// What the process prepares before the first window: the French locale and the toolkit's
// French texts, the fonts, the tooltips, and the preferences store opened from disk.

#include "core/platform/prefs.h"

#include <memory>

#include <QString>

namespace ovra::app {

// French locale, Qt's own French translations, fonts and tooltips. Needs the QApplication.
void prepareApplication();

// Where this installation keeps its preferences.
QString preferencesPath();

// Opens the preferences store; throws when it cannot be read.
std::shared_ptr<SettingsPrefs> openPreferences(const QString& path);

} // namespace ovra::app
