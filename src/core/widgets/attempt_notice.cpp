/*
 * Builds and paints the notice that tells where an unconfirmed operation stands. The constructor
 * lays out a title, a holder for the value lines and a message, and leaves the widget hidden;
 * set() stores the status, rebuilds the lines, recolours the texts and shows it. The status drives
 * the wording through messageFor() and, through tone(), the colours and the icon, so it has to be
 * stored before either is refreshed.
 */
#include "core/widgets/attempt_notice.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/rich_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::ui {

namespace {
constexpr int kPad = 14;
constexpr int kIcon = 20;
constexpr int kLabelWidth = 96;
} // namespace

AttemptNotice::AttemptNotice(QWidget* parent)
    : ThemedWidget(parent)
    , m_title(new RichLabel({}, TextLook(TextRole::titleSmall)))
    , m_lines(new QWidget)
    , m_message(new RichLabel({}, TextLook(TextRole::bodySmall))) {
    setObjectName(u"attemptNotice"_s);
    m_title->setObjectName(u"attemptTitle"_s);
    m_message->setObjectName(u"attemptMessage"_s);
    auto* col = new QVBoxLayout(this);
    // The left margin keeps the texts clear of the icon that paintEvent draws: 14 + 20 + 10 = 44.
    col->setContentsMargins(kPad + kIcon + 10, 12, kPad, 12);
    col->setSpacing(6);
    col->addWidget(m_title);
    auto* lines = new QVBoxLayout(m_lines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    col->addWidget(m_lines);
    col->addWidget(m_message);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hide();
    themeChanged();
}

QString AttemptNotice::messageFor(Status status) {
    switch (status) {
    case Status::sending:
        return u"Envoi au serveur…"_s;
    case Status::unknown:
        return u"Le serveur n’a pas confirmé. Renvoyez l’opération telle quelle : il ne "
               u"l’enregistre qu’une fois."_s;
    case Status::checking:
        return u"Le serveur n’a pas confirmé. Vérification de ce qu’il a enregistré…"_s;
    case Status::uncheckable:
        return u"Le serveur n’a pas confirmé et ne peut pas être consulté. Rien n’est renvoyé "
               u"avant de savoir s’il l’a enregistrée."_s;
    case Status::absent:
        return u"Le serveur ne l’a pas enregistrée : rien n’est compté. Vous pouvez l’envoyer "
               u"à nouveau."_s;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a status added without words.
    return {};
}

void AttemptNotice::set(const QString& title, const QList<AttemptLine>& lines, Status status) {
    // Read before show() below. isVisible() is also false while a parent is hidden, so a notice in
    // a hidden box counts as not yet shown.
    const bool wasShown = isVisible();
    m_status = status;
    m_title->setText(title);
    m_message->setText(messageFor(status));
    QLayout* l = m_lines->layout();
    // takeAt() hands over the layout item but not its widget, so both are deleted; the holder
    // takes its row layout and two labels with it.
    while (QLayoutItem* item = l->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const AttemptLine& line : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* label = new RichLabel(line.label, TextLook(TextRole::bodySmall));
        label->setFixedWidth(kLabelWidth);
        auto* value = new RichLabel(line.value, TextLook(TextRole::bodyMedium).weight(600));
        value->setObjectName(u"attempt:"_s + line.label);
        auto* holder = new QWidget;
        holder->setLayout(row);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label, 0, Qt::AlignTop);
        row->addWidget(value, 1, Qt::AlignTop);
        l->addWidget(holder);
    }
    // The tone may have changed with the status, and the title and message carry their colour in
    // their look.
    themeChanged();
    show();
    update();
    // Coming into sight, it is scrolled into view once laid out (its box may show it later).
    if (!wasShown)
        QTimer::singleShot(0, this, [this] {
            // Only the nearest enclosing scroll area is moved. The timer has this widget as
            // context, so nothing runs if the notice is destroyed first.
            for (QWidget* p = parentWidget(); p; p = p->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(p)) {
                    if (isVisible())
                        area->ensureWidgetVisible(this, 0, 16);
                    return;
                }
        });
}

QString AttemptNotice::title() const {
    return m_title->text();
}

QString AttemptNotice::message() const {
    return m_message->text();
}

// The box has no parent yet, so the caller must place it. Both widgets start hidden and set()
// shows only the notice, so the box has to be shown separately.
QWidget* boxedNotice(AttemptNotice* notice, const QMargins& margins) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(margins);
    l->addWidget(notice);
    box->hide();
    return box;
}

void AttemptNotice::themeChanged() {
    const QColor fg = ToneColors::fg(this, tone());
    m_title->setLook(TextLook(TextRole::titleSmall).color(fg));
    m_message->setLook(TextLook(TextRole::bodySmall).weight(500).color(fg));
}

void AttemptNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tone t = tone();
    // The half-pixel inset centres the one-wide outline on whole pixels and keeps it inside the
    // widget.
    drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, ToneColors::bg(this, t),
                   ToneColors::line(this, t), 1);
    drawIcon(p, QRectF(kPad, 12, kIcon, kIcon), t == Tone::info ? icons::info : icons::warning,
             kIcon, ToneColors::fg(this, t));
}

} // namespace ovra::ui
