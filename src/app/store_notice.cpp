/*
 * Turns the state of the preferences store at start-up into French text and the widgets that show
 * it. For a damaged store, storeRecoveryRules() says which records are worth bringing back; once
 * the check has given its result, recoveryMessage() counts them and tellRecovery() logs the text
 * and opens a sheet. For a start that fails, storeProblem() or profileProblem() describes the
 * cause, and StartProblemWindow shows it, replacing it after each retry that fails. The counting
 * does not look for duplicates itself: it relies on the records having gone through the rules
 * first.
 */
#include "app/store_notice.h"

#include "core/async.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/models_outbox.h"
#include "core/offline/outbox.h"
#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"
#include "core/widgets/sheet.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

// Used by the recovery rules and by the message, which leaves this key out of the settings it
// counts and warns the agent when it is missing.
const QString kDeviceKey = u"device_id"_s;

// The outbox's items among `records`, as it reads them: a JSON object its record type reads,
// and a client identifier not met before (the outbox would take a second one for the first).
template <class Item>
QList<RecordList::Record> itemsAmong(const QList<RecordList::Record>& records) {
    // Keeps the order of the records, and the first of those that share an identifier. With
    // identifiers 7, 7 and 9, the first and third records stay; an unreadable record before them
    // would be dropped without reserving an identifier.
    QList<RecordList::Record> out;
    QSet<QString> clientIds;
    for (const RecordList::Record& r : records) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.text.toUtf8(), &error);
        // Text that parses can still be an array, which no item is read from, hence the second
        // test.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        // The exception is caught for each record, so one that cannot be read costs only itself
        // and the loop goes on.
        try {
            const Item item = Item::fromJson(doc.object());
            if (clientIds.contains(item.clientId))
                continue;
            clientIds.insert(item.clientId);
            // The record goes back as it was stored, not rewritten from the parsed item, which
            // serves only for the test.
            out.append(r);
        } catch (const FormatError&) {
        }
    }
    return out;
}

// How many of the queue's items wait to be sent, and how many the server refused (they wait
// for the agent to send them again).
template <class Item>
std::pair<int, int> waitingAndRefused(const QList<RecordList::Record>& records) {
    int waiting = 0;
    int refused = 0;
    for (const RecordList::Record& r : records) {
        try {
            const Item item = Item::fromJson(QJsonDocument::fromJson(r.text.toUtf8()).object());
            // An item with an error set counts as refused, any other as waiting, so each readable
            // record is counted exactly once. Three readable records, one of them with an error,
            // give {2, 1}.
            ++(item.error ? refused : waiting);
        } catch (const FormatError&) {
        }
    }
    return {waiting, refused};
}

// Gives the file's name without its folder. The no-break spaces keep the quotation marks on the
// same line as the name.
QString quoted(const QString& path) {
    return u"«\u00a0"_s + QFileInfo(path).fileName() + u"\u00a0»"_s;
}

// Where the damaged files are kept, for the support.
QString keptMessage(const StoreRecovery& r) {
    // SQLite's write-ahead log sits beside its database under the same name plus "-wal": for x.db
    // it is x.db-wal. The log is named to the agent only when it is among the files kept.
    const QString log = r.damagedPath + u"-wal"_s;
    QString kept;
    if (!r.kept.contains(log))
        kept = u"Le fichier endommagé est gardé sous le nom "_s + quoted(r.damagedPath);
    else if (!r.kept.contains(r.damagedPath))
        kept = u"Le journal du fichier endommagé est gardé sous le nom "_s + quoted(log);
    else
        kept = u"Le fichier endommagé et son journal sont gardés sous les noms "_s +
               quoted(r.damagedPath) + u" et "_s + quoted(log);
    return kept + u" : prévenez le support."_s;
}

} // namespace

RecoveryRules storeRecoveryRules() {
    RecoveryRules rules;
    // The key tells which type has to be able to read the records; the records of other keys pass
    // unchanged. A new queue needs a branch here and a count in recoveryMessage(), or its items
    // are neither filtered nor reported.
    rules.usable = [](const QString& key, QList<RecordList::Record> records) {
        if (key == Outbox::kSalesKey)
            return itemsAmong<PendingSale>(records);
        if (key == Outbox::kCargoKey)
            return itemsAmong<PendingCargo>(records);
        return records;
    };
    // A value written once cannot be out of date, which is why any surviving copy of the device
    // identifier will do.
    rules.writtenOnce = {kDeviceKey};
    return rules;
}

QString recoveryMessage(const StoreRecovery& r) {
    const auto [sales, refusedSales] =
        waitingAndRefused<PendingSale>(r.records.value(Outbox::kSalesKey));
    const auto [cargo, refusedCargo] =
        waitingAndRefused<PendingCargo>(r.records.value(Outbox::kCargoKey));
    const int refused = refusedSales + refusedCargo;
    int settings = 0;
    // Counts only what the agent would call a setting: cached answers and the device identifier
    // add 0. The condition covers the whole \"||\", so the keys cache:a, device_id and theme give
    // 1.
    for (const QString& key : r.values)
        settings += key.startsWith(u"cache:"_s) || key == kDeviceKey ? 0 : 1;
    // Paragraphs are separated by an empty line, and tellRecovery() splits the text there to make
    // its labels. Text added here has to keep to that separator.
    QString text = u"Le fichier des préférences de cet appareil était endommagé. Il a été mis de "
                   u"côté et remplacé par un nouveau."_s;
    // Refused operations are part of the sum, so a store that gave back nothing else still gets
    // the detailed text.
    if (sales + cargo + refused + settings == 0) {
        text += u"\n\nRien n’a pu en être lu : aucune vente ni aucun bagage en attente n’a été "
                u"récupéré, et les réglages reprennent leurs valeurs par défaut."_s;
    } else {
        text += u"\n\nRécupéré : "_s + QString::number(sales) + u" vente(s) et "_s +
                QString::number(cargo) + u" bagage(s) en attente d’envoi, "_s +
                QString::number(settings) + u" réglage(s)."_s;
        if (sales + cargo > 0)
            text += u" Les opérations récupérées seront envoyées au serveur comme d’habitude."_s;
        // Refused operations are told apart from the waiting ones because they are not sent until
        // the agent asks for it.
        if (refused > 0)
            text += u" Récupéré aussi : "_s + QString::number(refused) +
                    u" opération(s) déjà refusée(s) par le serveur, qui restent dans la file "
                    u"d’attente jusqu’à ce que vous les renvoyiez."_s;
    }
    if (!r.values.contains(kDeviceKey))
        text += u"\n\nLe numéro de cet appareil n’a pas pu être lu : l’appareil en reçoit un "
                u"nouveau, que la direction doit autoriser avant toute connexion ; les opérations "
                u"récupérées ne partiront qu’ensuite. Donnez-lui le numéro affiché par «\u00a0Cet "
                u"appareil\u00a0» sur l’écran de connexion."_s;
    if (!r.complete()) {
        text += u"\n\nNon lu : "_s;
        // Damaged rows are given by number, lost pages only in general terms. Three broken rows
        // with pages lost read as 3 elements and parts of the file; an incomplete recovery with no
        // broken row mentions the parts alone.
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
    text += u"\n\n"_s + keptMessage(r);
    return text;
}

void tellRecovery(QWidget* window, const StoreRecovery& recovery) {
    const QString message = recoveryMessage(recovery);
    qCWarning(lcStorage).noquote() << message;
    // The builder holds its own copy of the text, so it does not depend on `recovery` still being
    // there when the sheet is built.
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
// Both arguments are held by the coroutine itself while it waits. The window may be destroyed in
// the meantime; the QPointer then becomes null, where a plain pointer would dangle.
QCoro::Task<> tellOnceChecked(QPointer<QWidget> window,
                              QCoro::Task<std::optional<StoreRecovery>> checked) {
    std::optional<StoreRecovery> recovery;
    try {
        recovery = co_await std::move(checked);
    } catch (const StorageError& e) {
        // A check that fails leaves `recovery` empty: it is logged, and the agent is shown
        // nothing.
        qCWarning(lcStorage) << "the preferences store was not checked:" << e.what();
    }
    if (recovery && window)
        tellRecovery(window, *recovery);
}
} // namespace

void tellRecoveryOnceChecked(QWidget* window, SettingsPrefs& prefs) {
    // The store is used only to obtain the task, before the waiting begins; the coroutine receives
    // the task and not the store.
    spawn(tellOnceChecked(window, prefs.checked()));
}

// ---- When the application cannot start -----------------------------------------------------

namespace {

// Ends the advice when there is something to do before trying again. The label it quotes has to
// match the text of the retry button in StartProblemWindow.
const QString kRetry = u"Cliquez ensuite sur «\u00a0Réessayer\u00a0»."_s;

} // namespace

StartProblem storeProblem(const StorageError& error, const QString& storePath) {
    StartProblem p;
    p.detail = QDir::toNativeSeparators(storePath) + u"\n"_s + QString::fromStdString(error.what());
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a cause added later. Without a case of its own, such a cause would leave both texts empty.
    switch (error.cause()) {
    case StorageError::Cause::notAFile:
        p.what = u"Un dossier porte le nom du fichier des préférences de cet appareil : elles ne "
                 u"peuvent être ni lues ni enregistrées."_s;
        p.todo = u"Prévenez le support : ce dossier doit être renommé ou déplacé (l’application "
                 u"n’y a pas touché). "_s +
                 kRetry;
        break;
    case StorageError::Cause::access:
        p.what = u"L’application n’a pas le droit de lire ou de modifier le fichier des "
                 u"préférences de cet appareil."_s;
        p.todo = u"Prévenez le support : votre compte doit pouvoir modifier ce fichier et son "
                 u"dossier. "_s +
                 kRetry;
        break;
    case StorageError::Cause::diskFull:
        p.what = u"Le disque de cet ordinateur est plein : les préférences de cet appareil ne "
                 u"peuvent pas être enregistrées."_s;
        p.todo = u"Libérez de la place sur le disque, ou prévenez le support. "_s + kRetry;
        break;
    // No precise cause means nothing to put right first, so the advice starts with the retry and
    // kRetry, which says to click afterwards, is not used.
    case StorageError::Cause::other:
        p.what = u"Les préférences de cet appareil n’ont pas pu être ouvertes."_s;
        p.todo = u"Cliquez sur «\u00a0Réessayer\u00a0». Si le problème continue, prévenez le "
                 u"support en lui "
                 u"donnant le détail ci-dessous."_s;
        break;
    }
    return p;
}

StartProblem profileProblem(SingleInstance::Claim claim, const QString& folder,
                            const QString& reason) {
    StartProblem p;
    p.detail = QDir::toNativeSeparators(folder) + u"\n"_s + reason;
    // Only `unanswered` is told apart; any other value gets the text about writing, so this must
    // not be called with a claim that succeeded.
    if (claim == SingleInstance::Claim::unanswered) {
        p.what = u"L’application est déjà ouverte sur cet ordinateur, mais elle ne répond pas."_s;
        p.todo = u"Attendez quelques secondes puis cliquez sur «\u00a0Réessayer\u00a0». Si elle ne "
                 u"répond "
                 u"toujours pas, redémarrez l’ordinateur."_s;
    } else {
        p.what = u"L’application ne peut pas écrire dans le dossier de ses données sur cet "
                 u"ordinateur."_s;
        p.todo =
            u"Prévenez le support : votre compte doit pouvoir modifier ce dossier. "_s + kRetry;
    }
    return p;
}

StartProblemWindow::StartProblemWindow(const StartProblem& problem, Retry retry, QWidget* parent)
    : ui::ThemedWidget(parent)
    , m_retry(std::move(retry)) {
    setObjectName(u"startProblem"_s);
    setWindowTitle(u"OVRA Zuzoror"_s);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(14);
    column->addWidget(new ui::FeaturedIcon(icons::warning, ui::Tone::danger, 48), 0, Qt::AlignLeft);
    column->addWidget(new ui::RichLabel(u"L’application ne peut pas démarrer"_s,
                                        ui::TextLook(ui::TextRole::titleLarge)));
    // The three labels start empty and are filled by showProblem() at the end of the constructor,
    // so the first problem and those after a retry take the same path, log included.
    m_what = new ui::RichLabel(QString(), ui::TextLook(ui::TextRole::bodyLarge));
    m_what->setObjectName(u"startProblemWhat"_s);
    m_todo = new ui::RichLabel(
        QString(), ui::TextLook(ui::TextRole::bodyMedium).color(&ui::AppColors::textSecondary));
    m_todo->setObjectName(u"startProblemTodo"_s);
    m_detail = new ui::RichLabel(
        QString(), ui::TextLook(ui::TextRole::bodySmall).color(&ui::AppColors::textMuted));
    m_detail->setObjectName(u"startProblemDetail"_s);
    for (ui::RichLabel* label : {m_what, m_todo, m_detail})
        column->addWidget(label);
    ui::Button* quit = ui::outlinedButton(u"Quitter"_s);
    quit->setObjectName(u"startProblemQuit"_s);
    ui::Button* again = ui::filledButton(u"Réessayer"_s);
    again->setObjectName(u"startProblemRetry"_s);
    column->addSpacing(6);
    column->addWidget(ui::buttonRow({quit, again}));
    content->setMaximumWidth(560);

    auto* centred = new QWidget;
    auto* row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The content gets 100 parts of the width against 1 for each side, up to its maximum of 560.
    // In a window 1000 wide it stops at 560 and the sides share the rest, 220 each.
    row->addWidget(content, 100);
    row->addStretch(1);
    auto* scroll = new ui::VScroll(centred);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(quit, &QAbstractButton::clicked, this, [] { QCoreApplication::quit(); });
    connect(again, &QAbstractButton::clicked, this, [this, again] {
        // Disabled while the retry runs, so that a second click cannot start another one inside
        // it. The retry must not delete this window: the button and the window are both used after
        // it returns.
        again->setEnabled(false);
        const std::optional<StartProblem> still = m_retry();
        again->setEnabled(true);
        if (still) {
            showProblem(*still);
            return;
        }
        close();
    });
    again->setFocus();
    showProblem(problem);
}

// Replaces all three texts together, so advice from an earlier attempt never stays beside a new
// problem. Each call also writes to the log, which therefore has one entry for each failed
// attempt.
void StartProblemWindow::showProblem(const StartProblem& problem) {
    qCWarning(lcStorage).noquote()
        << "the application cannot start:" << problem.what << problem.todo << problem.detail;
    m_what->setText(problem.what);
    m_todo->setText(problem.todo);
    m_detail->setText(problem.detail);
}

void StartProblemWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is looked up at each paint and not stored, so there is no copy to keep up to
    // date.
    p.fillRect(rect(), ui::AppContext(this).colors().bg);
}

} // namespace ovra::app
