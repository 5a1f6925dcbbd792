/*
 * Derives a complete theme from a brightness and a compact flag. buildTheme picks the light or
 * dark palette, then fills the colour scheme, the text styles and the control metrics from it.
 * AppTheme::palette later translates the stored colours into Qt's roles for native widgets.
 * layoutSizeFor stands apart: it classifies a width, and the caller decides what that means for
 * the compact flag.
 */
#include "core/theme/theme.h"

namespace ovra::ui {

// Tests the larger threshold first, since a width of 1200 passes both. Bounds belong to the wider
// class: 720 is medium, 719.5 compact.
LayoutSize layoutSizeFor(qreal w) {
    // Written as positive tests so that NaN falls through to compact.
    if (w >= kExpandedFrom)
        return LayoutSize::expanded;
    if (w >= kMediumFrom)
        return LayoutSize::medium;
    return LayoutSize::compact;
}

namespace {

// `k` adds a pixel to some slots in the compact theme: bodyMedium goes from 14 on a 20 line to 15
// on 22, titleSmall from 14 on 20 to 15 on 21. The slots without `k` are the same in both layouts.
TextStyles textStyles(const AppColors& c, bool compact) {
    const qreal k = compact ? 1 : 0;
    auto style = [](qreal size, int weight, qreal lineHeight, qreal spacing, QColor color) {
        return TextStyle{size, weight, lineHeight, spacing, color, false};
    };
    return TextStyles{
        .displaySmall = style(30, 600, 38, -0.6, c.text),
        .headlineMedium = style(24 + k, 600, 32, -0.4, c.text),
        .headlineSmall = style(20, 600, 30, -0.2, c.text),
        .titleLarge = style(18, 600, 28, 0, c.text),
        .titleMedium = style(16, 600, 24, 0, c.text),
        .titleSmall = style(14 + k, 600, 20 + k, 0, c.text),
        .bodyLarge = style(16, 400, 24, 0, c.textSecondary),
        .bodyMedium = style(14 + k, 400, 20 + 2 * k, 0, c.text),
        .bodySmall = style(12 + k, 400, 18, 0, c.textMuted),
        .labelLarge = style(14 + k, 600, 20, 0, c.text),
        .labelMedium = style(14, 500, 20, 0, c.textSecondary),
        .labelSmall = style(12, 500, 18, 0.1, c.textMuted),
    };
}

// Several roles share one palette colour, such as the primary and secondary containers, so
// changing that colour moves them together. Text on primary and error stays white in both themes,
// while text on secondary takes the surface colour, which follows the palette.
ColorScheme colorScheme(const AppColors& c) {
    const QColor white(Qt::white);
    return ColorScheme{
        .primary = c.brand,
        .onPrimary = white,
        .secondary = c.textSecondary,
        .onSecondary = c.surface,
        .error = c.dangerFg,
        .onError = white,
        .surface = c.surface,
        .onSurface = c.text,
        .primaryContainer = c.brandBg,
        .onPrimaryContainer = c.brandFg,
        .secondaryContainer = c.brandBg,
        .onSecondaryContainer = c.brandFg,
        .surfaceContainerLowest = c.bg,
        .surfaceContainerLow = c.surfaceSubtle,
        .surfaceContainer = c.surface,
        .surfaceContainerHigh = c.surface,
        .surfaceContainerHighest = c.surfaceMuted,
        .onSurfaceVariant = c.textSecondary,
        .outline = c.borderStrong,
        .outlineVariant = c.border,
        .shadow = fixed::shadow(),
    };
}

} // namespace

// Brightness selects colours and the compact flag selects sizes; neither affects the other's
// fields.
AppTheme buildTheme(Brightness brightness, bool compact) {
    const bool dark = brightness == Brightness::dark;
    const AppColors& c = dark ? AppColors::dark() : AppColors::light();
    AppTheme t;
    t.brightness = brightness;
    t.compact = compact;
    t.colors = c;
    t.scheme = colorScheme(c);
    t.text = textStyles(c, compact);
    t.controlHeight = compact ? 48 : 40;
    t.fieldPaddingV = compact ? 14 : 11;
    // In the compact theme the optional stays empty, so users of the width must handle its
    // absence.
    if (!compact)
        t.snackBarWidth = metrics::snackBarWidth;
    t.snackBarBg = dark ? fixed::snackBarDark() : fixed::snackBarLight();
    t.hoverColor = c.surfaceMuted;
    t.focusColor = c.brandBg;
    // fromRgba keeps the alpha in the top byte, where QColor's QRgb constructor would drop it:
    // 0x40 is about 25 % opaque, 0x66 is 40 %.
    t.splashColor = dark ? QColor::fromRgba(0x40CCCCCC) : QColor::fromRgba(0x66C8C8C8);
    return t;
}

QPalette AppTheme::palette() const {
    const AppColors& c = colors;
    QPalette p;
    // Each group is set explicitly. The disabled one differs in its three text roles, WindowText,
    // Text and ButtonText, which turn muted; backgrounds and borders stay the same.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, c.bg);
        p.setColor(g, QPalette::WindowText, disabled ? c.textMuted : c.text);
        p.setColor(g, QPalette::Base, c.surface);
        p.setColor(g, QPalette::AlternateBase, c.surfaceSubtle);
        p.setColor(g, QPalette::Text, disabled ? c.textMuted : c.text);
        p.setColor(g, QPalette::PlaceholderText, c.textMuted);
        p.setColor(g, QPalette::Button, c.surface);
        p.setColor(g, QPalette::ButtonText, disabled ? c.textMuted : c.text);
        p.setColor(g, QPalette::BrightText, Qt::white);
        // A copy, so lowering the alpha leaves the theme's brand colour intact. At 40 % the
        // background shows through the selection, and the selected text keeps the normal text
        // colour below.
        QColor selection = c.brand;
        selection.setAlphaF(0.4);
        p.setColor(g, QPalette::Highlight, selection);
        p.setColor(g, QPalette::HighlightedText, c.text);
        p.setColor(g, QPalette::ToolTipBase, fixed::tooltipBg());
        p.setColor(g, QPalette::ToolTipText, Qt::white);
        p.setColor(g, QPalette::Link, c.brandFg);
        p.setColor(g, QPalette::Light, c.surface);
        p.setColor(g, QPalette::Midlight, c.border);
        p.setColor(g, QPalette::Mid, c.borderStrong);
        p.setColor(g, QPalette::Dark, c.borderStrong);
        p.setColor(g, QPalette::Shadow, fixed::shadow());
    }
    return p;
}

} // namespace ovra::ui
