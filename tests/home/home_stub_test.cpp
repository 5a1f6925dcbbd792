// The home screen over answers the stand-in never gives: movements of a type outside the
// table, an expense without a label, failed reads, from the scriptable stub server.

#include "app/session_double.h"
#include "core/api/token_store.h"
#include "core/format.h"
#include "core/platform/secrets.h"
#include "core/printing/ticket_printer.h"
#include "core/ticket_providers.h"
#include "core/widgets/data_grid.h"
#include "home/home_fixture.h"
#include "support/stub_server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Gives the home fixed JSON answers, so that odd movements and failed reads can be checked
// exactly. The fixture signs in a ticket agent through a session double, points the API at a local
// stub server and gives its four routes a good answer. A test replaces a route before open(), or
// before invalidating a provider to cause a reload, then waits for the screen to catch up. The
// order matters, as a route changed after the request has been answered affects only the next one.
const QByteArray kSession = R"({"id":"cs-1","openedAt":"2026-03-02T07:05:00.000Z",
  "openingFloat":20000,"expectedCash":48500,"totals":{"tickets":28500,"parcels":0,
  "expenses":0,"mobileMoney":0,"total":28500}})";

// The net figure expected below comes from here: 26000 of income less 1500 of expenses is 24500.
const QByteArray kReport = R"({"date":"2026-03-02","scope":"me",
  "tickets":{"count":4,"amount":26000,"free":0},"luggage":{"amount":0},"income":26000,
  "expenses":{"amount":1500,"items":[]},"byMethod":[],"departures":[],"agents":[]})";

// Method and label are pasted in as raw JSON, so the caller writes the quotes itself, as in
// "\"CASH\"", or passes a bare null.
QByteArray entry(const char* type, const char* method, const char* label, int amount) {
    return QByteArray("{\"type\":\"") + type + "\",\"method\":" + method +
           ",\"amount\":" + QByteArray::number(amount) + ",\"label\":" + label +
           ",\"createdAt\":\"2026-03-02T08:30:00.000Z\"}";
}

// Ten movements: one of a type the table does not know, an expense without a label, one
// without a method.
QByteArray tenMovements() {
    QByteArrayList list{
        entry("REMBOURSEMENT", "\"CASH\"", "null", 500), entry("DEPENSE", "\"CASH\"", "null", 1500),
        entry("TICKET", "null", "null", 6500), entry("DEPENSE", "\"WAVE\"", "\"Carburant\"", 2000)};
    // Six plain tickets of 1000 to 6000 fill the list up to ten. After the four special ones, only
    // those of 1000 and 2000 fit within the six rows shown.
    for (int i = 0; i < 6; ++i)
        list.append(entry("TICKET", "\"CASH\"", "null", 1000 * (i + 1)));
    return '[' + list.join(',') + ']';
}

struct StubHome : testing::Test {
    StubHome()
        : prefs(SettingsPrefs::open(dir.filePath(u"preferences.ini"_s)))
        , scope({prefsProvider.overrideWithValue(prefs),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 apiConfigProvider.overrideWithValue(config()),
                 printingServiceProvider.overrideWithValue(std::make_shared<FakePrintingService>()),
                 navigatorProvider.overrideWithValue(std::make_shared<RecordingNavigator>()),
                 sessionStartingIn(SignedIn{agentWithRole(AgentRole::guichet)})}) {
        // Routes can be set after the scope is built because the screen, which asks for them, is
        // made only in open().
        server.route("GET", u"/ops/departures"_s, StubReply::json(200, "[]"));
        server.route("GET", u"/ops/cash"_s, StubReply::json(200, kSession));
        server.route("GET", u"/ops/cash/entries"_s, StubReply::json(200, tenMovements()));
        server.route("GET", u"/ops/reports/day"_s, StubReply::json(200, kReport));
    }
    // Called while the scope is being initialised, so it may use only members declared before the
    // scope. The short timeouts keep a test from hanging on an answer that does not come.
    ApiConfig config() const {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        c.connectTimeout = std::chrono::seconds(2);
        c.receiveTimeout = std::chrono::seconds(2);
        return c;
    }
    HomeScreen* open() {
        screen = new HomeScreen(scope);
        window.setContent(screen);
        return screen;
    }

    // The order of these members matters. The server, the directory and the preferences are used
    // to build the scope, so they come first. The window comes after the scope and is therefore
    // destroyed before it.
    StubServer server;
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    state::ProviderScope scope;
    TestWindow window{1280};
    HomeScreen* screen = nullptr;
};

TEST_F(StubHome, MovementsOutsideTheTableShowAsTheyCameAndOnlySixAreListed) {
    open();
    QWidget* activity = screen->cashActivity();
    // The drawer and its movements are two answers, in either order.
    const QString opened =
        u"Ouverte à "_s + format::time(QDateTime(QDate(2026, 3, 2), QTime(7, 5), Qt::UTC));
    ASSERT_TRUE(waitUntil(
        [&] { return !shownMovements(activity).isEmpty() && showsText(activity, opened); }));
    const QList<CellTextView*> rows = shownMovements(activity);
    const QList<RichLabel*> amounts = shownAmounts(activity);
    ASSERT_EQ(rows.size(), 6);
    // Passed through the same formatter as the screen, so the expected text holds whatever the
    // machine's time zone.
    const QString at = format::time(QDateTime(QDate(2026, 3, 2), QTime(8, 30), Qt::UTC));
    // The unknown type keeps its name and a plus sign, the expense without a label falls back to
    // "Dépense", and the ticket without a method keeps its trailing separator.
    const struct {
        QString text, sub, amount;
    } expected[] = {
        {u"REMBOURSEMENT"_s, at + u" · Espèces"_s, u"+ "_s + format::money(500)},
        {u"Dépense"_s, at + u" · Espèces"_s, u"\u2212 "_s + format::money(1500)},
        {u"Billet"_s, at + u" · "_s, u"+ "_s + format::money(6500)},
        {u"Carburant"_s, at + u" · Wave"_s, u"\u2212 "_s + format::money(2000)},
        {u"Billet"_s, at + u" · Espèces"_s, u"+ "_s + format::money(1000)},
        {u"Billet"_s, at + u" · Espèces"_s, u"+ "_s + format::money(2000)},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i]->cell().text, expected[i].text) << i;
        EXPECT_TRUE(rows[i]->cell().strong) << i;
        EXPECT_EQ(rows[i]->cell().sub, expected[i].sub) << i;
        EXPECT_EQ(amounts[i]->text(), expected[i].amount) << i;
    }
}

// An expense whose label is empty reads "Dépense", as on the cash screen.
TEST_F(StubHome, AnExpenseWithAnEmptyLabelReadsDepense) {
    // Replaces the fixture's ten movements before the screen opens. The second expense has a
    // label, to show that the fallback applies to the empty one alone.
    server.route("GET", u"/ops/cash/entries"_s,
                 StubReply::json(200, '[' + entry("DEPENSE", "\"CASH\"", "\"\"", 700) + ',' +
                                          entry("DEPENSE", "\"CASH\"", "\"Eau\"", 300) + ']'));
    open();
    QWidget* activity = screen->cashActivity();
    ASSERT_TRUE(waitUntil([&] { return shownMovements(activity).size() == 2; }));
    const QList<CellTextView*> rows = shownMovements(activity);
    EXPECT_EQ(rows[0]->cell().text, u"Dépense"_s);
    EXPECT_EQ(rows[1]->cell().text, u"Eau"_s);
}

TEST_F(StubHome, FiguresWhoseSourceFailedStayAtADashAndAFailedReloadKeepsThem) {
    // The departures route keeps its good, empty answer, so one screen shows both a failed source
    // and an empty one.
    server.route("GET", u"/ops/reports/day"_s, StubReply::error(500, "INTERNAL_ERROR", "Panne"));
    server.route("GET", u"/ops/cash"_s, StubReply::error(500, "INTERNAL_ERROR", "Panne"));
    server.route("GET", u"/ops/cash/entries"_s, StubReply::error(500, "INTERNAL_ERROR", "Panne"));
    open();
    // Waits for the reads themselves to finish, using the same query as the screen, so the dashes
    // checked next are the result of failures and not of loading.
    ASSERT_TRUE(waitUntil([&] {
        return !scope.read(reportProvider(ReportQuery{screen->day(), false})).isLoading() &&
               !scope.read(cashProvider).isLoading() && showsText(screen, u"Aucun car à quai"_s);
    }));
    drainEvents(5);
    // The average fill reads "0 %" rather than a dash because its source did answer, with no
    // departures. The empty list must not lead to a division by zero.
    EXPECT_EQ(shownCards(*screen),
              (QList<ShownCard>{{u"Mes encaissements"_s, u"—"_s, QString()},
                                {u"Billets vendus"_s, u"—"_s, u"Aujourd’hui"_s},
                                {u"Remplissage moyen"_s, u"0 %"_s, u"0 car(s) à quai"_s},
                                {u"Ma caisse"_s, u"—"_s, QString()}}));
    // No cash known: the activity panel shows its movements' failure, without a retry.
    QWidget* activity = screen->cashActivity();
    EXPECT_TRUE(showsText(activity, u"Activité de la caisse"_s));
    // The movements fail in a read of their own, so their error may come after the cards have
    // settled.
    ASSERT_TRUE(waitUntil([&] { return activity->findChild<ErrorState*>() != nullptr; }));
    EXPECT_FALSE(findButton(activity, u"Réessayer"_s));
    EXPECT_TRUE(findButton(screen, u"Nouveau départ"_s));
    EXPECT_TRUE(showsText(screen, u"Créez un départ pour ouvrir la vente."_s));

    // The report comes, then its reload fails: the figures it gave stay.
    server.route("GET", u"/ops/reports/day"_s, StubReply::json(200, kReport));
    // A new route changes nothing by itself; invalidating the provider is what makes the report be
    // asked for again.
    scope.invalidate(reportProvider);
    ASSERT_TRUE(waitUntil([&] { return shownCards(*screen).value(0).value != u"—"_s; }));
    server.route("GET", u"/ops/reports/day"_s, StubReply::error(500, "INTERNAL_ERROR", "Panne"));
    // Counted before the reload. Without a higher count to wait for, the wait could end at once on
    // the earlier, finished read.
    const int asked = server.count("GET", u"/ops/reports/day"_s);
    scope.invalidate(reportProvider);
    ASSERT_TRUE(waitUntil([&] {
        return server.count("GET", u"/ops/reports/day"_s) > asked &&
               !scope.read(reportProvider(ReportQuery{screen->day(), false})).isLoading();
    }));
    // The failed reload must leave the last good report in place: 26000 of income, and 24500 net.
    EXPECT_EQ(shownCards(*screen).value(0), (ShownCard{u"Mes encaissements"_s, format::money(26000),
                                                       u"Net "_s + format::money(24500)}));
    EXPECT_EQ(shownCards(*screen).value(1).value, u"4"_s);
}

} // namespace
