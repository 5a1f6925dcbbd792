#pragma once

#include <QColor>

namespace ovra::ui {

// The palette every control and screen paints with. Exactly one light and one dark instance;
// the compact theme shares them.
struct AppColors {
    QColor bg;            // page background
    QColor surface;       // cards, sheets, dialogs, fields
    QColor surfaceSubtle; // hovered outlined button, table header, key fill, code chip
    QColor surfaceMuted;  // selected segment, skeleton, meter track, disabled filled button
    QColor border;        // hairlines, dividers, card borders
    QColor borderStrong;  // control and field borders
    QColor text;          // primary text
    QColor textSecondary; // secondary text, neutral tone
    QColor textMuted;     // muted text and icons
    QColor brand;         // primary actions
    QColor brandHover;    // hovered filled button
    QColor brandBg;       // brand tint
    QColor brandFg;       // brand text on a tint
    QColor successFg;
    QColor successBg;
    QColor successLine;
    QColor warningFg;
    QColor warningBg;
    QColor warningLine;
    QColor dangerFg; // also the theme's error colour
    QColor dangerBg;
    QColor dangerLine;
    QColor infoFg;
    QColor infoBg;
    QColor infoLine;
    QColor sidebarBg; // sidebar and rail of the navigation shell
    QColor seatFree;  // free seat on the seat map
    QColor seatSold;  // sold seat on the seat map

    static const AppColors& light();
    static const AppColors& dark();

    bool operator==(const AppColors&) const = default;
};

// Colours that do not follow the brightness.
namespace fixed {
inline QColor focusRing() {
    return QColor::fromRgba(0xFFC5568F);
} // text fields, current PIN box
inline QColor errorRing() {
    return QColor::fromRgba(0xFFF04438);
} // text fields in error
inline QColor brandLine() {
    return QColor::fromRgba(0xFFEDB9D5);
} // border of the brand tone
inline QColor toastSuccess() {
    return QColor::fromRgba(0xFF17B26A);
}
inline QColor toastError() {
    return QColor::fromRgba(0xFFF04438);
}
// The information mark of a toast that is neither a success nor an error: a light grey that
// reads on both snack-bar backgrounds without taking a tone's meaning.
inline QColor toastNeutral() {
    return QColor::fromRgba(0xFFD0D5DD);
}
inline QColor snackBarLight() {
    return QColor::fromRgba(0xFF101828);
}
inline QColor snackBarDark() {
    return QColor::fromRgba(0xFF1F242F);
}
inline QColor tooltipBg() {
    return QColor::fromRgba(0xFF101828);
}
inline QColor shadow() {
    return QColor::fromRgba(0xFF101828);
}
// The light card shadow of panels, neutral icon tiles, segmented pickers, PIN boxes and the
// brand emblem: this colour, 1 px down, blur 2, no spread.
inline QColor cardShadow() {
    return QColor::fromRgba(0x0D101828);
}
inline QColor brandGradientStart() {
    return QColor::fromRgba(0xFFA92D73);
}
inline QColor brandGradientEnd() {
    return QColor::fromRgba(0xFF741550);
}
} // namespace fixed

} // namespace ovra::ui
