#pragma once

#include "core/theme/app_colors.h"
#include "core/theme/text_style.h"

#include <optional>

#include <QPalette>

namespace ovra::ui {

enum class Brightness { light, dark };

// The window-width class.
enum class LayoutSize { compact, medium, expanded };

inline constexpr qreal kMediumFrom = 720;    // narrower windows are compact
inline constexpr qreal kExpandedFrom = 1100; // from here on, expanded

// The class of a window `logicalWidth` wide. A width that is not a number is compact.
LayoutSize layoutSizeFor(qreal logicalWidth);

// The toolkit-level colour roles, derived from the palette.
struct ColorScheme {
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor primaryContainer, onPrimaryContainer;
    QColor secondaryContainer, onSecondaryContainer;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline, outlineVariant;
    QColor shadow;
    bool operator==(const ColorScheme&) const = default;
};

// One complete theme: palette, text styles and the control metrics that depend on the
// compact flag. Built by buildTheme; immutable.
struct AppTheme {
    Brightness brightness = Brightness::light;
    bool compact = false;
    AppColors colors;
    ColorScheme scheme;
    TextStyles text;

    qreal controlHeight = 40;           // buttons and fields: 48 compact, else 40
    qreal fieldPaddingV = 11;           // text field content padding: 14 compact, else 11
    std::optional<qreal> snackBarWidth; // 420, or none in the compact theme
    QColor snackBarBg;
    QColor hoverColor;  // surfaceMuted
    QColor focusColor;  // brandBg
    QColor splashColor; // ink ripple of rows and cards

    // The colours of Qt's own widgets (scroll bars, line edits, selections) in this theme.
    QPalette palette() const;
};

AppTheme buildTheme(Brightness brightness, bool compact = false);

// Fixed metrics of the controls, the same in every theme.
namespace metrics {
inline constexpr qreal controlRadius = 8;   // buttons, fields, icon buttons
inline constexpr qreal buttonMinWidth = 64; // filled and outlined buttons
inline constexpr qreal textButtonMinWidth = 40;
inline constexpr qreal filledPaddingH = 16;
inline constexpr qreal outlinedPaddingH = 14;
inline constexpr qreal textButtonPaddingH = 12;
inline constexpr qreal buttonIconSize = 18;
inline constexpr qreal buttonIconGap = 8;
inline constexpr qreal iconButtonSize = 40;
inline constexpr qreal compactIconButtonSize = 32;
inline constexpr qreal iconButtonIcon = 20;
inline constexpr qreal fieldPaddingH = 14;
inline constexpr qreal fieldPrefixMinWidth = 40;
inline constexpr qreal fieldPrefixMinHeight = 20;
inline constexpr qreal fieldFocusWidth = 1.5;
// The ring of a choice (a row, a chip) that has the keyboard, in the fixed focus colour.
inline constexpr qreal focusRingWidth = 2;
inline constexpr qreal checkBoxRadius = 4;
inline constexpr qreal dialogRadius = 16;
inline constexpr qreal sheetRadius = 16;
inline constexpr qreal snackBarRadius = 10;
inline constexpr qreal snackBarWidth = 420;
inline constexpr qreal tooltipRadius = 8;
inline constexpr int tooltipDelayMs = 400;
inline constexpr qreal menuRadius = 10;
inline constexpr qreal bottomNavHeight = 68;
inline constexpr qreal bottomNavIcon = 22;
inline constexpr qreal bottomNavLabel = 12;
inline constexpr qreal iconSize = 20;
inline constexpr qreal dividerThickness = 1;
// The light card shadow: offset and blur radius.
inline constexpr qreal cardShadowDy = 1;
inline constexpr qreal cardShadowBlur = 2;
} // namespace metrics

// The spacing scale: the gaps between the items of a layout and the insets of its boxes, in
// pixels, on a grid of four. A layout takes its steps from here; a gap off the grid (the 2 or 6
// between the lines of a text block) stays a number where it is used.
namespace space {
inline constexpr int xs = 4;
inline constexpr int sm = 8;
inline constexpr int md = 12;
inline constexpr int lg = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
} // namespace space

} // namespace ovra::ui
