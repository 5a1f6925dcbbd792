/*
 * Lets the user set an hour and a minute by typing, buttons, arrow keys or the wheel, and offers
 * this in a sheet that returns the chosen time. The two numbers hold the last accepted values,
 * while a field may for a moment hold text that is empty or out of range. A step stores the number
 * first and then refreshes the text; the text handler finds nothing changed and stays silent, so
 * one step sends one timeChanged. Validity comes from the fields' error flags, and the sheet's OK
 * button follows it.
 */
#include "core/widgets/time_picker.h"

#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ovra::ui {

namespace {
// The remainder in C++ keeps the sign of the dividend, so the modulo is added before a second
// remainder. For 24 hours, -1 gives -1 + 24 = 23, and 24 gives 0.
int wrap(int value, int modulo) {
    return ((value % modulo) + modulo) % modulo;
}
} // namespace

// An invalid initial time starts the picker at 00:00.
TimeOfDayPicker::TimeOfDayPicker(QTime initial, QWidget* parent)
    : ThemedWidget(parent)
    , m_h(initial.isValid() ? initial.hour() : 0)
    , m_m(initial.isValid() ? initial.minute() : 0)
    , m_hour(new TextField)
    , m_minute(new TextField) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(space::md);
    row->addStretch(1);
    row->addWidget(column(m_hour, &m_h, 24, QStringLiteral("Heures")));
    auto* colon = new RichLabel(QStringLiteral(":"), TextLook(TextRole::displaySmall), this);
    row->addWidget(colon, 0, Qt::AlignVCenter);
    row->addWidget(column(m_minute, &m_m, 60, QStringLiteral("Minutes")));
    row->addStretch(1);
    show(m_hour, m_h);
    show(m_minute, m_m);
}

// Builds one column and wires it to the number behind `value`. The lambdas keep that pointer and
// find the field through fieldOf(), so the same code serves hours and minutes.
QWidget* TimeOfDayPicker::column(TextField* field, int* value, int modulo, const QString& caption) {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* up =
        new IconButton(icons::plus, caption + QStringLiteral(" +"), IconButton::Size::normal, box);
    auto* down =
        new IconButton(icons::minus, caption + QStringLiteral(" −"), IconButton::Size::normal, box);
    for (IconButton* b : {up, down}) {
        b->setFocusPolicy(Qt::NoFocus); // the arrow keys step the focused field
        // Qt emits clicked on each repeat, so a held button goes on stepping after 400 ms, then
        // about every 80 ms.
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(400);
        b->setAutoRepeatInterval(80);
    }
    field->setParent(box);
    field->setTextLook(TextLook(TextRole::displaySmall).tnum());
    field->setFixedWidth(96);
    field->lineEdit()->setAlignment(Qt::AlignCenter);
    field->lineEdit()->setMaxLength(2);
    field->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), field));
    field->lineEdit()->setAccessibleName(caption);
    // The filter sees arrow keys and wheel turns before the line edit does.
    field->lineEdit()->installEventFilter(this);
    const auto step = [this, value, modulo](int delta) {
        *value = wrap(*value + delta, modulo);
        show(fieldOf(value), *value);
        Q_EMIT timeChanged(time());
    };
    connect(up, &QAbstractButton::clicked, this, [step] { step(1); });
    connect(down, &QAbstractButton::clicked, this, [step] { step(-1); });
    connect(field, &TextField::textChanged, this, [this, value, modulo](const QString& text) {
        bool ok = false;
        const int typed = text.toInt(&ok);
        // Bad text leaves the number as it was. Typing "24" as the hour first stores 2, then 24 is
        // refused and marked while 2 stays in force. An empty field is not marked, so the picker
        // stays valid with its last number.
        if (!ok || typed >= modulo) {
            markError(fieldOf(value), !text.isEmpty());
            return;
        }
        markError(fieldOf(value), false);
        if (typed != *value) {
            *value = typed;
            Q_EMIT timeChanged(time());
        }
    });
    // A field left with a partial, empty or out-of-range text shows the value in force again.
    // Enter keeps the focus: the marked text stays for the agent to mend.
    connect(field->lineEdit(), &QLineEdit::editingFinished, this, [this, value] {
        // editingFinished also comes with Enter, when the field still has the focus; the test
        // singles out a real departure.
        if (!fieldOf(value)->lineEdit()->hasFocus())
            show(fieldOf(value), *value);
    });
    connect(field, &TextField::submitted, this, [this] {
        if (isValid())
            Q_EMIT submitted();
    });

    col->addWidget(up, 0, Qt::AlignHCenter);
    col->addWidget(field, 0, Qt::AlignHCenter);
    col->addWidget(down, 0, Qt::AlignHCenter);
    auto* label = new RichLabel(caption, TextLook(TextRole::labelSmall), box);
    label->setAlignment(Qt::AlignHCenter);
    col->addWidget(label, 0, Qt::AlignHCenter);
    return box;
}

// Compares addresses, not numbers, so an hour and a minute that are equal are still told apart.
TextField* TimeOfDayPicker::fieldOf(const int* value) const {
    return value == &m_h ? m_hour : m_minute;
}

// Pads to two digits, so 7 is shown as "07". The error goes too, since the text now matches an
// accepted number.
void TimeOfDayPicker::show(TextField* field, int value) {
    const QString text = QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    if (field->text() != text)
        field->setText(text);
    markError(field, false);
}

void TimeOfDayPicker::markError(TextField* field, bool error) {
    // Validity is compared before and after, so the signal marks a change of the whole picker. If
    // both fields are in error, mending one sends nothing and mending the second sends true.
    const bool before = isValid();
    field->setError(error);
    if (isValid() != before)
        Q_EMIT validChanged(isValid());
}

bool TimeOfDayPicker::isValid() const {
    return !m_hour->hasError() && !m_minute->hasError();
}

QTime TimeOfDayPicker::time() const {
    return QTime(m_h, m_m);
}

// An invalid time is ignored. The numbers are stored before the fields are filled, so the text
// handler sees no difference and timeChanged is not sent; validChanged still is if an error gets
// cleared.
void TimeOfDayPicker::setTime(QTime time) {
    if (!time.isValid())
        return;
    m_h = time.hour();
    m_m = time.minute();
    show(m_hour, m_h);
    show(m_minute, m_m);
}

// Steps from the last accepted number, not from the text: with a refused "24" over a stored 2, one
// step up shows "03" and clears the error.
void TimeOfDayPicker::stepHour(int delta) {
    m_h = wrap(m_h + delta, 24);
    show(m_hour, m_h);
    Q_EMIT timeChanged(time());
}

// Minutes wrap without carrying into the hour: 23:59 stepped by 1 becomes 23:00.
void TimeOfDayPicker::stepMinute(int delta) {
    m_m = wrap(m_m + delta, 60);
    show(m_minute, m_m);
    Q_EMIT timeChanged(time());
}

bool TimeOfDayPicker::eventFilter(QObject* watched, QEvent* event) {
    const bool hour = watched == m_hour->lineEdit();
    if (!hour && watched != m_minute->lineEdit())
        return ThemedWidget::eventFilter(watched, event);
    int delta = 0;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        delta = key == Qt::Key_Up ? 1 : key == Qt::Key_Down ? -1 : 0;
    } else if (event->type() == QEvent::Wheel) {
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // Only the direction counts, so one wheel event is one step however far it turned. A
        // purely sideways turn gives 0 and passes through.
        delta = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    }
    if (delta == 0)
        return ThemedWidget::eventFilter(watched, event);
    hour ? stepHour(delta) : stepMinute(delta);
    // Consumed, so the line edit does not act on the same key or wheel turn.
    return true;
}

QCoro::Task<std::optional<QTime>> showTimePicker(QWidget* context, QTime initial,
                                                 QString helpText) {
    // Named first: GCC 12 frees the captures of a lambda made inside a co_await twice.
    SheetBuilder builder = [initial, helpText] {
        auto* picker = new TimeOfDayPicker(initial);
        Button* cancel = outlinedButton(QStringLiteral("Annuler"));
        Button* ok = filledButton(QStringLiteral("OK"));
        auto* sheet = new SheetLayout(
            {.title = helpText.isEmpty() ? QStringLiteral("Choisir l’heure") : helpText,
             .icon = icons::time,
             .body = picker,
             .footer = buttonRow({cancel, ok})});
        // Shared by the OK button and Enter. It checks validity itself and leaves the sheet open
        // while a field is in error.
        const auto pick = [sheet, picker] {
            if (picker->isValid())
                closeSheet(sheet, picker->time());
        };
        QObject::connect(cancel, &QAbstractButton::clicked, sheet,
                         [sheet] { dismissSheet(sheet); });
        QObject::connect(ok, &QAbstractButton::clicked, sheet, pick);
        // The picker starts valid, so the button needs no initial state here.
        QObject::connect(picker, &TimeOfDayPicker::validChanged, ok, &QWidget::setEnabled);
        QObject::connect(picker, &TimeOfDayPicker::submitted, sheet, pick);
        // Focused once the sheet holds it, so typing starts with the hour.
        QTimer::singleShot(0, picker, [picker] {
            picker->hourField()->lineEdit()->setFocus();
            picker->hourField()->lineEdit()->selectAll();
        });
        return sheet;
    };
    co_return co_await showAppSheet<QTime>(context, std::move(builder), 360);
}

} // namespace ovra::ui
