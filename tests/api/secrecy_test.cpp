/*
 * Signs in, renews a token once with success and once without, all against a stub server, then
 * searches the preferences files, the captured log lines and the last error's text for four known
 * token strings. While the calls run, a message handler appends each Qt message to a list reached
 * through a global pointer. Routes are changed between calls, so the order of the calls decides
 * which renewal succeeds. The list is searched without the lock, after the handler has been taken
 * out and the pointer cleared.
 */
#include "api_fixture.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

using namespace ovra;
using namespace ovra::test;

namespace {

// Qt can call a message handler from several threads at once, so the pointer and its list are used
// under this lock during the capture.
QMutex logMutex;
// Points to a local of the test, so it has to be null again before that list goes out of scope.
QStringList* captured = nullptr;
QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&logMutex);
        if (captured)
            *captured << message;
    }
    // Forwarded after the lock is released, so the previous handler never runs with the mutex
    // held.
    if (previousHandler)
        previousHandler(type, context, message);
}

using Secrecy = ApiFixture;

// Tokens appear nowhere but in the secret store and on the wire: not in the preferences file,
// not in any log line (Qt's own network logging switched on), not in an error's text.
TEST_F(Secrecy, LoginAndRenewalLeaveNoTokenInPreferencesOrLogs) {
    const QStringList secretsSeen{
        QStringLiteral("tok-access-LOGIN"), QStringLiteral("tok-refresh-LOGIN"),
        QStringLiteral("tok-access-RENEWED"), QStringLiteral("tok-refresh-RENEWED")};
    server.route("POST", QStringLiteral("/auth/agents/login"),
                 StubReply::json(200, R"({"accessToken":"tok-access-LOGIN",)"
                                      R"("refreshToken":"tok-refresh-LOGIN"})"));
    server.route("POST", QStringLiteral("/auth/refresh"),
                 StubReply::json(200, R"({"accessToken":"tok-access-RENEWED",)"
                                      R"("refreshToken":"tok-refresh-RENEWED"})"));
    // Accepts only the renewed token: the first attempt carries tok-access-LOGIN and gets 401,
    // which starts the renewal; the repeat carries tok-access-RENEWED and gets 200.
    server.route("GET", QStringLiteral("/ops/me"), [](const RecordedRequest& r) {
        return r.header("Authorization") == "Bearer tok-access-RENEWED"
                   ? StubReply::json(200, R"({"id":"a1"})")
                   : StubReply::error(401, "AUTH_TOKEN_EXPIRED", "Jeton expiré");
    });
    // Refuses even the renewed token, which forces a second renewal.
    server.sequence("GET", QStringLiteral("/ops/cash"),
                    {StubReply::error(401, "AUTH_TOKEN_EXPIRED", "Jeton expiré")});

    QStringList logs;
    {
        QMutexLocker lock(&logMutex);
        captured = &logs;
    }
    previousHandler = qInstallMessageHandler(capture);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.network.*=true"));

    // The sign-in as the session makes it, a call renewed and repeated, then a renewal that
    // fails.
    const QJsonObject login = run(api->post<QJsonObject>(
        QStringLiteral("/auth/agents/login"), json::Ordered::object()
                                                  .add(QStringLiteral("matricule"), u"GU-0042")
                                                  .add(QStringLiteral("pin"), u"1234")));
    // The plain post only returns the body, so the tokens are stored here; the next call then has
    // an access token to send and a refresh token to renew with.
    run(tokens->save(login.value(QLatin1String("accessToken")).toString(),
                     login.value(QLatin1String("refreshToken")).toString()));
    run(api->get<QJsonObject>(QStringLiteral("/ops/me")));
    // Replaced only now: set any earlier, it would make the renewal for /ops/me fail as well.
    server.route("POST", QStringLiteral("/auth/refresh"),
                 StubReply::error(401, "AUTH_REFRESH_INVALID", "Session terminée"));
    const ApiError expired = failure(api->get<QJsonObject>(QStringLiteral("/ops/cash")));
    // The files are read directly below, so pending writes must reach the disk first.
    run(prefs->flush());

    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previousHandler);
    {
        // Another thread may still be inside capture() after the handler is removed, so the reset
        // takes the lock too.
        QMutexLocker lock(&logMutex);
        captured = nullptr;
    }

    // One renewal for /ops/me and one for /ops/cash. Without this count, the searches below could
    // pass with no renewed token ever issued.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/refresh")), 2);
    // The store on disk: its file and its write-ahead log.
    QByteArray written;
    // With a write-ahead log, recent values may be in the "-wal" file alone. A file that can't be
    // opened is skipped.
    for (const QString& path : QStringList{prefsPath(), prefsPath() + QStringLiteral("-wal")}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            written += file.readAll();
    }
    // An empty read would pass every absence check, so a value known to be stored must be found
    // first.
    EXPECT_TRUE(written.contains(devices->ownId().toLatin1())); // the file was written
    const QString errorTexts =
        expired.toString() + expired.message() + QString::fromUtf8(expired.what());
    for (const QString& token : secretsSeen) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_FALSE(written.contains(token.toLatin1()));
        for (const QString& line : logs)
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(errorTexts.contains(token));
    }
}

} // namespace
