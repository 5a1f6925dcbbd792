/*
 * Holds a period while it is being picked and turns taps and keys into changes of it. The month
 * view paints from the picker's state and hands input back through pick and moveFocus. These set
 * the dates, the focused day and the month on view, then call refresh, which rewrites the labels,
 * enables the month buttons and schedules a repaint. Picking also emits rangeChanged; moving the
 * focus does not. The sheet function puts the picker above two buttons, lets OK be pressed while
 * both ends are set, and returns the period or nothing.
 */
#include "core/widgets/date_range_picker.h"

#include "core/format.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::ui {

namespace {

constexpr int kWeekHeader = 28;
// A 31-day month that starts on a Sunday has 6 cells before it and needs 37, two more than five
// rows hold. The count stays fixed so the calendar keeps its height from month to month.
constexpr int kRows = 6; // every month fits six weeks from its Monday

// The formatter is given a date-time; noon keeps it clear of clock changes around midnight, which
// could otherwise shift the day.
QString shortDay(QDate day) {
    return format::shortDate(QDateTime(day, QTime(12, 0)));
}

// Doubles as the key of a month: two days share a month when this gives the same date for both. An
// invalid day gives an invalid date.
QDate firstOfMonth(QDate day) {
    return QDate(day.year(), day.month(), 1);
}

// The calendar of one month: a row of weekday letters over six weeks of day cells, Monday
// first. Painted in one go; the picker holds the state.
class MonthView : public ThemedWidget {
public:
    // The picker is both the state the view reads and its Qt parent, so the view does not outlive
    // the pointer it keeps.
    explicit MonthView(DateRangePicker* picker)
        : ThemedWidget(picker)
        , m_picker(picker) {
        setObjectName(u"monthView"_s);
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, move events would come only with a button held and the hover disc
        // would not follow the pointer.
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(u"Calendrier"_s);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    qreal cellHeight() const { return AppContext(this).compact() ? 44 : 40; }
    qreal cellWidth() const { return width() / 7.0; }

    // The Monday on or before the first of the month on view.
    QDate gridStart() const {
        const QDate first = m_picker->shownMonth();
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday). 1 March 2026 is a Sunday, so 1 - 7 steps
        // back six days to Monday 23 February.
        return first.addDays(1 - first.dayOfWeek());
    }

    QRect rectOf(QDate day) const {
        const QDate first = m_picker->shownMonth();
        if (!day.isValid() || firstOfMonth(day) != first)
            return {};
        // Cells are counted from the grid's Monday. In March 2026, the 10th is 15 days after 23
        // February: row 2, column 1, a Tuesday.
        const qint64 index = gridStart().daysTo(day);
        const int row = int(index / 7), col = int(index % 7);
        return QRectF(col * cellWidth(), kWeekHeader + row * cellHeight(), cellWidth(),
                      cellHeight())
            .toAlignedRect();
    }

    // The inverse of rectOf. The weekday row, points outside the grid and cells that belong to a
    // neighbouring month all give an invalid date.
    QDate dayAt(const QPoint& pos) const {
        if (pos.y() < kWeekHeader || pos.x() < 0 || pos.x() >= width())
            return {};
        const int row = int((pos.y() - kWeekHeader) / cellHeight());
        const int col = int(pos.x() / cellWidth());
        if (row >= kRows || col > 6)
            return {};
        const QDate day = gridStart().addDays(row * 7 + col);
        return firstOfMonth(day) == m_picker->shownMonth() ? day : QDate();
    }

    // The vertical policy is Fixed, so this height is the one the layout uses: 28 + 6 * 40 = 268,
    // or 292 with the compact cells.
    QSize sizeHint() const override {
        return QSize(7 * 44, kWeekHeader + int(kRows * cellHeight()));
    }
    QSize minimumSizeHint() const override {
        return QSize(7 * 36, kWeekHeader + int(kRows * cellHeight()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        static const QString letters[] = {u"L"_s, u"M"_s, u"M"_s, u"J"_s, u"V"_s, u"S"_s, u"D"_s};
        const TextStyle head = ctx.text().labelSmall;
        for (int col = 0; col < 7; ++col)
            drawTextLine(p, QRectF(col * cellWidth(), 0, cellWidth(), kWeekHeader), letters[col],
                         head, Qt::AlignHCenter, c.textMuted);

        const QDate start = m_picker->start();
        const QDate end = m_picker->end();
        // The ring needs both the focus and a sign that the keyboard is in use, so it stays away
        // after a click.
        const bool keyboard = hasFocus() && m_keyboardFocus;
        const TextStyle dayStyle = Tnum::tnum(ctx.text().bodyMedium);
        const QDate month = m_picker->shownMonth();
        // Layers go from back to front: the band, the disc of an end or of the hovered day, the
        // ring of today, the keyboard ring, then the number.
        for (QDate day = month; firstOfMonth(day) == month; day = day.addDays(1)) {
            const QRectF cell = rectOf(day);
            const qreal side = std::min(cell.width(), cell.height()) - 4;
            const QRectF disc(cell.center().x() - side / 2, cell.center().y() - side / 2, side,
                              side);
            const bool isStart = day == start;
            const bool isEnd = end.isValid() && day == end;
            // The band of the period runs through the cells, from the first day's centre to the
            // last day's.
            if (end.isValid() && start != end && day >= start && day <= end) {
                QRectF band(cell.left(), disc.top(), cell.width(), disc.height());
                if (isStart)
                    band.setLeft(cell.center().x());
                if (isEnd)
                    band.setRight(cell.center().x());
                p.fillRect(band, c.brandBg);
            }
            // Days out of bounds are still drawn, but muted and faded, and they get no hover disc.
            const bool enabled = m_picker->canPick(day);
            QColor ink = enabled ? c.text : c.textMuted;
            if (isStart || isEnd) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.brand);
                p.drawEllipse(disc);
                ink = Qt::white;
            } else if (enabled && day == m_hover) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.surfaceMuted);
                p.drawEllipse(disc);
            }
            if (day == m_picker->today() && !isStart && !isEnd) {
                p.setPen(QPen(c.borderStrong, 1));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
            }
            if (keyboard && day == m_picker->focusDay()) {
                p.setPen(QPen(fixed::focusRing(), 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(disc.adjusted(-1, -1, 1, 1));
            }
            if (!enabled)
                ink.setAlphaF(0.45);
            drawTextLine(p, cell, QString::number(day.day()), dayStyle, Qt::AlignHCenter, ink);
        }
    }

    // Movement keys only compute a target; moveFocus clamps it to the bounds and turns the page
    // when it falls in another month. Keys not handled here go on to the base class.
    void keyPressEvent(QKeyEvent* e) override {
        const QDate focus = m_picker->focusDay();
        QDate to;
        switch (e->key()) {
        case Qt::Key_Left:
            to = focus.addDays(-1);
            break;
        case Qt::Key_Right:
            to = focus.addDays(1);
            break;
        case Qt::Key_Up:
            to = focus.addDays(-7);
            break;
        case Qt::Key_Down:
            to = focus.addDays(7);
            break;
        case Qt::Key_PageUp:
            // addMonths shortens the day where needed: from 31 March 2026 it lands on 28 February.
            to = focus.addMonths(-1);
            break;
        case Qt::Key_PageDown:
            to = focus.addMonths(1);
            break;
        case Qt::Key_Home:
            // Home gives the Monday of the focused week, End its Sunday, even across a month's
            // edge: from Wednesday 1 April 2026, Home goes to 30 March and shows March.
            to = focus.addDays(1 - focus.dayOfWeek());
            break;
        case Qt::Key_End:
            to = focus.addDays(7 - focus.dayOfWeek());
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter confirms only on the last day of a complete period. On a one-day period the
            // first Enter sets the start, the second the end and the third submits. Space has no
            // such case and would start a new period there.
            if (m_picker->range() && focus == m_picker->end()) {
                Q_EMIT m_picker->submitted();
                return;
            }
            m_picker->pick(focus);
            return;
        case Qt::Key_Space:
            m_picker->pick(focus);
            return;
        default:
            ThemedWidget::keyPressEvent(e);
            return;
        }
        m_keyboardFocus = true;
        m_picker->moveFocus(to);
    }

    void focusInEvent(QFocusEvent* e) override {
        // Focus that comes by any way but the mouse shows the ring. The sheet passes the Tab
        // reason when it opens, so the ring is there from the start.
        m_keyboardFocus = e->reason() != Qt::MouseFocusReason;
        update();
    }
    void focusOutEvent(QFocusEvent*) override { update(); }

    void mouseMoveEvent(QMouseEvent* e) override {
        const QDate day = dayAt(e->position().toPoint());
        // Repaints when the pointer enters another day, not on every move within a cell.
        if (day != m_hover) {
            m_hover = day;
            update();
        }
    }
    void leaveEvent(QEvent*) override {
        m_hover = QDate();
        update();
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A click on a view that already has the focus brings no focusInEvent, so the flag has to
        // be cleared here too.
        m_keyboardFocus = false;
        if (e->button() == Qt::LeftButton)
            m_pressed = dayAt(e->position().toPoint());
        ThemedWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QDate day = dayAt(e->position().toPoint());
        // A pick needs press and release on the same day, so dragging off a day before letting go
        // cancels it. A press on an empty cell leaves m_pressed invalid and picks nothing.
        if (e->button() == Qt::LeftButton && day.isValid() && day == m_pressed)
            m_picker->pick(day);
        m_pressed = QDate();
    }

private:
    DateRangePicker* m_picker;
    QDate m_hover;
    QDate m_pressed;
    bool m_keyboardFocus = false;
};

} // namespace

DateRangePicker::DateRangePicker(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_first(params.first)
    , m_last(params.last)
    , m_today(params.today) {
    setObjectName(u"dateRangePicker"_s);
    // A half-filled or reversed initial period is ignored as a whole, and the picker starts with
    // nothing picked.
    if (params.initial && params.initial->start.isValid() && params.initial->end.isValid() &&
        params.initial->start <= params.initial->end) {
        m_start = params.initial->start;
        m_end = params.initial->end;
    }
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(space::md);
    m_summary = new RichLabel({}, TextLook(TextRole::titleSmall), this);
    m_summary->setObjectName(u"summary"_s);
    col->addWidget(m_summary);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(space::xs);
    m_monthLabel = new RichLabel({}, TextLook(TextRole::titleMedium).color(&AppColors::text), this);
    m_monthLabel->setObjectName(u"month"_s);
    m_monthLabel->setMaxLines(1);
    header->addWidget(m_monthLabel, 1, Qt::AlignVCenter);
    m_previous =
        new IconButton(icons::previousPage, u"Mois précédent"_s, IconButton::Size::normal, this);
    m_next = new IconButton(icons::nextPage, u"Mois suivant"_s, IconButton::Size::normal, this);
    // The arrows of the calendar move through months; the buttons serve the pointer.
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_next->setFocusPolicy(Qt::NoFocus);
    header->addWidget(m_previous);
    header->addWidget(m_next);
    col->addLayout(header);
    // Steps from the focused day, so the focus follows the page. With a last day of 10 March and
    // the focus on 25 February, the next month gives 25 March, clamped to 10 March.
    connect(m_previous, &QAbstractButton::clicked, this,
            [this] { moveFocus(m_focus.addMonths(-1)); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { moveFocus(m_focus.addMonths(1)); });

    m_view = new MonthView(this);
    col->addWidget(m_view);
    // Focus given to the picker lands on the calendar, which handles the keys.
    setFocusProxy(m_view);

    // Opens on the start of the initial period, else on the given today, else on the system's
    // date, brought within the bounds. This comes last because refresh uses the labels, buttons
    // and view made above.
    QDate focus = m_start;
    if (!focus.isValid())
        focus = m_today.isValid() ? m_today : QDate::currentDate();
    m_focus = clampToBounds(focus);
    m_month = firstOfMonth(m_focus);
    refresh();
}

std::optional<DateRange> DateRangePicker::range() const {
    if (!m_start.isValid() || !m_end.isValid())
        return std::nullopt;
    return DateRange{m_start, m_end};
}

// An invalid bound leaves that side open; a valid one is itself a day that can be picked.
bool DateRangePicker::canPick(QDate day) const {
    return day.isValid() && (!m_first.isValid() || day >= m_first) &&
           (!m_last.isValid() || day <= m_last);
}

QDate DateRangePicker::clampToBounds(QDate day) const {
    if (m_first.isValid() && day < m_first)
        return m_first;
    if (m_last.isValid() && day > m_last)
        return m_last;
    return day;
}

// Takes the first day of a month and accepts it when at least one of its days is within the
// bounds. With a first day of 20 March, March passes because the 31st is later, while February
// does not.
bool DateRangePicker::monthAllowed(QDate month) const {
    const QDate lastDay = month.addMonths(1).addDays(-1);
    return (!m_first.isValid() || lastDay >= m_first) && (!m_last.isValid() || month <= m_last);
}

void DateRangePicker::pick(QDate day) {
    if (!canPick(day))
        return;
    // Starts afresh when nothing is picked, when the period is complete or when the day precedes
    // the start, so the end never falls before a picked start. Picks of 5, 9, 7 and 3 give: start
    // 5; 5 to 9; start 7; start 3. A second pick of 3 then makes 3 to 3.
    if (!m_start.isValid() || m_end.isValid() || day < m_start) {
        m_start = day;
        m_end = QDate();
    } else {
        m_end = day;
    }
    m_focus = day;
    m_month = firstOfMonth(day);
    refresh();
    // Also sent when only the start is set, so that listeners learn a complete period has been
    // reopened.
    Q_EMIT rangeChanged();
}

void DateRangePicker::moveFocus(QDate day) {
    if (!day.isValid())
        return;
    m_focus = clampToBounds(day);
    m_month = firstOfMonth(m_focus);
    refresh();
}

void DateRangePicker::showMonth(QDate anyDayOfMonth) {
    const QDate month = firstOfMonth(anyDayOfMonth);
    if (!monthAllowed(month))
        return;
    m_month = month;
    // Keeps the focused day inside the month on view, at its near edge: going from May back to
    // March puts it on 31 March, going from March on to May puts it on 1 May.
    if (firstOfMonth(m_focus) != month)
        m_focus =
            clampToBounds(firstOfMonth(m_focus) < month ? month : month.addMonths(1).addDays(-1));
    refresh();
}

QRect DateRangePicker::dayRect(QDate day) const {
    // m_view is declared as a plain QWidget because MonthView is local to this file; the
    // constructor makes no other kind, so the cast holds. The rectangle is in the view's
    // coordinates, not the picker's.
    return static_cast<const MonthView*>(m_view)->rectOf(day);
}

QString DateRangePicker::summary() const {
    if (!m_start.isValid())
        return u"Choisissez le premier jour."_s;
    if (!m_end.isValid())
        return u"Du "_s + shortDay(m_start) + u" · choisissez le dernier jour."_s;
    if (m_start == m_end)
        return u"Le "_s + shortDay(m_start);
    return u"Du "_s + shortDay(m_start) + u" au "_s + shortDay(m_end);
}

// Called after each change of the dates, the focus or the month, since the labels and buttons do
// not follow the fields by themselves.
void DateRangePicker::refresh() {
    m_summary->setText(summary());
    QString month = QLocale(QLocale::French).standaloneMonthName(m_month.month());
    // French month names come in lower case, so "mars" becomes "Mars". The test keeps the index
    // off an empty string.
    if (!month.isEmpty())
        month[0] = month[0].toUpper();
    m_monthLabel->setText(month + u' ' + QString::number(m_month.year()));
    m_previous->setEnabled(monthAllowed(m_month.addMonths(-1)));
    m_next->setEnabled(monthAllowed(m_month.addMonths(1)));
    m_view->update();
}

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* context,
                                                          DateRangeSheet options) {
    // The builder holds its own copy of the options, so it does not depend on the caller's object
    // when it runs.
    SheetBuilder builder = [options] {
        auto* picker = new DateRangePicker({.initial = options.initial,
                                            .first = options.first,
                                            .last = options.last,
                                            .today = options.today});
        Button* cancel = outlinedButton(u"Annuler"_s);
        cancel->setObjectName(u"cancel"_s);
        Button* ok = filledButton(u"OK"_s);
        ok->setObjectName(u"ok"_s);
        auto* sheet = new SheetLayout(
            {.title = options.helpText.isEmpty() ? u"Choisir une période"_s : options.helpText,
             .icon = icons::calendar,
             .body = picker,
             .footer = buttonRow({cancel, ok})});
        const auto sync = [picker, ok] { ok->setEnabled(picker->range().has_value()); };
        // The picker emits nothing while it is constructed, so OK is set once by hand to match the
        // initial period.
        sync();
        // Shared by OK and by Enter in the calendar. It reads the range again and does nothing
        // without a complete one.
        const auto confirm = [sheet, picker] {
            if (const auto range = picker->range())
                closeSheet(sheet, *range);
        };
        QObject::connect(picker, &DateRangePicker::rangeChanged, sheet, sync);
        QObject::connect(cancel, &QAbstractButton::clicked, sheet,
                         [sheet] { dismissSheet(sheet); });
        QObject::connect(ok, &QAbstractButton::clicked, sheet, confirm);
        QObject::connect(picker, &DateRangePicker::submitted, sheet, confirm);
        // Focused once the sheet holds it, so the arrows move through the days at once.
        QTimer::singleShot(0, picker,
                           [picker] { picker->monthView()->setFocus(Qt::TabFocusReason); });
        return sheet;
    };
    co_return co_await showAppSheet<DateRange>(context, std::move(builder), 400);
}

} // namespace ovra::ui
