/*
 * Checks how the new-departure form turns an agent's choices into labels, a request and a created
 * departure. One table tests the rule from time of day to instant; the other tests tap a route, a
 * coach that is free and the create button, then read the labels, the recorded requests or the
 * answer of the sheet. Sheet puts the form over a window and fills it with references by hand,
 * while the last test goes through showNewDepartureSheet. Rows and references share their indexes,
 * so a row is picked by its place in the list. The clock is fixed wherever an expected time
 * depends on it.
 */
#include "core/async.h"
#include "core/json.h"
#include "core/widgets/async_body.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/departures/new_departure_sheet.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Built in local time because the agent's choice is a local time of day; the expected instants
// then hold in whatever zone the tests run.
QDateTime local(int day, int h, int m) {
    return QDateTime(QDate(2026, 12, day), QTime(h, m), Qt::LocalTime);
}

// The day comes from how far back the chosen time lies. At 23:40, 01:15 of the same day would be
// 22 h 25 ago, so it goes to the 16th; at 22:00, 10:00 is exactly twelve hours ago and stays on
// the 15th. A time ahead of now keeps the day, even 23:50 chosen at 00:10.
TEST(NewDeparture, ATimeThatRolledPastMidnightIsForTheNextDay) {
    const struct {
        QDateTime now;
        QTime chosen;
        QDateTime at;
    } cases[] = {
        {local(15, 23, 30), QTime(0, 30), local(16, 0, 30)},  // proposed an hour ahead
        {local(15, 23, 40), QTime(1, 15), local(16, 1, 15)},  // typed late in the evening
        {local(15, 10, 0), QTime(8, 0), local(15, 8, 0)},     // earlier today stays today
        {local(15, 10, 0), QTime(23, 0), local(15, 23, 0)},   // later today
        {local(15, 0, 10), QTime(23, 50), local(15, 23, 50)}, // never the day before
        {local(15, 22, 0), QTime(10, 0), local(15, 10, 0)},   // twelve hours back: today
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewDepartureForm::departureInstant(c.now, c.chosen), c.at)
            << c.now.toString().toStdString() << " " << c.chosen.toString().toStdString();
}

// The form in its sheet over a window, with the stand-in's references.
struct Sheet {
    // The form comes first because the sheet's builder hands over both the form and its footer.
    // The builder captures this, so a Sheet has to stay where it was constructed.
    Sheet(TestWindow& window, Office& office) {
        form = new NewDepartureForm(office.scope);
        route = openAppSheet(
            window.widget(),
            [this] {
                return new SheetLayout(
                    {.title = u"Nouveau départ"_s, .body = form, .footer = form->footer()});
            },
            640);
        // The copy kept here is the one the form shows, which is what lets a test use one index
        // for a row and its reference.
        references = run(office.repo()->references());
        form->body()->setValue(state::AsyncValue<References>::data(references));
        // Rows laid out and the sheet at rest before they are tapped.
        EXPECT_TRUE(waitUntil([this] {
            // A height above zero tells that the last row has been laid out, and a frame at its
            // target that the opening movement is over. A tap aimed at a row still moving could
            // miss it. The check is an EXPECT because a constructor cannot hold an ASSERT.
            return !form->busRows().isEmpty() && form->busRows().last()->height() > 0 &&
                   route->frame()->geometry() == route->targetFrameGeometry();
        }));
    }
    // Each matching POST overwrites the one before, so the latest wins. Without a match the object
    // is empty and every contains() on it is false. Call office.mark() first, or earlier requests
    // are searched too.
    QJsonObject lastCreation(Office& office) {
        QJsonObject body;
        for (const auto& call : office.requestsSinceMark())
            if (call[u"method"_s] == u"POST"_s && call[u"path"_s] == u"/v1/ops/departures"_s)
                body = QJsonDocument::fromJson(call[u"body"_s].toString().toUtf8()).object();
        return body;
    }
    NewDepartureForm* form;
    SheetRoute* route;
    References references;
};

// Converts to UTC once and gives that same instant at each call, so time stands still for the
// whole test.
std::function<QDateTime()> clockAt(QDateTime localNow) {
    return [utc = localNow.toUTC()] { return utc; };
}

TEST(NewDeparture, SummaryAndCreateButtonFollowTheChoices) {
    Office office(u"ADJ-CG1"_s, u"6925"_s,
                  {clockProvider.overrideWithValue(clockAt(local(15, 9, 20)))});
    TestWindow window(1280);
    Sheet s(window, office);
    ASSERT_FALSE(s.references.routes.isEmpty());
    // The proposal is one hour after the clock: 09:20 gives 10:20.
    EXPECT_EQ(s.form->timeOfDay(), QTime(10, 20));
    EXPECT_TRUE(s.form->summaryLabel()->isVisible());

    const RouteOption route = s.references.routes.first();
    // The summary asks for what is missing, the route first and then the coach; the create button
    // stays disabled until both are chosen.
    EXPECT_EQ(s.form->summary(), u"Choisissez une ligne."_s);
    EXPECT_FALSE(s.form->createButton()->isEnabled());
    click(s.form->routeRows().first());
    EXPECT_EQ(s.form->summaryLabel()->text(),
              u"Vers "_s + route.toCity + u" · choisissez un car."_s);
    EXPECT_FALSE(s.form->createButton()->isEnabled());

    // A coach already loading is dimmed and cannot be chosen.
    int busy = -1, free = -1;
    // Going backwards, the last write wins, so each variable ends on the lowest index of its kind.
    // The conditional picks which of the two is assigned; -1 left in either means that the
    // references have no such coach.
    for (int i = s.references.buses.size() - 1; i >= 0; --i)
        (s.references.buses[i].busy ? busy : free) = i;
    ASSERT_GE(busy, 0);
    ASSERT_GE(free, 0);
    ChoiceRow* busyRow = s.form->busRows()[busy];
    EXPECT_FALSE(busyRow->isTappable());
    EXPECT_LT(busyRow->contentOpacity(), 1);
    click(busyRow);
    EXPECT_FALSE(s.form->bus());

    click(s.form->busRows()[free]);
    const BusInfo bus = s.references.buses[free];
    EXPECT_TRUE(s.form->createButton()->isEnabled());
    EXPECT_EQ(s.form->summaryLabel()->text(),
              u"Vers "_s + route.toCity + u" · "_s + bus.label() + u" · au remplissage"_s);
    // The form starts in fill mode. Leaving it replaces only the end of the summary, "au
    // remplissage", by the proposed time.
    s.form->setFillMode(false);
    EXPECT_EQ(s.form->summaryLabel()->text(),
              u"Vers "_s + route.toCity + u" · "_s + bus.label() + u" · à 10:20"_s);
    EXPECT_EQ(s.form->timeButton()->text(), u"Départ à 10:20"_s);
    EXPECT_TRUE(s.form->timeButton()->isVisible());
}

TEST(NewDeparture, CompactFooterHasNoSummary) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    // At 400 wide the summary that shows at 1280 is hidden, and the create button is wider than
    // the cancel button.
    TestWindow window(400);
    Sheet s(window, office);
    EXPECT_FALSE(s.form->summaryLabel()->isVisible());
    EXPECT_GT(s.form->createButton()->width(), s.form->cancelButton()->width());
}

TEST(NewDeparture, RequestCarriesModeTimeAndCrewAsChosen) {
    const QDateTime opened = local(15, 23, 30); // late: the proposal rolls past midnight
    const struct {
        bool fill;
        bool crew;
        const char* why;
    } cases[] = {{true, false, "fill mode, crew later"}, {false, true, "fixed time, crew named"}};
    for (const auto& c : cases) {
        // A new office, window and form for each case, so no choice of the first case is still set
        // in the second.
        Office office(u"ADJ-G01"_s, u"1470"_s, {clockProvider.overrideWithValue(clockAt(opened))});
        TestWindow window(900);
        Sheet s(window, office);
        EXPECT_EQ(s.form->timeOfDay(), QTime(0, 30));
        click(s.form->routeRows()[1]);
        for (int i = 0; i < s.references.buses.size(); ++i)
            if (!s.references.buses[i].busy) {
                click(s.form->busRows()[i]);
                break;
            }
        s.form->setFillMode(c.fill);
        if (c.crew) {
            // The signal is sent directly, without opening the menu. Menu positions run one ahead
            // of the lists: 2 is drivers[1] and 1 is conveyors[0], as the checks on the body below
            // show.
            Q_EMIT s.form->driverMenu()->activated(2);
            Q_EMIT s.form->conveyorMenu()->activated(1);
        }
        office.mark();
        std::optional<Departure> created;
        // Taken before the click because a successful creation closes the sheet; the outcome is
        // then read from the state and not through the route.
        const auto state = s.route->state();
        click(s.form->createButton());
        ASSERT_TRUE(waitUntil([&] { return state->done; })) << c.why;
        // Two levels are checked: that the sheet gave a result, and that the std::any in it holds
        // something. any_cast throws if the type is not Departure.
        ASSERT_TRUE(state->result && state->result->has_value());
        created = std::any_cast<Departure>(*state->result);

        const QJsonObject body = s.lastCreation(office);
        EXPECT_EQ(body[u"routeId"_s].toString(), s.references.routes[1].id);
        EXPECT_EQ(body[u"mode"_s].toString(), c.fill ? u"REMPLISSAGE"_s : u"HEURE_FIXE"_s);
        // contains() tells a field left out from one sent as null: in fill mode no time may be in
        // the body at all.
        EXPECT_EQ(body.contains(u"departureAt"_s), !c.fill) << c.why;
        if (!c.fill) { // 00:30 of the next day, not 23 hours back
            EXPECT_EQ(body[u"departureAt"_s].toString(), json::instantText(local(16, 0, 30)));
        }
        EXPECT_EQ(body.contains(u"driverId"_s), c.crew);
        EXPECT_EQ(body.contains(u"conveyorId"_s), c.crew);
        if (c.crew) {
            EXPECT_EQ(body[u"driverId"_s].toString(), s.references.drivers[1].id);
            EXPECT_EQ(body[u"conveyorId"_s].toString(), s.references.conveyors[0].id);
        }
        EXPECT_EQ(created->toCity, s.references.routes[1].toCity);
        EXPECT_TRUE(created->number.has_value());
    }
}

TEST(NewDeparture, ARefusalToastsAndKeepsTheChoices) {
    Office office(u"ADJ-C01"_s, u"3692"_s); // a controller may not create departures
    TestWindow window(900);
    Sheet s(window, office);
    click(s.form->routeRows()[0]);
    for (int i = 0; i < s.references.buses.size(); ++i)
        if (!s.references.buses[i].busy) {
            click(s.form->busRows()[i]);
            break;
        }
    click(s.form->createButton());
    ASSERT_TRUE(waitUntil([&] {
        SnackBar* bar = OverlayHost::of(window.widget())->currentToast();
        return bar && bar->isError();
    }));
    // The toast can show before the form is free again, so the end of the busy state is waited for
    // on its own. The choices are then still there and the agent can tap once more.
    EXPECT_TRUE(waitUntil([&] { return !s.form->isBusy(); }));
    EXPECT_FALSE(s.route->isClosed());
    EXPECT_TRUE(s.form->route() && s.form->bus());
    EXPECT_TRUE(s.form->createButton()->isEnabled());
}

} // namespace

namespace {

// A time that rolled past midnight goes to the next day: the summary, the time button and the
// toast of the creation say "demain", and the agent is taken to the new departure's page.
TEST(NewDeparture, ADepartureForTheNextDayNamesTheDay) {
    Office office(u"ADJ-G01"_s, u"1470"_s,
                  {clockProvider.overrideWithValue(clockAt(local(15, 23, 30)))});
    TestWindow window(900);
    // The call runs on until the sheet is answered, so it is spawned and not waited for. Draining
    // events lets it open its route before topRoute() is asked.
    spawn(showNewDepartureSheet(window.widget(), office.scope));
    drainEvents(5);
    SheetRoute* route = OverlayHost::of(window.widget())->topRoute();
    ASSERT_TRUE(route);
    auto* form = route->findChild<NewDepartureForm*>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(waitUntil([&] {
        return !form->busRows().isEmpty() && form->busRows().last()->height() > 0 &&
               route->frame()->geometry() == route->targetFrameGeometry();
    }));
    click(form->routeRows().first());
    for (ChoiceRow* row : form->busRows())
        if (row->isTappable()) {
            click(row);
            break;
        }
    form->setFillMode(false);
    EXPECT_TRUE(form->summary().endsWith(u" · demain 00:30"_s)) << form->summary().toStdString();
    EXPECT_EQ(form->timeButton()->text(), u"Départ demain 00:30"_s);
    // 23:45 is a quarter of an hour after the fixed 23:30, so "demain" gives way to "à". The time
    // goes back to 00:30 afterwards because the toast checked at the end must name the next day.
    form->setTimeOfDay(QTime(23, 45)); // later the same evening: today
    EXPECT_TRUE(form->summary().endsWith(u" · à 23:45"_s)) << form->summary().toStdString();
    form->setTimeOfDay(QTime(0, 30));

    click(form->createButton());
    ASSERT_TRUE(
        waitUntil([&] { return office.navigator->last().startsWith(u"/departures/"_s); }, 10000));
    // Read once the navigator has gone to the new page, so the toast has to outlast the change of
    // page.
    SnackBar* bar = OverlayHost::of(window.widget())->currentToast();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->message().contains(u" créé vers "_s));
    EXPECT_TRUE(bar->message().endsWith(u" · demain 00:30"_s)) << bar->message().toStdString();
}

} // namespace
