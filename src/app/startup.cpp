#include "app/startup.h"

#include "app/router.h"
#include "core/navigator.h"
#include "core/platform/fonts.h"
#include "core/printing/ticket_printer.h"
#include "core/widgets/system_printing.h"
#include "core/widgets/tooltip.h"

#include <stdexcept>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace ovra::app {

void prepareApplication() {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The standard dialogs (file, print) speak French too.
    auto* qt = new QTranslator(qApp);
    if (qt->load(QLocale(QLocale::French), u"qtbase"_s, u"_"_s,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    loadApplicationFonts();
    ui::Tooltips::ensureInstalled();
}

QString preferencesPath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QDir(dir).filePath(u"preferences.ini"_s);
}

std::shared_ptr<SettingsPrefs> openPreferences(const QString& path) {
    auto prefs = SettingsPrefs::open(path);
    if (!prefs)
        throw std::runtime_error("preferences store could not be opened");
    return prefs;
}

std::vector<state::Override> frameOverrides() {
    return {navigatorProvider.overrideWith([](state::Ref ref) -> std::shared_ptr<Navigator> {
                return ref.read(routerProvider);
            }),
            printingServiceProvider.overrideWithValue(std::make_shared<ui::QtPrintingService>())};
}

} // namespace ovra::app
