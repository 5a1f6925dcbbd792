#include "core/widgets/lazy_column.h"

#include "core/widgets/in_view.h"
#include "core/widgets/page.h"
#include "core/widgets/scroll.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace ovra::ui {

LazyColumn::LazyColumn(Params params, int count, QWidget* parent)
    : ThemedWidget(parent)
    , m_params(std::move(params)) {
    m_params.kinds = std::max(1, m_params.kinds);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The list holds its rows' place in the tab order (a chain skips what takes no focus);
    // Tab passes through it to the row on either side.
    setFocusPolicy(Qt::TabFocus);
    reset(count);
}

LazyColumn::LazyColumn(Params params, RowModel* model, QWidget* parent)
    : LazyColumn(std::move(params), model ? model->rowCount() : 0, parent) {
    m_model = model;
    if (!model)
        return;
    connect(model, &RowModel::rowsReset, this, [this] { reset(m_model->rowCount()); });
    connect(model, &RowModel::rowsChanged, this, &LazyColumn::refresh);
}

LazyColumn::~LazyColumn() {
    for (const QPointer<QWidget>& w : m_watched)
        if (w)
            w->removeEventFilter(this);
}

int LazyColumn::kindOf(int row) const {
    if (!m_params.kindOf)
        return 0;
    return std::clamp(m_params.kindOf(row), 0, m_params.kinds - 1);
}

QList<QWidget*> LazyColumn::built() const {
    QList<QWidget*> out;
    for (const auto& [row, w] : m_built)
        if (w)
            out.append(w);
    return out;
}

QList<int> LazyColumn::builtRows() const {
    QList<int> out;
    for (const auto& [row, w] : m_built)
        if (w)
            out.append(row);
    return out;
}

QWidget* LazyColumn::builtWidget(int row) const {
    const auto it = m_built.find(row);
    return it != m_built.end() ? it->second.data() : nullptr;
}

QWidget* LazyColumn::rowWidget(int row) {
    if (QWidget* w = builtWidget(row))
        return w;
    m_built.erase(row);
    QWidget* w = build(row);
    // Its own height may not be the one it was given room for.
    if (!m_params.sameHeightPerKind && !m_syncing)
        retop();
    return w;
}

void LazyColumn::reset(int count) {
    // The keyboard waits on the list while its rows go, then comes back to its row.
    const int focused = focusedRow();
    if (focused >= 0)
        setFocus(Qt::OtherFocusReason);
    for (auto& [row, w] : m_built)
        retireWidget(w);
    m_built.clear();
    m_count = std::max(0, count);
    // The heights known stand for the new rows until those are built and measured again.
    m_measured.resize(std::size_t(m_count), -1);
    if (m_kindHeight.size() != std::size_t(m_params.kinds))
        m_kindHeight.assign(std::size_t(m_params.kinds), -1);
    remeasure();
    retop();
    sync();
    if (focused >= 0 && m_count > 0)
        focusRow(std::min(focused, m_count - 1));
}

QWidget* LazyColumn::build(int row) {
    QWidget* w = m_params.build(row);
    w->setParent(this);
    // Children in the rows' order, as the focus chain: whoever walks them meets the list's
    // order.
    const auto next = m_built.upper_bound(row);
    if (next != m_built.end() && next->second)
        w->stackUnder(next->second);
    m_built.insert_or_assign(row, w);
    chain(row, w);
    const int kind = kindOf(row);
    if (!m_params.sameHeightPerKind || m_kindHeight[std::size_t(kind)] < 0) {
        const int h = measure(w);
        if (!m_params.sameHeightPerKind)
            m_measured[std::size_t(row)] = h;
        if (m_kindHeight[std::size_t(kind)] < 0)
            m_kindHeight[std::size_t(kind)] = h;
    }
    if (m_top.size() == std::size_t(m_count) + 1)
        place(row, w);
    w->show();
    return w;
}

void LazyColumn::refresh(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (first > last)
        return;
    std::vector<int> before;
    before.reserve(std::size_t(last) - std::size_t(first) + 1);
    for (int row = first; row <= last; ++row)
        before.push_back(heightOf(row));
    const int focused = focusedRow();
    bool refocus = false;
    std::vector<int> rows;
    for (auto it = m_built.lower_bound(first); it != m_built.end() && it->first <= last; ++it)
        if (it->second)
            rows.push_back(it->first);
    for (const int row : rows) {
        QWidget* w = m_built[row];
        if (m_params.update) {
            m_params.update(row, w);
            if (!m_params.sameHeightPerKind)
                m_measured[std::size_t(row)] = measure(w);
            continue;
        }
        // The keyboard waits on the list while its row is built again.
        if (row == focused) {
            setFocus(Qt::OtherFocusReason);
            refocus = true;
        }
        retireWidget(w);
        m_built.erase(row);
        build(row);
    }
    bool moved = false;
    for (int row = first; row <= last && !moved; ++row)
        moved = heightOf(row) != before[std::size_t(row - first)];
    // Only a row whose height changed moves those under it; the others stay as they are.
    if (moved) {
        retop();
        sync();
    }
    if (refocus)
        focusRow(focused);
}

int LazyColumn::measure(QWidget* w) const {
    w->ensurePolished();
    const QSize hint = w->sizeHint();
    auto* self = const_cast<LazyColumn*>(this);
    self->m_hint = m_hint.expandedTo(hint);
    self->m_minWidth = std::max(m_minWidth, w->minimumSizeHint().width());
    return heightAt(w, width() > 0 ? width() : hint.width());
}

int LazyColumn::heightOf(int row) const {
    if (!m_params.sameHeightPerKind && m_measured[std::size_t(row)] >= 0)
        return m_measured[std::size_t(row)];
    const int own = m_kindHeight[std::size_t(kindOf(row))];
    if (own >= 0)
        return own;
    // A kind never measured counts as the first that was.
    for (const int h : m_kindHeight)
        if (h >= 0)
            return h;
    return 0;
}

void LazyColumn::remeasure() {
    const bool sameWidth = width() == m_measuredWidth;
    m_measuredWidth = width();
    if (!sameWidth) {
        std::fill(m_measured.begin(), m_measured.end(), -1);
        std::fill(m_kindHeight.begin(), m_kindHeight.end(), -1);
    }
    for (const auto& [row, w] : m_built) {
        if (!w)
            continue;
        const int kind = kindOf(row);
        if (m_params.sameHeightPerKind && m_kindHeight[std::size_t(kind)] >= 0)
            continue;
        // The row takes the theme now, before its size is read (it may get the event of a
        // change after this list).
        ThemeController::restyle(w);
        const int h = measure(w);
        if (!m_params.sameHeightPerKind)
            m_measured[std::size_t(row)] = h;
        m_kindHeight[std::size_t(kind)] = h;
    }
    // A kind with no row built is measured on its first row.
    for (int kind = 0; kind < m_params.kinds; ++kind) {
        if (m_kindHeight[std::size_t(kind)] >= 0)
            continue;
        for (int row = 0; row < m_count; ++row) {
            if (kindOf(row) == kind) {
                m_built.erase(row);
                build(row);
                break;
            }
        }
    }
}

void LazyColumn::retop() {
    // The row at the top of the view, and where it is now.
    int anchor = -1;
    int anchorTop = 0;
    if (m_top.size() == std::size_t(m_count) + 1 && isVisible()) {
        const QRect view = seenRect(this);
        if (!view.isEmpty() && view.top() > 0 && view.top() < m_top.back()) {
            anchor = rowAt(view.top());
            anchorTop = m_top[std::size_t(anchor)];
        }
    }
    const int oldTotal = m_top.empty() ? -1 : m_top.back();
    m_top.assign(std::size_t(m_count) + 1, 0);
    int y = 0;
    for (int row = 0; row < m_count; ++row) {
        m_top[std::size_t(row)] = y;
        y += heightOf(row) + 1; // the row, then a hairline
    }
    m_top.back() = std::max(0, y - 1);
    for (const auto& [row, w] : m_built)
        if (w)
            place(row, w);
    if (m_top.back() != oldTotal)
        updateGeometry();
    update();
    if (anchor >= 0 && m_top[std::size_t(anchor)] != anchorTop)
        scrollBy(m_top[std::size_t(anchor)] - anchorTop);
}

void LazyColumn::scrollBy(int dy) {
    QAbstractScrollArea* area = scrollArea();
    if (!area)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    const int want = bar->value() + dy;
    const int can = std::clamp(want, bar->minimum(), bar->maximum());
    bar->setValue(can);
    // The list has grown more than the bar knows yet: the rest once it is laid out.
    m_pendingScroll = want - can;
}

void LazyColumn::place(int row, QWidget* w) const {
    w->setGeometry(0, m_top[std::size_t(row)], width(), heightOf(row));
}

int LazyColumn::rowAt(int y) const {
    if (m_count == 0 || m_top.size() != std::size_t(m_count) + 1)
        return -1;
    const auto end = m_top.begin() + m_count;
    const auto it = std::upper_bound(m_top.begin(), end, y);
    return std::clamp(int(it - m_top.begin()) - 1, 0, m_count - 1);
}

QAbstractScrollArea* LazyColumn::scrollArea() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            if (area->viewport()->isAncestorOf(this))
                return area;
    return nullptr;
}

int LazyColumn::focusedRow() const {
    QWidget* f = QApplication::focusWidget();
    // The list itself holds the keyboard while its rows are replaced: no row then.
    if (!f || f == this || !isAncestorOf(f))
        return -1;
    while (f && f->parentWidget() != this)
        f = f->parentWidget();
    for (const auto& [row, w] : m_built)
        if (w == f)
            return row;
    return -1;
}

void LazyColumn::focusRow(int row, Qt::FocusReason reason) {
    if (row < 0 || row >= m_count)
        return;
    QWidget* w = rowWidget(row);
    const QList<QWidget*> controls = tabStopsOf(w);
    (controls.isEmpty() ? w : controls.front())->setFocus(reason);
}

void LazyColumn::sync() {
    // Off screen, what is built stays: it is shown again as it was.
    if (m_syncing || !isVisible() || m_count == 0 || m_top.size() != std::size_t(m_count) + 1)
        return;
    m_syncing = true;
    // Rows built shorter than guessed leave room for more: a few rounds fill it.
    for (int round = 0; round < 4; ++round) {
        const QRect view = seenRect(this);
        int first = 0, last = -1, keepFirst = 0, keepLast = -1;
        if (!view.isEmpty()) {
            const int screen = std::max(view.height(), 1);
            const int total = m_top.back();
            const auto rows = [&](int top, int bottom, int& from, int& to) {
                if (bottom < 0 || top > total)
                    return;
                from = rowAt(std::max(top, 0));
                to = rowAt(std::min(bottom, total));
            };
            rows(view.top() - screen, view.bottom() + screen, first, last);
            rows(view.top() - 3 * screen, view.bottom() + 3 * screen, keepFirst, keepLast);
        }
        const int focused = focusedRow();
        for (auto it = m_built.begin(); it != m_built.end();) {
            const int row = it->first;
            if (!it->second || ((row < keepFirst || row > keepLast) && row != focused)) {
                retireWidget(it->second);
                it = m_built.erase(it);
            } else {
                ++it;
            }
        }
        bool added = false;
        for (int row = first; row <= last; ++row) {
            if (!m_built.count(row)) {
                build(row);
                added = true;
            }
        }
        if (!added || m_params.sameHeightPerKind)
            break;
        retop();
    }
    m_syncing = false;
}

void LazyColumn::chain(int row, QWidget* w) {
    const QList<QWidget*> controls = tabStopsOf(w);
    if (controls.isEmpty())
        return;
    QWidget* before = nullptr;
    const auto it = m_built.find(row);
    // After the last control of the nearest row above that has one.
    for (auto p = it; p != m_built.begin() && !before;) {
        --p;
        const QList<QWidget*> above = tabStopsOf(p->second);
        if (!above.isEmpty())
            before = above.back();
    }
    // None above: right after the list itself, whose place in the chain is its rows'.
    if (!before)
        before = this;
    QWidget::setTabOrder(before, controls.front());
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

void LazyColumn::watchAncestors() {
    for (const QPointer<QWidget>& w : m_watched)
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w->isWindow())
            break;
    }
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // A scroll moves the content above the list; a window grows or shrinks.
        sync();
        break;
    case QEvent::ParentChange:
        QMetaObject::invokeMethod(
            this, [this] { watchAncestors(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return ThemedWidget::eventFilter(watched, e);
}

bool LazyColumn::event(QEvent* e) {
    const bool done = ThemedWidget::event(e);
    switch (e->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        break;
    case QEvent::Show:
        // The list may have been built apart and put in its place since it last looked up.
        watchAncestors();
        sync();
        break;
    case QEvent::Resize:
        if (width() != m_measuredWidth) {
            // Wrapping rows are as tall as their new width makes them.
            remeasure();
            retop();
        } else {
            for (const auto& [row, w] : m_built)
                if (w)
                    place(row, w);
        }
        if (m_pendingScroll != 0) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const int dy = m_pendingScroll;
                    m_pendingScroll = 0;
                    if (dy != 0)
                        scrollBy(dy);
                },
                Qt::QueuedConnection);
        }
        sync();
        break;
    case QEvent::Move:
        sync();
        break;
    default:
        break;
    }
    return done;
}

void LazyColumn::themeChanged() {
    if (m_count == 0)
        return;
    m_hint = QSize();
    m_minWidth = 0;
    m_measuredWidth = -1;
    remeasure();
    retop();
    sync();
}

QSize LazyColumn::sizeHint() const {
    return QSize(m_hint.width(), m_top.empty() ? 0 : m_top.back());
}

QSize LazyColumn::minimumSizeHint() const {
    return QSize(m_minWidth, m_top.empty() ? 0 : m_top.back());
}

void LazyColumn::paintEvent(QPaintEvent* e) {
    if (m_count < 2)
        return;
    QPainter p(this);
    const QColor line = AppContext(this).colors().border;
    const int first = std::max(1, rowAt(e->rect().top()));
    const int last = rowAt(e->rect().bottom() + 1);
    for (int row = first; row <= last; ++row)
        p.fillRect(QRect(0, m_top[std::size_t(row)] - 1, width(), 1), line);
}

void LazyColumn::focusInEvent(QFocusEvent* e) {
    ThemedWidget::focusInEvent(e);
    if (e->reason() == Qt::TabFocusReason)
        focusNextPrevChild(true);
    else if (e->reason() == Qt::BacktabFocusReason)
        focusNextPrevChild(false);
}

bool LazyColumn::focusNextPrevChild(bool next) {
    // Off the last control built (or the first), the next row with a control is built so that
    // Tab goes on to it.
    const int row = focusedRow();
    if (row >= 0) {
        QWidget* focus = QApplication::focusWidget();
        const QList<QWidget*> here = tabStopsOf(builtWidget(row));
        if (next && !here.isEmpty() && focus == here.back()) {
            for (int r = row + 1; r < m_count; ++r)
                if (!tabStopsOf(rowWidget(r)).isEmpty())
                    break;
        } else if (!next && !here.isEmpty() && focus == here.front()) {
            for (int r = row - 1; r >= 0; --r)
                if (!tabStopsOf(rowWidget(r)).isEmpty())
                    break;
        }
    }
    return ThemedWidget::focusNextPrevChild(next);
}

} // namespace ovra::ui
