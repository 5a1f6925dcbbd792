/*
 * Maps a tone to its foreground, fill and border colours. The palette overloads hold the mapping,
 * and the widget overloads fetch the palette of the widget's theme and delegate to them. A new
 * tone needs a case in all three switches, or it silently takes the neutral colours.
 */
#include "core/theme/tone.h"

#include "core/theme/app_context.h"

namespace ovra::ui {

QColor ToneColors::fg(const AppColors& c, Tone tone) {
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
    // Has no `default` above, so compilers can warn about an unhandled tone; a value outside the
    // enum gets the neutral colour.
    return c.textSecondary;
}

QColor ToneColors::bg(const AppColors& c, Tone tone) {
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

QColor ToneColors::line(const AppColors& c, Tone tone) {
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

// The temporary AppContext lives until the full expression ends, so its colours remain valid
// during the inner call, and the result is returned by value.
QColor ToneColors::fg(const QWidget* context, Tone tone) {
    return fg(AppContext(context).colors(), tone);
}
QColor ToneColors::bg(const QWidget* context, Tone tone) {
    return bg(AppContext(context).colors(), tone);
}
QColor ToneColors::line(const QWidget* context, Tone tone) {
    return line(AppContext(context).colors(), tone);
}

} // namespace ovra::ui
