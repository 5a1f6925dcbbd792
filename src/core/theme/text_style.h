#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace ovra::ui {

// One text style of the theme. Sizes, line heights and letter spacing are logical pixels;
// the line height is the box of one line, the glyphs centred in it.
struct TextStyle {
    qreal size = 14;
    int weight = 400;
    qreal lineHeight = 20;
    qreal letterSpacing = 0;
    QColor color;
    // Tabular figures: every digit one width, so columns of figures line up.
    bool tabular = false;

    // The font of this style (family "Inter", or its tabular twin).
    QFont font() const;

    TextStyle withColor(const QColor& c) const;
    TextStyle withWeight(int w) const;
    TextStyle withSize(qreal s) const;
    TextStyle withLineHeight(qreal h) const;
    TextStyle withLetterSpacing(qreal ls) const;

    bool operator==(const TextStyle&) const = default;
};

// The text styles of the theme, one per slot the application uses.
struct TextStyles {
    TextStyle displaySmall;
    TextStyle headlineMedium;
    TextStyle headlineSmall;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle titleSmall;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
    TextStyle labelSmall;

    bool operator==(const TextStyles&) const = default;
};

struct Tnum {
    // A copy of the style with tabular figures as its one font feature. Qt 6.4 cannot switch
    // OpenType features per font, so this selects the twin family whose default digits are
    // the tabular ones.
    static TextStyle tnum(const TextStyle& style);
};

// Font families of the bundled fonts.
QString textFamily();
QString tabularFamily();

} // namespace ovra::ui
