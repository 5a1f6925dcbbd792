#pragma once

// Pictures of a page reached through the route table, at the widths a rebuilt screen is
// compared at, in both themes: "<base>-<light|dark>-<width>.png" in the test output folder.

#include "core/theme/app_context.h"
#include "support/app_frame.h"

#include <functional>

namespace ovra::test {

inline constexpr int kPictureWidths[] = {360, 720, 1100, 1440};

// `open` brings the page up in `f` and returns it once it shows what is to be seen (null when
// it did not come).
inline void shootRoute(AppFrame& f, const QString& base, const std::function<QWidget*()>& open,
                       int height = 1600) {
    const ui::Brightness before = ui::ThemeController::instance().brightness();
    for (const ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
        ui::ThemeController::instance().setBrightness(b);
        for (const int width : kPictureWidths) {
            f.resizeTo({width, height});
            QWidget* page = open();
            ASSERT_NE(page, nullptr) << base.toStdString() << " " << width;
            drainEvents(10);
            f.shoot(f.window.get(), QStringLiteral("%1-%2-%3")
                                        .arg(base, b == ui::Brightness::dark ? u"dark" : u"light",
                                             QString::number(width)));
        }
    }
    ui::ThemeController::instance().setBrightness(before);
}

} // namespace ovra::test
