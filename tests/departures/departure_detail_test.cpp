/*
 * Drives the page of one departure in a test window and compares what it shows with what the
 * office's repository returns for the same departure. Page builds the screen, waits until it has
 * loaded and reads back its buttons, rows, toast and sheet; the tests click, wait for the visible
 * result, then count the calls in the journal. Since calls are counted from the last mark, mark
 * comes before the click under test, and a fault is armed just ahead of the request it should hit.
 * Parameterised suites repeat this per role, per server fault and per way a route sheet can fail.
 */
#include "app/router.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/messages.h"
#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/popup_menu.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/departures/departure_detail_screen.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/departures_screen.h"
#include "features/departures/seat_map_view.h"
#include "printing/document_check.h"
#include "printing/escpos_decode.h"
#include "printing/fake_powershell.h"
#include "support/armed.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The page of one departure in a window, once its departure and seat map are shown.
struct Page {
    // Delegates to the constructor below, so a page made from an id and one made by the route
    // table go through the same wait.
    Page(Office& office, const QString& id, int width = 1280, int height = 900,
         DeparturePageParams params = {})
        : Page(new DepartureDetailScreen(office.scope, id, std::move(params)), width, height) {}
    // A page built elsewhere (by the route table).
    Page(DepartureDetailScreen* built, int width = 1280, int height = 900)
        : window(width, height)
        , screen(built) {
        // The content goes in before the wait, because isLoaded asks for visible widgets and a
        // widget is visible only once its window holds and shows it.
        window.setContent(screen);
        // A null screen leaves loaded false without waiting. The result is kept in a field because
        // GoogleTest's ASSERT macros cannot be used in a constructor; each test asserts it
        // instead.
        loaded = screen && waitUntil([&] { return isLoaded(); }, 8000);
    }
    // Shown, not only built: a page built anew is shown by the next turn of the event loop.
    bool isLoaded() const {
        return screen->shownDeparture() && screen->seatPlan() && screen->seatPlan()->mapView() &&
               screen->header()->isVisible() && screen->seatPlan()->mapView()->isVisible();
    }
    // The labels of the header's buttons in child order, hidden ones left out. Tests compare the
    // whole list, so both an extra button and a changed order fail.
    QStringList actions() const {
        QStringList out;
        for (QAbstractButton* b : screen->header()->actionsBox()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(window.widget()))
                out.append(b->text());
        return out;
    }
    // A bar on its way out counts as no toast, so a test waiting for a message is not satisfied by
    // the previous one fading away. No toast reads as an empty string.
    QString shownToast() const {
        SnackBar* bar = window.toast();
        return bar && !bar->isLeaving() ? bar->message() : QString();
    }
    // Null when there is no sheet, when the top one is already closed, or when its content is not
    // a SheetLayout. Tests wait on it both ways: non-null for opened, null for closed.
    SheetLayout* sheet() const {
        SheetRoute* route = window.topSheet();
        return route && !route->isClosed() ? qobject_cast<SheetLayout*>(route->content()) : nullptr;
    }
    // The value of a "Informations" row, empty when the row is not there.
    QString info(const QString& label) const {
        for (KeyValue* kv : screen->findChildren<KeyValue*>())
            if (kv->isVisibleTo(window.widget()) && kv->labelLabel()->text() == label)
                return kv->valueLabel()->text();
        return {};
    }
    TestWindow window;
    DepartureDetailScreen* screen = nullptr;
    // Set once by the constructor's wait. Assert it before using the screen's header or seat plan,
    // which isLoaded has to find non-null first.
    bool loaded = false;
};

// Fetches the departure through the repository, not from the page, so an expected value does not
// come from the widgets being checked.
Departure departureOnServer(Office& office, const QString& id) {
    return run(office.repo()->departure(id));
}

// Picks an entry by its label. The position in items() is used as the position in the popup's
// actions, so the menu must keep one action per item in the same order. A failed ASSERT leaves
// only this helper, and the calling test carries on.
void chooseIn(DropDown* menu, const QString& label) {
    ASSERT_TRUE(menu);
    // indexOf gives -1 for an unknown label, which the next check turns into a failure naming that
    // label.
    const int i = int(menu->items().indexOf(label));
    ASSERT_GE(i, 0) << label.toStdString();
    click(menu);
    ASSERT_TRUE(waitUntil([&] { return menu->menu()->isVisible(); }, 1000));
    menu->menu()->actions()[i]->trigger();
    drainEvents();
}

TEST(DepartureActions, EachRoleGetsItsActionsOnlyWhileTheDepartureIsOpen) {
    struct Case {
        AgentRole role;
        DepartureActions open;
    };
    // Fields not named keep their defaults, so courrier and direction expect the same value as a
    // closed departure: DepartureActions{}.
    const Case cases[] = {
        {AgentRole::guichet, {.sell = true, .hold = true, .editCrew = true}},
        {AgentRole::chefGare,
         {.sell = true, .hold = true, .depart = true, .control = true, .editCrew = true}},
        {AgentRole::controleur, {.control = true, .controlFilled = true}},
        {AgentRole::soute, {.hold = true}},
        {AgentRole::courrier, {}},
        {AgentRole::direction, {}},
    };
    for (const Case& c : cases) {
        // Crosses each role with each status. For guichet, a status whose isOpen() is true must
        // give sell, hold and editCrew; any other must give the empty set.
        for (const DepartureStatus s : DepartureStatus::values()) {
            Departure d;
            d.status = s;
            EXPECT_EQ(DepartureActions::of(c.role, d), s.isOpen() ? c.open : DepartureActions{})
                << c.role.code().toStdString() << " " << s.code().toStdString();
        }
    }
}

TEST(DepartureDetail, OpensFromTheListAndShowsTheDepartureAsTheServerHasIt) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    TestWindow listWindow(1280);
    auto* list = new DeparturesScreen(office.scope, false);
    listWindow.setContent(list);
    ASSERT_TRUE(waitUntil([&] { return list->panel() && list->panel()->board(); }));
    const QList<Departure> shown = list->panel()->departures();
    // The distance from begin() is the row index. If dep-03 is not listed it equals shown.size(),
    // which the ASSERT_LT below catches before the index is used.
    const qsizetype row = std::find_if(shown.begin(), shown.end(),
                                       [](const Departure& d) { return d.id == u"dep-03"_s; }) -
                          shown.begin();
    ASSERT_LT(row, shown.size());
    DataGrid* grid = list->panel()->board()->grid();
    // The click height comes from the row's own rectangle, so it follows the header and row
    // heights. This relies on the grid's rows being in the order of departures().
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(200, grid->rowRect(int(row)).center().y()));
    // The office's navigator records the location and opens no page here, so the router below is
    // started from that recorded location to complete the path from click to page.
    ASSERT_EQ(office.navigator->last(), loc::departure(u"dep-03"_s));

    // The route table builds the departure's page for that location.
    app::Router router(office.scope, app::routeTable(), office.navigator->last());
    ASSERT_TRUE(router.current().found());
    QWidget* built = router.current().route()->build(office.scope, router.params());
    // The qobject_cast proves the type, so the static_cast on the next line can hand the widget to
    // Page.
    ASSERT_TRUE(qobject_cast<DepartureDetailScreen*>(built));
    Page page(static_cast<DepartureDetailScreen*>(built));
    ASSERT_TRUE(page.loaded);
    DepartureDetailScreen* screen = page.screen;
    EXPECT_EQ(screen->departureId(), u"dep-03"_s);

    const Departure d = departureOnServer(office, u"dep-03"_s);
    const SeatMap seats = run(office.repo()->seats(u"dep-03"_s));
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Départ 3 · "_s + d.toCity);
    EXPECT_EQ(screen->header()->subtitleLabel()->text(),
              d.fromName + u" → "_s + d.toCity + u" · "_s + departureRoute(d));
    EXPECT_EQ(screen->header()->findChild<StatusBadge*>()->label(), u"En chargement"_s);
    // Each expected figure is worked out from the server's departure: with 30 sold out of 50, the
    // page must read "30/50" for passengers and "20" for free seats.
    for (const auto& [label, value] :
         {std::pair{u"Passagers"_s,
                    QString(QString::number(d.sold) + u"/"_s + QString::number(d.capacity))},
          std::pair{u"Places libres"_s, QString::number(d.capacity - d.sold)},
          std::pair{u"Recette"_s, format::money(d.revenue)}}) {
        // Stays null when no metric carries the label, so an absent figure fails by name at the
        // ASSERT below.
        Metric* metric = nullptr;
        for (Metric* m : screen->findChildren<Metric*>())
            if (m->labelLabel()->text() == label)
                metric = m;
        ASSERT_TRUE(metric) << label.toStdString();
        EXPECT_EQ(metric->valueLabel()->text(), value);
    }
    EXPECT_EQ(page.info(u"Ligne"_s), d.fromName + u" → "_s + d.toCity);
    EXPECT_EQ(page.info(u"Car"_s), d.bus.label() + u" · "_s + d.bus.plate);
    // The expected text below dereferences both, so the driver and the phone number must be there.
    ASSERT_TRUE(d.driver && d.driver->phone);
    // The spaces inside the formatted number become no-break spaces, which keep it on one line; a
    // plain space in the expected text would not match.
    EXPECT_EQ(page.info(u"Chauffeur"_s),
              d.driver->name + u"  "_s + format::phone(d.driver->phone).replace(u' ', QChar::Nbsp));
    EXPECT_EQ(page.info(u"Convoyeur"_s), d.conveyor->name);
    EXPECT_EQ(page.info(u"Réservés en ligne"_s), QString::number(d.online));
    // Stops in order, the last one's fare at the right.
    for (const Destination& stop : d.destinations) {
        EXPECT_TRUE(showsText(page.screen, stop.name)) << stop.name.toStdString();
        EXPECT_TRUE(showsText(page.screen, format::money(stop.price)));
    }
    // The seat map at its natural size fits the expanded column; every passenger is listed.
    EXPECT_EQ(page.screen->seatPlan()->mapView()->cellSize(), SeatPlan::kCell);
    // Compares the whole map, so a single seat with another state or passenger fails.
    EXPECT_EQ(page.screen->seatPlan()->mapView()->map(), seats);
    // Counts seats with a passenger whatever their state, and not d.sold, because the passenger
    // list is built from the seat map.
    qsizetype carried = 0;
    for (const auto& [number, seat] : seats.seats)
        carried += seat.passenger ? 1 : 0;
    EXPECT_EQ(page.screen->passengers()->seats().size(), carried);
    EXPECT_EQ(page.screen->passengers()->panel()->subtitleLabel()->text(),
              QString::number(carried) + u" passager(s)"_s);

    // "Retour" goes back to the list.
    click(page.screen->header()->backLink());
    EXPECT_EQ(office.navigator->last(), u"/departures"_s);
}

TEST(DepartureDetail, PassengersSortBySeatNumberReadAsANumber) {
    SeatMap map;
    // Compared as text, "10" would come before "2". The expected order puts "A" first, as a seat
    // number that is not a number goes ahead of the numeric ones.
    for (const QString& n : {u"10"_s, u"2"_s, u"A"_s, u"7"_s}) {
        SeatPassenger p;
        p.name = p.code = n;
        map.seats.insert(n, Seat{n, Seat::kSold, p});
    }
    // A free seat has no passenger, so "3" must not appear in the list although it would sort
    // between "2" and "7".
    map.seats.insert(u"3"_s, Seat{u"3"_s, Seat::kFree, std::nullopt});
    QStringList order;
    for (const Seat& s : DeparturePassengers::passengersOf(map))
        order.append(s.number);
    EXPECT_EQ(order, (QStringList{u"A"_s, u"2"_s, u"7"_s, u"10"_s}));
}

TEST(DepartureDetail, TheControlRowTellsTheCountAndTheGap) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    // dep-02 left with a headcount above the scans; dep-04 has nobody aboard yet.
    const Departure gone = departureOnServer(office, u"dep-02"_s);
    // The headcount is optional and is dereferenced below, so this departure has to have been
    // counted.
    ASSERT_TRUE(gone.controlHeadcount);
    Page page(office, u"dep-02"_s);
    ASSERT_TRUE(page.loaded);
    // With 40 counted and 38 scanned, the row reads "40 comptés · 38 scannés · écart 2". When the
    // two are equal the gap part is left out altogether.
    QString expected = QString::number(*gone.controlHeadcount) + u" comptés · "_s +
                       QString::number(gone.boarded) + u" scannés"_s;
    if (*gone.controlHeadcount != gone.boarded)
        expected += u" · écart "_s + QString::number(*gone.controlHeadcount - gone.boarded);
    EXPECT_EQ(page.info(u"Contrôle"_s), expected);
    // Once gone, only the route sheet is offered, and the crew cannot be edited.
    EXPECT_EQ(page.actions(), QStringList{u"Fiche de route"_s});
    EXPECT_FALSE(findButton(page.screen, u"Modifier"_s));

    Page waiting(office, u"dep-04"_s);
    ASSERT_TRUE(waiting.loaded);
    // info returns an empty string for a row that is not shown, so this checks that the control
    // row is absent before any count.
    EXPECT_EQ(waiting.info(u"Contrôle"_s), QString());
    // Nobody aboard is not the same as nobody booked: the passenger list still has entries, so its
    // empty message must not show.
    EXPECT_FALSE(showsText(waiting.screen, u"Aucun passager"_s));

    // A cancelled coach: nobody aboard, no crew member but the driver.
    Page cancelled(office, u"dep-06"_s);
    ASSERT_TRUE(cancelled.loaded);
    EXPECT_TRUE(showsText(cancelled.screen, u"Aucun passager"_s));
    EXPECT_EQ(cancelled.info(u"Convoyeur"_s), u"Aucun"_s);
    EXPECT_EQ(cancelled.actions(), QStringList{u"Fiche de route"_s});
}

// The header's actions on an open and a gone departure, for each role.
struct RoleCase {
    const char* name;
    QString matricule, pin;
    // The header's button labels on an open departure, in the order the header lays them out.
    QStringList open;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoleCase. Failures then show the case's name and not a dump of its bytes.
void PrintTo(const RoleCase& c, std::ostream* os) {
    *os << c.name;
}

class DepartureRoles : public ::testing::TestWithParam<RoleCase> {};

TEST_P(DepartureRoles, HeaderOffersWhatTheRoleMayDo) {
    const RoleCase& c = GetParam();
    Office office(c.matricule, c.pin);
    Page open(office, u"dep-03"_s);
    ASSERT_TRUE(open.loaded);
    EXPECT_EQ(open.actions(), c.open);
    // The crew button goes with the right to sell: guichet and chefGare have both, the other roles
    // neither.
    EXPECT_EQ(bool(findButton(open.screen, u"Modifier"_s)), c.open.contains(u"Vendre"_s));
    if (c.open.contains(u"Contrôler"_s)) {
        auto* control = static_cast<Button*>(findButton(open.screen, u"Contrôler"_s));
        // Only the controller gets this as the filled, main button; the station chief has it too,
        // but in another kind.
        EXPECT_EQ(control->kind() == Button::Kind::filled, c.matricule == u"ADJ-C01"_s);
    }
    // Each remaining action goes to another location. The two skipped ones stay on the page, one
    // to print and the other to ask for confirmation.
    for (const QString& action : c.open) {
        if (action == u"Fiche de route"_s || action == u"Le car part"_s)
            continue;
        click(findButton(open.screen, action));
    }
    // Copied into a QStringList so that the two lists compare directly and print readably on
    // failure.
    QStringList went;
    for (const QString& l : office.navigator->locations)
        went.append(l);
    // Built in the order the buttons are clicked. For chefGare that is hold, control, sell; an
    // extra or repeated navigation makes the lists differ.
    QStringList expected;
    if (c.open.contains(u"Soute"_s))
        expected.append(loc::departureHold(u"dep-03"_s));
    if (c.open.contains(u"Contrôler"_s))
        expected.append(loc::departureControl(u"dep-03"_s));
    if (c.open.contains(u"Vendre"_s))
        expected.append(loc::sell(u"dep-03"_s));
    EXPECT_EQ(went, expected);

    // The same role on a departure that has left keeps the route sheet and loses the rest.
    Page gone(office, u"dep-01"_s);
    ASSERT_TRUE(gone.loaded);
    EXPECT_EQ(gone.actions(), QStringList{u"Fiche de route"_s});
}

// With the empty prefix, test names start at the suite name and end with the role, as in
// DepartureRoles.HeaderOffersWhatTheRoleMayDo/guichet. GoogleTest wants the names unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , DepartureRoles,
    ::testing::Values(
        RoleCase{
            "guichet", u"ADJ-G01"_s, u"1470"_s, {u"Fiche de route"_s, u"Soute"_s, u"Vendre"_s}},
        RoleCase{"chefGare",
                 u"ADJ-CG1"_s,
                 u"6925"_s,
                 {u"Fiche de route"_s, u"Soute"_s, u"Le car part"_s, u"Contrôler"_s, u"Vendre"_s}},
        RoleCase{"controleur", u"ADJ-C01"_s, u"3692"_s, {u"Fiche de route"_s, u"Contrôler"_s}},
        RoleCase{"soute", u"ADJ-S01"_s, u"4703"_s, {u"Fiche de route"_s, u"Soute"_s}},
        RoleCase{"courrier", u"ADJ-M01"_s, u"5814"_s, {u"Fiche de route"_s}},
        RoleCase{"direction", u"DIR-001"_s, u"7036"_s, {u"Fiche de route"_s}}),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

TEST(DepartureDetail, TheCrewChosenInTheSheetIsSavedAndShown) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    Page page(office, u"dep-04"_s, 900);
    ASSERT_TRUE(page.loaded);
    const Departure before = departureOnServer(office, u"dep-04"_s);
    const References refs = run(office.repo()->references());
    // Takes the first driver who is not the current one, so that saving makes a visible change.
    // This needs a second driver in the references, and refs must outlive these two C++ references
    // into it.
    const Person& driver =
        *std::find_if(refs.drivers.begin(), refs.drivers.end(),
                      [&](const Person& p) { return p.id != before.driver->id; });
    const Person& conveyor =
        *std::find_if(refs.conveyors.begin(), refs.conveyors.end(),
                      [&](const Person& p) { return p.id != before.conveyor->id; });

    click(findButton(page.screen, u"Modifier"_s));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    SheetLayout* sheet = page.sheet();
    EXPECT_EQ(sheet->titleLabel()->text(), u"Équipage du car"_s);
    EXPECT_EQ(sheet->subtitleLabel()->text(), u"Départ 4 · "_s + before.bus.label());
    QList<DropDown*> menus = sheet->findChildren<DropDown*>();
    // The order of the two menus matters from here on: the driver's is first and the conveyor's
    // second.
    ASSERT_EQ(menus.size(), 2);
    // The current crew is chosen; the driver's menu has the keyboard.
    EXPECT_EQ(menus[0]->items().value(menus[0]->currentIndex()), before.driver->name);
    EXPECT_EQ(menus[1]->items().value(menus[1]->currentIndex()), before.conveyor->name);
    EXPECT_TRUE(waitUntil([&] { return menus[0]->hasFocus(); }, 1000));
    chooseIn(menus[0], driver.name);
    chooseIn(menus[1], conveyor.name);

    // Marked after the choices, so the count below covers the save alone.
    office.mark();
    QTest::keyClick(menus[1], Qt::Key_Return); // Enter saves
    ASSERT_TRUE(waitUntil([&] { return !page.sheet(); }));
    // The sheet can close before the page has reloaded, hence a wait of its own. It matches only
    // the start of the row, as the phone number may follow the name.
    ASSERT_TRUE(waitUntil([&] { return page.info(u"Chauffeur"_s).startsWith(driver.name); }));
    EXPECT_EQ(page.info(u"Convoyeur"_s), conveyor.name);
    const QJsonArray patches = callsSinceMark(office, u"PATCH"_s, u"/v1/ops/departures/dep-04"_s);
    ASSERT_EQ(patches.size(), 1);
    // The body is compared as exact text, so both ids must be sent, in this key order and with no
    // other field.
    EXPECT_EQ(patches[0][u"body"_s].toString(), u"{\"driverId\":\""_s + driver.id +
                                                    u"\",\"conveyorId\":\""_s + conveyor.id +
                                                    u"\"}"_s);
    EXPECT_EQ(page.shownToast(), QString()); // saved without a word

    // "Annuler" changes nothing.
    office.mark();
    click(findButton(page.screen, u"Modifier"_s));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    click(findButton(page.sheet(), u"Annuler"_s));
    ASSERT_TRUE(waitUntil([&] { return !page.sheet(); }));
    EXPECT_TRUE(callsSinceMark(office, u"PATCH"_s, u"/v1/ops/departures/dep-04"_s).isEmpty());
}

TEST(DepartureDetail, TheStationChiefSendsTheCoachAwayAfterConfirming) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    Page page(office, u"dep-03"_s);
    ASSERT_TRUE(page.loaded);
    const Departure d = departureOnServer(office, u"dep-03"_s);

    // Escaping the question sends nothing.
    office.mark();
    click(findButton(page.screen, u"Le car part"_s));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    EXPECT_EQ(page.sheet()->titleLabel()->text(), u"Départ 3 part maintenant ?"_s);
    // The question repeats the figures the server has for this departure, so the chief confirms
    // the real passenger count and takings.
    EXPECT_TRUE(showsText(
        page.sheet(), QString::number(d.sold) + u" passager(s) à bord · recette "_s +
                          format::money(d.revenue) +
                          u".\nAprès validation, plus aucune vente n’est possible sur ce car."_s));
    // The key goes to the sheet's route and not to its content.
    QTest::keyClick(page.window.topSheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !page.sheet(); }));
    EXPECT_TRUE(callsSinceMark(office, u"POST"_s, u"/v1/ops/departures/dep-03/depart"_s).isEmpty());

    click(findButton(page.screen, u"Le car part"_s));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    click(findButton(page.sheet(), u"Valider le départ"_s));
    ASSERT_TRUE(waitUntil([&] { return page.shownToast() == u"Départ 3 est parti."_s; }));
    // The toast and the header are waited for separately, since the reloaded header may come after
    // the message.
    ASSERT_TRUE(waitUntil([&] { return page.actions() == QStringList{u"Fiche de route"_s}; }));
    // Only the start of the label is checked, because text that depends on the moment of departure
    // may follow.
    EXPECT_TRUE(page.screen->header()->findChild<StatusBadge*>()->label().startsWith(u"Parti "_s));
    // The mark is still the one set before the escaped question, so a count of 1 covers both
    // attempts: none from the first, one from the second.
    EXPECT_EQ(callsSinceMark(office, u"POST"_s, u"/v1/ops/departures/dep-03/depart"_s).size(), 1);
    EXPECT_EQ(departureOnServer(office, u"dep-03"_s).status, DepartureStatus::parti);
}

// The crew save and "Le car part" against the stand-in's faults: each is sent once, its form
// stays still while it runs, the agent is told, and the page then shows what the server has.
struct FaultCase {
    const char* name;
    Fault fault;
    // The message the agent must see. It alone does not tell whether the change took effect, which
    // the tests ask of commits().
    QString toast;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class DepartureMoneyCalls : public ::testing::TestWithParam<FaultCase> {
protected:
    // GoogleTest builds a new fixture, and so a new Office, for each case. The one-second receive
    // timeout makes a hanging call give up well inside the eight seconds the tests wait for the
    // toast.
    Office office{
        {.matricule = u"ADJ-CG1"_s, .pin = u"6925"_s, .receiveTimeout = std::chrono::seconds(1)}};
};

TEST_P(DepartureMoneyCalls, CrewSaveIsSentOnceAndThePageShowsTheServersCrew) {
    const FaultCase& c = GetParam();
    Page page(office, u"dep-04"_s, 400); // compact: a bottom sheet
    ASSERT_TRUE(page.loaded);
    const Departure before = departureOnServer(office, u"dep-04"_s);
    const References refs = run(office.repo()->references());
    const Person& driver =
        *std::find_if(refs.drivers.begin(), refs.drivers.end(),
                      [&](const Person& p) { return p.id != before.driver->id; });
    click(findButton(page.screen, u"Modifier"_s));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    // A QPointer turns null if the sheet is deleted, so the later comparisons can tell that this
    // very sheet is still open and was not replaced by a new one.
    QPointer<SheetLayout> sheet = page.sheet();
    DropDown* menu = sheet->findChildren<DropDown*>().first();
    chooseIn(menu, driver.name);

    // Armed only after the page has loaded and the driver is chosen, so the save is the request
    // that meets the fault.
    arm(office, u"PATCH"_s, u"/v1/ops/departures/dep-04"_s, c.fault);
    office.mark();
    auto* save = static_cast<Button*>(findButton(sheet, u"Enregistrer"_s));
    click(save);
    // Only a hanging call leaves time to act while it is under way; the other faults can end
    // before a second click would mean anything.
    if (c.fault == Fault::hang) {
        // While it runs: no second send, no other choice, no way out.
        ASSERT_TRUE(save->isBusy());
        // Tries each way to send again or to leave: the button, Enter in the menu, Escape and
        // "Annuler". The sheet must still be open afterwards, and the final count of 1 shows that
        // none of them sent a call.
        click(save);
        QTest::keyClick(menu, Qt::Key_Return);
        QTest::keyClick(page.window.topSheet(), Qt::Key_Escape);
        click(findButton(sheet, u"Annuler"_s));
        EXPECT_FALSE(menu->isEnabled());
        EXPECT_TRUE(sheet && page.sheet() == sheet);
    }

    ASSERT_TRUE(waitUntil([&] { return page.shownToast() == c.toast; }, 8000))
        << page.shownToast().toStdString();
    EXPECT_TRUE(page.sheet() == sheet) << "the sheet stays for another try";
    EXPECT_TRUE(waitUntil([&] { return !save->isBusy(); }));
    // True when the server applied the change although the agent was shown an error. The page must
    // then show the new driver; otherwise it must show the earlier one.
    const bool changed = commits(c.fault);
    // Checks the visible row and the screen's own data, the latter against a fresh read from the
    // server, so a page left on its old state fails.
    ASSERT_TRUE(waitUntil([&] {
        return page.info(u"Chauffeur"_s).startsWith(changed ? driver.name : before.driver->name) &&
               page.screen->shownDeparture()->driver ==
                   departureOnServer(office, u"dep-04"_s).driver;
    }));
    // A hung call may reach the journal only once its hold is over.
    EXPECT_TRUE(waitUntil(
        [&] {
            return callsSinceMark(office, u"PATCH"_s, u"/v1/ops/departures/dep-04"_s).size() == 1;
        },
        4000));
    // Reaching one call does not rule out a second. More turns of the event loop give a late
    // resend the chance to reach the journal before the count is taken again.
    drainEvents(10);
    EXPECT_EQ(callsSinceMark(office, u"PATCH"_s, u"/v1/ops/departures/dep-04"_s).size(), 1);
}

TEST_P(DepartureMoneyCalls, TheCoachLeavesOnceAndThePageShowsTheServersState) {
    const FaultCase& c = GetParam();
    Page page(office, u"dep-03"_s);
    ASSERT_TRUE(page.loaded);
    // Armed before the question is even opened, as only the confirmed departure sends this POST.
    arm(office, u"POST"_s, u"/v1/ops/departures/dep-03/depart"_s, c.fault);
    office.mark();
    click(findButton(page.screen, u"Le car part"_s));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    click(findButton(page.sheet(), u"Valider le départ"_s));
    if (c.fault == Fault::hang) {
        // Unlike the crew save, this sheet closes on confirmation and the busy state moves to the
        // header's button, so that is where a second tap is tried.
        auto* gone = static_cast<Button*>(findButton(page.screen, u"Le car part"_s));
        ASSERT_TRUE(waitUntil([&] { return !page.sheet() && gone->isBusy(); }, 1000));
        click(gone); // a second tap while it runs
        EXPECT_FALSE(page.sheet()) << "no second question";
    }

    ASSERT_TRUE(waitUntil([&] { return page.shownToast() == c.toast; }, 8000))
        << page.shownToast().toStdString();
    // If the departure was committed, the header falls back to the route sheet despite the error
    // message. If not, the station chief keeps all five actions and can try again.
    const QStringList expected = commits(c.fault)
                                     ? QStringList{u"Fiche de route"_s}
                                     : QStringList{u"Fiche de route"_s, u"Soute"_s,
                                                   u"Le car part"_s, u"Contrôler"_s, u"Vendre"_s};
    EXPECT_TRUE(waitUntil([&] { return page.actions() == expected; }))
        << page.actions().join(u", "_s).toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            return callsSinceMark(office, u"POST"_s, u"/v1/ops/departures/dep-03/depart"_s)
                       .size() == 1;
        },
        4000));
    drainEvents(10);
    EXPECT_EQ(callsSinceMark(office, u"POST"_s, u"/v1/ops/departures/dep-03/depart"_s).size(), 1);
}

// The dropped and the hanging call expect the same message because the client gets no answer in
// either case; an error 500 is an answer and has its own text.
INSTANTIATE_TEST_SUITE_P(
    , DepartureMoneyCalls,
    ::testing::Values(
        FaultCase{"droppedAfterCommit", Fault::drop,
                  u"Pas de connexion au serveur. Vérifiez internet puis réessayez."_s},
        FaultCase{"hanging", Fault::hang,
                  u"Pas de connexion au serveur. Vérifiez internet puis réessayez."_s},
        FaultCase{"serverError", Fault::fail500,
                  u"Le serveur a un souci. Réessayez dans un instant."_s}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Stores a serial receipt printer of the given paper in the office's preferences.
void useSerialPrinter(Office& office, const QString& paper) {
    // These go straight into the preferences, so callers do it before the page is built. Once a
    // page is in use, the printer is changed through the notifier of printerSettingsProvider, as
    // the next test does.
    run(office.prefs->setString(u"paper"_s, paper));
    run(office.prefs->setString(u"raw_printer_id"_s, u"COM6"_s));
    run(office.prefs->setString(u"raw_printer_name"_s, u"MTP (COM6)"_s));
}

// The serial printer gets the sheet painted straight to its dots; a system printer, chosen
// since, gets its PDF.
TEST(DepartureDetail, TheRouteSheetPrintsOnTheSerialPrinterAndReadsBackThenAsPdfOnASystemPrinter) {
    // Records each run that would write to the serial port. Declared before the office, so it is
    // in place first and destroyed last.
    FakePowerShell ps;
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    useSerialPrinter(office, u"80"_s);
    Page page(office, u"dep-03"_s);
    ASSERT_TRUE(page.loaded);
    const Agent agent = office.scope.read(agentProvider);
    const int dots = PaperWidth(PaperWidth::mm80).dots();
    // The sheet shows the minute the server made it: the one before the tap or after it.
    const auto sheetNow = [&] { return run(office.repo()->sheet(u"dep-03"_s)); };
    // Works out the expected bytes by the direct path, sheet to roll to ESC/POS. The printer is
    // read from its provider on each call, so it follows the settings of that moment.
    const auto painted = [&](const DepartureSheet& sheet) {
        const TicketPrinter printer = office.scope.read(ticketPrinterProvider);
        return rollToEscPos(run(printer.sheet(sheet, agent.name, agent.companyName)), dots, 80);
    };
    // The same sheet by way of its PDF, rendered to dots so it can be compared with what a system
    // printer was given.
    const auto throughPdf = [&](const DepartureSheet& sheet) {
        const TicketPrinter printer = office.scope.read(ticketPrinterProvider);
        return run(
            pdfToEscPos(run(printer.sheetPdf(sheet, agent.name, agent.companyName)), dots, 80));
    };
    // Taken before the tap and paired with late below. If the clock turns from 09:07 to 09:08 in
    // between, the print must match one of the two.
    const DepartureSheet early = sheetNow();
    // The delay keeps the first print running when the second click lands; without it the double
    // tap could become two separate prints.
    ps.setDelaySeconds(0.5);
    click(findButton(page.screen, u"Fiche de route"_s));
    click(findButton(page.screen, u"Fiche de route"_s)); // a double tap prints one sheet
    // A run can be listed before its bytes have arrived, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return ps.runs().size() == 1 && ps.runs()[0].hasBytes; }, 15000));
    // Waiting for the button to be free again means the whole action is over, so a second print
    // would be counted just below.
    ASSERT_TRUE(waitUntil([&] {
        auto* b = static_cast<Button*>(findButton(page.screen, u"Fiche de route"_s));
        return b && !b->isBusy();
    }));
    drainEvents(10);
    const QList<PowerShellRun> runs = ps.runs();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].port, u"COM6"_s);
    EXPECT_EQ(page.shownToast(), QString());

    // What went to the printer is this departure's route sheet for this agent, as its
    // document shows it.
    const DepartureSheet late = sheetNow();
    const TicketPrinter printer = office.scope.read(ticketPrinterProvider);
    const QByteArray pdf = run(printer.sheetPdf(late, agent.name, agent.companyName));
    const CheckedDocument doc = checkDocument(pdf, PaperWidth::mm80, u"route-sheet-dep-03"_s);
    EXPECT_TRUE(
        inOrder(doc.text, {agent.companyName.toUpper(), u"FICHE DE ROUTE · DÉPART 3"_s,
                           u"BORDEREAU PASSAGERS"_s, u"RECETTES"_s, u"Édité par "_s + agent.name}));
    const DecodedStream printed = decodeEscPos(runs[0].bytes);
    // One bit per dot, so a row of 576 dots would take 72 bytes.
    EXPECT_EQ(printed.rowBytes, dots / 8);
    EXPECT_TRUE(runs[0].bytes == painted(early) || runs[0].bytes == painted(late))
        << "the sheet painted straight to the dots";
    // Shows that the two paths give different bytes; if they were equal, the check above could not
    // tell which one was used.
    EXPECT_NE(runs[0].bytes, run(pdfToEscPos(pdf, dots, 80)))
        << "painted, not rendered from the PDF";
    // The picture is rebuilt from the bytes sent, not from the sheet, so the saved file shows what
    // the paper would carry.
    const QImage paper = paperOf(printed, dots);
    paper.save(QStringLiteral(OVRA_TEST_OUTPUT_DIR "/route-sheet-printed-80mm.png"));
    EXPECT_GT(paper.height(), 600);

    // The printer changes while the page stays open, so the next tap has to follow the new choice
    // and not one kept from the first print.
    run(office.scope.notifier(printerSettingsProvider)
            ->setPrinter(SystemPrinter{u"ipp://bureau/tm20"_s, u"TM-20 du bureau"_s}));
    const QByteArray earlyPdf = throughPdf(sheetNow());
    click(findButton(page.screen, u"Fiche de route"_s));
    ASSERT_TRUE(waitUntil([&] { return office.printing->directs.size() == 1; }, 15000));
    EXPECT_EQ(office.printing->directs[0].job, u"Fiche de route "_s + late.departure.title());
    const QByteArray sent = office.printing->directs[0].bytes;
    ASSERT_TRUE(sent.startsWith("%PDF"));
    // Compared as rendered dots because two PDFs of the same sheet can differ in their bytes, for
    // instance in a creation time, while looking the same.
    const QByteArray sentDots = run(pdfToEscPos(sent, dots, 80));
    EXPECT_TRUE(sentDots == earlyPdf || sentDots == throughPdf(sheetNow()))
        << "the same PDF as the sheet's";
    // Still the single run from the first part: nothing more went to the serial printer.
    EXPECT_EQ(ps.runs().size(), 1);
}

// A route sheet that cannot be had tells why; only a printer failure sends the agent to the
// printer settings.
struct SheetFailure {
    const char* name;
    QJsonObject armed; // the sheet's answer, or nothing
    // Makes the print command exit with code 1 after the sheet itself was fetched normally.
    bool printerFails;
    QString toast;
};

void PrintTo(const SheetFailure& c, std::ostream* os) {
    *os << c.name;
}

class RouteSheetFailures : public ::testing::TestWithParam<SheetFailure> {};

TEST_P(RouteSheetFailures, TheToastNamesWhatFailed) {
    const SheetFailure& c = GetParam();
    FakePowerShell ps;
    Office office(u"ADJ-G02"_s, u"2581"_s);
    useSerialPrinter(office, u"58"_s);
    if (c.printerFails)
        ps.setWriteExitCode(1);
    Page page(office, u"dep-03"_s, 900);
    ASSERT_TRUE(page.loaded);
    // An empty object means the server answers as usual, which is what the printer failure needs
    // in order to get as far as printing.
    if (!c.armed.isEmpty())
        arm(office, u"GET"_s, u"/v1/ops/departures/dep-03/sheet"_s, u"answer"_s, c.armed);
    click(findButton(page.screen, u"Fiche de route"_s));
    // Waits for any toast and compares afterwards, so a wrong message fails at once with both
    // texts shown and does not run into the timeout.
    ASSERT_TRUE(waitUntil([&] { return !page.shownToast().isEmpty(); }, 15000));
    EXPECT_EQ(page.shownToast(), c.toast);
    EXPECT_TRUE(page.window.toast()->isError());
    // A sheet that could not be read or was refused must not start a print. A failing printer is
    // tried once, with no silent second attempt.
    EXPECT_EQ(ps.runs().size(), c.printerFails ? 1 : 0);
}

// The first two cases part unreadable answers: valid JSON without the needed fields gives the
// general error, while text that is not JSON has its own message. A refusal shows the title sent
// by the server word for word.
INSTANTIATE_TEST_SUITE_P(
    , RouteSheetFailures,
    ::testing::Values(
        SheetFailure{"unreadableAnswer",
                     {{u"status"_s, 200}, {u"body"_s, u"{\"departure\":{\"id\":\"dep-03\"}}"_s}},
                     false,
                     msg::genericError.toString()},
        SheetFailure{"notJson",
                     {{u"status"_s, 200}, {u"body"_s, u"<html>proxy</html>"_s}},
                     false,
                     u"Réponse illisible du serveur."_s},
        SheetFailure{"refused",
                     {{u"status"_s, 404},
                      {u"body"_s,
                       u"{\"code\":\"DEPARTURE_NOT_FOUND\",\"title\":\"Départ introuvable.\"}"_s}},
                     false,
                     u"Départ introuvable."_s},
        SheetFailure{"printerFails", {}, true, msg::printFailed.toString()}),
    [](const ::testing::TestParamInfo<SheetFailure>& info) {
        return std::string(info.param.name);
    });

TEST(DepartureDetail, ADepartureThatCannotBeLoadedShowsItsErrorThenRetries) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    // Armed before the screen exists, so that its first load fails. The window is set up by hand
    // because Page would wait for a departure that does not come.
    arm(office, u"GET"_s, u"/v1/ops/departures/dep-05"_s, u"fail500"_s);
    TestWindow window(900);
    auto* screen = new DepartureDetailScreen(office.scope, u"dep-05"_s);
    window.setContent(screen);
    ErrorState* error = nullptr;
    // The assignment inside the condition is intended: it keeps the error widget for the checks
    // that follow.
    ASSERT_TRUE(waitUntil([&] { return (error = screen->findChild<ErrorState*>()) != nullptr; }));
    EXPECT_EQ(error->titleLabel()->text(), u"Une erreur est survenue"_s);
    EXPECT_EQ(error->messageLabel()->text(),
              u"Le serveur a un souci. Réessayez dans un instant."_s);
    // The header is built only once there is a departure, and with nothing loaded the transfer
    // banner must stay hidden as well.
    EXPECT_FALSE(screen->header());
    EXPECT_FALSE(screen->transferBannerSlot()->isVisibleTo(window.widget()));
    click(error->retryButton());
    ASSERT_TRUE(waitUntil([&] { return screen->header() != nullptr; }));
    EXPECT_EQ(screen->header()->titleLabel()->text(),
              u"Départ 5 · "_s + departureOnServer(office, u"dep-05"_s).toCity);

    // A seat map that fails later shows its error inside its panel, the page stays.
    arm(office, u"GET"_s, u"/v1/ops/departures/dep-05/seats"_s, u"fail500"_s);
    ASSERT_TRUE(waitUntil([&] { return screen->seatPlan() && screen->seatPlan()->mapView(); }));
    const qsizetype passengers = screen->passengers()->seats().size();
    // Invalidating the provider makes the open page fetch its seats again, and that request meets
    // the fault armed above.
    office.scope.invalidate(seatMapProvider(u"dep-05"_s));
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<ErrorState*>(screen->seatPlan()->current()); }));
    EXPECT_TRUE(screen->header());
    // The list keeps the passengers of the last good load, as only the seat plan gives way to the
    // error.
    EXPECT_EQ(screen->passengers()->seats().size(), passengers);
    click(static_cast<ErrorState*>(screen->seatPlan()->current())->retryButton());
    EXPECT_TRUE(waitUntil([&] { return screen->seatPlan()->mapView() != nullptr; }));
}

TEST(DepartureDetail, ASeatTapShowsItsPassengerAndOffersAReprintOfAPaidBooking) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    Page page(office, u"dep-03"_s);
    ASSERT_TRUE(page.loaded);
    const SeatMap seats = page.screen->seatPlan()->mapView()->map();
    // Returns a copy of the first seat that satisfies the predicate, or nothing. Seats are chosen
    // by their state and not by number, so the test does not depend on which seats are taken.
    auto find = [&](auto pred) -> std::optional<Seat> {
        for (const auto& [number, seat] : seats.seats)
            if (pred(seat))
                return seat;
        return std::nullopt;
    };
    // The reservation id is part of the condition because the address of the reprint call is built
    // from it.
    const std::optional<Seat> paidOnline = find([](const Seat& s) {
        return s.passenger && s.passenger->online && s.passenger->paid &&
               s.passenger->reservationId;
    });
    const std::optional<Seat> unpaid =
        find([](const Seat& s) { return s.passenger && !s.passenger->paid; });
    const std::optional<Seat> free = find([](const Seat& s) { return s.isFree(); });
    ASSERT_TRUE(paidOnline && unpaid && free);

    click(page.screen->seatPlan()->mapView()->cell(free->number));
    // Nothing happening cannot be waited for, so pending events are run before checking that no
    // sheet opened.
    drainEvents();
    EXPECT_FALSE(page.sheet()) << "a free seat opens nothing";

    click(page.screen->seatPlan()->mapView()->cell(unpaid->number));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    EXPECT_EQ(page.sheet()->titleLabel()->text(), u"Place "_s + unpaid->number);
    EXPECT_EQ(page.sheet()->subtitleLabel()->text(), u"Réservée en ligne"_s);
    EXPECT_TRUE(showsText(page.sheet(), u"Solde à encaisser"_s));
    // The ticket can be reprinted only for a paid booking; here a balance is still due, so the
    // button must be absent.
    EXPECT_FALSE(findButton(page.sheet(), u"Réimprimer le ticket"_s));
    QTest::keyClick(page.window.topSheet(), Qt::Key_Escape);
    // The first sheet has to be closed before the next tap, or the wait below would be met by the
    // old one.
    ASSERT_TRUE(waitUntil([&] { return !page.sheet(); }));

    click(page.screen->seatPlan()->mapView()->cell(paidOnline->number));
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr; }));
    EXPECT_TRUE(showsText(page.sheet(), u"Payé"_s));
    office.mark();
    click(findButton(page.sheet(), u"Réimprimer le ticket"_s));
    ASSERT_TRUE(waitUntil([&] {
        return !callsSinceMark(office, u"POST"_s,
                               u"/v1/ops/reservations/"_s + *paidOnline->passenger->reservationId +
                                   u"/reprint"_s)
                    .isEmpty();
    }));
    const QJsonArray reprints = callsSinceMark(
        office, u"POST"_s,
        u"/v1/ops/reservations/"_s + *paidOnline->passenger->reservationId + u"/reprint"_s);
    // The address names only the booking, so the body has to say which seat's ticket is wanted.
    EXPECT_TRUE(reprints[0][u"body"_s].toString().contains(paidOnline->number));
}

// The page in each window width and theme: the main action in view, no text cut to nothing.
TEST(DepartureDetail, Pictures) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    // The theme controller is one instance for the whole process, so its brightness is kept here
    // and put back at the end for the tests that run after this one.
    const Brightness before = ThemeController::instance().brightness();
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        for (int width : {360, 720, 900, 1280, 1440}) {
            // The 360 width gets a window 2900 high and the others 1600, so more of the page fits
            // without scrolling. The check on "Vendre" below needs the button inside this height.
            Page page(office, u"dep-03"_s, width, width < 720 ? 2900 : 1600);
            ASSERT_TRUE(page.loaded) << width;
            const QString name = u"departure-%1-%2"_s.arg(
                b == Brightness::dark ? u"dark"_s : u"light"_s, QString::number(width));
            page.window.shoot(name + u".png"_s);
            QAbstractButton* sell = findButton(page.screen, u"Vendre"_s);
            ASSERT_TRUE(sell);
            // The button's corner is moved into window coordinates, since its own position is
            // relative to its parent.
            const QRect inWindow(sell->mapTo(page.window.widget(), QPoint(0, 0)), sell->size());
            EXPECT_TRUE(page.window.widget()->rect().contains(inWindow)) << width;
            for (RichLabel* l : page.screen->findChildren<RichLabel*>()) {
                if (l->isVisibleTo(page.window.widget()) && !l->text().isEmpty()) {
                    // A visible label with text but under 12 pixels wide has been squeezed out by
                    // its neighbours, even though it still counts as visible.
                    EXPECT_GE(l->width(), 12) << width << " " << l->text().toStdString();
                }
            }
            // The seat map shrinks to its panel, never beyond its own size.
            SeatMapView* map = page.screen->seatPlan()->mapView();
            EXPECT_LE(map->cellSize(), SeatPlan::kCell);
            // The map's right edge in window coordinates must not pass the window's width.
            EXPECT_LE(map->mapTo(page.window.widget(), QPoint(map->width(), 0)).x(), width);

            click(findButton(page.screen, u"Modifier"_s));
            if (waitUntil([&] { return page.sheet() != nullptr; })) {
                // Waits for the sheet to reach its final place so the picture is not taken halfway
                // through the animation. The result is not checked: after one second the picture
                // is taken anyway.
                waitUntil(
                    [&] {
                        SheetRoute* r = page.window.topSheet();
                        return r->frame()->geometry() == r->targetFrameGeometry();
                    },
                    1000);
                page.window.shoot(name + u"-crew.png"_s);
                QTest::keyClick(page.window.topSheet(), Qt::Key_Escape);
                // The sheet is given time to close before the page and its window are destroyed at
                // the end of this pass.
                waitUntil([&] { return !page.sheet(); });
            }
        }
    }
    ThemeController::instance().setBrightness(before);
}

} // namespace
