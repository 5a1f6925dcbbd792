/*
 * Runs the route table, the router and the page stack against a session set by hand, from a
 * location string to the pages built for it. All but one test build a Fixture, change its state
 * through go() or setSession(), and read back the location, the pending location or the current
 * match. Apart from the escape test, which drains events first, those reads come straight after
 * setSession(), so the redirect has to be done when that call returns. The page stack is not wired
 * to the router here: its test hands over the matched pages itself.
 */
#include "app/page_stack.h"
#include "app/router.h"
#include "core/locations.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/providers.h"
#include "session_double.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::app;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

SessionState signedIn(AgentRole role) {
    return SignedIn{agentWithRole(role)};
}

// Real screens are built on the pages, so the scope has preferences on disk and a server
// that refuses every connection.
struct Fixture {
    // The start location counts as the first request. Signed out with start "/departures/D1/sell",
    // the router begins at "/login" and opens that sale once a guichet agent signs in.
    explicit Fixture(SessionState initial, QString start = u"/"_s)
        : scope({sessionStartingIn(std::move(initial)),
                 prefsProvider.overrideWithValue(
                     SettingsPrefs::open(dir.filePath(u"preferences.ini"_s))),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 apiConfigProvider.overrideWithValue(unreachable())})
        , router(scope, routeTable(), start) {}
    static ApiConfig unreachable() {
        ApiConfig c;
        c.baseUrl = u"http://127.0.0.1:9/v1"_s;
        return c;
    }
    // Declaration order matters: the preferences path comes from dir, and the router is built on
    // scope. Destruction runs in reverse, so the router goes before its scope and the directory is
    // removed last.
    QTemporaryDir dir;
    state::ProviderScope scope;
    Router router;
};

TEST(RouteTable, MatchesLocationsInDeclarationOrder) {
    Fixture f(signedIn(AgentRole::guichet));
    // `route` is the pattern expected to match, and `stack` holds the patterns from the outermost
    // parent down to that route.
    struct Case {
        QString location;
        QString route;
        RouteParams params;
        QStringList stack;
    };
    // "/mail/new" also fits "/mail/:ref" with ref "new", so it must reach its literal route first.
    // A closing slash is ignored, "a%20b" arrives as "a b", and a query such as "?from=2026-01-01"
    // takes no part in the match.
    const Case cases[] = {
        {u"/"_s, u"/"_s, {}, {u"/"_s}},
        {u"/mail/new"_s, u"/mail/new"_s, {}, {u"/mail"_s, u"/mail/new"_s}},
        {u"/mail/arrival/D-7"_s,
         u"/mail/arrival/:depId"_s,
         {{u"depId"_s, u"D-7"_s}},
         {u"/mail"_s, u"/mail/arrival/:depId"_s}},
        {u"/mail/COL-42"_s,
         u"/mail/:ref"_s,
         {{u"ref"_s, u"COL-42"_s}},
         {u"/mail"_s, u"/mail/:ref"_s}},
        {u"/departures/D1/sell"_s,
         u"/departures/:id/sell"_s,
         {{u"id"_s, u"D1"_s}},
         {u"/departures"_s, u"/departures/:id"_s, u"/departures/:id/sell"_s}},
        {u"/departures/D1/"_s,
         u"/departures/:id"_s,
         {{u"id"_s, u"D1"_s}},
         {u"/departures"_s, u"/departures/:id"_s}},
        {u"/departures/a%20b"_s,
         u"/departures/:id"_s,
         {{u"id"_s, u"a b"_s}},
         {u"/departures"_s, u"/departures/:id"_s}},
        {u"/management-reports/cash?from=2026-01-01"_s,
         u"/management-reports/:type"_s,
         {{u"type"_s, u"cash"_s}},
         {u"/management-reports"_s, u"/management-reports/:type"_s}},
        {u"/admin/devices"_s, u"/admin/devices"_s, {}, {u"/admin"_s, u"/admin/devices"_s}},
        {u"/soon/fret"_s, u"/soon/:module"_s, {{u"module"_s, u"fret"_s}}, {u"/soon/:module"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const RouteMatch m = f.router.match(c.location);
        // route() is dereferenced on the next line, so a location without a match has to end the
        // test here.
        ASSERT_TRUE(m.found());
        EXPECT_EQ(m.route()->path, c.route);
        EXPECT_EQ(m.params, c.params);
        QStringList stack;
        for (const RoutePage& p : m.pages)
            stack << p.route->path;
        EXPECT_EQ(stack, c.stack);
        EXPECT_TRUE(m.inShell());
    }
    // One segment too many is no match: "/departures/D1/sell/extra" does not fall back to the sale
    // page.
    EXPECT_FALSE(f.router.match(u"/nowhere"_s).found());
    EXPECT_FALSE(f.router.match(u"/departures/D1/sell/extra"_s).found());
    EXPECT_FALSE(f.router.match(u"/login"_s).inShell());
}

// Follows an id through its whole trip: encoded by loc, remembered while signed out, opened after
// the sign-in and matched once more. No stage may lose an escape or decode it a second time.
TEST(Router, EscapesAreDecodedOnceAndSurviveTheRememberedLocation) {
    struct Case {
        const char* name;
        QString id; // as the record holds it
        QString pattern;
    };
    // Each id breaks under a different mistake: "%41" turns into "A" if decoded twice, "a/b"
    // becomes two segments if decoded before the path is split, and "x?y#z" is cut at the query if
    // left unescaped.
    const Case cases[] = {
        {"percent", u"%41"_s, u"/mail/:ref"_s},
        {"slash", u"a/b"_s, u"/departures/:id/sell"_s},
        {"questionMark", u"x?y#z"_s, u"/departures/:id"_s},
        {"accent", u"Bouaké 2"_s, u"/mail/:ref"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern picks the builder that encodes the id; the last branch serves the sale
        // pattern.
        const QString location = c.pattern == u"/mail/:ref"_s        ? loc::parcel(c.id)
                                 : c.pattern == u"/departures/:id"_s ? loc::departure(c.id)
                                                                     : loc::sell(c.id);
        // Asked while signed out: remembered, then opened after the sign-in.
        Fixture f(SignedOut{}, location);
        EXPECT_EQ(f.router.path(), u"/login"_s);
        // The role matters: a remembered location opens only where the new agent's navigation
        // leads, so this one must reach both mail and departures.
        setSession(f.scope, signedIn(AgentRole::chefGare));
        drainEvents();
        ASSERT_TRUE(f.router.current().found());
        EXPECT_EQ(f.router.current().route()->path, c.pattern);
        const QString key = c.pattern.contains(u":ref"_s) ? u"ref"_s : u"id"_s;
        EXPECT_EQ(f.router.param(key), c.id);
        EXPECT_EQ(f.router.location(), location);
        // Matching the shown location again finds the same page and id.
        EXPECT_EQ(f.router.match(f.router.location()).params.value(key), c.id);
    }
}

TEST(RouteTable, EveryShellRouteStacksAboveAnExistingParent) {
    // Kept in one variable because the parent search below needs begin() and end() of the same
    // vector.
    const std::vector<Route> routes = routeTable();
    for (const Route& r : routes) {
        SCOPED_TRACE(r.path.toStdString());
        ASSERT_TRUE(r.build);
        // A route without a parent is the bottom of its own stack, as "/soon/:module" is.
        if (r.parent.isEmpty())
            continue;
        // The added slash makes the parent end on a whole segment: "/mail" may carry "/mail/:ref",
        // but would not pass for "/mailbox".
        EXPECT_TRUE(r.path.startsWith(r.parent + u'/'));
        EXPECT_TRUE(std::any_of(routes.begin(), routes.end(),
                                [&](const Route& p) { return p.path == r.parent; }));
    }
}

TEST(Router, RedirectFollowsTheSession) {
    Fixture f(SessionLoading{}, u"/departures/D1/sell?seat=12"_s);
    // While the session loads, the splash stands in for the requested location, which must still
    // be known when the loading ends.
    EXPECT_EQ(f.router.location(), u"/splash"_s);

    setSession(f.scope, SignedOut{});
    EXPECT_EQ(f.router.location(), u"/login"_s);
    EXPECT_EQ(f.router.pendingLocation(), u"/departures/D1/sell?seat=12"_s);

    // A signed-out agent asking for another location replaces the remembered one.
    f.router.go(u"/cash"_s);
    EXPECT_EQ(f.router.location(), u"/login"_s);
    EXPECT_EQ(f.router.pendingLocation(), u"/cash"_s);
    // Puts the sale back as the remembered location, replacing "/cash", so that the sign-in below
    // has a path id and a query to restore.
    f.router.go(u"/departures/D1/sell?seat=12"_s);

    setSession(f.scope, signedIn(AgentRole::guichet));
    EXPECT_EQ(f.router.location(), u"/departures/D1/sell?seat=12"_s);
    // The path id comes through param(), while the seat stays in the query of the current match.
    EXPECT_EQ(f.router.param(u"id"_s), u"D1"_s);
    EXPECT_EQ(f.router.current().query.queryItemValue(u"seat"_s), u"12"_s);
    EXPECT_FALSE(f.router.pendingLocation());

    // Visits while signed in remember nothing; login and splash lead home.
    for (const QString& to : {u"/login"_s, u"/splash"_s}) {
        // Starting from "/cash" makes the redirect visible; otherwise the second round would
        // already stand at "/".
        f.router.go(u"/cash"_s);
        f.router.go(to);
        EXPECT_EQ(f.router.location(), u"/"_s);
    }

    // A signed-in agent may open any location, offered by the navigation or not.
    f.router.go(u"/admin/devices"_s);
    EXPECT_EQ(f.router.location(), u"/admin/devices"_s);

    // Expiry remembers where the agent was.
    f.router.go(u"/departures/D1/sell"_s);
    setSession(f.scope, SignedOut{SessionController::expiredMessage()});
    EXPECT_EQ(f.router.location(), u"/login"_s);
    EXPECT_EQ(f.router.pendingLocation(), u"/departures/D1/sell"_s);
}

TEST(Router, RememberedLocationOpensOnlyWhereTheNextAgentsNavigationLeads) {
    struct Case {
        QString remembered;
        AgentRole next;
        QString lands;
    };
    // The next agent's role decides, so "/admin/devices" opens for direction but sends guichet
    // home. "/soon/fret" has a route and "/nowhere" has none, yet both end at "/" because no
    // navigation entry of the role leads there. A query does not hinder the check and is kept.
    const Case cases[] = {
        {u"/departures/D1/sell"_s, AgentRole::guichet, u"/departures/D1/sell"_s},
        {u"/departures/D1/control"_s, AgentRole::controleur, u"/departures/D1/control"_s},
        {u"/cash"_s, AgentRole::controleur, u"/"_s},
        {u"/admin/devices"_s, AgentRole::guichet, u"/"_s},
        {u"/admin/devices"_s, AgentRole::direction, u"/admin/devices"_s},
        {u"/admin/stations?page=2"_s, AgentRole::direction, u"/admin/stations?page=2"_s},
        {u"/settings"_s, AgentRole::soute, u"/settings"_s},
        {u"/soon/fret"_s, AgentRole::chefGare, u"/"_s},
        {u"/nowhere"_s, AgentRole::chefGare, u"/"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered.toStdString());
        Fixture f(SignedOut{}, c.remembered);
        ASSERT_EQ(f.router.location(), u"/login"_s);
        setSession(f.scope, signedIn(c.next));
        EXPECT_EQ(f.router.location(), c.lands);
        // The remembered location is used up by the sign-in even when it was refused, so it cannot
        // come back later.
        EXPECT_FALSE(f.router.pendingLocation());
    }
}

// Unlike a remembered location, one requested while signed in is not sent home: it keeps its text
// and query, and the match is simply empty.
TEST(Router, UnknownLocationIsShownUnmatchedWhenSignedIn) {
    Fixture f(signedIn(AgentRole::guichet), u"/nowhere?x=1"_s);
    EXPECT_EQ(f.router.location(), u"/nowhere?x=1"_s);
    EXPECT_FALSE(f.router.current().found());
}

TEST(Router, TellsViewsOnlyWhenTheLocationChanges) {
    Fixture f(signedIn(AgentRole::guichet));
    int changes = 0;
    QObject::connect(&f.router, &Router::locationChanged, [&] { ++changes; });
    f.router.go(u"/cash"_s);
    f.router.go(u"/cash"_s);
    f.router.go(u"/cash?tab=2"_s);
    // The first visit counts, the repeated one does not, and the changed query counts again: 1 + 0
    // + 1 = 2.
    EXPECT_EQ(changes, 2);
}

TEST(PageStack, KeepsTheSharedPagesAndRebuildsTheOthers) {
    Fixture f(signedIn(AgentRole::guichet));
    PageStack stack(f.scope);
    // Does by hand what connects the two: the router resolves the location, then the stack
    // compares the new pages with those it holds.
    auto showAt = [&](const QString& location) {
        f.router.go(location);
        stack.setPages(f.router.current().pages);
    };
    showAt(u"/departures/D1/sell"_s);
    ASSERT_EQ(stack.depth(), 3);
    // A QPointer turns null when its widget is deleted, so the checks below can tell a removed
    // page from a hidden one. No events are drained in between, so a dropped page must be gone
    // when setPages() returns.
    QPointer<QWidget> list = stack.page(0), detail = stack.page(1), sale = stack.page(2);
    EXPECT_EQ(stack.top(), sale.data());

    showAt(u"/departures/D1"_s);
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.page(0), list.data());
    EXPECT_EQ(stack.page(1), detail.data());
    EXPECT_TRUE(sale.isNull());

    // The list page is the same for both departures and survives. The detail page has the same
    // pattern but id D2 instead of D1, so it and the sale above it are built anew.
    showAt(u"/departures/D2/sell"_s);
    EXPECT_EQ(stack.page(0), list.data());
    EXPECT_TRUE(detail.isNull()); // another departure: another page
    EXPECT_EQ(stack.depth(), 3);

    showAt(u"/cash"_s);
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_TRUE(list.isNull());
}

} // namespace
