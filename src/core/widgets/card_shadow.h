#pragma once

#include <QWidget>

namespace ovra::ui {

// The light card shadow of a widget. A widget cannot paint outside itself, so the shadow is
// painted by the card's parent, under the card and after the parent's own painting; the
// card keeps its exact size in layouts. Follows the card when it moves, resizes, hides or
// changes parent.
class CardShadow {
public:
    // What the card paints inside its box: only with an opaque fill inside a 1 px outline
    // may the shadow under it be left out.
    enum class Inside { seeThrough, opaque };
    // Gives `card` the shadow of a rounded box of `radius` filling it, or filling `area` (in
    // the card's coordinates) when the box is only part of the widget.
    static void attach(QWidget* card, qreal radius, const QRect& area = QRect(),
                       Inside inside = Inside::seeThrough);
    static void detach(QWidget* card);
    static bool isAttached(const QWidget* card);
};

} // namespace ovra::ui
