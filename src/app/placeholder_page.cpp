/*
 * Shows a title, the concrete location and a "coming soon" notice, and makes the factory through
 * which a route builds that page.
 */
#include "app/placeholder_page.h"

#include "core/theme/icons.h"
#include "core/widgets/page.h"
#include "core/widgets/states.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::app {

PlaceholderPage::PlaceholderPage(QString title, QString location, QWidget* parent)
    : ui::ThemedWidget(parent)
    , m_title(std::move(title))
    , m_location(std::move(location)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reads the members, since the arguments were moved into them above.
    auto* header = new ui::PageHeader({.title = m_title, .subtitle = m_location});
    layout->addWidget(new ui::PageScroll(
        {.children = {header, new ui::EmptyState({.icon = icons::info,
                                                  .title = u"Écran à venir"_s,
                                                  .message = u"Cette page arrive bientôt."_s})}}));
}

ScreenFactory placeholder(QString title, QString pattern) {
    return [title = std::move(title), pattern = std::move(pattern)](
               state::ProviderScope&, const RouteParams& params) -> QWidget* {
        QStringList parts = pattern.split(u'/');
        // "/departures/:id/sell" with id "42" becomes "/departures/42/sell". The router has
        // already decoded the values, so the result is text to read; a missing parameter leaves an
        // empty segment.
        for (QString& part : parts)
            if (part.startsWith(u':'))
                part = params.value(part.mid(1));
        return new PlaceholderPage(title, parts.join(u'/'));
    };
}

} // namespace ovra::app
