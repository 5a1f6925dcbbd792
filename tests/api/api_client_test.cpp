/*
 * Runs a real ApiClient against a stub HTTP server and checks both sides of a call: what reaches
 * the wire, and what value or ApiError comes back. The usual path is to route a canned StubReply,
 * run the coroutine to its end with run() or failure(), then look at the requests the server
 * recorded. The `reachable` list is the second witness: it gains true when the server answered,
 * even with an error status, false when no answer came, and nothing when the answer made no sense.
 * Loops clear that list or the recorded requests between cases, since leftovers would break the
 * counts.
 */
#include "api_fixture.h"

#include <functional>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

using ApiClientTest = ApiFixture;

// One table of calls goes through one set of wire checks, so another kind of call needs a row and
// no new assertions. Tokens are stored first: a bearer missing from a request can then not be put
// down to a missing token.
TEST_F(ApiClientTest, HeadersAndBodiesOfEveryKindOfCall) {
    storeTokens(QStringLiteral("acc-0"), QStringLiteral("ref-0"));
    const QByteArray ok = R"({"ok":true})";
    // The whole grid is routed, 5 methods by 4 paths, so a row can pair any of them without a
    // route of its own.
    for (const char* method : {"GET", "POST", "PATCH", "PUT", "DELETE"})
        for (const char* path : {"/ops/x", "/ops/photo", "/auth/agents/login", "/auth/logout"})
            server.route(method, QString::fromLatin1(path), StubReply::json(200, ok));

    // `call` is a function and not a task because a QCoro task starts as soon as it is made: tasks
    // kept in the table would send their requests while it is being built, before the loop could
    // clear and count them.
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> call;
        QByteArray method;
        QString path;
        // Whether an Authorization header must be there at all; the login row is the one that
        // expects none.
        bool bearer;
        QByteArray contentType; // empty: no body at all
        QByteArray body;
        // Empty means the header must be absent, not sent with an empty value.
        QByteArray idempotencyKey;
    };
    // The exact bytes `sale` must become: no blanks, and departureId before seat. The body is
    // compared byte for byte, so a change of spacing or order in the serialiser fails here.
    const QByteArray saleBody = R"({"departureId":"d1","seat":"12"})";
    const auto sale = json::Ordered::object()
                          .add(QStringLiteral("departureId"), u"d1")
                          .add(QStringLiteral("seat"), u"12");
    // discard() drops the result of a task, which lets calls with different answer types share one
    // signature; del() already has it. The lambdas capture by reference, so `sale` and the client
    // must outlive the loop.
    const Case cases[] = {
        {"get", [&] { return discard(api->get<QJsonObject>(QStringLiteral("/ops/x"))); }, "GET",
         QStringLiteral("/ops/x"), true, "", "", ""},
        {"post with body and key",
         [&] {
             return discard(
                 api->post<QJsonObject>(QStringLiteral("/ops/x"), sale, QStringLiteral("key-1")));
         },
         "POST", QStringLiteral("/ops/x"), true, "application/json", saleBody, "key-1"},
        {"post without body or key",
         [&] { return discard(api->post<void>(QStringLiteral("/ops/x"))); }, "POST",
         QStringLiteral("/ops/x"), true, "", "", ""},
        {"post of raw JSON text",
         [&] { return discard(api->post<void>(QStringLiteral("/ops/x"), QByteArray("{}"))); },
         "POST", QStringLiteral("/ops/x"), true, "application/json", "{}", ""},
        {"patch", [&] { return discard(api->patch<QJsonObject>(QStringLiteral("/ops/x"), sale)); },
         "PATCH", QStringLiteral("/ops/x"), true, "application/json", saleBody, ""},
        {"put", [&] { return discard(api->put<void>(QStringLiteral("/ops/x"), sale)); }, "PUT",
         QStringLiteral("/ops/x"), true, "application/json", saleBody, ""},
        {"delete", [&] { return api->del(QStringLiteral("/ops/x")); }, "DELETE",
         QStringLiteral("/ops/x"), true, "", "", ""},
        {"getBytes", [&] { return discard(api->getBytes(QStringLiteral("/ops/photo"))); }, "GET",
         QStringLiteral("/ops/photo"), true, "", "", ""},
        {"putBytes",
         [&] {
             // These two bytes are not valid UTF-8: a body that passed through a text conversion
             // would come out changed.
             return discard(api->putBytes(QStringLiteral("/ops/photo"), QByteArray("\xff\xd8")));
         },
         "PUT", QStringLiteral("/ops/photo"), true, "image/jpeg", "\xff\xd8", ""},
        {"login carries no bearer even with a token stored",
         [&] {
             return discard(api->post<QJsonObject>(QStringLiteral("/auth/agents/login"),
                                                   QByteArray(R"({"matricule":"A-1"})")));
         },
         "POST", QStringLiteral("/auth/agents/login"), false, "application/json",
         R"({"matricule":"A-1"})", ""},
        {"logout carries both",
         [&] {
             // The two tokens travel apart: the access token in the header, the refresh token in
             // the body.
             return discard(api->post<void>(QStringLiteral("/auth/logout"),
                                            QByteArray(R"({"refreshToken":"ref-0"})")));
         },
         "POST", QStringLiteral("/auth/logout"), true, "application/json",
         R"({"refreshToken":"ref-0"})", ""},
    };
    // Set by the first case and compared by the later ones, so the check covers the whole series
    // and not just one request.
    QByteArray deviceId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the requests are cleared here. `reachable` keeps growing through the loop, which
        // the count after it relies on.
        server.clearRequests();
        run(c.call());
        const auto seen = server.requests();
        // Stops the test when nothing was recorded, since seen[0] would then be out of range. It
        // also fails if a call goes out twice.
        ASSERT_EQ(seen.size(), 1u);
        const RecordedRequest& r = seen[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        EXPECT_TRUE(isUuidV4(QString::fromLatin1(r.header("X-Device-Id"))));
        if (deviceId.isEmpty())
            deviceId = r.header("X-Device-Id");
        EXPECT_EQ(r.header("X-Device-Id"), deviceId);
        // Presence is checked in both directions; the value is compared just below, where there is
        // one to compare.
        EXPECT_EQ(r.hasHeader("Authorization"), c.bearer);
        if (c.bearer) {
            EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer acc-0"));
        }
        EXPECT_EQ(r.header("Content-Type"), c.contentType);
        EXPECT_EQ(r.body, c.body);
        // Servers refuse a POST that does not say how long its (empty) body is.
        if (c.method == "POST" || c.method == "PUT" || c.method == "PATCH") {
            // For the POST without a body this expects "0": the header has to be sent even though
            // there is nothing to announce.
            EXPECT_EQ(r.header("Content-Length"), QByteArray::number(c.body.size()));
        }
        // Both checks are needed: comparing values alone could not tell an absent header from an
        // empty one.
        EXPECT_EQ(r.hasHeader("Idempotency-Key"), !c.idempotencyKey.isEmpty());
        EXPECT_EQ(r.header("Idempotency-Key"), c.idempotencyKey);
    }
    // Served from memory after the first read.
    EXPECT_EQ(secrets->reads.value(QStringLiteral("access_token")), 1);
    // One true for each of the 11 rows: a call reports the server once, whether it carries JSON,
    // raw bytes or no body.
    EXPECT_EQ(reachable, std::vector<bool>(std::size(cases), true));
}

// No token is stored here, and the call must still go out rather than fail on the device. ownId()
// is asked after the call and has to give the identifier that was sent.
TEST_F(ApiClientTest, WithoutTokenOnlyTheDeviceIdentifierGoesOut) {
    server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, "{}"));
    run(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
    EXPECT_EQ(seen[0].header("X-Device-Id"), devices->ownId().toLatin1());
}

// The parameters leave in the order of the list: scope, date, q. A container sorted by key would
// send date first.
TEST_F(ApiClientTest, QueryIsEncodedInItsOrder) {
    server.route("GET", QStringLiteral("/ops/reports/day"), StubReply::json(200, "{}"));
    run(api->get<QJsonObject>(QStringLiteral("/ops/reports/day"),
                              {{QStringLiteral("scope"), QStringLiteral("me")},
                               {QStringLiteral("date"), QStringLiteral("2026-12-14")},
                               {QStringLiteral("q"), QStringLiteral("a b&c+d=é/")}}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Compared in its encoded form. The space becomes %20 and not a plus, & becomes %26, + becomes
    // %2B, = becomes %3D, / becomes %2F, and é becomes its two UTF-8 bytes, %C3%A9. Left as it is,
    // the & would end the value of q after "a b" and start another parameter.
    EXPECT_EQ(seen[0].query,
              QStringLiteral("scope=me&date=2026-12-14&q=a%20b%26c%2Bd%3D%C3%A9%2F"));
}

TEST_F(ApiClientTest, PutBytesSendsExactlyItsBytes) {
    // 300 * 1024 gives 307200 bytes, a body far larger than the others sent in these tests. The
    // fixed seed yields the same bytes on every run, so a failure can be repeated; bounded(256)
    // covers 0 to 255, zero bytes included.
    QByteArray photo(300 * 1024, '\0');
    QRandomGenerator rng(7);
    for (char& b : photo)
        b = static_cast<char>(rng.bounded(256));
    server.route("PUT", QStringLiteral("/ops/parcels/p1/photo"),
                 StubReply::json(200, R"({"photoUrl":"/p1.jpg"})"));
    run(api->putBytes(QStringLiteral("/ops/parcels/p1/photo"), photo));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Content-Type"), QByteArray("image/jpeg"));
    EXPECT_EQ(seen[0].header("Content-Length"), QByteArray::number(photo.size()));
    // A plain comparison inside EXPECT_TRUE: EXPECT_EQ would print both photos on failure.
    EXPECT_TRUE(seen[0].body == photo);
}

// The type asked for decides how the same kind of answer is read: object, array, raw bytes,
// nothing, or a QJsonValue of whatever kind came when no type is named.
TEST_F(ApiClientTest, AnswersComeAsAskedFor) {
    server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, R"({"id":"a1"})"));
    server.route("GET", QStringLiteral("/ops/brokers"), StubReply::json(200, R"([{"id":"b"}])"));
    // A bare string with blanks around it is valid JSON though neither an object nor an array. It
    // must come back as ok, without the quotes or the blanks.
    server.route("GET", QStringLiteral("/health"), StubReply::json(200, " \"ok\" "));
    // The length is given because the text holds a zero byte: counted as a C string it would stop
    // after 9 bytes and lose the last two.
    StubReply pdf = StubReply::json(200, QByteArray("%PDF-1.7\n\0\x01", 11));
    pdf.contentType = "application/pdf";
    server.route("GET", QStringLiteral("/ops/sheet"), pdf);
    server.route("POST", QStringLiteral("/ops/cash/open"), StubReply::json(204, ""));

    EXPECT_EQ(run(api->get<QJsonObject>(QStringLiteral("/ops/me"))).value(QLatin1String("id")),
              QJsonValue(QStringLiteral("a1")));
    EXPECT_EQ(run(api->get<QJsonArray>(QStringLiteral("/ops/brokers"))).size(), 1);
    // The route that just answered as a QJsonArray, now read without naming a type.
    EXPECT_EQ(run(api->get(QStringLiteral("/ops/brokers"))).toArray().size(), 1);
    EXPECT_EQ(run(api->get(QStringLiteral("/health"))), QJsonValue(QStringLiteral("ok")));
    EXPECT_EQ(run(api->getBytes(QStringLiteral("/ops/sheet"))), QByteArray("%PDF-1.7\n\0\x01", 11));
    // A caller that ignores the answer does not need one.
    run(api->post<void>(QStringLiteral("/ops/cash/open"),
                        json::Ordered::object().add(QStringLiteral("openingFloat"), 5000)));
    // Six calls and six trues: the 204 without a body and the PDF count as answers of the server
    // too.
    EXPECT_EQ(reachable, std::vector<bool>(6, true));
}

// A long answer is read on the thread pool: it comes back as a short one does, and fails as
// a short one does.
TEST_F(ApiClientTest, LongAnswersAreReadAsShortOnesAre) {
    // Builds 4000 rows, d0 to d3999, about 155 kB in all. The comma goes before every row but the
    // first, which keeps the array valid.
    QByteArray rows = "[";
    for (int i = 0; i < 4000; ++i)
        rows += (i ? "," : "") + QByteArray(R"({"id":"d)") + QByteArray::number(i) +
                R"(","toCity":"Yamoussoukro"})";
    rows += "]";
    // 204800 characters, enough to make an answer long whatever surrounds them: a field of an
    // object, a bare string and an HTML page below.
    const QByteArray padding(200 * 1024, 'x');
    server.route("GET", QStringLiteral("/ops/rows"), StubReply::json(200, rows));
    server.route("GET", QStringLiteral("/ops/one"),
                 StubReply::json(200, R"({"id":"a1","note":")" + padding + R"("})"));
    server.route("GET", QStringLiteral("/ops/bare"), StubReply::json(200, '"' + padding + '"'));
    // The page keeps the content type that StubReply::json gives, so here it is the body that
    // fails to parse.
    server.route("GET", QStringLiteral("/ops/portal"),
                 StubReply::json(200, "<html>" + padding + "</html>"));

    const QJsonArray read = run(api->get<QJsonArray>(QStringLiteral("/ops/rows")));
    ASSERT_EQ(read.size(), 4000);
    // The last row shows that the array was read to its end and in order.
    EXPECT_EQ(read.at(3999).toObject().value(QLatin1String("id")),
              QJsonValue(QStringLiteral("d3999")));
    // getReceived() gives the parsed value together with the bytes it was read from. The bytes
    // must be those the server sent, not the value serialised again.
    const Received<QJsonArray> kept =
        run(api->getReceived<QJsonArray>(QStringLiteral("/ops/rows")));
    EXPECT_EQ(kept.bytes, rows);
    EXPECT_EQ(kept.value, read);
    EXPECT_EQ(run(api->get<QJsonObject>(QStringLiteral("/ops/one")))
                  .value(QLatin1String("note"))
                  .toString()
                  .size(),
              padding.size());
    EXPECT_EQ(run(api->get(QStringLiteral("/ops/bare"))).toString().size(), padding.size());
    // Four successful calls so far: rows twice, one, and bare.
    EXPECT_EQ(reachable, std::vector<bool>(4, true));

    // Emptied so that the check at the end speaks of the two failing calls alone.
    reachable.clear();
    const ApiError portal = failure(api->get<QJsonObject>(QStringLiteral("/ops/portal")));
    EXPECT_EQ(portal.code(), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(portal.message(), QStringLiteral("Réponse illisible du serveur."));
    // The same rows that were read as an array above: sound JSON, but not the object asked for,
    // hence the other message.
    const ApiError shape = failure(api->get<QJsonObject>(QStringLiteral("/ops/rows")));
    EXPECT_EQ(shape.code(), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(shape.message(), QStringLiteral("Réponse inattendue du serveur."));
    EXPECT_TRUE(reachable.empty());
}

// A page no server of ours writes (a captive portal answering 200 with HTML) is no sign that
// the server is there: it does not turn the application online.
TEST_F(ApiClientTest, UnreadableAnswerIsUnknownAndDoesNotCountAsTheServers) {
    // `message` tells the two kinds of failure apart, since code and status are the same in all
    // the cases.
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        std::function<QCoro::Task<>()> call;
        QString message;
    };
    // "illisible" is for a body that does not parse, "inattendue" for one that parses to another
    // kind than asked, or for no body where a value is needed.
    const QString unreadable = QStringLiteral("Réponse illisible du serveur.");
    const QString unexpected = QStringLiteral("Réponse inattendue du serveur.");
    // Both an empty 204 and an empty 200 fall under "inattendue": a success status does not make
    // up for the missing value.
    const Case cases[] = {
        {"not JSON", "<html>proxy</html>", 200,
         [&] { return discard(api->get<QJsonObject>(QStringLiteral("/ops/x"))); }, unreadable},
        {"cut short", R"({"id":"a1",)", 200,
         [&] { return discard(api->get<QJsonObject>(QStringLiteral("/ops/x"))); }, unreadable},
        {"array for an object", "[]", 200,
         [&] { return discard(api->get<QJsonObject>(QStringLiteral("/ops/x"))); }, unexpected},
        {"object for an array", "{}", 200,
         [&] { return discard(api->get<QJsonArray>(QStringLiteral("/ops/x"))); }, unexpected},
        {"no body for a value", "", 204,
         [&] { return discard(api->get(QStringLiteral("/ops/x"))); }, unexpected},
        {"no body for an object", "", 200,
         [&] { return discard(api->post<QJsonObject>(QStringLiteral("/ops/x"))); }, unexpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reachable.clear();
        // Both verbs get the reply because the last case posts while the others read.
        server.route("GET", QStringLiteral("/ops/x"), StubReply::json(c.status, c.body));
        server.route("POST", QStringLiteral("/ops/x"), StubReply::json(c.status, c.body));
        const ApiError e = failure(c.call());
        EXPECT_EQ(e.code(), QStringLiteral("UNKNOWN"));
        // The status is left out although the server sent 200 or 204: an ApiError showing a
        // success code would mislead its reader.
        EXPECT_EQ(e.status(), std::nullopt);
        EXPECT_EQ(e.message(), c.message);
        // The status said success, so a write may well have been carried out; the caller has to
        // treat it as possibly done.
        EXPECT_TRUE(e.mayHaveCommitted());
        EXPECT_TRUE(reachable.empty());
    }
}

// A call whose answer nobody uses takes any success as one, whatever its body (or none), and
// tells that the server answered; one that needs the answer's bytes takes them as they came.
TEST_F(ApiClientTest, AnswerNobodyUsesTakesAnySuccessWhateverItsBody) {
    // The content type is part of the case because the body is not always JSON: plain text counts
    // as a success here, while a caller asking for an object would be refused the same text.
    struct Body {
        const char* name;
        int status;
        QByteArray body;
        QByteArray contentType;
    };
    const Body bodies[] = {
        {"204", 204, "", "application/json"},
        {"empty object", 200, "{}", "application/json"},
        {"empty list", 201, "[]", "application/json"},
        {"text", 200, "ok", "text/plain; charset=utf-8"},
        {"object of its own", 200, R"({"photoUrl":"/p1.jpg","x":{"y":[1]}})",
         "application/json; charset=UTF-8"},
    };
    using Call = std::function<QCoro::Task<>()>;
    // PUT stands twice, once with a JSON body and once through putBytes(), which is used here
    // without looking at its result.
    const std::pair<const char*, Call> calls[] = {
        {"GET", [&] { return api->get<void>(QStringLiteral("/ops/x")); }},
        {"POST", [&] { return api->post<void>(QStringLiteral("/ops/x"), QByteArray("{}")); }},
        {"PATCH", [&] { return api->patch<void>(QStringLiteral("/ops/x"), QByteArray("{}")); }},
        {"PUT", [&] { return api->put<void>(QStringLiteral("/ops/x"), QByteArray("{}")); }},
        {"DELETE", [&] { return api->del(QStringLiteral("/ops/x")); }},
        {"PUT", [&] { return api->putBytes(QStringLiteral("/ops/x"), QByteArray("\xff\xd8")); }},
    };
    // Five bodies by six calls make 30 combinations; the trace names the failing one, for instance
    // "text to PUT".
    for (const Body& b : bodies) {
        StubReply reply = StubReply::json(b.status, b.body);
        reply.contentType = b.contentType;
        for (const char* verb : {"GET", "POST", "PATCH", "PUT", "DELETE"})
            server.route(verb, QStringLiteral("/ops/x"), reply);
        for (const auto& [verb, call] : calls) {
            SCOPED_TRACE(std::string(b.name) + " to " + verb);
            reachable.clear();
            EXPECT_NO_THROW(run(call()));
            // Exactly one true per call: neither silence nor a second report is accepted.
            EXPECT_EQ(reachable, std::vector<bool>{true});
        }
        // Asking for QByteArray skips the parsing. An empty body comes back as an empty array and
        // is no failure, unlike for an object or a QJsonValue.
        const QByteArray raw = run(api->post<QByteArray>(QStringLiteral("/ops/x")));
        EXPECT_EQ(raw, b.body) << b.name;
    }
}

// A captive portal or a proxy answers its page in the server's place: no call takes it for a
// success, and it says nothing of the server.
TEST_F(ApiClientTest, AWebPageInTheServersPlaceIsNoSuccessEvenWhereTheAnswerIsUnused) {
    // Both the body and the content type say HTML. The status is 200, so a client that went by the
    // status alone would report a sale or an upload as done.
    StubReply page = StubReply::json(200, "<html><body>Connectez-vous au Wi-Fi</body></html>");
    page.contentType = "text/html; charset=UTF-8";
    for (const char* verb : {"GET", "POST", "PUT"})
        server.route(verb, QStringLiteral("/ops/x"), page);
    using Call = std::function<QCoro::Task<>()>;
    // None of these callers reads a result, so they would have no later chance to notice the page.
    const std::pair<const char*, Call> calls[] = {
        {"GET", [&] { return api->get<void>(QStringLiteral("/ops/x")); }},
        {"POST", [&] { return api->post<void>(QStringLiteral("/ops/x"), QByteArray("{}")); }},
        {"PUT", [&] { return api->putBytes(QStringLiteral("/ops/x"), QByteArray("\xff\xd8")); }},
    };
    for (const auto& [verb, call] : calls) {
        SCOPED_TRACE(verb);
        reachable.clear();
        const ApiError e = failure(call());
        EXPECT_EQ(e.code(), QStringLiteral("UNKNOWN"));
        EXPECT_EQ(e.message(), QStringLiteral("Réponse illisible du serveur."));
        // The request may have got past the proxy before the page came back, so a write is not
        // ruled out.
        EXPECT_TRUE(e.mayHaveCommitted());
        EXPECT_TRUE(reachable.empty());
    }
}

// Follows an error answer all the way from the wire to the text shown. Code, status and message
// are checked together because the message depends on which code was found.
TEST_F(ApiClientTest, ErrorAnswersBecomeTheirApiError) {
    struct Case {
        const char* name;
        StubReply reply;
        const char* code;
        std::optional<int> status;
        QString message;
    };
    StubReply html = StubReply::json(404, "<html><body>Not Found</body></html>");
    html.contentType = "text/html";
    // The text is chosen in this order: the fixed one for the code, then the title sent by the
    // server, then the generic one. Without a code in the body, 503 gives INTERNAL_ERROR and the
    // others HTTP_ plus the status. The last case shows that a title without a code is not used:
    // "Mauvaise requête" arrives, the generic text is shown.
    const Case cases[] = {
        {"table wins over title", StubReply::error(409, "SEAT_UNAVAILABLE", "Siege pris"),
         "SEAT_UNAVAILABLE", 409,
         QStringLiteral("Cette place vient d’être prise. Choisissez-en une autre.")},
        {"unknown code shows title", StubReply::error(422, "RATE_MISSING", "Tarif absent"),
         "RATE_MISSING", 422, QStringLiteral("Tarif absent")},
        {"code without title", StubReply::json(422, R"({"code":"RATE_MISSING"})"), "RATE_MISSING",
         422, QStringLiteral("Une erreur est survenue. Réessayez.")},
        {"html 404", html, "HTTP_404", 404, QStringLiteral("Une erreur est survenue. Réessayez.")},
        {"503 without code", StubReply::json(503, "busy"), "INTERNAL_ERROR", 503,
         QStringLiteral("Le serveur a un souci. Réessayez dans un instant.")},
        {"503 with code", StubReply::error(503, "MAINTENANCE", "En maintenance"), "MAINTENANCE",
         503, QStringLiteral("En maintenance")},
        {"403", StubReply::error(403, "FORBIDDEN", "Interdit"), "FORBIDDEN", 403,
         QStringLiteral("Votre rôle ne permet pas cette action.")},
        {"400 with title only", StubReply::json(400, R"({"title":"Mauvaise requête"})"), "HTTP_400",
         400, QStringLiteral("Une erreur est survenue. Réessayez.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reachable.clear();
        server.route("POST", QStringLiteral("/ops/sales"), c.reply);
        const ApiError e = failure(api->post<QJsonObject>(
            QStringLiteral("/ops/sales"), json::Ordered::object().add(QStringLiteral("a"), 1)));
        EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.message(), c.message);
        // A refusal still proves that the server is there, even the 503 and the HTML 404, unlike
        // an HTML page sent with a 200.
        EXPECT_EQ(reachable, std::vector<bool>{true});
    }
    // No case is a 401, and a 403 must not be taken for one: the role is refused, the session goes
    // on.
    EXPECT_EQ(unauthorized, 0);
}

TEST_F(ApiClientTest, NoAnswerIsNetworkAndUnreachable) {
    // The connection is made and then lost without an answer, whereas the second half of the test
    // never gets a connection.
    server.route("GET", QStringLiteral("/ops/me"), StubReply::drop());
    const ApiError e = failure(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    EXPECT_TRUE(e.isNetwork());
    EXPECT_EQ(e.status(), std::nullopt);
    EXPECT_EQ(reachable, std::vector<bool>{false});

    // Nobody listening at all.
    ApiConfig closed;
    // Borrows a free port from the system to learn a number nobody listens on. The port is read
    // before close(), as a closed QTcpServer reports 0.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closed.baseUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
    probe.close();
    // A second client over the same stores but with its own callback, so its report lands in
    // `heard` and leaves `reachable` alone.
    ApiClient offline(devices, tokens, closed);
    std::vector<bool> heard;
    offline.setOnReachable([&](bool r) { heard.push_back(r); });
    EXPECT_TRUE(failure(offline.get<QJsonObject>(QStringLiteral("/ops/me"))).isNetwork());
    EXPECT_EQ(heard, std::vector<bool>{false});
}

// A listener whose backlog is full: the kernel drops further connection attempts, so a
// client stays in the connecting phase.
class BlackHole {
public:
    // Sets the smallest backlog before listen(), which is when it takes effect, then stops Qt from
    // accepting, so that connections stay in the kernel's queue instead of being taken out of it.
    BlackHole() {
        m_server.setListenBacklogSize(0);
        m_server.listen(QHostAddress::LocalHost);
        m_server.pauseAccepting();
        for (int i = 0; i < 2; ++i) {
            // Owned by the server object, so the sockets stay open and keep their places in the
            // queue for as long as the BlackHole lives.
            auto* s = new QTcpSocket(&m_server);
            s->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
            // The result is ignored on purpose of filling the queue: an attempt that does not get
            // through has found it full already. The wait costs at most 200 ms per socket.
            s->waitForConnected(200);
        }
    }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
};

// makeClient() takes the connect limit first and the receive limit second. In each part one limit
// is short and the other long, so the elapsed time or the outcome shows which of them acted.
TEST_F(ApiClientTest, TimeOutsBecomeNetwork) {
    server.route("GET", QStringLiteral("/ops/hang"), StubReply::hang());
    // Answers after 400 ms: too late for the 200 ms limit of the first client, in time for the 2 s
    // of the second.
    server.route("GET", QStringLiteral("/ops/slow"), StubReply::json(200, "{}", 400));

    // Waiting for the answer.
    makeClient(10s, 200ms);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(failure(api->get<QJsonObject>(QStringLiteral("/ops/hang"))).isNetwork());
    // The lower bound shows that the call waited instead of failing at once, with 20 ms of slack
    // for timers that fire early. The upper one lies far below the 10 s connect limit, so that
    // limit cannot be what ended the call.
    EXPECT_GE(t.elapsed(), 180);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(failure(api->get<QJsonObject>(QStringLiteral("/ops/slow"))).isNetwork());
    // The extra parentheses keep the macro from taking the comma between the braces as the end of
    // its argument.
    EXPECT_EQ(reachable, (std::vector<bool>{false, false}));

    // The connect time stops once the request is out: a slow answer within the receive
    // time-out arrives.
    makeClient(100ms, 2s);
    EXPECT_NO_THROW(run(api->get<QJsonObject>(QStringLiteral("/ops/slow"))));

    // Connecting.
    BlackHole hole;
    ApiConfig config;
    config.baseUrl = hole.baseUrl();
    // The limits are the other way round here: with 30 s to receive, ending within 3 s can only
    // come from the connect limit.
    config.connectTimeout = 200ms;
    config.receiveTimeout = 30s;
    ApiClient stuck(devices, tokens, config);
    t.restart();
    EXPECT_TRUE(failure(stuck.get<QJsonObject>(QStringLiteral("/ops/me"))).isNetwork());
    EXPECT_GE(t.elapsed(), 180);
    EXPECT_LT(t.elapsed(), 3000);
}

TEST_F(ApiClientTest, AbortedCallsLeaveTheClientWorking) {
    // Several callers waiting at once when their replies are aborted; then the same client
    // goes on serving.
    makeClient(10s, 150ms);
    server.route("GET", QStringLiteral("/ops/hang"), StubReply::hang());
    server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, R"({"id":"a1"})"));
    // Turns the failure into a code so that three outcomes can be compared at once; an empty
    // string would mean that a hanging call was answered. The lambda is a named variable because
    // its coroutine reads `this` from the lambda object, which must still exist when it resumes.
    auto waitForFailure = [this]() -> QCoro::Task<QString> {
        try {
            co_await api->get<QJsonObject>(QStringLiteral("/ops/hang"));
        } catch (const ApiError& e) {
            co_return e.code();
        }
        co_return QString();
    };
    auto all = [&]() -> QCoro::Task<QStringList> {
        // The three tasks start here, before the first co_await, so their requests wait side by
        // side. Awaiting each call as it is made would run them one after the other.
        auto a = waitForFailure();
        auto b = waitForFailure();
        auto c = waitForFailure();
        QStringList codes;
        codes << co_await std::move(a) << co_await std::move(b) << co_await std::move(c);
        co_return codes;
    };
    EXPECT_EQ(run(all()), QStringList(3, QStringLiteral("NETWORK")));
    // Lets events left over from the aborted replies run first, so that any harm they do shows in
    // the call below.
    drainEvents();
    EXPECT_EQ(run(api->get<QJsonObject>(QStringLiteral("/ops/me"))).value(QLatin1String("id")),
              QJsonValue(QStringLiteral("a1")));
}

TEST_F(ApiClientTest, DeviceIdentifierIsMadeOnceAndKeptAcrossARestart) {
    server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, "{}"));
    // Nothing is stored before the first call: the identifier is made when it is first needed.
    EXPECT_FALSE(prefs->getString(QStringLiteral("device_id")));
    run(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    run(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    // Waits for the preferences to reach the file, since the second run knows nothing but what it
    // reads there.
    run(prefs->flush());

    // A new run of the application over the same preferences file.
    api.reset();
    // Released from user to used: the client first, then the device store built on the
    // preferences, then the preferences. Letting go of all three leaves no identifier in memory to
    // be reused.
    devices.reset();
    prefs.reset();
    prefs = SettingsPrefs::open(prefsPath());
    devices = std::make_shared<DeviceStore>(prefs);
    makeClient();
    run(api->get<QJsonObject>(QStringLiteral("/ops/me")));

    const auto seen = server.requests();
    // Two requests before the restart and one after it.
    ASSERT_EQ(seen.size(), 3u);
    const QByteArray first = seen[0].header("X-Device-Id");
    EXPECT_TRUE(isUuidV4(QString::fromLatin1(first)));
    for (const auto& r : seen)
        EXPECT_EQ(r.header("X-Device-Id"), first);
    // The file holds the identifier in the very form that is sent, so either can be compared with
    // the other.
    EXPECT_EQ(prefs->getString(QStringLiteral("device_id")), QString::fromLatin1(first));
}

// Closing before the application goes: a call left running (its caller long gone, the server
// silent) ends as unanswered at once, and a later call fails the same way without going out.
TEST_F(ApiClientTest, ClosingEndsTheRunningCallsAndTheLaterOnes) {
    server.route("GET", QStringLiteral("/ops/hang"), StubReply::hang());
    // This route would answer, so the failure of the later call can come from the closing alone.
    server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, R"({"id":"a1"})"));
    // Shared with the coroutine, which keeps its own copy of the pointer in its frame: the string
    // exists for as long as either side may use it.
    auto outcome = std::make_shared<QString>();
    // Captures nothing and takes what it needs as parameters, which a coroutine stores in its
    // frame. The client is passed by reference and has to outlive the call.
    auto waiting = [](ApiClient& client, std::shared_ptr<QString> out) -> QCoro::Task<> {
        try {
            co_await client.get<QJsonObject>(QStringLiteral("/ops/hang"));
            *out = QStringLiteral("answered");
        } catch (const ApiError& e) {
            *out = e.code();
        }
    };
    auto call = waiting(*api, outcome);
    // Without this wait the closing could come before the request is out, and the test would no
    // longer cover a call that is already running.
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", QStringLiteral("/ops/hang")) == 1; }));
    // Ended within the call itself: no event loop may run after it.
    ApiClient::closeAll();
    // Still empty if closeAll() merely queued the end of the call, as nothing turns the event loop
    // between the two lines.
    EXPECT_EQ(*outcome, QStringLiteral("NETWORK"));
    EXPECT_TRUE(failure(api->get<QJsonObject>(QStringLiteral("/ops/me"))).isNetwork());
    // The server never saw the call, so it was stopped on the device and not by an unanswered
    // request.
    EXPECT_EQ(server.count("GET", QStringLiteral("/ops/me")), 0);
}

} // namespace
