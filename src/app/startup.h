#pragma once

// What the process prepares before the first window: the French locale and the toolkit's
// French texts, the fonts, the tooltips, and the preferences store opened from disk.

#include "app/store_notice.h" // what the agent is told of the store at start-up
#include "core/platform/prefs.h"
#include "core/state/provider.h"

#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace ovra::app {

// French locale, Qt's own French translations, fonts and tooltips. Needs the QApplication.
void prepareApplication();

// Where this installation keeps its preferences: in the user's own local application folder
// (not roaming: the device identifier belongs to this machine), made private to the user.
QString preferencesPath();
// The preferences file of the versions before the store (QSettings INI), read on the first
// start after the upgrade.
QString legacyPreferencesPath();

// Opens the preferences store (importing `legacyIni` when it is there, recovering from a damaged
// one by storeRecoveryRules()) and starts dropping the read cache's answers of days more than a
// week old on the store's thread; throws StorageError when the store cannot be read.
std::shared_ptr<SettingsPrefs> openPreferences(const QString& path,
                                               const QString& legacyIni = QString());

// What the process does before its window, as main runs it: the preferences store's thread
// started (its database driver loading) while `claim` is asked whether the profile is this
// process's, then, once it is, the store opened on that thread while the session token's read
// from the keychain starts on a thread of its own (a slow keychain then overlaps the rest) and
// prepareApplication() runs; then the store as openPreferences() gives it. Nothing touches the
// store's files before `claim` said yes; when it says no, none is returned. Without `claim`, the
// profile is taken as the caller's. Throws StorageError when the store cannot be read.
std::shared_ptr<SettingsPrefs> startUp(const QString& prefsPath,
                                       const QString& legacyIni = QString(),
                                       const std::function<bool()>& claim = {});

// What the frame gives the application's scope: the router as the screens' navigator and the
// toolkit's printing service.
std::vector<state::Override> frameOverrides();

} // namespace ovra::app
