/*
 * Styles a QMenu from its owner's theme by building a style sheet, once on construction and again
 * on aboutToShow, so that a theme changed between two openings is picked up.
 */
#include "core/widgets/popup_menu.h"

#include "core/theme/app_context.h"
#include "core/theme/theme.h"

namespace ovra::ui {

PopupMenu::PopupMenu(QWidget* owner)
    : QMenu(owner)
    , m_owner(owner) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Lets the corners outside the rounded border show what is behind the menu.
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QMenu::aboutToShow, this, &PopupMenu::applyTheme);
    applyTheme();
}

void PopupMenu::setItemLook(const TextLook& look) {
    m_look = look;
    applyTheme();
}

void PopupMenu::applyTheme() {
    // A menu without an owner reads the theme through itself.
    const AppContext ctx(m_owner ? m_owner : this);
    const AppColors& c = ctx.colors();
    const TextStyle st = m_look.resolve(ctx.colors(), ctx.text());
    setFont(st.font());
    // The arguments fill %1 to %6 in order; %2, the border colour, also draws the separators.
    const QString css =
        QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %3px;"
                       " padding: 6px 0px; menu-scrollable: 1; }"
                       "QMenu::item { color: %4; background: transparent; padding: 14px 16px;"
                       " }"
                       "QMenu::item:selected { background: %5; }"
                       "QMenu::item:disabled { color: %6; }"
                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0px; }")
            .arg(c.surface.name(), c.border.name(), QString::number(int(metrics::menuRadius)),
                 st.color.name(), c.surfaceMuted.name(), c.textMuted.name());
    // Setting a style sheet makes Qt restyle the widget, so an unchanged one is skipped.
    if (css != styleSheet())
        setStyleSheet(css);
}

} // namespace ovra::ui
