#pragma once

// What every screen must hold at each window width: its main action in view, no text cut to
// nothing or pushed past the window's edge.

#include "core/theme/app_colors.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/rich_label.h"

#include <algorithm>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <QWidget>

namespace ovra::test {

// The window widths a screen is checked at, from the narrowest compact one to a wide desk.
inline constexpr int kCheckedWidths[] = {360, 720, 900, 1280, 1440};

// "@2x" in the names of pictures taken at 200 % (QT_SCALE_FACTOR=2), so that a run at that
// scale keeps the pictures of the run at 100 %.
inline QString pixelRatioSuffix() {
    return qGuiApp && qGuiApp->devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
}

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

// Whether `r` (in `w`'s coordinates) is left whole by every ancestor's clip up to the window:
// in view, not cut by a scroll area's viewport nor by a parent shorter than its child.
inline bool uncut(QWidget* w, QRect r) {
    for (QWidget* cur = w; cur; cur = cur->parentWidget()) {
        if (!cur->isVisible() || !cur->rect().contains(r))
            return false;
        if (cur->isWindow())
            return true;
        r.translate(cur->pos());
    }
    return false;
}
inline bool uncut(QWidget* w) {
    return uncut(w, w->rect());
}

// Whether `w` is shown and lies wholly inside its window.
inline bool wholeInView(QWidget* w) {
    QWidget* window = w->window();
    if (!w->isVisibleTo(window))
        return false;
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    return window->rect().contains(r);
}

// Whether `w` is shown and its whole width is in view: inside the window and left whole
// sideways by every ancestor's clip (a board scrolled sideways hides its last columns). Rows
// further down a page that scrolls are in view once scrolled to, and count as in view.
inline bool inViewAcross(QWidget* w) {
    QWidget* window = w->window();
    if (!w->isVisibleTo(window))
        return false;
    int left = 0;
    int right = w->width();
    for (QWidget* cur = w; cur; cur = cur->parentWidget()) {
        if (left < 0 || right > cur->width())
            return false;
        if (cur->isWindow())
            return true;
        left += cur->x();
        right += cur->x();
    }
    return false;
}

// The pixels of `w`, as it paints itself now, in the colour of the keyboard's focus ring: a
// control the keyboard is on shows a ring of them all around (some two pixels wide), where a
// hover tint shows none.
inline int focusRingPixels(QWidget* w) {
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor ring = ui::fixed::focusRing();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = QColor::fromRgba(shot.pixel(x, y));
            if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
                    std::abs(c.blue() - ring.blue()) <
                48)
                ++n;
        }
    return n;
}

// Whether `w` shows the keyboard's focus as a ring: its colour along most of its outline.
inline bool showsFocusRing(QWidget* w) {
    const QSize logical = w->size();
    const qreal ratio = w->devicePixelRatioF();
    return focusRingPixels(w) >= int((logical.width() + logical.height()) * ratio * ratio);
}

// The cells of `grid` in `columns` that their column cuts: a text (either line) or a badge
// wider than its column's width at the grid's width, or a control given less than it asks.
inline QStringList cellsCut(const ui::DataGrid* grid, const QList<int>& columns) {
    QStringList out;
    const ui::AppContext ctx(grid);
    const auto spans = grid->columnSpans(grid->width());
    for (const ui::TRow& row : grid->rows())
        for (int c : columns) {
            if (c >= row.cells.size() || c >= int(spans.size()))
                continue;
            qreal room = spans[std::size_t(c)].second;
            const ui::Cell& cell = row.cells[c];
            QString text;
            qreal need = 0;
            if (const auto* t = std::get_if<ui::CellText>(&cell)) {
                ui::TextStyle main = ctx.text().bodyMedium.withWeight(t->strong ? 500 : 400);
                if (t->tnum)
                    main = ui::Tnum::tnum(main);
                text = t->text;
                need = std::max(ui::textWidth(t->text, main),
                                ui::textWidth(t->sub, ctx.text().bodySmall));
            } else if (const auto* b = std::get_if<ui::CellBadge>(&cell)) {
                text = b->label;
                need = ui::StatusBadge::widthAround(
                    ui::textWidth(b->label, ui::StatusBadge::labelStyle()), b->dot);
            } else if (auto* const* w = std::get_if<QWidget*>(&cell); w && *w) {
                text = QString::fromLatin1((*w)->metaObject()->className());
                if (const auto* label = qobject_cast<const ui::RichLabel*>(*w))
                    text = label->text();
                need = (*w)->sizeHint().width();
                // What it was given, as placed by the grid.
                if ((*w)->width() < need)
                    room = 0;
            }
            if (room + 0.5 < need)
                out.append(text);
        }
    return out;
}

// The width of the narrowest column of `grid` at its width: a column squeezed to a few letters
// says nothing of its rows.
inline qreal narrowestColumn(const ui::DataGrid* grid) {
    qreal out = grid->width();
    for (const auto& [x, width] : grid->columnSpans(grid->width()))
        out = std::min(out, width);
    return out;
}

} // namespace ovra::test
