#pragma once

#include <QWidget>

namespace ovra::ui {

// The light card shadow of a widget. A widget cannot paint outside itself, so the shadow is
// painted by the card's parent, under the card and after the parent's own painting; the
// card keeps its exact size in layouts. Follows the card when it moves, resizes, hides or
// changes parent.
class CardShadow {
public:
    // Gives `card` the shadow of a rounded box of `radius` filling it.
    static void attach(QWidget* card, qreal radius);
    static void detach(QWidget* card);
    static bool isAttached(const QWidget* card);
};

} // namespace ovra::ui
