#include "features/mail/parcel_scan.h"

#include "core/api/api_error.h"
#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/platform/haptics.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_ui.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

QWidget* column(int spacing) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return w;
}

// Done over total, what is left as a badge, and the bar.
Panel* progress(qint64 done, const QString& label, const QString& remainingLabel, qint64 total) {
    QWidget* body = column(12);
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

// A titled list of parcels, each with the badge `badge` makes for it.
Panel* parcelList(const QList<Parcel>& parcels, const QString& title,
                  const std::function<StatusBadge*(const Parcel&)>& badge,
                  const QString& emptyText = {}) {
    QWidget* body = column(0);
    if (parcels.isEmpty()) {
        body->layout()->addWidget(new EmptyState(
            {.icon = icons::parcel, .title = emptyText.isEmpty() ? u"Aucun colis"_s : emptyText}));
    }
    bool first = true;
    for (const Parcel& p : parcels) {
        if (!first)
            body->layout()->addWidget(new Divider);
        first = false;
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 10, 0, 10);
        h->setSpacing(12);
        h->addWidget(new CodeChip(p.code));
        QWidget* words = column(2);
        words->layout()->addWidget(new RichLabel(p.to.city + u" · "_s + p.recipientName,
                                                 TextLook(TextRole::bodyMedium).weight(500)));
        QString sub = p.size.label() + u" · "_s + p.nature;
        if (p.owesCarriage() && p.price >= 1)
            sub += u" · port dû "_s + format::money(p.price);
        words->layout()->addWidget(
            new RichLabel(sub, TextLook(TextRole::bodySmall).color(&AppColors::textSecondary)));
        h->addWidget(words, 1);
        h->addWidget(badge(p));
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

} // namespace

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
    toast(context, scan.message(scannedCode), !scan.ok() && scan.result != u"ALREADY"_s);
}

// ---- Load screen ----

ParcelLoadScreen::ParcelLoadScreen(state::ProviderScope& scope, QString departureId,
                                   QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_id(std::move(departureId)) {
    setObjectName(u"parcelLoad"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto action = [this](QString code) -> QCoro::Task<> { return _scan(std::move(code)); };
    m_bar = new ScanBar(action, u"Scannez l’étiquette ou tapez son code"_s);
    m_busy.setOnChange([this](bool on) {
        if (m_bar)
            m_bar->setBusy(on);
    });
    m_scope.watch(this, departureProvider(m_id), [this](const auto&) { rebuild(); });
    m_scope.watch(this, parcelProposalProvider(m_id), [this](const auto&) { rebuild(); });
    m_scope.watch(this, departureParcelsProvider(m_id), [this](const auto&) { rebuild(); });
    rebuild();
}

void ParcelLoadScreen::_refresh() {
    m_scope.invalidate(parcelProposalProvider(m_id));
    m_scope.invalidate(departureParcelsProvider(m_id));
    m_scope.invalidate(parcelsProvider);
    m_scope.invalidate(mailOverviewProvider);
}

QCoro::Task<> ParcelLoadScreen::_scan(QString code) {
    QPointer<ParcelLoadScreen> alive(this);
    m_busy.set(true);
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    std::optional<ParcelScan> scan;
    std::optional<ApiError> refused;
    try {
        scan = co_await repo->scanLoad(m_id, code);
    } catch (const ApiError& e) {
        refused = e;
    }
    if (!alive)
        co_return;
    m_busy.set(false);
    if (refused) {
        qCWarning(lcUi).noquote() << "loading scan refused:" << refused->toString();
        toast(this, refused->message(), true);
        co_return;
    }
    _refresh();
    scanFeedback(this, *scan, code);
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

    QWidget* content = column(AppContext(this).compact() ? 16 : 24);
    content->layout()->addWidget(new PageHeader(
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
    if (!loading) {
        content->layout()->addWidget(
            new Panel({.child = new EmptyState({.icon = icons::coach,
                                                .title = u"Ce car ne charge plus"_s,
                                                .message = u"Le départ est validé ou parti."_s})}));
        // Kept aside: the page it was on goes.
        m_bar->hide();
        m_bar->setParent(this);
    } else {
        QWidget* lists = column(16);
        m_bar->setParent(nullptr);
        lists->layout()->addWidget(m_bar);
        m_bar->show();
        const QList<Parcel> loaded = loadedValue.hasValue() && !loadedValue.hasError()
                                         ? loadedValue.value()
                                         : QList<Parcel>();
        const QList<Parcel> ready = proposal.hasValue() ? proposal.value().ready : QList<Parcel>();
        const QList<Parcel> later = proposal.hasValue() ? proposal.value().later : QList<Parcel>();
        lists->layout()->addWidget(progress(loaded.size(), u"colis chargés sur ce car"_s,
                                            u"à scanner"_s, loaded.size() + ready.size()));
        if (proposal.hasError() && !proposal.isLoading())
            lists->layout()->addWidget(
                new Panel({.child = new ErrorState(proposal.error(), [this] { _refresh(); })}));
        else
            lists->layout()->addWidget(parcelList(
                ready, u"À scanner pour ce car"_s,
                [](const Parcel&) { return new StatusBadge(u"Pas scanné"_s, Tone::warning); },
                u"Tous les colis prévus sont chargés"_s));
        lists->layout()->addWidget(parcelList(
            loaded, u"Chargés"_s,
            [](const Parcel& p) {
                return new StatusBadge(p.loadedAt ? u"Chargé "_s + format::time(*p.loadedAt)
                                                  : u"Chargé"_s,
                                       Tone::success);
            },
            u"Aucun colis chargé pour l’instant"_s));
        if (!later.isEmpty())
            // The day is shown for a parcel held until another day.
            lists->layout()->addWidget(parcelList(
                later, u"Plus tard (heure minimale de transfert)"_s, [now](const Parcel& p) {
                    return new StatusBadge(
                        u"Pas avant "_s + (p.sendAfter ? dayAndTime(*p.sendAfter, now) : u"—"_s),
                        Tone::info);
                }));
        content->layout()->addWidget(lists);
    }
    const auto onRefresh = [this]() -> QCoro::Task<> {
        _refresh();
        co_return;
    };
    auto* page = new PageScroll({.children = {content}, .onRefresh = onRefresh, .maxWidth = 1360});
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    layout()->addWidget(page);
}

} // namespace ovra::features
