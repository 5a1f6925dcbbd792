// The repository against the stand-in central server: a pending request filed by a machine with
// a crafted identifier is dismissed alone.

#include "core/direction_repository.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "support/run.h"
#include "support/standin.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// One installation: its own preferences (and so its device id) and tokens.
struct Machine {
    Machine(const QString& baseUrl, const QString& deviceId) {
        prefs = SettingsPrefs::open(dir.filePath(u"preferences.ini"_s));
        run(prefs->setString(u"device_id"_s, deviceId));
        ApiConfig config;
        config.baseUrl = baseUrl;
        api = std::make_shared<ApiClient>(std::make_shared<DeviceStore>(prefs),
                                          std::make_shared<TokenStore>(secrets), config);
    }
    // Signs in and keeps the tokens as the session would.
    void signIn(const QString& matricule, const QString& pin) {
        const QJsonObject tokens = run(api->post<QJsonObject>(
            u"/auth/agents/login"_s,
            json::Ordered::object().add(u"matricule"_s, matricule).add(u"pin"_s, pin)));
        run(secrets->write(u"access_token"_s, tokens.value(u"accessToken"_s).toString()));
        run(secrets->write(u"refresh_token"_s, tokens.value(u"refreshToken"_s).toString()));
    }

    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<ApiClient> api;
};

QStringList pendingIds(const Devices& d) {
    QStringList ids;
    for (const PendingDevice& p : d.pending)
        ids << p.deviceId;
    return ids;
}

// The paths the stand-in journalled for one method.
QStringList journalledPaths(const Standin& standin, const QByteArray& method) {
    QNetworkAccessManager http;
    QNetworkReply* reply =
        http.get(QNetworkRequest(QUrl(standin.origin() + u"/_standin/requests?since=0"_s)));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    const QJsonArray entries =
        doc.isArray() ? doc.array() : doc.object().value(u"requests"_s).toArray();
    QStringList paths;
    for (const auto& e : entries)
        if (e[u"method"_s].toString().toLatin1() == method)
            paths << e[u"path"_s].toString();
    return paths;
}

TEST(DirectionStandin, ACraftedPendingDeviceIsDismissedAloneOnItsOwnPath) {
    Standin standin;
    Machine direction(standin.baseUrl(), u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
    direction.signIn(u"DIR-001"_s, u"7036"_s);
    DirectionRepository repo(direction.api);

    // An unregistered machine types a valid PIN: its request waits beside the seeded one.
    const QString crafted = u"poste 3?x=1#..a0a"_s;
    Machine intruder(standin.baseUrl(), crafted);
    try {
        intruder.signIn(u"ADJ-G01"_s, u"1470"_s);
        FAIL() << "an unknown device signed in";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.code(), u"AUTH_DEVICE_UNKNOWN"_s);
    }
    const Devices before = run(repo.devices());
    const QStringList pending = pendingIds(before);
    ASSERT_TRUE(pending.contains(crafted)) << pending.join(u", "_s).toStdString();
    ASSERT_EQ(pending.size(), 2);

    run(repo.dismissPending(crafted));

    const Devices after = run(repo.devices());
    EXPECT_EQ(pendingIds(after), QStringList{pending.at(pending.indexOf(crafted) == 0 ? 1 : 0)});
    EXPECT_EQ(after.devices, before.devices);
    // The stand-in journals the path decoded: the whole id arrived inside it, none of it as a
    // query or a fragment.
    EXPECT_EQ(journalledPaths(standin, "DELETE").join(u" "_s).toStdString(),
              "/v1/ops/direction/devices/pending/poste 3?x=1#..a0a");
}

} // namespace
