#pragma once

// Picking one calendar day between two bounds: a month of days, Monday first, with the
// previous and next months a step away. Arrow keys move the day (a week up and down), Page Up
// and Page Down the month, Enter picks it.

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
    // `first` and `last` bound the days that can be chosen; `initial` is clamped to them.
    DatePicker(QDate initial, QDate first, QDate last, QWidget* parent = nullptr);

    QDate date() const { return m_date; }
    // Selects `day` (clamped to the bounds) and shows its month.
    void setDate(QDate day);
    // The first day of the month shown.
    QDate month() const { return m_month; }
    void stepMonth(int delta);
    bool canStep(int delta) const;
    bool isSelectable(QDate day) const { return day >= m_first && day <= m_last; }
    // Where `day` is drawn in the shown month (empty when it is not in it).
    QRect dayRect(QDate day) const;
    // "mars 2026".
    QString monthTitle() const;
    IconButton* previousButton() const { return m_prev; }
    IconButton* nextButton() const { return m_next; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void dateChanged(QDate day);
    // Enter, or a day tapped twice.
    void picked(QDate day);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QDate dayAt(const QPoint& pos) const;
    QRectF gridRect() const;
    qreal cellSize(qreal width) const;
    void refreshHeader();

    QDate m_first;
    QDate m_last;
    QDate m_date;
    QDate m_month;
    RichLabel* m_title;
    IconButton* m_prev;
    IconButton* m_next;
};

// Opens the picker in a sheet titled `title`; the day chosen, or nothing when cancelled.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, QDate initial, QDate first,
                                                 QDate last, QString title = {});

} // namespace ovra::ui
