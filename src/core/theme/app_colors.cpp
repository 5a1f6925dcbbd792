/*
 * Holds the light and dark palettes as two constant objects, each built on the first call of its
 * accessor and then returned by reference. Callers therefore share one instance per brightness.
 * The fields are filled by name with opaque colours.
 */
#include "core/theme/app_colors.h"

namespace ovra::ui {

namespace {
// Reads the number as alpha, red, green, blue and keeps the alpha: 0xFF8E1C62 gives alpha 255, red
// 142, green 28 and blue 98.
QColor c(QRgb argb) {
    return QColor::fromRgba(argb);
}
} // namespace

// Initialisers must follow the declaration order in AppColors, and a field left out would silently
// become an invalid QColor.
const AppColors& AppColors::light() {
    static const AppColors colors{
        .bg = c(0xFFF9FAFB),
        .surface = c(0xFFFFFFFF),
        .surfaceSubtle = c(0xFFF9FAFB),
        .surfaceMuted = c(0xFFF2F4F7),
        .border = c(0xFFEAECF0),
        .borderStrong = c(0xFFD0D5DD),
        .text = c(0xFF101828),
        .textSecondary = c(0xFF475467),
        .textMuted = c(0xFF667085),
        .brand = c(0xFF8E1C62),
        .brandHover = c(0xFF741550),
        .brandBg = c(0xFFFBEFF5),
        .brandFg = c(0xFF741550),
        .successFg = c(0xFF079455),
        .successBg = c(0xFFECFDF3),
        .successLine = c(0xFFABEFC6),
        .warningFg = c(0xFFDC6803),
        .warningBg = c(0xFFFFFAEB),
        .warningLine = c(0xFFFEDF89),
        .dangerFg = c(0xFFD92D20),
        .dangerBg = c(0xFFFEF3F2),
        .dangerLine = c(0xFFFECDCA),
        .infoFg = c(0xFF1570EF),
        .infoBg = c(0xFFEFF8FF),
        .infoLine = c(0xFFB2DDFF),
        .sidebarBg = c(0xFFFFFFFF),
        .seatFree = c(0xFFFFFFFF),
        .seatSold = c(0xFFF2F4F7),
    };
    return colors;
}

// Fields that match in the light palette may differ here: bg and surfaceSubtle are equal there but
// not in this one, so they are not interchangeable. In both palettes seatFree repeats surface and
// seatSold repeats surfaceMuted as separate literals.
const AppColors& AppColors::dark() {
    static const AppColors colors{
        .bg = c(0xFF0C111D),
        .surface = c(0xFF161B26),
        .surfaceSubtle = c(0xFF13161F),
        .surfaceMuted = c(0xFF1F242F),
        .border = c(0xFF333741),
        .borderStrong = c(0xFF475467),
        .text = c(0xFFF5F5F6),
        .textSecondary = c(0xFFCECFD2),
        .textMuted = c(0xFF94969C),
        .brand = c(0xFFA92D73),
        .brandHover = c(0xFFC5568F),
        .brandBg = c(0xFF2E1023),
        .brandFg = c(0xFFDD8AB6),
        .successFg = c(0xFF17B26A),
        .successBg = c(0xFF0B2A1C),
        .successLine = c(0xFF085D3A),
        .warningFg = c(0xFFF79009),
        .warningBg = c(0xFF2E1F06),
        .warningLine = c(0xFF93370D),
        .dangerFg = c(0xFFF04438),
        .dangerBg = c(0xFF2D1210),
        .dangerLine = c(0xFF912018),
        .infoFg = c(0xFF2E90FA),
        .infoBg = c(0xFF0B1F3A),
        .infoLine = c(0xFF194185),
        .sidebarBg = c(0xFF0C111D),
        .seatFree = c(0xFF161B26),
        .seatSold = c(0xFF1F242F),
    };
    return colors;
}

} // namespace ovra::ui
