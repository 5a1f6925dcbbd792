#include "app/root_window.h"
#include "app/startup.h"
#include "core/platform/fonts.h"
#include "core/platform/single_instance.h"
#include "core/providers.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include <QApplication>
#include <QFileInfo>

namespace {

using ovra::SingleInstance;
using ovra::app::StartProblem;

// The application on its preferences: the scope of its state and its window, shown.
struct Running {
    std::unique_ptr<ovra::state::ProviderScope> scope;
    std::unique_ptr<ovra::app::RootWindow> window;

    void start(SingleInstance& instance, std::shared_ptr<ovra::SettingsPrefs> prefs) {
        std::vector<ovra::state::Override> overrides = ovra::app::frameOverrides();
        overrides.push_back(ovra::prefsProvider.overrideWithValue(prefs));
        scope = std::make_unique<ovra::state::ProviderScope>(std::move(overrides));
        window = std::make_unique<ovra::app::RootWindow>(*scope);
        ovra::app::RootWindow* w = window.get();
        w->resize(1280, 800);
        w->show();
        ovra::app::tellRecoveryOnceChecked(w, *prefs);
        QObject::connect(&instance, &SingleInstance::activationRequested, w, [w] {
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            w->show();
            w->raise();
            w->activateWindow();
        });
    }
};

StartProblem problemOf(const std::exception& e, const QString& prefsPath) {
    if (const auto* storage = dynamic_cast<const ovra::StorageError*>(&e))
        return ovra::app::storeProblem(*storage, prefsPath);
    return ovra::app::storeProblem(ovra::StorageError(e.what()), prefsPath);
}

} // namespace

int main(int argc, char* argv[]) {
    // Beside the application object's construction rather than after it.
    ovra::startReadingFontConfiguration();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OVRA Zuzoror"));
    QApplication::setOrganizationName(QStringLiteral("OVRA"));
    const QString prefsPath = ovra::app::preferencesPath();
    const QString legacyPath = ovra::app::legacyPreferencesPath();
    const QString folder = QFileInfo(prefsPath).absolutePath();
    // A second instance on this profile would overwrite the first one's queued sales.
    SingleInstance instance(folder);
    const SingleInstance::Claim claim = instance.claim();
    if (claim == SingleInstance::Claim::handedOver) {
        std::fprintf(stderr, "The application is already open on this profile.\n");
        return 0;
    }

    Running running;
    std::optional<StartProblem> problem;
    if (claim == SingleInstance::Claim::owned) {
        try {
            running.start(instance, ovra::app::startUp(prefsPath, legacyPath));
        } catch (const std::exception& e) {
            problem = problemOf(e, prefsPath);
        }
    } else {
        ovra::app::prepareApplication();
        problem = ovra::app::profileProblem(claim, folder, instance.reason());
    }
    // Every provider depends on the preferences: without them, a window says why and what to
    // do, and the start is tried again from it.
    std::unique_ptr<ovra::app::StartProblemWindow> problemWindow;
    if (problem) {
        const ovra::app::StartProblemWindow::Retry retry = [&]() -> std::optional<StartProblem> {
            const SingleInstance::Claim again = instance.claim();
            if (again == SingleInstance::Claim::handedOver) {
                QCoreApplication::quit(); // the other instance came forward
                return std::nullopt;
            }
            if (again != SingleInstance::Claim::owned)
                return ovra::app::profileProblem(again, folder, instance.reason());
            try {
                running.start(instance, ovra::app::openPreferences(prefsPath, legacyPath));
            } catch (const std::exception& e) {
                return problemOf(e, prefsPath);
            }
            return std::nullopt;
        };
        problemWindow = std::make_unique<ovra::app::StartProblemWindow>(*problem, retry);
        problemWindow->resize(720, 560);
        problemWindow->show();
    }
    return QApplication::exec();
}
