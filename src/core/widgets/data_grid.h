#pragma once

// Tables drawn from column descriptions and rows. Text, badge and code cells are painted by
// the grid itself, so a long table costs no widget per cell and only the rows in view are
// painted; any other control can still sit in a cell, made by the grid for the rows in view
// only when the rows come from a row model.

#include "core/theme/app_context.h"
#include "core/theme/tone.h"
#include "core/widgets/row_model.h"

#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <QPointer>

namespace ovra::ui {

class AncestorWatch;
class EmptyState;
class Ink;

// One column: header label, share of the free width (flex) or a fixed width, alignment.
// When the grid is too narrow for every column, a fixed column gives up width down to what
// its cells need (badges, codes and controls are measured; `minWidth` for text), and a flex
// column keeps at least `minWidth`; past that the grid asks for a minimum width of its own.
// A `whole` flex column keeps what its cells need, texts included: its figures or codes are
// never cut while another column can give way.
struct Col {
    QString label = {};
    int flex = 1;
    std::optional<qreal> width = std::nullopt;
    Qt::Alignment align = Qt::AlignLeft; // right (or end), centre, or left
    qreal minWidth = 0;
    bool whole = false;

    bool operator==(const Col&) const = default;
};

// Cell text: one line cut with an ellipsis, an optional second line in bodySmall.
struct CellText {
    QString text = {};
    QString sub = {};
    bool tnum = false;
    bool strong = false; // weight 500 instead of 400

    bool operator==(const CellText&) const = default;
};

struct CellBadge {
    QString label;
    Tone tone = Tone::neutral;
    bool dot = true;

    bool operator==(const CellBadge&) const = default;
};

struct CellCode {
    QString code;
};

// A control the grid makes when its row comes near the view, and retires when the row is far
// from it. The controls of one kind in a column have the same size: one made stands for the
// others until they are made.
struct CellControl {
    std::function<QWidget*()> make;
    int kind = 0;
};

// What a cell holds: a painted text, badge or code chip, or a control owned by the grid.
using Cell = std::variant<CellText, CellBadge, CellCode, QWidget*, CellControl>;

// One row: one cell per column in column order, and an optional tap.
struct TRow {
    QList<Cell> cells = {};
    std::function<void()> onTap = {};
};

// Paints a cell text in `box` (vertically centred, aligned as given).
void paintCellText(QPainter& p, const QRectF& box, const CellText& cell, const AppContext& ctx,
                   Qt::Alignment align);
qreal cellTextHeight(const CellText& cell, const AppContext& ctx);

// A CellText on its own, for lists outside tables.
class CellTextView : public ThemedWidget {
    Q_OBJECT
public:
    explicit CellTextView(CellText cell, QWidget* parent = nullptr);
    void setCell(const CellText& cell);
    const CellText& cell() const { return m_cell; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CellText m_cell;
};

class DataGrid : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QList<Col> columns;
        QList<TRow> rows = {};
        EmptyState* empty = nullptr;
        // Its minimum size hint holds every column whole (for a grid in a horizontal scroll).
        bool wholeColumns = false;
        // The rows of a model in place of `rows`, each made by `row`: a reset of the model
        // makes them again, its changed rows are made again and repainted alone.
        RowModel* model = nullptr;
        std::function<TRow(int row)> row = {};
    };
    explicit DataGrid(Params params, QWidget* parent = nullptr);
    ~DataGrid() override;

    // A fixed list of rows, in place of the model's.
    void setRows(QList<TRow> rows);
    int rowCount() const { return int(m_rows.size()); }
    // The rows, each control made now in its cell (a control not made is a null one).
    QList<TRow> rows() const;
    const QList<Col>& columns() const { return m_columns; }
    RowModel* model() const { return m_model; }
    // The controls of `row`'s cells, made now if they were not.
    QList<QWidget*> rowControls(int row);
    // The controls of `row`'s cells when they are made (none for a row far from the view).
    QList<QWidget*> madeControls(int row) const;
    // The rows whose controls are made now, in order.
    QList<int> madeRows() const;

    // Geometry, in the grid's coordinates.
    static constexpr int kHeaderHeight = 42; // 12 + labelSmall 18 + 12
    static constexpr int kMinRowHeight = 64;
    static constexpr int kPadH = 20;
    static constexpr int kPadV = 12;
    static constexpr int kGap = 16;
    // What kerning may add to the sum of a code's advances (the grid measures codes unshaped).
    static constexpr qreal kCodeKerningSlack = 1;
    QRect rowRect(int row) const;
    int rowAt(int y) const;
    // Left and width of each column's cell at a grid width.
    std::vector<std::pair<qreal, qreal>> columnSpans(qreal width) const;
    // The narrowest grid that gives every column what its cells need.
    int minimumWidth() const;
    // The rows painted by the last paint (for tests of the lazy painting).
    std::pair<int, int> lastPaintedRows() const { return m_lastPainted; }
    // The row the keyboard is on (-1 for none): Tab reaches a grid with tappable rows, Up and
    // Down move among them, Enter or Space taps.
    int currentRow() const { return m_current; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Only the empty state's height depends on the width.
    bool hasHeightForWidth() const override { return m_rows.isEmpty() && m_empty; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void themeChanged() override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The next tappable row from `from` in direction `step`, or -1.
    int tappableFrom(int from, int step) const;
    void moveCurrent(int row);
    // The heights a row's cells can have: none depends on a cell's text, so a row is measured
    // without shaping any of it.
    struct Metrics {
        qreal text = 0;
        qreal textWithSub = 0;
        qreal badge = 0;
        qreal code = 0;
        bool operator==(const Metrics&) const = default;
    };
    Metrics metrics() const;
    // The rows are new: their cells are measured, their controls made again where in view.
    void takeRows();
    // Pads each row to the columns and takes its controls.
    void adoptRow(TRow& row);
    void adoptRows();
    // Tab reaches a grid with rows to tap, or controls made as their rows come.
    void followTappable();
    // Rows first … last have new values.
    void refresh(int first, int last);
    // Measures the painted cells of every row, then the rows and the columns.
    void measureRows();
    // The painted cells of rows first … last: their heights, and the widths of those never
    // cut.
    void measureCells(int first, int last);
    // The rows' heights and tops and the columns' needs, from the cells measured and the
    // controls' sizes.
    void combine();
    // The size a control in a cell takes: its own when made, its kind's otherwise.
    struct ControlSize {
        qreal height = 0;
        qreal need = 0;
        bool operator==(const ControlSize&) const = default;
    };
    static ControlSize sizeOf(QWidget* w);
    std::optional<ControlSize> controlSize(int row, int column) const;
    // A size for each kind of control of each column, made on the first row of it if none is.
    void sampleKinds();
    QWidget* controlAt(int row, int column) const;
    // Makes the controls of `row`'s cells; false when it has none to make.
    bool makeControls(int row);
    void retireControls(int row);
    void retireAllControls();
    // Makes the controls of the rows in view and a screenful either side, retires those far
    // from it.
    void syncControls();
    // The rows crossing [top, bottom], as first and last (last < first when none).
    std::pair<int, int> rowsCrossing(int top, int bottom) const;
    // The row whose control has the keyboard, -1 when none does.
    int focusedControlRow() const;
    int focusedColumnOf(int row) const;
    void placeRow(int row, const std::vector<std::pair<qreal, qreal>>& spans);
    // The least width of column `i` (its cells' need, at most its fixed width).
    qreal columnMinimum(int i) const;
    void placeWidgets();
    int totalHeight() const;
    int bodyTop() const { return kHeaderHeight + 1; }
    void updateRow(int row);

    QList<Col> m_columns;
    QList<TRow> m_rows;
    QPointer<RowModel> m_model;
    std::function<TRow(int)> m_rowOf;
    // The controls made for the CellControl cells, by row: one per column, null elsewhere.
    std::map<int, std::vector<QPointer<QWidget>>> m_made;
    std::map<std::pair<int, int>, ControlSize> m_kindSize; // by column and kind
    std::vector<qreal> m_cellHeight;                       // per row, what its painted cells need
    std::vector<qreal> m_cellNeed; // per row and column, the width its painted cell keeps
    AncestorWatch* m_watch = nullptr;
    bool m_lazy = false; // a cell is a CellControl
    bool m_syncing = false;
    QPointer<QWidget> m_empty; // the EmptyState
    std::vector<int> m_top;    // top of each row (after its divider)
    std::vector<int> m_height;
    std::vector<qreal> m_need; // per column, the widest badge, code or control of its cells
    int m_hover = -1;
    int m_pressed = -1;
    int m_inkRow = -1;
    int m_current = -1;
    Ink* m_ink;
    std::pair<int, int> m_lastPainted{-1, -1};
    bool m_widgetsPlaced = false;
    bool m_wholeColumns = false;
    bool m_hasWidgets = false;             // a cell holds a control, measured by its hint
    std::optional<Metrics> m_measuredWith; // what the rows were last measured with
};

} // namespace ovra::ui
