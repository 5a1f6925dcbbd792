// The application started on a damaged preferences store: it comes up, says in French what it
// read back and what it could not, keeps the damaged file aside, and the sales it read back go
// to the server once, at the next replay.

#include "app/startup.h"
#include "core/offline/outbox.h"
#include "core/platform/prefs.h"
#include "core/printing/ticket_printer.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "platform/store_files.h"
#include "support/app_frame.h"
#include "support/app_process.h"
#include "support/office.h"

#include <functional>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSales = 14; // seats 36 to 49, all free
// A sale recorded offline on the demo day's loading departure dep-03 (seats from 36 are free).
PendingSale offlineSale(int i) {
    PendingSale s;
    s.clientId = newClientId();
    s.key = newKey();
    s.departureId = u"dep-03"_s;
    s.departureTitle = u"Départ 3"_s;
    s.seat = QString::number(36 + i);
    s.destination = u"Daloa"_s;
    s.passengerName = u"Passager hors ligne "_s + QString::number(i);
    s.code = newCode();
    s.soldAt = QDateTime::currentDateTime().addSecs(-600 + i);
    s.amount = 5000;
    return s;
}

QCoro::Task<> postJson(QString url) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setTransferTimeout(5000);
    std::unique_ptr<QNetworkReply> reply(nam.post(req, QByteArray("{}")));
    co_await reply.get();
}

struct StoreDamage {
    const char* name;
    std::function<QByteArray(const QByteArray&)> apply;
    bool salesKept; // some of the sales can still be read
};

class DamagedStoreAtStartUp : public testing::TestWithParam<StoreDamage> {};

TEST_P(DamagedStoreAtStartUp, TheApplicationComesUpSaysWhatItReadAndTheSalesGoOnce) {
    const StoreDamage& d = GetParam();
    QTemporaryDir home;
    const QString folder = home.filePath(u"data/OVRA/OVRA Zuzoror"_s);
    const QString path = folder + u"/preferences.db"_s;
    QHash<QString, PendingSale> written;
    {
        auto prefs = SettingsPrefs::open(path);
        (void)prefs->setString(u"theme"_s, u"dark"_s);
        for (int i = 0; i < kSales; ++i) {
            const PendingSale s = offlineSale(i);
            written.insert(s.clientId, s);
            (void)prefs->putRecord(Outbox::kSalesKey, s.clientId,
                                   QString::fromUtf8(s.toJson().toJson()));
        }
        run(prefs->flush());
    }
    const QByteArray damaged = d.apply(bytesOf(path));
    writeBytes(path, damaged);
    QTemporaryDir second; // the same damaged store, for the window of this test
    writeBytes(second.filePath(u"preferences.db"_s), damaged);

    // The application itself: it stays up, says it in French, and keeps the file aside.
#ifdef OVRA_APP_EXE
    QProcess app;
    startApplication(app, home);
    ASSERT_TRUE(app.waitForStarted());
    const QString aside = folder + u"/preferences.damaged-1.db"_s;
    QByteArray said;
    EXPECT_TRUE(waitUntil(
        [&] {
            said += app.readAllStandardError();
            return said.contains("Le fichier des préférences de cet appareil était endommagé");
        },
        30000))
        << said.toStdString();
    QTest::qWait(1500);
    EXPECT_EQ(app.state(), QProcess::Running) << said.toStdString();
    stopApplication(app);
    EXPECT_EQ(bytesOf(aside), damaged);
    QSet<QString> kept;
    {
        auto store = SettingsPrefs::open(path);
        EXPECT_FALSE(run(store->checked()).has_value()); // a sound store from then on
        for (const RecordList::Record& r : store->records(Outbox::kSalesKey)) {
            ASSERT_TRUE(written.contains(r.id));
            EXPECT_EQ(r.text, QString::fromUtf8(written[r.id].toJson().toJson()));
            kept.insert(r.id);
        }
    }
    EXPECT_EQ(!kept.isEmpty(), d.salesKept);
#endif

    // The same start-up in this process: the window, the message, then the replay.
    std::shared_ptr<SettingsPrefs> prefs =
        app::openPreferences(second.filePath(u"preferences.db"_s));
    const int recovered = int(prefs->records(Outbox::kSalesKey).size());
    EXPECT_EQ(recovered > 0, d.salesKept);
    EXPECT_LT(recovered, kSales); // the damage did strike
    // The window as main builds it, on the store as start-up opened it.
    Standin& standin = sharedStandin();
    run(postJson(standin.origin() + u"/_standin/reset"_s));
    state::ProviderScope scope(FrameFixture::overrides(standin.baseUrl(), prefs));
    auto window = std::make_unique<app::RootWindow>(scope);
    window->resize(1280, 800);
    window->show();
    app::tellRecoveryOnceChecked(window.get(), *prefs);
    QPointer<QWidget> message;
    ASSERT_TRUE(waitUntil([&] {
        message = window->findChild<QWidget*>(u"recoveryMessage"_s);
        return message && message->isVisible();
    }));
    QTest::qWait(400);
    QStringList paragraphs;
    for (const ui::RichLabel* label : message->findChildren<ui::RichLabel*>())
        paragraphs.append(label->text());
    const QString text = paragraphs.join(u"\n\n"_s);
    EXPECT_GE(paragraphs.size(), 3);
    if (d.salesKept) {
        EXPECT_TRUE(text.contains(u"Récupéré : "_s + QString::number(recovered) + u" vente(s)"_s))
            << text.toStdString();
        EXPECT_EQ(prefs->getString(u"theme"_s), u"dark"_s);
    } else {
        EXPECT_TRUE(text.contains(u"Rien n’a pu en être lu"_s)) << text.toStdString();
    }
    EXPECT_TRUE(text.contains(u"preferences.damaged-1.db"_s));
    EXPECT_TRUE(window->grab().save(
        QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
            .filePath(u"startup-recovery-%1.png"_s.arg(QString::fromLatin1(d.name)))));
    QTest::mouseClick(window->findChild<ui::Button*>(u"recoverySeen"_s), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !message || !message->isVisible(); }, 10000));

    const qint64 since = standin.lastRequest();
    ASSERT_TRUE(waitUntil(
        [&] { return qobject_cast<features::LoginScreen*>(window->currentPage()) != nullptr; }));
    run(scope.notifier(sessionProvider)
            ->login(agents::guichetOpen.matricule, agents::guichetOpen.pin));
    ASSERT_TRUE(
        waitUntil([&] { return std::holds_alternative<SignedIn>(scope.read(sessionProvider)); }));
    auto outbox = scope.notifier(outboxProvider);
    run(outbox->loaded()); // read once someone needs it: the banner of the signed-in shell
    EXPECT_EQ(scope.read(outboxProvider).sales.size(), recovered);
    if (!scope.read(outboxProvider).syncing)
        run(outbox->sync());
    ASSERT_TRUE(waitUntil([&] { return scope.read(outboxProvider).sales.isEmpty(); }, 30000));
    EXPECT_EQ(run(outbox->sync()), 0);
    QHash<QString, int> posts; // by idempotency key
    for (const QJsonObject& r : standin.requestsSince(since))
        if (r[u"method"_s] == u"POST"_s && r[u"path"_s] == u"/v1/ops/sales"_s) {
            EXPECT_EQ(r[u"status"_s].toInt(), 201);
            ++posts[r[u"idempotencyKey"_s].toString()];
        }
    EXPECT_EQ(posts.size(), recovered);
    for (const RecordList::Record& r : prefs->records(Outbox::kSalesKey))
        ADD_FAILURE() << "still queued: " << r.id.toStdString();
    for (auto it = posts.cbegin(); it != posts.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

// The page of the file holding the 10th sale, overwritten: the others are still there.
QByteArray damagePageOfOneSale(const QByteArray& b) {
    QByteArray out = b;
    for (qsizetype at = kPage; at + kPage <= b.size(); at += kPage) {
        const QByteArray page = b.mid(at, kPage);
        if (!page.contains("Passager hors ligne 10\""))
            continue;
        QRandomGenerator rng(7);
        for (int i = 0; i < kPage; ++i)
            out[at + i] = char(rng.bounded(256));
        break;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Startup, DamagedStoreAtStartUp,
    testing::Values(StoreDamage{"truncatedTo100Bytes",
                                [](const QByteArray& b) { return b.left(100); }, false},
                    StoreDamage{"randomBytes",
                                [](const QByteArray& b) {
                                    QByteArray out(b.size(), '\0');
                                    QRandomGenerator rng(3);
                                    for (char& c : out)
                                        c = char(rng.bounded(256));
                                    return out;
                                },
                                false},
                    StoreDamage{"queueRowsPartlyDamaged", damagePageOfOneSale, true}),
    [](const testing::TestParamInfo<StoreDamage>& info) { return std::string(info.param.name); });

} // namespace
