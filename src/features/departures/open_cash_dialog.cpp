/*
 * Asks for the opening float in a sheet, sends the opening and brings the cash data up to date
 * afterwards. The text field is the single source of the amount: a preset only writes into it, and
 * its change signal runs refresh(), which derives the controls from the field, m_busy, m_attempt
 * and m_absent. open() sends the amount, or goes to check() when an earlier attempt must first be
 * checked; success on either path ends in opened(), which closes the sheet with true.
 * showOpenCashDialog() waits for that result before it reloads anything.
 */
#include "features/departures/open_cash_dialog.h"

#include "core/api/api_error.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"

#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;
using namespace Qt::StringLiterals;

namespace {
constexpr qreal kPresetHeight = 34;
constexpr qreal kPresetPad = 12;
constexpr int kMaxDigits = 7;

TextStyle presetStyle(const AppContext& ctx) {
    return Tnum::tnum(ctx.text().labelLarge);
}
} // namespace

CashPreset::CashPreset(qint64 amount, QWidget* parent)
    : InkButton<>(parent)
    , m_amount(amount) {
    setText(format::money(amount));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// refresh() calls this on the presets at each change of the text, so an unchanged state returns
// early and costs no repaint.
void CashPreset::setHighlighted(bool on) {
    if (on == m_highlighted)
        return;
    m_highlighted = on;
    update();
}

QSize CashPreset::sizeHint() const {
    // Measured with the style paintEvent() draws with; the two must stay the same or the label no
    // longer fits. The width is rounded up: a text 61.2 wide gives 24 + 61.2 = 85.2, hence 86.
    const qreal w = 2 * kPresetPad + textWidth(text(), presetStyle(AppContext(this)));
    return QSize(int(std::ceil(w)), int(kPresetHeight));
}

void CashPreset::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF r(rect());
    drawRoundedBox(p, r, metrics::controlRadius, m_highlighted ? c.brandBg : QColor(),
                   m_highlighted ? c.brand : c.border, 1);
    QPainterPath shape;
    shape.addRoundedRect(r, metrics::controlRadius, metrics::controlRadius);
    // Painted over the box and under the text, and clipped to the same rounded shape. A
    // highlighted preset passes no hover colour, so its brand background stays visible.
    ink()->paint(p, shape, m_highlighted ? QColor() : c.surfaceSubtle, c.surfaceMuted);
    drawTextLine(p, r, text(), presetStyle(ctx), Qt::AlignHCenter,
                 m_highlighted ? c.brandFg : c.text);
}

// ---------------------------------------------------------------------------------------

OpenCashForm::OpenCashForm(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_busy([this](bool on) { setBusy(on); }) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_notice = new AttemptNotice;
    col->addWidget(boxedNotice(m_notice, QMargins(0, 0, 0, 16)));

    m_amount = moneyField(kMaxDigits, TextLook(TextRole::titleLarge).tnum(),
                          QStringLiteral("Fond de caisse"));
    // Set before textChanged is connected: refresh() writes to m_open, which is not created yet at
    // this point.
    m_amount->setText(QStringLiteral("0"));
    QLineEdit* edit = m_amount->lineEdit();
    col->addWidget(new Field({.label = QStringLiteral("Fond de caisse"), .child = m_amount}));
    col->addSpacing(12);

    auto* presets = new FlowBox(6, 6);
    for (qint64 amount : kPresets) {
        auto* preset = new CashPreset(amount, presets);
        // The click doesn't highlight the preset itself: 5000 goes into the field, textChanged
        // runs refresh(), and value() then matches that preset. An unresolved attempt keeps its
        // amount, so the click does nothing.
        connect(preset, &QAbstractButton::clicked, this, [this, amount] {
            if (!m_attempt.unresolved())
                m_amount->setText(QString::number(amount));
        });
        presets->add(preset);
        m_presets.append(preset);
    }
    col->addWidget(presets);

    m_cancel = outlinedButton(QStringLiteral("Annuler"));
    // Created without a label; the refresh() at the end of the constructor gives it one.
    m_open = filledButton(QString());
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            closeSheet(this, false);
    });
    connect(m_open, &QAbstractButton::clicked, this, [this] { spawn(open()); });
    // Enter reaches open() without going through the button, so disabling the button does not stop
    // it; open() has to hold off repeats itself.
    connect(m_amount, &TextField::submitted, this, [this] { spawn(open()); });
    connect(m_amount, &TextField::textChanged, this, [this] { refresh(); });

    m_footer = buttonRow({m_cancel, m_open});
    refresh();
    // Runs once control is back in the event loop. With the field as context object, the call is
    // dropped if the field is destroyed first. Selecting the text lets the first digit typed
    // replace the initial 0.
    QTimer::singleShot(0, edit, [edit] {
        edit->setFocus(Qt::PopupFocusReason);
        edit->selectAll();
    });
}

SheetLayout* OpenCashForm::sheet() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* layout = qobject_cast<SheetLayout*>(w))
            return layout;
    return nullptr;
}

qint64 OpenCashForm::value() const {
    return wholeFrancs(m_amount->text());
}

void OpenCashForm::refresh() {
    const qint64 v = value();
    // Text that does not read as an amount gives 0, so it highlights the 0 preset just as a typed
    // 0 does.
    for (CashPreset* preset : m_presets)
        preset->setHighlighted(preset->amount() == v);
    const bool locked = m_busy.on() || m_attempt.unresolved();
    m_amount->lineEdit()->setReadOnly(locked);
    for (CashPreset* preset : m_presets)
        preset->setEnabled(!locked);
    const auto lines = [](const SentOpening& o) {
        return QList<AttemptLine>{{u"Fond de caisse"_s, format::money(o.openingFloat)}};
    };
    // A current attempt takes precedence over an earlier one found absent, as the notice shows one
    // at a time.
    if (m_attempt.shown())
        m_notice->set(u"Ouverture non confirmée par le serveur"_s, lines(m_attempt.sent()),
                      AttemptNotice::statusOf(m_attempt));
    else if (m_absent)
        m_notice->set(u"Caisse non ouverte"_s, lines(*m_absent), AttemptNotice::Status::absent);
    // The box around the notice is hidden, not just the notice, so that its 16 pixel bottom margin
    // goes too.
    m_notice->parentWidget()->setVisible(m_attempt.shown() || m_absent);
    m_open->setText(m_attempt.mustCheck() ? u"Vérifier"_s
                                          : QStringLiteral("Ouvrir avec ") + format::money(v));
}

void OpenCashForm::setBusy(bool busy) {
    m_open->setBusy(busy);
    m_open->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    holdSheet(this, busy);
    refresh();
}

QCoro::Task<> OpenCashForm::check(Guard alive) {
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    m_attempt.checking();
    refresh();
    // Copied before the wait, so the amount is still at hand for m_absent whatever state the check
    // leaves the attempt in.
    const SentOpening sent = m_attempt.sent();
    // Not the stored copy: what the server holds now.
    const auto read = [repo] { return repo->cash(OpsRepository::Offline::fail); };
    // Two levels of optional: the outer one is empty when the read gave no answer, the inner one
    // when the server answered that no session is open. Mixing them up would report a failed read
    // as a closed drawer.
    const std::optional<std::optional<CashSession>> now =
        co_await checkAttempt<std::optional<CashSession>>(this, m_attempt, read);
    // The form may be gone after the wait, so this test comes before any use of a member.
    if (!alive)
        co_return;
    if (!now) {
        refresh();
        co_return;
    }
    // Any open session counts, and its float is not compared: with 5000 sent and a session of
    // 10000 found, the sheet still closes with true.
    if (*now) {
        qCInfo(lcUi) << "opening of unknown outcome: the drawer is open";
        opened();
        co_return;
    }
    m_absent = sent;
    refresh();
}

QCoro::Task<> OpenCashForm::open() {
    // Opened: a key pressed again while the sheet leaves opens nothing more.
    if (m_opened)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    // Read once, so the request and the attempt shown in the notice carry the same amount. It is
    // not used when the body only checks.
    const qint64 amount = value();
    ActionBody body = [this, repo, amount](const Guard& alive) -> QCoro::Task<> {
        if (m_attempt.mustCheck()) {
            co_await check(alive);
            co_return;
        }
        m_absent.reset();
        m_attempt.start({amount}, OpsRepository::openCashAttempt(amount));
        refresh();
        const auto send = [repo](Attempt a) { return repo->send(std::move(a)); };
        const auto checkAgain = [this, alive] { return check(alive); };
        if (co_await sendKeyless<void>(this, m_attempt, send, checkAgain, "open cash"))
            opened();
    };
    // The handler returns true for an error it has dealt with; false leaves other errors to
    // runAction().
    co_await runAction(this, m_busy, std::move(body),
                       {.name = u"open cash"_s, .onApiError = [this](const ApiError& e) {
                            // Opened meanwhile (another tap, another screen): it is open.
                            if (e.code() != errc::cashSessionAlreadyOpen)
                                return false;
                            opened();
                            return true;
                        }});
}

void OpenCashForm::opened() {
    // The flag is what blocks a further open(): a later setBusy(false) would enable the button
    // again.
    m_opened = true;
    m_open->setEnabled(false);
    closeSheet(this, true);
}

namespace {
// The one open-cash sheet on screen, if any.
QPointer<OpenCashForm> shownForm;
} // namespace

QCoro::Task<bool> showOpenCashDialog(QWidget* context, state::ProviderScope& scope) {
    // One opening at a time: a second ask while the sheet is up (a key pressed twice, another
    // button) opens no second sheet.
    if (shownForm)
        co_return false;
    // Both are taken before the first wait, since the screen and the scope can each disappear
    // while the sheet is up.
    Alive<QWidget> caller(context);
    QPointer<state::ProviderScope> alive(&scope);
    const std::optional<bool> result = co_await showAppSheet<bool>(
        context,
        [&scope] {
            auto* form = new OpenCashForm(scope);
            shownForm = form;
            return new SheetLayout(
                {.title = QStringLiteral("Ouvrir la caisse"),
                 .subtitle = QStringLiteral("Indiquez la monnaie présente dans le tiroir."),
                 .icon = icons::cashDrawer,
                 .tone = Tone::neutral,
                 .body = form,
                 .footer = form->footer()});
        },
        460);
    // Closed (its widgets may go later): another opening may show its sheet from now on.
    shownForm = nullptr;
    // No result means the sheet closed without one; false comes from the cancel button.
    if (!result || !*result)
        co_return false;
    // The drawer is open even though the scope is gone, so the answer stays true and only the
    // reload is skipped.
    if (!alive)
        co_return true;
    // Invalidated before the wait below, so that the future awaited there is that of the reload
    // and not the old session.
    scope.invalidate(cashProvider);
    scope.invalidate(cashEntriesProvider);
    if (caller)
        toast(caller, QStringLiteral("Caisse ouverte"));
    // The caller's action lasts until its screen knows the drawer open: until then its
    // "Ouvrir la caisse" is still there, and a key pressed again would open a second sheet.
    try {
        if (alive)
            co_await scope.future(cashProvider);
    } catch (...) {
        // The reload's failure shows on the screens that watch the cash; the drawer is open.
    }
    co_return true;
}

} // namespace ovra::features
