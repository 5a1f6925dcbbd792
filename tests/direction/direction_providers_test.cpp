/*
 * Runs the direction providers in one provider scope against a stub HTTP server, and checks that
 * reads are keyed, refreshed, failed and decoded as expected. A test first routes its canned
 * answers on the server, then watches providers with a local QObject as the watcher, and waits for
 * the callbacks or the future before it looks at values or recorded requests. The scope overrides
 * the preferences, the token store and the API configuration, so requests go to the stub and
 * tokens stay in memory.
 */
#include "api/api_fixture.h"
#include "core/direction_repository.h"

#include <QObject>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;
using state::AsyncValue;

namespace {

class DirectionProvidersTest : public ::testing::Test {
protected:
    DirectionProvidersTest()
        : scope({prefsProvider.overrideWithValue(
                     SettingsPrefs::open(dir.filePath(u"preferences.ini"_s))),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 apiConfigProvider.overrideWithValue(config())}) {}

    ApiConfig config() {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        return c;
    }

    // Must stay declared before the scope: its initialiser reads the server's base URL and the
    // directory's path. Members are destroyed in reverse order, so both also outlive it.
    StubServer server;
    QTemporaryDir dir;
    state::ProviderScope scope;
};

const QByteArray kDashboard =
    R"({"period":{"from":"2026-12-01T00:00:00.000Z","to":"2026-12-07T00:00:00.000Z"},"totals":{"income":9000}})";

TEST_F(DirectionProvidersTest, TheRepositoryIsBuiltOnTheApplicationsClient) {
    EXPECT_EQ(&scope.read(directionRepositoryProvider)->api(), scope.read(apiProvider).get());
}

TEST_F(DirectionProvidersTest, EachDashboardKeyIsItsOwnRequestAndRefreshesAlone) {
    server.route("GET", u"/ops/direction/dashboard"_s, StubReply::json(200, kDashboard));
    const DashboardQuery network{u"2026-12-01"_s, std::nullopt, u"2026-12-07"_s};
    const DashboardQuery station{u"2026-12-01"_s, u"st-1"_s, u"2026-12-07"_s};

    QObject screen;
    int loads = 0;
    // Counts settled states, whether value or error; a loading notice leaves the count alone.
    auto counted = [&](const AsyncValue<Dashboard>& v) {
        if (!v.isLoading())
            ++loads;
    };
    scope.watch(&screen, dashboardProvider(network), counted);
    scope.watch(&screen, dashboardProvider(station), counted);
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }));
    EXPECT_EQ(scope.read(dashboardProvider(network)).value().totals.income(), 9000);

    QStringList queries;
    for (const RecordedRequest& r : server.requests())
        queries << r.query;
    // The two requests may reach the server in either order, so their queries are compared sorted.
    queries.sort();
    EXPECT_EQ(queries, QStringList({u"from=2026-12-01&to=2026-12-07"_s,
                                    u"from=2026-12-01&to=2026-12-07&stationId=st-1"_s}));

    server.clearRequests();
    scope.invalidate(dashboardProvider(station));
    // One more settled load, from 2 to 3, and one request in the log cleared above: the network
    // key was not asked again.
    ASSERT_TRUE(waitUntil([&] { return loads == 3; }));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().query, u"from=2026-12-01&to=2026-12-07&stationId=st-1"_s);
}

TEST_F(DirectionProvidersTest, AFailedListHoldsItsErrorUntilInvalidated) {
    server.sequence(
        "GET", u"/ops/direction/stations"_s,
        {StubReply::error(500, "BOOM", "x"),
         StubReply::json(200, R"([{"id":"st-1","code":"ABJ","name":"Adjamé","city":"Abidjan"}])")});
    QObject screen;
    // The returned state seeds `last` and the callback then overwrites it, so the waits below poll
    // a single variable.
    AsyncValue<QList<AdminStation>> last =
        scope.watch(&screen, adminStationsProvider,
                    [&](const AsyncValue<QList<AdminStation>>& v) { last = v; });
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    ASSERT_TRUE(last.hasError());
    EXPECT_EQ(ApiError::from(last.error()).code(), u"BOOM"_s);
    // The 500 was not asked again, so the sequence's second answer is still there for the read
    // that follows the invalidation.
    EXPECT_EQ(server.count("GET", u"/ops/direction/stations"_s), 1);

    scope.invalidate(adminStationsProvider);
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    ASSERT_TRUE(last.hasValue());
    ASSERT_EQ(last.value().size(), 1);
    EXPECT_EQ(last.value().front().code, u"ABJ"_s);
}

TEST_F(DirectionProvidersTest, ProvidersAnswerWhatTheirReadsAnswer) {
    server.route(
        "GET", u"/ops/direction/devices"_s,
        StubReply::json(
            200,
            R"({"devices":[],"pending":[{"deviceId":"d/1","matricule":"A12","name":"Awa","at":"2026-12-15T08:00:00.000Z"}]})"));
    server.route("GET", u"/ops/direction/settings"_s,
                 StubReply::json(200, R"({"cargoFreePrice":true})"));
    // The path is routed in its encoded form: the id `st 1` read below goes out as `st%201`.
    server.route(
        "GET", u"/ops/direction/parcel-rates/st%201"_s,
        StubReply::json(200, R"({"cells":[{"toStationId":"st-2","size":"GRAND","price":3000}]})"));
    server.route("GET", u"/ops/direction/routes"_s, StubReply::json(200, "[]"));

    // A screen watches them, as unwatched providers are dropped.
    QObject screen;
    auto watch = [&](const auto& provider) {
        scope.watch(&screen, provider, [](const auto&) {});
        return run(scope.future(provider));
    };
    const Devices devices = watch(adminDevicesProvider);
    ASSERT_EQ(devices.pending.size(), 1);
    EXPECT_EQ(devices.pending.front().deviceId, u"d/1"_s);
    EXPECT_TRUE(watch(cargoFreePriceProvider));
    const ParcelGrid grid = watch(adminParcelGridProvider(u"st 1"_s));
    ASSERT_EQ(grid.size(), 1);
    const qint64* price = grid.find({u"st-2"_s, ParcelSize::grand});
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(*price, 3000);
    EXPECT_TRUE(watch(adminRoutesProvider).isEmpty());
}

} // namespace
