#pragma once

// The service day's departures: the plain list with its quay / gone / all filter on
// "/departures", and on "/sell" the counter-sale pick list of the departures still at the quay.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "features/departures/departure_visuals.h"

#include <optional>

#include <QPointer>

namespace ovra::ui {
class PageHeader;
class PageScroll;
class SegmentedBase;
} // namespace ovra::ui

namespace ovra::features {

class DeparturesPanel;

class DeparturesScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    enum class Filter { loading, gone, all };

    DeparturesScreen(state::ProviderScope& scope, bool sellMode, QWidget* parent = nullptr);

    bool sellMode() const { return m_sellMode; }
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    // The filter in force: at the quay in sell mode, else the chosen one.
    Filter effectiveFilter() const { return m_sellMode ? Filter::loading : m_filter; }
    static bool passes(const Departure& d, Filter filter);

    ui::PageHeader* header() const { return m_header; }
    ui::SegmentedBase* filterControl() const { return m_segments; }
    DeparturesPanel* panel() const { return m_panel; }
    ui::PageScroll* page() const { return m_page; }

protected:
    void themeChanged() override { render(); }

private:
    void agentChanged();
    void render();
    void open(const Departure& d);
    void sell(const Departure& d);
    void go(const QString& location);
    bool sells() const;

    state::ProviderScope& m_scope;
    bool m_sellMode;
    Filter m_filter = Filter::loading;
    std::optional<Agent> m_agent;
    state::AsyncValue<QList<Departure>> m_value = state::AsyncValue<QList<Departure>>::loading();

    ui::PageScroll* m_page;
    QWidget* m_top;
    QWidget* m_bodyBox;
    QPointer<ui::PageHeader> m_header;
    QPointer<ui::SegmentedBase> m_segments;
    QPointer<DeparturesPanel> m_panel;
    QPointer<QWidget> m_error;
    // What the shown panel was made for: filter, empty control; a change makes a new panel.
    int m_panelKey = -1;
};

} // namespace ovra::features
