/*
 * Runs the sheet that creates a departure, from the choice of route, time, coach and crew to the
 * new departure's page. The choose and set methods store a choice and call refresh(), which brings
 * the widgets in line with the form's state. create() copies the choices into a SentDeparture and
 * sends it as an attempt; when the outcome is unknown, check() looks for that departure in the
 * server's lists instead of sending again. Finding or creating it closes the sheet with it, and
 * showNewDepartureSheet() then invalidates the day's list, tells the agent and navigates.
 */
#include "features/departures/new_departure_sheet.h"

#include "core/api/api_error.h"
#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/async_body.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/time_picker.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

namespace {

// How far in the past a chosen time may lie before departureInstant() takes it for the next day.
constexpr qint64 kRollOverSecs = 12 * 3600;

QString hhmm(QTime t) {
    return t.toString(QStringLiteral("HH:mm"));
}

// "à 09:07" for a departure of the current day, "demain 09:07" for one of the next day: a
// departure that rolled past midnight is not in today's list, the agent must know it.
QString rolloverTime(const QDateTime& at, const QDateTime& now) {
    // Both dates are compared in local time, so "demain" follows the local midnight whatever time
    // zone the two values carry.
    const QDateTime local = at.toLocalTime();
    const QString time = hhmm(local.time());
    return local.date() > now.toLocalTime().date() ? QStringLiteral("demain ") + time
                                                   : QStringLiteral("à ") + time;
}

// The numbered circle of a step.
class StepNumber : public ThemedWidget {
public:
    explicit StepNumber(int number, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_text(QString::number(number)) {
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ctx.colors().borderStrong, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-wide pen inside the widget; on the bare rectangle
        // half of the stroke would be clipped at the edges.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        drawTextLine(p, QRectF(rect()), m_text,
                     Tnum::tnum(ctx.text().labelSmall).withColor(ctx.colors().textSecondary),
                     Qt::AlignHCenter);
    }

private:
    QString m_text;
};

// One numbered step: the number and title, 12 under them the body, 24 below unless last.
QWidget* step(int number, const QString& title, QWidget* body, bool last) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, last ? 0 : 24);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new StepNumber(number, box));
    head->addWidget(new RichLabel(title, TextLook(TextRole::titleSmall), box), 1);
    col->addLayout(head);
    col->addWidget(body);
    return box;
}

// A row that re-arranges itself when its layout class changes.
class AdaptiveRow : public ThemedWidget {
public:
    std::function<void()> arrange;

protected:
    void themeChanged() override {
        if (arrange)
            arrange();
    }
};

} // namespace

// Tells whether a departure on the server can be the one this request made. Ids seen before
// sending are ruled out, so an older departure with the same coach and city is not taken for the
// new one. The time counts only at a fixed hour: create() fills departureAt in fill mode too, but
// there it says nothing about the departure.
bool SentDeparture::madeBy(const Departure& d) const {
    if (known.contains(d.id) || !d.status.isOpen() || d.bus.id != request.busId ||
        d.toCity != toCity || d.fillMode != request.leavesWhenFull)
        return false;
    return request.leavesWhenFull || d.departureAt == request.departureAt;
}

NewDepartureForm::NewDepartureForm(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    m_busy.setOnChange([this](bool on) {
        // The sheet stays until the server has answered, so a created departure is never lost.
        holdSheet(this, on);
        m_cancel->setEnabled(!on);
        refresh();
    });
    // Proposes one hour from now, cut to the minute. At 23:30 this gives 00:30, which
    // departureInstant() places on the next day.
    m_time = now().addSecs(3600).time();
    m_time = QTime(m_time.hour(), m_time.minute());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_notice = new AttemptNotice;
    outer->addWidget(boxedNotice(m_notice, QMargins(0, 0, 0, 16)));
    // The steps are built when the references arrive, not here, so until then the form has no
    // rows, menus or time button. The caller has to bind the body to the provider.
    m_body = new AsyncBody<References>(
        {.data = [this](const References& refs) { return buildSteps(refs); },
         .onRetry = [this] { m_scope.invalidate(referencesProvider); }});
    outer->addWidget(m_body);

    // The footer gets no parent here: showNewDepartureSheet() hands it to the sheet's layout,
    // apart from the form's body. Its own theme changes call arrangeFooter().
    auto* footer = new AdaptiveRow;
    footer->arrange = [this] { arrangeFooter(); };
    m_footer = footer;
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_summary = new RichLabel(QString(), TextLook(TextRole::bodySmall), m_footer);
    m_summary->setMaxLines(2);
    row->addWidget(m_summary, 1);
    m_summaryGap = new QWidget(m_footer);
    m_summaryGap->setFixedWidth(16);
    row->addWidget(m_summaryGap);
    m_cancel = outlinedButton(QStringLiteral("Annuler"), 0, m_footer);
    row->addWidget(m_cancel);
    row->addSpacing(12);
    m_create = filledButton(QStringLiteral("Créer le départ"), icons::add, m_footer);
    row->addWidget(m_create);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            dismissSheet(this);
    });
    connect(m_create, &QAbstractButton::clicked, this, [this] { spawn(create()); });
    // Both calls touch the summary and the two buttons, so they must stay after the creation of
    // these.
    arrangeFooter();
    refresh();
}

QDateTime NewDepartureForm::now() const {
    return m_scope.read(clockProvider)().toLocalTime();
}

// Puts the chosen time on today's local date and moves it to the next day when that lies more than
// 12 hours back. At 23:30, 00:15 is 23 h 15 behind and becomes tomorrow's; at 14:00, 09:00 is only
// 5 h behind and stays today, in the past. Exactly 12 hours also stays today.
QDateTime NewDepartureForm::departureInstant(const QDateTime& now, QTime chosen) {
    const QDateTime local = now.toLocalTime();
    QDateTime at(local.date(), QTime(chosen.hour(), chosen.minute()), Qt::LocalTime);
    if (at.secsTo(local) > kRollOverSecs)
        at = QDateTime(local.date().addDays(1), at.time(), Qt::LocalTime);
    return at;
}

void NewDepartureForm::arrangeFooter() {
    const bool compact = AppContext(m_footer).compact();
    m_summary->setVisible(!compact);
    m_summaryGap->setVisible(!compact);
    auto* row = static_cast<QHBoxLayout*>(m_footer->layout());
    // In the compact layout the create button takes the width the summary leaves.
    row->setStretchFactor(m_summary, compact ? 0 : 1);
    row->setStretchFactor(m_create, compact ? 1 : 0);
    m_create->setSizePolicy(compact ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                            QSizePolicy::Fixed);
}

// Asks for the first choice still lacking, route before coach. The time is worked out against the
// clock at each call, so the day it names can change without a new choice.
QString NewDepartureForm::summary() const {
    if (!m_route)
        return QStringLiteral("Choisissez une ligne.");
    if (!m_bus)
        return QStringLiteral("Vers ") + m_route->toCity + QStringLiteral(" · choisissez un car.");
    return QStringLiteral("Vers ") + m_route->toCity + QStringLiteral(" · ") + m_bus->label() +
           QStringLiteral(" · ") +
           (m_fillMode ? QStringLiteral("au remplissage")
                       : rolloverTime(departureInstant(now(), m_time), now()));
}

// The single place where state reaches the widgets; whatever changes a choice, the busy flag or
// the attempt calls it afterwards. It may run before the steps are built, as the constructor does,
// hence the checks on their widgets.
void NewDepartureForm::refresh() {
    m_summary->setText(summary());
    // While an attempt is unresolved the choices stay locked even when nothing is running, so the
    // form cannot drift from the request whose fate is in doubt.
    const bool locked = m_busy.on() || m_attempt.unresolved();
    m_body->setEnabled(!locked);
    const auto lines = [](const SentDeparture& d) {
        return QList<AttemptLine>{
            {QStringLiteral("Ligne"), QStringLiteral("Vers ") + d.toCity},
            {QStringLiteral("Car"), d.coach},
            {QStringLiteral("Départ"), d.request.leavesWhenFull
                                           ? QStringLiteral("au remplissage")
                                           : hhmm(d.request.departureAt.toLocalTime().time())}};
    };
    // A current attempt takes precedence over the notice that an earlier one was found absent.
    if (m_attempt.shown())
        m_notice->set(QStringLiteral("Départ non confirmé par le serveur"), lines(m_attempt.sent()),
                      AttemptNotice::statusOf(m_attempt));
    else if (m_absent)
        m_notice->set(QStringLiteral("Départ non créé"), lines(*m_absent),
                      AttemptNotice::Status::absent);
    m_notice->parentWidget()->setVisible(m_attempt.shown() || m_absent);
    m_create->setText(m_attempt.mustCheck() ? QStringLiteral("Vérifier")
                                            : QStringLiteral("Créer le départ"));
    // A pending check needs no choice of route or coach, since it works on the request already
    // sent.
    m_create->setEnabled(((m_route && m_bus) || m_attempt.mustCheck()) && !m_busy);
    m_create->setBusy(m_busy.on());
    for (const auto& [row, id] : m_routeRows)
        if (row)
            row->setSelected(m_route && m_route->id == id);
    for (const auto& [row, id] : m_busRows)
        if (row)
            row->setSelected(m_bus && m_bus->id == id);
    // The indexes follow the order of the options in buildSteps(): fill mode first, fixed time
    // second.
    if (m_mode)
        m_mode->setSelectedIndex(m_fillMode ? 0 : 1);
    if (m_fillNote)
        m_fillNote->setVisible(m_fillMode);
    if (m_timeButton) {
        m_timeButton->setVisible(!m_fillMode);
        m_timeButton->setText(QStringLiteral("Départ ") +
                              rolloverTime(departureInstant(now(), m_time), now()));
    }
}

void NewDepartureForm::chooseRoute(const RouteOption& route) {
    m_route = route;
    refresh();
}

// A busy coach is refused here as well as in buildSteps(), which gives its row no tap.
void NewDepartureForm::chooseBus(const BusInfo& bus) {
    if (bus.busy)
        return;
    m_bus = bus;
    refresh();
}

void NewDepartureForm::setFillMode(bool on) {
    m_fillMode = on;
    refresh();
}

// An invalid time leaves the current one. Seconds are dropped, so the time held is the one shown.
void NewDepartureForm::setTimeOfDay(QTime time) {
    if (!time.isValid())
        return;
    m_time = QTime(time.hour(), time.minute());
    refresh();
}

QList<ChoiceRow*> NewDepartureForm::routeRows() const {
    QList<ChoiceRow*> out;
    for (const auto& [row, id] : m_routeRows)
        if (row)
            out.append(row);
    return out;
}

QList<ChoiceRow*> NewDepartureForm::busRows() const {
    QList<ChoiceRow*> out;
    for (const auto& [row, id] : m_busRows)
        if (row)
            out.append(row);
    return out;
}

// Builds the four steps from the references and can run again when they are reloaded. The row
// lists are emptied first so that they name only the new rows, while the choices live in the form
// and are marked again on them.
QWidget* NewDepartureForm::buildSteps(const References& refs) {
    m_routeRows.clear();
    m_busRows.clear();
    QWidget* steps = columnWidget(0);
    auto* col = steps->layout();

    // 1. Route.
    QWidget* routes = columnWidget(8);
    for (const RouteOption& r : refs.routes) {
        QStringList stops;
        for (const Destination& d : r.destinations)
            stops.append(d.name);
        // The price shown is that of the last destination in the route's list, or 0 when the list
        // is empty.
        const qint64 price = r.destinations.isEmpty() ? 0 : r.destinations.last().price;
        // The tap keeps its own copy of the route, as it can run long after the references passed
        // in are gone.
        auto* row = new ChoiceRow({.selected = m_route && m_route->id == r.id,
                                   .title = r.toCity,
                                   .subtitle = stops.join(QStringLiteral(" → ")),
                                   .trailing = format::money(price),
                                   .onTap = [this, r] { chooseRoute(r); }});
        routes->layout()->addWidget(row);
        m_routeRows.append({row, r.id});
    }
    col->addWidget(step(1, QStringLiteral("Ligne"), routes, false));

    // 2. Mode and time.
    QWidget* when = columnWidget(12);
    auto* mode = new Segmented<bool>({.options = {{true, QStringLiteral("Au remplissage")},
                                                  {false, QStringLiteral("À heure fixe")}},
                                      .value = m_fillMode,
                                      .onChanged = [this](const bool& fill) { setFillMode(fill); },
                                      .expand = true});
    m_mode = mode;
    when->layout()->addWidget(mode);
    m_fillNote = new RichLabel(
        QStringLiteral("Le car part dès qu’il est plein. Vente au guichet uniquement."),
        TextLook(TextRole::bodySmall));
    when->layout()->addWidget(m_fillNote);
    m_timeButton = outlinedButton(QString(), icons::time);
    connect(m_timeButton, &QAbstractButton::clicked, this, [this] { spawn(pickTime()); });
    static_cast<QVBoxLayout*>(when->layout())->addWidget(m_timeButton, 0, Qt::AlignLeft);
    col->addWidget(step(2, QStringLiteral("Heure de départ"), when, false));

    // 3. Coach.
    auto* buses = new Grid({.columns = {.compact = 1, .medium = 2, .expanded = 2}, .spacing = 8});
    for (const BusInfo& b : refs.buses) {
        std::function<void()> tap;
        if (!b.busy)
            tap = [this, b] { chooseBus(b); };
        auto* row =
            new ChoiceRow({.selected = m_bus && m_bus->id == b.id,
                           .title = b.label(),
                           .subtitle = b.busy ? QStringLiteral("Déjà en chargement") : b.plate,
                           .trailing = QString::number(b.capacity) + QStringLiteral(" pl."),
                           .onTap = std::move(tap)});
        buses->addWidget(row);
        m_busRows.append({row, b.id});
    }
    col->addWidget(step(3, QStringLiteral("Car"), buses, false));

    // 4. Crew.
    const auto menu = [](const QString& none, const QList<Person>& people,
                         const std::optional<QString>& chosen) {
        auto* dd = new DropDown;
        QStringList labels{none};
        int current = 0;
        for (int i = 0; i < people.size(); ++i) {
            labels.append(people[i].name);
            if (chosen && people[i].id == *chosen)
                current = i + 1;
        }
        dd->setItems(labels);
        dd->setCurrentIndex(current);
        return dd;
    };
    m_driverMenu = menu(QStringLiteral("Plus tard"), refs.drivers, m_driverId);
    m_conveyorMenu = menu(QStringLiteral("Aucun"), refs.conveyors, m_conveyorId);
    // Writes the chosen person's id into the given member, undoing the shift of one: entry 3 reads
    // people[2], and entry 0 clears the choice. The pointer stays valid because the connection
    // ends with the form that owns the member.
    const auto follow = [this](DropDown* dd, QList<Person> people, std::optional<QString>* slot) {
        connect(dd, &DropDown::activated, this, [dd, people, slot](int i) {
            dd->setCurrentIndex(i);
            *slot = i > 0 && i <= people.size() ? std::optional(people[i - 1].id) : std::nullopt;
        });
    };
    follow(m_driverMenu, refs.drivers, &m_driverId);
    follow(m_conveyorMenu, refs.conveyors, &m_conveyorId);
    auto* crew = new Grid(
        {.children = {new Field({.label = QStringLiteral("Chauffeur"), .child = m_driverMenu}),
                      new Field({.label = QStringLiteral("Convoyeur"), .child = m_conveyorMenu})},
         .columns = {.compact = 1, .medium = 2, .expanded = 2},
         .spacing = 12});
    col->addWidget(step(4, QStringLiteral("Équipage"), crew, true));

    refresh();
    return steps;
}

QCoro::Task<> NewDepartureForm::pickTime() {
    // The form can be destroyed while the picker is open, so it is touched again only if still
    // alive; closing the picker without a time changes nothing.
    Alive<NewDepartureForm> alive(this);
    const std::optional<QTime> picked = co_await showTimePicker(this, m_time);
    if (alive && picked)
        setTimeOfDay(*picked);
}

namespace {

// The departure `sent` made among those of `days` the server holds now (not the stored copy);
// none when it is not there. Fails when a list cannot be read.
QCoro::Task<std::optional<Departure>> madeOnServer(std::shared_ptr<OpsRepository> repo,
                                                   SentDeparture sent, QStringList days) {
    // Days are read in the order given and the first match ends the search. A read that fails
    // leaves by its exception and not as "none", because an unread list does not prove that the
    // departure is missing. The arguments are taken by value since they must last across each
    // wait.
    for (const QString& day : days) {
        const QList<Departure> list = co_await repo->departures(day, OpsRepository::Offline::fail);
        for (const Departure& d : list)
            if (sent.madeBy(d))
                co_return d;
    }
    co_return std::nullopt;
}

} // namespace

// Settles an attempt of unknown outcome by reading, never by sending. It works on the request kept
// in the attempt, so the form's current choices play no part.
QCoro::Task<> NewDepartureForm::check(Guard alive) {
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    m_attempt.checking();
    refresh();
    const SentDeparture sent = m_attempt.sent();
    // The day's list, and that of the departure's own day when it rolled past midnight.
    QStringList days{m_scope.read(serviceDayProvider)};
    if (!sent.request.leavesWhenFull) {
        // The date is taken in UTC: at UTC+1, a departure at 00:15 on the 5th is 23:15 on the 4th
        // and asks for the 4th. It is added only when it differs from the service day, so no list
        // is read twice. In fill mode the time is meaningless and the service day alone is read.
        const QString own = sent.request.departureAt.toUTC().date().toString(Qt::ISODate);
        if (!days.contains(own))
            days.append(own);
    }
    const auto read = [repo, sent, days] { return madeOnServer(repo, sent, days); };
    // The outer optional is empty when the check reached no answer, the inner one when the lists
    // were read and the departure is not in them. Only the second case may be reported as not
    // created.
    const std::optional<std::optional<Departure>> made =
        co_await checkAttempt<std::optional<Departure>>(this, m_attempt, read);
    if (!alive)
        co_return;
    if (!made) {
        refresh();
        co_return;
    }
    if (*made) {
        qCInfo(lcUi).noquote() << "new departure of unknown outcome found:" << (*made)->id;
        // Closes with the departure just as a direct success does, so showNewDepartureSheet() goes
        // on the same way.
        closeSheet(this, **made);
        co_return;
    }
    m_absent = sent;
    refresh();
}

// Takes its snapshot of the choices before the action starts, so the request, the notice and a
// later check all speak of the same departure.
QCoro::Task<> NewDepartureForm::create() {
    if (!m_attempt.mustCheck() && (!m_route || !m_bus))
        co_return;
    SentDeparture sent;
    NewDeparture& request = sent.request;
    if (m_route && m_bus) {
        request.routeId = m_route->id;
        request.busId = m_bus->id;
        request.driverId = m_driverId;
        request.conveyorId = m_conveyorId;
        request.leavesWhenFull = m_fillMode;
        request.departureAt = departureInstant(now(), m_time);
        sent.toCity = m_route->toCity;
        sent.coach = m_bus->label();
        // Remembers the ids already listed, for madeBy() to rule out. They are gathered before
        // sending: afterwards the new departure could be among them and would never be recognised.
        if (m_scope.isAlive(departuresProvider)) {
            const auto seen = m_scope.read(departuresProvider);
            if (seen.hasValue())
                for (const Departure& d : seen.value())
                    sent.known.insert(d.id);
        }
    }

    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    ActionBody body = [this, repo, sent](const Guard& alive) -> QCoro::Task<> {
        // With an outcome still unknown, the same button checks and returns before the send, so
        // pressing it cannot create a second departure.
        if (m_attempt.mustCheck()) {
            co_await check(alive);
            co_return;
        }
        m_absent.reset();
        // The attempt records the request before anything is sent, so a lost answer still leaves
        // check() something to compare with.
        m_attempt.start(sent, OpsRepository::departureAttempt(sent.request));
        refresh();
        const auto send = [repo](Attempt a) { return repo->createDeparture(std::move(a)); };
        const auto checkAgain = [this, alive] { return check(alive); };
        // Without a departure in return the sheet stays open, with the attempt's state shown by
        // refresh().
        if (const std::optional<Departure> created =
                co_await sendKeyless<Departure>(this, m_attempt, send, checkAgain, "new departure"))
            closeSheet(this, *created);
    };
    co_await runAction(this, m_busy, std::move(body), {.name = QStringLiteral("new departure")});
}

QCoro::Task<> showNewDepartureSheet(QWidget* context, state::ProviderScope& scope) {
    // The sheet can outlast the widget that opened it, so that widget is watched across the wait.
    // The scope is held by reference and must outlive the whole task.
    Alive<QWidget> caller(context);
    const std::optional<Departure> created = co_await showAppSheet<Departure>(
        context,
        [&scope] {
            auto* form = new NewDepartureForm(scope);
            form->body()->bind(scope, referencesProvider);
            return new SheetLayout(
                {.title = QStringLiteral("Nouveau départ"),
                 .subtitle = QStringLiteral("Le numéro du jour est attribué automatiquement."),
                 .icon = icons::coach,
                 .tone = Tone::neutral,
                 .body = form,
                 .footer = form->footer()});
        },
        640);
    // Nothing comes back when the sheet is closed without a departure; then no list is invalidated
    // and no page is opened.
    if (!created || !caller)
        co_return;
    scope.invalidate(departuresProvider);
    QString message = created->title() + QStringLiteral(" créé vers ") + created->toCity;
    const QDateTime now = scope.read(clockProvider)();
    // The day is named only when a fixed-time departure falls after today, as the day's list would
    // not show it. In fill mode the time is ignored.
    if (!created->fillMode && created->departureAt.toLocalTime().date() > now.toLocalTime().date())
        message += QStringLiteral(" · ") + rolloverTime(created->departureAt, now);
    // The message comes before the navigation, which may take away the page that holds the caller.
    toast(caller, message);
    scope.read(navigatorProvider)->go(loc::departure(created->id));
}

} // namespace ovra::features
