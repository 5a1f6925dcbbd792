/*
 * Loads and stores the chosen theme mode as a preference string. The two name functions must stay
 * inverse, or a stored choice would come back as another mode.
 */
#include "core/theme_mode.h"

#include "core/providers.h"

using namespace Qt::StringLiterals;

namespace ovra {

namespace {
const QString kKey = u"theme"_s;
}

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::dark:
        return u"dark"_s;
    case ThemeMode::system:
        return u"system"_s;
    case ThemeMode::light:
        break;
    }
    return u"light"_s;
}

ThemeMode themeModeFromName(const QString& name) {
    if (name == u"dark"_s)
        return ThemeMode::dark;
    if (name == u"system"_s)
        return ThemeMode::system;
    return ThemeMode::light;
}

ThemeMode ThemeModeController::build(state::Ref ref) {
    // A missing preference becomes an empty string, which maps to light.
    return themeModeFromName(ref.read(prefsProvider)->getString(kKey).value_or(QString()));
}

QCoro::Task<> ThemeModeController::set(ThemeMode mode) {
    const auto prefs = ref().read(prefsProvider);
    // If storing throws, setState is not reached and the shown mode stays unchanged.
    co_await prefs->setString(kKey, themeModeName(mode));
    setState(mode);
}

} // namespace ovra
