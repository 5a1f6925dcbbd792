/*
 * Opens the preferences once this instance holds the profile, then shows the main window or one
 * that explains what failed. start() passes the claim to startUp() as a callback, and
 * startWindow() builds the scope and the root window from the preferences it gets. The profile and
 * overrides are kept as members because a retry from the problem window runs startWindow() again
 * after start() has returned.
 */
#include "app/launch.h"

#include "app/root_window.h"
#include "app/startup.h"
#include "app/store_notice.h"
#include "core/logging.h"
#include "core/providers.h"

#include <exception>

#include <QApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

// Any other exception is wrapped as a StorageError with its message, so both kinds give the same
// sort of problem.
StartProblem problemOf(const std::exception& e, const QString& prefsPath) {
    if (const auto* storage = dynamic_cast<const StorageError*>(&e))
        return storeProblem(*storage, prefsPath);
    return storeProblem(StorageError(e.what()), prefsPath);
}

} // namespace

void nameApplication() {
    QApplication::setApplicationName(u"OVRA Zuzoror"_s);
    QApplication::setOrganizationName(u"OVRA"_s);
}

Launch::Profile Launch::installedProfile() {
    return {preferencesPath(), legacyPreferencesPath()};
}

Launch::Launch() = default;

Launch::~Launch() = default;

std::optional<StartProblem>
Launch::startWindow(const std::function<std::shared_ptr<SettingsPrefs>()>& open) {
    try {
        const std::shared_ptr<SettingsPrefs> prefs = open();
        // Null is no problem in itself: start() looks at the claim to tell what happened.
        if (!prefs)
            return std::nullopt;
        qCDebug(lcStartup) << "preferences open";
        std::vector<state::Override> all = frameOverrides();
        all.push_back(prefsProvider.overrideWithValue(prefs));
        // Copied, not moved, as a retry needs them again.
        all.insert(all.end(), m_overrides.begin(), m_overrides.end());
        // The scope comes first, since the window is built on a reference to it.
        m_scope = std::make_unique<state::ProviderScope>(std::move(all));
        m_window = std::make_unique<RootWindow>(*m_scope);
        RootWindow* w = m_window.get();
        w->resize(1280, 800);
        qCDebug(lcStartup) << "window built";
        w->show();
        tellRecoveryOnceChecked(w, *prefs);
        QObject::connect(m_instance.get(), &SingleInstance::activationRequested, w, [w] {
            // Clears only the minimized bit, so a maximized window comes back maximized.
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            w->show();
            w->raise();
            w->activateWindow();
        });
        qCDebug(lcStartup) << "window shown";
    } catch (const std::exception& e) {
        return problemOf(e, m_profile.preferences);
    }
    return std::nullopt;
}

bool Launch::start(const Profile& profile, std::vector<state::Override> overrides) {
    m_profile = profile;
    m_overrides = std::move(overrides);
    const QString folder = QFileInfo(profile.preferences).absolutePath();
    // A second instance on this profile would overwrite the first one's queued sales.
    m_instance = std::make_unique<SingleInstance>(folder);
    // Stays at owned if startUp() throws before it asks for the claim; the problem made from that
    // exception is then the one shown.
    SingleInstance::Claim claim = SingleInstance::Claim::owned;
    std::optional<StartProblem> problem = startWindow([&] {
        return startUp(profile.preferences, profile.legacy, [&] {
            claim = m_instance->claim();
            qCDebug(lcStartup) << "profile claimed";
            return claim == SingleInstance::Claim::owned;
        });
    });
    // The other instance has taken over, so no window is made and the caller gets false.
    if (claim == SingleInstance::Claim::handedOver)
        return false;
    if (claim != SingleInstance::Claim::owned) {
        prepareApplication();
        problem = profileProblem(claim, folder, m_instance->reason());
    }
    if (!problem)
        return true;
    // Every provider depends on the preferences: without them, a window says why and what to
    // do, and the start is tried again from it.
    const StartProblemWindow::Retry retry = [this, folder]() -> std::optional<StartProblem> {
        // The agent waited before retrying: one question, the window kept answering.
        const SingleInstance::Claim again = m_instance->claim(std::chrono::milliseconds(0));
        if (again == SingleInstance::Claim::handedOver) {
            QCoreApplication::quit(); // the other instance came forward
            return std::nullopt;
        }
        if (again != SingleInstance::Claim::owned)
            return profileProblem(again, folder, m_instance->reason());
        // The claim is held by now, so the preferences are opened directly, without startUp().
        return startWindow(
            [this] { return openPreferences(m_profile.preferences, m_profile.legacy); });
    };
    m_problemWindow = std::make_unique<StartProblemWindow>(*problem, retry);
    m_problemWindow->resize(720, 560);
    m_problemWindow->show();
    return true;
}

} // namespace ovra::app
