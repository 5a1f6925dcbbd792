/*
 * Builds two sheets for a parcel, one that hands it over against its four-digit withdrawal code
 * and one that collects the reason for a cancellation. The delivery sheet's builder creates the
 * fields and packs them, with shared state, into a form that each tap or Enter passes to a
 * coroutine. That coroutine records the attempt before sending it, and when the reply leaves the
 * outcome unknown it reads the parcel back from the server instead of sending again. The busy flag
 * and the attempt are shared with the closure that redraws the sheet, so they must be changed
 * before it is called. The cancellation sheet sends nothing: it gives its caller the trimmed
 * reason.
 */
#include "core/api/api_error.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/widgets/action.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/departures/open_cash_dialog.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_sheets_p.h"
#include "features/mail/parcel_ui.h"

#include <exception>

#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// "Annuler" at its own width and the main button taking the rest: on a phone the longer
// label ("Encaisser et remettre") is read whole.
QWidget* actionRow(QWidget* cancel, QWidget* ok) {
    // Adding the buttons to a layout installed on `row` makes `row` their parent; `row` itself has
    // none until the sheet takes it as its footer.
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
    // Empty when nothing is due on delivery, in which case the amount stays 0.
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
    // Shared because the payment selector's callback writes it while the form is passed by value;
    // every copy of the form then reads the current choice.
    std::shared_ptr<PayMethod> method;
    std::shared_ptr<bool> busy;
    // The delivery the server has not confirmed (it has no key): shown as it went, and read
    // from the parcel the server holds before anything goes again.
    std::shared_ptr<PendingAttempt<SentDelivery>> attempt;
    // Redraws the fields, notice and main button from `busy` and `attempt`; call it after changing
    // either one.
    std::function<void()> update;
};

// Whether the parcel the server holds now is delivered; none when it cannot be read.
QCoro::Task<std::optional<bool>> deliveredOnServer(state::ProviderScope* scope, QString code) {
    // Keeps three answers apart: true for a parcel with status `retire`, false for any other
    // status, and empty when the API read fails. An empty answer must not be taken for false,
    // since the parcel may already have been handed over.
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
    // The fields sit inside the sheet, so once this pointer is null none of the form's widget
    // pointers may be used.
    QPointer<SheetLayout> alive(f.sheet);
    // The reference stays valid across waits, even after the sheet is gone, because `f` lives in
    // the coroutine and holds the shared pointer.
    PendingAttempt<SentDelivery>& attempt = *f.attempt;
    // A second round happens only after a cash session has been opened; every other path leaves
    // the loop.
    for (;;) {
        // Read again on each round. When an earlier delivery is still unconfirmed, the tap only
        // asks the server, so the rules on the code and name don't apply.
        const bool check = attempt.mustCheck();
        if (*f.busy ||
            (!check && (f.code->text().size() != 4 || f.name->text().trimmed().size() < 2)))
            co_return;
        *f.busy = true;
        f.error->hide();
        // `refused` holds an error from the API and `failure` anything else. They are stored
        // rather than handled in the catch blocks because C++ forbids `co_await` there, and the
        // follow-up may have to wait on the server.
        std::optional<ApiError> refused;
        std::exception_ptr failure;
        if (!check) {
            // With a price of 2500 due and Wave chosen, this records Wave and 2500; with nothing
            // due it records no method and 0, whatever the default in `method`.
            SentDelivery sent{f.code->text(), f.name->text().trimmed(), f.idNumber->text(),
                              f.parcel.dueOnDelivery() ? std::optional<PayMethod>(*f.method)
                                                       : std::nullopt,
                              f.parcel.dueOnDelivery() ? f.parcel.price : 0};
            // Must be built before the next statement, which moves `sent` away.
            Attempt delivery = OpsRepository::deliveryAttempt(
                f.parcel.code, sent.withdrawalCode, sent.idNumber, sent.method, sent.receiverName);
            // Started before `update()`, so that the redraw already sees the attempt.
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
        // Only noted here; the exception is thrown again further down, once the sheet has been
        // released.
        if (failure)
            attempt.failedUnexpectedly();
        // `failed()` tells whether this error leaves the outcome open. It is reached only when an
        // API error came back from a sending, never on a tap that merely checks.
        const bool unknown = check || (refused && attempt.failed(*refused));
        if (unknown) {
            // Not sent again before the parcel the server holds says whether it was handed.
            if (refused) {
                qCWarning(lcUi).noquote()
                    << "parcel delivery outcome unknown:" << refused->toString();
                f.error->setText(refused->message());
                f.error->show();
            }
            // Set before `update()` so that the notice is drawn from the checking state.
            attempt.checking();
            f.update();
            holdSheet(f.sheet, true);
            const std::optional<bool> delivered =
                co_await deliveredOnServer(f.scope, f.parcel.code);
            if (!alive)
                co_return;
            // This tests whether there is an answer, not its value: a present false goes to
            // `settle()` just as true does. Only an unreadable parcel leaves the attempt
            // uncheckable.
            if (!delivered)
                attempt.uncheckable();
            else
                attempt.settle();
            if (delivered == false)
                f.error->setText(u"Le serveur n’a pas enregistré la remise : vous pouvez la "
                                 u"faire à nouveau."_s);
            // The sending reported an error, yet the parcel was handed over; dropping the error
            // lets the sheet close below as after a normal reply.
            if (delivered == true)
                refused.reset();
        } else if (!failure) {
            // A definite reply, whether acceptance or refusal, ends the attempt, so a later tap
            // can send a new one.
            attempt.settle();
        }
        // Whatever came of it, the sheet is free again: never held with its spinner on.
        *f.busy = false;
        // `busy` has to be cleared before the `update()` that follows, or the fields would stay
        // read-only and the button disabled.
        holdSheet(f.sheet, false);
        f.update();
        if (failure)
            std::rethrow_exception(failure);
        if (!refused && attempt.isEmpty()) {
            closeSheet(f.sheet, true);
            co_return;
        }
        // From here on there is a definite refusal, so the automatic second round below can't
        // repeat a delivery whose outcome is open.
        if (unknown)
            co_return;
        qCWarning(lcUi).noquote() << "parcel delivery refused:" << refused->toString();
        // The attempt is settled and `busy` is cleared by now, so the next round passes the guard
        // at the top and builds a new attempt. If no session is opened, the tap ends without an
        // error text.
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

} // namespace

// The sheet that hands the parcel over against its withdrawal code; true once delivered.
QCoro::Task<std::optional<bool>> showDeliverSheet(QWidget* context, state::ProviderScope& scope,
                                                  Parcel parcel) {
    state::ProviderScope* s = &scope;
    // The parcel is copied into the builder, so the amount announced in the banner and the one
    // recorded with the delivery come from the same values.
    const SheetBuilder build = [s, parcel] {
        QWidget* body = columnWidget(14);
        auto* code = new TextField(u"••••"_s);
        code->setObjectName(u"withdrawalCode"_s);
        // Blocks letters and a fifth digit, but a short code such as "12" is already acceptable to
        // it. The length of exactly 4 is enforced by `update` and again by `submitDelivery`.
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
        // Filled in before the change signals are connected; the explicit `update()` call further
        // down sets the button's first state.
        name->setText(parcel.recipientName);
        body->layout()->addWidget(new Field({.label = u"Remis à"_s, .child = name}));
        auto* idNumber = new TextField();
        idNumber->setObjectName(u"idNumber"_s);
        body->layout()->addWidget(
            new Field({.label = u"N° de pièce d’identité"_s, .optional = true, .child = idNumber}));
        // Starts on the same value as the selector below, which reports changes only through its
        // callback.
        auto method = std::make_shared<PayMethod>(PayMethod::cash);
        // Stays null when nothing is due, hence the test in `update`.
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
        // Kept because `update` replaces the button's text with "Vérifier" while a delivery must
        // be checked, and has to restore it afterwards.
        const QString okLabel = ok->text();
        const auto update = [ok, okLabel, code, name, idNumber, methods, notice, busy, attempt] {
            // Read-only while it goes and while the server has not confirmed it.
            const bool locked = *busy || attempt->unresolved();
            for (TextField* f : {code, name, idNumber})
                f->lineEdit()->setReadOnly(locked);
            if (methods)
                methods->setEnabled(!locked);
            // The lines come from what was sent, not from the fields or the selector.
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
            // A check needs only the parcel's code, so it is allowed whatever the fields hold, but
            // never while busy. Otherwise "1234" with the name " A" stays disabled, because the
            // trimmed name has one character.
            ok->setEnabled(((code->text().size() == 4 && name->text().trimmed().size() >= 2) ||
                            attempt->mustCheck()) &&
                           !*busy);
            ok->setBusy(*busy);
        };
        // Editing the code also removes the last error; editing the name only recomputes the
        // button.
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
        // Enter doesn't go through the button's enabled state, which is why `submitDelivery`
        // repeats the busy and length tests itself.
        QObject::connect(code, &TextField::submitted, sheet, submit);
        // Deferred to the event loop because the sheet is still being built here and isn't on
        // screen yet. The timer is dropped if the field is destroyed first.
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
        // Also chooses the button's label: a refund of 3000 is named in it, while 0 gives the
        // plain "Annuler l’envoi".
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
        // Spaces at the ends don't count: "  ab " has two characters and keeps the button
        // disabled.
        const auto update = [ok, reason] { ok->setEnabled(reason->text().trimmed().size() >= 3); };
        QObject::connect(reason, &TextField::textChanged, sheet, update);
        update();
        // Shared by the button and Enter. Testing the button's state applies the minimum length to
        // Enter too, without stating the rule twice.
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

// The unpaid carriage is tested first, so no amount is announced in that case. The sheet's button
// relies on `refundOnCancel()` being above 0 instead, so the two conditions must stay in
// agreement.
QString cancelSubtitle(const Parcel& p) {
    if (p.owesCarriage())
        return u"Port dû : rien à rembourser."_s;
    return format::money(p.refundOnCancel()) + u" seront rendus au client depuis votre caisse."_s;
}

} // namespace ovra::features
