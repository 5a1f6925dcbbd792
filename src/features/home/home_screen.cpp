/*
 * Builds the dashboard an agent sees after signing in, and a plain placeholder page for modules to
 * come. Providers drive it: the agent, the service day, the departures, the day report and the
 * cash session are watched, their latest values are kept in members, and the part they touch is
 * drawn again. A new agent rebuilds the header and the cash activity and then goes through the
 * same path as a new day, which renews the report watch and redraws the figures and the
 * departures. Parts are rebuilt only when what they show differs, after which the body layout and
 * the tab order are put right.
 */
#include "features/home/home_screen.h"

#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/async_body.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/divider.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "features/cash/cash_screen.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/new_departure_sheet.h"
#include "features/departures/open_cash_dialog.h"

#include <cmath>

#include <QBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

// Raises the first character and leaves the rest as it is: "lundi 3 mars" gives "Lundi 3 mars".
// The compact header uses it, where the date starts a line.
QString capitalize(const QString& text) {
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// Written as an exclusion, so a role added to AgentRole has a drawer until it is named here.
// withCash() rests on this to decide whether the cash activity exists at all.
bool holdsCashDrawer(AgentRole role) {
    return role != AgentRole::controleur && role != AgentRole::direction;
}

// The mean of the coaches' own ratios, not total sold over total capacity, so a small coach weighs
// as much as a large one. Ratios of 1.0 and 0.5 give 0.75, which figures() shows as "75 %".
qreal averageFill(const QList<Departure>& open) {
    if (open.isEmpty())
        return 0;
    // The empty list has returned by now, so the division below cannot be by zero.
    qreal sum = 0;
    for (const Departure& d : open)
        sum += FillCell::ratio(d.sold, d.capacity);
    return sum / qreal(open.size());
}

namespace {

const QString kDash = u"—"_s;

// Keeps the order of the day's list. The figures and the departures panel both filter through
// here, so the count of coaches at the platform agrees with the rows listed.
QList<Departure> openOf(const QList<Departure>& day) {
    QList<Departure> out;
    for (const Departure& d : day)
        if (d.status.isOpen())
            out.append(d);
    return out;
}

// One cash movement: what it is and when, and its amount with its sign.
QWidget* movementRow(const CashEntry& e) {
    // The type decides the sign and the colour; the sign of the amount itself is not looked at.
    // Types other than DEPENSE read as money coming in.
    const bool expense = e.type == u"DEPENSE"_s;
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(20, 12, 20, 12);
    h->setSpacing(12);
    const QString what = movementLabel(e); // an expense without a label reads "Dépense"
    const QString when =
        format::time(e.createdAt) + u" · "_s + (e.method ? e.method->label() : QString());
    auto* text = new CellTextView(CellText{.text = what, .sub = when, .strong = true});
    text->setObjectName(u"movement"_s);
    // The text takes the spare width through its stretch of 1, which pushes the amount to the
    // right edge.
    h->addWidget(text, 1);
    auto* amount = new RichLabel((expense ? u"\u2212 "_s : u"+ "_s) + format::money(e.amount),
                                 TextLook(TextRole::bodyMedium)
                                     .weight(600)
                                     .tnum()
                                     .color(expense ? &AppColors::dangerFg : &AppColors::text));
    amount->setObjectName(u"amount"_s);
    amount->setMaxLines(1);
    h->addWidget(amount, 0, Qt::AlignVCenter);
    return row;
}

// Shows the first six entries in the order received and does no sorting, so the provider's order
// decides which ones appear. Eight entries give six rows with five dividers.
QWidget* movementList(const QList<CashEntry>& entries) {
    if (entries.isEmpty())
        return new EmptyState({.icon = icons::cashMovements, .title = u"Aucun mouvement"_s});
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The template argument is needed because size() is a qsizetype and 6 an int, from which
    // std::min could not deduce one type.
    const qsizetype shown = std::min<qsizetype>(entries.size(), 6);
    for (qsizetype i = 0; i < shown; ++i) {
        if (i > 0)
            col->addWidget(new Divider);
        col->addWidget(movementRow(entries[i]));
    }
    return list;
}

// The agent's drawer: closed, an invitation to open it; otherwise its latest movements.
class CashActivity : public ThemedWidget {
public:
    // The layout starts empty: no panel exists until the first setCash(), which agentChanged()
    // calls right after construction.
    CashActivity(state::ProviderScope& scope, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_scope(scope) {
        setObjectName(u"cashActivity"_s);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
    }

    // Turns the cash state into one of two panels and swaps it in only if its look would change.
    // The movements need no call here, since the activity panel's body is bound to their provider.
    void setCash(const state::AsyncValue<std::optional<CashSession>>& cash) {
        // Two levels are read: the outer one says whether an answer is at hand, the inner one
        // whether a session is open. Without an answer the drawer does not count as closed, so
        // loading gives the activity panel without a subtitle, not the invitation to open.
        const bool closed = cash.hasValue() && !cash.value().has_value();
        QString subtitle;
        if (cash.hasValue() && cash.value())
            subtitle = u"Ouverte à "_s + format::time(cash.value()->openedAt);
        // A first call while loading gives closed false and an empty subtitle, the same as the
        // members' initial values. The test on m_panel is what lets that call build its panel.
        if (m_panel && closed == m_closed && subtitle == m_subtitle)
            return;
        m_closed = closed;
        m_subtitle = subtitle;
        Panel* next = closed ? closedPanel() : activityPanel(subtitle);
        replaceLater(m_panel, next);
        layout()->addWidget(next);
    }

    // Runs the opening dialog, one at a time: further taps return at once while m_opening is set.
    // It does not update the panel itself; that comes through setCash() when the watched session
    // changes.
    QCoro::Task<> openCash() {
        if (m_opening)
            co_return;
        // Taken before the wait, because the agent may change and this widget be deleted while the
        // dialog is up. After co_await, members may be touched only if it still holds.
        const Alive<CashActivity> alive(this);
        m_opening = true;
        co_await showOpenCashDialog(this, m_scope);
        if (alive)
            m_opening = false;
    }

private:
    Panel* closedPanel() {
        auto* open = filledButton(u"Ouvrir la caisse"_s, icons::cashDrawer);
        connect(open, &QAbstractButton::clicked, this, [this] { spawn(openCash()); });
        return new Panel({.title = u"Ma caisse"_s,
                          .child = new EmptyState(
                              {.icon = icons::cashClosed,
                               .title = u"Caisse fermée"_s,
                               .message = u"Ouvrez-la avec votre fond de caisse pour encaisser."_s,
                               .action = open})},
                         this);
    }

    Panel* activityPanel(const QString& subtitle) {
        auto* body = new AsyncBody<QList<CashEntry>>(
            {.data = [](const QList<CashEntry>& entries) { return movementList(entries); },
             .loading = [] { return new LoadingRows(3); }});
        body->setObjectName(u"movements"_s);
        // The body follows the entries by itself from here, so a new movement appears without the
        // panel being built again.
        body->bind(m_scope, cashEntriesProvider);
        auto* footer = new QWidget;
        auto* row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        auto* see = textButton(u"Voir la caisse"_s);
        // The handler holds a pointer to the scope, not the widget; passing `this` as the
        // connection's context still drops the handler when the widget goes.
        state::ProviderScope* s = &m_scope;
        connect(see, &QAbstractButton::clicked, this,
                [s] { s->read(navigatorProvider)->go(loc::cash()); });
        row->addWidget(see);
        return new Panel({.title = u"Activité de la caisse"_s,
                          .subtitle = subtitle,
                          .child = body,
                          .padding = QMargins(),
                          .footer = footer},
                         this);
    }

    // Held by reference, so the scope must outlive this widget.
    state::ProviderScope& m_scope;
    QPointer<Panel> m_panel;
    // This and m_subtitle describe the panel on show, for setCash() to compare with.
    bool m_closed = false;
    QString m_subtitle;
    bool m_opening = false;
};

} // namespace

// Computes the figures from values alone, without touching a widget, so renderFigures() can
// compare the result with what is shown. The cash has two optionals: the outer one empty means not
// known yet and leaves a dash, the inner one empty means the drawer is closed.
QList<HomeFigure> HomeScreen::figures(AgentRole role, const std::optional<DayReport>& report,
                                      const std::optional<QList<Departure>>& day,
                                      const std::optional<std::optional<CashSession>>& cash) {
    QList<HomeFigure> out;
    out.append(
        {.label = role == AgentRole::chefGare ? u"Recette de la gare"_s : u"Mes encaissements"_s,
         .value = report ? format::money(report->income) : kDash,
         .caption = report ? u"Net "_s + format::money(report->income - report->expensesAmount)
                           : QString(),
         .icon = icons::income});
    out.append(
        {.label = u"Billets vendus"_s,
         .value = report ? QString::number(report->ticketCount) : kDash,
         .caption = report && report->freeTickets > 0
                        ? u"dont "_s + QString::number(report->freeTickets) + u" gratuit(s)"_s
                        : u"Aujourd’hui"_s,
         .icon = icons::ticket});
    // A day not yet loaded counts as an empty list, so the coaches read 0 here where a report not
    // yet loaded reads as a dash.
    const QList<Departure> all = day.value_or(QList<Departure>());
    const QList<Departure> open = openOf(all);
    out.append({.label = u"Remplissage moyen"_s,
                .value = QString::number(std::llround(averageFill(open) * 100)) + u" %"_s,
                .caption = QString::number(open.size()) + u" car(s) à quai"_s,
                .icon = icons::seat});
    // The fourth place depends on the role: departures of the day for a controleur, the drawer for
    // the others. With 5 departures of which 2 are open, the caption reads "3 parti(s)".
    if (role == AgentRole::controleur) {
        out.append({.label = u"Départs du jour"_s,
                    .value = QString::number(all.size()),
                    // The day less its open coaches: a cancelled one is no longer at the platform
                    // either, as "car(s) à quai" beside it says.
                    .caption = QString::number(all.size() - open.size()) + u" parti(s)"_s,
                    .icon = icons::coach});
    } else {
        HomeFigure drawer{
            .label = u"Ma caisse"_s, .value = kDash, .icon = icons::cashDrawer, .opensCash = true};
        if (cash && *cash) {
            drawer.value = format::money((*cash)->expectedCash);
            drawer.caption = u"Espèces attendues"_s;
            drawer.badge = std::pair{u"Ouverte"_s, Tone::success};
        } else if (cash) {
            drawer.value = u"Fermée"_s;
            drawer.badge = std::pair{u"Fermée"_s, Tone::warning};
        }
        out.append(drawer);
    }
    return out;
}

// Builds the fixed frame first and subscribes after it, since agentChanged() fills m_headerBox,
// m_figuresBox and m_body. The day and the departures must be read before the agentChanged() at
// the end, which renders from both.
HomeScreen::HomeScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"homeScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Kept as members so that themeChanged() can resize them; the layout owns them once they are
    // added.
    m_gapAfterHeader = new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_gapAfterFigures = new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_body = new QWidget;
    m_bodyLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The header, a gap, the figures, a gap, the departures and the cash activity.
    m_headerBox = new QWidget;
    m_figuresBox = new QWidget;
    for (QWidget* box : {m_headerBox, m_figuresBox}) {
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
    }
    m_column->addWidget(m_headerBox);
    m_column->addSpacerItem(m_gapAfterHeader);
    m_column->addWidget(m_figuresBox);
    m_column->addSpacerItem(m_gapAfterFigures);
    m_column->addWidget(m_body);

    state::ProviderScope* s = &m_scope;
    // Refreshing marks the sources stale and returns without waiting for new values, which arrive
    // through the watches. The agent and the service day are left alone.
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [s]() -> QCoro::Task<> {
                                 s->invalidate(departuresProvider);
                                 s->invalidate(reportProvider);
                                 s->invalidate(cashProvider);
                                 s->invalidate(cashEntriesProvider);
                                 co_return;
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);

    // Reading the agent throws when there is none. m_agent is then empty, and the methods below
    // test it before using it.
    try {
        m_agent = scope.watch(this, agentProvider, [this](const Agent& agent) {
            m_agent = agent;
            agentChanged();
        });
    } catch (const std::exception&) {
        m_agent.reset(); // nobody signed in: the router is about to leave this page
    }
    // The watch returns the present value and calls back on later ones. A callback with the same
    // day is ignored, as it would discard a good list and restart the report.
    m_day = scope.watch(this, serviceDayProvider, [this](const QString& day) {
        if (day == m_day)
            return;
        m_day = day;
        m_dayDepartures.reset(); // the day before's are not this day's
        dayChanged();
    });
    const auto departures = [this](const state::AsyncValue<QList<Departure>>& v) {
        takeDepartures(v);
        renderFigures();
        renderDepartures();
    };
    // The first value is only stored, not rendered: agentChanged() on the next line draws
    // everything once.
    takeDepartures(scope.watch(this, departuresProvider, departures));
    agentChanged();
}

// Keeps two things apart: m_departures is the latest state, m_dayDepartures the last good list. A
// reload therefore leaves the coaches on screen.
void HomeScreen::takeDepartures(const state::AsyncValue<QList<Departure>>& v) {
    m_departures = v;
    // A value that settled without error is of the day in force (a load started for an earlier
    // day is dropped by the provider); a failure or a reload keeps what was shown.
    if (!v.isLoading() && !v.hasError())
        m_dayDepartures = v.value();
}

QCoro::Task<> HomeScreen::newDeparture() {
    if (m_creating) // a second tap while the sheet comes
        co_return;
    const Alive<HomeScreen> alive(this);
    m_creating = true;
    co_await showNewDepartureSheet(this, m_scope);
    if (alive)
        m_creating = false;
}

bool HomeScreen::sells() const {
    return m_agent && m_agent->role.sellsTickets();
}

bool HomeScreen::withCash() const {
    return m_agent && holdsCashDrawer(m_agent->role);
}

void HomeScreen::go(const QString& location) {
    m_scope.read(navigatorProvider)->go(location);
}

// Looks at direct children only, so the cards must sit straight under the grid. The list is empty
// until the first figures are drawn.
QList<Metric*> HomeScreen::metricCards() const {
    if (!m_metrics)
        return {};
    return m_metrics->findChildren<Metric*>(QString(), Qt::FindDirectChildrenOnly);
}

// Starts over for the agent in m_agent. The cash part comes first, then the header, then
// dayChanged(), which renews the report because its query depends on the role.
void HomeScreen::agentChanged() {
    // The cash watch is bound to this object, so deleting it ends the earlier agent's subscription
    // before a new one starts.
    delete m_agentWatch;
    m_agentWatch = new QObject(this);
    // Back to loading, so the earlier agent's drawer does not appear among the new one's figures.
    m_cashValue = state::AsyncValue<std::optional<CashSession>>::loading();
    replaceLater(m_cash, nullptr);
    if (withCash()) {
        auto* activity = new CashActivity(m_scope, m_body);
        m_cash = activity;
        const auto cash = [this](const state::AsyncValue<std::optional<CashSession>>& v) {
            m_cashValue = v;
            // The cast holds because m_cash is given nothing but a CashActivity or null. The test
            // covers the time when it has been taken away.
            if (auto* a = static_cast<CashActivity*>(m_cash.data()))
                a->setCash(v);
            renderFigures();
            fixTabOrder();
        };
        // Passes the value at hand through the same lambda that later receives the changes, so the
        // first display and the updates take one path.
        cash(m_scope.watch(m_agentWatch.data(), cashProvider, cash));
    }
    buildHeader();
    // The panel keys in use are 0 and 1, so -1 matches neither and makes renderDepartures() build
    // a new panel.
    m_panelKey = -1; // the panel offers sales by role
    dayChanged();
    arrangeBody();
}

// Serves a change of day and a change of agent alike. The report goes back to loading first, so
// its figures show dashes instead of the previous day's amounts until the new one arrives.
void HomeScreen::dayChanged() {
    delete m_reportWatch;
    m_reportWatch = new QObject(this);
    m_report = state::AsyncValue<DayReport>::loading();
    if (m_agent) {
        // The second field is true for a chefGare, whose first figure is labelled as the station's
        // takings where other roles read "Mes encaissements".
        const ReportQuery query{m_day, m_agent->role == AgentRole::chefGare};
        const auto report = [this](const state::AsyncValue<DayReport>& v) {
            m_report = v;
            renderFigures();
        };
        report(m_scope.watch(m_reportWatch.data(), reportProvider(query), report));
    }
    updateHeaderTexts();
    renderFigures();
    renderDepartures();
}

// Makes the shortcuts of the agent's role, in the order they are added. A role that matches none
// of the tests gets a header without buttons.
void HomeScreen::buildHeader() {
    QList<QWidget*> actions;
    if (m_agent) {
        const AgentRole role = m_agent->role;
        const auto shortcut = [&](Button* b, auto onClick) {
            connect(b, &QAbstractButton::clicked, this, onClick);
            actions.append(b);
        };
        if (role == AgentRole::courrier)
            shortcut(filledButton(u"Nouvel envoi"_s, icons::newParcel),
                     [this] { go(loc::mailNew()); });
        if (role == AgentRole::controleur)
            shortcut(filledButton(u"Contrôler un car"_s, icons::boardingCheck),
                     [this] { go(loc::control()); });
        if (role == AgentRole::soute)
            shortcut(filledButton(u"Bagages & fret"_s, icons::luggage),
                     [this] { go(loc::hold()); });
        if (role.sellsTickets()) {
            shortcut(outlinedButton(u"Nouveau départ"_s, icons::add),
                     [this] { spawn(newDeparture()); });
            shortcut(outlinedButton(u"Historique des ventes"_s, icons::history),
                     [this] { go(loc::history()); });
            shortcut(filledButton(u"Vendre un ticket"_s, icons::ticket),
                     [this] { go(loc::sellPick()); });
        }
    }
    // The blank texts are filled by updateHeaderTexts() below, which also rewrites them later
    // without rebuilding the buttons.
    auto* header = new PageHeader({.title = u" "_s, .subtitle = u" "_s, .actions = actions});
    replaceLater(m_header, header);
    m_headerBox->layout()->addWidget(header);
    updateHeaderTexts();
}

// Writes into the existing labels, so it can run on a change of day or theme at little cost. The
// date is that of the service day, while the greeting follows the clock; a day that does not parse
// falls back to the clock's date.
void HomeScreen::updateHeaderTexts() {
    if (!m_header || !m_agent)
        return;
    const QDate day = QDate::fromString(m_day, Qt::ISODate);
    const QDateTime now = m_scope.read(clockProvider)().toLocalTime();
    const QString date = format::longDate(day.isValid() ? day : now.date());
    const QString greeting = format::greeting(now.time());
    const QString first = format::firstName(m_agent->name);
    if (AppContext(this).compact()) {
        m_header->titleLabel()->setText(greeting + u", "_s + first);
        m_header->subtitleLabel()->setText(capitalize(date));
    } else {
        // An agent without a station is placed by the company's name.
        const QString place = m_agent->station ? m_agent->station->name : m_agent->companyName;
        m_header->titleLabel()->setText(u"Tableau de bord"_s);
        m_header->subtitleLabel()->setText(greeting + u' ' + first + u" · "_s + place + u" · "_s +
                                           date);
    }
}

// Called by the report, cash and departures watches, often with nothing new to show. Equal figures
// leave the cards in place; otherwise the whole grid is made again.
void HomeScreen::renderFigures() {
    if (!m_agent)
        return;
    const QList<HomeFigure> next =
        figures(m_agent->role, m_report.valueOrNull(), m_dayDepartures, m_cashValue.valueOrNull());
    if (m_metrics && next == m_shownFigures)
        return;
    m_shownFigures = next;
    QList<QWidget*> cards;
    for (const HomeFigure& f : next) {
        // Left empty except on the drawer's card, which opens the cash page.
        std::function<void()> onTap;
        if (f.opensCash)
            onTap = [this] { go(loc::cash()); };
        cards.append(new Metric(
            {.label = f.label,
             .value = f.value,
             .caption = f.caption,
             .badge = f.badge ? new StatusBadge(f.badge->first, f.badge->second) : nullptr,
             .icon = f.icon,
             .onTap = std::move(onTap)}));
    }
    auto* grid = new Grid({.children = cards,
                           .columns = {.compact = 2, .medium = 2, .expanded = 4},
                           .spacing = 16,
                           .compactSpacing = 12});
    // Two columns put the four cards in two rows on compact and medium widths; expanded puts them
    // in one.
    grid->setObjectName(u"figures"_s);
    replaceLater(m_metrics, grid);
    m_figuresBox->layout()->addWidget(grid);
}

// Returns a new widget on each call, to be handed to the panel: placeholder rows while waiting,
// else the empty message, with a button to create a departure if the role sells.
QWidget* HomeScreen::departuresEmpty(bool waiting) {
    if (waiting)
        return new LoadingRows(3);
    Button* create = nullptr;
    if (sells()) {
        create = outlinedButton(u"Nouveau départ"_s, icons::add);
        connect(create, &QAbstractButton::clicked, this, [this] { spawn(newDeparture()); });
    }
    return new EmptyState({.icon = icons::coach,
                           .title = u"Aucun car à quai"_s,
                           .message = sells() ? u"Créez un départ pour ouvrir la vente."_s
                                              : u"Les départs apparaîtront ici."_s,
                           .action = create});
}

void HomeScreen::renderDepartures() {
    const QList<Departure> open = openOf(m_dayDepartures.value_or(QList<Departure>()));
    // Waiting means that no list has come for this day yet. A reload over an earlier list is not
    // waiting, even when that list has no open coach.
    const bool waiting = !m_dayDepartures && m_departures.isLoading();
    // The key stands for what is fixed when a panel is built, its sell action. While it stays the
    // same, the panel is kept and given new rows.
    const int key = sells() ? 1 : 0;
    if (m_panel && key == m_panelKey) {
        m_panel->setDepartures(open);
        // The day came (or a new one is awaited): the same panel, its empty control swapped.
        if (waiting != m_panelWaiting) {
            m_panel->setEmptyControl(departuresEmpty(waiting));
            m_panelWaiting = waiting;
        }
        fixTabOrder(); // a new list has new controls
        return;
    }
    QWidget* empty = departuresEmpty(waiting);
    auto* all = textButton(u"Tout voir"_s);
    connect(all, &QAbstractButton::clicked, this, [this] { go(loc::departures()); });
    // Stays an empty function for roles that do not sell.
    DepartureAction onSell;
    if (sells())
        onSell = [this](const Departure& d) { go(loc::sell(d.id)); };
    auto* panel =
        new DeparturesPanel({.title = u"Départs à quai"_s,
                             .subtitle = u"Cars en chargement et départs prévus"_s,
                             .actions = {all},
                             .departures = open,
                             .onOpen = [this](const Departure& d) { go(loc::departure(d.id)); },
                             .onSell = std::move(onSell),
                             .empty = empty},
                            m_body); // made in place: it takes the window's class
    replaceLater(m_panel, panel);
    m_panelKey = key;
    m_panelWaiting = waiting;
    arrangeBody();
}

// Places the departures and the cash activity side by side or one above the other. It is called on
// each resize, so it compares first and touches the layout only when the direction or the widgets
// differ.
void HomeScreen::arrangeBody() {
    // The window's width decides, not this page's own, and without a cash activity the departures
    // keep the full width.
    const QWidget* window = ThemeController::layoutWindow(this);
    const bool beside = withCash() && window && window->width() >= kSideBySideFrom;
    // Only what is shown now, in order: the departures, then the cash activity.
    QList<QWidget*> wanted;
    if (m_panel)
        wanted.append(m_panel);
    if (m_cash)
        wanted.append(m_cash);
    QList<QWidget*> placed;
    // The stretch at the end of the stacked form has no widget and is passed over, so it does not
    // upset the comparison.
    for (int i = 0; i < m_bodyLayout->count(); ++i)
        if (QWidget* w = m_bodyLayout->itemAt(i)->widget())
            placed.append(w);
    if (beside == m_beside && placed == wanted)
        return;
    m_beside = beside;
    // Deleting the items takes down only the layout's entries; the widgets stay children of m_body
    // and are added again below.
    while (QLayoutItem* item = m_bodyLayout->takeAt(0))
        delete item;
    m_bodyLayout->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_bodyLayout->setSpacing(beside ? 24 : 20);
    // Side by side, the stretches share what is left after the gap: in 1360 pixels, 24 go to the
    // gap and 1336 split 13 to 5, about 965 and 371, if the minimum sizes allow it.
    if (m_panel)
        m_bodyLayout->addWidget(m_panel, beside ? 13 : 0, Qt::AlignTop);
    if (m_cash)
        m_bodyLayout->addWidget(m_cash, beside ? 5 : 0, Qt::AlignTop);
    if (!beside)
        m_bodyLayout->addStretch(1);
    fixTabOrder();
}

// Must run again after a part or its list is rebuilt, as the new controls are not yet in the
// chain.
void HomeScreen::fixTabOrder() {
    // Tab goes through the page as it reads: shortcuts, departures, cash activity; parts built
    // again later would otherwise come last.
    QWidget* previous = nullptr;
    for (QWidget* part : QList<QWidget*>{m_header.data(), m_panel.data(), m_cash.data()}) {
        if (!part)
            continue;
        for (QWidget* w : part->findChildren<QWidget*>()) {
            // Controls that take focus by click alone, or not at all, stay out of the chain.
            if (!(w->focusPolicy() & Qt::TabFocus))
                continue;
            // Tab order is set in pairs: controls a, b and c need (a, b) then (b, c). `previous`
            // carries over from one part to the next, which joins the header's last control to the
            // first of the departures.
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

// The header is written again because its compact and wide texts differ.
void HomeScreen::themeChanged() {
    const bool compact = AppContext(this).compact();
    m_gapAfterHeader->changeSize(0, compact ? 20 : 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_gapAfterFigures->changeSize(0, compact ? 20 : 24, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer's new size takes effect only once its layout is invalidated.
    m_column->invalidate();
    updateHeaderTexts();
}

void HomeScreen::resizeEvent(QResizeEvent* e) {
    ThemedWidget::resizeEvent(e);
    arrangeBody();
}

// The page may be built before its window has its width, so the arrangement is checked again when
// it appears.
void HomeScreen::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    arrangeBody();
}

// ---------------------------------------------------------------------------------------

SoonScreen::SoonScreen(const QString& module, QWidget* parent)
    : ThemedWidget(parent) {
    setObjectName(u"soonScreen"_s);
    if (module == u"courrier"_s) {
        m_title = u"Courrier"_s;
        m_text = u"Envoi de colis avec code de retrait, étiquette imprimée, réception et remise."_s;
    } else if (module == u"bagages"_s) {
        m_title = u"Bagages & fret"_s;
        m_text = u"Tarification par grille, étiquettes, chargement par départ."_s;
    } else {
        m_title = u"Contrôle"_s;
        m_text = u"Scan des tickets à l’embarquement, comptage, écarts."_s;
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header =
        new PageHeader({.title = m_title, .subtitle = u"Module prévu à la prochaine étape"_s});
    auto* panel = new Panel(
        {.child = new EmptyState(
             {.icon = icons::dashboard, .title = u"Bientôt disponible"_s, .message = m_text})});
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(20);
    col->addWidget(header);
    col->addWidget(panel);
    outer->addWidget(new PageScroll({.children = {content}, .maxWidth = 1360}, this));
}

} // namespace ovra::features
