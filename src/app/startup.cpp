#include "app/startup.h"

#include "app/router.h"
#include "app/store_notice.h"
#include "core/async.h"
#include "core/cache_pruning.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/platform/fonts.h"
#include "core/platform/secrets.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/widgets/system_printing.h"
#include "core/widgets/tooltip.h"

#include <QApplication>
#include <QDate>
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
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // An earlier version made it readable by everyone.
    makePrivateFolder(dir);
    return QDir(dir).filePath(u"preferences.db"_s);
}

QString legacyPreferencesPath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(u"preferences.ini"_s);
}

namespace {
// Holds no reference to the store once the pruning is asked for: the store closed at the end of
// the process finishes what it was asked, this included, before it stops.
QCoro::Task<> pruneInBackground(SettingsPrefs& prefs) {
    try {
        co_await pruneReadCache(prefs, QDate::currentDate());
    } catch (const StorageError& e) {
        qCWarning(lcStorage) << "the read cache was not pruned:" << e.what();
    }
}

// The pruning is the store's first write: it runs on the store's thread while the window is
// built, and nothing waits for it.
std::shared_ptr<SettingsPrefs> pruned(std::shared_ptr<SettingsPrefs> prefs) {
    spawn(pruneInBackground(*prefs));
    return prefs;
}
} // namespace

std::shared_ptr<SettingsPrefs> openPreferences(const QString& path, const QString& legacyIni) {
    return pruned(SettingsPrefs::open(path, legacyIni, {}, storeRecoveryRules()));
}

std::shared_ptr<SettingsPrefs> startUp(const QString& prefsPath, const QString& legacyIni,
                                       const std::function<bool()>& claim) {
    // The database driver loads on the store's thread while the profile is claimed (the lock
    // file is synced to disk): the store's files wait for the claim.
    SettingsPrefs::Opening opening = SettingsPrefs::startOpening(
        prefsPath, legacyIni, {}, storeRecoveryRules(),
        claim ? SettingsPrefs::Admission::later : SettingsPrefs::Admission::now);
    if (claim && !claim())
        return nullptr;
    opening.admit();
    // The session's restore reads the access token first of all.
    KeychainSecretStore::prefetch(kSecretsService, {u"access_token"_s});
    prepareApplication();
    qCDebug(lcStartup) << "locale, translations, fonts and tooltips ready";
    return pruned(opening.wait());
}

std::vector<state::Override> frameOverrides() {
    return {navigatorProvider.overrideWith([](state::Ref ref) -> std::shared_ptr<Navigator> {
                return ref.read(routerProvider);
            }),
            printingServiceProvider.overrideWithValue(std::make_shared<ui::QtPrintingService>())};
}

} // namespace ovra::app
