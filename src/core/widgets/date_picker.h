#pragma once

// Picking a calendar day: a month of days in a grid (weeks from Monday), the month's name
// between a previous and a next arrow, days outside the allowed range dimmed and out of reach.
// Arrows move the day, Page Up / Page Down the month, Enter picks.

#include "core/theme/app_context.h"

#include <optional>

#include <QDate>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

class IconButton;
class RichLabel;

class DatePicker : public ThemedWidget {
    Q_OBJECT
public:
    // `initial` is brought inside [first, last].
    DatePicker(QDate initial, QDate first, QDate last, QWidget* parent = nullptr);

    QDate date() const { return m_date; }
    // Moves to `date` when it lies in the range; false otherwise.
    bool setDate(QDate date);
    QDate first() const { return m_first; }
    QDate last() const { return m_last; }
    // The month shown, and its title ("décembre 2026").
    QDate shownMonth() const { return m_month; }
    QString monthTitle() const;
    void showMonth(int delta);
    IconButton* previousButton() const { return m_previous; }
    IconButton* nextButton() const { return m_next; }
    QWidget* grid() const { return m_grid; }
    // Where the day is drawn in the grid's coordinates (empty when not in the shown month).
    QRect dayRect(QDate day) const;

Q_SIGNALS:
    void dateChanged(QDate date);
    // Enter, or a double click on a day.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class MonthGrid;
    void refresh();
    QDate m_date;
    QDate m_first;
    QDate m_last;
    QDate m_month; // first day of the month shown
    IconButton* m_previous;
    IconButton* m_next;
    RichLabel* m_title;
    QWidget* m_grid;
};

// Opens the picker in a sheet titled `helpText`; the picked day, or nothing when cancelled.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, QDate initial, QDate first,
                                                 QDate last, QString helpText = {});

} // namespace ovra::ui
