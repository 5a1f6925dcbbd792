/*
 * Drives the stub HTTP server over real requests and checks both what the client gets back and
 * what the server recorded. Each request goes through one coroutine helper that reduces the reply
 * to status, error and body, and run() waits for it before the next starts, so scripted replies
 * are consumed in a known order. One test covers normal answers, the other lost, unanswered and
 * delayed ones.
 */
#include "support/run.h"
#include "support/stub_server.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra::test;

namespace {

struct Result {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Method, URL and body are taken by value so they live in the coroutine frame across the wait; nam
// is only referenced and must outlive the task.
QCoro::Task<Result> send(QNetworkAccessManager& nam, QByteArray method, QString url,
                         QByteArray body = {}, int timeoutMs = 0) {
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    req.setRawHeader("X-Device-Id", "dev-1");
    // Zero leaves the request without a transfer timeout of its own.
    if (timeoutMs)
        req.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    co_await reply;
    // With no HTTP response the status attribute is an invalid QVariant, so toInt() gives 0.
    Result r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
             reply->readAll()};
    reply->deleteLater();
    co_return r;
}

TEST(StubServer, AnswersRecordsAndScripts) {
    StubServer server;
    server.route("POST", QStringLiteral("/ops/sales"), StubReply::json(201, R"({"id":"s1"})"));
    // Two scripted replies serve three GETs below: 401, 200, then the last one again.
    server.sequence("GET", QStringLiteral("/ops/me"),
                    {StubReply::error(401, "UNAUTHORIZED", "x"), StubReply::json(200, "{}")});
    QNetworkAccessManager nam;

    Result a = run(
        send(nam, "POST", server.baseUrl() + QStringLiteral("/ops/sales?x=1&y=2"), R"({"a":1})"));
    EXPECT_EQ(a.status, 201);
    EXPECT_EQ(a.body, QByteArray(R"({"id":"s1"})"));
    EXPECT_EQ(run(send(nam, "GET", server.baseUrl() + QStringLiteral("/ops/me"))).status, 401);
    EXPECT_EQ(run(send(nam, "GET", server.baseUrl() + QStringLiteral("/ops/me"))).status, 200);
    EXPECT_EQ(run(send(nam, "GET", server.baseUrl() + QStringLiteral("/ops/me"))).status, 200);
    EXPECT_EQ(run(send(nam, "GET", server.baseUrl() + QStringLiteral("/nowhere"))).status, 404);

    // Matched by path alone: the query string is kept apart in the record.
    auto sales = server.requests("POST", QStringLiteral("/ops/sales"));
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0].query, QStringLiteral("x=1&y=2"));
    EXPECT_EQ(sales[0].body, QByteArray(R"({"a":1})"));
    EXPECT_EQ(sales[0].header("x-device-id"), QByteArray("dev-1"));
    EXPECT_EQ(server.count("GET", QStringLiteral("/ops/me")), 3);
}

TEST(StubServer, DropGivesNoStatusAndHangTimesOut) {
    StubServer server;
    server.route("POST", QStringLiteral("/ops/sales"), StubReply::drop());
    server.route("GET", QStringLiteral("/ops/me"), StubReply::hang());
    server.route("GET", QStringLiteral("/health"), StubReply::json(200, "{}", 150));
    QNetworkAccessManager nam;

    Result dropped = run(send(nam, "POST", server.baseUrl() + QStringLiteral("/ops/sales"), "{}"));
    EXPECT_EQ(dropped.status, 0);
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    // The 200 ms transfer timeout aborts the request, which Qt reports as a cancelled operation.
    Result hung = run(send(nam, "GET", server.baseUrl() + QStringLiteral("/ops/me"), {}, 200));
    EXPECT_EQ(hung.status, 0);
    EXPECT_EQ(hung.error, QNetworkReply::OperationCanceledError);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(run(send(nam, "GET", server.baseUrl() + QStringLiteral("/health"))).status, 200);
    // Ten milliseconds under the 150 ms delay, as slack for timer granularity.
    EXPECT_GE(t.elapsed(), 140);
}

} // namespace
