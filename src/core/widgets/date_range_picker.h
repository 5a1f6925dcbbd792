#pragma once

// Picking a period of whole days on a month calendar: a first tap (or Enter) picks the first
// day, a second one the last day (the same day makes a one-day period); a tap before the first
// day starts again from there. Days outside the allowed bounds cannot be picked. The keyboard
// moves through the days with the arrows (Page Up / Page Down for months, Home / End for the
// week), and Enter on the last day of a complete period confirms it.

#include "core/theme/app_context.h"

#include <optional>

#include <QDate>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

class IconButton;
class RichLabel;

// A period of whole days, its last day on or after its first.
struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange&) const = default;
};

class DateRangePicker : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        std::optional<DateRange> initial = std::nullopt;
        QDate first = {}; // earliest day that can be picked (none: no bound)
        QDate last = {};  // latest day that can be picked (none: no bound)
        QDate today = {}; // ringed when given
    };
    explicit DateRangePicker(Params params, QWidget* parent = nullptr);

    // The picked period once both ends are picked.
    std::optional<DateRange> range() const;
    QDate start() const { return m_start; }
    QDate end() const { return m_end; }
    // The first day of the month on view, and the day the keyboard is on.
    QDate shownMonth() const { return m_month; }
    QDate focusDay() const { return m_focus; }
    bool canPick(QDate day) const;
    QDate today() const { return m_today; }

    // What a tap on `day` does (nothing for a day that cannot be picked).
    void pick(QDate day);
    // Shows the month of `day` (kept within the bounds) and puts the keyboard on `day`.
    void moveFocus(QDate day);
    void showMonth(QDate anyDayOfMonth);

    // The calendar of the month on view, and where a day of it lies in the calendar (empty for a
    // day of another month).
    QWidget* monthView() const { return m_view; }
    QRect dayRect(QDate day) const;
    IconButton* previousButton() const { return m_previous; }
    IconButton* nextButton() const { return m_next; }
    // "Du 5 janv. au 9 janv.", "Le 5 janv." or what is to be picked next.
    QString summary() const;
    RichLabel* summaryLabel() const { return m_summary; }
    RichLabel* monthLabel() const { return m_monthLabel; }

Q_SIGNALS:
    void rangeChanged();
    // Enter on the last day of a complete period.
    void submitted();

private:
    void refresh();
    QDate clampToBounds(QDate day) const;
    bool monthAllowed(QDate firstOfMonth) const;

    QDate m_first;
    QDate m_last;
    QDate m_today;
    QDate m_start;
    QDate m_end;
    QDate m_month;
    QDate m_focus;
    RichLabel* m_summary;
    RichLabel* m_monthLabel;
    IconButton* m_previous;
    IconButton* m_next;
    QWidget* m_view;
};

struct DateRangeSheet {
    QString helpText = {}; // the sheet's title; "Choisir une période" when empty
    std::optional<DateRange> initial = std::nullopt;
    QDate first = {};
    QDate last = {};
    QDate today = {};
};

// Opens the picker in a sheet: the picked period, or nothing when cancelled or dismissed.
QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* context, DateRangeSheet options);

} // namespace ovra::ui
