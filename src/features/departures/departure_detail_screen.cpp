/*
 * Shows one departure and runs the actions started from it. A change of departure or agent goes
 * through render, which builds widgets when the layout differs and fills them from a
 * DepartureView; a change of seats goes straight to the plan and passenger list. Until a departure
 * is loaded, a separate page with loading rows or the error takes its place. Actions never edit
 * the shown data: they invalidate providers, and the watchers bring the new state back. Their
 * coroutines can outlive the screen, so they copy what they need before waiting and check a guard
 * before touching it.
 */
#include "features/departures/departure_detail_screen.h"

#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/departures/crew_form.h"
#include "features/departures/departure_view.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/receipt_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

QWidget* stack(const QList<QWidget*>& children, int spacing) {
    auto* w = new QWidget;
    QVBoxLayout* l = columnOf(w, spacing);
    for (QWidget* c : children)
        l->addWidget(c);
    return w;
}

} // namespace

// One stop of the departure with its marker on the line of stops and its fare.
class StopRow : public ThemedWidget {
public:
    explicit StopRow(QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_name(new RichLabel(QString(), look(false)))
        , m_price(new RichLabel(
              QString(),
              TextLook(TextRole::bodyMedium).weight(600).tnum().color(&AppColors::text))) {
        auto* row = new QHBoxLayout(this);
        // The left margin of 10 + 14 = 24 pixels keeps the name clear of the marker that
        // paintEvent draws there.
        row->setContentsMargins(kMarker + 14, 8, 0, 8);
        row->setSpacing(space::md);
        row->addWidget(m_name, 1, Qt::AlignVCenter);
        m_price->setMaxLines(1);
        row->addWidget(m_price, 0, Qt::AlignVCenter);
    }
    // The old flags are compared before they are overwritten, so the look and the marker are only
    // redone when the row's place in the list changed. A new row starts with both flags false,
    // which already fits a middle stop.
    void set(const Destination& stop, bool first, bool last) {
        m_name->setText(stop.name);
        m_price->setText(format::money(stop.price));
        if (last != m_last)
            m_name->setLook(look(last));
        if (first != m_first || last != m_last)
            update();
        m_first = first;
        m_last = last;
    }

protected:
    // In a row 40 pixels high the centre is (6, 20): the upper line runs from 0 to 15 and the
    // lower from 25 to 40, and the circle fills the gap. The lines reach the row's edges so that
    // they join those of the neighbouring rows. The first stop has no upper line and the last no
    // lower one.
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(kMarker / 2 + 1, height() / 2.0);
        p.setPen(QPen(c.border, 1.5));
        if (!m_first)
            p.drawLine(QPointF(centre.x(), 0), QPointF(centre.x(), centre.y() - kMarker / 2));
        if (!m_last)
            p.drawLine(QPointF(centre.x(), centre.y() + kMarker / 2),
                       QPointF(centre.x(), height()));
        p.setPen(QPen(c.textMuted, 1.5));
        p.setBrush(m_last ? c.text : c.surface);
        // Half of the 1.5 pen is 0.75, so a radius of 4.25 puts the outer edge of the outline at
        // 5, exactly where the lines stop.
        p.drawEllipse(centre, kMarker / 2 - 0.75, kMarker / 2 - 0.75);
    }

private:
    static TextLook look(bool last) {
        return TextLook(TextRole::bodyMedium).weight(last ? 600 : 500).color(&AppColors::text);
    }
    static constexpr qreal kMarker = 10;
    RichLabel* m_name;
    RichLabel* m_price;
    bool m_first = false;
    bool m_last = false;
};

// ---- The screen --------------------------------------------------------------------------

DepartureDetailScreen::DepartureDetailScreen(state::ProviderScope& scope, QString departureId,
                                             Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_id(std::move(departureId))
    , m_params(std::move(params))
    , m_printing([this](bool) { followBusy(); })
    , m_departing([this](bool) { followBusy(); }) {
    setObjectName(u"departureDetailScreen"_s);
    auto* outer = columnOf(this);
    m_bannerSlot = new QWidget(this);
    m_bannerSlot->setObjectName(u"transferBannerSlot"_s);
    columnOf(m_bannerSlot);
    m_bannerSlot->hide();

    m_content = new QWidget;
    columnOf(m_content);
    m_page = new PageScroll({.children = {m_content},
                             .onRefresh = [this]() -> QCoro::Task<> {
                                 refresh();
                                 // The page may close during the first wait.
                                 state::ProviderScope& scope = m_scope;
                                 const QString id = m_id;
                                 try {
                                     // These waits keep the pull going until the departure and
                                     // then the seats have answered; a failure of the first skips
                                     // the second.
                                     co_await scope.future(departureProvider(id));
                                     co_await scope.future(seatMapProvider(id));
                                 } catch (...) {
                                     // The failure shows on the page; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);

    try {
        // The returned value gives the starting state and the callback the later ones; the two
        // watches below work the same way.
        m_agent = scope.watch(this, agentProvider, [this](const Agent& agent) {
            m_agent = agent;
            render();
        });
    } catch (const std::exception&) {
        m_agent.reset(); // nobody signed in: the router is about to leave this page
    }
    m_departure =
        scope.watch(this, departureProvider(m_id), [this](const state::AsyncValue<Departure>& v) {
            m_departure = v;
            render();
        });
    m_seats = scope.watch(this, seatMapProvider(m_id), [this](const state::AsyncValue<SeatMap>& v) {
        m_seats = v;
        seatsChanged();
    });
    // Draws the starting state once the three watches have filled their members.
    render();
}

PageHeader* DepartureDetailScreen::header() const {
    return m_header;
}

// The standalone page wins while it exists, because m_page is hidden during that time.
PageScroll* DepartureDetailScreen::page() const {
    return m_standalone ? m_standalone.data() : m_page;
}

std::optional<AgentRole> DepartureDetailScreen::role() const {
    if (!m_agent)
        return std::nullopt;
    return m_agent->role;
}

void DepartureDetailScreen::go(const QString& location) {
    m_scope.read(navigatorProvider)->go(location);
}

// The list of departures is invalidated too, so that it does not keep older figures than this
// page.
void DepartureDetailScreen::refresh() {
    m_scope.invalidate(departureProvider(m_id));
    m_scope.invalidate(seatMapProvider(m_id));
    m_scope.invalidate(departuresProvider);
}

// Replaces whatever the slot holds; null empties and hides it. A banner given while no departure
// is shown waits hidden in the slot until render makes the slot visible.
void DepartureDetailScreen::setTransferBanner(QWidget* banner) {
    QLayout* l = m_bannerSlot->layout();
    clearLater(l);
    if (banner)
        l->addWidget(banner);
    m_bannerSlot->setVisible(banner != nullptr && m_built.has_value());
}

// Only a different layout needs other widgets. With no departure built there is nothing to arrange
// again, and the next render compares the layout itself.
void DepartureDetailScreen::themeChanged() {
    if (m_built && m_builtLayout != int(AppContext(this).layout()))
        render();
}

void DepartureDetailScreen::render() {
    if (!m_departure.hasValue()) {
        showUnloaded();
        return;
    }
    // Coming back from the loading or error page: its panel goes with it, so both the pointer and
    // the remembered kind are reset for the next showUnloaded.
    if (m_standalone) {
        replaceLater(m_standalone, nullptr);
        m_standalonePanel = nullptr;
        m_standaloneKind = -1;
    }
    m_page->show();
    const Departure& d = m_departure.value();
    // Kept in a variable because build overwrites m_builtLayout, and the test below still needs
    // the answer.
    const bool rebuilt = m_builtLayout != int(AppContext(this).layout());
    if (rebuilt)
        build();
    // Fresh widgets are empty and must be filled even when the departure is the same. Otherwise an
    // equal departure seen by the same role would change nothing on the page. The role counts
    // because it decides which actions are offered.
    if (!rebuilt && m_built == d && m_builtRole == role())
        return;
    m_built = d;
    m_builtRole = role();
    // The banner has its own memory of the departure it was made for. A new layout, a new role or
    // a passage through the loading page therefore keeps the existing banner, and only a changed
    // departure asks for another.
    if (m_params.transferBanner && m_bannerFor != d) {
        m_bannerFor = d;
        setTransferBanner(m_params.transferBanner(m_scope, d));
    }
    m_bannerSlot->setVisible(m_bannerSlot->layout()->count() > 0);
    apply(DepartureView::of(d, m_builtRole));
}

// Alone on a page of its own, without pull-to-refresh: the loading rows or the failure.
void DepartureDetailScreen::showUnloaded() {
    // An error counts only when no load is running, so a retry after a failure goes from the error
    // back to the loading rows.
    const int kind = m_departure.hasError() && !m_departure.isLoading() ? 1 : 0;
    if (!m_standalone) {
        m_standalonePanel = new Panel({});
        m_standalone = new PageScroll({.children = {m_standalonePanel}}, this);
        layout()->addWidget(m_standalone);
        m_standaloneKind = -1;
    }
    // The error is replaced on each call since it may be a different one, while loading rows
    // already on show are left alone.
    if (kind == 1)
        m_standalonePanel->setChild(new ErrorState(m_departure.error(), [this] { refresh(); }));
    else if (m_standaloneKind != 0)
        m_standalonePanel->setChild(new LoadingRows(4));
    m_standaloneKind = kind;
    m_page->hide();
    // Without m_built the print, crew and departure actions return at once, and the next value
    // that arrives is applied even if it equals the last one shown.
    m_built.reset();
    m_bannerSlot->hide();
}

// All six buttons are made at each build, whatever the agent may do; apply then shows or hides
// them, so a change of rights needs no rebuild.
QList<QWidget*> DepartureDetailScreen::headerActions() {
    m_printButton = outlinedButton(u"Fiche de route"_s, icons::routeSheet);
    connect(m_printButton, &QAbstractButton::clicked, this, [this] { spawn(printSheet()); });
    m_holdButton = outlinedButton(u"Soute"_s, icons::luggage);
    connect(m_holdButton, &QAbstractButton::clicked, this,
            [this] { go(loc::departureHold(m_id)); });
    m_departButton = outlinedButton(u"Le car part"_s, icons::validateDeparture);
    connect(m_departButton, &QAbstractButton::clicked, this, [this] { spawn(depart()); });
    // Outlined beside the others, filled where it is the page's main action.
    m_controlButton = outlinedButton(u"Contrôler"_s, icons::boardingCheck);
    m_controlMainButton = filledButton(u"Contrôler"_s, icons::boardingCheck);
    for (Button* control : {m_controlButton, m_controlMainButton})
        connect(control, &QAbstractButton::clicked, this,
                [this] { go(loc::departureControl(m_id)); });
    m_sellButton = filledButton(u"Vendre"_s, icons::ticket);
    connect(m_sellButton, &QAbstractButton::clicked, this, [this] { go(loc::sell(m_id)); });
    // New buttons start idle. If the layout changes while a print or a departure is running, this
    // puts the busy state back on them.
    followBusy();
    return {m_printButton,   m_holdButton,        m_departButton,
            m_controlButton, m_controlMainButton, m_sellButton};
}

// Called by both busy flags and by headerActions. The checks cover a flag that changes before any
// button exists.
void DepartureDetailScreen::followBusy() {
    if (m_printButton)
        m_printButton->setBusy(m_printing.on());
    if (m_departButton)
        m_departButton->setBusy(m_departing.on());
}

// The online and control rows are always made, and apply hides them when the view has no value for
// them. The edit button sits in the panel's title actions and is shown by right in the same way.
QWidget* DepartureDetailScreen::informations() {
    auto* info = new QWidget;
    QVBoxLayout* il = columnOf(info);
    m_lineRow = new KeyValue(u"Ligne"_s, QString());
    m_whenRow = new KeyValue(u"Départ"_s, QString());
    m_busRow = new KeyValue(u"Car"_s, QString());
    m_driverRow = new KeyValue(u"Chauffeur"_s, QString());
    m_conveyorRow = new KeyValue(u"Convoyeur"_s, QString());
    m_onlineRow = new KeyValue(u"Réservés en ligne"_s, QString());
    m_controlRow = new KeyValue(u"Contrôle"_s, QString());
    for (QWidget* row :
         {m_lineRow, m_whenRow, m_busRow, m_driverRow, m_conveyorRow, m_onlineRow, m_controlRow})
        il->addWidget(row);
    il->addSpacing(space::sm);
    m_fill = new Meter(0, 8);
    il->addWidget(m_fill);
    m_editCrewButton = textButton(u"Modifier"_s, icons::edit);
    connect(m_editCrewButton, &QAbstractButton::clicked, this, [this] { spawn(editCrew()); });
    return new Panel({.title = u"Informations"_s, .actions = {m_editCrewButton}, .child = info});
}

// Makes a whole new tree of widgets and swaps it for the old one at the end. The banner slot hangs
// inside the old tree, so it is taken out first, or it would be deleted with it. The labels and
// figures stay empty until apply runs, which is why render always applies after a build.
void DepartureDetailScreen::build() {
    const AppContext ctx(this);
    const bool compact = ctx.compact();
    m_builtLayout = int(ctx.layout());

    // The slot and its banner stay from one build to the next.
    m_bannerSlot->setParent(this);
    m_bannerSlot->hide();

    auto* content = new QWidget;
    QVBoxLayout* col = columnOf(content);
    m_badge = new StatusBadge(QString(), Tone::neutral, true);
    m_header = new PageHeader({.title = u" "_s,
                               .subtitle = u" "_s,
                               .actions = headerActions(),
                               .onBack = [this] { go(loc::departures()); },
                               .badge = m_badge});
    col->addWidget(m_header);
    col->addSpacing(compact ? space::xl : 32);
    col->addWidget(m_bannerSlot);

    m_soldFigure = new Metric({.label = u"Passagers"_s, .icon = icons::people});
    m_freeFigure = new Metric({.label = u"Places libres"_s, .icon = icons::seat});
    m_revenueFigure = new Metric({.label = u"Recette"_s, .icon = icons::income});
    auto* figures = new Grid({.children = {m_soldFigure, m_freeFigure, m_revenueFigure},
                              .columns = {3, 3, 3},
                              .spacing = space::lg,
                              .compactSpacing = space::sm});
    // Three to a row on a phone: a label shrinks rather than breaking a word.
    for (Metric* m : {m_soldFigure, m_freeFigure, m_revenueFigure})
        m->labelLabel()->setScaleDown(true);
    QWidget* infoPanel = informations();

    m_stops = new QWidget;
    columnOf(m_stops);
    m_stopRows.clear();
    auto* stopsPanel = new Panel({.title = u"Arrêts et tarifs"_s, .child = m_stops});

    auto* planBody = new QWidget;
    QVBoxLayout* pl = columnOf(planBody);
    pl->addWidget(new SeatLegend(false));
    pl->addSpacing(space::xl);
    m_plan = new SeatPlan([this](const Seat& s) { spawn(showSeat(s)); }, [this] { refresh(); });
    // The seat watcher only reports later changes, so a new plan must be given the state already
    // held, loading or failed included.
    m_plan->setValue(m_seats);
    pl->addWidget(m_plan);
    m_planPanel = new Panel({.title = u"Plan du car"_s, .subtitle = u" "_s, .child = planBody});

    // The expanded layout has two columns sharing the width 5 to 6: with 1100 pixels left after
    // the spacing, about 500 and 600. The stretch at the foot of each keeps the panels of the
    // shorter column at the top. Other layouts use one column, with the seat plan ahead of the
    // stops.
    if (ctx.expanded()) {
        auto* row = new QWidget;
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(space::xxl);
        QWidget* left = stack({figures, infoPanel, stopsPanel}, space::xxl);
        static_cast<QVBoxLayout*>(left->layout())->addStretch(1);
        QWidget* right = stack({m_planPanel}, 0);
        static_cast<QVBoxLayout*>(right->layout())->addStretch(1);
        rl->addWidget(left, 5);
        rl->addWidget(right, 6);
        col->addWidget(row);
    } else {
        col->addWidget(stack({figures, infoPanel, m_planPanel, stopsPanel}, space::lg));
    }
    col->addSpacing(compact ? space::lg : space::xxl);
    m_passengers = new DeparturePassengers;
    // As with the plan, the list starts from the seats already held; nullopt tells it that none
    // have been read yet.
    m_passengers->setSeatMap(m_seats.hasValue() ? std::optional<SeatMap>(m_seats.value())
                                                : std::nullopt);
    col->addWidget(m_passengers);

    // The old content may be re-styled by the walk that brought us here: it goes later.
    clearLater(m_content->layout());
    m_content->layout()->addWidget(content);
}

void DepartureDetailScreen::apply(const DepartureView& v) {
    m_header->titleLabel()->setText(v.title);
    m_header->setSubtitle(v.subtitle);
    m_badge->set(v.badge.label, v.badge.tone, true);
    m_holdButton->setVisible(v.can.hold);
    m_departButton->setVisible(v.can.depart);
    // The two control buttons share one right and differ in look, so the conditions are opposites
    // and at most one is visible.
    m_controlButton->setVisible(v.can.control && !v.can.controlFilled);
    m_controlMainButton->setVisible(v.can.control && v.can.controlFilled);
    m_sellButton->setVisible(v.can.sell);
    m_sellButton->setEnabled(v.sellEnabled);
    // Comes after the last change of visibility, so the header is told once, about the final set
    // of buttons.
    m_header->actionsChanged();

    m_soldFigure->setValue(v.sold);
    m_freeFigure->setValue(v.free);
    m_revenueFigure->setValue(v.revenue);
    m_lineRow->setValue(v.line);
    m_whenRow->setValue(v.when);
    m_busRow->setValue(v.bus);
    m_driverRow->setValue(v.driver);
    m_conveyorRow->setValue(v.conveyor);
    // The empty text is never seen: the next line hides the row when there is no value.
    m_onlineRow->setValue(v.online.value_or(QString()));
    m_onlineRow->setVisible(v.online.has_value());
    m_controlRow->setValue(v.control.value_or(QString()));
    m_controlRow->setVisible(v.control.has_value());
    m_fill->setValue(v.fill);
    m_editCrewButton->setVisible(v.can.editCrew);
    showStops(v.stops);
    m_planPanel->setSubtitle(v.planSubtitle);
}

// The rows stay; only their count follows the stops.
void DepartureDetailScreen::showStops(const QList<Destination>& stops) {
    // Going from five stops to three retires the last two rows, and going from three to five
    // appends two. An empty list leaves no row at all.
    while (m_stopRows.size() > stops.size())
        retireWidget(m_stopRows.takeLast());
    while (m_stopRows.size() < stops.size()) {
        m_stopRows.append(new StopRow);
        m_stops->layout()->addWidget(m_stopRows.last());
    }
    // Every row is set again because a change of count moves the last stop. With a single stop, i
    // = 0 is both first and last, so its marker stands without a line.
    for (qsizetype i = 0; i < stops.size(); ++i)
        m_stopRows[i]->set(stops[i], i == 0, i == stops.size() - 1);
}

// Can run before the first build, hence the checks. The plan shows every state, but the passenger
// list only takes real values and keeps its last seats when a state comes without one.
void DepartureDetailScreen::seatsChanged() {
    if (m_plan)
        m_plan->setValue(m_seats);
    if (m_passengers && m_seats.hasValue())
        m_passengers->setSeatMap(m_seats.value());
}

// ---- Actions -----------------------------------------------------------------------------

QCoro::Task<> DepartureDetailScreen::printSheet() {
    // The job title comes from the departure on show and the sheet carries the agent's name and
    // company, so both must be present.
    if (!m_built || !m_agent)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    const QString id = m_id;
    const QString job = u"Fiche de route "_s + m_built->title();
    const QString agentName = m_agent->name;
    const QString company = m_agent->companyName;
    // A plain pointer lets the lambdas reach the scope without reading m_scope through a screen
    // that may be gone.
    state::ProviderScope* scope = &m_scope;
    ActionBody body = [this, repo, id, job, agentName, company,
                       scope](const Guard& alive) -> QCoro::Task<> {
        // The maker captures no pointer to the screen, so it depends only on its own copies. The
        // sheet is fetched when the maker runs, so the paper shows the departure as the server has
        // it then, not as the page last drew it.
        DocumentMaker make = [repo, id, agentName,
                              company](const TicketPrinter& printer) -> QCoro::Task<ThermalDoc> {
            const DepartureSheet sheet = co_await repo->sheet(id);
            ThermalDoc doc = co_await printer.sheet(sheet, agentName, company);
            co_return doc;
        };
        if (alive)
            co_await printDocument(this, *scope, job, std::move(make));
    };
    co_await runAction(this, m_printing, std::move(body), {.name = u"route sheet"_s});
}

QCoro::Task<> DepartureDetailScreen::editCrew() {
    if (!m_built)
        co_return;
    // A copy, because m_built may change or be emptied while the references load or the sheet is
    // open.
    const Departure d = *m_built;
    state::ProviderScope* scope = &m_scope;
    const QString id = m_id;
    ActionBody body = [this, d, scope, id](const Guard& alive) -> QCoro::Task<> {
        References refs;
        try {
            refs = co_await scope->future(referencesProvider);
        } catch (...) {
            // Without the references there is nothing to choose from: no sheet.
            qCWarning(lcUi) << "crew: references could not be read";
            co_return;
        }
        // The agent may have left the page while the references were loading; a sheet needs the
        // screen to open over.
        if (!alive)
            co_return;
        // Holds the scope and the id but not the screen, so a save that ends after the page has
        // closed still refreshes the departure, its seats and the list.
        std::function<void()> settled = [scope, id] {
            scope->invalidate(departureProvider(id));
            scope->invalidate(seatMapProvider(id));
            scope->invalidate(departuresProvider);
        };
        SheetBuilder builder = [scope, d, refs, settled]() -> QWidget* {
            return crewSheet(*scope, d, refs, settled);
        };
        // The answer is not used: the form calls settled itself when a save ends, and a cancelled
        // sheet changes nothing.
        co_await showAppSheet<bool>(this, builder, 480);
    };
    co_await runAction(this, m_crew, std::move(body), {.name = u"crew sheet"_s});
}

QCoro::Task<> DepartureDetailScreen::depart() {
    if (!m_built)
        co_return;
    const Departure d = *m_built;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    state::ProviderScope* scope = &m_scope;
    const QString id = m_id;
    // Captures by value so that it works from the action and from the error handler alike, even
    // after the screen has closed.
    const auto reload = [scope, id] {
        scope->invalidate(departureProvider(id));
        scope->invalidate(departuresProvider);
    };
    ActionBody body = [this, d, repo, reload](const Guard& alive) -> QCoro::Task<> {
        // The figures come from the copy taken at the click, so the question stays the same if the
        // page refreshes meanwhile.
        const QString message =
            QString::number(d.sold) + u" passager(s) à bord · recette "_s +
            format::money(d.revenue) +
            u".\nAprès validation, plus aucune vente n’est possible sur ce car."_s;
        const QString title = d.title() + u" part maintenant ?"_s;
        const bool confirmed = co_await confirm(this, u"Valider le départ"_s,
                                                icons::validateDeparture, message, title);
        // Refusing and leaving the page both stop here, before anything is sent.
        if (!confirmed || !alive)
            co_return;
        co_await repo->markDeparted(d.id);
        // Not tied to the guard: once the server has recorded the departure, the providers must be
        // read again even if this screen is gone. Only the toast needs the screen.
        reload();
        if (alive)
            toast(this, d.title() + u" est parti."_s);
    };
    // Named: GCC 12 frees the captures of a lambda made inside a co_await twice.
    ActionOptions options{.name = u"depart"_s, .onApiError = [reload](const ApiError&) {
                              // A lost answer may hide a departure made: show the server's state.
                              reload();
                              return false;
                          }};
    co_await runAction(this, m_departing, std::move(body), std::move(options));
}

// The seat is taken by value because the coroutine goes on after the click handler has returned. A
// free seat has no passenger and opens nothing.
QCoro::Task<> DepartureDetailScreen::showSeat(Seat seat) {
    if (!seat.passenger)
        co_return;
    const SeatPassenger p = *seat.passenger;
    const std::optional<AgentRole> who = role();
    // Reprinting takes a paid ticket, a reservation id and an agent whose role sells tickets. If
    // one is missing, for instance when a balance is still due, the sheet has no footer.
    const bool reprint = p.paid && p.reservationId && who && who->sellsTickets();
    Alive<DepartureDetailScreen> alive(this);
    // Captures the seat and passenger as copies and nothing of the screen, so building the sheet
    // does not depend on the page's current seats.
    SheetBuilder builder = [seat, p, reprint]() -> QWidget* {
        auto* body = new QWidget;
        QVBoxLayout* l = columnOf(body);
        l->addWidget(new KeyValue(u"Passager"_s, p.name, 110));
        if (p.phone)
            l->addWidget(new KeyValue(u"Téléphone"_s, wholePhone(p.phone), 110));
        l->addWidget(new KeyValue(u"Descend à"_s, p.destination.value_or(u"—"_s), 110));
        l->addWidget(new KeyValue(u"Ticket"_s, p.code, 110));
        l->addWidget(new KeyValue(u"Paiement"_s, p.paid ? u"Payé"_s : u"Solde à encaisser"_s, 110));
        QWidget* footer = nullptr;
        if (reprint) {
            Button* again = filledButton(u"Réimprimer le ticket"_s, icons::printer);
            // The button only closes the sheet with true; the reprint itself starts from the
            // screen afterwards, once the sheet has given its answer.
            QObject::connect(again, &QAbstractButton::clicked, body,
                             [body] { closeSheet(body, true); });
            footer = buttonRow({again});
        }
        return new SheetLayout(
            {.title = u"Place "_s + seat.number,
             .subtitle = p.online ? u"Réservée en ligne"_s : u"Vendue au guichet"_s,
             .icon = icons::seat,
             .tone = Tone::neutral,
             .body = body,
             .footer = footer});
    };
    const std::optional<bool> again = co_await showAppSheet<bool>(this, builder, 440);
    // An empty or false answer means the sheet was closed another way. The alive test must come
    // before the call, which uses both this and m_scope after the wait.
    if (again && *again && alive && p.reservationId)
        co_await reprintTicket(this, m_scope, *p.reservationId, seat.number);
}

} // namespace ovra::features
