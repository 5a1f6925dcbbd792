#pragma once

#include "core/theme/app_colors.h"
#include "core/theme/text_style.h"

#include <optional>

class QWidget;

namespace ovra::ui {

// The slots of the theme's text styles.
enum class TextRole {
    displaySmall,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

const TextStyle& styleOf(const TextStyles& styles, TextRole role);

// A text style named by its theme slot and its changes, resolved against the theme in force
// each time, so that text follows theme and layout-class changes.
class TextSpec {
public:
    TextSpec(TextRole role = TextRole::bodyMedium)
        : m_role(role) {}

    TextSpec color(QColor AppColors::*role) const;
    TextSpec color(const QColor& fixedColor) const;
    TextSpec weight(int w) const;
    TextSpec size(qreal s) const;
    TextSpec lineHeight(qreal h) const;
    TextSpec letterSpacing(qreal ls) const;
    TextSpec tnum(bool on = true) const;

    TextRole role() const { return m_role; }
    TextStyle resolve(const AppColors& colors, const TextStyles& styles) const;
    TextStyle resolve(const QWidget* context) const;

    bool operator==(const TextSpec&) const = default;

private:
    TextRole m_role;
    QColor AppColors::*m_colorRole = nullptr;
    std::optional<QColor> m_color;
    std::optional<int> m_weight;
    std::optional<qreal> m_size;
    std::optional<qreal> m_lineHeight;
    std::optional<qreal> m_letterSpacing;
    bool m_tnum = false;
};

} // namespace ovra::ui
