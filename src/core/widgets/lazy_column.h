#pragma once

#include "core/theme/app_context.h"
#include "core/widgets/row_model.h"

#include <functional>
#include <map>
#include <vector>

#include <QList>
#include <QPointer>

class QAbstractScrollArea;

namespace ovra::ui {

// Rows one under the other with a hairline between them, built as they come into view: a list
// of thousands costs the rows on screen and a screenful either side, the others are room kept
// at their height. Rows more than three screens away go again. A row's height is measured when
// it is built and kept; a row never built counts the height of the first row of its kind
// measured, and when it is built the rows under it move while what the agent looks at stays put.
// Tab and Shift+Tab go from row to row in the list's order, the next one built when it is not
// there yet, so the keyboard reaches every row; the scroll that holds the list follows it.
// Read from a row model, the rows of a changed record are refreshed where they are built and
// no other row is touched.
class LazyColumn : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        // Makes the widget of `row`; the list parents, places and shows it.
        std::function<QWidget*(int row)> build = {};
        // Rows of one kind have the same height or close to it (0 … kinds - 1).
        std::function<int(int row)> kindOf = {};
        int kinds = 1;
        // Every row of a kind has its kind's height: none is measured after the first.
        bool sameHeightPerKind = false;
        // Shows the new values of `row` in its built widget; without it the row is built again.
        std::function<void(int row, QWidget* widget)> update = {};
    };
    explicit LazyColumn(Params params, int count = 0, QWidget* parent = nullptr);
    // The rows of `model`: a reset of it is a reset here, its changed rows are refreshed.
    LazyColumn(Params params, RowModel* model, QWidget* parent = nullptr);
    ~LazyColumn() override;

    // New rows in the same place: the heights known are kept as guesses, and the row that had
    // the keyboard keeps it.
    void reset(int count);
    int count() const { return m_count; }
    RowModel* model() const { return m_model; }
    // The widgets built now, in the list's order, and their rows.
    QList<QWidget*> built() const;
    QList<int> builtRows() const;
    // The widget of `row`, built now if it was not.
    QWidget* rowWidget(int row);
    // The widget of `row` when it is built, else null.
    QWidget* builtWidget(int row) const;
    // The top of `row` in this widget (`count()`: the whole height).
    int rowTop(int row) const { return m_top.at(std::size_t(row)); }
    // The row at `y` in this widget, -1 when there is none.
    int rowAt(int y) const;
    // The row holding the keyboard, -1 when none does.
    int focusedRow() const;
    // Gives the keyboard to the first control of `row`, built now if it was not.
    void focusRow(int row, Qt::FocusReason reason = Qt::OtherFocusReason);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void themeChanged() override;
    void focusInEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    int kindOf(int row) const;
    QWidget* build(int row);
    // Rows first … last have new values: those built show them, the rows below move if their
    // heights changed.
    void refresh(int first, int last);
    // The height of `row` now: measured, or its kind's.
    int heightOf(int row) const;
    int measure(QWidget* w) const;
    // Measures the rows built (and a row of each kind) afresh, at the width now.
    void remeasure();
    // The rows' tops from their heights; the row at the top of the view stays where it is seen.
    void retop();
    void place(int row, QWidget* w) const;
    // Builds the rows in view and a screenful either side; retires those far from it.
    void sync();
    // The scroll the list is in, if any.
    QAbstractScrollArea* scrollArea() const;
    // Scrolls the area that holds the list by `dy` (what the bar cannot take yet waits for the
    // list's next resize).
    void scrollBy(int dy);
    // Puts the new widget of `row` in the focus chain after the row before it.
    void chain(int row, QWidget* w);
    void watchAncestors();

    Params m_params;
    QPointer<RowModel> m_model;
    int m_count = 0;
    std::map<int, QPointer<QWidget>> m_built;
    std::vector<int> m_measured; // each row's height when built, -1 before
    std::vector<int> m_kindHeight;
    std::vector<int> m_top; // top of each row, then the total height
    int m_measuredWidth = -1;
    QSize m_hint;
    int m_minWidth = 0;
    int m_pendingScroll = 0;
    QList<QPointer<QWidget>> m_watched;
    bool m_syncing = false;
};

} // namespace ovra::ui
