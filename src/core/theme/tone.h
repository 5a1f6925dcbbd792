#pragma once

#include "core/theme/app_colors.h"

class QWidget;

namespace ovra::ui {

// The colour role of a badge, icon tile, alert, sheet header or meter.
enum class Tone { neutral, brand, success, warning, danger, info };

// The three colours of a tone in a palette: foreground (text, dot, icon), fill and border.
struct ToneColors {
    static QColor fg(const AppColors& c, Tone tone);
    static QColor bg(const AppColors& c, Tone tone);
    static QColor line(const AppColors& c, Tone tone);
    // The same, in the palette of the widget's theme.
    static QColor fg(const QWidget* context, Tone tone);
    static QColor bg(const QWidget* context, Tone tone);
    static QColor line(const QWidget* context, Tone tone);
};

} // namespace ovra::ui
