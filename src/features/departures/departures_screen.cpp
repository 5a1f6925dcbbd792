/*
 * Shows the service day's departures under a header and keeps them current through two watches on
 * the scope, one on the signed-in agent and one on the day's list. Each watch stores its value and
 * calls render(), which counts and filters the day, then updates the body; a change of agent
 * rebuilds the header first, since the right to sell decides its button. setFilter() ends in
 * render() too. The body holds either the panel or the error, and the panel is reused while its
 * key stays the same. Taps end in go(), which hands a location to the navigator.
 */
#include "features/departures/departures_screen.h"

#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/new_departure_sheet.h"

#include <QTimer>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

namespace {
QWidget* column(QWidget* parent, int spacing) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return w;
}
} // namespace

DeparturesScreen::DeparturesScreen(state::ProviderScope& scope, bool sellMode, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_sellMode(sellMode) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_top = column(nullptr, 16);
    m_bodyBox = column(nullptr, 0);
    auto* content = column(nullptr, 20);
    content->layout()->addWidget(m_top);
    content->layout()->addWidget(m_bodyBox);
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [this]() -> QCoro::Task<> {
                                 // The new list arrives through the watch on the same provider, so
                                 // the awaited result is dropped here: the wait only makes the
                                 // pull last as long as the load.
                                 m_scope.invalidate(departuresProvider);
                                 try {
                                     co_await m_scope.future(departuresProvider);
                                 } catch (...) {
                                     // The failure shows in the list; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);

    // watch() gives the current value at once and calls back for later ones, so the members are
    // filled here and the first header and body come from the explicit calls at the end. Without
    // an agent the screen still builds, and sells() is false.
    try {
        m_agent = scope.watch(this, agentProvider, [this](const Agent& agent) {
            m_agent = agent;
            agentChanged();
            render();
        });
    } catch (const std::exception&) {
        m_agent.reset(); // nobody signed in: the router is about to leave this page
    }
    m_value =
        scope.watch(this, departuresProvider, [this](const state::AsyncValue<QList<Departure>>& v) {
            m_value = v;
            render();
        });
    agentChanged();
    render();
}

bool DeparturesScreen::passes(const Departure& d, Filter filter) {
    switch (filter) {
    case Filter::loading:
        return d.status.isOpen();
    case Filter::gone:
        return !d.status.isOpen();
    case Filter::all:
        return true;
    }
    return true;
}

// Both agentChanged() and render() ask this, for the create button and for the sale action, so a
// new agent has to go through both.
bool DeparturesScreen::sells() const {
    return m_agent && m_agent->role.sellsTickets();
}

// In sell mode the choice is stored but changes nothing shown, since effectiveFilter() stays on
// loading.
void DeparturesScreen::setFilter(Filter filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    render();
}

void DeparturesScreen::go(const QString& location) {
    m_scope.read(navigatorProvider)->go(location);
}

void DeparturesScreen::open(const Departure& d) {
    if (m_sellMode && d.status.isOpen())
        go(loc::sell(d.id));
    else
        go(loc::departure(d.id));
}

void DeparturesScreen::sell(const Departure& d) {
    go(loc::sell(d.id));
}

// Makes the whole header anew, as its button and its station both come from the agent. It is
// inserted at index 0 because on later calls the filter may already stand in the same column.
void DeparturesScreen::agentChanged() {
    QList<QWidget*> actions;
    if (sells()) {
        const QString label = QStringLiteral("Nouveau départ");
        Button* create =
            m_sellMode ? outlinedButton(label, icons::add) : filledButton(label, icons::add);
        connect(create, &QAbstractButton::clicked, this,
                [this] { spawn(showNewDepartureSheet(this, m_scope)); });
        actions.append(create);
    }
    QString subtitle;
    if (m_sellMode) {
        subtitle = QStringLiteral("Choisissez le car sur lequel vendre.");
    } else {
        const QString station = m_agent && m_agent->station ? m_agent->station->name : QString();
        subtitle =
            station + QStringLiteral(" · ") + format::longDate(m_scope.read(clockProvider)());
    }
    auto* header = new PageHeader(
        {.title = m_sellMode ? QStringLiteral("Vente guichet") : QStringLiteral("Départs"),
         .subtitle = subtitle,
         .actions = actions});
    replaceLater(m_header, header);
    static_cast<QVBoxLayout*>(m_top->layout())->insertWidget(0, header);
}

// Before the first value the day counts as empty. The counts are taken over the whole day, not the
// filtered list: with 12 departures of which 5 are open, the segments read 5, 7 and 12 whichever
// one is chosen.
void DeparturesScreen::render() {
    const QList<Departure> day = m_value.hasValue() ? m_value.value() : QList<Departure>();
    const Filter effective = effectiveFilter();
    QList<Departure> shown;
    qsizetype openCount = 0;
    for (const Departure& d : day) {
        openCount += d.status.isOpen() ? 1 : 0;
        if (passes(d, effective))
            shown.append(d);
    }

    if (!m_sellMode) {
        const bool compact = AppContext(this).compact();
        auto* segments = new Segmented<Filter>(
            {.options = {{Filter::loading,
                          QStringLiteral("À quai · ") + QString::number(openCount)},
                         {Filter::gone,
                          QStringLiteral("Partis · ") + QString::number(day.size() - openCount)},
                         {Filter::all, QStringLiteral("Tous · ") + QString::number(day.size())}},
             .value = m_filter,
             .onChanged = [this](const Filter& f) { setFilter(f); },
             .expand = compact});
        // The keyboard on the filter stays on it when it is made anew (a segment chosen, new
        // counts), where it showed.
        const bool focused = m_segments && m_segments->hasFocus();
        replaceLater(m_segments, segments);
        static_cast<QVBoxLayout*>(m_top->layout())
            ->addWidget(segments, 0, compact ? Qt::Alignment() : Qt::AlignLeft);
        // Runs from the event loop with the new control as its context, so the call is dropped if
        // a further render has deleted that control by then.
        if (focused)
            QTimer::singleShot(0, segments, [segments] { segments->setFocus(Qt::TabFocusReason); });
    }

    auto* body = static_cast<QVBoxLayout*>(m_bodyBox->layout());
    // An error takes the body only when there is no value to show; one that still carries a day
    // falls through and keeps the list. The key goes back to -1, which no computed key equals.
    if (m_value.hasError() && !m_value.hasValue()) {
        replaceLater(m_panel, nullptr);
        m_panelKey = -1;
        auto* failed = new Panel({.child = new ErrorState(m_value.error(), [this] {
                                      m_scope.invalidate(departuresProvider);
                                  })});
        replaceLater(m_error, failed);
        body->addWidget(failed);
        return;
    }
    replaceLater(m_error, nullptr);

    const bool waiting = !m_value.hasValue();
    const QString subtitle = QString::number(shown.size()) + QStringLiteral(" départ(s)");
    // A new day for the same filter goes into the panel shown: its board keeps its page, its
    // tiles their place.
    const int key = int(effective) * 4 + (waiting ? 1 : 0) + (sells() ? 2 : 0);
    if (m_panel && key == m_panelKey) {
        m_panel->panel()->setSubtitle(subtitle);
        m_panel->setDepartures(shown);
        return;
    }
    // Made even when there are departures to list, because the reused panel may later receive an
    // empty day.
    QWidget* empty = nullptr;
    if (waiting) {
        empty = new LoadingRows(4);
    } else {
        empty = new EmptyState(
            {.icon = icons::coach,
             .title = effective == Filter::gone ? QStringLiteral("Aucun car parti")
                                                : QStringLiteral("Aucun car à quai"),
             .message =
                 sells() ? QStringLiteral("Créez un départ : ligne, car, chauffeur.") : QString()});
    }
    const QString title = effective == Filter::loading ? QStringLiteral("À quai")
                          : effective == Filter::gone  ? QStringLiteral("Partis")
                                                      : QStringLiteral("Tous les départs du jour");
    DepartureAction onSell;
    if (sells())
        onSell = [this](const Departure& d) { sell(d); };
    auto* panel = new DeparturesPanel(
        {.title = title,
         .subtitle = subtitle,
         .departures = shown,
         .onOpen = [this](const Departure& d) { open(d); },
         .onSell = std::move(onSell),
         .empty = empty},
        m_bodyBox); // made in place, so it takes this window's layout class at once
    replaceLater(m_panel, panel);
    m_panelKey = key;
    body->addWidget(panel);
}

} // namespace ovra::features
