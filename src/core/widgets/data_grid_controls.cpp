// The grid's lazily made cell controls: making them for the rows in view and a screenful either
// side, retiring those far from it, the sizes their kinds stand for until they are made, and
// the tab order through them as rows come and go.

#include "core/widgets/data_grid.h"
#include "core/widgets/in_view.h"
#include "core/widgets/page.h"

#include <algorithm>

#include <QApplication>
#include <QPointer>

namespace ovra::ui {

QList<TRow> DataGrid::rows() const {
    QList<TRow> out = m_rows;
    if (!m_lazy)
        return out;
    for (qsizetype r = 0; r < out.size(); ++r)
        for (qsizetype c = 0; c < out[r].cells.size(); ++c)
            if (std::holds_alternative<CellControl>(out[r].cells[c]))
                out[r].cells[c] = controlAt(int(r), int(c));
    return out;
}

QList<QWidget*> DataGrid::madeControls(int row) const {
    QList<QWidget*> out;
    if (row < 0 || row >= rowCount())
        return out;
    for (int c = 0; c < m_rows[row].cells.size(); ++c)
        if (QWidget* w = controlAt(row, c))
            out.append(w);
    return out;
}

QList<QWidget*> DataGrid::rowControls(int row) {
    makeControls(row);
    return madeControls(row);
}

QList<int> DataGrid::madeRows() const {
    QList<int> out;
    for (const auto& [row, controls] : m_made)
        out.append(row);
    return out;
}

QWidget* DataGrid::controlAt(int row, int column) const {
    const Cell& cell = m_rows[row].cells[column];
    if (auto* const* w = std::get_if<QWidget*>(&cell))
        return *w;
    if (!std::holds_alternative<CellControl>(cell))
        return nullptr;
    const auto it = m_made.find(row);
    if (it == m_made.end() || std::size_t(column) >= it->second.size())
        return nullptr;
    return it->second[std::size_t(column)];
}

DataGrid::ControlSize DataGrid::sizeOf(QWidget* w) {
    const bool stretches = w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    return ControlSize{qreal(w->sizeHint().height()),
                       qreal(stretches ? w->minimumSizeHint().width() : w->sizeHint().width())};
}

std::optional<DataGrid::ControlSize> DataGrid::controlSize(int row, int column) const {
    if (QWidget* w = controlAt(row, column))
        return sizeOf(w);
    if (const auto* k = std::get_if<CellControl>(&m_rows[row].cells[column])) {
        const auto it = m_kindSize.find({column, k->kind});
        if (it != m_kindSize.end())
            return it->second;
    }
    return std::nullopt;
}

void DataGrid::sampleKinds() {
    if (!m_lazy)
        return;
    // The controls made say what their kinds take: the most any of them did, so that a
    // column does not narrow nor a row shrink as the rows made change with the scroll.
    for (const auto& [row, controls] : m_made)
        for (std::size_t c = 0; c < controls.size(); ++c)
            if (controls[c])
                if (const auto* k = std::get_if<CellControl>(&m_rows[row].cells[int(c)])) {
                    const ControlSize size = sizeOf(controls[c]);
                    const auto [it, added] = m_kindSize.try_emplace({int(c), k->kind}, size);
                    if (!added)
                        it->second = {std::max(it->second.height, size.height),
                                      std::max(it->second.need, size.need)};
                }
    // A kind with none made is made on its first row.
    std::map<std::pair<int, int>, int> firstOf;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < m_columns.size() && c < m_rows[r].cells.size(); ++c)
            if (const auto* k = std::get_if<CellControl>(&m_rows[r].cells[c]))
                if (!m_kindSize.count({c, k->kind}))
                    firstOf.try_emplace({c, k->kind}, r);
    for (const auto& [kind, row] : firstOf) {
        if (m_kindSize.count(kind))
            continue;
        makeControls(row);
        if (QWidget* w = controlAt(row, kind.first))
            m_kindSize[kind] = sizeOf(w);
    }
}

namespace {

using ui::tabStopsOf; // the one of a single control, beside this one of a cell's

QList<QWidget*> tabStopsOf(const std::vector<QPointer<QWidget>>& controls) {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : controls)
        out.append(tabStopsOf(w));
    return out;
}

} // namespace

bool DataGrid::makeControls(int row) {
    if (row < 0 || row >= rowCount() || m_made.count(row))
        return false;
    const TRow& r = m_rows[row];
    std::vector<QPointer<QWidget>> made(std::size_t(m_columns.size()));
    bool any = false;
    for (int c = 0; c < m_columns.size() && c < r.cells.size(); ++c) {
        const auto* k = std::get_if<CellControl>(&r.cells[c]);
        if (!k || !k->make)
            continue;
        if (QWidget* w = k->make()) {
            w->setParent(this);
            made[std::size_t(c)] = w;
            any = true;
        }
    }
    if (!any)
        return false;
    // Children in the rows' order, as the tab order: whoever walks them meets the table's.
    QWidget* below = nullptr;
    for (auto next = m_made.upper_bound(row); next != m_made.end() && !below; ++next)
        for (const QPointer<QWidget>& w : next->second)
            if (w && !below)
                below = w;
    if (below)
        for (const QPointer<QWidget>& w : made)
            if (w)
                w->stackUnder(below);
    const auto it = m_made.insert_or_assign(row, std::move(made)).first;
    const QList<QWidget*> stops = tabStopsOf(it->second);
    if (!stops.isEmpty()) {
        // After the last stop of the nearest row above that has one, else after the grid.
        QWidget* before = nullptr;
        for (auto p = it; p != m_made.begin() && !before;) {
            --p;
            const QList<QWidget*> above = tabStopsOf(p->second);
            if (!above.isEmpty())
                before = above.back();
        }
        QWidget::setTabOrder(before ? before : this, stops.front());
        for (qsizetype i = 1; i < stops.size(); ++i)
            QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
    if (m_top.size() == std::size_t(rowCount()))
        placeRow(row, columnSpans(width()));
    for (const QPointer<QWidget>& w : it->second)
        if (w)
            w->show();
    return true;
}

void DataGrid::retireControls(int row) {
    const auto it = m_made.find(row);
    if (it == m_made.end())
        return;
    for (const QPointer<QWidget>& w : it->second)
        retireWidget(w);
    m_made.erase(it);
}

void DataGrid::retireAllControls() {
    for (const auto& [row, controls] : m_made)
        for (const QPointer<QWidget>& w : controls)
            retireWidget(w);
    m_made.clear();
}

std::pair<int, int> DataGrid::rowsCrossing(int top, int bottom) const {
    if (m_top.empty() || bottom < top)
        return {0, -1};
    const auto at = [this](int y) {
        return int(std::distance(m_top.begin(), std::upper_bound(m_top.begin(), m_top.end(), y))) -
               1;
    };
    const int last = at(bottom);
    if (last < 0)
        return {0, -1};
    int first = std::max(at(top), 0);
    // A row ending above `top` is not crossed.
    if (m_top[std::size_t(first)] + m_height[std::size_t(first)] <= top)
        ++first;
    return {first, last};
}

int DataGrid::focusedControlRow() const {
    QWidget* f = QApplication::focusWidget();
    if (!f || f == this || !isAncestorOf(f) || m_made.empty())
        return -1;
    while (f && f->parentWidget() != this)
        f = f->parentWidget();
    for (const auto& [row, controls] : m_made)
        for (const QPointer<QWidget>& w : controls)
            if (w == f)
                return row;
    return -1;
}

int DataGrid::focusedColumnOf(int row) const {
    QWidget* f = QApplication::focusWidget();
    for (int c = 0; f && c < m_columns.size(); ++c)
        if (QWidget* w = controlAt(row, c); w && (w == f || w->isAncestorOf(f)))
            return c;
    return -1;
}

void DataGrid::syncControls() {
    // Off screen, what is made stays: it is shown again as it was.
    if (!m_lazy || m_syncing || !isVisible() || m_rows.isEmpty() ||
        m_top.size() != std::size_t(rowCount()))
        return;
    m_syncing = true;
    const QRect view = seenRect(this);
    std::pair<int, int> wanted{0, -1};
    std::pair<int, int> kept{0, -1};
    if (!view.isEmpty()) {
        const int screen = std::max(view.height(), 1);
        wanted = rowsCrossing(view.top() - screen, view.bottom() + screen);
        kept = rowsCrossing(view.top() - 3 * screen, view.bottom() + 3 * screen);
    }
    const int focused = focusedControlRow();
    for (auto it = m_made.begin(); it != m_made.end();) {
        if ((it->first < kept.first || it->first > kept.second) && it->first != focused) {
            for (const QPointer<QWidget>& w : it->second)
                retireWidget(w);
            it = m_made.erase(it);
        } else {
            ++it;
        }
    }
    bool resized = false;
    for (int r = wanted.first; r <= wanted.second; ++r) {
        if (m_made.count(r))
            continue;
        std::vector<std::optional<ControlSize>> guessed;
        guessed.reserve(std::size_t(m_columns.size()));
        for (int c = 0; c < m_columns.size(); ++c)
            guessed.push_back(controlSize(r, c));
        if (!makeControls(r))
            continue;
        for (int c = 0; c < m_columns.size() && !resized; ++c)
            if (QWidget* w = controlAt(r, c))
                resized = !guessed[std::size_t(c)] || sizeOf(w) != *guessed[std::size_t(c)];
    }
    // A control of another size than its kind's moves the rows under it, or widens its column.
    if (resized) {
        combine();
        placeWidgets();
        updateGeometry();
        update();
    }
    m_syncing = false;
}

bool DataGrid::focusNextPrevChild(bool next) {
    // Off the last control made (or the first), the controls of the next rows are made so
    // that Tab goes on to them.
    const int row = focusedControlRow();
    if (row >= 0) {
        QWidget* focus = QApplication::focusWidget();
        const auto it = m_made.find(row);
        const QList<QWidget*> here = tabStopsOf(it->second);
        const int step = next ? 1 : -1;
        if (!here.isEmpty() && focus == (next ? here.back() : here.front())) {
            for (int r = row + step; r >= 0 && r < rowCount(); r += step) {
                makeControls(r);
                const auto made = m_made.find(r);
                if (made != m_made.end() && !tabStopsOf(made->second).isEmpty())
                    break;
            }
        }
    }
    return ThemedWidget::focusNextPrevChild(next);
}

} // namespace ovra::ui
