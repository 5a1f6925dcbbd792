/*
 * Fixes the widget's short side to one pixel at construction, then fills its whole rectangle with
 * the theme's border colour.
 */
#include "core/widgets/divider.h"

#include <QPainter>

namespace ovra::ui {

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : ThemedWidget(parent)
    , m_orientation(orientation) {
    if (orientation == Qt::Horizontal) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(1);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(1);
    }
}

QSize Divider::sizeHint() const {
    return {1, 1}; // a hairline either way; the layout stretches the long side
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is looked up at paint time; none is kept in the widget.
    p.fillRect(rect(), AppContext(this).colors().border);
}

} // namespace ovra::ui
