#pragma once

// Layout shorthands the screens share.

#include <QVBoxLayout>

namespace ovra::ui {

// A column laid on `owner`, without margins.
inline QVBoxLayout* column(QWidget* owner, int spacing = 0) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace ovra::ui
