/*
 * Gives a widget one margin-free slot whose content is swapped whole, with a record of what kind
 * of content it holds.
 */
#include "core/widgets/async_body.h"

#include "core/widgets/page.h"

namespace ovra::ui {

AsyncBodyBase::AsyncBodyBase(QWidget* parent)
    : ThemedWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// A null `w` empties the slot. The widget already shown must not be passed again, since it is
// retired first.
void AsyncBodyBase::show(QWidget* w, Shown what) {
    if (m_current) {
        m_layout->removeWidget(m_current);
        retireWidget(m_current);
    }
    m_current = w;
    m_shown = what;
    if (w)
        m_layout->addWidget(w);
}

} // namespace ovra::ui
