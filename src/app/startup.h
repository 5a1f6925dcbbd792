#pragma once

// What the process prepares before the first window: the French locale and the toolkit's
// French texts, the fonts, the tooltips, and the preferences store opened from disk.

#include "core/platform/prefs.h"
#include "core/state/provider.h"

#include <memory>
#include <vector>

#include <QString>

class QWidget;

namespace ovra::app {

// French locale, Qt's own French translations, fonts and tooltips. Needs the QApplication.
void prepareApplication();

// Where this installation keeps its preferences: in the user's own local application folder
// (not roaming: the device identifier belongs to this machine), made private to the user.
QString preferencesPath();
// The preferences file of the versions before the store (QSettings INI), read on the first
// start after the upgrade.
QString legacyPreferencesPath();

// Opens the preferences store (importing `legacyIni` when it is there) and starts dropping the
// read cache's answers of days more than a week old on the store's thread; throws when the store
// cannot be read.
std::shared_ptr<SettingsPrefs> openPreferences(const QString& path,
                                               const QString& legacyIni = QString());

// What the process does before its window, as main runs it: the session token's read from the
// keychain started on a thread of its own (a slow keychain then overlaps the rest),
// prepareApplication() while the preferences store opens on its own thread, then the store as
// openPreferences() gives it. Throws when the store cannot be read.
std::shared_ptr<SettingsPrefs> startUp(const QString& prefsPath,
                                       const QString& legacyIni = QString());

// What the agent reads at start-up when the preferences store was found damaged: what was
// read back from it, what could not be, and where the damaged file is kept.
QString recoveryMessage(const StoreRecovery& recovery);
// Logs that message and shows it in a sheet over `window` (shown already).
void tellRecovery(QWidget* window, const StoreRecovery& recovery);
// Once the store has been checked whole (on its thread, after the window is up), tells the
// agent over `window` when it was found damaged. Holds no reference to the store meanwhile.
void tellRecoveryOnceChecked(QWidget* window, SettingsPrefs& prefs);

// What the frame gives the application's scope: the router as the screens' navigator and the
// toolkit's printing service.
std::vector<state::Override> frameOverrides();

} // namespace ovra::app
