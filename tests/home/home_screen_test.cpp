// The station home of each role against the stand-in: its figures from the stand-in's data, its
// shortcuts, the departures at the quay, the cash activity, the day changing while it is up.

#include "core/format.h"
#include "core/locations.h"
#include "core/ticket_providers.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/sheet.h"
#include "features/cash/cash_screen.h"
#include "features/departures/open_cash_dialog.h"
#include "home/home_fixture.h"

#include <cmath>
#include <gtest/gtest.h>

#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const QString kDash = u"—"_s;

// Keeps the list's order, so comparing two results checks the order of the departures as well as
// which ones are there.
QStringList idsOf(const QList<Departure>& list) {
    QStringList out;
    for (const Departure& d : list)
        out.append(d.id);
    return out;
}

// The same filter serves the average fill, the count of coaches and the panel's expected rows, so
// these agree on what counts as open.
QList<Departure> openOf(const QList<Departure>& day) {
    QList<Departure> out;
    for (const Departure& d : day)
        if (d.status.isOpen())
            out.append(d);
    return out;
}

// One row of the role table: who signs in, the role expected of them, and their shortcuts in the
// order the header shows them.
struct RoleCase {
    const char* name;
    QString matricule;
    QString pin;
    AgentRole role;
    QStringList shortcuts;
};

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores. That is why the two guichet rows are told apart by their drawer.
std::string nameOf(const testing::TestParamInfo<RoleCase>& info) {
    return info.param.name;
}

class HomeByRole : public testing::TestWithParam<RoleCase> {};

// What the stand-in holds for the agent, read straight from it, gives the four figures.
TEST_P(HomeByRole, ShowsTheRolesFiguresShortcutsAndDeparturesFromTheServersData) {
    const RoleCase& c = GetParam();
    HomeOnStandin home(c.matricule, c.pin);
    Office& office = home.office;
    const QString day = office.scope.read(serviceDayProvider);
    // Only the station head's report covers the whole station; the others get their own takings.
    // The same flag picks the title of the first card.
    const bool station = c.role == AgentRole::chefGare;
    const DayReport report = run(office.repo()->report(day, station));
    const QList<Departure> all = run(office.repo()->departures(day));
    const QList<Departure> open = openOf(all);
    // The average below divides by the number of open departures, so an empty list has to stop the
    // test here.
    ASSERT_FALSE(open.isEmpty());

    HomeScreen* screen = home.open();
    ASSERT_TRUE(screen);

    // This is the mean of each coach's own fill, not seats sold over all seats. With 10 of 20 and
    // 40 of 40 sold it gives 75 %, where the totals would give 83 %. A departure with no capacity
    // adds 0 but still counts in the divisor.
    qreal fill = 0;
    for (const Departure& d : open)
        fill += d.capacity > 0 ? qreal(d.sold) / qreal(d.capacity) : 0;
    fill /= qreal(open.size());
    // The order matters: the list is compared as a whole, and other tests reach a card by its
    // position, the drawer being at index 3. The first three cards carry no badge.
    QList<ShownCard> expected{
        {station ? u"Recette de la gare"_s : u"Mes encaissements"_s, format::money(report.income),
         u"Net "_s + format::money(report.income - report.expensesAmount)},
        {u"Billets vendus"_s, QString::number(report.ticketCount),
         report.freeTickets > 0 ? u"dont %1 gratuit(s)"_s.arg(report.freeTickets)
                                : u"Aujourd’hui"_s},
        {u"Remplissage moyen"_s, QString::number(std::llround(fill * 100)) + u" %"_s,
         QString::number(open.size()) + u" car(s) à quai"_s},
    };
    // The controller has no drawer, so the fourth card counts the day's departures instead.
    if (c.role == AgentRole::controleur) {
        expected.append({u"Départs du jour"_s, QString::number(all.size()),
                         QString::number(all.size() - open.size()) + u" parti(s)"_s});
    } else {
        // An empty optional means that no session is open. The card then reads "Fermée" both as
        // its value and as its badge, with a warning tone.
        const std::optional<CashSession> cash = run(office.repo()->cash());
        expected.append(
            cash ? ShownCard{u"Ma caisse"_s, format::money(cash->expectedCash),
                             u"Espèces attendues"_s, u"Ouverte"_s, Tone::success}
                 : ShownCard{u"Ma caisse"_s, u"Fermée"_s, QString(), u"Fermée"_s, Tone::warning});
    }
    EXPECT_EQ(shownCards(*screen), expected);
    EXPECT_EQ(shortcutsOf(*screen), c.shortcuts);

    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Tableau de bord"_s);
    // The name comes from the session rather than the table, so the greeting is checked against
    // whoever really signed in.
    const Agent agent = office.scope.read(agentProvider);
    EXPECT_EQ(screen->header()->subtitleLabel()->text(),
              format::greeting() + u' ' + format::firstName(agent.name) +
                  u" · Abidjan Adjamé · "_s +
                  format::longDate(QDate::fromString(day, Qt::ISODate)));

    DeparturesPanel* panel = screen->departuresPanel();
    EXPECT_EQ(panel->panel()->titleLabel()->text(), u"Départs à quai"_s);
    // The panel must hold the open departures alone, in the repository's order, while the
    // controller's card counts the whole day.
    EXPECT_EQ(idsOf(panel->departures()), idsOf(open));
    ASSERT_TRUE(panel->board());
    // Only the ticket office sells from the home.
    EXPECT_EQ(DepartureBoard::columns(true).size() == panel->board()->grid()->columns().size(),
              agent.role.sellsTickets());

    // The panel must be absent for the controller, not merely hidden: the accessor has to return
    // null.
    EXPECT_EQ(screen->cashActivity() != nullptr, c.role != AgentRole::controleur);
}

// Two ticket agents are needed to reach both forms of the drawer card, since one signs in with it
// closed and the other with it open.
INSTANTIATE_TEST_SUITE_P(
    Roles, HomeByRole,
    testing::Values(
        RoleCase{"guichetDrawerClosed",
                 u"ADJ-G01"_s,
                 u"1470"_s,
                 AgentRole::guichet,
                 {u"Nouveau départ"_s, u"Historique des ventes"_s, u"Vendre un ticket"_s}},
        RoleCase{"guichetDrawerOpen",
                 u"ADJ-G02"_s,
                 u"2581"_s,
                 AgentRole::guichet,
                 {u"Nouveau départ"_s, u"Historique des ventes"_s, u"Vendre un ticket"_s}},
        RoleCase{
            "controleur", u"ADJ-C01"_s, u"3692"_s, AgentRole::controleur, {u"Contrôler un car"_s}},
        RoleCase{"soute", u"ADJ-S01"_s, u"4703"_s, AgentRole::soute, {u"Bagages & fret"_s}},
        RoleCase{"courrier", u"ADJ-M01"_s, u"5814"_s, AgentRole::courrier, {u"Nouvel envoi"_s}},
        RoleCase{"chefGare",
                 u"ADJ-CG1"_s,
                 u"6925"_s,
                 AgentRole::chefGare,
                 {u"Nouveau départ"_s, u"Historique des ventes"_s, u"Vendre un ticket"_s}}),
    nameOf);

// The controller's count of departures gone is the day less its open coaches: the cancelled
// one is no longer at the platform either, as "car(s) à quai" beside it says.
TEST(HomeScreen, TheControllersDeparturesGoneAreTheDayLessItsOpenCoaches) {
    HomeOnStandin home(u"ADJ-C01"_s, u"3692"_s);
    const QList<Departure> all =
        run(home.office.repo()->departures(home.office.scope.read(serviceDayProvider)));
    // Reading a missing status with value() gives 0, so a status absent from the day fails its
    // assertion below without adding an entry.
    QMap<DepartureStatusValue, int> byStatus;
    for (const Departure& d : all)
        ++byStatus[d.status.value()];
    // The stand-in's day at Adjamé: one coach arrived, one gone, one cancelled, four open.
    ASSERT_EQ(byStatus.value(DepartureStatusValue::arrive), 1);
    ASSERT_EQ(byStatus.value(DepartureStatusValue::parti), 1);
    ASSERT_EQ(byStatus.value(DepartureStatusValue::annule), 1);
    // These counts pin the caption checked below: 7 departures less 4 open ones leaves 3, made up
    // of one arrived, one gone and one cancelled.
    ASSERT_EQ(openOf(all).size(), 4);

    HomeScreen* screen = home.open();
    // value() returns a default card when the list is too short, so a missing fourth card fails
    // the comparisons instead of reading out of range.
    const ShownCard departures = shownCards(*screen).value(3);
    EXPECT_EQ(departures.value, QString::number(all.size()));
    EXPECT_EQ(departures.caption, u"3 parti(s)"_s);
    EXPECT_FALSE(showsText(screen, u"Ma caisse"_s));
}

TEST(HomeScreen, AClosedDrawerOpenedFromTheHomeShowsItsSessionInBothPlaces) {
    HomeOnStandin home(u"ADJ-G01"_s, u"1470"_s);
    HomeScreen* screen = home.open();
    EXPECT_EQ(shownCards(*screen).value(3),
              (ShownCard{u"Ma caisse"_s, u"Fermée"_s, QString(), u"Fermée"_s, Tone::warning}));
    // This pointer is used again after the drawer opens, so the activity widget must stay the same
    // one while its content changes from closed to open.
    QWidget* activity = screen->cashActivity();
    ASSERT_TRUE(activity);
    EXPECT_TRUE(showsText(activity, u"Ma caisse"_s));
    EXPECT_TRUE(showsText(activity, u"Caisse fermée"_s));
    QAbstractButton* openButton = findButton(activity, u"Ouvrir la caisse"_s);
    ASSERT_TRUE(openButton);
    home.window->shoot(u"home-drawer-closed.png"_s);

    click(openButton);
    ASSERT_TRUE(waitUntil([&] { return home.window->topSheet() != nullptr; }));
    // The form is looked for inside the top sheet only, after the wait, because the sheet does not
    // exist at the moment of the click.
    auto* form = home.window->topSheet()->findChild<OpenCashForm*>();
    ASSERT_TRUE(form);
    QTest::qWait(350); // the sheet's entrance
    // The form is sent as it stands, without typing anything, so its initial content has to be
    // acceptable.
    click(form->openButton());
    // The badge is the sign that the opening has reached the home. Reading the session before this
    // point could still find none.
    ASSERT_TRUE(waitUntil([&] { return shownCards(*screen).value(3).badge == u"Ouverte"_s; }));

    const std::optional<CashSession> session = run(home.office.repo()->cash());
    ASSERT_TRUE(session);
    EXPECT_EQ(shownCards(*screen).value(3),
              (ShownCard{u"Ma caisse"_s, format::money(session->expectedCash),
                         u"Espèces attendues"_s, u"Ouverte"_s, Tone::success}));
    // The card and the activity panel are waited for separately, since one may be redrawn before
    // the other.
    ASSERT_TRUE(waitUntil([&] { return showsText(activity, u"Activité de la caisse"_s); }));
    EXPECT_TRUE(showsText(activity, u"Ouverte à "_s + format::time(session->openedAt)));
    EXPECT_FALSE(showsText(activity, u"Caisse fermée"_s));
    // A drawer just opened has no movement yet.
    ASSERT_TRUE(waitUntil([&] { return showsText(activity, u"Aucun mouvement"_s); }));
    EXPECT_EQ(home.office.standinState()[u"openCashSessions"_s].toInt() > 0, true);
}

// Of the session's movements only the first six, in the server's order, each labelled by type
// with its sign.
TEST(HomeScreen, TheCashActivityListsTheFirstSixMovementsAsTheServerOrdersThem) {
    HomeOnStandin home(u"ADJ-G02"_s, u"2581"_s);
    // Amounts run from 100 to 107 and each label has its own number, so rows out of order or
    // repeated cannot pass for the right ones.
    for (int i = 0; i < 8; ++i)
        run(home.office.repo()->addExpense(100 + i, u"Eau fraîche %1"_s.arg(i)));
    const QList<CashEntry> entries = run(home.office.repo()->cashEntries());
    // Eight expenses were just added, so this also asks for at least two earlier movements. With
    // ten or more, the limit of six really leaves some out.
    ASSERT_GE(entries.size(), 10);

    HomeScreen* screen = home.open();
    QWidget* activity = screen->cashActivity();
    // The movements come in a later answer than the screen itself, so the rows are read only once
    // some are there.
    ASSERT_TRUE(waitUntil([&] { return !shownMovements(activity).isEmpty(); }));
    const QList<CellTextView*> rows = shownMovements(activity);
    const QList<RichLabel*> amounts = shownAmounts(activity);
    // Both sizes are asserted before the loop, which indexes the two lists side by side.
    ASSERT_EQ(rows.size(), 6);
    ASSERT_EQ(amounts.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const CashEntry& e = entries[i];
        // An expense is named by its own label, any other movement by its type. The same test
        // decides the sign and the colour.
        const bool expense = e.type == u"DEPENSE"_s;
        EXPECT_EQ(rows[i]->cell().text, expense ? *e.label : entryLabel(e.type)) << i;
        // The separator stays even when there is no method, so the line then ends with " · ".
        EXPECT_EQ(rows[i]->cell().sub,
                  format::time(e.createdAt) + u" · "_s + (e.method ? e.method->label() : QString()))
            << i;
        // The sign is the true minus, U+2212, followed by a space. A plain hyphen would not match.
        EXPECT_EQ(amounts[i]->text(), (expense ? u"\u2212 "_s : u"+ "_s) + format::money(e.amount))
            << i;
        // Colours are taken from the label's own context, so the check follows whichever theme is
        // in force.
        EXPECT_EQ(amounts[i]->style().color, expense ? AppContext(amounts[i]).colors().dangerFg
                                                     : AppContext(amounts[i]).colors().text)
            << i;
    }
    QAbstractButton* see = findButton(activity, u"Voir la caisse"_s);
    ASSERT_TRUE(see);
    click(see);
    EXPECT_EQ(home.office.navigator->last(), loc::cash());
}

TEST(HomeScreen, ShortcutsPanelAndDrawerFigureGoWhereTheySay) {
    HomeOnStandin home(u"ADJ-G02"_s, u"2581"_s);
    HomeScreen* screen = home.open();
    // The navigator notes each location and the screen stays up, so one screen can serve all the
    // clicks below.
    RecordingNavigator& nav = *home.office.navigator;
    const struct {
        QString button;
        QString location;
    } buttons[] = {{u"Vendre un ticket"_s, loc::sellPick()},
                   {u"Historique des ventes"_s, loc::history()},
                   {u"Tout voir"_s, loc::departures()}};
    for (const auto& b : buttons) {
        QAbstractButton* button = findButton(screen, b.button);
        ASSERT_TRUE(button) << b.button.toStdString();
        click(button);
        EXPECT_EQ(nav.last(), b.location) << b.button.toStdString();
    }
    click(screen->metricCards().value(3));
    EXPECT_EQ(nav.last(), loc::cash());
    // The other cards go nowhere.
    const qsizetype before = nav.locations.size();
    // The number of recorded locations is compared, not the last one: a card that went to the cash
    // page again would leave last() unchanged.
    click(screen->metricCards().value(0));
    EXPECT_EQ(nav.locations.size(), before);

    // A departure opens its page; its sale button sells on it.
    DepartureBoard* board = screen->departuresPanel()->board();
    ASSERT_TRUE(board);
    // Taken before the click, because the row clicked is row 0 and its departure gives the
    // expected location.
    const Departure first = screen->departuresPanel()->departures().first();
    // The grid draws its own rows, so the click is aimed by position: 200 px from the left,
    // halfway down the first row.
    QTest::mouseClick(board->grid(), Qt::LeftButton, {},
                      QPoint(200, board->grid()->rowRect(0).center().y()));
    drainEvents();
    EXPECT_EQ(nav.last(), loc::departure(first.id));

    // "Nouveau départ" opens the new-departure sheet.
    click(findButton(screen, u"Nouveau départ"_s));
    // This shortcut opens a sheet over the home instead of recording a location.
    EXPECT_TRUE(waitUntil([&] { return home.window->topSheet() != nullptr; }));
}

TEST(HomeScreen, TheKeyboardGoesThroughTheShortcutsInOrderAndEnterTakesOne) {
    HomeOnStandin home(u"ADJ-CG1"_s, u"6925"_s);
    HomeScreen* screen = home.open();
    // The buttons come in child order, and the test relies on that being the order of the Tab key
    // as well.
    const QList<Button*> shortcuts = screen->header()->actionsBox()->findChildren<Button*>();
    ASSERT_EQ(shortcuts.size(), 3);
    shortcuts[0]->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < 3; ++i) {
        // The key goes to whichever widget has the focus, so each press starts from where the
        // previous one ended. A shortcut that was skipped would fail at its own index.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), shortcuts[i]) << i;
    }
    // After the shortcuts come the departures panel's controls, then the drawer's.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_TRUE(next);
    // Any control inside the panel will do. The message names the widget reached, as a wrong focus
    // is hard to find otherwise.
    EXPECT_TRUE(screen->departuresPanel()->isAncestorOf(next))
        << next->metaObject()->className() << " " << next->objectName().toStdString() << " "
        << (next->parentWidget() ? next->parentWidget()->metaObject()->className() : "");
    // Focus has moved on into the panel, so it is put back on the third shortcut, the one that
    // sells a ticket.
    shortcuts[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shortcuts[2], Qt::Key_Return);
    EXPECT_EQ(home.office.navigator->last(), loc::sellPick());
}

// The pair is the window's width and whether the cash activity is expected beside the departures.
class HomeAtWidth : public testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(HomeAtWidth, TheCashActivityStandsBesideTheDeparturesFrom1560) {
    const auto [width, beside] = GetParam();
    HomeOnStandin home(u"ADJ-G02"_s, u"2581"_s, width);
    HomeScreen* screen = home.open();
    ASSERT_TRUE(screen->cashActivity());
    EXPECT_EQ(screen->cashBeside(), beside);
    // geometry() is relative to the parent, so these rectangles can be compared directly only
    // while both panels share one.
    const QRect panel = screen->departuresPanel()->geometry();
    const QRect cash = screen->cashActivity()->geometry();
    if (beside) {
        EXPECT_EQ(cash.top(), panel.top());
        // QRect::right() is left + width - 1, hence the extra 1. A panel at 0 that is 100 wide has
        // its right at 99, so cash at 124 gives 124 - 99 - 1 = 24.
        EXPECT_EQ(cash.left() - panel.right() - 1, 24);
        // Thirteen parts to five.
        EXPECT_NEAR(qreal(panel.width()) / cash.width(), 13.0 / 5.0, 0.1);
    } else {
        // bottom() is one short in the same way: a panel 300 high from 0 ends at 299, and cash at
        // 320 leaves 20.
        EXPECT_EQ(cash.top() - panel.bottom() - 1, 20);
        EXPECT_EQ(cash.width(), panel.width());
    }
    home.window->shoot(u"home-%1.png"_s.arg(width));
}

// 1559 and 1560 stand on either side of the switch, so a threshold moved by one pixel fails.
INSTANTIATE_TEST_SUITE_P(Widths, HomeAtWidth,
                         testing::Values(std::pair{1559, false}, std::pair{1560, true},
                                         std::pair{1280, false}),
                         [](const auto& info) {
                             return QStringLiteral("w%1").arg(info.param.first).toStdString();
                         });

TEST(HomeScreen, AWindowWidenedPast1560PutsTheCashBesideAndAControllerHasNone) {
    HomeOnStandin home(u"ADJ-G02"_s, u"2581"_s, 1400);
    HomeScreen* screen = home.open();
    EXPECT_FALSE(screen->cashBeside());
    // Resizing acts through events, so the layout is read only after they have been drained.
    home.window->widget()->resize(1600, 800);
    drainEvents(5);
    EXPECT_TRUE(screen->cashBeside());
    // Going back below the limit shows that the arrangement follows the width both ways and does
    // not stick once it is wide.
    home.window->widget()->resize(1500, 800);
    drainEvents(5);
    EXPECT_FALSE(screen->cashBeside());

    HomeOnStandin controller(u"ADJ-C01"_s, u"3692"_s, 1600);
    // 1600 is wide enough for two columns, so it is the missing cash activity that keeps this
    // false.
    EXPECT_FALSE(controller.open()->cashBeside());
    EXPECT_FALSE(controller.screen->cashActivity());
}

class HomeInLayout : public testing::TestWithParam<LayoutSize> {};

TEST_P(HomeInLayout, TheCompactHeaderGreetsByNameAboveTheCapitalisedDate) {
    const LayoutSize layout = GetParam();
    // One width for each layout, chosen so that the window falls into the size named by the
    // parameter.
    const int width = layout == LayoutSize::compact  ? 400
                      : layout == LayoutSize::medium ? 900
                                                     : 1280;
    // 09:15 local on the stand-in's day.
    auto clock = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    // The override captures the shared pointer and reads it on each call, so the time can still be
    // changed after the scope is built.
    HomeOnStandin home(u"ADJ-G01"_s, u"1470"_s, width,
                       {clockProvider.overrideWithValue([clock] { return *clock; })});
    const QDate today =
        QDate::fromString(home.office.standinState()[u"today"_s].toString(), Qt::ISODate);
    *clock = QDateTime(today, QTime(9, 15)).toUTC();
    // The service day may already have been worked out from the earlier time. It has to be dropped
    // before the screen opens, or the screen could show that day.
    home.office.scope.invalidate(serviceDayProvider);
    HomeScreen* screen = home.open();
    const QString date = format::longDate(today);
    // If the date already began with a capital, the compact header's check would pass without any
    // capitalising.
    ASSERT_FALSE(date.at(0).isUpper());
    if (layout == LayoutSize::compact) {
        EXPECT_EQ(screen->header()->titleLabel()->text(), u"Bonjour, Aminata"_s);
        EXPECT_EQ(screen->header()->subtitleLabel()->text(), date.at(0).toUpper() + date.mid(1));
    } else {
        EXPECT_EQ(screen->header()->titleLabel()->text(), u"Tableau de bord"_s);
        EXPECT_EQ(screen->header()->subtitleLabel()->text(),
                  u"Bonjour Aminata · Abidjan Adjamé · "_s + date);
    }
    // Only the expanded layout puts the four cards in one row; medium keeps two columns like
    // compact, but with the wider spacing.
    EXPECT_EQ(screen->metricGrid()->columnCount(), layout == LayoutSize::expanded ? 4 : 2);
    EXPECT_EQ(screen->metricGrid()->spacing(), layout == LayoutSize::compact ? 12 : 16);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HomeInLayout,
                         testing::Values(LayoutSize::compact, LayoutSize::medium,
                                         LayoutSize::expanded),
                         [](const auto& info) {
                             return info.param == LayoutSize::compact  ? "compact"
                                    : info.param == LayoutSize::medium ? "medium"
                                                                       : "expanded";
                         });

// A home left up past midnight: the date it shows and the day its data are of move together.
TEST(HomeScreen, TheDateAndTheDaysDataMoveTogetherAtMidnight) {
    auto clock = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    HomeOnStandin home(u"ADJ-G02"_s, u"2581"_s, 1280,
                       {clockProvider.overrideWithValue([clock] { return *clock; })});
    Office& office = home.office;
    const QDate today =
        QDate::fromString(office.standinState()[u"today"_s].toString(), Qt::ISODate);
    const QDate yesterday = today.addDays(-1);
    *clock = QDateTime(yesterday, QTime(23, 59, 58, 500), Qt::UTC);
    // The clock now stands 1.5 seconds before midnight UTC, so the day can turn soon after the
    // screen opens.
    office.scope.invalidate(serviceDayProvider);
    ASSERT_EQ(office.scope.read(serviceDayProvider), format::isoDay(*clock));

    // Both days are read in advance, so that the test knows what to expect on each side of
    // midnight.
    const DayReport before = run(office.repo()->report(yesterday.toString(Qt::ISODate), false));
    const DayReport after = run(office.repo()->report(today.toString(Qt::ISODate), false));
    const QList<Departure> todays = run(office.repo()->departures(today.toString(Qt::ISODate)));
    ASSERT_NE(before.income, after.income); // the two days differ in what they show
    ASSERT_FALSE(openOf(todays).isEmpty());

    HomeScreen* screen = home.open();
    // The text is read afresh at each use, since it has to change while the screen stays up.
    const auto subtitle = [&] { return screen->header()->subtitleLabel()->text(); };
    EXPECT_TRUE(subtitle().endsWith(format::longDate(yesterday))) << subtitle().toStdString();
    EXPECT_EQ(shownCards(*screen).value(0).value, format::money(before.income));
    // The day before has no open departure, so rows appearing later can only belong to the new
    // day.
    EXPECT_TRUE(screen->departuresPanel()->departures().isEmpty());
    EXPECT_TRUE(showsText(screen, u"Aucun car à quai"_s));
    // Set once the first day is on screen, so that only the requests caused by the change of day
    // are looked at below.
    office.mark();

    *clock = QDateTime(today, QTime(0, 0, 1), Qt::UTC);
    // Nothing is invalidated here: the screen has to notice the new day by itself. Midnight was
    // 1.5 seconds away when the clock was set, and the wait allows 4.
    ASSERT_TRUE(waitUntil([&] { return screen->day() == today.toString(Qt::ISODate); }, 4000));
    EXPECT_TRUE(subtitle().endsWith(format::longDate(today))) << subtitle().toStdString();
    // Nothing of the day before stays under the new date while the new day loads.
    EXPECT_NE(shownCards(*screen).value(0).value, format::money(before.income));
    // Settled alone could be true with an empty panel, so the departures are waited for as well.
    ASSERT_TRUE(waitUntil(
        [&] { return settled(*screen) && !screen->departuresPanel()->departures().isEmpty(); }));
    EXPECT_EQ(shownCards(*screen).value(0).value, format::money(after.income));
    EXPECT_EQ(idsOf(screen->departuresPanel()->departures()), idsOf(openOf(todays)));

    QStringList asked;
    for (const auto& r : office.requestsSinceMark()) {
        const QJsonObject o = r.toObject();
        const QString path = o[u"path"_s].toString();
        // Only the two reads that carry a date are kept; other requests say nothing about the day.
        if (path.endsWith(u"/ops/departures"_s) || path.endsWith(u"/ops/reports/day"_s))
            asked << QUrlQuery(o[u"query"_s].toString()).queryItemValue(u"date"_s);
    }
    // Without this the loop below would pass when no request had been made at all.
    ASSERT_FALSE(asked.isEmpty());
    for (const QString& d : asked)
        EXPECT_EQ(d, today.toString(Qt::ISODate));
}

TEST(HomeScreen, AFigureCardsChangeRebuildsNothingElse) {
    HomeOnStandin home(u"ADJ-G02"_s, u"2581"_s);
    HomeScreen* screen = home.open();
    // These pointers turn null if a widget is deleted, so a rebuilt one cannot compare equal even
    // at a reused address.
    const QPointer<QWidget> header = screen->header();
    const QPointer<QWidget> panel = screen->departuresPanel();
    const QPointer<QWidget> grid = screen->metricGrid();
    // The same data again: nothing is built anew.
    home.office.scope.invalidate(reportProvider);
    // Both sources are read again, so the unchanged answers reach the cards and the panel alike.
    home.office.scope.invalidate(departuresProvider);
    ASSERT_TRUE(waitUntil([&] { return settled(*screen); }));
    drainEvents(5);
    EXPECT_EQ(screen->header(), header.data());
    EXPECT_EQ(screen->departuresPanel(), panel.data());
    EXPECT_EQ(screen->metricGrid(), grid.data());
    // A new expense changes the figures only.
    run(home.office.repo()->addExpense(700, u"Carburant groupe"_s));
    // The expense went straight to the repository, so the report has to be invalidated for the
    // screen to learn of it.
    home.office.scope.invalidate(reportProvider);
    // The cards are replaced as a whole grid, so a different grid pointer is the sign that the new
    // figures are in. The old one turning null counts as different too.
    ASSERT_TRUE(waitUntil([&] { return screen->metricGrid() != grid.data(); }));
    EXPECT_EQ(screen->departuresPanel(), panel.data());
    EXPECT_EQ(screen->header(), header.data());
}

// A second tap while the first one's sheet is coming opens no second sheet.
TEST(HomeScreen, ADoubleTapOnASheetButtonOpensOneSheet) {
    HomeOnStandin home(u"ADJ-G01"_s, u"1470"_s);
    HomeScreen* screen = home.open();
    // Counts every visible sheet in the window, because topSheet() would give one sheet whether or
    // not another lay beneath it.
    const auto shownSheets = [&] {
        int n = 0;
        for (SheetLayout* l : home.window->widget()->findChildren<SheetLayout*>())
            n += l->isVisibleTo(home.window->widget());
        return n;
    };
    for (const QString& label : {u"Nouveau départ"_s, u"Ouvrir la caisse"_s}) {
        QAbstractButton* button = findButton(screen, label);
        ASSERT_TRUE(button) << label.toStdString();
        click(button);
        // The second click follows at once, before the test waits for the first sheet to appear.
        click(button);
        ASSERT_TRUE(waitUntil([&] { return home.window->topSheet() != nullptr; }));
        // Leaves time for a second sheet to arrive late, which a count made straight away would
        // miss.
        QTest::qWait(400);
        EXPECT_EQ(shownSheets(), 1) << label.toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The sheet must be gone before the next label's turn, or its wait for a sheet would be
        // met by the old one.
        ASSERT_TRUE(waitUntil([&] { return home.window->topSheet() == nullptr; }));
        QTest::qWait(400); // the sheet's exit
    }
}

} // namespace
