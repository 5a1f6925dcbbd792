/*
 * Lets the controller confirm how many people sit in the coach, explain a gap with the scanned
 * tickets and send the coach off. Each change of the count, the note or the busy state ends in
 * refresh, which derives the texts, colours and enabled states again, so no handler updates them
 * piecemeal. submit copies its input, makes the call through runAction, invalidates the providers
 * concerned and closes the sheet with true. Cancelling closes it with false, and
 * showValidateControl turns a dismissal into false too.
 */
#include "features/control/validate_control_sheet.h"

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/platform/haptics.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/ink.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

constexpr int kMinNote = 3;

// A round outlined button with one glyph (the counter's minus and plus).
class CircleButton : public InkButton<> {
public:
    CircleButton(char16_t icon, const QString& name)
        : m_icon(icon) {
        setFixedSize(64, 64);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
        setToolTip(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.4);
        // A pen straddles its path, so the circle is drawn in by half of the 1.5 outline to keep
        // the edge inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath shape;
        shape.addEllipse(r);
        p.fillPath(shape, c.surface);
        ink()->paint(p, shape, c.surfaceSubtle, c.surfaceMuted);
        p.setPen(QPen(hasFocus() ? c.brand : c.borderStrong, hasFocus() ? 2 : 1.5));
        p.drawEllipse(r);
        drawIcon(p, QRectF(rect()), m_icon, 26, c.text);
    }

private:
    char16_t m_icon;
};

// The summary: success tint and border without a gap, warning ones with a gap.
class SummaryBox : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;
    void setWarning(bool on) {
        m_warning = on;
        update();
    }
    bool isWarning() const { return m_warning; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn in by half of the border of 1, which would otherwise be cut at the edges.
        drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10,
                       m_warning ? c.warningBg : c.successBg,
                       m_warning ? c.warningLine : c.successLine, 1);
    }

private:
    bool m_warning = false;
};

// A label on the left, a tabular value on the right.
RichLabel* addLine(QVBoxLayout* col, const QString& label, const QString& value,
                   bool emphasised = false) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* l =
        new RichLabel(label, TextLook(emphasised ? TextRole::titleSmall : TextRole::bodyMedium));
    auto* v = new RichLabel(
        value, TextLook(emphasised ? TextRole::titleMedium : TextRole::titleSmall).tnum());
    v->setMaxLines(1);
    row->addWidget(l, 1);
    row->addWidget(v, 0, Qt::AlignRight | Qt::AlignVCenter);
    col->addLayout(row);
    return v;
}

} // namespace

// The count starts from the tickets scanned, held between 0 and kMaxHeadcount. It reads
// m_boarding, not the argument moved into it, so m_boarding must be initialised first. The busy
// callback reaches widgets made below, so nothing may set m_busy before the constructor has run.
ValidateControlForm::ValidateControlForm(state::ProviderScope& scope, Boarding boarding,
                                         QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_boarding(std::move(boarding))
    , m_headcount(std::clamp<qint64>(m_boarding.counts.boarded, 0, kMaxHeadcount))
    , m_busy([this](bool on) { setBusy(on); }) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto* counter = new QHBoxLayout;
    counter->setSpacing(0);
    m_minus = new CircleButton(icons::minus, u"Un de moins"_s);
    m_plus = new CircleButton(icons::plus, u"Un de plus"_s);
    auto* figure = new QWidget;
    // A fixed width keeps the two buttons in place when the count goes from 9 to 10, so repeated
    // presses do not miss.
    figure->setFixedWidth(140);
    auto* fc = new QVBoxLayout(figure);
    fc->setContentsMargins(0, 0, 0, 0);
    fc->setSpacing(0);
    m_count = new RichLabel(
        QString(), TextLook(TextRole::displaySmall).size(56).weight(700).lineHeight(64).tnum());
    m_count->setAlignment(Qt::AlignHCenter);
    m_count->setMaxLines(1);
    auto* caption = new RichLabel(u"comptés à bord"_s,
                                  TextLook(TextRole::bodySmall).color(&AppColors::textSecondary));
    caption->setAlignment(Qt::AlignHCenter);
    fc->addWidget(m_count);
    fc->addWidget(caption);
    counter->addStretch(1);
    counter->addWidget(m_minus, 0, Qt::AlignVCenter);
    counter->addWidget(figure);
    counter->addWidget(m_plus, 0, Qt::AlignVCenter);
    counter->addStretch(1);
    col->addLayout(counter);

    auto* summary = new SummaryBox;
    m_summary = summary;
    auto* sc = new QVBoxLayout(summary);
    sc->setContentsMargins(16, 16, 16, 16);
    sc->setSpacing(3);
    const BoardCounts& c = m_boarding.counts;
    addLine(sc, u"Tickets scannés (montés)"_s, QString::number(c.boarded));
    addLine(sc, u"Tickets vendus"_s, QString::number(c.sold));
    addLine(sc, u"Absents (marqués non venus)"_s, QString::number(c.absent));
    sc->addSpacing(6);
    sc->addWidget(new Divider);
    sc->addSpacing(6);
    m_gapValue = addLine(sc, u"Écart"_s, QString(), true);
    m_sentence =
        new RichLabel(QString(), TextLook(TextRole::bodySmall).color(&AppColors::warningFg));
    sc->addSpacing(4);
    sc->addWidget(m_sentence);
    col->addWidget(summary);

    m_note = new QPlainTextEdit;
    m_note->setPlaceholderText(u"Ex. 1 enfant sur les genoux, 1 agent OVRA"_s);
    // Tab moves on to the next widget instead of typing a tab into the note.
    m_note->setTabChangesFocus(true);
    m_note->setAccessibleName(u"Explication de l’écart"_s);
    // Room for two lines of the note's own font, plus 22 for the frame and margins around them.
    m_note->setFixedHeight(int(2 * QFontMetrics(m_note->font()).lineSpacing() + 22));
    m_noteField = new Field({.label = u"Explication de l’écart"_s, .child = m_note});
    col->addWidget(m_noteField);

    m_cancel = outlinedButton(u"Annuler"_s);
    m_submit = filledButton(u"Valider et faire partir"_s, icons::coach);
    // The footer is not added to this column: showValidateControl gives it to the sheet layout,
    // while its buttons stay wired to the form.
    m_footer = new QWidget;
    auto* fr = new QHBoxLayout(m_footer);
    fr->setContentsMargins(0, 0, 0, 0);
    fr->setSpacing(12);
    fr->addWidget(m_cancel);
    fr->addWidget(m_submit, 1);

    connect(m_minus, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { step(+1); });
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            closeSheet(this, false);
    });
    // submit is a coroutine and a slot cannot await it, so spawn runs it on its own.
    connect(m_submit, &QAbstractButton::clicked, this, [this] { spawn(submit()); });
    setTabOrder(m_minus, m_plus);
    // Fills the count, the gap and its sentence, which were created empty, and sets the first
    // enabled states.
    refresh();
    // Waits for the next turn of the event loop, since the form is not yet in its sheet here. With
    // m_plus as the context object, the call is dropped if the button is destroyed first.
    QTimer::singleShot(0, m_plus, [plus = m_plus] { plus->setFocus(Qt::PopupFocusReason); });
}

// 2 gives "+2", -1 gives "-1" with the sign that the number brings itself, and 0 gives "Aucun".
QString ValidateControlForm::gapText(qint64 gap) {
    if (gap == 0)
        return u"Aucun"_s;
    return (gap > 0 ? u"+"_s : QString()) + QString::number(gap);
}

// The sign picks the wording and the number is shown without it: -3 speaks of 3 scanned tickets
// with nobody in the seat, 3 of 3 people aboard without a scanned ticket. No gap gives an empty
// sentence, which refresh hides.
QString ValidateControlForm::gapSentence(qint64 gap) {
    if (gap < 0)
        return QString::number(-gap) + u" ticket(s) scanné(s) mais personne à la place."_s;
    if (gap > 0)
        return QString::number(gap) + u" personne(s) à bord sans ticket scanné."_s;
    return {};
}

// A gap needs a note of at least three characters once trimmed: " ok " counts as 2 and is refused.
// Without a gap the note does not matter.
bool ValidateControlForm::isValid() const {
    return gap() == 0 || m_note->toPlainText().trimmed().size() >= kMinNote;
}

void ValidateControlForm::step(int delta) {
    // The count must not move while a call is running, or the form would show another number than
    // the one sent.
    if (m_busy)
        return;
    haptics::selectionClick();
    // At 0 a further step down stays at 0, and at kMaxHeadcount a step up changes nothing.
    m_headcount = std::clamp<qint64>(m_headcount + delta, 0, kMaxHeadcount);
    refresh();
}

// Runs on every keystroke in the note, and must not write to the note itself: that would emit
// textChanged and call it again.
void ValidateControlForm::refresh() {
    const qint64 g = gap();
    m_count->setText(QString::number(m_headcount));
    m_minus->setEnabled(m_headcount >= 1 && !m_busy);
    m_plus->setEnabled(!m_busy);
    static_cast<SummaryBox*>(m_summary)->setWarning(g != 0);
    m_gapValue->setText(gapText(g));
    m_gapValue->setLook(TextLook(TextRole::titleMedium)
                            .tnum()
                            .color(g == 0 ? &AppColors::successFg : &AppColors::warningFg));
    m_sentence->setText(gapSentence(g));
    m_sentence->setVisible(g != 0);
    // Hiding the field does not clear it, so a note comes back as typed when the count leaves the
    // scanned number again.
    m_noteField->setVisible(g != 0);
    m_submit->setEnabled(isValid() && !m_busy);
}

// The note becomes read-only, not disabled, so it can still be read during the call. refresh comes
// last to settle the submit and counter buttons, which depend on validity and range as well as on
// the busy state.
void ValidateControlForm::setBusy(bool busy) {
    m_submit->setBusy(busy);
    m_cancel->setEnabled(!busy);
    m_note->setReadOnly(busy);
    holdSheet(this, busy);
    refresh();
}

// Everything the call needs is copied before the first wait, because the form can be destroyed
// while the answer is on its way.
QCoro::Task<> ValidateControlForm::submit() {
    if (!isValid() || m_busy)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    // The scope is only pointed to and is used after the answer even when the form is gone, so it
    // must outlive the call.
    state::ProviderScope* scope = &m_scope;
    const QString id = m_boarding.departure.id;
    const QString title = m_boarding.departure.title();
    const qint64 headcount = m_headcount;
    // A note typed for a gap that is gone is still sent: it says what the controller saw.
    const QString note = m_note->toPlainText().trimmed();
    ActionBody body = [this, repo, scope, id, title, headcount,
                       note](const Guard& alive) -> QCoro::Task<> {
        // No structured binding across co_await: GCC 12 miscompiles it.
        const std::pair<ControlSummary, Departure> answer =
            co_await repo->validateControl(id, headcount, note);
        const ControlSummary& summary = answer.first;
        // Done before the check on `alive`: the departure has changed whether or not the form
        // still exists, and the other pages must not keep the old data. If the call throws, none
        // of this runs and the sheet is not closed here.
        scope->invalidate(departuresProvider);
        scope->invalidate(reportProvider);
        scope->invalidate(boardingProvider(id));
        scope->invalidate(departureProvider(id));
        // From here on the code uses `this`, which is valid only while the form lives.
        if (!alive)
            co_return;
        // Uses the count of the answer, not the one typed. With 38 boarded and 2 absent the text
        // ends in "38 à bord · 2 absent(s)"; with no absent the last part is left out.
        QString message = title + u" parti · "_s + QString::number(summary.boarded) + u" à bord"_s;
        if (summary.absent >= 1)
            message += u" · "_s + QString::number(summary.absent) + u" absent(s)"_s;
        toast(this, message); // the snack bar outlives the sheet
        closeSheet(this, true);
    };
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine frame, so
    // the body is moved into runAction instead of being left in this scope.
    co_await runAction(this, m_busy, std::move(body), {.name = u"validate control"_s});
}

QCoro::Task<bool> showValidateControl(QWidget* context, state::ProviderScope& scope,
                                      Boarding boarding) {
    // Named: GCC 12 destroys the captures of a temporary lambda passed to a coroutine twice.
    const SheetBuilder build = [&scope, boarding] {
        // The form gets a copy of the boarding, since the lambda still needs its own for the
        // title. The scope is captured by reference and must outlive the sheet.
        auto* form = new ValidateControlForm(scope, boarding);
        return new SheetLayout({.title = u"Valider le "_s + boarding.departure.title(),
                                .subtitle = u"Comptez les passagers assis dans le car."_s,
                                .icon = icons::validateDeparture,
                                .tone = Tone::brand,
                                .body = form,
                                .footer = form->footer()});
    };
    const std::optional<bool> result = co_await showAppSheet<bool>(context, build, 520);
    // The optional is empty when the sheet went away without a value, and that counts as not
    // validated.
    co_return result.value_or(false);
}

} // namespace ovra::features
