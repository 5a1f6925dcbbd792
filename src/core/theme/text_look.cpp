/*
 * Builds text styles from a theme slot plus optional overrides. Each setter copies the look,
 * changes the copy and returns it, so calls chain and a shared look is never altered. Nothing is
 * looked up until resolve, which takes the slot's style from the theme it is given and lays the
 * overrides over it. The same look can therefore give different results under different themes.
 */
#include "core/theme/text_look.h"

#include "core/theme/app_context.h"

namespace ovra::ui {

const TextStyle& styleOf(const TextStyles& s, TextRole role) {
    switch (role) {
    case TextRole::displaySmall:
        return s.displaySmall;
    case TextRole::headlineMedium:
        return s.headlineMedium;
    case TextRole::headlineSmall:
        return s.headlineSmall;
    case TextRole::titleLarge:
        return s.titleLarge;
    case TextRole::titleMedium:
        return s.titleMedium;
    case TextRole::titleSmall:
        return s.titleSmall;
    case TextRole::bodyLarge:
        return s.bodyLarge;
    case TextRole::bodyMedium:
        return s.bodyMedium;
    case TextRole::bodySmall:
        return s.bodySmall;
    case TextRole::labelLarge:
        return s.labelLarge;
    case TextRole::labelMedium:
        return s.labelMedium;
    case TextRole::labelSmall:
        return s.labelSmall;
    }
    // Reached when `role` holds a value outside the enumerators.
    return s.bodyMedium;
}

// A palette role and a fixed colour exclude each other: each overload clears the other's field, so
// the last call wins. The role is a pointer to member, read from whichever palette resolve
// receives.
TextLook TextLook::color(QColor AppColors::*role) const {
    TextLook s = *this;
    s.m_colorRole = role;
    s.m_color.reset();
    return s;
}

TextLook TextLook::color(const QColor& fixedColor) const {
    TextLook s = *this;
    s.m_color = fixedColor;
    s.m_colorRole = nullptr;
    return s;
}

TextLook TextLook::weight(int w) const {
    TextLook s = *this;
    s.m_weight = w;
    return s;
}

TextLook TextLook::size(qreal v) const {
    TextLook s = *this;
    s.m_size = v;
    return s;
}

TextLook TextLook::lineHeight(qreal h) const {
    TextLook s = *this;
    s.m_lineHeight = h;
    return s;
}

TextLook TextLook::letterSpacing(qreal ls) const {
    TextLook s = *this;
    s.m_letterSpacing = ls;
    return s;
}

TextLook TextLook::tnum(bool on) const {
    TextLook s = *this;
    s.m_tnum = on;
    return s;
}

// Fields without an override keep the slot's values. The tests ask whether an override is present,
// not whether it is non-zero: letterSpacing(0) replaces a slot's -0.6.
TextStyle TextLook::resolve(const AppColors& colors, const TextStyles& styles) const {
    TextStyle st = styleOf(styles, m_role);
    if (m_colorRole)
        st.color = colors.*m_colorRole;
    else if (m_color)
        st.color = *m_color;
    if (m_weight)
        st.weight = *m_weight;
    if (m_size)
        st.size = *m_size;
    if (m_lineHeight)
        st.lineHeight = *m_lineHeight;
    if (m_letterSpacing)
        st.letterSpacing = *m_letterSpacing;
    // Can turn tabular figures on but not off: with the flag false, the slot's own setting stays.
    if (m_tnum)
        st = Tnum::tnum(st);
    return st;
}

TextStyle TextLook::resolve(const QWidget* context) const {
    const AppContext ctx(context);
    return resolve(ctx.colors(), ctx.text());
}

} // namespace ovra::ui
