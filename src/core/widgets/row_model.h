#pragma once

// The rows a list shows, as one source the lazy column and the grid both read: how many there
// are, and which of them changed. A screen keeps its records here once; a reload that brings
// the same rows with a few changed values updates those rows where they are shown.

#include <functional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>

namespace ovra::ui {

class RowModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int rowCount() const = 0;

Q_SIGNALS:
    // Every row may be another: whatever shows them starts again.
    void rowsReset();
    // Rows first … last (inclusive) are the same rows with new values.
    void rowsChanged(int first, int last);
};

// Runs of differing entries between two lists of the same length: [first, last] pairs, in
// order. `same(i)` says whether entry i is unchanged.
QList<std::pair<int, int>> changedRuns(int count, const std::function<bool(int)>& same);

// A screen's records, one per row. A new list whose keys are those of the last, in the same
// order, changes only the rows whose values differ; any other list resets the rows.
template <class T>
class Records : public RowModel {
public:
    using Key = std::function<QString(const T&)>;
    explicit Records(Key key, QObject* parent = nullptr)
        : RowModel(parent)
        , m_key(std::move(key)) {}

    int rowCount() const override { return int(m_items.size()); }
    const T& at(int row) const { return m_items.at(row); }
    const QList<T>& items() const { return m_items; }

    void set(QList<T> items) {
        if (!sameKeys(items)) {
            m_items = std::move(items);
            Q_EMIT rowsReset();
            return;
        }
        const QList<std::pair<int, int>> runs =
            changedRuns(int(items.size()), [&](int i) { return items.at(i) == m_items.at(i); });
        m_items = std::move(items);
        for (const auto& [first, last] : runs)
            Q_EMIT rowsChanged(first, last);
    }

private:
    bool sameKeys(const QList<T>& items) const {
        if (items.size() != m_items.size())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (m_key(items.at(i)) != m_key(m_items.at(i)))
                return false;
        return true;
    }

    Key m_key;
    QList<T> m_items;
};

} // namespace ovra::ui
