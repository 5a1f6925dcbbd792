// The coach door as the controller reaches it through the route table: a group ticket's QR
// payload, read by a wedge in its mixed case, boards exactly the seat it was printed for.

#include "app/navigation.h"
#include "control/control_fixture.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/form.h"
#include "core/widgets/navigation_bar.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "features/control/control_pick_screen.h"
#include "features/departures/departure_visuals.h"
#include "support/app_frame.h"
#include "support/armed.h"
#include "support/group_ticket.h"
#include "support/route_pictures.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QAbstractScrollArea>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

std::optional<BoardPassenger> seatOf(Office& office, const QString& departure,
                                     const QString& seat) {
    for (const BoardPassenger& p : boardingOf(office, departure).passengers)
        if (p.seat == seat)
            return p;
    return std::nullopt;
}

TEST(BoardingRoute, AMixedCaseQrPayloadBoardsTheSeatItWasPrintedFor) {
    Office counter(agents::guichetOpen.matricule, agents::guichetOpen.pin);
    const GroupTicket group = paidGroupTicket(counter, u"dep-03"_s);
    ASSERT_GE(group.payloadBySeat.size(), 2) << group.code.toStdString();
    const QStringList seats = [&] {
        QStringList s = group.payloadBySeat.keys();
        std::sort(s.begin(), s.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        return s;
    }();
    // The second seat: a payload whose case is lost boards the first seat still waiting.
    const QString& seat = seats[1];
    const QString payload = group.payloadBySeat[seat];
    ASSERT_GT(payload.size(), 20);
    ASSERT_NE(payload, payload.toUpper()) << "a payload in mixed case";

    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::controleur));
    BoardingScreen* screen = f.open<BoardingScreen>(loc::departureControl(u"dep-03"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->counters() != nullptr; }, 8000));
    QLineEdit* edit = screen->scanField()->field()->lineEdit();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    counter.mark();
    QTest::keyClicks(edit, payload);
    EXPECT_EQ(edit->text(), payload) << "the field keeps what the reader typed";
    QTest::keyClick(edit, Qt::Key_Return);

    // The verdict names the passenger of that seat (the green page closes by itself soon).
    ASSERT_TRUE(waitUntil([&] {
        ui::SheetRoute* top = ui::OverlayHost::of(f.window.get())->topRoute();
        return top && top->isFullPage() && showsText(top, group.nameBySeat[seat]);
    }));
    f.shoot(f.window.get(), u"boarding-route-qr-seat"_s);
    const QList<QJsonObject> sent = bodiesTo(counter, u"/check-in"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], (QJsonObject{{u"qr"_s, payload}}));
    EXPECT_TRUE(seatOf(counter, u"dep-03"_s, seat)->boarded);
    EXPECT_FALSE(seatOf(counter, u"dep-03"_s, seats[0])->boarded)
        << "the other seat of the ticket is still waiting";
}

// A coach's control belongs to the boarding entry, for those who have it, as a coach's hold
// belongs to the hold's; a tab bar without a "Contrôle" tab keeps "Départs".
TEST(BoardingRoute, TheControlOfACoachMarksTheBoardingEntry) {
    struct Case {
        const DemoAgent* agent;
        QString tab;
    };
    for (const Case& c :
         {Case{&agents::controleur, u"Contrôle"_s}, Case{&agents::chefGare, u"Départs"_s}}) {
        SCOPED_TRACE(c.agent->matricule.toStdString());
        AppFrame f(sharedStandin(), {1280, 900});
        ASSERT_TRUE(f.signIn(*c.agent));
        ASSERT_NE(f.open<BoardingScreen>(loc::departureControl(u"dep-03"_s)), nullptr);
        EXPECT_EQ(f.activeEntries(), QStringList{loc::control()}) << "not the departures list";
        f.shoot(f.window.get(), u"boarding-route-nav-"_s + c.agent->matricule);
        f.resizeTo({360, 900});
        const app::AppShell* shell = f.window->shell();
        const QList<app::NavItem> tabs = app::tabsFor(shell->agent().role);
        const int tab = shell->tabBar()->currentIndex();
        ASSERT_TRUE(tab >= 0 && tab < tabs.size());
        EXPECT_EQ(tabs[tab].label, c.tab);
    }
}

TEST(BoardingRoute, AtPhoneWidthTheFilterLabelsReadWhole) {
    AppFrame f(sharedStandin(), {360, 1200});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::controleur));
    BoardingScreen* screen = f.open<BoardingScreen>(loc::departureControl(u"dep-03"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->filterSwitch() != nullptr; }, 8000));
    drainEvents();
    ui::SegmentedBase* filter = screen->filterSwitch();
    const QStringList labels = filter->labels();
    ASSERT_EQ(labels.size(), 3);
    ASSERT_TRUE(labels[0].startsWith(u"À monter · "_s));
    const ui::TextStyle style = ui::AppContext(filter).text().labelLarge;
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_GE(filter->segmentRect(i).width(), ui::textWidth(labels[i], style) + 8)
            << labels[i].toStdString();
    EXPECT_LE(filter->segmentRect(2).right(), filter->width()) << "the switch keeps its width";
    f.shoot(f.window.get(), u"boarding-route-filter-360"_s);
}

TEST(BoardingRoute, ThePickListShowsEveryColumnAtEachWidth) {
    AppFrame f(sharedStandin(), {720, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::controleur));
    ControlPickScreen* pick = f.open<ControlPickScreen>(loc::control());
    ASSERT_NE(pick, nullptr);
    for (int width : {720, 900, 1280}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 900});
        ASSERT_TRUE(waitUntil(
            [&] {
                return pick->panel() &&
                       (pick->panel()->board() || !pick->panel()->tiles().isEmpty());
            },
            8000));
        drainEvents(10);
        // Every coach with its takings in view: the board whole, or one tile per coach.
        if (DepartureBoard* board = pick->panel()->board()) {
            ui::DataGrid* grid = board->grid();
            ASSERT_NE(grid, nullptr);
            auto* scroll = qobject_cast<QAbstractScrollArea*>(grid->parentWidget()->parentWidget());
            ASSERT_NE(scroll, nullptr);
            EXPECT_LE(grid->width(), scroll->viewport()->width()) << "nothing past the right edge";
        } else {
            EXPECT_EQ(pick->panel()->tiles().size(), pick->panel()->departures().size());
        }
        for (const Departure& d : pick->panel()->departures())
            EXPECT_TRUE(showsText(pick->panel(), format::money(d.revenue))) << d.id.toStdString();
        f.shoot(f.window.get(), u"control-route-pick-"_s + QString::number(width));
    }
}

// The widgets live from one state to the next: a reload, a new list, a failure and a filter
// leave every pointer taken before valid and the same; only a change of layout class makes
// them again, keeping what the controller typed, the filter and the tab.
TEST(BoardingRoute, StateChangesKeepTheWidgetsALayoutChangeRemakesThem) {
    Office counter(agents::controleur.matricule, agents::controleur.pin);
    AppFrame f(sharedStandin(), {1280, 1600});
    ASSERT_TRUE(f.signIn(agents::controleur));
    BoardingScreen* screen = f.open<BoardingScreen>(loc::departureControl(kOpen));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->counters() && !screen->rows().isEmpty(); }, 8000));
    drainEvents();
    const QList<QPointer<QObject>> parts = {screen->header(),
                                            screen->counters(),
                                            screen->filterSwitch(),
                                            screen->tabSwitch(),
                                            screen->scanField(),
                                            screen->validateButton(),
                                            screen->header()->titleLabel()};
    const QList<PassengerRow*> rows = screen->rows();
    ASSERT_GE(rows.size(), 3);
    const QList<QPointer<QObject>> rowPointers(rows.begin(), rows.end());
    const auto sameParts = [&] {
        for (const QPointer<QObject>& p : parts)
            if (!p)
                return false;
        return parts[0] == screen->header() && parts[1] == screen->counters() &&
               parts[2] == screen->filterSwitch() && parts[3] == screen->tabSwitch();
    };
    const auto objects = [&] { return screen->findChildren<QObject*>().size(); };
    const qsizetype before = objects();

    // A reload bringing the same list: nothing made, nothing lost.
    f.scope.invalidate(boardingProvider(kOpen));
    ASSERT_TRUE(waitUntil([&] { return !f.scope.read(boardingProvider(kOpen)).isLoading(); }));
    drainEvents(5);
    EXPECT_TRUE(sameParts());
    EXPECT_EQ(screen->rows(), rows);
    EXPECT_EQ(objects(), before);

    // A passenger boards elsewhere: the new list updates the figures and drops that one row;
    // the rows of the others are the same widgets.
    qsizetype k = 0;
    while (k < rows.size() && rows[k]->passenger().balance >= 1)
        ++k;
    ASSERT_LT(k, rows.size());
    run(counter.repo()->checkIn(kOpen, rows[k]->passenger().code));
    f.scope.invalidate(boardingProvider(kOpen));
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == rows.size() - 1; }, 8000));
    drainEvents(5);
    EXPECT_TRUE(sameParts());
    QList<PassengerRow*> others = rows;
    others.removeAt(k);
    EXPECT_EQ(screen->rows(), others);
    QList<BoardPassenger> waiting;
    for (PassengerRow* r : others)
        waiting.append(r->passenger());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(rowPointers[k].isNull()) << "the row of the one who boarded went";
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(i == k || rowPointers[i]) << i;

    // A failed reload, the next one and a filter change keep them too.
    const auto reload = [&] {
        f.scope.invalidate(boardingProvider(kOpen));
        return waitUntil([&] { return !f.scope.read(boardingProvider(kOpen)).isLoading(); });
    };
    arm(counter, u"GET"_s, u"/v1/ops/departures/"_s + kOpen + u"/boarding"_s, u"fail500"_s);
    ASSERT_TRUE(reload());
    drainEvents(5);
    EXPECT_TRUE(sameParts());
    ASSERT_TRUE(reload());
    drainEvents(5);
    EXPECT_TRUE(sameParts());
    EXPECT_EQ(screen->rows(), others);
    screen->setFilter(BoardingScreen::Show::boarded);
    drainEvents();
    EXPECT_TRUE(sameParts());
    EXPECT_TRUE(screen->filterSwitch()->labels()[1].startsWith(u"À bord · "_s));
    screen->setFilter(BoardingScreen::Show::waiting);
    drainEvents();
    ASSERT_EQ(screen->rows().size(), waiting.size());
    for (qsizetype i = 0; i < waiting.size(); ++i)
        EXPECT_EQ(screen->rows()[i]->passenger(), waiting[i]) << i;

    // The compact class makes the header and the panels again, not the scan field.
    QLineEdit* edit = screen->scanField()->field()->lineEdit();
    edit->setText(u"KEL-"_s);
    screen->setFilter(BoardingScreen::Show::all);
    f.resizeTo({400, 1600});
    drainEvents(5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(parts[0]) << "the wide header went";
    EXPECT_FALSE(parts[1]);
    ASSERT_TRUE(screen->header() && screen->counters() && screen->filterSwitch());
    EXPECT_EQ(screen->scanField(), parts[4].data());
    EXPECT_EQ(edit->text(), u"KEL-"_s);
    EXPECT_EQ(screen->filter(), BoardingScreen::Show::all);
    EXPECT_EQ(screen->filterSwitch()->selectedIndex(), 2);
    EXPECT_EQ(screen->validateButton()->text(), u"Valider"_s);
    EXPECT_EQ(screen->header()->titleLabel()->text(), u"Contrôle · Départ 3"_s);
}

// The open and the closed boarding and the mail tab, as the route shows them.
TEST(BoardingRoute, Pictures) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::controleur));
    const auto boarding = [&](const QString& id, bool mail) -> QWidget* {
        auto* screen = f.open<BoardingScreen>(loc::departureControl(id));
        if (!screen || !waitUntil([&] { return screen->counters() != nullptr; }, 8000))
            return nullptr;
        screen->setTab(mail ? BoardingScreen::Tab::mail : BoardingScreen::Tab::passengers);
        if (mail &&
            !waitUntil([&] { return screen->mailControl() && screen->mailControl()->metrics(); }))
            return nullptr;
        return screen;
    };
    shootRoute(f, u"board-open"_s, [&] { return boarding(u"dep-03"_s, false); });
    shootRoute(f, u"board-mail"_s, [&] { return boarding(u"dep-03"_s, true); });
    shootRoute(f, u"board-closed"_s, [&] { return boarding(u"dep-02"_s, false); });
}

} // namespace
