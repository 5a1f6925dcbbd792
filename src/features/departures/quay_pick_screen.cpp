/*
 * Shows the departures whose status is open on a scrolling page and navigates to the location the
 * caller's function builds from the id of the one picked. The watch callback stores each state of
 * the departures provider in m_value and calls render(), which fills the body with an error panel
 * or a departures panel. A pull to refresh and the error's retry both invalidate that provider, so
 * their outcome reaches the page through the same watch.
 */
#include "features/departures/quay_pick_screen.h"

#include "core/navigator.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

QuayPickScreen::QuayPickScreen(state::ProviderScope& scope, Options options, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_open(std::move(options.open)) {
    setObjectName(options.objectName);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_header = new PageHeader({.title = options.title, .subtitle = options.subtitle});
    m_gap = new QWidget;
    m_body = new QWidget;
    auto* bodyCol = new QVBoxLayout(m_body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(m_header);
    col->addWidget(m_gap);
    col->addWidget(m_body);
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [this]() -> QCoro::Task<> {
                                 // Invalidated before the wait, so the pull lasts as long as the
                                 // new read rather than ending on the old value.
                                 m_scope.invalidate(departuresProvider);
                                 try {
                                     co_await m_scope.future(departuresProvider);
                                 } catch (...) {
                                     // The failure shows on the page; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);
    // The returned value seeds m_value for the first render() below; later states come through the
    // callback.
    m_value =
        scope.watch(this, departuresProvider, [this](const state::AsyncValue<QList<Departure>>& v) {
            m_value = v;
            render();
        });
    // Runs last, since render() needs the layout of m_body and the value stored above.
    render();
}

void QuayPickScreen::themeChanged() {
    m_gap->setFixedHeight(AppContext(this).compact() ? 20 : 24);
}

void QuayPickScreen::render() {
    auto* body = static_cast<QVBoxLayout*>(m_body->layout());
    // Nothing at hand and the read failed: the failure and a retry, not an empty quay.
    if (m_value.hasError() && !m_value.hasValue() && !m_value.isLoading()) {
        replaceLater(m_panel, nullptr);
        // No key computed below is negative, so the next render() past this branch builds a panel.
        m_panelKey = -1;
        if (!m_error) {
            auto* failed = new Panel({.child = new ErrorState(m_value.error(), [this] {
                                          m_scope.invalidate(departuresProvider);
                                      })});
            failed->setObjectName(objectName() + u"Error"_s);
            m_error = failed;
            body->addWidget(failed);
        }
        return;
    }
    replaceLater(m_error, nullptr);

    // A value at hand is listed even while a reload runs or after one failed.
    QList<Departure> open;
    if (m_value.hasValue())
        for (const Departure& d : m_value.value())
            if (d.status.isOpen())
                open.append(d);
    const bool waiting = !m_value.hasValue();
    const QString subtitle = QString::number(open.size()) + u" départ(s)"_s;
    // A new panel only when what its empty state shows changes; else the list is replaced.
    const int key = (waiting ? 1 : 0) + (open.isEmpty() ? 2 : 0);
    if (m_panel && key == m_panelKey) {
        m_panel->panel()->setSubtitle(subtitle);
        m_panel->setDepartures(open);
        return;
    }
    replaceLater(m_panel, nullptr);
    QWidget* empty =
        waiting
            ? static_cast<QWidget*>(new LoadingRows(4))
            : new EmptyState({.icon = icons::coach, .title = u"Aucun car à quai"_s, .padding = 48});
    // The navigator is read when a departure is opened, not when the panel is built.
    m_panel = new DeparturesPanel(
        {.title = u"Cars à quai"_s,
         .subtitle = subtitle,
         .departures = open,
         .onOpen =
             [this](const Departure& d) { m_scope.read(navigatorProvider)->go(m_open(d.id)); },
         .empty = empty},
        m_body);
    m_panelKey = key;
    body->addWidget(m_panel);
}

} // namespace ovra::features
