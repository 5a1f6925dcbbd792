#pragma once

// "/control": the open departures of the service day, to pick the coach whose door the
// controller stands at.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"

#include <QPointer>

namespace ovra::ui {
class PageScroll;
class PageHeader;
} // namespace ovra::ui

namespace ovra::features {

class DeparturesPanel;

class ControlPickScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit ControlPickScreen(state::ProviderScope& scope, QWidget* parent = nullptr);
    DeparturesPanel* panel() const { return m_panel; }
    ui::PageHeader* header() const { return m_header; }

protected:
    void themeChanged() override;

private:
    void render();

    state::ProviderScope& m_scope;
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
