#include "app/page_stack.h"

#include "core/widgets/overlay_host.h"

#include <QApplication>
#include <QStackedLayout>

namespace ovra::app {

namespace {

// The first control of `page` that Tab reaches, shown and enabled; null when it has none yet.
QWidget* firstTabStop(QWidget* page) {
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

} // namespace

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
    // The keyboard on a control hidden, or on a page about to go, is the new top page's to take.
    const QWidget* focus = QApplication::focusWidget();
    bool focusLost = focus && !focus->isVisible();
    for (std::size_t i = keep; i < m_entries.size() && !focusLost; ++i)
        focusLost = focus && m_entries[i].widget && m_entries[i].widget->isAncestorOf(focus);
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
    QWidget* w = top();
    if (!w)
        return;
    m_layout->setCurrentWidget(w);
    // Else Qt leaves it on whatever came next in the focus chain, often out of view.
    if (focusLost && isVisible())
        if (QWidget* first = firstTabStop(w))
            first->setFocus(ui::OverlayHost::movedFocusReason(first));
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
