/*
 * Counts the drawer by denomination and closes the cash session on the server. closeCashFlow shows
 * CloseCashForm in a sheet, then a second sheet with the figures returned. In the form, taps and
 * typing both end in m_counts, from which refreshSheet derives the totals, the gap, the
 * justification field and the close button. submit sends the count as an attempt; when no figures
 * come back, it asks the server whether the session is still open. While an attempt is unresolved
 * the count is locked, and the button checks instead of sending again.
 */
#include "features/cash/cash_close.h"

#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Side of the two buttons and height of the edit between them, so the three stay flush.
constexpr qreal kTap = 34;
constexpr int kCountWidth = 48;

// A rounded box whose fill and border the owner picks from the palette of the moment.
class RoundBox : public ThemedWidget {
public:
    using Colors = std::function<std::pair<QColor, QColor>(const QWidget*)>;
    // The callback is kept and called at each paint, not once here, so a change of theme needs no
    // other update.
    explicit RoundBox(Colors colors, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_colors(std::move(colors)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const auto [fill, line] = m_colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel puts a 1 px border on pixel centres, where antialiasing leaves it sharp.
        drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, fill, line, 1);
    }

private:
    Colors m_colors;
};

} // namespace

// ---- Stepper -----------------------------------------------------------------------------

CountStepper::CountStepper(QWidget* parent)
    : ThemedWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_minus(new IconButton(icons::minus, u"Un de moins"_s, IconButton::Size::small, this))
    , m_plus(new IconButton(icons::plus, u"Un de plus"_s, IconButton::Size::small, this)) {
    // The stepper holds no count: its buttons and its edit only emit signals, and the owner writes
    // the new number back into edit().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // Room for the border that paintEvent draws; the children would cover it otherwise.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    for (IconButton* b : {m_minus, m_plus}) {
        b->setSide(kTap);
        b->setIconSize(16);
        // The keyboard goes from count to count; the taps are for the pointer.
        b->setFocusPolicy(Qt::NoFocus);
    }
    m_edit->setFrame(false);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setFixedWidth(kCountWidth);
    m_edit->setMaxLength(kMaxDigits);
    // Only digits, or nothing at all, can be typed: the empty text must stay valid so the agent
    // can clear the field before typing another number.
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"[0-9]{0,%1}"_s.arg(kMaxDigits)), m_edit));
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    row->addWidget(m_minus);
    row->addWidget(new Divider(Qt::Vertical));
    row->addWidget(m_edit);
    row->addWidget(new Divider(Qt::Vertical));
    row->addWidget(m_plus);
    connect(m_minus, &QAbstractButton::clicked, this, &CountStepper::minus);
    connect(m_plus, &QAbstractButton::clicked, this, &CountStepper::plus);
    // textEdited, unlike textChanged, is silent on setText, so a number written by the owner does
    // not come back as typing.
    connect(m_edit, &QLineEdit::textEdited, this, &CountStepper::edited);
    m_edit->installEventFilter(this); // the box's border shows where the keyboard is
}

// Only repaints the box; the event goes on to the edit, which still needs it.
bool CountStepper::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_edit && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        update();
    return ThemedWidget::eventFilter(watched, e);
}

void CountStepper::themeChanged() {
    const AppContext ctx(this);
    const TextStyle st = Tnum::tnum(ctx.text().bodyLarge).withColor(ctx.colors().text);
    m_edit->setFont(st.font());
    QPalette pal = m_edit->palette();
    // Both groups get the same colours, so the number does not change when the window loses
    // activation.
    for (auto g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Text, st.color);
        // A transparent base lets the stepper's own box show through the edit.
        pal.setColor(g, QPalette::Base, Qt::transparent);
        QColor sel = ctx.colors().brand;
        sel.setAlphaF(0.3);
        pal.setColor(g, QPalette::Highlight, sel);
        pal.setColor(g, QPalette::HighlightedText, st.color);
    }
    pal.setColor(QPalette::Disabled, QPalette::Text, ctx.colors().textMuted);
    pal.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
    m_edit->setFixedHeight(int(kTap));
}

void CountStepper::changeEvent(QEvent* e) {
    ThemedWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        update();
}

void CountStepper::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_edit->hasFocus();
    drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, QColor(),
                   focused ? fixed::focusRing() : ctx.colors().borderStrong, 1);
}

// ---- Summary -----------------------------------------------------------------------------

CountSummary CountSummary::of(qint64 counted, qint64 expected) {
    // The larger amount is always the one subtracted from, so the sign comes from the prefix
    // alone. With 50000 expected, a count of 48500 gives "Manquant" and 1500 after a minus; 52000
    // gives "Excédent" and 2000 after a plus.
    if (counted == expected)
        return {Tone::success, u"Écart"_s, format::money(0)};
    if (counted < expected)
        return {Tone::danger, u"Manquant"_s, u"\u2212 "_s + format::money(expected - counted)};
    return {Tone::info, u"Excédent"_s, u"+ "_s + format::money(counted - expected)};
}

// The three rows over the tone of the gap: expected, counted, and the gap itself.
class CloseSummaryBox : public ThemedWidget {
public:
    explicit CloseSummaryBox(QWidget* parent = nullptr)
        : ThemedWidget(parent) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(space::lg, space::md, space::lg, space::md);
        col->setSpacing(6);
        for (int i = 0; i < 3; ++i) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            auto* label = new RichLabel;
            auto* value = new RichLabel;
            value->setMaxLines(1);
            value->setAlignment(Qt::AlignRight);
            row->addWidget(label, 1, Qt::AlignVCenter);
            row->addWidget(value, 0, Qt::AlignVCenter);
            // The labels were made without a parent; joining the box's layout gives them one.
            col->addLayout(row);
            m_labels[i] = label;
            m_values[i] = value;
        }
        m_labels[0]->setText(u"Attendu"_s);
        m_labels[1]->setText(u"Compté"_s);
    }
    // The gap is passed in already computed, so the box never judges the amounts itself. The tone
    // colours the background as well as the last row, hence both the restyle and the repaint.
    void set(qint64 expected, qint64 counted, const CountSummary& gap) {
        m_values[0]->setText(format::money(expected));
        m_values[1]->setText(format::money(counted));
        m_labels[2]->setText(gap.label);
        m_values[2]->setText(gap.value);
        m_tone = gap.tone;
        restyle();
        QWidget::update();
    }
    QString strongLabel() const { return m_labels[2]->text(); }
    QString strongValue() const { return m_values[2]->text(); }

protected:
    void themeChanged() override { restyle(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10,
                       ToneColors::bg(this, m_tone), ToneColors::line(this, m_tone), 1);
    }

private:
    void restyle() {
        // This colour is already resolved for the current theme, which is why themeChanged has to
        // run restyle again.
        const QColor strong = ToneColors::fg(this, m_tone);
        for (int i = 0; i < 2; ++i) {
            m_labels[i]->setLook(TextLook(TextRole::bodyMedium).color(&AppColors::textSecondary));
            m_values[i]->setLook(
                TextLook(TextRole::bodyMedium).weight(600).tnum().color(&AppColors::text));
        }
        m_labels[2]->setLook(TextLook(TextRole::bodyMedium).weight(600).color(strong));
        m_values[2]->setLook(TextLook(TextRole::titleMedium).weight(600).tnum().color(strong));
    }
    RichLabel* m_labels[3] = {};
    RichLabel* m_values[3] = {};
    Tone m_tone = Tone::success;
};

// ---- The closing sheet -------------------------------------------------------------------

CloseCashForm::CloseCashForm(state::ProviderScope& scope, CashSession session, bool compact,
                             QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_session(std::move(session))
    , m_expected(m_session.expectedCash)
    , m_notice(new AttemptNotice)
    , m_busy([this](bool on) { setBusy(on); }) {
    // The widgets are built first and refreshSheet runs last, since it touches the notice, the
    // summary, the reason box, the close button and each line total.
    setObjectName(u"closeCashForm"_s);
    QVBoxLayout* col = columnOf(this);

    auto* counts = new RoundBox([](const QWidget* w) {
        return std::pair{QColor(), AppContext(w).colors().border};
    });
    QVBoxLayout* cl = columnOf(counts);
    cl->setContentsMargins(1, 1, 1, 1);
    for (qsizetype i = 0; i < kDenominations.size(); ++i) {
        if (i > 0)
            cl->addWidget(new Divider);
        cl->addWidget(denominationRow(kDenominations[i], compact));
    }
    col->addWidget(counts);

    // The summary and the justification stay in view with the button they decide, under the
    // counts that scroll: on a short window the agent sees why "Clôturer" is disabled.
    m_summary = new CloseSummaryBox;
    m_reason = new TextField(u"Obligatoire"_s);
    m_reason->lineEdit()->setAccessibleName(u"Justification de l’écart"_s);
    m_reasonBox = new Field({.label = u"Justification de l’écart"_s, .child = m_reason});
    connect(m_reason, &TextField::textChanged, this, [this] { refreshSheet(); });
    // Below the form, out of its keys' way: Enter in the justification closes too.
    connect(m_reason, &TextField::submitted, this, [this] { spawn(submit()); });

    m_cancel = outlinedButton(u"Annuler"_s);
    m_close = filledButton(QString());
    // An empty result tells closeCashFlow that there are no figures, so it shows no second sheet.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            closeSheet(this, std::any());
    });
    connect(m_close, &QAbstractButton::clicked, this, [this] { spawn(submit()); });
    QWidget* buttons = nullptr;
    if (compact) {
        // Half a phone's width cannot hold the amount: the buttons go one under the other.
        buttons = new QWidget;
        QVBoxLayout* fl = columnOf(buttons, 8);
        // Stacked, the close button comes first; side by side, it comes last.
        for (Button* b : {m_close, m_cancel}) {
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            fl->addWidget(b);
        }
    } else {
        buttons = buttonRow({m_cancel, m_close});
    }
    // The footer is not a child of the form: closeCashFlow hands it to the sheet's layout through
    // footer(). Keys pressed in it therefore do not reach the form's keyPressEvent.
    m_footer = new QWidget;
    QVBoxLayout* fl = columnOf(m_footer, 12);
    fl->addWidget(m_notice);
    fl->addWidget(m_summary);
    fl->addWidget(m_reasonBox);
    fl->addSpacing(space::xs);
    fl->addWidget(buttons);
    // Runs after the footer's widgets are in their layout, as showing a widget that has no parent
    // would open it as a window. With nothing counted yet, any expected amount above 0 already
    // reads as missing and asks for a justification.
    refreshSheet();
    QLineEdit* first = m_steppers.value(kDenominations.first())->edit();
    // Delayed to the next turn of the event loop, as the form is not yet in a sheet here. With
    // `first` as context, the call is dropped if the field is destroyed before.
    QTimer::singleShot(0, first, [first] {
        first->setFocus(Qt::PopupFocusReason);
        first->selectAll();
    });
}

// Builds one line and registers its stepper and its total under the denomination. Both maps must
// hold each denomination before refreshSheet runs, because it uses the totals without a null
// check.
QWidget* CloseCashForm::denominationRow(qint64 denomination, bool compact) {
    auto* row = new QWidget;
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(space::md, space::sm, space::md, space::sm);
    r->setSpacing(space::sm);
    auto* amount =
        new RichLabel(format::money(denomination),
                      TextLook(TextRole::bodyMedium).weight(500).tnum().color(&AppColors::text));
    amount->setMaxLines(1);
    // 500 itself is labelled as a note; smaller amounts are coins.
    auto* kind = new RichLabel(denomination >= 500 ? u"billet"_s : u"pièce"_s,
                               TextLook(TextRole::bodySmall));
    kind->setMaxLines(1);
    if (compact) {
        // Too narrow for five columns: the kind goes under the amount.
        auto* both = new QWidget;
        QVBoxLayout* bl = columnOf(both);
        bl->addWidget(amount);
        bl->addWidget(kind);
        both->setFixedWidth(76);
        r->addWidget(both, 0, Qt::AlignVCenter);
        r->addStretch(1);
    } else {
        amount->setFixedWidth(92);
        r->addWidget(amount, 0, Qt::AlignVCenter);
        r->addWidget(kind, 1, Qt::AlignVCenter);
    }
    auto* stepper = new CountStepper;
    stepper->edit()->setText(u"0"_s);
    stepper->edit()->setAccessibleName(format::money(denomination));
    r->addWidget(stepper, 0, Qt::AlignVCenter);
    auto* total =
        new RichLabel(format::money(0),
                      TextLook(TextRole::bodyMedium).weight(500).tnum().color(&AppColors::text));
    total->setScaleDown(true);
    total->setAlignment(Qt::AlignRight);
    // In the wide layout fixed widths keep the totals of all lines in one column; in the compact
    // one the total shares the spare width with the stretch.
    if (compact)
        total->setMinimumWidth(64);
    else
        total->setFixedWidth(100);
    r->addWidget(total, compact ? 1 : 0, Qt::AlignVCenter);
    m_steppers.insert(denomination, stepper);
    m_lineTotals.insert(denomination, total);

    connect(stepper, &CountStepper::minus, this,
            [this, denomination] { setCount(denomination, count(denomination) - 1); });
    connect(stepper, &CountStepper::plus, this,
            [this, denomination] { setCount(denomination, count(denomination) + 1); });
    // What is typed counts as read, the text left as it is (an emptied field counts 0).
    connect(stepper, &CountStepper::edited, this, [this, denomination](const QString& text) {
        // This bypasses setCount, which would rewrite the text and move the cursor while the agent
        // types.
        m_counts.insert(denomination, wholeFrancs(text));
        refreshSheet();
    });
    return row;
}

// Sums denomination times count over what has been entered: three of 10000 and four of 500 make
// 32000. A denomination never touched has no entry and adds nothing.
qint64 CloseCashForm::counted() const {
    qint64 sum = 0;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        sum += it.key() * it.value();
    return sum;
}

// A gap opens the field, and so does a server that asked for a reason although the count matched
// here; submit sets m_reasonDemanded in that case.
bool CloseCashForm::reasonShown() const {
    return gap() != 0 || m_reasonDemanded;
}

// A pending check needs no justification, as it sends nothing new. Otherwise a visible field needs
// three characters once trimmed: "ok" is refused, " oui " passes. The close button and submit both
// rely on this test.
bool CloseCashForm::canSubmit() const {
    if (m_busy)
        return false;
    return m_attempt.mustCheck() || !reasonShown() || m_reason->text().trimmed().size() >= 3;
}

void CloseCashForm::setCount(qint64 denomination, qint64 count) {
    // "Minus" on a count of 0 stays at 0.
    const qint64 kept = std::max<qint64>(0, count);
    m_counts.insert(denomination, kept);
    if (CountStepper* s = m_steppers.value(denomination))
        s->edit()->setText(QString::number(kept));
    refreshSheet();
}

QString CloseCashForm::summaryLabel() const {
    return m_summary->strongLabel();
}

QString CloseCashForm::summaryValue() const {
    return m_summary->strongValue();
}

// Brings everything on the sheet in line with m_counts, m_expected, m_attempt and m_absent. It
// changes none of these, so it can run after any of them changes.
void CloseCashForm::refreshSheet() {
    for (qint64 d : kDenominations)
        m_lineTotals.value(d)->setText(format::money(d * count(d)));
    const CountSummary summary = CountSummary::of(counted(), m_expected);
    m_tone = summary.tone;
    m_summary->set(m_expected, counted(), summary);
    m_reasonBox->setVisible(reasonShown());
    const auto lines = [](const SentClose& c) {
        QList<AttemptLine> out{{u"Compté"_s, format::money(c.declared)}};
        if (c.reason)
            out.append({u"Justification"_s, c.reason->trimmed()});
        return out;
    };
    // An attempt in progress or in doubt comes before the memory of one found not to have closed
    // the drawer. The amounts listed are those that were sent, not the count now in the fields.
    if (m_attempt.shown())
        m_notice->set(u"Clôture non confirmée par le serveur"_s, lines(m_attempt.sent()),
                      AttemptNotice::statusOf(m_attempt));
    else if (m_absent)
        m_notice->set(u"Caisse non clôturée"_s, lines(*m_absent), AttemptNotice::Status::absent);
    m_notice->setVisible(m_attempt.shown() || m_absent);
    // In doubt, the button offers a check rather than an amount, because pressing it will not send
    // the count again.
    m_close->setText(m_attempt.mustCheck() ? u"Vérifier"_s
                                           : u"Clôturer · "_s + format::money(counted()));
    m_close->setEnabled(canSubmit());
}

void CloseCashForm::setBusy(bool on) {
    // The close button is only disabled: the sheet itself shows the wait by staying still. A
    // close of unknown outcome keeps the count as it went.
    const bool locked = on || m_attempt.unresolved();
    for (CountStepper* s : m_steppers)
        s->setEnabled(!locked);
    // Read-only rather than disabled, so the justification can still be read and selected.
    m_reason->lineEdit()->setReadOnly(locked);
    m_cancel->setEnabled(!on);
    holdSheet(this, on);
    refreshSheet();
}

void CloseCashForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter does not go through the close button, so its disabled state does not stop it; the
        // canSubmit test at the head of submit does.
        spawn(submit());
        return;
    }
    ThemedWidget::keyPressEvent(e);
}

void CloseCashForm::finish(std::optional<ClosedCash> closed) {
    // finish is called from inside the action, while setBusy still holds the sheet, so the hold is
    // released before closing.
    holdSheet(this, false);
    if (closed)
        closeSheet(this, *closed);
    else
        closeSheet(this, std::any());
}

// Tells whether this session is closed: true if the server has no session or another one, false if
// it is still open, nullopt if the read failed or the form is gone. When still open, it also takes
// over the server's expected amount.
QCoro::Task<std::optional<bool>> CloseCashForm::closedOnServer(Guard alive) {
    m_scope.invalidate(cashProvider);
    m_scope.invalidate(cashEntriesProvider);
    // Two levels: the outer one is empty when the read failed, the inner one when the server
    // answered that there is no session.
    std::optional<std::optional<CashSession>> now;
    try {
        // Not the stored copy: what the server holds now.
        now = co_await m_scope.read(opsRepositoryProvider)->cash(OpsRepository::Offline::fail);
    } catch (const ApiError& e) {
        qCWarning(lcUi).noquote() << "close cash check failed:" << e.toString();
    }
    // Must come before m_session and m_expected are touched, since the form may have been
    // destroyed during the await.
    if (!alive || !now)
        co_return std::nullopt;
    if (*now && (*now)->id == m_session.id)
        m_expected = (*now)->expectedCash;
    co_return !*now || (*now)->id != m_session.id;
}

QCoro::Task<> CloseCashForm::submit() {
    if (!canSubmit())
        co_return;
    // Taken before any await, so what is sent and later shown is the count as it stood at this
    // press.
    const qint64 declared = counted();
    const std::optional<QString> reason =
        reasonShown() ? std::optional<QString>(m_reason->text()) : std::nullopt;
    ActionBody body = [this, declared, reason](const Guard& alive) -> QCoro::Task<> {
        const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
        std::optional<ApiError> failure;
        // With an attempt in doubt, sending is skipped and only the question to the server below
        // is asked.
        if (m_attempt.mustCheck()) {
            m_attempt.checking();
        } else {
            m_absent.reset();
            m_attempt.start({declared, reason},
                            OpsRepository::closeCashAttempt(m_session.id, declared, reason));
            refreshSheet();
            const auto send = [repo](Attempt a) { return repo->closeCash(std::move(a)); };
            const SendOutcome<ClosedCash> out =
                co_await sendAttempt<ClosedCash>(this, m_attempt, send);
            // The form is gone, so not one member may be used after this.
            if (out.gone)
                co_return;
            // The normal end: the figures go back to closeCashFlow, which refreshes the data and
            // shows them.
            if (out.answer) {
                finish(*out.answer);
                co_return;
            }
            failure = out.error;
            if (out.unknown) {
                qCWarning(lcUi).noquote() << "close cash outcome unknown:" << failure->toString();
                toast(this, failure->message(), true);
                m_attempt.checking();
            }
        }
        refreshSheet();
        // Whatever ended it, what is shown must be the server's: its answer may be lost after
        // the drawer closed, or takings may have come in meanwhile.
        const std::optional<bool> closed = co_await closedOnServer(alive);
        if (!alive)
            co_return;
        // True if an attempt is still held, so the answer just read decides what became of it.
        const bool checked = !m_attempt.isEmpty();
        if (checked) {
            if (!closed) {
                // Still unknown: the attempt is kept, and the agent can only check again or leave.
                m_attempt.uncheckable();
                refreshSheet();
                co_return;
            }
            // Copied before settle, since the figures are read from the attempt. The notice then
            // shows what was sent as not closed, and the count can be changed.
            m_absent = m_attempt.sent();
            m_attempt.settle();
        }
        // Compared with true on purpose: a plain `if (closed)` would also accept an answer of
        // false.
        if (closed == true) {
            qCInfo(lcUi) << "close cash: the drawer is closed on the server";
            m_absent.reset();
            m_scope.invalidate(reportProvider);
            toast(this, u"Caisse clôturée"_s);
            // The server says closed but its figures never arrived, so the sheet ends without a
            // result sheet and the toast alone tells the agent.
            finish(std::nullopt);
            co_return;
        }
        if (failure && failure->code() == errc::cashGapReasonRequired)
            m_reasonDemanded = true;
        // m_expected may have moved. If 50000 was counted and 2000 came in meanwhile, the sheet
        // now shows 2000 missing and opens the justification.
        refreshSheet();
        // A plain refusal is thrown on to runAction. A lost answer is not, as its toast and notice
        // have already told the agent.
        if (failure && !checked)
            throw *failure;
    };
    co_await runAction(this, m_busy, std::move(body), {.name = u"close cash"_s});
}

// ---- The flow ----------------------------------------------------------------------------

namespace {

QWidget* resultSheet(const ClosedCash& closed) {
    auto* body = new QWidget;
    QVBoxLayout* l = columnOf(body);
    l->addWidget(new KeyValue(u"Attendu"_s, format::money(closed.expectedCash), 120));
    l->addWidget(new KeyValue(u"Compté"_s, format::money(closed.declaredCash), 120));
    // Only a surplus gets its sign here; a gap of 0 has none, and a negative one is left to
    // format::money.
    l->addWidget(new KeyValue(
        u"Écart"_s,
        closed.gap >= 1 ? u"+"_s + format::money(closed.gap) : format::money(closed.gap), 120));
    Button* done = filledButton(u"Terminé"_s);
    QObject::connect(done, &QAbstractButton::clicked, body, [body] { closeSheet(body, true); });
    // Its one action takes the keyboard: Enter ends the sheet, as Escape does.
    QTimer::singleShot(0, done, [done] { done->setFocus(Qt::OtherFocusReason); });
    const bool even = closed.gap == 0;
    return new SheetLayout(
        {.title = even ? u"Caisse clôturée sans écart"_s : u"Caisse clôturée avec écart"_s,
         .icon = even ? icons::successCheck : icons::warning,
         .tone = even ? Tone::success : Tone::warning,
         .body = body,
         .footer = buttonRow({done})});
}

} // namespace

QCoro::Task<> closeCashFlow(QWidget* context, state::ProviderScope& scope, CashSession session) {
    // The page can be destroyed while a sheet is open, so it is watched and tested again before it
    // hosts the second one.
    Alive<QWidget> caller(context);
    const bool compact = AppContext(context).compact();
    // The session is captured by value, but the scope by reference: it must outlive the whole
    // flow.
    SheetBuilder builder = [&scope, session, compact]() -> QWidget* {
        auto* form = new CloseCashForm(scope, session, compact);
        return new SheetLayout({.title = u"Clôturer la caisse"_s,
                                .subtitle = u"Comptez les billets et pièces du tiroir."_s,
                                .icon = icons::cashDrawer,
                                .tone = Tone::neutral,
                                .body = form,
                                .footer = form->footer()});
    };
    const std::optional<ClosedCash> closed =
        co_await showAppSheet<ClosedCash>(context, builder, 560);
    // Cancelled, or found already closed; in that second case submit has refreshed the same
    // providers itself.
    if (!closed)
        co_return;
    // Done before the caller is tested: other pages must stop showing the old session even if this
    // one is gone.
    scope.invalidate(cashProvider);
    scope.invalidate(cashEntriesProvider);
    scope.invalidate(reportProvider);
    if (!caller)
        co_return;
    const ClosedCash figures = *closed;
    SheetBuilder result = [figures]() -> QWidget* { return resultSheet(figures); };
    co_await showAppSheet<bool>(caller, result, 440);
}

} // namespace ovra::features
