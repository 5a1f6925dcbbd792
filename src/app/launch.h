#pragma once

// The application's start as main runs it, in one place so that the start-up benchmark's probe
// takes the very same steps: the profile claimed (one instance per profile), the preferences
// store opened (the legacy preferences imported), the window shown on the frame's providers; or,
// when the store or the profile stands in the way, the window that says why, from which the
// start is tried again.

#include "core/platform/prefs.h"
#include "core/platform/single_instance.h"
#include "core/state/provider.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace ovra::app {

class RootWindow;
class StartProblemWindow;
struct StartProblem;

// The application's name and organisation, which the folders of its profile are named after.
void nameApplication();

class Launch {
public:
    // Where a profile keeps its preferences.
    struct Profile {
        QString preferences; // the store; the instance is claimed on its folder
        QString legacy;      // the preferences file of the versions before the store
    };
    // This installation's: preferencesPath() and legacyPreferencesPath(). Needs the names.
    static Profile installedProfile();

    Launch();
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // Claims the profile, then opens its store and shows the window on frameOverrides(), the
    // preferences and `overrides` (which come last); or shows the window that says what stands
    // in the way. False when another instance owns the profile and came forward: this process
    // has nothing to show and leaves. Needs the QApplication.
    bool start(const Profile& profile, std::vector<state::Override> overrides = {});

    // The application's window once it started (none while the problem window stands).
    RootWindow* window() const { return m_window.get(); }
    state::ProviderScope* scope() const { return m_scope.get(); }

private:
    // Opens the store with `open` and shows the window; the problem when it cannot. No store
    // from `open` (the profile is not this process's): no window, no problem.
    std::optional<StartProblem>
    startWindow(const std::function<std::shared_ptr<SettingsPrefs>()>& open);

    Profile m_profile;
    std::vector<state::Override> m_overrides;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<state::ProviderScope> m_scope;
    std::unique_ptr<RootWindow> m_window;
    std::unique_ptr<StartProblemWindow> m_problemWindow;
};

} // namespace ovra::app
