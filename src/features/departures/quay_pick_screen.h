#pragma once

// The open departures of the service day, one of which the agent opens to work at its coach:
// the hold loads it, the controller checks its boarding.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "features/departures/departure_visuals.h"

#include <functional>

#include <QPointer>

namespace ovra::ui {
class PageScroll;
class PageHeader;
} // namespace ovra::ui

namespace ovra::features {

class QuayPickScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Options {
        QString objectName;
        QString title;
        QString subtitle;
        // The location of the picked departure's own screen.
        std::function<QString(const QString& departureId)> open;
    };
    QuayPickScreen(state::ProviderScope& scope, Options options, QWidget* parent = nullptr);
    DeparturesPanel* panel() const { return m_panel; }
    ui::PageHeader* header() const { return m_header; }
    ui::PageScroll* page() const { return m_page; }

protected:
    void themeChanged() override;

private:
    void render();

    state::ProviderScope& m_scope;
    std::function<QString(const QString&)> m_open;
    state::AsyncValue<QList<Departure>> m_value = state::AsyncValue<QList<Departure>>::loading();
    ui::PageScroll* m_page;
    ui::PageHeader* m_header;
    QWidget* m_gap;
    QWidget* m_body;
    QPointer<DeparturesPanel> m_panel;
    QPointer<QWidget> m_error;
    int m_panelKey = -1;
};

} // namespace ovra::features
