#pragma once

// Checks of a lazy column as the agent sees it: each row built where its measured height puts
// it, and the scroll that holds it moved the way a finger or a wheel would.

#include "core/widgets/data_grid.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/scroll.h"
#include "support/run.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace ovra::test {

// Every row built sits at its top, as tall as it measures at the list's width, and the next
// row starts a hairline below it.
inline bool rowsInPlace(ui::LazyColumn* rows) {
    for (const int row : rows->builtRows()) {
        QWidget* w = rows->builtWidget(row);
        const int top = rows->rowTop(row);
        const int next = rows->rowTop(row + 1);
        const int gap = row + 1 < rows->count() ? 1 : 0;
        if (w->geometry() != QRect(0, top, rows->width(), next - top - gap) ||
            w->height() != ui::heightAt(w, rows->width()))
            return false;
    }
    return true;
}

// Scrolls to `value` and lets the rows come and the layout settle.
inline void scrollSettled(QScrollBar* bar, int value) {
    bar->setValue(value);
    drainEvents(5);
}

// Pictures of the window in the light theme and in the dark one, named `name`-light and
// `name`-dark; the light theme is in force again after.
template <class Frame>
void shootBothThemes(Frame& frame, const QString& name) {
    auto& themes = ui::ThemeController::instance();
    for (const ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
        themes.setBrightness(b);
        drainEvents(5);
        frame.shoot(frame.window.get(),
                    name + (b == ui::Brightness::dark ? QStringLiteral("-dark")
                                                      : QStringLiteral("-light")));
    }
    themes.setBrightness(ui::Brightness::light);
    drainEvents(5);
}

// Each desk width, the window `height` high, in the light theme and the dark one: `check` is
// called with a name for the picture ("720-dark", and "@2x" at 200 %) once each has settled.
// The light theme is in force again after.
template <class Frame, class Check>
void atEachWidthInBothThemes(Frame& frame, int height, Check check) {
    auto& themes = ui::ThemeController::instance();
    for (const int width : kCheckedWidths) {
        frame.resizeTo({width, height});
        for (const ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
            const QString name =
                QString::number(width) +
                (b == ui::Brightness::dark ? QStringLiteral("-dark") : QStringLiteral("-light")) +
                pixelRatioSuffix();
            SCOPED_TRACE(name.toStdString());
            themes.setBrightness(b);
            drainEvents(5);
            check(name);
        }
    }
    themes.setBrightness(ui::Brightness::light);
    drainEvents(5);
}

// A page of a long list as the agent reads it: its search in view, no text cut, each column of
// its table (if any) wider than a few letters, and the rows of its lazy list (if any) in place.
inline void expectPageReadsWhole(QWidget* search, QWidget* page, ui::LazyColumn* rows) {
    EXPECT_TRUE(uncut(search));
    EXPECT_EQ(textsCutOff(page->window()), QStringList());
    if (auto* grid = page->findChild<ui::DataGrid*>()) {
        EXPECT_GE(narrowestColumn(grid), 48);
    }
    if (rows) {
        EXPECT_TRUE(rowsInPlace(rows));
    }
}

// `w` is whole within the viewport of `area`.
inline bool inViewOf(QAbstractScrollArea* area, QWidget* w) {
    const QRect r(w->mapTo(area->viewport(), QPoint()), w->size());
    return area->viewport()->rect().contains(r);
}

} // namespace ovra::test
