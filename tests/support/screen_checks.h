#pragma once

// What every screen must hold at each window width: its main action in view, no text cut to
// nothing or pushed past the window's edge.

#include "core/widgets/rich_label.h"

#include <algorithm>

#include <QStringList>
#include <QWidget>

namespace ovra::test {

// The window widths a screen is checked at, from the narrowest compact one to a wide desk.
inline constexpr int kCheckedWidths[] = {360, 720, 900, 1280, 1440};

// The texts under `root` that show nothing of themselves (no room, or less than a few
// letters' width of a longer text) or that run past the window's right edge.
inline QStringList textsCutOff(QWidget* root) {
    QStringList out;
    QWidget* window = root->window();
    for (ui::RichLabel* l : root->findChildren<ui::RichLabel*>()) {
        if (!l->isVisibleTo(window) || l->text().trimmed().isEmpty())
            continue;
        const QRect r(l->mapTo(window, QPoint(0, 0)), l->size());
        const int needed = std::min(l->sizeHint().width(), 24);
        if (l->width() < needed || l->height() <= 0 || r.right() > window->width())
            out.append(l->text());
    }
    return out;
}

// Whether `w` is shown and lies wholly inside its window.
inline bool wholeInView(QWidget* w) {
    QWidget* window = w->window();
    if (!w->isVisibleTo(window))
        return false;
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    return window->rect().contains(r);
}

} // namespace ovra::test
