#include "core/widgets/data_grid.h"

#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/in_view.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/scroll.h"
#include "core/widgets/states.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

namespace ovra::ui {

namespace {

TextStyle cellMain(const CellText& cell, const AppContext& ctx) {
    TextStyle st =
        ctx.text().bodyMedium.withColor(ctx.colors().text).withWeight(cell.strong ? 500 : 400);
    return cell.tnum ? Tnum::tnum(st) : st;
}

Qt::Alignment horizontal(Qt::Alignment a) {
    if (a & (Qt::AlignRight | Qt::AlignTrailing))
        return Qt::AlignRight;
    if (a & Qt::AlignHCenter)
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// Places a box of `size` in a cell area per the column's alignment, vertically centred.
QRectF placeIn(const QRectF& area, QSizeF size, Qt::Alignment align) {
    size.setWidth(std::min(size.width(), area.width()));
    qreal x = area.left();
    const Qt::Alignment h = horizontal(align);
    if (h == Qt::AlignRight)
        x = area.right() - size.width();
    else if (h == Qt::AlignHCenter)
        x = area.left() + (area.width() - size.width()) / 2;
    return QRectF(QPointF(x, area.top() + (area.height() - size.height()) / 2), size);
}

// The widths of texts set in one style, each distinct text shaped once: a grid's badges repeat
// a few labels, and the font is resolved once for all of them.
class TextWidths {
public:
    explicit TextWidths(const TextStyle& style)
        : m_metrics(style.font())
        , m_spacing(style.letterSpacing) {
        m_ascii.fill(-1); // not measured yet
    }
    qreal operator()(const QString& text) {
        auto it = m_known.constFind(text);
        if (it == m_known.constEnd())
            it = m_known.insert(text, m_metrics.horizontalAdvance(text));
        return *it;
    }
    // At least the width of `text`, without shaping it: the sum of its characters' advances
    // and spacing, and `slack` for what kerning may add. Only for ASCII texts; others are shaped.
    // A grid's codes are mostly each different, and shaping them one by one took tens of
    // milliseconds for a few thousand rows.
    qreal atLeast(const QString& text, qreal slack) {
        qreal sum = 0;
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c >= 128)
                return (*this)(text);
            if (m_ascii[c] < 0)
                m_ascii[c] = m_metrics.horizontalAdvance(ch) + m_spacing;
            sum += m_ascii[c];
        }
        return sum + slack;
    }

private:
    QFontMetricsF m_metrics;
    qreal m_spacing;
    QHash<QString, qreal> m_known;
    std::array<qreal, 128> m_ascii;
};

} // namespace

qreal cellTextHeight(const CellText& cell, const AppContext& ctx) {
    return ctx.text().bodyMedium.lineHeight +
           (cell.sub.isEmpty() ? 0 : ctx.text().bodySmall.lineHeight);
}

void paintCellText(QPainter& p, const QRectF& box, const CellText& cell, const AppContext& ctx,
                   Qt::Alignment align) {
    const qreal h = cellTextHeight(cell, ctx);
    const qreal top = box.top() + (box.height() - h) / 2;
    const TextStyle main = cellMain(cell, ctx);
    const Qt::Alignment a = horizontal(align);
    drawTextLine(p, QRectF(box.left(), top, box.width(), main.lineHeight), cell.text, main, a);
    if (!cell.sub.isEmpty())
        drawTextLine(
            p,
            QRectF(box.left(), top + main.lineHeight, box.width(), ctx.text().bodySmall.lineHeight),
            cell.sub, ctx.text().bodySmall, a);
}

// ---------------------------------------------------------------------------------------

CellTextView::CellTextView(CellText cell, QWidget* parent)
    : ThemedWidget(parent)
    , m_cell(std::move(cell)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CellTextView::setCell(const CellText& cell) {
    m_cell = cell;
    updateGeometry();
    update();
}

QSize CellTextView::sizeHint() const {
    const AppContext ctx(this);
    qreal w = textWidth(m_cell.text, cellMain(m_cell, ctx));
    if (!m_cell.sub.isEmpty())
        w = std::max(w, textWidth(m_cell.sub, ctx.text().bodySmall));
    return QSize(int(std::ceil(w)), int(std::ceil(cellTextHeight(m_cell, ctx))));
}

QSize CellTextView::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void CellTextView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCellText(p, QRectF(rect()), m_cell, AppContext(this), Qt::AlignLeft);
}

// ---------------------------------------------------------------------------------------

DataGrid::DataGrid(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_columns(std::move(params.columns))
    , m_rowOf(std::move(params.row))
    , m_empty(params.empty)
    , m_ink(new Ink(this))
    , m_wholeColumns(params.wholeColumns) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    if (m_empty) {
        m_empty->setParent(this);
        m_empty->hide();
    }
    m_watch = new AncestorWatch(this, [this] { syncControls(); });
    if (params.model && m_rowOf) {
        m_model = params.model;
        connect(m_model, &RowModel::rowsReset, this, [this] { takeRows(); });
        connect(m_model, &RowModel::rowsChanged, this, &DataGrid::refresh);
        takeRows();
    } else {
        setRows(std::move(params.rows));
    }
}

DataGrid::~DataGrid() = default;

void DataGrid::setRows(QList<TRow> rows) {
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        m_model = nullptr;
    }
    // The controls of the rows being replaced go with them, but for those the new rows keep.
    QSet<QWidget*> kept;
    for (const TRow& r : rows)
        for (const Cell& c : r.cells)
            if (auto* const* w = std::get_if<QWidget*>(&c); w && *w)
                kept.insert(*w);
    for (const TRow& r : m_rows)
        for (const Cell& c : r.cells)
            if (auto* const* w = std::get_if<QWidget*>(&c); w && !kept.contains(*w))
                retireWidget(*w);
    m_rows = std::move(rows);
    adoptRows();
}

void DataGrid::takeRows() {
    for (const TRow& r : m_rows)
        for (const Cell& c : r.cells)
            if (auto* const* w = std::get_if<QWidget*>(&c))
                retireWidget(*w);
    const int n = m_model ? m_model->rowCount() : 0;
    m_rows.clear();
    m_rows.reserve(n);
    for (int i = 0; i < n; ++i)
        m_rows.append(m_rowOf(i));
    adoptRows();
}

void DataGrid::adoptRow(TRow& r) {
    while (r.cells.size() < m_columns.size())
        r.cells.append(CellText{});
    for (const Cell& c : r.cells) {
        if (auto* const* w = std::get_if<QWidget*>(&c); w && *w) {
            (*w)->setParent(this);
            (*w)->show();
        }
        m_lazy = m_lazy || std::holds_alternative<CellControl>(c);
    }
}

void DataGrid::adoptRows() {
    // The control with the keyboard comes back in its cell once the new rows are made.
    const int focusedRow = focusedControlRow();
    const int focusedColumn = focusedRow >= 0 ? focusedColumnOf(focusedRow) : -1;
    if (focusedRow >= 0)
        setFocus(Qt::OtherFocusReason);
    retireAllControls();
    m_kindSize.clear();
    m_lazy = false;
    for (TRow& r : m_rows)
        adoptRow(r);
    m_hover = -1;
    m_pressed = -1;
    m_inkRow = -1;
    m_current = hasFocus() ? tappableFrom(0, 1) : -1;
    followTappable();
    if (m_empty)
        m_empty->setVisible(m_rows.isEmpty());
    measureRows();
    placeWidgets();
    updateGeometry();
    update();
    syncControls();
    if (focusedRow >= 0 && focusedRow < rowCount()) {
        makeControls(focusedRow);
        if (QWidget* w = focusedColumn >= 0 ? controlAt(focusedRow, focusedColumn) : nullptr)
            w->setFocus(Qt::OtherFocusReason);
    }
}

void DataGrid::followTappable() {
    bool tappable = false;
    for (const TRow& r : m_rows)
        tappable = tappable || bool(r.onTap);
    // The controls made as their rows come take the grid's place in the tab order.
    setFocusPolicy(tappable || m_lazy ? Qt::TabFocus : Qt::NoFocus);
}

void DataGrid::refresh(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first > last || !m_model)
        return;
    const int focusedRow = focusedControlRow();
    int focusedColumn = -1;
    if (focusedRow >= first && focusedRow <= last) {
        // The keyboard waits on the grid while the row's controls are made again.
        focusedColumn = focusedColumnOf(focusedRow);
        setFocus(Qt::OtherFocusReason);
    }
    const std::vector<int> tops = m_top;
    const std::vector<int> heights = m_height;
    const std::vector<qreal> need = m_need;
    for (int r = first; r <= last; ++r) {
        for (const Cell& c : m_rows[r].cells)
            if (auto* const* w = std::get_if<QWidget*>(&c))
                retireWidget(*w);
        const bool made = m_made.count(r) > 0;
        retireControls(r);
        m_rows[r] = m_rowOf(r);
        adoptRow(m_rows[r]);
        if (made)
            makeControls(r);
    }
    followTappable();
    measureCells(first, last);
    combine();
    if (m_top == tops && m_height == heights && m_need == need) {
        // Nothing moves: the rows changed are placed and painted again, alone.
        const auto spans = columnSpans(width());
        for (int r = first; r <= last; ++r) {
            placeRow(r, spans);
            update(rowRect(r));
        }
    } else {
        placeWidgets();
        updateGeometry();
        update();
    }
    syncControls();
    if (focusedColumn >= 0) {
        makeControls(focusedRow);
        if (QWidget* w = controlAt(focusedRow, focusedColumn))
            w->setFocus(Qt::OtherFocusReason);
    }
}

DataGrid::Metrics DataGrid::metrics() const {
    const AppContext ctx(this);
    return Metrics{cellTextHeight(CellText{}, ctx),
                   cellTextHeight(CellText{.sub = QStringLiteral("x")}, ctx),
                   StatusBadge::boxHeight(), CodeChip::boxHeight(ctx)};
}

void DataGrid::measureRows() {
    const int n = rowCount();
    m_cellHeight.assign(std::size_t(n), 0);
    m_cellNeed.assign(std::size_t(n) * std::size_t(m_columns.size()), 0);
    measureCells(0, n - 1);
    combine();
}

void DataGrid::measureCells(int first, int last) {
    const Metrics m = metrics();
    m_measuredWith = m;
    if (first > last)
        return;
    const AppContext ctx(this);
    TextWidths labels(StatusBadge::labelStyle());
    TextWidths codes(CodeChip::codeStyle(ctx));
    // The texts of whole columns, by their style (regular or medium, tabular or not) and the
    // second lines; made only when a column keeps its texts whole.
    std::array<std::optional<TextWidths>, 5> texts;
    const auto textNeed = [&](const CellText& t) {
        const int style = (t.strong ? 1 : 0) + (t.tnum ? 2 : 0);
        if (!texts[style])
            texts[style].emplace(cellMain(t, ctx));
        qreal need = (*texts[style])(t.text);
        if (!t.sub.isEmpty()) {
            if (!texts[4])
                texts[4].emplace(ctx.text().bodySmall);
            need = std::max(need, (*texts[4])(t.sub));
        }
        return std::ceil(need) + 1; // what rounding may add to the shaped width
    };
    const auto columns = std::size_t(m_columns.size());
    for (int r = first; r <= last; ++r) {
        const TRow& row = m_rows[r];
        qreal content = 0;
        for (int i = 0; i < row.cells.size(); ++i) {
            const Cell& c = row.cells[i];
            if (const auto* t = std::get_if<CellText>(&c))
                content = std::max(content, t->sub.isEmpty() ? m.text : m.textWithSub);
            else if (std::holds_alternative<CellBadge>(c))
                content = std::max(content, m.badge);
            else if (std::holds_alternative<CellCode>(c))
                content = std::max(content, m.code);
            if (i >= m_columns.size())
                continue;
            // A flex column's text is cut with an ellipsis, down to minWidth, unless the column
            // is whole; a badge or a code is never cut, whatever its column.
            qreal need = 0;
            if (const auto* t = std::get_if<CellText>(&c); t && m_columns[i].whole)
                need = textNeed(*t);
            else if (const auto* b = std::get_if<CellBadge>(&c))
                need = StatusBadge::widthAround(labels(b->label), b->dot);
            else if (const auto* k = std::get_if<CellCode>(&c))
                need = CodeChip::widthAround(codes.atLeast(k->code, kCodeKerningSlack));
            m_cellNeed[std::size_t(r) * columns + std::size_t(i)] = need;
        }
        m_cellHeight[std::size_t(r)] = content;
    }
}

void DataGrid::combine() {
    sampleKinds();
    const int n = rowCount();
    const auto columns = std::size_t(m_columns.size());
    m_top.assign(std::size_t(n), 0);
    m_height.assign(std::size_t(n), 0);
    m_need.assign(columns, 0);
    m_hasWidgets = false;
    int y = bodyTop();
    for (int i = 0; i < n; ++i) {
        const TRow& row = m_rows[i];
        qreal content = m_cellHeight[std::size_t(i)];
        for (int c = 0; c < row.cells.size(); ++c) {
            const std::optional<ControlSize> size = controlSize(i, c);
            if (!size)
                continue;
            m_hasWidgets = true;
            content = std::max(content, size->height);
            // A control's width counts in a fixed or whole column only.
            if (c < m_columns.size() && (m_columns[c].width || m_columns[c].whole))
                m_need[std::size_t(c)] = std::max(m_need[std::size_t(c)], size->need);
        }
        for (std::size_t c = 0; c < columns; ++c)
            m_need[c] = std::max(m_need[c], m_cellNeed[std::size_t(i) * columns + c]);
        if (i > 0)
            y += 1; // the divider before every row but the first
        m_top[std::size_t(i)] = y;
        m_height[std::size_t(i)] = std::max(kMinRowHeight, int(std::ceil(content)) + 2 * kPadV);
        y += m_height[std::size_t(i)];
    }
}

qreal DataGrid::columnMinimum(int i) const {
    const Col& c = m_columns[i];
    const qreal need = std::max(c.minWidth, i < int(m_need.size()) ? m_need[i] : 0.0);
    return c.width ? std::min(*c.width, need) : need;
}

int DataGrid::minimumWidth() const {
    qreal sum = 2 * kPadH + (m_columns.isEmpty() ? 0 : (m_columns.size() - 1) * kGap);
    for (int i = 0; i < m_columns.size(); ++i)
        sum += columnMinimum(i);
    return int(std::ceil(sum));
}

std::vector<std::pair<qreal, qreal>> DataGrid::columnSpans(qreal width) const {
    const int n = int(m_columns.size());
    std::vector<qreal> w(n, 0);
    const qreal gaps = n == 0 ? 0 : (n - 1) * kGap;
    const qreal inner = std::max<qreal>(width, minimumWidth()) - 2 * kPadH - gaps;
    qreal fixedSum = 0;
    qreal flexMins = 0;
    qreal shrinkable = 0;
    for (int i = 0; i < n; ++i) {
        if (m_columns[i].width) {
            fixedSum += *m_columns[i].width;
            shrinkable += *m_columns[i].width - columnMinimum(i);
        } else {
            flexMins += columnMinimum(i);
        }
    }
    // Fixed columns keep their width while the flex ones get at least their minimum; short of
    // that they give up the same share of what they could spare.
    const qreal deficit = std::max<qreal>(0, fixedSum + flexMins - inner);
    const qreal give = shrinkable > 0 ? std::min<qreal>(1, deficit / shrinkable) : 0;
    qreal left = inner;
    for (int i = 0; i < n; ++i)
        if (m_columns[i].width) {
            w[i] = *m_columns[i].width - (*m_columns[i].width - columnMinimum(i)) * give;
            left -= w[i];
        }
    // The flex columns share what is left by flex; one whose share is below its minimum
    // takes the minimum and the others share the rest again.
    std::vector<bool> pinned(n, false);
    for (bool again = true; again;) {
        again = false;
        int flexSum = 0;
        qreal room = left;
        for (int i = 0; i < n; ++i) {
            if (m_columns[i].width)
                continue;
            if (pinned[i])
                room -= w[i];
            else
                flexSum += std::max(0, m_columns[i].flex);
        }
        room = std::max<qreal>(0, room);
        for (int i = 0; i < n; ++i) {
            if (m_columns[i].width || pinned[i])
                continue;
            const qreal share = flexSum > 0 ? room * std::max(0, m_columns[i].flex) / flexSum : 0;
            if (share < columnMinimum(i)) {
                w[i] = columnMinimum(i);
                pinned[i] = true;
                again = true;
                break;
            }
            w[i] = share;
        }
    }
    std::vector<std::pair<qreal, qreal>> out(n);
    qreal x = kPadH;
    for (int i = 0; i < n; ++i) {
        out[i] = {x, w[i]};
        x += w[i] + kGap;
    }
    return out;
}

int DataGrid::totalHeight() const {
    if (m_rows.isEmpty())
        return bodyTop() + (m_empty ? heightAt(m_empty, width() > 0 ? width() : 600) : 0);
    return m_top.back() + m_height.back();
}

QRect DataGrid::rowRect(int row) const {
    if (row < 0 || row >= int(m_top.size()))
        return {};
    return QRect(0, m_top[row], width(), m_height[row]);
}

int DataGrid::rowAt(int y) const {
    // The last row whose top is at or above y.
    auto it = std::upper_bound(m_top.begin(), m_top.end(), y);
    if (it == m_top.begin())
        return -1;
    const int row = int(std::distance(m_top.begin(), it)) - 1;
    return y < m_top[row] + m_height[row] ? row : -1;
}

QSize DataGrid::sizeHint() const {
    return QSize(600, totalHeight());
}

int DataGrid::heightForWidth(int width) const {
    if (m_rows.isEmpty())
        return bodyTop() + (m_empty ? heightAt(m_empty, width) : 0);
    return totalHeight();
}
QSize DataGrid::minimumSizeHint() const {
    // Not minimumWidth(): a window must not be held wide by a table; the screen that wants
    // the table whole puts it in a horizontal scroll.
    return QSize(m_wholeColumns ? minimumWidth() : 0, totalHeight());
}

void DataGrid::placeRow(int r, const std::vector<std::pair<qreal, qreal>>& spans) {
    const TRow& row = m_rows[r];
    for (int c = 0; c < m_columns.size() && c < row.cells.size(); ++c) {
        QWidget* w = controlAt(r, c);
        if (!w)
            continue;
        const QRectF area(spans[c].first, m_top[r] + kPadV, spans[c].second,
                          m_height[r] - 2 * kPadV);
        // A control that stretches takes its column (up to its own maximum).
        const bool stretches = w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        const qreal wanted = stretches ? qreal(w->maximumWidth()) : w->sizeHint().width();
        const qreal cw = std::min<qreal>(wanted, area.width());
        const QSizeF size(cw, heightAt(w, int(cw)));
        w->setGeometry(placeIn(area, size, m_columns[c].align).toAlignedRect());
    }
}

void DataGrid::placeWidgets() {
    if (m_empty && m_rows.isEmpty()) {
        m_empty->setGeometry(0, bodyTop(), width(), heightAt(m_empty, width()));
    }
    const auto spans = columnSpans(width());
    for (int r = 0; r < m_rows.size(); ++r)
        placeRow(r, spans);
}

void DataGrid::resizeEvent(QResizeEvent*) {
    placeWidgets();
    syncControls();
}

void DataGrid::themeChanged() {
    // The first show styles the grid built just before it: its rows are measured already.
    if (!m_hasWidgets && m_measuredWith == metrics())
        return;
    // The controls' kinds are measured again in the new theme.
    m_kindSize.clear();
    measureRows();
    placeWidgets();
}

bool DataGrid::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) {
        // A control in a cell (or the empty state) changed size.
        combine();
        placeWidgets();
        updateGeometry();
    }
    return ThemedWidget::event(e);
}

void DataGrid::updateRow(int row) {
    if (row >= 0)
        update(rowRect(row));
}

void DataGrid::paintEvent(QPaintEvent* e) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    const QRect dirty = e->rect();
    const QPainterPath card = Panel::clipFor(this);
    const auto spans = columnSpans(width());

    if (dirty.top() < bodyTop()) {
        p.save();
        if (!card.isEmpty())
            p.setClipPath(card);
        p.fillRect(QRect(0, 0, width(), kHeaderHeight), c.surfaceSubtle);
        p.restore();
        const TextStyle label = ctx.text().labelSmall;
        for (int i = 0; i < m_columns.size(); ++i)
            drawTextLine(p, QRectF(spans[i].first, 0, spans[i].second, kHeaderHeight),
                         m_columns[i].label, label, horizontal(m_columns[i].align));
        p.fillRect(QRect(0, kHeaderHeight, width(), 1), c.border);
    }

    // Only the rows crossing the area to repaint.
    int first = rowAt(dirty.top());
    if (first < 0) {
        auto it = std::lower_bound(m_top.begin(), m_top.end(), dirty.top());
        first = int(std::distance(m_top.begin(), it));
    }
    int last = first - 1;
    for (int r = first; r < int(m_rows.size()) && m_top[r] <= dirty.bottom(); ++r) {
        last = r;
        const TRow& row = m_rows[r];
        const QRect rr = rowRect(r);
        if (r > 0)
            p.fillRect(QRect(0, rr.top() - 1, width(), 1), c.border);
        const bool inked = r == m_inkRow && m_ink->active();
        if (row.onTap && (r == m_hover || inked)) {
            QPainterPath shape;
            shape.addRect(QRectF(rr));
            if (!card.isEmpty())
                shape = shape.intersected(card);
            if (r == m_hover)
                p.fillPath(shape, ctx.theme().hoverColor);
            if (inked)
                m_ink->paint(p, shape, QColor(), ctx.theme().splashColor);
        }
        // The keyboard's row shows its ring whether or not the mouse is over it.
        if (row.onTap && r == m_current && hasFocus()) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(fixed::focusRing(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(rr).adjusted(2, 1, -2, -1));
            p.restore();
        }
        for (int i = 0; i < m_columns.size() && i < row.cells.size(); ++i) {
            const QRectF area(spans[i].first, rr.top() + kPadV, spans[i].second,
                              rr.height() - 2 * kPadV);
            const Cell& cell = row.cells[i];
            if (const auto* t = std::get_if<CellText>(&cell)) {
                paintCellText(p, area, *t, ctx, m_columns[i].align);
            } else if (const auto* b = std::get_if<CellBadge>(&cell)) {
                const QRectF box =
                    placeIn(area, StatusBadge::measure(b->label, b->dot), m_columns[i].align);
                StatusBadge::paint(p, box, b->label, b->tone, b->dot, c);
            } else if (const auto* k = std::get_if<CellCode>(&cell)) {
                const QRectF box =
                    placeIn(area, CodeChip::measure(k->code, ctx), m_columns[i].align);
                CodeChip::paint(p, box, k->code, ctx);
            }
        }
    }
    m_lastPainted = {first, last};
}

void DataGrid::mouseMoveEvent(QMouseEvent* e) {
    const int r = rowAt(int(e->position().y()));
    const int hover = r >= 0 && m_rows[r].onTap ? r : -1;
    if (hover != m_hover) {
        updateRow(m_hover);
        m_hover = hover;
        updateRow(m_hover);
        setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void DataGrid::leaveEvent(QEvent*) {
    updateRow(m_hover);
    m_hover = -1;
    unsetCursor();
}

void DataGrid::mousePressEvent(QMouseEvent* e) {
    const int r = rowAt(int(e->position().y()));
    if (e->button() != Qt::LeftButton || r < 0 || !m_rows[r].onTap) {
        e->ignore();
        return;
    }
    m_pressed = r;
    m_inkRow = r;
    m_ink->setArea(rowRect(r));
    m_ink->press(e->position());
}

void DataGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (m_pressed < 0) {
        e->ignore();
        return;
    }
    const int pressed = std::exchange(m_pressed, -1);
    m_ink->release();
    const int r = rowAt(int(e->position().y()));
    if (r != pressed) {
        updateRow(pressed);
        return;
    }
    // The tap may replace the rows or remove the grid: run a copy, touch nothing after.
    const std::function<void()> tap = m_rows[r].onTap;
    QPointer<DataGrid> alive(this);
    tap();
    if (alive)
        updateRow(pressed);
}

int DataGrid::tappableFrom(int from, int step) const {
    for (int r = from; r >= 0 && r < int(m_rows.size()); r += step)
        if (m_rows[r].onTap)
            return r;
    return -1;
}

void DataGrid::moveCurrent(int row) {
    if (row < 0 || row == m_current)
        return;
    updateRow(m_current);
    m_current = row;
    updateRow(m_current);
    // Inside a scrolling page, bring the row into view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            const QRect r = rowRect(row);
            area->ensureVisible(0, mapTo(area->widget(), r.center()).y(), 0, r.height());
            break;
        }
}

void DataGrid::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Down:
        moveCurrent(tappableFrom(m_current + 1, 1));
        return;
    case Qt::Key_Up:
        moveCurrent(tappableFrom(m_current < 0 ? 0 : m_current - 1, -1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0 && m_current < int(m_rows.size()) && m_rows[m_current].onTap) {
            // The tap may replace the rows or remove the grid: run a copy.
            const std::function<void()> tap = m_rows[m_current].onTap;
            tap();
        }
        return;
    default:
        ThemedWidget::keyPressEvent(e);
    }
}

void DataGrid::focusInEvent(QFocusEvent* e) {
    ThemedWidget::focusInEvent(e);
    // Without rows to tap, the grid only holds its controls' place in the tab order: Tab goes
    // through it to them.
    if (m_lazy && tappableFrom(0, 1) < 0) {
        if (e->reason() == Qt::TabFocusReason)
            focusNextPrevChild(true);
        else if (e->reason() == Qt::BacktabFocusReason)
            focusNextPrevChild(false);
        return;
    }
    if (m_current < 0)
        m_current = tappableFrom(0, 1);
    updateRow(m_current);
}

void DataGrid::focusOutEvent(QFocusEvent* e) {
    ThemedWidget::focusOutEvent(e);
    updateRow(m_current);
}

} // namespace ovra::ui
