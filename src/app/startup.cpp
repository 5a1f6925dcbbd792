#include "app/startup.h"

#include "app/router.h"
#include "core/async.h"
#include "core/cache_pruning.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/offline/outbox.h"
#include "core/platform/fonts.h"
#include "core/platform/secrets.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/system_printing.h"
#include "core/widgets/tooltip.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTranslator>
#include <QVBoxLayout>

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
    return pruned(SettingsPrefs::open(path, legacyIni));
}

std::shared_ptr<SettingsPrefs> startUp(const QString& prefsPath, const QString& legacyIni) {
    // The session's restore reads the access token first of all.
    KeychainSecretStore::prefetch(kSecretsService, {u"access_token"_s});
    SettingsPrefs::Opening opening = SettingsPrefs::startOpening(prefsPath, legacyIni);
    prepareApplication();
    return pruned(opening.wait());
}

QString recoveryMessage(const StoreRecovery& r) {
    const int sales = int(r.records.value(Outbox::kSalesKey).size());
    const int cargo = int(r.records.value(Outbox::kCargoKey).size());
    int settings = 0;
    for (const QString& key : r.values)
        settings += key.startsWith(u"cache:"_s) ? 0 : 1;
    QString text = u"Le fichier des préférences de cet appareil était endommagé. Il a été mis de "
                   u"côté et remplacé par un nouveau."_s;
    if (sales + cargo + settings == 0) {
        text += u"\n\nRien n’a pu en être lu : aucune vente ni aucun bagage en attente n’a été "
                u"récupéré, et les réglages reprennent leurs valeurs par défaut."_s;
    } else {
        text += u"\n\nRécupéré : "_s + QString::number(sales) + u" vente(s) et "_s +
                QString::number(cargo) + u" bagage(s) en attente d’envoi, "_s +
                QString::number(settings) + u" réglage(s)."_s;
        if (sales + cargo > 0)
            text += u" Les opérations récupérées seront envoyées au serveur comme d’habitude."_s;
    }
    if (!r.complete()) {
        text += u"\n\nNon lu : "_s;
        if (r.brokenRows > 0)
            text += QString::number(r.brokenRows) + u" élément(s) abîmé(s)"_s +
                    (r.pagesLost ? u" et des parties du fichier"_s : QString());
        else
            text += u"des parties du fichier"_s;
        text += u". Des ventes ou des bagages enregistrés hors ligne ont pu être perdus : "
                u"vérifiez-les avec vos reçus."_s;
    } else {
        text += u"\n\nTout le contenu du fichier a pu être lu."_s;
    }
    text += u"\n\nLe fichier endommagé est gardé sous le nom « "_s +
            QFileInfo(r.damagedPath).fileName() + u" » : prévenez le support."_s;
    return text;
}

void tellRecovery(QWidget* window, const StoreRecovery& recovery) {
    const QString message = recoveryMessage(recovery);
    qCWarning(lcStorage).noquote() << message;
    const ui::SheetBuilder build = [message]() -> QWidget* {
        // One label a paragraph: a label lays its text out as one.
        auto* body = new QWidget;
        body->setObjectName(u"recoveryMessage"_s);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        for (const QString& paragraph : message.split(u"\n\n"_s))
            column->addWidget(new ui::RichLabel(
                paragraph,
                ui::TextLook(ui::TextRole::bodyMedium).color(&ui::AppColors::textSecondary)));
        ui::Button* ok = ui::filledButton(u"Compris"_s);
        ok->setObjectName(u"recoverySeen"_s);
        auto* sheet = new ui::SheetLayout({.title = u"Préférences endommagées"_s,
                                           .subtitle = {},
                                           .icon = icons::warning,
                                           .tone = ui::Tone::warning,
                                           .body = body,
                                           .footer = ui::buttonRow({ok})});
        QObject::connect(ok, &QAbstractButton::clicked, sheet,
                         [sheet] { ui::closeSheet(sheet, true); });
        return sheet;
    };
    ui::openAppSheet(window, build, 480);
}

namespace {
QCoro::Task<> tellOnceChecked(QPointer<QWidget> window,
                              QCoro::Task<std::optional<StoreRecovery>> checked) {
    std::optional<StoreRecovery> recovery;
    try {
        recovery = co_await std::move(checked);
    } catch (const StorageError& e) {
        qCWarning(lcStorage) << "the preferences store was not checked:" << e.what();
    }
    if (recovery && window)
        tellRecovery(window, *recovery);
}
} // namespace

void tellRecoveryOnceChecked(QWidget* window, SettingsPrefs& prefs) {
    spawn(tellOnceChecked(window, prefs.checked()));
}

std::vector<state::Override> frameOverrides() {
    return {navigatorProvider.overrideWith([](state::Ref ref) -> std::shared_ptr<Navigator> {
                return ref.read(routerProvider);
            }),
            printingServiceProvider.overrideWithValue(std::make_shared<ui::QtPrintingService>())};
}

} // namespace ovra::app
