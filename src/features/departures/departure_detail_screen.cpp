#include "features/departures/departure_detail_screen.h"

#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/divider.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/receipt_sheet.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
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

QWidget* emptyPassengers() {
    return new EmptyState({.icon = icons::people,
                           .title = u"Aucun passager"_s,
                           .message = u"Les billets vendus apparaissent ici."_s});
}

qint64 seatOrder(const QString& number) {
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    return ok ? n : 0;
}

// ---- Pieces of the page ------------------------------------------------------------------

// The seat number on a small chip, in the passengers list.
class SeatChip : public ThemedWidget {
public:
    explicit SeatChip(QString number, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_number(std::move(number)) {
        setFixedSize(36, 28);
    }
    QSize sizeHint() const override { return QSize(36, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6,
                       ctx.colors().surfaceSubtle, ctx.colors().border, 1);
        TextStyle style = Tnum::tnum(ctx.text().labelMedium);
        style.weight = 600;
        drawTextLine(p, QRectF(rect()), m_number, style, Qt::AlignHCenter, ctx.colors().text);
    }

private:
    QString m_number;
};

// One stop of the departure with its marker on the line of stops and its fare.
class StopRow : public ThemedWidget {
public:
    StopRow(const Destination& stop, bool first, bool last, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_first(first)
        , m_last(last) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kMarker + 14, 8, 0, 8);
        row->setSpacing(space::md);
        auto* name = new RichLabel(
            stop.name,
            TextLook(TextRole::bodyMedium).weight(last ? 600 : 500).color(&AppColors::text));
        row->addWidget(name, 1, Qt::AlignVCenter);
        auto* price = new RichLabel(
            format::money(stop.price),
            TextLook(TextRole::bodyMedium).weight(600).tnum().color(&AppColors::text));
        price->setMaxLines(1);
        row->addWidget(price, 0, Qt::AlignVCenter);
    }

protected:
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
        p.drawEllipse(centre, kMarker / 2 - 0.75, kMarker / 2 - 0.75);
    }

private:
    static constexpr qreal kMarker = 10;
    bool m_first;
    bool m_last;
};

// A phone number that wraps as one word.
QString wholePhone(const std::optional<QString>& phone) {
    return format::phone(phone).replace(u' ', QChar::Nbsp);
}

QString crewDriverText(const Departure& d) {
    if (!d.driver)
        return u"Non affecté"_s;
    return d.driver->name + u"  "_s + wholePhone(d.driver->phone);
}

// The "Contrôle" row's value, or nothing when nobody boarded and no headcount exists.
std::optional<QString> controlText(const Departure& d) {
    if (!d.controlHeadcount) {
        if (d.boarded <= 0)
            return std::nullopt;
        return QString::number(d.boarded) + u" / "_s + QString::number(d.sold) + u" montés"_s;
    }
    const qint64 counted = *d.controlHeadcount;
    QString text =
        QString::number(counted) + u" comptés · "_s + QString::number(d.boarded) + u" scannés"_s;
    if (counted != d.boarded)
        text += u" · écart "_s + QString::number(counted - d.boarded);
    return text;
}

} // namespace

// ---- What a role may do ------------------------------------------------------------------

DepartureActions DepartureActions::of(AgentRole role, const Departure& departure) {
    DepartureActions can;
    if (!departure.status.isOpen())
        return can;
    const bool chief = role == AgentRole::chefGare;
    can.sell = role.sellsTickets();
    can.editCrew = role.sellsTickets();
    can.hold = role == AgentRole::soute || role.sellsTickets();
    can.depart = chief;
    can.control = chief || role == AgentRole::controleur;
    can.controlFilled = role == AgentRole::controleur;
    return can;
}

// ---- The seat plan -----------------------------------------------------------------------

SeatPlan::SeatPlan(std::function<void(const Seat&)> onTap, std::function<void()> onRetry,
                   QWidget* parent)
    : ThemedWidget(parent)
    , m_onTap(std::move(onTap))
    , m_onRetry(std::move(onRetry)) {
    columnOf(this);
}

SeatMapView* SeatPlan::mapView() const {
    return m_fitted && m_current == m_fitted ? m_fitted->view() : nullptr;
}

void SeatPlan::show(QWidget* w) {
    if (m_current == w)
        return;
    retireWidget(m_current);
    if (m_fitted && m_current == m_fitted)
        m_fitted = nullptr;
    m_current = w;
    layout()->addWidget(w);
}

void SeatPlan::setValue(const state::AsyncValue<SeatMap>& v) {
    if (v.hasError() && !v.isLoading()) {
        // Also over an earlier map: the map shown must be the server's.
        show(new ErrorState(v.error(), m_onRetry));
    } else if (v.hasValue()) {
        if (mapView()) {
            m_fitted->setMap(v.value());
        } else {
            auto* fitted =
                new FittedSeatMap({.map = v.value(), .onTap = m_onTap, .cellSize = kCell});
            show(fitted);
            m_fitted = fitted;
        }
    } else if (!m_current || !qobject_cast<LoadingRows*>(m_current)) {
        show(new LoadingRows(4));
    }
}

// ---- The passengers ----------------------------------------------------------------------

DeparturePassengers::DeparturePassengers(QWidget* parent)
    : ThemedWidget(parent) {
    m_panel = new Panel({.title = u"Passagers"_s,
                         .subtitle = u"0 passager(s)"_s,
                         .child = emptyPassengers(),
                         .padding = QMargins(0, 0, 0, 0)},
                        this);
    columnOf(this)->addWidget(m_panel);
}

QList<Seat> DeparturePassengers::passengersOf(const SeatMap& map) {
    QList<Seat> out;
    for (const auto& [number, seat] : map.seats)
        if (seat.passenger)
            out.append(seat);
    std::stable_sort(out.begin(), out.end(), [](const Seat& a, const Seat& b) {
        return seatOrder(a.number) < seatOrder(b.number);
    });
    return out;
}

void DeparturePassengers::setSeatMap(const std::optional<SeatMap>& map) {
    QList<Seat> seats = map ? passengersOf(*map) : QList<Seat>();
    if (seats == m_seats)
        return;
    m_seats = std::move(seats);
    m_panel->subtitleLabel()->setText(QString::number(m_seats.size()) + u" passager(s)"_s);
    if (m_seats.isEmpty()) {
        m_pager = nullptr;
        m_panel->setChild(emptyPassengers());
    } else if (m_pager) {
        m_pager->setItems(m_seats); // the page shown stays
    } else {
        m_pager =
            new Paged<Seat>({.items = m_seats,
                             .builder = [this](const QList<Seat>& page) { return buildPage(page); },
                             .unit = u"passagers"_s,
                             .pageSize = 20});
        m_panel->setChild(m_pager);
    }
}

QWidget* DeparturePassengers::buildPage(const QList<Seat>& page) {
    if (AppContext(this).compact()) {
        auto* list = new QWidget;
        QVBoxLayout* l = columnOf(list);
        for (qsizetype i = 0; i < page.size(); ++i) {
            const Seat& seat = page[i];
            const SeatPassenger& p = *seat.passenger;
            if (i > 0)
                l->addWidget(new Divider);
            auto* row = new QWidget;
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(space::lg, space::md, space::lg, space::md);
            r->setSpacing(space::md);
            r->addWidget(new SeatChip(seat.number), 0, Qt::AlignVCenter);
            r->addWidget(
                new CellTextView({.text = p.name,
                                  .sub = p.destination.value_or(QString()) + u" · "_s + p.code,
                                  .strong = true}),
                1);
            r->addWidget(p.online ? new StatusBadge(u"En ligne"_s, Tone::info, false)
                                  : new StatusBadge(u"Guichet"_s, Tone::neutral, false),
                         0, Qt::AlignVCenter);
            l->addWidget(row);
        }
        return list;
    }
    QList<TRow> rows;
    for (const Seat& seat : page) {
        const SeatPassenger& p = *seat.passenger;
        const QString phone = format::phone(p.phone);
        const Tone tone = !p.paid ? Tone::warning : p.online ? Tone::info : Tone::neutral;
        rows.append({.cells = {new SeatChip(seat.number), CellText{.text = p.name, .strong = true},
                               CellText{.text = p.destination.value_or(u"—"_s)},
                               CellText{.text = phone.isEmpty() ? u"—"_s : phone, .tnum = true},
                               CellText{.text = p.code, .tnum = true},
                               CellBadge{p.online ? u"En ligne"_s : u"Guichet"_s, tone, false}}});
    }
    return new DataGrid({.columns = {{.label = u"Place"_s, .width = 56},
                                     {.label = u"Passager"_s, .flex = 3},
                                     {.label = u"Descend à"_s, .flex = 2},
                                     {.label = u"Téléphone"_s, .flex = 2},
                                     {.label = u"Ticket"_s, .flex = 2},
                                     {.label = u"Canal"_s, .flex = 2, .align = Qt::AlignRight}},
                         .rows = rows});
}

// ---- The crew sheet ----------------------------------------------------------------------

namespace {

// The crew of the departure to choose, saved from the sheet itself: while the save runs the
// sheet stays up and nothing in it can change, so the agent learns how it ended.
class CrewForm : public ThemedWidget {
public:
    CrewForm(state::ProviderScope& scope, Departure departure, References refs,
             std::function<void()> settled, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_scope(scope)
        , m_departure(std::move(departure))
        , m_refs(std::move(refs))
        , m_settled(std::move(settled))
        , m_busy([this](bool on) { setBusy(on); }) {
        setObjectName(u"crewForm"_s);
        QVBoxLayout* l = columnOf(this);
        m_driver = menu(m_refs.drivers, m_departure.driver);
        m_conveyor = menu(m_refs.conveyors, m_departure.conveyor);
        l->addWidget(new Field({.label = u"Chauffeur"_s, .child = m_driver}));
        l->addSpacing(space::lg);
        l->addWidget(new Field({.label = u"Convoyeur"_s, .child = m_conveyor}));
        m_cancel = outlinedButton(u"Annuler"_s);
        m_save = filledButton(u"Enregistrer"_s);
        connect(m_cancel, &QAbstractButton::clicked, this, [this] {
            if (!m_busy)
                closeSheet(this, false);
        });
        connect(m_save, &QAbstractButton::clicked, this, [this] { spawn(save()); });
        m_footer = buttonRow({m_cancel, m_save});
        QTimer::singleShot(0, m_driver, [d = m_driver] { d->setFocus(Qt::PopupFocusReason); });
    }

    QWidget* footer() const { return m_footer; }
    bool isBusy() const { return m_busy.on(); }

    QCoro::Task<> save() {
        const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
        const QString id = m_departure.id;
        const std::optional<QString> driver = chosen(m_driver, m_refs.drivers);
        const std::optional<QString> conveyor = chosen(m_conveyor, m_refs.conveyors);
        const std::function<void()> settled = m_settled;
        ActionBody body = [this, repo, id, driver, conveyor](const Guard& alive) -> QCoro::Task<> {
            co_await repo->updateCrew(id, conveyor, driver);
            if (alive)
                closeSheet(this, true);
        };
        const bool wasBusy = m_busy.on();
        co_await runAction(this, m_busy, std::move(body), {.name = u"crew"_s});
        // Whatever ended it (an answer lost after the change was made too), the page shows
        // the crew the server has.
        if (!wasBusy && settled)
            settled();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            spawn(save());
            return;
        }
        ThemedWidget::keyPressEvent(e);
    }

private:
    static DropDown* menu(const QList<Person>& people, const std::optional<Person>& current) {
        auto* dd = new DropDown;
        QStringList labels;
        int index = -1;
        for (const Person& p : people) {
            if (current && p.id == current->id)
                index = int(labels.size());
            labels.append(p.name);
        }
        dd->setItems(labels);
        dd->setCurrentIndex(index);
        return dd;
    }
    static std::optional<QString> chosen(const DropDown* dd, const QList<Person>& people) {
        const int i = dd->currentIndex();
        if (i < 0 || i >= people.size())
            return std::nullopt;
        return people[i].id;
    }
    void setBusy(bool on) {
        m_save->setBusy(on);
        m_cancel->setEnabled(!on);
        m_driver->setEnabled(!on);
        m_conveyor->setEnabled(!on);
        holdSheet(this, on);
    }

    state::ProviderScope& m_scope;
    Departure m_departure;
    References m_refs;
    std::function<void()> m_settled;
    DropDown* m_driver;
    DropDown* m_conveyor;
    Button* m_cancel;
    Button* m_save;
    QWidget* m_footer;
    Busy m_busy;
};

} // namespace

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
    render();
}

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

void DepartureDetailScreen::refresh() {
    m_scope.invalidate(departureProvider(m_id));
    m_scope.invalidate(seatMapProvider(m_id));
    m_scope.invalidate(departuresProvider);
}

void DepartureDetailScreen::setTransferBanner(QWidget* banner) {
    QLayout* l = m_bannerSlot->layout();
    clearLater(l);
    if (banner)
        l->addWidget(banner);
    m_bannerSlot->setVisible(banner != nullptr && m_built.has_value());
}

void DepartureDetailScreen::themeChanged() {
    if (m_built && m_builtLayout != int(AppContext(this).layout()))
        build(*m_built);
}

void DepartureDetailScreen::render() {
    if (!m_departure.hasValue()) {
        // Alone on a page of its own, without pull-to-refresh.
        QWidget* body =
            m_departure.hasError() && !m_departure.isLoading()
                ? static_cast<QWidget*>(new ErrorState(m_departure.error(), [this] { refresh(); }))
                : new LoadingRows(4);
        auto* standalone = new PageScroll({.children = {new Panel({.child = body})}}, this);
        replaceLater(m_standalone, standalone);
        m_page->hide();
        layout()->addWidget(standalone);
        m_built.reset();
        m_bannerSlot->hide();
        return;
    }
    replaceLater(m_standalone, nullptr);
    m_page->show();
    const Departure& d = m_departure.value();
    if (m_built == d && m_builtRole == role() && m_builtLayout == int(AppContext(this).layout()))
        return;
    build(d);
}

QList<QWidget*> DepartureDetailScreen::headerActions(const Departure& d,
                                                     const DepartureActions& can) {
    QList<QWidget*> actions;
    Button* print = outlinedButton(u"Fiche de route"_s, icons::routeSheet);
    connect(print, &QAbstractButton::clicked, this, [this] { spawn(printSheet()); });
    actions.append(print);
    m_printButton = print;
    if (can.hold) {
        Button* hold = outlinedButton(u"Soute"_s, icons::luggage);
        connect(hold, &QAbstractButton::clicked, this, [this] { go(loc::departureHold(m_id)); });
        actions.append(hold);
    }
    m_departButton = nullptr;
    if (can.depart) {
        Button* gone = outlinedButton(u"Le car part"_s, icons::validateDeparture);
        connect(gone, &QAbstractButton::clicked, this, [this] { spawn(depart()); });
        actions.append(gone);
        m_departButton = gone;
    }
    if (can.control) {
        const QString label = u"Contrôler"_s;
        Button* control = can.controlFilled ? filledButton(label, icons::boardingCheck)
                                            : outlinedButton(label, icons::boardingCheck);
        connect(control, &QAbstractButton::clicked, this,
                [this] { go(loc::departureControl(m_id)); });
        actions.append(control);
    }
    if (can.sell) {
        Button* sell = filledButton(u"Vendre"_s, icons::ticket);
        sell->setEnabled(freeSeats(d) > 0);
        connect(sell, &QAbstractButton::clicked, this, [this] { go(loc::sell(m_id)); });
        actions.append(sell);
    }
    followBusy();
    return actions;
}

void DepartureDetailScreen::followBusy() {
    if (m_printButton)
        m_printButton->setBusy(m_printing.on());
    if (m_departButton)
        m_departButton->setBusy(m_departing.on());
}

void DepartureDetailScreen::build(const Departure& d) {
    const AppContext ctx(this);
    const bool compact = ctx.compact();
    const bool expanded = ctx.expanded();
    const std::optional<AgentRole> who = role();
    const DepartureActions can = who ? DepartureActions::of(*who, d) : DepartureActions{};
    m_built = d;
    m_builtRole = who;
    m_builtLayout = int(ctx.layout());

    // The slot and its banner stay from one build to the next.
    m_bannerSlot->setParent(this);
    m_bannerSlot->hide();
    if (m_params.transferBanner && m_bannerFor != d) {
        m_bannerFor = d;
        setTransferBanner(m_params.transferBanner(m_scope, d));
    }

    auto* content = new QWidget;
    QVBoxLayout* col = columnOf(content);
    m_header =
        new PageHeader({.title = d.title() + u" · "_s + d.toCity,
                        .subtitle = d.fromName + u" → "_s + d.toCity + u" · "_s + departureRoute(d),
                        .actions = headerActions(d, can),
                        .onBack = [this] { go(loc::departures()); },
                        .badge = departureBadge(d)});
    col->addWidget(m_header);
    col->addSpacing(compact ? 20 : 32);
    col->addWidget(m_bannerSlot);
    m_bannerSlot->setVisible(m_bannerSlot->layout()->count() > 0);

    // Figures.
    auto* figures = new Grid({.children = {new Metric({.label = u"Passagers"_s,
                                                       .value = QString::number(d.sold) + u"/"_s +
                                                                QString::number(d.capacity),
                                                       .icon = icons::people}),
                                           new Metric({.label = u"Places libres"_s,
                                                       .value = QString::number(freeSeats(d)),
                                                       .icon = icons::seat}),
                                           new Metric({.label = u"Recette"_s,
                                                       .value = format::money(d.revenue),
                                                       .icon = icons::income})},
                              .columns = {3, 3, 3},
                              .spacing = 16,
                              .compactSpacing = 8});
    // Three to a row on a phone: a label shrinks rather than breaking a word.
    for (Metric* m : figures->findChildren<Metric*>())
        m->labelLabel()->setScaleDown(true);

    // Informations.
    auto* info = new QWidget;
    QVBoxLayout* il = columnOf(info);
    il->addWidget(new KeyValue(u"Ligne"_s, d.fromName + u" → "_s + d.toCity));
    il->addWidget(new KeyValue(u"Départ"_s, departureWhen(d)));
    il->addWidget(new KeyValue(u"Car"_s, d.bus.label() + u" · "_s + d.bus.plate));
    il->addWidget(new KeyValue(u"Chauffeur"_s, crewDriverText(d)));
    il->addWidget(new KeyValue(u"Convoyeur"_s, d.conveyor ? d.conveyor->name : u"Aucun"_s));
    if (d.online >= 1)
        il->addWidget(new KeyValue(u"Réservés en ligne"_s, QString::number(d.online)));
    if (const std::optional<QString> control = controlText(d))
        il->addWidget(new KeyValue(u"Contrôle"_s, *control));
    il->addSpacing(space::sm);
    il->addWidget(new Meter(FillCell::ratio(d.sold, d.capacity), 8));
    QList<QWidget*> infoActions;
    if (can.editCrew) {
        Button* edit = textButton(u"Modifier"_s, icons::edit);
        connect(edit, &QAbstractButton::clicked, this, [this] { spawn(editCrew()); });
        infoActions.append(edit);
    }
    auto* infoPanel =
        new Panel({.title = u"Informations"_s, .actions = infoActions, .child = info});

    // Stops and fares.
    auto* stops = new QWidget;
    QVBoxLayout* sl = columnOf(stops);
    for (qsizetype i = 0; i < d.destinations.size(); ++i)
        sl->addWidget(new StopRow(d.destinations[i], i == 0, i == d.destinations.size() - 1));
    auto* stopsPanel = new Panel({.title = u"Arrêts et tarifs"_s, .child = stops});

    // Seat map.
    auto* planBody = new QWidget;
    QVBoxLayout* pl = columnOf(planBody);
    pl->addWidget(new SeatLegend(false));
    pl->addSpacing(space::xl);
    m_plan = new SeatPlan([this](const Seat& s) { spawn(showSeat(s)); }, [this] { refresh(); });
    m_plan->setValue(m_seats);
    pl->addWidget(m_plan);
    auto* planPanel = new Panel(
        {.title = u"Plan du car"_s,
         .subtitle = d.bus.label() + u" · "_s + QString::number(d.capacity) + u" places"_s,
         .child = planBody});

    if (expanded) {
        auto* row = new QWidget;
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(space::xxl);
        QWidget* left = stack({figures, infoPanel, stopsPanel}, 24);
        static_cast<QVBoxLayout*>(left->layout())->addStretch(1);
        QWidget* right = stack({planPanel}, 0);
        static_cast<QVBoxLayout*>(right->layout())->addStretch(1);
        rl->addWidget(left, 5);
        rl->addWidget(right, 6);
        col->addWidget(row);
    } else {
        col->addWidget(stack({figures, infoPanel, planPanel, stopsPanel}, 16));
    }
    col->addSpacing(compact ? 16 : 24);
    m_passengers = new DeparturePassengers;
    m_passengers->setSeatMap(m_seats.hasValue() ? std::optional<SeatMap>(m_seats.value())
                                                : std::nullopt);
    col->addWidget(m_passengers);

    // The old content may be re-styled by the walk that brought us here: it goes later.
    clearLater(m_content->layout());
    m_content->layout()->addWidget(content);
}

void DepartureDetailScreen::seatsChanged() {
    if (m_plan)
        m_plan->setValue(m_seats);
    if (m_passengers && m_seats.hasValue())
        m_passengers->setSeatMap(m_seats.value());
}

// ---- Actions -----------------------------------------------------------------------------

QCoro::Task<> DepartureDetailScreen::printSheet() {
    if (!m_built || !m_agent)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    const QString id = m_id;
    const QString job = u"Fiche de route "_s + m_built->title();
    const QString agentName = m_agent->name;
    const QString company = m_agent->companyName;
    state::ProviderScope* scope = &m_scope;
    ActionBody body = [this, repo, id, job, agentName, company,
                       scope](const Guard& alive) -> QCoro::Task<> {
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
        if (!alive)
            co_return;
        std::function<void()> settled = [scope, id] {
            scope->invalidate(departureProvider(id));
            scope->invalidate(seatMapProvider(id));
            scope->invalidate(departuresProvider);
        };
        SheetBuilder builder = [scope, d, refs, settled]() -> QWidget* {
            auto* form = new CrewForm(*scope, d, refs, settled);
            return new SheetLayout({.title = u"Équipage du car"_s,
                                    .subtitle = d.title() + u" · "_s + d.bus.label(),
                                    .icon = icons::staff,
                                    .tone = Tone::neutral,
                                    .body = form,
                                    .footer = form->footer()});
        };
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
    const auto reload = [scope, id] {
        scope->invalidate(departureProvider(id));
        scope->invalidate(departuresProvider);
    };
    ActionBody body = [this, d, repo, reload](const Guard& alive) -> QCoro::Task<> {
        const QString message =
            QString::number(d.sold) + u" passager(s) à bord · recette "_s +
            format::money(d.revenue) +
            u".\nAprès validation, plus aucune vente n’est possible sur ce car."_s;
        const QString title = d.title() + u" part maintenant ?"_s;
        const bool confirmed = co_await confirm(this, u"Valider le départ"_s,
                                                icons::validateDeparture, message, title);
        if (!confirmed || !alive)
            co_return;
        co_await repo->markDeparted(d.id);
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

QCoro::Task<> DepartureDetailScreen::showSeat(Seat seat) {
    if (!seat.passenger)
        co_return;
    const SeatPassenger p = *seat.passenger;
    const std::optional<AgentRole> who = role();
    const bool reprint = p.paid && p.reservationId && who && who->sellsTickets();
    Alive<DepartureDetailScreen> alive(this);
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
    if (again && *again && alive && p.reservationId)
        co_await reprintTicket(this, m_scope, *p.reservationId, seat.number);
}

} // namespace ovra::features
