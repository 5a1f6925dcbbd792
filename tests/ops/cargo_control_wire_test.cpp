// What the boarding, hold and parcel operations put on the wire: paths with codes escaped as
// one component, body members in order and left out when empty, query parameters.

#include "ops_fixture.h"

#include <functional>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// One row of the table: an operation to call and the exact request it must send. The constructor's
// defaults let a row stop after the path when it expects neither query nor body.
struct FloorCase {
    // Inside the parentheses of the initialisers each name means the parameter, not the member, so
    // the moves empty the arguments and fill the members.
    FloorCase(const char* name, std::function<QCoro::Task<>(OpsRepository&)> call,
              QByteArray method, QString path, QString query = {}, QByteArray body = {})
        : name(name)
        , call(std::move(call))
        , method(std::move(method))
        , path(std::move(path))
        , query(std::move(query))
        , body(std::move(body)) {}
    // A bare pointer is enough because the rows pass string literals, which live as long as the
    // program.
    const char* name;
    // The repository is handed in at call time, so the table can be built without a fixture.
    std::function<QCoro::Task<>(OpsRepository&)> call;
    QByteArray method;
    QString path;
    QString query;
    QByteArray body; // null: no body at all
};

// Awaits the task and drops its result. An ApiError is swallowed because these cases look only at
// the request, so they need no believable answer. Another kind of exception still reaches the
// test. The task is taken by value, so the coroutine owns it while it is suspended.
template <class T>
QCoro::Task<> ignoringFailure(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const ApiError&) {
    }
}

// Pastes the expression after `r.`, so its arguments, such as batch(), are built when the row is
// run. The lambda captures nothing, which leaves the coroutine with nothing that could die before
// it finishes. Commas in the expression are fine as long as they stand inside its own parentheses.
#define CALL(expr) [](OpsRepository& r) -> QCoro::Task<> { co_await ignoringFailure(r.expr); }

// Three items for the three shapes an item takes on the wire. The first sends only its rate and
// quantity, the second has no rate and sends label and price, and the third sends its rate
// together with label and price.
CargoBatch batch() {
    CargoBatch b;
    b.departureId = u"dep_1"_s;
    b.destination = u"Bouaké"_s;
    b.ownerName = u"Awa"_s;
    // Only blanks, so the body must have no ownerPhone member.
    b.ownerPhone = u"  "_s;
    // The spaces around it must be gone on the wire: "KEL-7K2QP-14".
    b.ticketCode = u" KEL-7K2QP-14 "_s;
    b.method = PayMethod::orange;
    CargoDraft byRate{u"rate_1"_s, u"Valise"_s, 1500, 2, false, false, std::nullopt};
    CargoDraft typed{std::nullopt, u"Sac de riz"_s, 2000, 1, true, true, std::nullopt};
    CargoDraft changed{u"rate_1"_s, u"Valise"_s, 1000, 1, false, true, std::nullopt};
    // The client id and code given first here come last in each item of the body, after the
    // draft's members.
    b.items = {{u"c1"_s, u"BG-222222"_s, byRate},
               {u"c2"_s, u"FR-333333"_s, typed},
               {u"c3"_s, u"BG-444444"_s, changed}};
    return b;
}

// With portDu the body says PORT_DU and carries neither method nor sendAfter. Without it the body
// says PORT_PAYE and carries both.
NewParcel parcel(bool portDu) {
    NewParcel p;
    p.toStationId = u"st_bke"_s;
    p.size = ParcelSize::tresGrand;
    p.nature = u"Carton"_s;
    // The blank description and the declared value of 0 are both expected to be left out of the
    // body.
    p.description = u"  "_s;
    p.declaredValue = 0;
    p.senderName = u"A"_s;
    p.senderPhone = u"0101"_s;
    p.recipientName = u"B"_s;
    p.recipientPhone = u"0202"_s;
    p.portDu = portDu;
    // Set in both variants on purpose: the PORT_DU case then shows that a method is left out even
    // when the parcel has one.
    p.method = PayMethod::wave;
    // Expected on the wire in UTC with milliseconds: 2026-12-14T06:00:00.000Z.
    if (!portDu)
        p.sendAfter = QDateTime(QDate(2026, 12, 14), QTime(6, 0), Qt::UTC);
    return p;
}

// Page and size are fixed, while the arguments vary what may be left out. A blank search
// disappears, " Awa " is sent as Awa, and overdue appears only when true.
ParcelQuery query(std::optional<QString> q, std::optional<QString> status, bool overdue) {
    ParcelQuery k;
    k.view = u"outgoing"_s;
    k.page = 2;
    k.pageSize = 25;
    k.q = std::move(q);
    k.status = std::move(status);
    k.overdue = overdue;
    return k;
}

const QString kOddCode = u"COL/12 3é"_s; // a slash, a space and a non-ASCII letter
// The slash becomes %2F, the space %20, and é its two UTF-8 bytes, %C3%A9. An unescaped slash
// would split the code into two path segments. In JSON bodies the same code is expected unescaped.
const QString kOddEncoded = u"COL%2F12%203%C3%A9"_s;

// Bodies are compared byte for byte, so the order of members counts, and it can differ from the
// order of the arguments: checkIn takes the code before the QR text but sends "qr" first. Rows
// with a body give {} for the query to reach the last parameter. A new row must describe an
// operation that sends exactly one request.
std::vector<FloorCase> cases() {
    return {
        {"boarding", CALL(boarding(u"dep_1"_s)), "GET", u"/ops/departures/dep_1/boarding"_s},
        {"checkIn with a QR only",
         CALL(checkIn(u"dep_1"_s, std::nullopt, u"OVRA1:r:K"_s)),
         "POST",
         u"/ops/departures/dep_1/check-in"_s,
         {},
         R"({"qr":"OVRA1:r:K"})"},
        {"checkIn with everything",
         CALL(checkIn(u"dep_1"_s, u"KEL-22222"_s, u"Q"_s, u"t_1"_s)),
         "POST",
         u"/ops/departures/dep_1/check-in"_s,
         {},
         R"({"qr":"Q","code":"KEL-22222","ticketId":"t_1"})"},
        {"checkIn with nothing",
         CALL(checkIn(u"dep_1"_s)),
         "POST",
         u"/ops/departures/dep_1/check-in"_s,
         {},
         "{}"},
        {"findPassenger",
         CALL(findPassenger(u"dep_1"_s, u"KEL-22222"_s)),
         "POST",
         u"/ops/departures/dep_1/passenger"_s,
         {},
         R"({"code":"KEL-22222"})"},
        {"validateControl with a blank note",
         CALL(validateControl(u"dep_1"_s, 40, u"   "_s)),
         "POST",
         u"/ops/departures/dep_1/control"_s,
         {},
         R"({"headcount":40})"},
        {"validateControl with a note",
         CALL(validateControl(u"dep_1"_s, 40, u" 2 absents "_s)),
         "POST",
         u"/ops/departures/dep_1/control"_s,
         {},
         R"({"headcount":40,"note":"2 absents"})"},
        {"sheet", CALL(sheet(u"dep_1"_s)), "GET", u"/ops/departures/dep_1/sheet"_s},
        {"departureCargo", CALL(departureCargo(u"dep_1"_s)), "GET",
         u"/ops/departures/dep_1/cargo"_s},
        {"registerCargoBatch",
         CALL(registerCargoBatch(batch())),
         "POST",
         u"/ops/cargo/batch"_s,
         {},
         R"({"departureId":"dep_1","destination":"Bouaké","ownerName":"Awa",)"
         R"("ticketCode":"KEL-7K2QP-14","method":"ORANGE_MONEY","items":[)"
         R"({"rateId":"rate_1","quantity":2,"clientId":"c1","code":"BG-222222"},)"
         R"({"label":"Sac de riz","price":2000,"quantity":1,"clientId":"c2","code":"FR-333333"},)"
         R"({"rateId":"rate_1","label":"Valise","price":1000,"quantity":1,"clientId":"c3","code":"BG-444444"}]})"},
        {"loadCargo escapes the code", CALL(loadCargo(kOddCode)), "POST",
         u"/ops/cargo/"_s + kOddEncoded + u"/load"_s},
        {"cargoPhoto", CALL(cargoPhoto(u"cg_5"_s)), "GET", u"/ops/cargo/cg_5/photo"_s},
        {"cargoRates", CALL(cargoRates()), "GET", u"/ops/cargo/rates"_s},
        {"parcels with a blank search", CALL(parcels(query(u"  "_s, std::nullopt, false))), "GET",
         u"/ops/parcels"_s, u"view=outgoing&page=2&pageSize=25"_s},
        {"parcels with everything", CALL(parcels(query(u" Awa "_s, u"CHARGE"_s, true))), "GET",
         u"/ops/parcels"_s, u"view=outgoing&status=CHARGE&q=Awa&overdue=true&page=2&pageSize=25"_s},
        {"parcel escapes the code", CALL(parcel(kOddCode)), "GET",
         u"/ops/parcels/"_s + kOddEncoded},
        {"marks a URI component keeps", CALL(parcel(u"a-b_c.d!e~f*g'h(i)"_s)), "GET",
         u"/ops/parcels/a-b_c.d!e~f*g'h(i)"_s},
        {"registerParcel paid by the recipient",
         CALL(registerParcel(parcel(true))),
         "POST",
         u"/ops/parcels"_s,
         {},
         R"({"toStationId":"st_bke","size":"TRES_GRAND","nature":"Carton","senderName":"A",)"
         R"("senderPhone":"0101","recipientName":"B","recipientPhone":"0202","payment":"PORT_DU"})"},
        {"registerParcel paid here",
         CALL(registerParcel(parcel(false))),
         "POST",
         u"/ops/parcels"_s,
         {},
         R"({"toStationId":"st_bke","size":"TRES_GRAND","nature":"Carton","senderName":"A",)"
         R"("senderPhone":"0101","recipientName":"B","recipientPhone":"0202","payment":"PORT_PAYE",)"
         R"("method":"WAVE","sendAfter":"2026-12-14T06:00:00.000Z"})"},
        {"cancelParcel",
         CALL(cancelParcel(kOddCode, u"Erreur"_s)),
         "POST",
         u"/ops/parcels/"_s + kOddEncoded + u"/cancel"_s,
         {},
         R"({"reason":"Erreur"})"},
        {"deliverParcel bare",
         CALL(deliverParcel(kOddCode, u"123456"_s, u"  "_s)),
         "POST",
         u"/ops/parcels/"_s + kOddEncoded + u"/deliver"_s,
         {},
         R"({"withdrawalCode":"123456"})"},
        {"deliverParcel full",
         CALL(deliverParcel(u"P1"_s, u"123456"_s, u" CI-99 "_s, PayMethod::mtn, u"Bamba"_s)),
         "POST",
         u"/ops/parcels/P1/deliver"_s,
         {},
         R"({"withdrawalCode":"123456","receiverName":"Bamba","idNumber":"CI-99","method":"MTN_MOMO"})"},
        {"resendParcelCode", CALL(resendParcelCode(kOddCode)), "POST",
         u"/ops/parcels/"_s + kOddEncoded + u"/resend-code"_s},
        {"parcelPhoto", CALL(parcelPhoto(u"pc_1"_s)), "GET", u"/ops/parcels/pc_1/photo"_s},
        {"uploadParcelPhoto",
         CALL(uploadParcelPhoto(u"pc_1"_s, QByteArray("\xFF\xD8jpeg", 6))),
         "PUT",
         u"/ops/parcels/pc_1/photo"_s,
         {},
         QByteArray("\xFF\xD8jpeg", 6)},
        {"parcelArrivals", CALL(parcelArrivals()), "GET", u"/ops/parcels/arrivals"_s},
        {"mailOverview", CALL(mailOverview()), "GET", u"/ops/parcels/overview"_s},
        {"parcelRates", CALL(parcelRates()), "GET", u"/ops/parcels/rates"_s},
        {"parcelProposal", CALL(parcelProposal(u"dep_1"_s)), "GET",
         u"/ops/departures/dep_1/parcels/proposal"_s},
        {"departureParcels", CALL(departureParcels(u"dep_1"_s)), "GET",
         u"/ops/departures/dep_1/parcels"_s},
        {"checkParcel",
         CALL(checkParcel(u"dep_1"_s, kOddCode)),
         "POST",
         u"/ops/departures/dep_1/parcels/check"_s,
         {},
         R"({"code":"COL/12 3é"})"},
        {"scanLoad sends the code as typed",
         CALL(scanLoad(u"dep_1"_s, u"cl-4k7m2q"_s)),
         "POST",
         u"/ops/departures/dep_1/parcels/load"_s,
         {},
         R"({"code":"cl-4k7m2q"})"},
        {"scanReceive",
         CALL(scanReceive(kOddCode)),
         "POST",
         u"/ops/parcels/receive"_s,
         {},
         R"({"code":"COL/12 3é"})"},
        {"arrivalSheet", CALL(arrivalSheet(u"dep_8"_s)), "GET", u"/ops/parcels/arrivals/dep_8"_s},
    };
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class FloorWireTest : public OpsFixture {};

TEST_F(FloorWireTest, EachOperationSendsItsRequest) {
    for (const FloorCase& c : cases()) {
        // Adds the row's name to a failure message, which otherwise would not tell which of the
        // rows failed.
        SCOPED_TRACE(c.name);
        // Drops the requests of the previous row, so the single request expected below belongs to
        // this one.
        server.clearRequests();
        run(c.call(*repo()));
        const auto sent = server.requests();
        // ASSERT, because the lines below read sent[0]. It ends the whole test, so the remaining
        // rows are not run after such a failure.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, c.method);
        EXPECT_EQ(sent[0].path, c.path);
        EXPECT_EQ(sent[0].query, c.query);
        EXPECT_EQ(sent[0].body, c.body);
        // The photo upload is the one PUT in the table, and its body is raw JPEG data rather than
        // JSON.
        if (c.method == "PUT") {
            EXPECT_EQ(sent[0].header("Content-Type"), "image/jpeg");
        }
    }
}

// The same parcel is registered twice, first without a key and then with one. The first request
// must have no such header, so the repository may not make up a key of its own.
TEST_F(FloorWireTest, ARegistrationCarriesItsKeyAndOnlyItsOwn) {
    NewParcel p = parcel(true);
    run(ignoringFailure(repo()->registerParcel(p)));
    p.idempotencyKey = u"5d0c1a4e-parcel"_s;
    run(ignoringFailure(repo()->registerParcel(p)));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Idempotency-Key"), QByteArray());
    EXPECT_EQ(sent[1].header("Idempotency-Key"), "5d0c1a4e-parcel");
    EXPECT_EQ(sent[0].body, sent[1].body); // the key travels in the header only
}

TEST_F(FloorWireTest, ControlAnswerGivesTheSummaryAndTheDeparture) {
    // The departure is the shared JSON placed inside the answer, and the last string closes the
    // outer object.
    server.route("POST", u"/ops/departures/dep_1/control"_s,
                 StubReply::json(200, R"({"boarded": 40, "absent": 2, "departure": )" +
                                          kDepartureJson + "}"));
    const auto [summary, departure] = run(repo()->validateControl(u"dep_1"_s, 40, {}));
    EXPECT_EQ(summary.boarded, 40);
    EXPECT_EQ(summary.absent, 2);
    EXPECT_EQ(departure.id, u"dep_1"_s);
    // The same success without the departure. The answer cannot be read in full, yet the server
    // may have recorded the control, so the error must say that it may have been committed rather
    // than pass for a plain refusal.
    server.route("POST", u"/ops/departures/dep_1/control"_s,
                 StubReply::json(200, R"({"boarded": 40, "absent": 2})"));
    // Done or not, nobody can tell from such an answer.
    const ApiError unread = failure(repo()->validateControl(u"dep_1"_s, 40, {}));
    EXPECT_EQ(unread.code(), u"UNKNOWN"_s);
    EXPECT_TRUE(unread.mayHaveCommitted());
}

// The first read leaves a copy under "cargo-rates". A dropped connection is then answered from
// that copy, with the same rates.
TEST_F(FloorWireTest, CargoRatesAnswerFromTheCopyWhenTheServerCannotBeReached) {
    server.route(
        "GET", u"/ops/cargo/rates"_s,
        StubReply::json(
            200, R"([{"id": "rate_1", "label": "Valise", "kind": "BAGAGE", "price": 1500}])"));
    const QList<CargoRate> online = run(repo()->cargoRates());
    ASSERT_EQ(online.size(), 1);
    EXPECT_TRUE(cached(u"cargo-rates"_s));
    server.route("GET", u"/ops/cargo/rates"_s, StubReply::drop());
    EXPECT_EQ(run(repo()->cargoRates()), online);
    // Here the server is reached and answers with an error. That must come through as it is,
    // although the copy still exists, or a server fault would be hidden behind old rates.
    server.route("GET", u"/ops/cargo/rates"_s, StubReply::error(500, "INTERNAL_ERROR", "x"));
    EXPECT_EQ(failure(repo()->cargoRates()).code(), u"INTERNAL_ERROR"_s);
}

} // namespace
