#include "core/theme/tone.h"

#include "core/theme/app_context.h"

namespace ovra::ui {

QColor ToneX::fg(const AppColors& c, Tone tone) {
    switch (tone) {
    case Tone::neutral:
        return c.textSecondary;
    case Tone::brand:
        return c.brandFg;
    case Tone::success:
        return c.successFg;
    case Tone::warning:
        return c.warningFg;
    case Tone::danger:
        return c.dangerFg;
    case Tone::info:
        return c.infoFg;
    }
    return c.textSecondary;
}

QColor ToneX::bg(const AppColors& c, Tone tone) {
    switch (tone) {
    case Tone::neutral:
        return c.surfaceMuted;
    case Tone::brand:
        return c.brandBg;
    case Tone::success:
        return c.successBg;
    case Tone::warning:
        return c.warningBg;
    case Tone::danger:
        return c.dangerBg;
    case Tone::info:
        return c.infoBg;
    }
    return c.surfaceMuted;
}

QColor ToneX::line(const AppColors& c, Tone tone) {
    switch (tone) {
    case Tone::neutral:
        return c.border;
    case Tone::brand:
        return fixed::brandLine(); // the same in both themes
    case Tone::success:
        return c.successLine;
    case Tone::warning:
        return c.warningLine;
    case Tone::danger:
        return c.dangerLine;
    case Tone::info:
        return c.infoLine;
    }
    return c.border;
}

QColor ToneX::fg(const QWidget* context, Tone tone) {
    return fg(AppContext(context).c(), tone);
}
QColor ToneX::bg(const QWidget* context, Tone tone) {
    return bg(AppContext(context).c(), tone);
}
QColor ToneX::line(const QWidget* context, Tone tone) {
    return line(AppContext(context).c(), tone);
}

} // namespace ovra::ui
