#include "app/root_window.h"
#include "app/startup.h"
#include "core/providers.h"

#include <cstdio>
#include <exception>

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OVRA Zuzoror"));
    QApplication::setOrganizationName(QStringLiteral("OVRA"));
    std::shared_ptr<ovra::SettingsPrefs> prefs;
    try {
        prefs =
            ovra::app::startUp(ovra::app::preferencesPath(), ovra::app::legacyPreferencesPath());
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
    return QApplication::exec();
}
