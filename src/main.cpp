#include "app/root_window.h"
#include "app/startup.h"
#include "core/platform/fonts.h"
#include "core/platform/single_instance.h"
#include "core/providers.h"

#include <cstdio>
#include <exception>

#include <QApplication>
#include <QFileInfo>

int main(int argc, char* argv[]) {
    // Beside the application object's construction rather than after it.
    ovra::startReadingFontConfiguration();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OVRA Zuzoror"));
    QApplication::setOrganizationName(QStringLiteral("OVRA"));
    const QString prefsPath = ovra::app::preferencesPath();
    // A second instance on this profile would overwrite the first one's queued sales.
    ovra::SingleInstance instance(QFileInfo(prefsPath).absolutePath());
    if (!instance.claim()) {
        std::fprintf(stderr, "The application is already open on this profile.\n");
        return 0;
    }

    std::shared_ptr<ovra::SettingsPrefs> prefs;
    try {
        prefs = ovra::app::startUp(prefsPath, ovra::app::legacyPreferencesPath());
    } catch (const std::exception& e) {
        // Nothing is shown without the preferences: every provider depends on them.
        std::fprintf(stderr, "start-up failed: %s\n", e.what());
        return 1;
    }
    std::vector<ovra::state::Override> overrides = ovra::app::frameOverrides();
    overrides.push_back(ovra::prefsProvider.overrideWithValue(prefs));
    ovra::state::ProviderScope scope(std::move(overrides));
    ovra::app::RootWindow window(scope);
    window.resize(1280, 800);
    window.show();
    ovra::app::tellRecoveryOnceChecked(&window, *prefs);
    QObject::connect(&instance, &ovra::SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    });
    return QApplication::exec();
}
