#pragma once

// Tables drawn from column descriptions and rows. Text, badge and code cells are painted by
// the grid itself, so a long table costs no widget per cell and only the rows in view are
// painted; any other control can still sit in a cell.

#include "core/theme/app_context.h"
#include "core/theme/tone.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <QPointer>

namespace ovra::ui {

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
};

struct CellCode {
    QString code;
};

// What a cell holds: a painted text, badge or code chip, or a control owned by the grid.
using Cell = std::variant<CellText, CellBadge, CellCode, QWidget*>;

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
    };
    explicit DataGrid(Params params, QWidget* parent = nullptr);
    ~DataGrid() override;

    void setRows(QList<TRow> rows);
    int rowCount() const { return int(m_rows.size()); }
    const QList<TRow>& rows() const { return m_rows; }
    const QList<Col>& columns() const { return m_columns; }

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
    void measureRows();
    void measureColumns();
    // The least width of column `i` (its cells' need, at most its fixed width).
    qreal columnMinimum(int i) const;
    void placeWidgets();
    int totalHeight() const;
    int bodyTop() const { return kHeaderHeight + 1; }
    void updateRow(int row);

    QList<Col> m_columns;
    QList<TRow> m_rows;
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
