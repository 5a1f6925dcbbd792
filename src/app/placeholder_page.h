#pragma once

#include "app/router.h"
#include "core/theme/app_context.h"

namespace ovra::app {

// The page of a location whose screen is not there yet: it names the screen and the
// location, nothing more.
class PlaceholderPage : public ui::ThemedWidget {
    Q_OBJECT
public:
    PlaceholderPage(QString title, QString location, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    const QString& location() const { return m_location; }

private:
    QString m_title;
    QString m_location;
};

// The factory of a placeholder titled `title`; it names the location with its parameters.
ScreenFactory placeholder(QString title, QString pattern);

} // namespace ovra::app
