/*
 * Drives DirectionRepository against a stub HTTP server and checks both directions: the method,
 * path, query and body that go out, and the values or errors that come back. The tests are mostly
 * tables whose rows hold a deferred call, built by `op` or `withId`, beside what is expected of
 * it. A loop routes the row's answer, runs the call on the fixture's repository, then compares the
 * recorded request or the outcome. Where requests are counted in a loop, the server's log has to
 * be cleared before every call, since `only` expects exactly one entry.
 */
#include "api/api_fixture.h"
#include "core/direction_repository.h"

#include <functional>
#include <tuple>
#include <vector>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A period and empty totals are enough for the dashboard to decode, which the request table needs
// even though it looks at nothing in the answer.
const QByteArray kDashboardBody =
    R"({"period":{"from":"2026-12-01T00:00:00.000Z","to":"2026-12-15T00:00:00.000Z"},"totals":{}})";
// Has no `active` field. It serves as a good element inside a list, and alone as an answer of the
// wrong shape where a list is expected.
const QByteArray kStation = R"({"id":"st-1","code":"ABJ","name":"Adjamé","city":"Abidjan"})";

class DirectionRepositoryTest : public ApiFixture {
protected:
    // The base set-up comes first because the repository is built around the fixture's client.
    void SetUp() override {
        ApiFixture::SetUp();
        // The deleter does nothing, so the fixture stays the client's owner; an ordinary
        // shared_ptr would delete the client a second time. As a member of the derived class, the
        // repository is destroyed before the base's own members.
        repo = std::make_unique<DirectionRepository>(
            std::shared_ptr<ApiClient>(api.get(), [](ApiClient*) {}));
    }

    // The one request the server saw.
    RecordedRequest only() {
        // EXPECT and not ASSERT, which needs a function returning void. A wrong count is recorded
        // as a failure and the caller goes on, with an empty request when there was none, so
        // front() is not called on an empty vector.
        const std::vector<RecordedRequest> seen = server.requests();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? RecordedRequest() : seen.front();
    }

    std::unique_ptr<DirectionRepository> repo;
};

using Call = std::function<QCoro::Task<>(DirectionRepository&)>;

// Gives operations with different result types one common type, so that they fit in the same
// table. The task is taken by value and lives in this coroutine's frame until the await is over;
// exceptions still pass through to the caller.
template <class T>
QCoro::Task<> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

// One repository operation with its arguments, its result dropped.
template <auto Operation, class... Args>
Call op(Args... args) {
    // The arguments are captured by copy and passed as copies held in the closure, so one Call can
    // be run several times, as the test of the saves does with its different replies. Keep the
    // Call alive until its task has finished: an operation that takes a reference would be reading
    // from the closure.
    return [=](DirectionRepository& r) { return discard((r.*Operation)(args...)); };
}

using IdCall = std::function<QCoro::Task<>(DirectionRepository&, QString)>;

// An operation on one identifier, given first.
template <auto Operation, class... Rest>
IdCall withId(Rest... rest) {
    // The identifier comes in at each run while the remaining arguments are fixed in the closure,
    // so one row can be tried with a whole list of ids.
    return [=](DirectionRepository& r, QString id) {
        return discard((r.*Operation)(std::move(id), rest...));
    };
}

// Inserts the cells in the order they are listed; the expected body of the grid write depends on
// that order.
ParcelGrid grid(std::initializer_list<std::pair<ParcelGridKey, qint64>> cells) {
    ParcelGrid g;
    for (const auto& [k, v] : cells)
        g.insert(k, v);
    return g;
}

// What each operation puts on the wire.
TEST_F(DirectionRepositoryTest, EveryOperationSendsItsMethodPathQueryAndBody) {
    struct Case {
        const char* name;
        Call call;
        QByteArray method;
        QString path;
        QString query;
        QByteArray body; // null: no body at all
        // Has to be an answer the operation can decode, or the call throws and the row fails
        // before its request is compared. The default is enough for the saves and for the settings
        // read, while the lists, the grid, the devices and the dashboard need their own shape.
        QByteArray answer = "{}";
    };
    // The expected text is compared byte for byte, so the fields must be written in the order they
    // were added: code, name, active, which is not alphabetical.
    const json::Ordered station = json::Ordered::object()
                                      .add(u"code"_s, u"ABJ"_s)
                                      .add(u"name"_s, u"Adjamé"_s)
                                      .add(u"active"_s, true);
    const QByteArray stationText = R"({"code":"ABJ","name":"Adjamé","active":true})";
    // `z` is added before `a` so that a body built with sorted keys, as QJsonObject does, would
    // come out as `{"a":2,"z":1}` and fail the row.
    const json::Ordered zebra = json::Ordered::object().add(u"z"_s, 1).add(u"a"_s, 2);
    const QByteArray zebraText = R"({"z":1,"a":2})";
    // The two cells of st-9 are kept apart by one of st-2, and the sizes are in no order either.
    // Grouping by destination or sorting would change the body, which must list st-9, st-2, st-9
    // as inserted.
    const ParcelGrid threeCells = grid({{{u"st-9"_s, ParcelSize::tresGrand}, 4500},
                                        {{u"st-2"_s, ParcelSize::enveloppe}, 500},
                                        {{u"st-9"_s, ParcelSize::petit}, 1000}});

    // For the saves, no id means a POST to the collection, and an id means a PATCH to its own
    // path. A missing station is left out of the query or body, not sent as null. The station `st
    // 1&x` must go out as `st%201%26x`, since a bare `&` would begin another parameter. A `{}` in
    // the body column makes a null QByteArray, which the loop reads as no body.
    const std::vector<Case> cases = {
        {"dashboard without station",
         op<&DirectionRepository::dashboard>(u"2026-12-01"_s, u"2026-12-15"_s, std::nullopt),
         "GET",
         u"/ops/direction/dashboard"_s,
         u"from=2026-12-01&to=2026-12-15"_s,
         {},
         kDashboardBody},
        {"dashboard with station",
         op<&DirectionRepository::dashboard>(u"2026-12-01"_s, u"2026-12-15"_s, u"st 1&x"_s),
         "GET",
         u"/ops/direction/dashboard"_s,
         u"from=2026-12-01&to=2026-12-15&stationId=st%201%26x"_s,
         {},
         kDashboardBody},
        {"stations",
         op<&DirectionRepository::stations>(),
         "GET",
         u"/ops/direction/stations"_s,
         {},
         {},
         "[]"},
        {"agents",
         op<&DirectionRepository::agents>(),
         "GET",
         u"/ops/direction/agents"_s,
         {},
         {},
         "[]"},
        {"buses",
         op<&DirectionRepository::buses>(),
         "GET",
         u"/ops/direction/buses"_s,
         {},
         {},
         "[]"},
        {"staff",
         op<&DirectionRepository::staff>(),
         "GET",
         u"/ops/direction/staff"_s,
         {},
         {},
         "[]"},
        {"cargo rates",
         op<&DirectionRepository::cargoRates>(),
         "GET",
         u"/ops/direction/cargo-rates"_s,
         {},
         {},
         "[]"},
        {"routes",
         op<&DirectionRepository::routes>(),
         "GET",
         u"/ops/direction/routes"_s,
         {},
         {},
         "[]"},
        {"new station",
         op<&DirectionRepository::saveStation>(std::nullopt, station),
         "POST",
         u"/ops/direction/stations"_s,
         {},
         stationText},
        {"station edit",
         op<&DirectionRepository::saveStation>(u"st-1"_s, station),
         "PATCH",
         u"/ops/direction/stations/st-1"_s,
         {},
         stationText},
        {"new agent",
         op<&DirectionRepository::saveAgent>(std::nullopt, zebra),
         "POST",
         u"/ops/direction/agents"_s,
         {},
         zebraText},
        {"agent edit",
         op<&DirectionRepository::saveAgent>(u"ag-7"_s, zebra),
         "PATCH",
         u"/ops/direction/agents/ag-7"_s,
         {},
         zebraText},
        {"new bus",
         op<&DirectionRepository::saveBus>(std::nullopt, zebra),
         "POST",
         u"/ops/direction/buses"_s,
         {},
         zebraText},
        {"bus edit",
         op<&DirectionRepository::saveBus>(u"bus-2"_s, zebra),
         "PATCH",
         u"/ops/direction/buses/bus-2"_s,
         {},
         zebraText},
        {"new staff member",
         op<&DirectionRepository::saveStaff>(std::nullopt, zebra),
         "POST",
         u"/ops/direction/staff"_s,
         {},
         zebraText},
        {"staff edit",
         op<&DirectionRepository::saveStaff>(u"sf-3"_s, zebra),
         "PATCH",
         u"/ops/direction/staff/sf-3"_s,
         {},
         zebraText},
        {"new cargo rate",
         op<&DirectionRepository::saveCargoRate>(std::nullopt, zebra),
         "POST",
         u"/ops/direction/cargo-rates"_s,
         {},
         zebraText},
        {"cargo rate edit",
         op<&DirectionRepository::saveCargoRate>(u"cr-4"_s, zebra),
         "PATCH",
         u"/ops/direction/cargo-rates/cr-4"_s,
         {},
         zebraText},
        {"new route",
         op<&DirectionRepository::saveRoute>(std::nullopt, zebra),
         "POST",
         u"/ops/direction/routes"_s,
         {},
         zebraText},
        {"route edit",
         op<&DirectionRepository::saveRoute>(u"rt-5"_s, zebra),
         "PATCH",
         u"/ops/direction/routes/rt-5"_s,
         {},
         zebraText},
        {"free price read",
         op<&DirectionRepository::cargoFreePrice>(),
         "GET",
         u"/ops/direction/settings"_s,
         {},
         {}},
        {"free price on",
         op<&DirectionRepository::setCargoFreePrice>(true),
         "PATCH",
         u"/ops/direction/settings"_s,
         {},
         R"({"cargoFreePrice":true})"},
        {"free price off",
         op<&DirectionRepository::setCargoFreePrice>(false),
         "PATCH",
         u"/ops/direction/settings"_s,
         {},
         R"({"cargoFreePrice":false})"},
        {"grid read",
         op<&DirectionRepository::parcelGrid>(u"st-1"_s),
         "GET",
         u"/ops/direction/parcel-rates/st-1"_s,
         {},
         {},
         R"({"cells":[]})"},
        {"grid write",
         op<&DirectionRepository::saveParcelGrid>(u"st-1"_s, threeCells),
         "PUT",
         u"/ops/direction/parcel-rates"_s,
         {},
         R"({"fromStationId":"st-1","cells":[{"toStationId":"st-9","size":"TRES_GRAND","price":4500},)"
         R"({"toStationId":"st-2","size":"ENVELOPPE","price":500},)"
         R"({"toStationId":"st-9","size":"PETIT","price":1000}]})"},
        {"empty grid write",
         op<&DirectionRepository::saveParcelGrid>(u"st-1"_s, ParcelGrid()),
         "PUT",
         u"/ops/direction/parcel-rates"_s,
         {},
         R"({"fromStationId":"st-1","cells":[]})"},
        {"devices",
         op<&DirectionRepository::devices>(),
         "GET",
         u"/ops/direction/devices"_s,
         {},
         {},
         R"({"devices":[],"pending":[]})"},
        {"register without station",
         op<&DirectionRepository::registerDevice>(u"dev-1"_s, u"Guichet 2"_s, std::nullopt),
         "POST",
         u"/ops/direction/devices"_s,
         {},
         R"({"id":"dev-1","label":"Guichet 2"})"},
        {"register with station",
         op<&DirectionRepository::registerDevice>(u"dev-1"_s, u"Guichet 2"_s, u"st-1"_s),
         "POST",
         u"/ops/direction/devices"_s,
         {},
         R"({"id":"dev-1","label":"Guichet 2","stationId":"st-1"})"},
        {"revoke",
         op<&DirectionRepository::revokeDevice>(u"dev-1"_s),
         "POST",
         u"/ops/direction/devices/dev-1/revoke"_s,
         {},
         {}},
        {"dismiss pending",
         op<&DirectionRepository::dismissPending>(u"dev-1"_s),
         "DELETE",
         u"/ops/direction/devices/pending/dev-1"_s,
         {},
         {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log would otherwise still hold the previous row's request, and `only` would count
        // two.
        server.clearRequests();
        server.route(c.method, c.path, StubReply::json(200, c.answer));
        // A throwing row is reported under its own name and the table goes on. The row's remaining
        // checks are skipped, as the request may never have been sent.
        try {
            run(c.call(*repo));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const RecordedRequest r = only();
        EXPECT_EQ(r.method, c.method);
        // Compared as std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(r.path.toStdString(), c.path.toStdString());
        EXPECT_EQ(r.query.toStdString(), c.query.toStdString());
        EXPECT_EQ(r.body, c.body);
        // QByteArray's == takes null and empty as equal, so the line above cannot tell them apart.
        // This one also fails a row whose expected body was written as an empty string instead of
        // being left null.
        EXPECT_EQ(r.body.isEmpty(), c.body.isNull()) << "a body where none is sent";
        if (!c.body.isNull()) {
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
        // Holds for the whole table, the creating POSTs included.
        EXPECT_FALSE(r.hasHeader("Idempotency-Key"));
    }
}

// A pending device's id is whatever an unregistered machine sent: it must stay one segment.
TEST_F(DirectionRepositoryTest, HostileIdentifiersReachOnlyTheirOwnPath) {
    // The encoded id goes between prefix and suffix. The suffix matters for the revocation, where
    // the id sits in the middle of the path and a slash inside it would shift what follows.
    struct Case {
        const char* name;
        IdCall call;
        QByteArray method;
        QString prefix;
        QString suffix;
        QByteArray answer = "{}";
    };
    const std::vector<Case> cases = {
        {"dismiss pending",
         withId<&DirectionRepository::dismissPending>(),
         "DELETE",
         u"/ops/direction/devices/pending/"_s,
         {}},
        {"revoke", withId<&DirectionRepository::revokeDevice>(), "POST",
         u"/ops/direction/devices/"_s, u"/revoke"_s},
        {"station edit",
         withId<&DirectionRepository::saveStation>(json::Ordered::object()),
         "PATCH",
         u"/ops/direction/stations/"_s,
         {}},
        {"route edit",
         withId<&DirectionRepository::saveRoute>(json::Ordered::object()),
         "PATCH",
         u"/ops/direction/routes/"_s,
         {}},
        {"grid read",
         withId<&DirectionRepository::parcelGrid>(),
         "GET",
         u"/ops/direction/parcel-rates/"_s,
         {},
         R"({"cells":[]})"},
    };
    // Raw id and the segment expected for it, written out by hand so that the encoder is not
    // checked against itself. `%2F` must become `%252F`: left as it is, it would be decoded to a
    // slash. The é gives two escapes, `%C3%A9`, one for each UTF-8 byte. Three dots pass
    // unchanged, because just one or two dots have a meaning as a path segment.
    const std::vector<std::pair<QString, QString>> ids = {
        {u"../../devices/victim/revoke"_s, u"..%2F..%2Fdevices%2Fvictim%2Frevoke"_s},
        {u"x?stationId=1#frag"_s, u"x%3FstationId%3D1%23frag"_s},
        {u"../"_s, u"..%2F"_s},
        {u"..."_s, u"..."_s},
        {u"Poste 3 / caisse"_s, u"Poste%203%20%2F%20caisse"_s},
        {u"%2F"_s, u"%252F"_s},
        {u"Abobo-été"_s, u"Abobo-%C3%A9t%C3%A9"_s},
    };

    for (const Case& c : cases) {
        for (const auto& [id, encoded] : ids) {
            SCOPED_TRACE(std::string(c.name) + " / " + id.toStdString());
            server.clearRequests();
            // The stub is routed on the encoded path, so an id that escaped its segment would miss
            // this route.
            server.route(c.method, c.prefix + encoded + c.suffix, StubReply::json(200, c.answer));
            try {
                run(c.call(*repo, id));
            } catch (const std::exception& e) {
                // No `continue` here, unlike the table above: the checks below still run and show
                // which path was asked instead.
                ADD_FAILURE() << "the own route was not reached: " << e.what();
            }
            const RecordedRequest r = only();
            EXPECT_EQ(r.method, c.method);
            EXPECT_EQ(r.path.toStdString(), QString(c.prefix + encoded + c.suffix).toStdString());
            // For `x?stationId=1#frag`, an unescaped `?` would move `stationId=1` out of the path
            // and into the query.
            EXPECT_EQ(r.query, QString());
        }
        // These would be folded into the parent path or name the collection: nothing is sent.
        for (const QString& id : {u".."_s, u"."_s, QString()}) {
            SCOPED_TRACE(std::string(c.name) + " / \"" + id.toStdString() + '"');
            server.clearRequests();
            // The code alone proves little, as a wrongly shaped answer is also reported as
            // UNKNOWN. The empty log on the next line is what shows that the id was refused before
            // sending.
            EXPECT_EQ(failure(c.call(*repo, id)).code(), u"UNKNOWN"_s);
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

TEST_F(DirectionRepositoryTest, ListsAreReadInOrderAndAWrongShapeIsAnApiError) {
    server.route(
        "GET", u"/ops/direction/stations"_s,
        StubReply::json(
            200,
            "[" + kStation +
                R"(,{"id":"st-2","code":"BKE","name":"Bouaké","city":"Bouaké","active":false}])"));
    const QList<AdminStation> stations = run(repo->stations());
    ASSERT_EQ(stations.size(), 2);
    EXPECT_EQ(stations[0].id, u"st-1"_s);
    // The first station's JSON has no `active` field: absent reads as true, and the second one
    // needs its explicit false to be inactive.
    EXPECT_TRUE(stations[0].active);
    EXPECT_EQ(stations[1].id, u"st-2"_s);
    EXPECT_FALSE(stations[1].active);

    // A well-formed station, but an object where a list is expected. This is reported as an
    // ApiError, whereas a bad element inside a proper list gives the FormatError of the next test.
    server.route("GET", u"/ops/direction/buses"_s, StubReply::json(200, kStation));
    EXPECT_EQ(failure(repo->buses()).code(), u"UNKNOWN"_s);
}

TEST_F(DirectionRepositoryTest, ABrokenElementFailsTheWholeReadWithAFormatError) {
    struct Case {
        const char* name;
        Call call;
        QString path;
        QByteArray answer;
    };
    // Where a good station or grid cell comes before the broken one, a reader that skipped bad
    // elements would return a list of one and fail the row. `{}` is an error for the grid,
    // although the same answer is accepted for the free price. The text "true" is not converted to
    // a boolean.
    const std::vector<Case> cases = {
        {"station without name", op<&DirectionRepository::stations>(), u"/ops/direction/stations"_s,
         "[" + kStation + R"(,{"id":"st-2","code":"X","city":"Y"}])"},
        {"element not an object", op<&DirectionRepository::routes>(), u"/ops/direction/routes"_s,
         "[1]"},
        {"devices without pending", op<&DirectionRepository::devices>(),
         u"/ops/direction/devices"_s, R"({"devices":[]})"},
        {"grid cell with a null price", op<&DirectionRepository::parcelGrid>(u"st-1"_s),
         u"/ops/direction/parcel-rates/st-1"_s,
         R"({"cells":[{"toStationId":"A","size":"PETIT","price":1000},{"toStationId":"A","size":"GRAND","price":null}]})"},
        {"grid without cells", op<&DirectionRepository::parcelGrid>(u"st-1"_s),
         u"/ops/direction/parcel-rates/st-1"_s, "{}"},
        {"free price as text", op<&DirectionRepository::cargoFreePrice>(),
         u"/ops/direction/settings"_s, R"({"cargoFreePrice":"true"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", c.path, StubReply::json(200, c.answer));
        EXPECT_THROW(run(c.call(*repo)), FormatError);
    }
}

TEST_F(DirectionRepositoryTest, GridCellsBecomePricesByDestinationAndSize) {
    // Four cells give three prices. 2500.9 becomes 2500, so the fraction is cut off; rounding
    // would give 2501. The first PETIT price for A, 1500, is replaced by the 1800 that comes last.
    server.route("GET", u"/ops/direction/parcel-rates/st-1"_s, StubReply::json(200, R"({"cells":[
                     {"toStationId":"A","size":"PETIT","price":1500},
                     {"toStationId":"A","size":"XL","price":2500.9},
                     {"toStationId":"B","size":"ENVELOPPE","price":500},
                     {"toStationId":"A","size":"PETIT","price":1800}]})"));
    const ParcelGrid g = run(repo->parcelGrid(u"st-1"_s));
    // The unknown size counts as moyen; the repeated pair keeps its first place, with the last
    // price.
    EXPECT_EQ(g, grid({{{u"A"_s, ParcelSize::petit}, 1800},
                       {{u"A"_s, ParcelSize::moyen}, 2500},
                       {{u"B"_s, ParcelSize::enveloppe}, 500}}));
}

TEST_F(DirectionRepositoryTest, FreePriceIsFalseUnlessTheServerSaysTrue) {
    struct Case {
        QByteArray answer;
        bool expected;
    };
    // An absent field and a null both read as false without an error. A value of another type is
    // not covered by this leniency: the text "true" throws in the test of broken elements.
    const std::vector<Case> cases = {
        {"{}", false},
        {R"({"cargoFreePrice":null})", false},
        {R"({"cargoFreePrice":false})", false},
        {R"({"cargoFreePrice":true})", true},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer.toStdString());
        server.route("GET", u"/ops/direction/settings"_s, StubReply::json(200, answer));
        EXPECT_EQ(run(repo->cargoFreePrice()), expected);
    }
}

// The saves, the settings, the grid, the devices: no screen uses their answer (each reloads),
// so any success is one, whatever its body, or none.
TEST_F(DirectionRepositoryTest, SavesTakeAnySuccessWhateverItsBody) {
    const json::Ordered body = json::Ordered::object().add(u"name"_s, u"Adjamé"_s);
    // The method and path stand beside the call because the stub must be routed before it runs.
    // The third field of the trace is not needed, as the request itself is already checked by the
    // table of operations.
    const std::vector<std::tuple<const char*, QByteArray, QString, Call>> calls = {
        {"new station", "POST", u"/ops/direction/stations"_s,
         op<&DirectionRepository::saveStation>(std::optional<QString>(), body)},
        {"station edit", "PATCH", u"/ops/direction/stations/st-1"_s,
         op<&DirectionRepository::saveStation>(std::optional<QString>(u"st-1"_s), body)},
        {"agent edit", "PATCH", u"/ops/direction/agents/ag-1"_s,
         op<&DirectionRepository::saveAgent>(std::optional<QString>(u"ag-1"_s), body)},
        {"free price", "PATCH", u"/ops/direction/settings"_s,
         op<&DirectionRepository::setCargoFreePrice>(true)},
        {"parcel grid", "PUT", u"/ops/direction/parcel-rates"_s,
         op<&DirectionRepository::saveParcelGrid>(u"st-1"_s,
                                                  grid({{{u"st-2"_s, ParcelSize::petit}, 1000}}))},
        {"device", "POST", u"/ops/direction/devices"_s,
         op<&DirectionRepository::registerDevice>(u"dev-1"_s, u"Guichet 1"_s,
                                                  std::optional<QString>())},
        {"revocation", "POST", u"/ops/direction/devices/dev-1/revoke"_s,
         op<&DirectionRepository::revokeDevice>(u"dev-1"_s)},
        {"dismissal", "DELETE", u"/ops/direction/devices/pending/dev-1"_s,
         op<&DirectionRepository::dismissPending>(u"dev-1"_s)},
    };
    for (const auto& [name, method, path, call] : calls)
        for (const auto& [what, reply] : bodiesOfNoUse()) {
            SCOPED_TRACE(std::string(name) + " answered " + what);
            // The same method and path are routed again for every reply, so the latest route has
            // to be the one that answers.
            server.route(method, path, reply);
            // Not throwing is the whole check: `op` drops the result, so the test depends on
            // nothing decoded from the reply.
            EXPECT_NO_THROW(run(call(*repo)));
        }
}

TEST_F(DirectionRepositoryTest, ServerRefusalsArriveAsApiErrors) {
    // The refusal's own code must reach the caller unchanged, and not be folded into the UNKNOWN
    // used for unreadable answers.
    server.route("DELETE", u"/ops/direction/devices/pending/dev-1"_s,
                 StubReply::error(403, "FORBIDDEN", "Interdit"));
    EXPECT_EQ(failure(repo->dismissPending(u"dev-1"_s)).code(), u"FORBIDDEN"_s);
    server.route("POST", u"/ops/direction/stations"_s,
                 StubReply::error(409, "STATION_CODE_TAKEN", "Code déjà utilisé"));
    // An empty object is enough as the body, since the stub refuses the save whatever it contains.
    const ApiError e = failure(repo->saveStation(std::nullopt, json::Ordered::object()));
    EXPECT_EQ(e.code(), u"STATION_CODE_TAKEN"_s);
    // Saves are not repeated.
    EXPECT_EQ(server.count("POST", u"/ops/direction/stations"_s), 1);
}

} // namespace
