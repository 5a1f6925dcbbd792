#include "features/mail/parcel_detail.h"

#include "core/api/api_error.h"
#include "core/api/api_path.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/action.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/image_viewer.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/popup_menu.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/departures/open_cash_dialog.h"
#include "features/mail/parcel_ui.h"

#include <exception>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// One step of the journey: a circle with its icon, the line down to the next one, its words.
class TimelineStep : public ThemedWidget {
public:
    enum class State { done, current, later };
    TimelineStep(char16_t icon, State state, bool last, const QString& title,
                 const std::optional<QDateTime>& at, const QString& note)
        : m_icon(icon)
        , m_state(state)
        , m_last(last) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(44, 4, 0, last ? 0 : 14);
        QWidget* words = columnWidget(2);
        auto* t = new RichLabel(
            title, TextLook(TextRole::bodyMedium)
                       .weight(500)
                       .color(state == State::later ? &AppColors::textMuted : &AppColors::text));
        words->layout()->addWidget(t);
        if (at)
            words->layout()->addWidget(
                new RichLabel(format::dateTime(*at),
                              TextLook(TextRole::bodySmall).color(&AppColors::textSecondary)));
        if (!note.isEmpty())
            words->layout()->addWidget(new RichLabel(
                note, TextLook(TextRole::bodySmall).color(&AppColors::textSecondary)));
        row->addWidget(words, 1);
        setMinimumHeight(40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, 32, 32);
        if (!m_last)
            p.fillRect(QRectF(15.5, 34, 1, height() - 36), c.border);
        QColor fill = c.surfaceSubtle, border = c.border, ink = c.textMuted;
        char16_t icon = m_icon;
        if (m_state == State::done) {
            fill = c.successBg;
            border = c.successLine;
            ink = c.successFg;
            icon = icons::done;
        } else if (m_state == State::current) {
            fill = c.brand;
            border = fixed::brandLine();
            ink = Qt::white;
        }
        drawRoundedBox(p, circle.adjusted(0.5, 0.5, -0.5, -0.5), 16, fill, border, 1);
        drawIcon(p, circle, icon, 16, ink);
    }

private:
    char16_t m_icon;
    State m_state;
    bool m_last;
};

QWidget* timeline(const Parcel& p) {
    struct Step {
        char16_t icon;
        QString title;
        std::optional<QDateTime> at;
        QString note;
    };
    const QString loaded = p.departureNumber
                               ? u"Chargé · départ "_s + QString::number(*p.departureNumber) +
                                     u" · car "_s + p.departureBus.value_or(u"—"_s)
                               : u"Chargé sur un car"_s;
    const QList<Step> steps = {
        {icons::newParcel, u"Enregistré à "_s + p.from.name, p.createdAt, {}},
        {icons::parcelLoaded, loaded, p.loadedAt, {}},
        {icons::parcelArrived, u"Arrivé à "_s + p.to.name, p.arrivedAt,
         p.arrivedAt ? u"Destinataire prévenu par SMS"_s : QString()},
        {icons::parcelDelivered,
         u"Remis"_s + (p.deliveredTo ? u" à "_s + *p.deliveredTo : u" au destinataire"_s),
         p.deliveredAt,
         {}},
    };
    int current = -1;
    for (int i = 0; i < steps.size(); ++i)
        if (!steps[i].at || !steps[i].at->isValid()) {
            current = i;
            break;
        }
    QWidget* col = columnWidget(0);
    col->setObjectName(u"timeline"_s);
    for (int i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const bool done = s.at && s.at->isValid();
        const auto state = done           ? TimelineStep::State::done
                           : i == current ? TimelineStep::State::current
                                          : TimelineStep::State::later;
        col->layout()->addWidget(new TimelineStep(s.icon, state, i == steps.size() - 1, s.title,
                                                  done ? s.at : std::nullopt, s.note));
    }
    return col;
}

QWidget* rows(const QList<QPair<QString, QString>>& lines) {
    QWidget* col = columnWidget(0);
    for (const auto& [label, value] : lines)
        col->layout()->addWidget(new KeyValue(label, value, 140));
    return col;
}

Panel* parcelPanel(const Parcel& p) {
    QList<QPair<QString, QString>> lines;
    lines.append({u"Trajet"_s, p.from.name + u" → "_s + p.to.name});
    lines.append({u"Taille"_s, p.size.label() + u" · "_s + p.size.hint()});
    lines.append({u"Nature"_s, p.nature});
    if (p.description && !p.description->isEmpty())
        lines.append({u"Contenu"_s, *p.description});
    if (p.declaredValue > 0)
        lines.append({u"Valeur déclarée"_s, format::money(p.declaredValue)});
    lines.append({u"Tarif"_s,
                  format::money(p.price) + u" · "_s + (p.portDu ? u"port dû"_s : u"port payé"_s)});
    if (p.sendAfter)
        lines.append({u"Départ"_s, u"pas avant le "_s + format::dateTime(*p.sendAfter)});
    if (p.departureNumber)
        lines.append({u"Car"_s, u"Départ "_s + QString::number(*p.departureNumber) + u" · car "_s +
                                    p.departureBus.value_or(u"—"_s)});
    if (p.status == ParcelStatus::charge)
        lines.append({u"Contrôle"_s, p.checkedAt ? u"Vu à bord à "_s + format::time(*p.checkedAt)
                                                 : u"Pas encore scanné par le contrôleur"_s});
    if (p.cancelReason)
        lines.append({u"Annulé"_s,
                      *p.cancelReason + (p.cancelledAt ? u" · "_s + format::dateTime(*p.cancelledAt)
                                                       : QString())});
    return new Panel({.title = u"Colis"_s, .actions = {paymentBadge(p)}, .child = rows(lines)});
}

Panel* contactsPanel(const Parcel& p) {
    QList<QPair<QString, QString>> lines;
    lines.append({u"Destinataire"_s, p.recipientName + u" · "_s + format::phone(p.recipientPhone)});
    lines.append({u"Expéditeur"_s, p.senderName + u" · "_s + format::phone(p.senderPhone)});
    if (p.deliveredTo)
        lines.append({u"Remis à"_s, *p.deliveredTo + (p.deliveredToIdNumber
                                                          ? u" · pièce "_s + *p.deliveredToIdNumber
                                                          : QString())});
    return new Panel({.title = u"Contacts"_s, .child = rows(lines)});
}

// The proof photo taken at registration: a spinner while it loads, the picture cropped to fill
// 220 px high, or "Photo indisponible".
class ParcelPhoto : public ThemedWidget {
public:
    ParcelPhoto(state::ProviderScope& scope, const QString& parcelId) {
        setObjectName(u"parcelPhoto"_s);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new Spinner(28);
        spinner->setFixedHeight(160);
        col->addWidget(spinner, 0, Qt::AlignCenter);
        m_state = spinner;
        spawn(load(scope.read(opsRepositoryProvider), parcelId));
    }
    bool loaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r(rect());
        QPainterPath shape;
        shape.addRoundedRect(r, 10, 10);
        p.setClipPath(shape);
        const QSizeF size = QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size),
                    m_image);
        if (hasFocus())
            drawRoundedBox(p, r.adjusted(1, 1, -1, -1), 9, Qt::transparent,
                           AppContext(this).colors().brand, 2);
    }
    // A tap, Enter or Space shows the whole picture, to zoom and pan.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            openViewer();
        ThemedWidget::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            openViewer();
            return;
        }
        ThemedWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        ThemedWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        ThemedWidget::focusOutEvent(e);
        update();
    }

private:
    QCoro::Task<> load(std::shared_ptr<OpsRepository> repo, QString id) {
        QPointer<ParcelPhoto> alive(this);
        QImage image;
        try {
            image = QImage::fromData(co_await repo->parcelPhoto(id));
        } catch (const std::exception& e) {
            qCWarning(lcUi).noquote() << "parcel photo not read:" << e.what();
        }
        if (!alive)
            co_return;
        delete m_state;
        if (image.isNull()) {
            auto* empty = new EmptyState({.icon = icons::photo, .title = u"Photo indisponible"_s});
            layout()->addWidget(empty);
            m_state = empty;
            co_return;
        }
        m_image = image;
        m_state = nullptr;
        setFixedHeight(220);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(u"Agrandir la photo"_s);
        update();
    }

    void openViewer() {
        if (!m_image.isNull())
            spawn(showImageViewer(this, m_image, u"Photo du colis"_s));
    }

    QPointer<QWidget> m_state;
    QImage m_image;
};

// "Annuler" at its own width and the main button taking the rest: on a phone the longer
// label ("Encaisser et remettre") is read whole.
QWidget* actionRow(QWidget* cancel, QWidget* ok) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(space::md);
    cancel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ok->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(cancel, 0);
    layout->addWidget(ok, 1);
    return row;
}

// A delivery as it went out.
struct SentDelivery {
    QString withdrawalCode;
    QString receiverName;
    QString idNumber;
    std::optional<PayMethod> method; // and the carriage collected with it
    qint64 amount = 0;
};

// What the delivery sheet's tap works on.
struct DeliverForm {
    state::ProviderScope* scope;
    Parcel parcel;
    SheetLayout* sheet;
    TextField* code;
    TextField* name;
    TextField* idNumber;
    RichLabel* error;
    std::shared_ptr<PayMethod> method;
    std::shared_ptr<bool> busy;
    // The delivery the server has not confirmed (it has no key): shown as it went, and read
    // from the parcel the server holds before anything goes again.
    std::shared_ptr<PendingAttempt<SentDelivery>> attempt;
    std::function<void()> update;
};

// Whether the parcel the server holds now is delivered; none when it cannot be read.
QCoro::Task<std::optional<bool>> deliveredOnServer(state::ProviderScope* scope, QString code) {
    try {
        const Parcel now = co_await scope->read(opsRepositoryProvider)->parcel(code);
        co_return now.status == ParcelStatus::retire;
    } catch (const ApiError& e) {
        qCWarning(lcUi).noquote() << "parcel delivery check failed:" << e.toString();
    }
    co_return std::nullopt;
}

// Delivers against the typed code; a coroutine of its own with the form as its parameter, so
// that nothing it reads after a wait lives in a lambda. The sheet and its fields are tested
// through `alive` after each wait.
QCoro::Task<> submitDelivery(DeliverForm f) {
    QPointer<SheetLayout> alive(f.sheet);
    PendingAttempt<SentDelivery>& attempt = *f.attempt;
    for (;;) {
        const bool check = attempt.mustCheck();
        if (*f.busy ||
            (!check && (f.code->text().size() != 4 || f.name->text().trimmed().size() < 2)))
            co_return;
        *f.busy = true;
        f.error->hide();
        std::optional<ApiError> refused;
        std::exception_ptr failure;
        if (!check) {
            SentDelivery sent{f.code->text(), f.name->text().trimmed(), f.idNumber->text(),
                              f.parcel.dueOnDelivery() ? std::optional<PayMethod>(*f.method)
                                                       : std::nullopt,
                              f.parcel.dueOnDelivery() ? f.parcel.price : 0};
            Attempt delivery = OpsRepository::deliveryAttempt(
                f.parcel.code, sent.withdrawalCode, sent.idNumber, sent.method, sent.receiverName);
            attempt.start(std::move(sent), std::move(delivery));
            f.update();
            holdSheet(f.sheet, true);
            try {
                QCoro::Task<> sending =
                    f.scope->read(opsRepositoryProvider)->send(attempt.attempt());
                co_await std::move(sending);
            } catch (const ApiError& e) {
                refused = e;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!alive)
                co_return;
        }
        if (failure)
            attempt.failedUnexpectedly();
        const bool unknown = check || (refused && attempt.failed(*refused));
        if (unknown) {
            // Not sent again before the parcel the server holds says whether it was handed.
            if (refused) {
                qCWarning(lcUi).noquote()
                    << "parcel delivery outcome unknown:" << refused->toString();
                f.error->setText(refused->message());
                f.error->show();
            }
            attempt.checking();
            f.update();
            holdSheet(f.sheet, true);
            const std::optional<bool> delivered =
                co_await deliveredOnServer(f.scope, f.parcel.code);
            if (!alive)
                co_return;
            if (!delivered)
                attempt.uncheckable();
            else
                attempt.settle();
            if (delivered == false)
                f.error->setText(u"Le serveur n’a pas enregistré la remise : vous pouvez la "
                                 u"faire à nouveau."_s);
            if (delivered == true)
                refused.reset();
        } else if (!failure) {
            attempt.settle();
        }
        // Whatever came of it, the sheet is free again: never held with its spinner on.
        *f.busy = false;
        holdSheet(f.sheet, false);
        f.update();
        if (failure)
            std::rethrow_exception(failure);
        if (!refused && attempt.isEmpty()) {
            closeSheet(f.sheet, true);
            co_return;
        }
        if (unknown)
            co_return;
        qCWarning(lcUi).noquote() << "parcel delivery refused:" << refused->toString();
        if (refused->code() == errc::noOpenCashSession) {
            const bool opened = co_await showOpenCashDialog(f.sheet, *f.scope);
            if (opened && alive)
                continue; // once more with the same values
            co_return;
        }
        f.error->setText(refused->message());
        f.error->show();
        co_return;
    }
}

// The sheet that hands the parcel over against its withdrawal code; true once delivered.
QCoro::Task<std::optional<bool>> showDeliverSheet(QWidget* context, state::ProviderScope& scope,
                                                  Parcel parcel) {
    state::ProviderScope* s = &scope;
    const SheetBuilder build = [s, parcel] {
        QWidget* body = columnWidget(14);
        auto* code = new TextField(u"••••"_s);
        code->setObjectName(u"withdrawalCode"_s);
        code->lineEdit()->setValidator(
            new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,4}"_s), code->lineEdit()));
        code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
        code->lineEdit()->setAlignment(Qt::AlignHCenter);
        code->setTextLook(TextLook(TextRole::headlineSmall).tnum().letterSpacing(12));
        body->layout()->addWidget(
            new Field({.label = u"Code de retrait"_s,
                       .help = u"Les 4 chiffres reçus par SMS par le destinataire."_s,
                       .child = code}));
        auto* error = new RichLabel(
            QString(), TextLook(TextRole::bodySmall).weight(500).color(&AppColors::dangerFg));
        error->setObjectName(u"deliverError"_s);
        error->hide();
        body->layout()->addWidget(error);
        auto* name = new TextField();
        name->setObjectName(u"receiverName"_s);
        name->setText(parcel.recipientName);
        body->layout()->addWidget(new Field({.label = u"Remis à"_s, .child = name}));
        auto* idNumber = new TextField();
        idNumber->setObjectName(u"idNumber"_s);
        body->layout()->addWidget(
            new Field({.label = u"N° de pièce d’identité"_s, .optional = true, .child = idNumber}));
        auto method = std::make_shared<PayMethod>(PayMethod::cash);
        QWidget* methods = nullptr;
        if (parcel.dueOnDelivery()) {
            body->layout()->addWidget(new ToneBanner(
                u"Port dû : encaisser "_s + format::money(parcel.price) + u" avant la remise."_s,
                Tone::warning));
            methods = new Segmented<PayMethod>(
                {.options = {{PayMethod::cash, u"Espèces"_s},
                             {PayMethod::wave, u"Wave"_s},
                             {PayMethod::orange, u"Orange"_s}},
                 .value = PayMethod::cash,
                 .onChanged = [method](const PayMethod& m) { *method = m; },
                 .expand = true});
            body->layout()->addWidget(methods);
        }
        auto* notice = new AttemptNotice;
        body->layout()->addWidget(notice);
        Button* cancel = outlinedButton(u"Annuler"_s);
        Button* ok =
            filledButton(parcel.dueOnDelivery() ? u"Encaisser et remettre"_s : u"Remettre"_s);
        auto* sheet = new SheetLayout({.title = u"Remettre le colis"_s,
                                       .subtitle = parcel.code + u" · "_s + parcel.recipientName,
                                       .icon = icons::parcelDelivered,
                                       .body = body,
                                       .footer = actionRow(cancel, ok)});
        auto busy = std::make_shared<bool>(false);
        auto attempt = std::make_shared<PendingAttempt<SentDelivery>>();
        const QString okLabel = ok->text();
        const auto update = [ok, okLabel, code, name, idNumber, methods, notice, busy, attempt] {
            // Read-only while it goes and while the server has not confirmed it.
            const bool locked = *busy || attempt->unresolved();
            for (TextField* f : {code, name, idNumber})
                f->lineEdit()->setReadOnly(locked);
            if (methods)
                methods->setEnabled(!locked);
            if (attempt->shown()) {
                const SentDelivery& d = attempt->sent();
                QList<AttemptLine> lines{{u"Remis à"_s, d.receiverName}};
                if (d.method)
                    lines.append(
                        {u"Encaissé"_s, format::money(d.amount) + u" · "_s + d.method->label()});
                notice->set(u"Remise non confirmée par le serveur"_s, lines,
                            AttemptNotice::statusOf(*attempt));
            }
            notice->setVisible(attempt->shown());
            ok->setText(attempt->mustCheck() ? u"Vérifier"_s : okLabel);
            ok->setEnabled(((code->text().size() == 4 && name->text().trimmed().size() >= 2) ||
                            attempt->mustCheck()) &&
                           !*busy);
            ok->setBusy(*busy);
        };
        QObject::connect(code, &TextField::textChanged, sheet, [error, update] {
            error->hide();
            update();
        });
        QObject::connect(name, &TextField::textChanged, sheet, update);
        update();
        QObject::connect(cancel, &QAbstractButton::clicked, sheet,
                         [sheet] { closeSheet(sheet, false); });
        const DeliverForm form{.scope = s,
                               .parcel = parcel,
                               .sheet = sheet,
                               .code = code,
                               .name = name,
                               .idNumber = idNumber,
                               .error = error,
                               .method = method,
                               .busy = busy,
                               .attempt = attempt,
                               .update = update};
        const auto submit = [form] { spawn(submitDelivery(form)); };
        QObject::connect(ok, &QAbstractButton::clicked, sheet, submit);
        QObject::connect(code, &TextField::submitted, sheet, submit);
        QTimer::singleShot(0, code, [edit = QPointer<QWidget>(code->lineEdit())] {
            if (edit)
                edit->setFocus();
        });
        return sheet;
    };
    co_return co_await showAppSheet<bool>(context, build, 500);
}

// The cancellation sheet; the reason once confirmed.
QCoro::Task<std::optional<QString>> showCancelSheet(QWidget* context, Parcel parcel) {
    const SheetBuilder build = [parcel] {
        const qint64 refund = parcel.refundOnCancel();
        auto* reason = new TextField(u"Ex. le client a renoncé, erreur de destination"_s);
        reason->setObjectName(u"cancelReason"_s);
        QWidget* body = columnWidget(0);
        body->layout()->addWidget(new Field({.label = u"Motif"_s, .child = reason}));
        Button* ok = dangerButton(refund > 0 ? u"Annuler et rembourser "_s + format::money(refund)
                                             : u"Annuler l’envoi"_s);
        auto* sheet = new SheetLayout({.title = u"Annuler l’envoi "_s + parcel.code,
                                       .subtitle = cancelSubtitle(parcel),
                                       .icon = icons::cancel,
                                       .tone = Tone::danger,
                                       .body = body,
                                       .footer = buttonRow({ok})});
        const auto update = [ok, reason] { ok->setEnabled(reason->text().trimmed().size() >= 3); };
        QObject::connect(reason, &TextField::textChanged, sheet, update);
        update();
        const auto done = [sheet, ok, reason] {
            if (ok->isEnabled())
                closeSheet(sheet, reason->text().trimmed());
        };
        QObject::connect(ok, &QAbstractButton::clicked, sheet, done);
        QObject::connect(reason, &TextField::submitted, sheet, done);
        QTimer::singleShot(0, reason, [edit = QPointer<QWidget>(reason->lineEdit())] {
            if (edit)
                edit->setFocus();
        });
        return sheet;
    };
    co_return co_await showAppSheet<QString>(context, build, 460);
}

} // namespace

ParcelActions ParcelActions::of(const Parcel& p, const QString& station) {
    ParcelActions a;
    const bool atOrigin = !station.isEmpty() && p.from.id == station;
    const bool atDestination = !station.isEmpty() && p.to.id == station;
    a.receive = atDestination && p.status == ParcelStatus::charge && p.departureId.has_value();
    a.deliver = atDestination && p.status == ParcelStatus::arrive;
    a.deliverEnabled = a.deliver && !p.locked;
    a.menu = p.isOpen();
    a.newCode = p.isOpen() && (p.status != ParcelStatus::enregistre || atOrigin);
    a.cancel = atOrigin && p.status == ParcelStatus::enregistre;
    return a;
}

QString cancelSubtitle(const Parcel& p) {
    if (p.owesCarriage())
        return u"Port dû : rien à rembourser."_s;
    return format::money(p.refundOnCancel()) + u" seront rendus au client depuis votre caisse."_s;
}

ParcelDetailScreen::ParcelDetailScreen(state::ProviderScope& scope, QString ref, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_ref(std::move(ref)) {
    setObjectName(u"parcelDetail"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    render(m_scope.watch(this, parcelProvider(m_ref),
                         [this](const state::AsyncValue<Parcel>& v) { render(v); }));
}

QString ParcelDetailScreen::agentStation() const {
    const Agent agent = m_scope.read(agentProvider);
    return agent.station ? agent.station->id : QString();
}

void ParcelDetailScreen::refresh() {
    m_scope.invalidate(parcelProvider(m_ref));
    invalidateParcelLists(m_scope);
}

void ParcelDetailScreen::invalidateCash() {
    // The drawer moved: its session, its movements and the day report are stale alike.
    m_scope.invalidate(cashProvider);
    m_scope.invalidate(cashEntriesProvider);
    m_scope.invalidate(reportProvider);
}

void ParcelDetailScreen::render(const state::AsyncValue<Parcel>& value) {
    if (value.hasValue() && !(value.hasError() && !value.isLoading())) {
        // A shown parcel stays while it reloads.
        if (!m_parcel || *m_parcel != value.value() || !m_content) {
            m_parcel = value.value();
            build(*m_parcel);
        }
        return;
    }
    if (m_parcel && value.isLoading())
        return;
    m_parcel.reset();
    QWidget* state =
        value.hasError() && !value.isLoading()
            ? static_cast<QWidget*>(new ErrorState(
                  value.error(), [this] { m_scope.invalidate(parcelProvider(m_ref)); }))
            : new LoadingRows(4);
    QWidget* content = columnWidget(24);
    content->layout()->addWidget(new PageHeader(
        {.title = m_ref, .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::mail()); }}));
    content->layout()->addWidget(new Panel({.child = state}));
    auto* page = new PageScroll({.children = {content}, .maxWidth = 1360});
    clearLater(layout()); // hidden now: the old page would share the layout until deleted
    m_content = page;
    layout()->addWidget(page);
}

void ParcelDetailScreen::build(const Parcel& p) {
    const ParcelActions can = ParcelActions::of(p, agentStation());
    QList<QWidget*> actions;
    Button* label = outlinedButton(u"Étiquette"_s, icons::printer);
    connect(label, &QAbstractButton::clicked, this, [this] { spawn(_printLabel()); });
    actions.append(label);
    if (can.receive) {
        Button* receive = filledButton(u"Réceptionner (scan)"_s, icons::scan);
        const QString departure = *p.departureId;
        connect(receive, &QAbstractButton::clicked, this, [this, departure] {
            m_scope.read(navigatorProvider)->go(loc::mailArrival(departure));
        });
        actions.append(receive);
    }
    if (can.deliver) {
        Button* deliver = filledButton(u"Remettre au destinataire"_s, icons::parcelDelivered);
        deliver->setEnabled(can.deliverEnabled);
        connect(deliver, &QAbstractButton::clicked, this, [this] { spawn(_deliver()); });
        actions.append(deliver);
    }
    m_menu = nullptr;
    if (can.menu) {
        auto* more = new IconButton(icons::moreActions, u"Plus d’actions"_s);
        connect(more, &QAbstractButton::clicked, this, [this, more] {
            auto* menu = new PopupMenu(more);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            for (const auto& [value, text] : menuEntries()) {
                QAction* a = menu->addAction(text);
                connect(a, &QAction::triggered, this, [this, value = value] {
                    spawn(value == u"cancel"_s ? _cancel() : _resendCode());
                });
            }
            menu->popup(more->mapToGlobal(QPoint(0, more->height())));
        });
        m_menu = more;
        actions.append(more);
    }
    const BadgeLook look = statusLook(p.status);
    QWidget* content = columnWidget(16);
    content->layout()->addWidget(
        new PageHeader({.title = p.code,
                        .subtitle = p.from.city + u" → "_s + p.to.city + u" · enregistré le "_s +
                                    format::dateTime(p.createdAt),
                        .actions = actions,
                        .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::mail()); },
                        .badge = new StatusBadge(look.label, look.tone)}));
    if (p.overdue)
        content->layout()->addWidget(new ToneBanner(
            u"Colis en souffrance : arrivé depuis plus de 7 jours. Rappelez le destinataire au "_s +
                format::phone(p.recipientPhone) + u"."_s,
            Tone::warning));
    if (p.locked)
        content->layout()->addWidget(new ToneBanner(
            u"Trop de codes de retrait incorrects : le colis est bloqué. Le chef de gare doit "
            u"vérifier l’identité."_s,
            Tone::danger));
    const AppContext ctx(this);
    static_cast<QVBoxLayout*>(content->layout())->addSpacing(ctx.compact() ? 4 : 16);
    Panel* parcel = parcelPanel(p);
    Panel* contacts = contactsPanel(p);
    auto* follow = new Panel({.title = u"Suivi"_s, .child = timeline(p)});
    Panel* photo = p.hasPhoto ? new Panel({.title = u"Photo du colis"_s,
                                           .subtitle = u"Prise à l’envoi"_s,
                                           .child = new ParcelPhoto(m_scope, p.id)})
                              : nullptr;
    if (ctx.expanded()) {
        auto* two = new QWidget;
        auto* row = new QHBoxLayout(two);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(space::xxl);
        auto* left = new QVBoxLayout;
        left->setSpacing(space::xxl);
        left->addWidget(parcel);
        left->addWidget(contacts);
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        right->setSpacing(space::xxl);
        if (photo)
            right->addWidget(photo);
        right->addWidget(follow);
        right->addStretch(1);
        row->addLayout(left, 3);
        row->addLayout(right, 2);
        content->layout()->addWidget(two);
    } else {
        content->layout()->addWidget(parcel);
        if (photo)
            content->layout()->addWidget(photo);
        content->layout()->addWidget(contacts);
        content->layout()->addWidget(follow);
    }
    const auto onRefresh = [this]() -> QCoro::Task<> {
        refresh();
        co_return;
    };
    auto* page = new PageScroll({.children = {content}, .onRefresh = onRefresh, .maxWidth = 1360});
    clearLater(layout()); // hidden now: the old page would share the layout until deleted
    m_content = page;
    layout()->addWidget(page);
}

void ParcelDetailScreen::themeChanged() {
    if (m_parcel)
        build(*m_parcel);
}

QList<QPair<QString, QString>> ParcelDetailScreen::menuEntries() const {
    QList<QPair<QString, QString>> out;
    if (!m_parcel)
        return out;
    const ParcelActions can = ParcelActions::of(*m_parcel, agentStation());
    if (can.newCode)
        out.append({u"code"_s, m_parcel->locked ? u"Débloquer (nouveau code)"_s
                                                : u"Envoyer un nouveau code"_s});
    if (can.cancel)
        out.append({u"cancel"_s, u"Annuler l’envoi"_s});
    return out;
}

QCoro::Task<> ParcelDetailScreen::_printLabel() {
    if (!m_parcel)
        co_return;
    const Parcel p = *m_parcel;
    const DocumentMaker make = [p](const TicketPrinter& printer) { return printer.parcelLabel(p); };
    co_await printDocument(this, m_scope, u"Étiquette "_s + p.code, make);
}

QCoro::Task<> ParcelDetailScreen::_deliver() {
    if (!m_parcel)
        co_return;
    QPointer<ParcelDetailScreen> alive(this);
    const std::optional<bool> done = co_await showDeliverSheet(this, m_scope, *m_parcel);
    if (!done || !*done || !alive)
        co_return;
    refresh();
    invalidateCash();
    toast(this, u"Colis remis à son destinataire."_s);
}

QCoro::Task<> ParcelDetailScreen::_cancel() {
    if (!m_parcel)
        co_return;
    QPointer<ParcelDetailScreen> alive(this);
    const Parcel p = *m_parcel;
    const std::optional<QString> reason = co_await showCancelSheet(this, p);
    if (!reason || !alive)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    std::optional<ApiError> refused;
    try {
        QCoro::Task<> cancelling = repo->send(OpsRepository::cancellationAttempt(p.id, *reason));
        co_await std::move(cancelling);
    } catch (const ApiError& e) {
        refused = e;
    }
    if (!alive)
        co_return;
    if (refused && refused->mayHaveCommitted()) {
        // It has no key: never sent again before the parcel the server holds says whether it
        // was cancelled; the agent starts again from the menu if it was not.
        qCWarning(lcUi).noquote() << "parcel cancellation outcome unknown:" << refused->toString();
        std::optional<Parcel> now;
        try {
            now = co_await repo->parcel(p.code);
        } catch (const ApiError& e) {
            qCWarning(lcUi).noquote() << "parcel cancellation check failed:" << e.toString();
        }
        if (!alive)
            co_return;
        refresh();
        if (!now || now->status != ParcelStatus::annule) {
            toast(this,
                  now ? u"Le serveur n’a pas enregistré l’annulation : vous pouvez la refaire."_s
                      : u"Le serveur n’a pas confirmé l’annulation. Vérifiez l’état du colis "
                        u"avant de la refaire."_s,
                  true);
            co_return;
        }
        refused.reset();
    }
    if (refused) {
        qCWarning(lcUi).noquote() << "parcel cancellation refused:" << refused->toString();
        if (refused->code() == errc::noOpenCashSession)
            co_await showOpenCashDialog(this, m_scope);
        else
            toast(this, refused->message(), true);
        co_return;
    }
    invalidateCash();
    refresh();
    const qint64 refund = p.refundOnCancel();
    toast(this, refund > 0 ? u"Envoi annulé · "_s + format::money(refund) + u" remboursés"_s
                           : u"Envoi annulé"_s);
}

QCoro::Task<> ParcelDetailScreen::_resendCode() {
    if (!m_parcel)
        co_return;
    QPointer<ParcelDetailScreen> alive(this);
    const Parcel p = *m_parcel;
    const QString phone = format::phone(p.recipientPhone);
    bool ok = false;
    if (p.locked)
        ok = co_await confirm(this, u"Débloquer"_s, icons::unlock,
                              u"Vérifiez d’abord la pièce d’identité du destinataire. Un nouveau "
                              u"code lui est envoyé par SMS au "_s +
                                  phone + u"."_s,
                              u"Débloquer "_s + p.code + u" ?"_s);
    else
        ok = co_await confirm(this, u"Envoyer"_s, icons::sendCode,
                              u"Un nouveau code de retrait est envoyé par SMS au "_s + phone +
                                  u". L’ancien ne marchera plus."_s,
                              u"Envoyer un nouveau code ?"_s);
    if (!ok || !alive)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    try {
        QCoro::Task<> resending = repo->resendParcelCode(p.id);
        co_await std::move(resending);
    } catch (const ApiError& e) {
        if (alive)
            toast(this, e.message(), true);
        co_return;
    }
    if (!alive)
        co_return;
    refresh();
    toast(this, u"Nouveau code envoyé à "_s + p.recipientName);
}

} // namespace ovra::features
