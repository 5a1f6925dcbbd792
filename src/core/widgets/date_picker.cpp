/*
 * A month calendar drawn by hand, in French, with a coroutine that shows it in a sheet and hands
 * back the chosen day. Two states drive it: the selected day, kept within the allowed range, and
 * the first of the month on view, which the arrow buttons move without touching the selection.
 * Clicks and keys both go through setDate, which brings the view back to the selection's month.
 * Painting and hit testing share dayRect, so a day is clicked exactly where it is drawn. Moving
 * the selection emits dateChanged, while a double click or Enter emits picked, which closes the
 * sheet.
 */
#include "core/widgets/date_picker.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace ovra::ui {

namespace {

constexpr int kHeaderHeight = 40;
constexpr int kWeekdayHeight = 28;
constexpr int kGap = 8;
// A 31-day month starting on a Sunday spans 6 + 31 = 37 cells, hence six rows. They are reserved
// for every month so that the height stays put while stepping.
constexpr int kRows = 6;
constexpr qreal kMaxCell = 44;
constexpr qreal kMinCell = 32;

// Monday first, as French calendars.
const char16_t* const kWeekdays[] = {u"L", u"M", u"M", u"J", u"V", u"S", u"D"};

QDate firstOfMonth(QDate d) {
    return QDate(d.year(), d.month(), 1);
}

} // namespace

// A reversed range collapses to the single day `first`: std::clamp in setDate needs its lower
// bound not to exceed the upper one.
DatePicker::DatePicker(QDate initial, QDate first, QDate last, QWidget* parent)
    : ThemedWidget(parent)
    , m_first(first)
    , m_last(last < first ? first : last) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_title = new RichLabel(QString(), TextLook(TextRole::titleSmall), this);
    m_title->setMaxLines(1);
    m_prev = new IconButton(icons::previousPage, QStringLiteral("Mois précédent"),
                            IconButton::Size::small, this);
    m_next = new IconButton(icons::nextPage, QStringLiteral("Mois suivant"),
                            IconButton::Size::small, this);
    // The arrow buttons never take the focus, so the keyboard stays with the days.
    m_prev->setFocusPolicy(Qt::NoFocus);
    m_next->setFocusPolicy(Qt::NoFocus);
    connect(m_prev, &QAbstractButton::clicked, this, [this] { stepMonth(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { stepMonth(1); });
    // Last, because setDate refreshes the title and both buttons, which must exist by then. An
    // invalid initial day falls back to the end of the range.
    setDate(initial.isValid() ? initial : m_last);
}

// An invalid day is ignored and one out of range moves to the nearest bound. The month on view is
// reset even when the day is the same, but dateChanged is emitted only for a new day.
void DatePicker::setDate(QDate day) {
    if (!day.isValid())
        return;
    day = std::clamp(day, m_first, m_last);
    const bool changed = day != m_date;
    m_date = day;
    m_month = firstOfMonth(day);
    refreshHeader();
    update();
    if (changed)
        Q_EMIT dateChanged(m_date);
}

// A month can be shown when at least one of its days is in range. Going back, its last day is
// compared: with a range starting on 15 March, March is reachable from April since 31 March is not
// before the 15th, but February is not. Going forward, its first day is enough.
bool DatePicker::canStep(int delta) const {
    const QDate target = m_month.addMonths(delta);
    if (delta < 0)
        return target.addMonths(1).addDays(-1) >= m_first;
    return target <= m_last;
}

void DatePicker::stepMonth(int delta) {
    if (!canStep(delta))
        return;
    m_month = m_month.addMonths(delta);
    refreshHeader();
    update();
}

QString DatePicker::monthTitle() const {
    const QString name = QLocale(QLocale::French).standaloneMonthName(m_month.month());
    return name + u' ' + QString::number(m_month.year());
}

void DatePicker::refreshHeader() {
    m_title->setText(monthTitle());
    m_prev->setEnabled(canStep(-1));
    m_next->setEnabled(canStep(1));
}

// Whole pixels, between the two bounds: a width of 300 gives floor(42.86) = 42, so a grid of 294
// centred with 3 on each side.
qreal DatePicker::cellSize(qreal width) const {
    return std::clamp(std::floor(width / 7), kMinCell, kMaxCell);
}

QSize DatePicker::sizeHint() const {
    return QSize(int(7 * kMaxCell), heightForWidth(int(7 * kMaxCell)));
}

QSize DatePicker::minimumSizeHint() const {
    return QSize(int(7 * kMinCell), heightForWidth(int(7 * kMinCell)));
}

// At the widest cell this is 40 + 8 + 28 + 6 × 44 = 340.
int DatePicker::heightForWidth(int width) const {
    return kHeaderHeight + kGap + kWeekdayHeight + int(std::ceil(kRows * cellSize(width)));
}

void DatePicker::resizeEvent(QResizeEvent*) {
    const QRectF g = gridRect();
    m_prev->setGeometry(int(g.left()), (kHeaderHeight - 32) / 2, 32, 32);
    m_next->setGeometry(int(g.right()) - 32, (kHeaderHeight - 32) / 2, 32, 32);
    // The title leaves 40 at each end of the grid: a button of 32 and a gap of 8.
    m_title->setGeometry(int(g.left()) + 40, 0, std::max(0, int(g.width()) - 80), kHeaderHeight);
    m_title->setAlignment(Qt::AlignHCenter);
}

QRectF DatePicker::gridRect() const {
    const qreal cell = cellSize(width());
    const qreal w = 7 * cell;
    return QRectF((width() - w) / 2, kHeaderHeight + kGap + kWeekdayHeight, w, kRows * cell);
}

// Empty for a day outside the month on view. When the 1st is a Wednesday, lead is 2, so the 15th
// has index 16 and lands in row 2, column 2, both counted from 0.
QRect DatePicker::dayRect(QDate day) const {
    if (!day.isValid() || firstOfMonth(day) != m_month)
        return {};
    const qreal cell = cellSize(width());
    const int lead = m_month.dayOfWeek() - 1; // Monday = 1
    const int index = lead + day.day() - 1;
    const int row = index / 7;
    const int column = index % 7;
    const QRectF g = gridRect();
    return QRectF(g.left() + column * cell, g.top() + row * cell, cell, cell).toAlignedRect();
}

QDate DatePicker::dayAt(const QPoint& pos) const {
    for (int d = 1; d <= m_month.daysInMonth(); ++d) {
        const QDate day(m_month.year(), m_month.month(), d);
        // Rectangles are rounded outwards, so neighbours can share a pixel when the grid starts on
        // a half pixel; the earlier day then wins.
        if (dayRect(day).contains(pos))
            return day;
    }
    return {};
}

void DatePicker::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF g = gridRect();
    const qreal cell = g.width() / 7;
    const TextStyle head = ctx.text().labelSmall;
    for (int i = 0; i < 7; ++i)
        drawTextLine(p, QRectF(g.left() + i * cell, kHeaderHeight + kGap, cell, kWeekdayHeight),
                     QString::fromUtf16(kWeekdays[i]), head, Qt::AlignHCenter);
    const TextStyle dayStyle = Tnum::tnum(ctx.text().bodyMedium);
    for (int d = 1; d <= m_month.daysInMonth(); ++d) {
        const QDate day(m_month.year(), m_month.month(), d);
        const QRectF r = QRectF(dayRect(day)).adjusted(3, 3, -3, -3);
        const bool selectable = isSelectable(day);
        QColor color = selectable ? c.text : c.textMuted;
        if (day == m_date) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.brand);
            p.drawEllipse(r);
            color = Qt::white;
            if (hasFocus()) {
                p.setPen(QPen(fixed::focusRing(), metrics::fieldFocusWidth));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(r.adjusted(-2, -2, 2, 2));
            }
        } else if (day == m_last && selectable) {
            // The latest day that can be chosen (today, for the reports) is ringed.
            p.setPen(QPen(c.borderStrong, 1));
            // The selected day, painted earlier in the loop, may have left the brand brush set,
            // which would fill this ring.
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
        }
        if (!selectable)
            p.setOpacity(0.5);
        drawTextLine(p, r, QString::number(d), dayStyle, Qt::AlignHCenter, color);
        // Restored so that the next day's circle and number are not faded too.
        p.setOpacity(1);
    }
}

void DatePicker::mousePressEvent(QMouseEvent* e) {
    const QDate day = dayAt(e->position().toPoint());
    if (day.isValid() && isSelectable(day))
        setDate(day);
    setFocus(Qt::MouseFocusReason);
}

// The first press has already selected the day without changing the month, so the second click
// falls on the same cell.
void DatePicker::mouseDoubleClickEvent(QMouseEvent* e) {
    const QDate day = dayAt(e->position().toPoint());
    if (day.isValid() && isSelectable(day)) {
        setDate(day);
        Q_EMIT picked(m_date);
    }
}

// Moves start from the selected day, not from the month on view, and stop at the ends of the range
// through setDate. A month step keeps the day number where it can: 31 January goes to the last day
// of February.
void DatePicker::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Left:
        setDate(m_date.addDays(-1));
        return;
    case Qt::Key_Right:
        setDate(m_date.addDays(1));
        return;
    case Qt::Key_Up:
        setDate(m_date.addDays(-7));
        return;
    case Qt::Key_Down:
        setDate(m_date.addDays(7));
        return;
    case Qt::Key_PageUp:
        setDate(m_date.addMonths(-1));
        return;
    case Qt::Key_PageDown:
        setDate(m_date.addMonths(1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT picked(m_date);
        return;
    default:
        ThemedWidget::keyPressEvent(e);
    }
}

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, QDate initial, QDate first,
                                                 QDate last, QString title) {
    // The builder may capture by reference: the parameters live in the coroutine's frame until the
    // sheet is done.
    co_return co_await showAppSheet<QDate>(
        context,
        [&]() -> QWidget* {
            auto* picker = new DatePicker(initial, first, last);
            Button* cancel = outlinedButton(QStringLiteral("Annuler"));
            Button* choose = filledButton(QStringLiteral("Choisir"));
            auto* sheet = new SheetLayout(
                {.title = title.isEmpty() ? QStringLiteral("Choisir un jour") : title,
                 .icon = icons::calendar,
                 .tone = Tone::brand,
                 .body = picker,
                 .footer = buttonRow({cancel, choose})});
            QObject::connect(cancel, &QAbstractButton::clicked, sheet,
                             [sheet] { dismissSheet(sheet); });
            // The date is read when the sheet closes, so the button and the picked signal both
            // return the current selection.
            const auto pick = [sheet, picker] { closeSheet(sheet, picker->date()); };
            QObject::connect(choose, &QAbstractButton::clicked, sheet, pick);
            QObject::connect(picker, &DatePicker::picked, sheet, pick);
            // Deferred to the event loop, once the builder has returned the sheet; with the picker
            // as context, the call is dropped if it is destroyed first.
            QTimer::singleShot(0, picker, [picker] { picker->setFocus(Qt::PopupFocusReason); });
            return sheet;
        },
        400);
}

} // namespace ovra::ui
