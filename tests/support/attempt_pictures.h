#pragma once

// Pictures of a window while it holds an operation the server has not confirmed, at the
// narrowest and a wide desk width, in both themes.

#include "core/theme/app_context.h"
#include "support/run.h"

#include <QDir>
#include <QSize>
#include <QString>
#include <QWidget>

namespace ovra::test {

// Saves "<base>-<360|1280>-<light|dark>.png"; the window gets back its size and the light
// theme after.
inline void shootPending(QWidget* window, const QString& base) {
    auto& themes = ui::ThemeController::instance();
    const QSize size = window->size();
    for (const int width : {360, 1280}) {
        window->resize(width, size.height());
        drainEvents(10);
        for (const ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
            themes.setBrightness(b);
            drainEvents(5);
            const QString name = QStringLiteral("%1-%2-%3.png")
                                     .arg(base, QString::number(width),
                                          b == ui::Brightness::dark ? QStringLiteral("dark")
                                                                    : QStringLiteral("light"));
            window->grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(name));
        }
    }
    themes.setBrightness(ui::Brightness::light);
    window->resize(size);
    drainEvents(10);
}

} // namespace ovra::test
