/*
 * Drives the departures screen as a signed-in agent would, from loading the day to filtering,
 * selling, creating a departure and opening the cash drawer. An Office supplies the session, the
 * scope the screen reads from and a navigator whose last location shows where a click led. Most
 * expectations are taken from the loaded data instead of being written down. Loading is
 * asynchronous, so a test waits for loaded() before it relies on the list. The last test takes
 * pictures for the eye and checks very little.
 */
#include "core/async.h"
#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/departures_screen.h"
#include "features/departures/new_departure_sheet.h"
#include "features/departures/open_cash_dialog.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

using Filter = DeparturesScreen::Filter;

// Keeps the order, so comparing two id lists also compares how the departures are sorted.
QStringList idsOf(const QList<Departure>& list) {
    QStringList out;
    for (const Departure& d : list)
        out.append(d.id);
    return out;
}

QString panelTitle(DeparturesScreen& screen) {
    return screen.panel()->panel()->titleLabel()->text();
}

// The panel exists before its data, with LoadingRows standing in as its empty control, so its
// presence alone is not enough. A day without departures also counts as loaded, hence the separate
// checks that a list is not empty.
bool loaded(DeparturesScreen& screen) {
    return screen.panel() && !qobject_cast<LoadingRows*>(screen.panel()->emptyControl());
}

// The last location asked for. The screen under test stays in its window after such a move, so a
// test can go on using it.
QString routerLocation(Office& office) {
    return office.navigator->last();
}

TEST(DeparturesScreen, ListsTheDayByStatusWithItsFilter) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    // The expected day is read straight from the repository for the same service day the scope
    // holds, so the counts below follow the served data.
    const QList<Departure> day =
        run(office.repo()->departures(office.scope.read(serviceDayProvider)));
    QList<Departure> open, gone;
    // "Partis" stands for every departure that is not open, not just those with the status parti.
    // The two lists keep the day's order.
    for (const Departure& d : day)
        (d.status.isOpen() ? open : gone).append(d);
    // With either list empty its filter would prove little, and the last step needs a first open
    // departure.
    ASSERT_FALSE(open.isEmpty());
    ASSERT_FALSE(gone.isEmpty());

    TestWindow window(1280);
    auto* screen = new DeparturesScreen(office.scope, false);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return loaded(*screen); }));
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Départs"_s);
    EXPECT_TRUE(screen->header()->subtitleLabel()->text().startsWith(u"Abidjan Adjamé · "_s));
    ASSERT_TRUE(screen->filterControl());
    EXPECT_EQ(screen->filterControl()->labels(),
              (QStringList{u"À quai · "_s + QString::number(open.size()),
                           u"Partis · "_s + QString::number(gone.size()),
                           u"Tous · "_s + QString::number(day.size())}));

    const struct {
        int segment;
        QString title;
        QList<Departure> shown;
    } filters[] = {
        {1, u"Partis"_s, gone},
        {2, u"Tous les départs du jour"_s, day},
        {0, u"À quai"_s, open},
    };
    for (const auto& f : filters) {
        // The segments are areas of one control, not buttons of their own, so the click aims at
        // the middle of a segment's rectangle.
        QTest::mouseClick(screen->filterControl(), Qt::LeftButton, {},
                          screen->filterControl()->segmentRect(f.segment).center());
        drainEvents();
        EXPECT_EQ(panelTitle(*screen), f.title);
        EXPECT_EQ(idsOf(screen->panel()->departures()), idsOf(f.shown));
        // The counts of the segments stay those of the whole day.
        EXPECT_EQ(screen->filterControl()->labels()[2], u"Tous · "_s + QString::number(day.size()));
        EXPECT_TRUE(showsText(screen, QString::number(f.shown.size()) + u" départ(s)"_s));
    }
    // The board offers sales to the station chief and opens a departure's page.
    ASSERT_TRUE(screen->panel()->board());
    // Seven columns means the sale column is there; an agent who may not sell gets six.
    EXPECT_EQ(screen->panel()->board()->grid()->columns().size(), 7);
    DataGrid* grid = screen->panel()->board()->grid();
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(200, grid->rowRect(0).center().y()));
    drainEvents();
    EXPECT_EQ(routerLocation(office), u"/departures/"_s + open.first().id);
}

TEST(DeparturesScreen, SellModeListsOnlyTheQuayAndOpensTheSale) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    TestWindow window(400); // compact: tiles
    auto* screen = new DeparturesScreen(office.scope, true);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return loaded(*screen); }));
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Vente guichet"_s);
    EXPECT_EQ(screen->header()->subtitleLabel()->text(), u"Choisissez le car sur lequel vendre."_s);
    // Sell mode has no filter to change: the list is fixed to the open departures.
    EXPECT_FALSE(screen->filterControl());
    const QList<Departure> shown = screen->panel()->departures();
    ASSERT_FALSE(shown.isEmpty());
    for (const Departure& d : shown)
        EXPECT_TRUE(d.status.isOpen()) << d.id.toStdString();

    // In this mode the tile itself leads to the sale, ending in "/sell", where in the normal list
    // a row leads to the departure's page.
    click(screen->panel()->tiles().first());
    EXPECT_EQ(routerLocation(office), u"/departures/"_s + shown.first().id + u"/sell"_s);
}

TEST(DeparturesScreen, OtherRolesGetNoCreationNorSale) {
    Office office(u"ADJ-C01"_s, u"3692"_s); // controller
    TestWindow window(1280);
    auto* screen = new DeparturesScreen(office.scope, false);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return loaded(*screen); }));
    EXPECT_FALSE(findButton(screen, u"Nouveau départ"_s));
    // The panel is checked for its missing column as well as for the missing button, since a list
    // without free seats would show no button either.
    EXPECT_EQ(screen->panel()->board()->grid()->columns().size(), 6);
    EXPECT_FALSE(findButton(screen, u"Vendre"_s));
}

TEST(DeparturesScreen, UnreachableServerShowsTheErrorAndRetries) {
    // This test has a server of its own to stop. The Office is set up while it still runs, so it
    // is the loading of the screen that meets the dead server.
    Standin server({u"--authorize-all-devices"_s});
    Office office({.matricule = u"ADJ-CG1"_s, .pin = u"6925"_s, .server = &server});
    server.stop();
    TestWindow window(900);
    auto* screen = new DeparturesScreen(office.scope, false);
    window.setContent(screen);
    ErrorState* error = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (error = screen->findChild<ErrorState*>()) != nullptr; }, 15000));
    EXPECT_EQ(error->titleLabel()->text(), u"Connexion impossible"_s);
    // On failure the error takes the place of the whole panel, which is why loaded() has to allow
    // for a null panel.
    EXPECT_FALSE(screen->panel());

    server.start(); // a fresh server: it knows no token any more
    run(office.scope.notifier(sessionProvider)->login(u"ADJ-CG1"_s, u"6925"_s));
    drainEvents(5); // the page shows the new agent: its error state is made again
    // The earlier pointer may be to a widget already replaced. An old error state can still be
    // among the children, so the visible one is picked for the click.
    error = nullptr;
    for (ErrorState* e : screen->findChildren<ErrorState*>())
        if (e->isVisible())
            error = e;
    ASSERT_TRUE(error);
    click(error->retryButton());
    ASSERT_TRUE(waitUntil([&] { return loaded(*screen); }, 15000));
    EXPECT_FALSE(screen->panel()->departures().isEmpty());
}

TEST(DeparturesScreen, ACreatedDepartureAppearsInTheList) {
    Office office(u"ADJ-G01"_s, u"1470"_s);
    TestWindow window(1280);
    auto* screen = new DeparturesScreen(office.scope, false);
    window.setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return loaded(*screen); }));
    // The day may already hold departures, so the result is measured against this count.
    const qsizetype before = screen->panel()->departures().size();

    click(findButton(screen, u"Nouveau départ"_s));
    SheetRoute* route = OverlayHost::of(window.widget())->topRoute();
    ASSERT_TRUE(route);
    NewDepartureForm* form = route->findChild<NewDepartureForm*>();
    ASSERT_TRUE(form);
    // Rows laid out and the sheet at rest before they are tapped.
    ASSERT_TRUE(waitUntil([&] {
        return !form->busRows().isEmpty() && form->busRows().last()->height() > 0 &&
               route->frame()->geometry() == route->targetFrameGeometry();
    }));
    click(form->routeRows().first());
    // Some buses may not be selectable, so the first row that accepts a tap is used.
    for (ChoiceRow* row : form->busRows())
        if (row->isTappable()) {
            click(row);
            break;
        }
    // Both choices must have registered before the create button is judged, or a missed tap would
    // look like a faulty button.
    ASSERT_TRUE(form->route() && form->bus());
    ASSERT_TRUE(form->createButton()->isEnabled());
    click(form->createButton());
    // The outcome is kept and asserted only after the toast is fetched, so that a failure can
    // print the message the agent would have seen.
    const bool moved =
        waitUntil([&] { return routerLocation(office).startsWith(u"/departures/"_s); }, 10000);
    SnackBar* shown = OverlayHost::of(window.widget())->currentToast();
    ASSERT_TRUE(moved) << routerLocation(office).toStdString() << " "
                       << (shown ? shown->message().toStdString() : std::string("no toast"));
    // What follows "/departures/" is the new departure's id.
    const QString id = routerLocation(office).mid(QStringLiteral("/departures/").size());
    SnackBar* bar = OverlayHost::of(window.widget())->currentToast();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->message().contains(u" créé vers "_s));
    // Nothing asks the screen to reload here; the list has to grow by itself. The id check then
    // makes sure that the extra entry is the one just created.
    ASSERT_TRUE(waitUntil([&] { return screen->panel()->departures().size() == before + 1; }));
    EXPECT_TRUE(idsOf(screen->panel()->departures()).contains(id));
}

TEST(DeparturesScreen, OpeningTheDrawerReloadsTheCashSession) {
    Office office(u"ADJ-G01"_s, u"1470"_s);
    TestWindow window(900);
    auto* screen = new DeparturesScreen(office.scope, true);
    window.setContent(screen);
    // Two levels of absence: the outer optional is empty until a settled value has arrived, the
    // inner one when no cash session is open.
    std::optional<std::optional<CashSession>> cash; // the drawer as the screens see it
    const auto record = [&](const state::AsyncValue<std::optional<CashSession>>& v) {
        // Values still loading are skipped, so an old value carried through a reload is not taken
        // for the new one.
        if (v.hasValue() && !v.isLoading())
            cash = v.value();
    };
    // watch() returns the present value and calls record for later ones; both go through the same
    // function so that neither is missed.
    record(office.scope.watch(screen, cashProvider, record));
    // The drawer must be known to be closed first, otherwise the final check could pass without
    // anything having been opened.
    ASSERT_TRUE(waitUntil([&] { return cash.has_value() && !cash->has_value(); }));

    // Stays empty until the dialog has given its answer. It is written through a pointer to this
    // local, so the test waits for it before leaving.
    std::optional<bool> opened;
    // Started without waiting, because the dialog ends only after the clicks made below.
    spawn(openInto(screen, &office.scope, &opened));
    drainEvents(5);
    auto* form = OverlayHost::of(window.widget())->topRoute()->findChild<OpenCashForm*>();
    ASSERT_TRUE(form);
    click(form->presetButtons()[3]);
    click(form->openButton());
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    // The session is read from the watched provider, not from the dialog, so this holds only if
    // the provider was refreshed. The fourth preset is the 20000 expected below.
    ASSERT_TRUE(waitUntil([&] { return cash && cash->has_value(); }));
    EXPECT_EQ((*cash)->openingFloat, 20000);
}

TEST(DeparturesScreen, Pictures) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    for (bool sell : {false, true}) {
        shootEach(
            sell ? u"departures-sell"_s : u"departures"_s,
            [&]() -> QWidget* {
                auto* screen = new DeparturesScreen(office.scope, sell);
                waitUntil([&] { return loaded(*screen); });
                // Only the normal list has filters; showing the whole day puts closed departures
                // in the picture too.
                if (!sell)
                    screen->setFilter(Filter::all);
                return screen;
            },
            900);
    }
    // The new-departure sheet over the list.
    for (int width : {400, 1280}) {
        TestWindow window(width, 900);
        auto* screen = new DeparturesScreen(office.scope, false);
        window.setContent(screen);
        waitUntil([&] { return loaded(*screen); });
        spawn(showNewDepartureSheet(screen, office.scope));
        drainEvents(5);
        auto* form = OverlayHost::of(window.widget())->topRoute()->findChild<NewDepartureForm*>();
        ASSERT_TRUE(form);
        // The routes arrive after the sheet is shown, and first() on an empty list is not allowed.
        waitUntil([&] { return !form->routeRows().isEmpty(); });
        click(form->routeRows().first());
        form->setFillMode(false);
        drainEvents(10);
        // Gives the sheet time to settle before the picture is taken.
        QTest::qWait(300);
        // The 720 bound names the files: 400 gives "compact" and 1280 "expanded".
        window.shoot(u"new-departure-"_s + (width < 720 ? u"compact"_s : u"expanded"_s) +
                     u".png"_s);
    }
}

} // namespace
