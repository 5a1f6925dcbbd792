/*
 * Builds the settings page from cards of rows and keeps it in step with the providers. The
 * constructor makes the cards first and subscribes afterwards, because the first values go
 * straight into the controls just made. From then on data runs in a circle: a tap that changes a
 * setting calls a notifier, the provider behind it changes, and the subscription updates the page
 * through showPrinter(), showAgent() or the theme control. The handlers here do not write to the
 * controls themselves. Work that waits runs in coroutines that hold the scope, so that they need
 * the page only for what they show on it.
 */
#include "features/settings/settings_screen.h"

#include "core/api/api_client.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/printing/raw_printer.h"
#include "core/printing/test_ticket.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"

#include <QBoxLayout>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

// Drops the port, puts the rest in capitals and looks for the words as substrings. "Printer
// (COM58)" becomes "PRINTER" and gives false, where the unstripped name would have matched "58";
// "mpt-ii (COM4)" becomes "MPT-II" and gives true.
bool guessesNarrowPaper(const QString& displayName) {
    static const QRegularExpression port(u"\\s*\\(COM[0-9]+\\)\\s*$"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    // remove() edits the string in place, hence the copy. The capitals let the words below,
    // themselves in capitals, match a name in any case.
    const QString model = QString(displayName).remove(port).toUpper();
    for (QStringView word : {u"MPT", u"INNERPRINTER", u"SUNMI", u"58"})
        if (model.contains(word))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------

SettingRow::SettingRow(const QString& title, const QString& description, QWidget* control,
                       QWidget* parent)
    : ThemedWidget(parent)
    , m_box(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_texts(new QWidget)
    , m_title(new RichLabel(title, TextLook(TextRole::titleSmall)))
    , m_control(control) {
    m_box->setContentsMargins(20, 16, 20, 16);
    auto* texts = new QVBoxLayout(m_texts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    texts->addWidget(m_title);
    // An empty description makes no label, and m_description stays null for the life of the row. A
    // row whose text arrives later must therefore start with a non-empty one, which is why the
    // printer rows pass a single space.
    if (!description.isEmpty()) {
        texts->addSpacing(2);
        m_description = new RichLabel(description, TextLook(TextRole::bodySmall));
        texts->addWidget(m_description);
    }
    m_box->addWidget(m_texts, 1);
    m_box->addWidget(control, 0, Qt::AlignVCenter);
}

// Does nothing on a row built without a description, since no label is created afterwards.
void SettingRow::setDescription(const QString& text) {
    if (m_description)
        m_description->setText(text);
}

bool SettingRow::stacked() const {
    return m_box->direction() == QBoxLayout::TopToBottom;
}

// Switches one layout between the two arrangements instead of rebuilding the row, so the control
// keeps its state. Direction, spacing, stretch and alignment belong together and are set again on
// each change.
void SettingRow::themeChanged() {
    const bool compact = AppContext(this).compact();
    m_box->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_box->setSpacing(compact ? 12 : 24);
    // Side by side, the texts take the spare width and push the control to the right edge.
    // Stacked, the same stretch would act on the height, so it goes back to 0.
    m_box->setStretchFactor(m_texts, compact ? 0 : 1);
    // With an alignment the control keeps its own size; without one the stacked layout would
    // stretch it over the full width.
    m_box->setAlignment(m_control, compact ? Qt::AlignLeft : Qt::AlignVCenter);
    // Beside its control, a title without description stands level with it.
    m_box->setAlignment(m_texts, compact ? Qt::Alignment() : Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------------------

namespace {

// A titled card of rows, a hairline between two rows.
Panel* group(const QString& title, const QString& subtitle, const QList<QWidget*>& rows) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            col->addWidget(new Divider);
        col->addWidget(rows[i]);
    }
    // The panel gets no padding because the rows bring their own margins; this lets the dividers
    // run from edge to edge.
    return new Panel({.title = title, .subtitle = subtitle, .child = body, .padding = QMargins()});
}

QString pairingMessage() {
    return u"Allumez l’imprimante, appairez-la (code souvent "_s + kPairingCodes[0] + u" ou "_s +
           kPairingCodes[1] + u"), puis revenez ici."_s;
}

// The paired serial printers to choose from; a tap closes the sheet with the printer.
QWidget* rawPrinterSheet(const QList<RawPrinter>& printers) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    if (printers.isEmpty()) {
        col->setSpacing(0);
        col->addWidget(new EmptyState({.icon = icons::bluetooth,
                                       .title = u"Aucune imprimante appairée"_s,
                                       .message = pairingMessage()}));
        col->addSpacing(24);
    } else {
        col->setSpacing(8);
        for (const RawPrinter& p : printers) {
            // The handler copies the printer, as the loop variable is gone by the time of the tap.
            // The type handed to closeSheet() is the one pickRaw() awaits from showAppSheet(), so
            // the two must change together.
            auto* row = new ChoiceRow(
                {.title = p.name, .subtitle = p.id, .onTap = [body, p] { closeSheet(body, p); }});
            row->setObjectName(u"printer:"_s + p.id);
            col->addWidget(row);
        }
    }
    return new SheetLayout(
        {.title = u"Imprimante Bluetooth"_s,
         .subtitle =
             u"Appairez d’abord l’imprimante dans les paramètres Bluetooth de l’appareil."_s,
         .icon = icons::bluetooth,
         .tone = Tone::neutral,
         .body = body});
}

} // namespace

SettingsScreen::SettingsScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_leaving([this](bool on) {
        // The button is null until accountGroup() has made it, and this callback is set up before
        // that.
        if (m_logout)
            m_logout->setBusy(on);
    }) {
    setObjectName(u"settingsScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    m_column = col;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(
        new PageHeader({.title = u"Réglages"_s,
                        .subtitle = u"Imprimante, affichage et informations du poste."_s}));
    m_gap = new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
    col->addSpacerItem(m_gap);
    col->addWidget(printingGroup());
    col->addSpacing(24);
    col->addWidget(displayGroup());
    col->addSpacing(24);
    col->addWidget(accountGroup());
    outer->addWidget(new PageScroll({.children = {content}, .maxWidth = 880}, this));

    // watch() returns the present value, used for the first display, and calls back on later
    // changes. showPrinter() writes to the rows without null checks, so the printing card has to
    // exist by now.
    showPrinter(scope.watch(this, printerSettingsProvider,
                            [this](const PrinterSettings& s) { showPrinter(s); }));
    m_theme->setValue(
        scope.watch(this, themeModeProvider, [this](const ThemeMode& m) { m_theme->setValue(m); }));
    // Watching the agent throws when nobody is signed in. Catching it here lets the page finish
    // building, with the agent's lines left blank by showAgent().
    try {
        m_agent = scope.watch(this, agentProvider, [this](const Agent& agent) {
            m_agent = agent;
            showAgent();
        });
    } catch (const std::exception&) {
        m_agent.reset(); // signed out: the router is about to leave this page
    }
    // The callback ignores the value it gets, as showAgent() reads the device id from the store
    // again.
    scope.watch(this, deviceStoreProvider, [this](const auto&) { showAgent(); });
    showAgent();
}

void SettingsScreen::themeChanged() {
    m_gap->changeSize(0, AppContext(this).compact() ? 20 : 32, QSizePolicy::Minimum,
                      QSizePolicy::Fixed);
    // A layout does not notice that a spacer item changed size; without this the new gap would
    // wait for some other relayout.
    m_column->invalidate();
}

QWidget* SettingsScreen::printingGroup() {
    state::ProviderScope* s = &m_scope;
    m_paper = new Segmented<PaperWidth>(
        {.options = {{PaperWidth::mm58, u"58 mm"_s}, {PaperWidth::mm80, u"80 mm"_s}},
         .onChanged = [s](const PaperWidth& width) {
             // The stored width comes back through the watch on the printer settings, and
             // showPrinter() then sets the control.
             spawn(s->notifier(printerSettingsProvider)->setPaper(width));
         }});
    m_paper->setObjectName(u"paper"_s);
    auto* paper = new SettingRow(
        u"Largeur du rouleau"_s,
        u"58 mm pour les terminaux portables, 80 mm pour les imprimantes de comptoir."_s, m_paper);

    m_rawButton = outlinedButton(u"Choisir"_s, icons::bluetooth);
    connect(m_rawButton, &QAbstractButton::clicked, this, [this] { spawn(pickRaw()); });
    m_rawRow = new SettingRow(u"Imprimante Bluetooth"_s, u" "_s, m_rawButton);

    m_remove = textButton(u"Retirer"_s);
    connect(m_remove, &QAbstractButton::clicked, this,
            [s] { spawn(s->notifier(printerSettingsProvider)->setPrinter(std::nullopt)); });
    m_systemButton = outlinedButton(u"Choisir"_s, icons::printer);
    connect(m_systemButton, &QAbstractButton::clicked, this, [this] { spawn(pickSystem()); });
    auto* systemControls = new FlowBox(8, 8);
    systemControls->add(m_remove);
    systemControls->add(m_systemButton);
    m_systemRow = new SettingRow(u"Imprimante avec pilote"_s, u" "_s, systemControls);

    m_test = filledButton(u"Imprimer un test"_s, icons::printer);
    connect(m_test, &QAbstractButton::clicked, this, [this] { spawn(printTest()); });
    m_testRow = new SettingRow(u"Tester"_s, u" "_s, m_test);

    return group(u"Impression"_s, u"Billets, souches et rapports sur imprimante thermique."_s,
                 {paper, m_rawRow, m_systemRow, m_testRow});
}

QWidget* SettingsScreen::displayGroup() {
    state::ProviderScope* s = &m_scope;
    m_theme = new Segmented<ThemeMode>({.options = {{ThemeMode::light, u"Clair"_s},
                                                    {ThemeMode::dark, u"Sombre"_s},
                                                    {ThemeMode::system, u"Système"_s}},
                                        .onChanged = [s](const ThemeMode& mode) {
                                            spawn(s->notifier(themeModeProvider)->set(mode));
                                        }});
    m_theme->setObjectName(u"theme"_s);
    return group(u"Affichage"_s, u"Le mode sombre repose les yeux en service de nuit."_s,
                 {new SettingRow(u"Thème"_s, QString(), m_theme)});
}

QWidget* SettingsScreen::accountGroup() {
    auto* block = new QWidget;
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(20, 8, 20, 8);
    col->setSpacing(0);
    // The order of these labels is a contract with showAgent(), which fills the lines by position:
    // agent, role and station first, then device and server.
    for (const QString& label : {u"Agent"_s, u"Rôle"_s, u"Gare"_s, u"Poste"_s, u"Serveur"_s}) {
        auto* line = new KeyValue(label, QString(), 140);
        m_account.append(line);
        col->addWidget(line);
    }
    m_logout = outlinedButton(u"Se déconnecter"_s, icons::logout);
    m_logout->setForegroundRole(&AppColors::dangerFg);
    connect(m_logout, &QAbstractButton::clicked, this, [this] { spawn(logout()); });
    auto* session =
        new SettingRow(u"Session"_s, u"Déconnectez-vous en quittant le poste."_s, m_logout);
    return group(u"Compte et poste"_s, QString(), {block, session});
}

// A directly driven printer takes precedence in the test row if both kinds are set. One button
// removes either kind, so it shows as soon as there is one.
void SettingsScreen::showPrinter(const PrinterSettings& s) {
    m_paper->setValue(s.paper);
    const bool raw = s.rawPrinterId.has_value();
    const bool system = s.printerUrl.has_value();
    // Falls back from the name to the id, and then to an empty string: with id "COM4" and no name,
    // the row reads "COM4 · impression directe ESC/POS".
    const QString rawName = s.rawPrinterName.value_or(s.rawPrinterId.value_or(QString()));
    const QString systemName = s.printerName.value_or(s.printerUrl.value_or(QString()));
    m_rawRow->setDescription(
        raw ? rawName + u" · impression directe ESC/POS"_s
            : u"Imprimantes portables (MPT-II, Xprinter…) et imprimante intégrée des terminaux "
              u"Sunmi (InnerPrinter), sans pilote."_s);
    m_rawButton->setText(raw ? u"Changer"_s : u"Choisir"_s);
    m_systemRow->setDescription(system ? systemName + u" · impression directe"_s
                                       : u"Imprimante installée dans Windows (USB, réseau)."_s);
    m_systemButton->setText(system ? u"Changer"_s : u"Choisir"_s);
    m_remove->setVisible(raw || system);
    m_testRow->setDescription(raw || system ? u"Imprime un petit ticket de test sur "_s +
                                                  (raw ? rawName : systemName) + u"."_s
                                            : u"Sans imprimante choisie, la fenêtre d’impression "
                                              u"s’ouvre."_s);
}

void SettingsScreen::showAgent() {
    QStringList values;
    if (m_agent) {
        values << m_agent->name + u" · "_s + m_agent->matricule << m_agent->role.label()
               << (m_agent->station ? m_agent->station->name : u"—"_s);
    } else {
        // Three blanks keep the device and the server at positions 3 and 4 when there is no agent;
        // they also clear what an earlier agent left.
        values << QString() << QString() << QString();
    }
    // Both are read afresh at each call, but a change of the server address does not trigger one
    // by itself.
    values << m_scope.read(deviceStoreProvider)->ownId() << m_scope.read(apiConfigProvider).baseUrl;
    for (qsizetype i = 0; i < m_account.size() && i < values.size(); ++i)
        m_account[i]->setValue(values[i]);
}

// Searches by the label as displayed and returns an empty string for an unknown one, which looks
// the same as a known line without a value.
QString SettingsScreen::accountValue(const QString& label) const {
    for (KeyValue* line : m_account)
        if (line->labelLabel()->text() == label)
            return line->valueLabel()->text();
    return {};
}

QCoro::Task<> SettingsScreen::pickRaw() {
    state::ProviderScope* scope = &m_scope;
    // The scope is captured beside the page because the page may be gone after an await; past such
    // a point the page may be used only if the guard still says alive. The lambda has a name
    // because a coroutine lambda reads its captures from the lambda object, which must outlast it.
    const auto body = [this, scope](const Guard& alive) -> QCoro::Task<> {
        QList<RawPrinter> printers;
        try {
            printers = co_await discoverRawPrinters(scope->read(processRunnerProvider));
        } catch (const std::exception& e) {
            // Nothing to choose from: the choice ends before any sheet opens.
            qCWarning(lcPrinting) << "serial printer discovery could not run:" << e.what();
            co_return;
        }
        // Discovery takes time, and the sheet needs a living page to open on.
        if (!alive)
            co_return;
        const auto build = [printers] { return rawPrinterSheet(printers); };
        const std::optional<RawPrinter> chosen = co_await showAppSheet<RawPrinter>(this, build);
        if (!chosen)
            co_return;
        // No guard here: a choice made in the sheet is stored even if the page has closed
        // meanwhile, since this goes through the scope alone.
        const auto printer = scope->notifier(printerSettingsProvider);
        co_await printer->setRawPrinter(*chosen);
        // The guess only ever narrows. A name that tells nothing leaves the paper width as it was,
        // so changing from a 58 mm model to another printer does not bring back 80 mm.
        if (guessesNarrowPaper(chosen->name))
            co_await printer->setPaper(PaperWidth::mm58);
        if (alive)
            toast(this, chosen->name + u" sélectionnée"_s);
    };
    co_await runAction(this, m_picking, body, {.name = u"choose serial printer"_s});
}

// Shares m_picking with pickRaw(), so the two choices count as one action. The body ignores its
// guard because it touches nothing of the page after the await.
QCoro::Task<> SettingsScreen::pickSystem() {
    state::ProviderScope* scope = &m_scope;
    const auto body = [scope](const Guard&) -> QCoro::Task<> {
        const auto service = scope->read(printingServiceProvider);
        const std::optional<SystemPrinter> chosen =
            co_await service->pickPrinter(u"Imprimante des billets"_s);
        // An empty result means nothing was picked, and the stored printer stays. Passing the
        // empty value on would instead do what the remove button does.
        if (chosen)
            co_await scope->notifier(printerSettingsProvider)->setPrinter(*chosen);
    };
    co_await runAction(this, m_picking, body, {.name = u"choose system printer"_s});
}

// The ticket is made by a function of the printer rather than beforehand, so its layout can follow
// the printer in use. Unlike the other actions here, it passes no Busy.
QCoro::Task<> SettingsScreen::printTest() {
    const auto make = [](const TicketPrinter& printer) { return TestTicket::testDoc(printer); };
    co_await printDocument(this, m_scope, u"Test imprimante"_s, make,
                           {.sentToast = u"Ticket de test envoyé"_s, .printerWords = true});
}

// The body holds just the scope, as signing out can take this page away while the call is still
// running. m_leaving shows the button as busy in the meantime.
QCoro::Task<> SettingsScreen::logout() {
    state::ProviderScope* scope = &m_scope;
    const auto body = [scope](const Guard&) -> QCoro::Task<> {
        co_await scope->notifier(sessionProvider)->logout();
    };
    co_await runAction(this, m_leaving, body, {.name = u"logout"_s});
}

} // namespace ovra::features
