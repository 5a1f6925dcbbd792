// The application started on a damaged preferences store, as an agent starts it: it comes up,
// says in French what it read back and what it could not, keeps the damaged file and its log
// aside as they were found, and the sales its sheet counts go to the server once each at the
// next replay, none of those the server had already accepted.

#include "app/startup.h"
#include "core/offline/outbox.h"
#include "core/platform/prefs.h"
#include "core/platform/prefs_salvage_pages.h"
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
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSales = 14; // seats 36 to 49 of dep-03, all free

// A sale recorded offline on the demo day's loading departure dep-03 (seats from 36 are free).
PendingSale offlineSale(int i) {
    PendingSale s;
    s.clientId = newClientId();
    s.key = newKey();
    s.departureId = u"dep-03"_s;
    s.departureTitle = u"Départ 3"_s;
    s.seat = QString::number(36 + i % kSales);
    s.destination = u"Daloa"_s;
    s.passengerName = u"Passager hors ligne "_s + QString::number(i);
    s.code = newCode();
    s.soldAt = QDateTime::currentDateTime().addSecs(-600 + i);
    s.amount = 5000;
    return s;
}

QString recordOf(const PendingSale& s) {
    return QString::fromUtf8(s.toJson().toJson());
}

QCoro::Task<> postJson(QString url) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setTransferTimeout(5000);
    std::unique_ptr<QNetworkReply> reply(nam.post(req, QByteArray("{}")));
    co_await reply.get();
}

// The files the application finds: its store's file and, when there is one, its log.
struct Found {
    QByteArray file;
    QByteArray log;
};

// What the application left: its settings and device number, `queued` sales waiting and,
// queued before them, `accepted` sales that the server took and the outbox removed one by one.
struct Left {
    QByteArray file;
    QSet<QString> accepted; // their idempotency keys
};

Left storeLeft(int queued, int accepted = 0) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"preferences.db"_s);
    Left out;
    auto prefs = SettingsPrefs::open(path);
    (void)prefs->setString(u"theme"_s, u"dark"_s);
    (void)prefs->setString(u"device_id"_s, u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
    QList<PendingSale> sent;
    for (int i = 0; i < accepted + queued; ++i) {
        const PendingSale s = offlineSale(i);
        (void)prefs->putRecord(Outbox::kSalesKey, s.clientId, recordOf(s));
        if (i < accepted)
            sent.append(s);
    }
    run(prefs->flush());
    for (const PendingSale& s : sent) {
        run(prefs->removeRecord(Outbox::kSalesKey, s.clientId));
        out.accepted.insert(s.key);
    }
    prefs.reset();
    out.file = bytesOf(path);
    return out;
}

void noise(QByteArray& bytes, qsizetype from, qsizetype size, quint32 seed) {
    QRandomGenerator rng(seed);
    for (qsizetype i = from; i < std::min(bytes.size(), from + size); ++i)
        bytes[i] = char(rng.bounded(256));
}

// The page of the file holding `text`, overwritten: the others are still there.
QByteArray damagePageHolding(const QByteArray& b, const QByteArray& text) {
    QByteArray out = b;
    for (qsizetype at = kPage; at + kPage <= b.size(); at += kPage)
        if (b.mid(at, kPage).contains(text)) {
            noise(out, at, kPage, 7);
            break;
        }
    return out;
}

// The root page of `table` in the store's file.
qsizetype rootPage(const QByteArray& file, const QString& table) {
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"copy.db"_s), file);
    qsizetype page = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"schema"_s);
        db.setDatabaseName(dir.filePath(u"copy.db"_s));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(u"SELECT rootpage FROM sqlite_schema WHERE name = '%1'"_s.arg(table)) &&
                q.next())
                page = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(u"schema"_s);
    return page;
}

Found inputFolder(const QString& name) {
    return Found{bytesOf(storeDamage(name + u"/preferences.db"_s)),
                 bytesOf(storeDamage(name + u"/preferences.db-wal"_s))};
}

struct StartCase {
    const char* name;
    // What the application finds; the keys of the sales the server had accepted go to
    // `accepted`.
    std::function<Found(QSet<QString>& accepted)> found;
    int waiting; // sales read back that wait to be sent; -1: some of those written, not all
    int refused = 0;
    bool deviceKept = false;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

void layOut(const QString& folder, const Found& found) {
    QDir().mkpath(folder);
    writeBytes(folder + u"/preferences.db"_s, found.file);
    if (!found.log.isNull())
        writeBytes(folder + u"/preferences.db-wal"_s, found.log);
}

// The copies kept aside are the files as found.
void expectKeptAsFound(const QString& folder, const Found& found) {
    EXPECT_EQ(bytesOf(folder + u"/preferences.damaged-1.db"_s), found.file);
    if (!found.log.isNull()) {
        EXPECT_EQ(bytesOf(folder + u"/preferences.damaged-1.db-wal"_s), found.log);
    }
}

class DamagedStoreAtStartUp : public testing::TestWithParam<StartCase> {};

TEST_P(DamagedStoreAtStartUp, TheApplicationComesUpSaysWhatItReadAndTheSalesGoOnce) {
    const StartCase& c = GetParam();
    QSet<QString> accepted;
    const Found found = c.found(accepted);
    QTemporaryDir home;
    const QString folder = home.filePath(u"data/OVRA/OVRA Zuzoror"_s);
    layOut(folder, found);
    QTemporaryDir second; // the same files, for the start-up in this process
    layOut(second.path(), found);

    // The application itself, running while the same start-up goes on in this process.
#ifdef OVRA_APP_EXE
    QProcess app;
    startApplication(app, home);
    ASSERT_TRUE(app.waitForStarted());
#endif

    // The start-up as main runs it: the store, the window, the sheet, then the replay.
    std::shared_ptr<SettingsPrefs> prefs =
        app::openPreferences(second.filePath(u"preferences.db"_s));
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
    expectKeptAsFound(second.path(), found); // by the time the store was checked whole
    QStringList paragraphs;
    for (const ui::RichLabel* label : message->findChildren<ui::RichLabel*>())
        paragraphs.append(label->text());
    const QString text = paragraphs.join(u"\n\n"_s);
    EXPECT_GE(paragraphs.size(), 3);
    // What the sheet says it read back and will send.
    const QRegularExpressionMatch figure =
        QRegularExpression(u"Récupéré : (\\d+) vente\\(s\\)"_s).match(text);
    const int said = figure.hasMatch() ? figure.captured(1).toInt() : 0;
    if (c.waiting >= 0) {
        EXPECT_EQ(said, c.waiting) << text.toStdString();
    } else {
        EXPECT_TRUE(said > 0 && said < kSales) << text.toStdString();
    }
    if (c.waiting == 0 && c.refused == 0 && !c.deviceKept) {
        EXPECT_TRUE(text.contains(u"Rien n’a pu en être lu"_s)) << text.toStdString();
    }
    EXPECT_EQ(text.contains(u"Le numéro de cet appareil n’a pas pu être lu"_s), !c.deviceKept);
    if (c.deviceKept) {
        EXPECT_EQ(prefs->getString(u"device_id"_s), u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01"_s);
    }
    EXPECT_TRUE(text.contains(u"preferences.damaged-1.db"_s));
    EXPECT_TRUE(window->grab().save(
        QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
            .filePath(u"startup-recovery-%1.png"_s.arg(QString::fromLatin1(c.name)))));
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
    EXPECT_EQ(scope.read(outboxProvider).sales.size(), said + c.refused);
    EXPECT_TRUE(scope.read(outboxProvider).setAside.isEmpty()); // nothing it could not read
    auto posts = [&] {
        QHash<QString, int> out; // by idempotency key
        for (const QJsonObject& r : standin.requestsSince(since))
            if (r[u"method"_s] == u"POST"_s && r[u"path"_s] == u"/v1/ops/sales"_s)
                ++out[r[u"idempotencyKey"_s].toString()];
        return out;
    };
    if (!scope.read(outboxProvider).syncing)
        run(outbox->sync());
    ASSERT_TRUE(waitUntil(
        [&] {
            return !scope.read(outboxProvider).syncing && scope.read(outboxProvider).waiting() == 0;
        },
        30000));
    EXPECT_EQ(posts().size(), said); // what the sheet counts is what was sent
    // The refused ones, sent again by the agent from the outbox sheet.
    run(outbox->sync(true));
    const QHash<QString, int> sent = posts();
    EXPECT_EQ(sent.size(), said + c.refused);
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        EXPECT_FALSE(accepted.contains(it.key())) << "accepted before, sent again";
    }
    for (const PendingSale& s : scope.read(outboxProvider).sales)
        ADD_FAILURE() << "still queued: " << s.clientId.toStdString() << " "
                      << s.error.value_or(QString()).toStdString();

        // The application itself: it stayed up all along, said the same in French, and kept the
        // files aside as found; its new store is a sound one with the same queue.
#ifdef OVRA_APP_EXE
    QByteArray told;
    EXPECT_TRUE(waitUntil(
        [&] {
            told += app.readAllStandardError();
            return told.contains(text.toUtf8());
        },
        30000))
        << told.toStdString();
    EXPECT_EQ(app.state(), QProcess::Running) << told.toStdString();
    stopApplication(app);
    expectKeptAsFound(folder, found);
    auto store = SettingsPrefs::open(folder + u"/preferences.db"_s);
    EXPECT_FALSE(run(store->checked()).has_value());
    EXPECT_EQ(store->records(Outbox::kSalesKey).size(), said + c.refused);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Startup, DamagedStoreAtStartUp,
    testing::Values(
        StartCase{"truncatedTo100Bytes",
                  [](QSet<QString>&) {
                      return Found{storeLeft(kSales).file.left(100), {}};
                  },
                  0},
        // The second half of the file lost, the queue's pages with it: the device's number, in
        // the first half, is read back.
        StartCase{"truncatedToHalf",
                  [](QSet<QString>&) {
                      const QByteArray b = storeLeft(kSales).file;
                      return Found{b.left(b.size() / 2), {}};
                  },
                  0, 0, true},
        StartCase{"randomBytes",
                  [](QSet<QString>&) {
                      QByteArray b = storeLeft(kSales).file;
                      noise(b, 0, b.size(), 3);
                      return Found{b, {}};
                  },
                  0},
        StartCase{"queueRowsPartlyDamaged",
                  [](QSet<QString>&) {
                      return Found{
                          damagePageHolding(storeLeft(kSales).file, "Passager hors ligne 10\""),
                          {}};
                  },
                  -1, 0, true},
        // Sixty sales the server accepted, six waiting; the file's header damaged, then its
        // whole first page (the schema: the pages are read by the shape of their rows).
        StartCase{"acceptedSalesHeaderDamaged",
                  [](QSet<QString>& accepted) {
                      Left left = storeLeft(6, 60);
                      accepted = left.accepted;
                      noise(left.file, 0, 100, 5);
                      return Found{left.file, {}};
                  },
                  6, 0, true},
        StartCase{"acceptedSalesFirstPageLost",
                  [](QSet<QString>& accepted) {
                      Left left = storeLeft(6, 60);
                      accepted = left.accepted;
                      noise(left.file, 0, kPage, 6);
                      return Found{left.file, {}};
                  },
                  6, 0, true},
        // Three sales; a page of the store's own damaged, and the first sale's record
        // readable by SQLite but no JSON any more: two are read back, and two sent.
        StartCase{"queueRecordGarbled",
                  [](QSet<QString>&) {
                      QByteArray b = storeLeft(3).file;
                      const qsizetype at = b.indexOf("{\"clientId\"");
                      if (at >= 0)
                          b[at] = '[';
                      const qsizetype page = rootPage(b, u"written"_s);
                      if (page > 1)
                          noise(b, (page - 1) * kPage, kPage, 9);
                      return Found{b, {}};
                  },
                  2, 0, true},
        StartCase{"emptyStoreWithLog",
                  [](QSet<QString>&) { return inputFolder(u"empty-store-with-log"_s); }, 5, 1},
        StartCase{"twoPagesWithLog",
                  [](QSet<QString>&) { return inputFolder(u"two-pages-with-log"_s); }, 0},
        StartCase{"logFrameBeyondTheEnd",
                  [](QSet<QString>&) {
                      // One byte of options, two of the file's length, the file, the log.
                      const QByteArray blob = bytesOf(storeDamage(u"log-frame-beyond-end.bin"_s));
                      const int size = (uchar(blob[1]) << 8) | uchar(blob[2]);
                      return Found{blob.mid(3, size), blob.mid(3 + size)};
                  },
                  0}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

} // namespace
