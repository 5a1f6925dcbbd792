#include "support/run.h"
#include "support/standin.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

namespace {

QCoro::Task<int> healthStatus(QString baseUrl) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(baseUrl + QStringLiteral("/health"))};
    req.setTransferTimeout(3000);
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    co_await reply.get();
    // With no HTTP response the attribute is an invalid QVariant and toInt() gives 0, which the
    // test reads as a stopped server.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

TEST(StandinProcess, StartsOnAFreePortAndComesBackOnTheSameOne) {
    ovra::test::Standin standin({QStringLiteral("--authorize-all-devices")});
    const QString url = standin.baseUrl();
    EXPECT_TRUE(url.startsWith(u"http://127.0.0.1:"));
    EXPECT_EQ(ovra::test::run(healthStatus(url)), 200);
    standin.stop();
    EXPECT_EQ(ovra::test::run(healthStatus(url)), 0); // nobody answers
    standin.start();
    EXPECT_EQ(standin.baseUrl(), url);
    EXPECT_EQ(ovra::test::run(healthStatus(url)), 200);
}

} // namespace
