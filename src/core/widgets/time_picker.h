#pragma once

// Picking a time of day: hours and minutes in two large fields that take typed digits, the
// arrow keys or the wheel, each with a step up and down that wraps around (23 → 00, 59 → 00).
// Tab goes from the hours to the minutes (the step buttons are for the mouse). A field
// holding a number out of range ("75" minutes) is marked, and the time cannot be confirmed
// until it is mended.

#include "core/theme/app_context.h"

#include <optional>

#include <QString>
#include <QTime>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

class IconButton;
class TextField;

class TimeOfDayPicker : public ThemedWidget {
    Q_OBJECT
public:
    explicit TimeOfDayPicker(QTime initial, QWidget* parent = nullptr);

    QTime time() const;
    void setTime(QTime time);
    // Neither field holds a number out of range.
    bool isValid() const;
    TextField* hourField() const { return m_hour; }
    TextField* minuteField() const { return m_minute; }
    // Steps the hour or the minute by `delta`, wrapping around the day's bounds.
    void stepHour(int delta);
    void stepMinute(int delta);

Q_SIGNALS:
    void timeChanged(QTime time);
    // Enter in either field while the time is valid.
    void submitted();
    void validChanged(bool valid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* column(TextField* field, int* value, int modulo, const QString& caption);
    void show(TextField* field, int value);
    TextField* fieldOf(const int* value) const;
    void markError(TextField* field, bool error);
    int m_h;
    int m_m;
    TextField* m_hour;
    TextField* m_minute;
};

// Opens the picker in a sheet at `initial`; the picked time, or nothing when cancelled.
QCoro::Task<std::optional<QTime>> showTimePicker(QWidget* context, QTime initial,
                                                 QString helpText = {});

} // namespace ovra::ui
