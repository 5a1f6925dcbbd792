#include "features/mail/parcel_scan.h"

#include "core/api/api_error.h"
#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/platform/file_saver.h"
#include "core/platform/haptics.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/reports/report_pdf.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scan_focus.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_ui.h"
#include "features/mail/reception_ack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Done over total, what is left as a badge, and the bar.
Panel* progress(qint64 done, const QString& label, const QString& remainingLabel, qint64 total) {
    QWidget* body = columnWidget(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new RichLabel(QString::number(done) + u" / "_s + QString::number(total),
                                 TextLook(TextRole::headlineSmall).weight(700).tnum()));
    auto* text =
        new RichLabel(label, TextLook(TextRole::bodyMedium).color(&AppColors::textSecondary));
    row->addWidget(text, 1);
    if (total > 0) {
        const qint64 remaining = std::clamp<qint64>(total - done, 0, total);
        row->addWidget(
            remaining > 0
                ? new StatusBadge(QString::number(remaining) + u' ' + remainingLabel, Tone::warning)
                : new StatusBadge(u"Complet"_s, Tone::success));
    }
    static_cast<QVBoxLayout*>(body->layout())->addLayout(row);
    auto* bar = new LinearProgress;
    bar->setValue(total > 0 ? qreal(done) / qreal(total) : 0.0);
    body->layout()->addWidget(bar);
    auto* panel = new Panel({.child = body});
    panel->setObjectName(u"progress"_s);
    return panel;
}

// A titled list of parcels, each with the badge `badge` makes for it. On a phone the code and
// the badge share the first line and the words have the whole width under them.
Panel* parcelList(bool compact, const QList<Parcel>& parcels, const QString& title,
                  const std::function<StatusBadge*(const Parcel&)>& badge,
                  const QString& emptyText = {}) {
    QWidget* body = columnWidget(0);
    if (parcels.isEmpty()) {
        body->layout()->addWidget(new EmptyState(
            {.icon = icons::parcel, .title = emptyText.isEmpty() ? u"Aucun colis"_s : emptyText}));
    }
    bool first = true;
    for (const Parcel& p : parcels) {
        if (!first)
            body->layout()->addWidget(new Divider);
        first = false;
        QWidget* words = columnWidget(2);
        words->layout()->addWidget(new RichLabel(p.to.city + u" · "_s + p.recipientName,
                                                 TextLook(TextRole::bodyMedium).weight(500)));
        QString sub = p.size.label() + u" · "_s + p.nature;
        if (p.owesCarriage() && p.price >= 1)
            sub += u" · port dû "_s + format::money(p.price);
        words->layout()->addWidget(
            new RichLabel(sub, TextLook(TextRole::bodySmall).color(&AppColors::textSecondary)));
        auto* row = new QWidget;
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        h->addWidget(new CodeChip(p.code));
        if (compact) {
            auto* col = new QVBoxLayout(row);
            col->setContentsMargins(0, 10, 0, 10);
            col->setSpacing(8);
            h->addStretch(1);
            h->addWidget(badge(p));
            col->addLayout(h);
            col->addWidget(words);
        } else {
            auto* line = new QVBoxLayout(row);
            line->setContentsMargins(0, 10, 0, 10);
            h->addWidget(words, 1);
            h->addWidget(badge(p));
            line->addLayout(h);
        }
        body->layout()->addWidget(row);
    }
    auto* panel = new Panel(
        {.title = title, .subtitle = QString::number(parcels.size()) + u" colis"_s, .child = body});
    panel->setObjectName(title);
    return panel;
}

// Hands the code over, then gives the reader its field back. The bar, the action and the code
// are the coroutine's own parameters: a lambda's captures would go with the lambda, which is
// gone as soon as the scan is spawned, and the bar may go while the scan is answered.
QCoro::Task<> scanThenRefocus(QPointer<ScanBar> bar, ScanBar::Action action, QString code) {
    QCoro::Task<> scan = action(std::move(code));
    co_await scan;
    if (bar)
        bar->field()->lineEdit()->setFocus();
}

// Waits for one scan's answer under the screen's busy flag (several may run at once: the last
// to end clears it), then refreshes the screen's lists and gives the answer's feedback; a
// refusal of the server is toasted and changes nothing. Any other failure clears busy and
// goes on. The screen may be gone when the answer comes: nothing of it is touched then.
template <class Screen>
QCoro::Task<> answerScan(Screen* screen, Busy& busy, QCoro::Task<ParcelScan> call, QString code,
                         QString what) {
    QPointer<Screen> alive(screen);
    busy.set(true);
    std::optional<ParcelScan> scan;
    std::optional<ApiError> refused;
    std::exception_ptr failure;
    try {
        // Awaited once: in a template, clang-tidy 14 sees co_await's operand twice.
        // NOLINTNEXTLINE(bugprone-use-after-move)
        scan = co_await std::move(call);
    } catch (const ApiError& e) {
        refused = e;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        busy.set(false);
    if (failure)
        std::rethrow_exception(failure);
    if (!alive)
        co_return;
    if (refused) {
        qCWarning(lcUi).noquote() << what << "scan refused:" << refused->toString();
        toast(screen, refused->message(), true);
        co_return;
    }
    screen->_refresh();
    scanFeedback(screen, *scan, code);
}

} // namespace

// The page of a scan screen: a header and a body rebuilt as the data change, and between them
// the scan bar, which stays where it is so that a reader typing the next code keeps its focus
// and the page keeps its scroll while the lists refresh.
class ParcelScanPage : public QWidget {
public:
    ParcelScanPage(QWidget* bar, std::function<QCoro::Task<>()> onRefresh) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        m_header = columnWidget(0);
        m_body = columnWidget(0);
        auto* content = columnWidget(0);
        m_column = static_cast<QVBoxLayout*>(content->layout());
        m_column->addWidget(m_header);
        m_column->addSpacing(24);
        m_column->addWidget(bar);
        m_column->addSpacing(16);
        m_column->addWidget(m_body);
        outer->addWidget(new PageScroll(
            {.children = {content}, .onRefresh = std::move(onRefresh), .maxWidth = 1360}));
    }
    // The gap under the header: 16 in the compact layout, else 24.
    void setHeaderGap(int gap) {
        if (auto* spacer = m_column->itemAt(1)->spacerItem()) {
            spacer->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
            m_column->invalidate();
        }
    }
    void setHeader(QWidget* w) { replace(m_header, w); }
    void setBody(QWidget* w) { replace(m_body, w); }

private:
    // The old child may be the sender of what made it go: it is deleted later.
    static void replace(QWidget* slot, QWidget* w) {
        clearLater(slot->layout());
        slot->layout()->addWidget(w);
    }

    QWidget* m_header;
    QWidget* m_body;
    QVBoxLayout* m_column;
};

// ---- Scan bar ----

ScanBar::ScanBar(Action action, const QString& hint, QWidget* parent)
    : ThemedWidget(parent)
    , m_action(std::move(action)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_field = new TextField(hint, icons::scanCode);
    m_field->setObjectName(u"scanField"_s);
    m_field->lineEdit()->setInputMethodHints(Qt::ImhPreferUppercase);
    auto* box = new QWidget;
    auto* suffix = new QHBoxLayout(box);
    suffix->setContentsMargins(0, 0, 4, 0);
    auto* go = new IconButton(icons::send, u"Valider"_s, IconButton::Size::small);
    connect(go, &QAbstractButton::clicked, this, &ScanBar::submit);
    auto* spinner = new Spinner(16, 2);
    spinner->hide();
    suffix->addWidget(go);
    suffix->addWidget(spinner);
    m_go = go;
    m_spinner = spinner;
    m_field->setSuffix(box);
    connect(m_field, &TextField::submitted, this, &ScanBar::submit);
    row->addWidget(new Panel({.child = m_field, .padding = QMargins(12, 12, 12, 12)}));
}

void ScanBar::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    // Shown again when the lists around it are rebuilt: the reader keeps typing into it.
    QTimer::singleShot(0, m_field, [edit = QPointer<QWidget>(m_field->lineEdit())] {
        if (edit)
            edit->setFocus();
    });
}

void ScanBar::setBusy(bool busy) {
    m_go->setVisible(!busy);
    m_spinner->setVisible(busy);
}

void ScanBar::submit() {
    const QString code = m_field->text().trimmed();
    if (code.isEmpty())
        return;
    m_field->setText(QString());
    // The field stays enabled: the next code may be read while this one is answered.
    spawn(scanThenRefocus(QPointer<ScanBar>(this), m_action, code));
}

// ---- Feedback ----

void scanFeedback(QWidget* context, const ParcelScan& scan, const QString& scannedCode) {
    if (scan.ok()) {
        haptics::signal(haptics::Signal::mediumImpact);
    } else {
        haptics::signal(haptics::Signal::vibration);
        if (!haptics::signal(haptics::Signal::alertSound))
            QApplication::beep();
    }
    // A code read twice is neither a success nor a fault: it has the neutral tone.
    ToastTone tone = scan.ok() ? ToastTone::success : ToastTone::error;
    if (scan.result == u"ALREADY"_s)
        tone = ToastTone::neutral;
    toast(context, scan.message(scannedCode), tone);
}

// ---- Load screen ----

ParcelScanScreen::ParcelScanScreen(state::ProviderScope& scope, QString departureId,
                                   QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_id(std::move(departureId)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto action = [this](QString code) -> QCoro::Task<> { return _scan(std::move(code)); };
    m_bar = new ScanBar(action, u"Scannez l’étiquette ou tapez son code"_s);
    m_busy.setOnChange([this](bool on) {
        if (m_bar)
            m_bar->setBusy(on);
    });
    const auto onRefresh = [this]() -> QCoro::Task<> {
        _refresh();
        co_return;
    };
    m_page = new ParcelScanPage(m_bar, onRefresh);
    outer->addWidget(m_page);
    // After an action of the page (a document saved, a sheet closed) the reader's next code
    // goes into the field, as it does while the focus is on nothing that takes text.
    ScanFocus::attach(this, m_bar->field());
}

ParcelLoadScreen::ParcelLoadScreen(state::ProviderScope& scope, QString departureId,
                                   QWidget* parent)
    : ParcelScanScreen(scope, std::move(departureId), parent) {
    setObjectName(u"parcelLoad"_s);
    // What another page read may be old by now: the lists are read again as the page opens.
    m_scope.invalidate(parcelProposalProvider(m_id));
    m_scope.invalidate(departureParcelsProvider(m_id));
    m_scope.watch(this, departureProvider(m_id), [this](const auto&) { rebuild(); });
    m_scope.watch(this, parcelProposalProvider(m_id), [this](const auto&) { rebuild(); });
    m_scope.watch(this, departureParcelsProvider(m_id), [this](const auto&) { rebuild(); });
    rebuild();
}

void ParcelLoadScreen::_refresh() {
    // A loaded parcel leaves the proposals of the other coaches of its line too.
    invalidateParcelLists(m_scope);
}

QCoro::Task<> ParcelLoadScreen::_scan(QString code) {
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    QCoro::Task<ParcelScan> call = repo->scanLoad(m_id, code);
    QCoro::Task<> answering = answerScan(this, m_busy, std::move(call), code, u"loading"_s);
    co_await std::move(answering);
}

void ParcelLoadScreen::themeChanged() {
    rebuild();
}

void ParcelLoadScreen::rebuild() {
    const auto departure = m_scope.read(departureProvider(m_id));
    const auto proposal = m_scope.read(parcelProposalProvider(m_id));
    const auto loadedValue = m_scope.read(departureParcelsProvider(m_id));
    const bool known = departure.hasValue();
    const QDateTime now = m_scope.read(clockProvider)();
    const bool compact = AppContext(this).compact();

    m_page->setHeaderGap(AppContext(this).compact() ? 16 : 24);
    m_page->setHeader(new PageHeader(
        {.title =
             u"Charger le courrier"_s + (known ? u" · "_s + departure.value().title() : QString()),
         .subtitle = known ? departure.value().fromName + u" → "_s + departure.value().toCity +
                                 u" · "_s + departure.value().bus.label() +
                                 u". Scannez chaque colis avant de le mettre dans le car."_s
                           : QString(),
         .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::departure(m_id)); }}));
    const bool loading = !known || departure.value().status == DepartureStatus::programme ||
                         departure.value().status == DepartureStatus::embarquement ||
                         departure.value().status == DepartureStatus::retarde;
    m_bar->setVisible(loading);
    if (!loading) {
        m_page->setBody(
            new Panel({.child = new EmptyState({.icon = icons::coach,
                                                .title = u"Ce car ne charge plus"_s,
                                                .message = u"Le départ est validé ou parti."_s})}));
        return;
    }
    QWidget* lists = columnWidget(16);
    const QList<Parcel> loaded =
        loadedValue.hasValue() && !loadedValue.hasError() ? loadedValue.value() : QList<Parcel>();
    const QList<Parcel> ready = proposal.hasValue() ? proposal.value().ready : QList<Parcel>();
    const QList<Parcel> later = proposal.hasValue() ? proposal.value().later : QList<Parcel>();
    lists->layout()->addWidget(progress(loaded.size(), u"colis chargés sur ce car"_s,
                                        u"à scanner"_s, loaded.size() + ready.size()));
    if (proposal.hasError() && !proposal.isLoading())
        lists->layout()->addWidget(
            new Panel({.child = new ErrorState(proposal.error(), [this] { _refresh(); })}));
    else
        lists->layout()->addWidget(parcelList(
            compact, ready, u"À scanner pour ce car"_s,
            [](const Parcel&) { return new StatusBadge(u"Pas scanné"_s, Tone::warning); },
            u"Tous les colis prévus sont chargés"_s));
    lists->layout()->addWidget(parcelList(
        compact, loaded, u"Chargés"_s,
        [](const Parcel& p) {
            return new StatusBadge(
                p.loadedAt ? u"Chargé "_s + format::time(*p.loadedAt) : u"Chargé"_s, Tone::success);
        },
        u"Aucun colis chargé pour l’instant"_s));
    if (!later.isEmpty())
        // The day is shown for a parcel held until another day.
        lists->layout()->addWidget(parcelList(
            compact, later, u"Plus tard (heure minimale de transfert)"_s, [now](const Parcel& p) {
                return new StatusBadge(u"Pas avant "_s +
                                           (p.sendAfter ? dayAndTime(*p.sendAfter, now) : u"—"_s),
                                       Tone::info);
            }));
    m_page->setBody(lists);
}

// ---- Receive screen ----

ParcelReceiveScreen::ParcelReceiveScreen(state::ProviderScope& scope, QString departureId,
                                         QWidget* parent)
    : ParcelScanScreen(scope, std::move(departureId), parent) {
    setObjectName(u"parcelReceive"_s);
    m_documentBusy.setOnChange([this](bool) { updateDocumentButtons(); });
    // The sheet is kept once read: read again as the page opens.
    m_scope.invalidate(arrivalSheetProvider(m_id));
    m_scope.watch(this, arrivalSheetProvider(m_id), [this](const auto&) { rebuild(); });
    rebuild();
}

void ParcelReceiveScreen::updateDocumentButtons() {
    const bool loaded = m_scope.read(arrivalSheetProvider(m_id)).hasValue();
    for (Button* b : {m_print.data(), m_save.data()})
        if (b)
            b->setEnabled(loaded && !m_documentBusy.on());
}

void ParcelReceiveScreen::_refresh() {
    invalidateParcelLists(m_scope);
}

QCoro::Task<> ParcelReceiveScreen::_scan(QString code) {
    // The server records the parcel as arrived here whatever coach brought it: the screen's
    // departure only chooses the sheet shown.
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    QCoro::Task<ParcelScan> call = repo->scanReceive(code);
    QCoro::Task<> answering = answerScan(this, m_busy, std::move(call), code, u"receiving"_s);
    co_await std::move(answering);
}

void ParcelReceiveScreen::startAcknowledgement(bool print) {
    const auto sheet = m_scope.read(arrivalSheetProvider(m_id));
    if (!sheet.hasValue() || m_documentBusy.on())
        return;
    spawn(_acknowledgement(sheet.value(), print));
}

QCoro::Task<> ParcelReceiveScreen::_acknowledgement(ArrivalSheet sheet, bool print) {
    const Agent agent = m_scope.read(agentProvider);
    const QDateTime now = m_scope.read(clockProvider)().toLocalTime();
    const ReportDoc doc = receptionAcknowledgement(sheet, agent, now);
    const QString name = receptionAcknowledgementName(sheet, m_id, now.date());
    const std::shared_ptr<FileSaver> saver = m_scope.read(fileSaverProvider);
    const std::shared_ptr<PrintingService> printing = m_scope.read(printingServiceProvider);
    ActionBody body = [this, doc, name, saver, printing,
                       print](const Guard& alive) -> QCoro::Task<> {
        try {
            QCoro::Task<QByteArray> building = buildReportPdf(doc);
            const QByteArray bytes = co_await std::move(building);
            if (print) {
                // A layout may be asked more than once: it hands out a shared copy.
                const LayoutCallback layout = [bytes](const PageFormat&) {
                    return bytes; // NOLINT(performance-no-automatic-move): not its to give away
                };
                QCoro::Task<bool> printing_ =
                    printing->printWithDialog(name, PageFormat{595.28, 841.89, 0}, layout);
                co_await std::move(printing_);
                co_return;
            }
            // Saved once under its own name; a second one of the same coach replaces the
            // first only when the agent says so.
            bool exists = false;
            try {
                QCoro::Task<QString> saving =
                    saver->save(name, u"pdf"_s, bytes, FileSaver::IfExists::refuse);
                co_await std::move(saving);
            } catch (const FileExistsError&) {
                exists = true;
            }
            if (exists) {
                if (!alive)
                    co_return;
                QCoro::Task<bool> asking = confirm(
                    this, u"Remplacer"_s, icons::pdfReport,
                    u"Un accusé de réception de ce car est déjà enregistré sous ce nom dans "
                    u"Téléchargements. Celui-ci le remplace si vous confirmez."_s,
                    u"Remplacer l’accusé enregistré ?"_s, Tone::warning);
                const bool replace = co_await std::move(asking);
                if (!replace || !alive)
                    co_return;
                QCoro::Task<QString> saving =
                    saver->save(name, u"pdf"_s, bytes, FileSaver::IfExists::replace);
                co_await std::move(saving);
            }
            if (alive)
                toast(this, u"Accusé de réception enregistré"_s);
        } catch (...) {
            qCWarning(lcUi).noquote() << "reception acknowledgement failed:" << name;
            if (alive)
                toast(this, u"Impossible de créer le PDF. Réessayez."_s, true);
        }
    };
    co_await runAction(this, m_documentBusy, std::move(body),
                       {.name = u"reception acknowledgement"_s});
}

void ParcelReceiveScreen::themeChanged() {
    rebuild(true);
}

void ParcelReceiveScreen::rebuild(bool always) {
    const auto sheetValue = m_scope.read(arrivalSheetProvider(m_id));
    const bool loaded = sheetValue.hasValue();
    // A reload that brings the same sheet changes nothing on screen.
    const Shown shown{loaded ? std::optional<ArrivalSheet>(sheetValue.value()) : std::nullopt,
                      !loaded && !sheetValue.isLoading() ? sheetValue.error() : nullptr};
    if (!always && m_shown && *m_shown == shown)
        return;
    m_shown = shown;
    const bool compact = AppContext(this).compact();

    Button* print = outlinedButton(u"Imprimer"_s, icons::printer);
    print->setObjectName(u"printAcknowledgement"_s);
    Button* save = filledButton(u"Accusé de réception"_s, icons::pdfReport);
    save->setObjectName(u"saveAcknowledgement"_s);
    connect(print, &QAbstractButton::clicked, this, [this] { startAcknowledgement(true); });
    connect(save, &QAbstractButton::clicked, this, [this] { startAcknowledgement(false); });
    m_print = print;
    m_save = save;
    updateDocumentButtons();
    QString subtitle;
    if (loaded) {
        const ArrivalSheet& s = sheetValue.value();
        subtitle = u"Départ "_s + (s.number ? QString::number(*s.number) : u"—"_s) + u" de "_s +
                   s.from + u" · car "_s + s.bus + u". Scannez chaque colis déchargé."_s;
    }
    m_page->setHeaderGap(AppContext(this).compact() ? 16 : 24);
    m_page->setHeader(
        new PageHeader({.title = u"Réception du courrier"_s,
                        .subtitle = subtitle,
                        .actions = {print, save},
                        .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::mail()); }}));

    // Scans stay possible while the sheet loads or after it failed.
    if (loaded) {
        const ArrivalSheet& s = sheetValue.value();
        const QList<Parcel> received = s.received();
        QWidget* lists = columnWidget(16);
        lists->layout()->addWidget(
            progress(received.size(), u"colis reçus"_s, u"pas encore reçus"_s, s.parcels.size()));
        lists->layout()->addWidget(parcelList(
            compact, s.missing(), u"Pas encore reçus"_s,
            [](const Parcel&) { return new StatusBadge(u"À scanner"_s, Tone::warning); },
            u"Tout le courrier du car est reçu"_s));
        lists->layout()->addWidget(parcelList(compact, received, u"Reçus"_s, [](const Parcel& p) {
            return new StatusBadge(
                p.arrivedAt ? u"Reçu "_s + format::time(*p.arrivedAt) : u"Reçu"_s, Tone::success);
        }));
        m_page->setBody(lists);
    } else if (sheetValue.hasError()) {
        m_page->setBody(
            new Panel({.child = new ErrorState(sheetValue.error(), [this] { _refresh(); })}));
    } else {
        m_page->setBody(new Panel({.child = new LoadingRows(4)}));
    }
}

} // namespace ovra::features
