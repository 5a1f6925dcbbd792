#pragma once

// The pages of the current location stacked one above the other: at
// /departures/<id>/sell it holds the departures list, the departure and the sale screen, each
// built once and kept (with its state and its watches) while it lies below the top one.

#include "app/router.h"

#include <vector>

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace ovra::app {

class PageStack : public QWidget {
    Q_OBJECT
public:
    // Builds its pages in `scope`.
    explicit PageStack(state::ProviderScope& scope, QWidget* parent = nullptr);
    ~PageStack() override;

    // Keeps the pages the new location shares with the current one from the bottom up,
    // removes the others and builds the missing ones. With `freshTop`, the new top page is
    // built anew when it was kept under another one (a module opened again from the
    // navigation starts as it does the first time).
    void setPages(const std::vector<RoutePage>& pages, bool freshTop = false);

    int depth() const { return static_cast<int>(m_entries.size()); }
    QWidget* page(int index) const;
    QWidget* top() const;

private:
    struct Entry {
        RoutePage page;
        QPointer<QWidget> widget;
    };
    state::ProviderScope* m_scope;
    QStackedLayout* m_layout;
    std::vector<Entry> m_entries;
};

} // namespace ovra::app
