#include "core/locations.h"
#include "core/navigator.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/hold/hold_screen.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

HoldPickScreen::HoldPickScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"holdPickScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(20);
    col->addWidget(new PageHeader(
        {.title = u"Bagages & fret"_s, .subtitle = u"Choisissez le car en chargement."_s}));
    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_body);
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [this]() -> QCoro::Task<> {
                                 m_scope.invalidate(departuresProvider);
                                 try {
                                     co_await m_scope.future(departuresProvider);
                                 } catch (...) {
                                     // The failure shows on the page; the pull just ends.
                                 }
                             }},
                            this);
    outer->addWidget(m_page);
    m_value =
        scope.watch(this, departuresProvider, [this](const state::AsyncValue<QList<Departure>>& v) {
            m_value = v;
            render();
        });
    render();
}

void HoldPickScreen::render() {
    auto* body = static_cast<QVBoxLayout*>(m_body->layout());
    const auto drop = [](auto& slot) {
        if (slot) {
            slot->hide();
            slot->deleteLater();
        }
        slot = nullptr;
    };
    // Nothing at hand and the read failed: the failure and a retry, not an empty quay.
    if (m_value.hasError() && !m_value.hasValue() && !m_value.isLoading()) {
        if (m_error)
            return;
        drop(m_panel);
        m_panelKey = -1;
        auto* failed = new Panel({.child = new ErrorState(m_value.error(), [this] {
                                      m_scope.invalidate(departuresProvider);
                                  })});
        failed->setObjectName(u"holdPickError"_s);
        m_error = failed;
        body->addWidget(failed);
        return;
    }
    drop(m_error);

    QList<Departure> open;
    if (m_value.hasValue())
        for (const Departure& d : m_value.value())
            if (d.status.isOpen())
                open.append(d);
    const bool waiting = !m_value.hasValue();
    // A new panel only when what its empty state shows changes; else the list is replaced.
    const int key = (waiting ? 1 : 0) + (open.isEmpty() ? 2 : 0);
    const QString subtitle = QString::number(open.size()) + u" départ(s)"_s;
    if (m_panel && key == m_panelKey) {
        m_panel->setDepartures(open);
        m_panel->panel()->setSubtitle(subtitle);
        return;
    }
    QWidget* empty = waiting
                         ? static_cast<QWidget*>(new LoadingRows(4))
                         : new EmptyState({.icon = icons::coach, .title = u"Aucun car à quai"_s});
    auto* panel =
        new DeparturesPanel({.title = u"Cars à quai"_s,
                             .subtitle = subtitle,
                             .departures = open,
                             .onOpen =
                                 [this](const Departure& d) {
                                     m_scope.read(navigatorProvider)->go(loc::departureHold(d.id));
                                 },
                             .empty = empty},
                            m_body);
    drop(m_panel);
    m_panel = panel;
    m_panelKey = key;
    body->addWidget(panel);
}

} // namespace ovra::features
