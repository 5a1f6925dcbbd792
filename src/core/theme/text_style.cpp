/*
 * Turns a text style into a QFont and makes changed copies of styles. Tabular figures are chosen
 * through the font family, so the flag set by Tnum::tnum takes effect when font() picks the name.
 * Colour and line height have no place in the QFont; drawing and layout code must take them from
 * the style.
 */
#include "core/theme/text_style.h"

#include <cmath>

namespace ovra::ui {

QString textFamily() {
    return QStringLiteral("Inter");
}
QString tabularFamily() {
    return QStringLiteral("Inter Tnum");
}

QFont TextStyle::font() const {
    QFont f(tabular ? tabularFamily() : textFamily());
    // Rounds to whole pixels, 14.5 becoming 15, and keeps at least 1 because QFont rejects a pixel
    // size of zero or less.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setKerning(true);
    return f;
}

TextStyle TextStyle::withColor(const QColor& c) const {
    TextStyle s = *this;
    s.color = c;
    return s;
}

TextStyle TextStyle::withWeight(int w) const {
    TextStyle s = *this;
    s.weight = w;
    return s;
}

TextStyle TextStyle::withSize(qreal v) const {
    TextStyle s = *this;
    s.size = v;
    return s;
}

TextStyle TextStyle::withLineHeight(qreal h) const {
    TextStyle s = *this;
    s.lineHeight = h;
    return s;
}

TextStyle TextStyle::withLetterSpacing(qreal ls) const {
    TextStyle s = *this;
    s.letterSpacing = ls;
    return s;
}

TextStyle Tnum::tnum(const TextStyle& style) {
    TextStyle s = style;
    s.tabular = true;
    return s;
}

} // namespace ovra::ui
