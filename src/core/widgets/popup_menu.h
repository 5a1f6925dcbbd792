#pragma once

#include "core/theme/text_spec.h"

#include <QMenu>

namespace ovra::ui {

// The theme's popup menu: `surface`, radius 10 with a 1 px `border` side, items in
// `bodyMedium` (or a given style). Styled from the theme of its owner each time it opens.
class PopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget* owner);
    void setItemSpec(const TextSpec& spec);
    // Re-reads the theme (done before every opening).
    void applyTheme();

private:
    QWidget* m_owner;
    TextSpec m_spec;
};

} // namespace ovra::ui
