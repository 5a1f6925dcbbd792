#include "app/page_stack.h"

#include <QStackedLayout>

namespace ovra::app {

PageStack::PageStack(state::ProviderScope& scope, QWidget* parent)
    : QWidget(parent)
    , m_scope(&scope)
    , m_layout(new QStackedLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
}

PageStack::~PageStack() = default;

void PageStack::setPages(const std::vector<RoutePage>& pages, bool freshTop) {
    std::size_t keep = 0;
    while (keep < pages.size() && keep < m_entries.size() && m_entries[keep].page == pages[keep] &&
           m_entries[keep].widget)
        ++keep;
    if (freshTop && keep == pages.size() && keep > 0 && m_entries.size() > keep)
        --keep;
    while (m_entries.size() > keep) {
        if (QWidget* w = m_entries.back().widget) {
            m_layout->removeWidget(w);
            delete w;
        }
        m_entries.pop_back();
    }
    for (std::size_t i = keep; i < pages.size(); ++i) {
        QWidget* w = pages[i].route->build(*m_scope, pages[i].params);
        m_layout->addWidget(w);
        m_entries.push_back({pages[i], w});
    }
    if (QWidget* w = top())
        m_layout->setCurrentWidget(w);
}

QWidget* PageStack::page(int index) const {
    if (index < 0 || index >= depth())
        return nullptr;
    return m_entries[static_cast<std::size_t>(index)].widget;
}

QWidget* PageStack::top() const {
    return m_entries.empty() ? nullptr : m_entries.back().widget.data();
}

} // namespace ovra::app
