// The outbox's replay against the stand-in: a ticket code the server already has, the reloads
// a run causes, and a run that outlives its scope.

#include "core/identifiers.h"
#include "core/offline/outbox.h"
#include "core/ticket_providers.h"
#include "support/armed.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A sale recorded offline on the demo day's loading departure dep-03 (seats from 36 are free).
PendingSale offlineSale(const QString& seat, const QString& passenger) {
    PendingSale s;
    s.clientId = newClientId();
    s.key = newKey();
    s.departureId = u"dep-03"_s;
    s.departureTitle = u"Départ 3"_s;
    s.seat = seat;
    s.destination = u"Daloa"_s;
    s.passengerName = passenger;
    s.code = newCode();
    s.soldAt = QDateTime::currentDateTime().addSecs(-60);
    s.amount = 5000;
    return s;
}

QJsonObject bodyOf(const QJsonValue& call) {
    return QJsonDocument::fromJson(call[u"body"_s].toString().toUtf8()).object();
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

const QString kSales = u"/v1/ops/sales"_s;
const QString kCodeTaken = u"Ce code de ticket existe déjà."_s;

struct CodeCase {
    const char* name;
    // What the stand-in is told first: the sale's code is held elsewhere, or the next sales
    // are refused with this status, code and title this many times.
    bool takeCode;
    int status;
    QString code;
    QString title;
    int times;
    // What follows.
    int posts;
    bool sent;
    bool renewed;
};

class TicketCodeTaken : public ::testing::TestWithParam<CodeCase> {};

// Only a refusal of the code itself sends the sale again, under a new code and a new key (and
// its own client identifier, so a lost answer is still recognised); once, not in a loop. The
// renewed sale is on disk before it goes, and the agent is told the new code with the ticket.
TEST_P(TicketCodeTaken, ASaleRefusedForItsCodeAloneGoesOnceMoreUnderANewOne) {
    const CodeCase& c = GetParam();
    Office office(u"ADJ-G02"_s, u"2581"_s);
    const PendingSale sale = offlineSale(u"46"_s, u"Aya Koné"_s);
    if (c.takeCode)
        office.control(u"/_standin/take-code"_s, compact({{u"code"_s, sale.code}}));
    else
        office.control(u"/_standin/refuse"_s, compact({{u"method"_s, u"POST"_s},
                                                       {u"path"_s, kSales},
                                                       {u"status"_s, c.status},
                                                       {u"code"_s, c.code},
                                                       {u"title"_s, c.title},
                                                       {u"times"_s, c.times}}));
    const qint64 salesBefore = office.standinState()[u"sales"_s].toInteger();
    office.mark();
    auto outbox = office.outbox();
    run(outbox->add(sale));
    const int sent = run(outbox->sync());

    const QJsonArray posts = callsSinceMark(office, u"POST"_s, kSales);
    ASSERT_EQ(posts.size(), c.posts);
    EXPECT_EQ(bodyOf(posts[0])[u"code"_s].toString(), sale.code);
    EXPECT_EQ(posts[0][u"idempotencyKey"_s].toString(), sale.key);
    QString newCode = sale.code;
    if (c.renewed) {
        const QJsonObject again = bodyOf(posts[1]);
        newCode = again[u"code"_s].toString();
        EXPECT_NE(newCode, sale.code);
        EXPECT_TRUE(newCode.startsWith(u"KEL-"_s));
        EXPECT_NE(posts[1][u"idempotencyKey"_s].toString(), sale.key);
        EXPECT_EQ(again[u"clientId"_s].toString(), sale.clientId);
        EXPECT_EQ(again[u"passengerName"_s].toString(), sale.passengerName);
    }

    const OutboxState after = office.scope.read(outboxProvider);
    EXPECT_EQ(sent, c.sent ? 1 : 0);
    EXPECT_EQ(office.standinState()[u"sales"_s].toInteger(), salesBefore + (c.sent ? 1 : 0));
    if (c.sent) {
        EXPECT_TRUE(after.sales.isEmpty());
        ASSERT_EQ(after.recoded.size(), 1);
        EXPECT_EQ(after.recoded[0].from, sale.code);
        EXPECT_EQ(after.recoded[0].to, newCode);
        EXPECT_EQ(after.recoded[0].passenger, u"Aya Koné"_s);
        ASSERT_TRUE(after.recoded[0].receipt);
        EXPECT_EQ(after.recoded[0].receipt->code, newCode);
        EXPECT_EQ(after.recoded[0].receipt->seat, u"46"_s);
        EXPECT_TRUE(office.scope.read(outboxProvider).sales.isEmpty());
        EXPECT_TRUE(office.outbox()->clearMoved().recoded.isEmpty());
    } else {
        // Refused for good: kept with the server's reason, under the code it went with last.
        ASSERT_EQ(after.sales.size(), 1);
        EXPECT_EQ(after.sales[0].error, c.title);
        EXPECT_EQ(after.sales[0].code, newCode);
        EXPECT_TRUE(after.recoded.isEmpty());
        run(office.prefs->flush());
        const QList<RecordList::Record> stored = office.prefs->records(Outbox::kSalesKey);
        ASSERT_EQ(stored.size(), 1);
        const PendingSale kept =
            PendingSale::fromJson(QJsonDocument::fromJson(stored[0].text.toUtf8()).object());
        EXPECT_EQ(kept.code, newCode);
        EXPECT_EQ(kept.key == sale.key, !c.renewed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outbox, TicketCodeTaken,
    ::testing::Values(CodeCase{"heldByAnotherSale", true, 0, {}, {}, 0, 2, true, true},
                      CodeCase{"saidInWordsOnly", false, 409, u"CONFLICT"_s, kCodeTaken, 1, 2, true,
                               true},
                      CodeCase{"refusedAgainStaysRefused", false, 409, u"TICKET_CODE_TAKEN"_s,
                               kCodeTaken, 2, 2, false, true},
                      CodeCase{"anotherRefusalIsNotRetried", false, 409, u"DEPARTURE_FULL"_s,
                               u"Ce départ est complet."_s, 1, 1, false, false}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

// The departure data follow the queue, but a run reads them once, when it ends, not once per
// sale it sent and once more for its end.
TEST(OutboxAgainstStandin, ARunReadsTheDeparturesTheDepartureAndItsSeatsOnce) {
    Office office(u"ADJ-G02"_s, u"2581"_s);
    QObject owner;
    auto watch = [&](const auto& provider) {
        office.scope.watch(&owner, provider, [](const auto&) {});
    };
    watch(departuresProvider);
    watch(departureProvider(u"dep-03"_s));
    watch(seatMapProvider(u"dep-03"_s));
    auto settled = [&] {
        return !office.scope.read(departuresProvider).isLoading() &&
               !office.scope.read(departureProvider(u"dep-03"_s)).isLoading() &&
               !office.scope.read(seatMapProvider(u"dep-03"_s)).isLoading();
    };
    ASSERT_TRUE(waitUntil(settled));

    // Three sales stored by an earlier start, loaded by the outbox.
    const QString agent = office.scope.read(agentProvider).id;
    for (const QString& seat : {u"47"_s, u"48"_s, u"49"_s}) {
        PendingSale s = offlineSale(seat, u"Passager "_s + seat);
        s.agentId = agent;
        run(office.prefs->putRecord(Outbox::kSalesKey, s.clientId,
                                    QString::fromUtf8(s.toJson().toJson())));
    }
    office.scope.invalidate(outboxProvider);
    run(office.outbox()->loaded());
    ASSERT_EQ(office.scope.read(outboxProvider).sales.size(), 3);
    ASSERT_TRUE(waitUntil(settled));
    drainEvents();
    office.mark();

    EXPECT_EQ(run(office.outbox()->sync()), 3);
    ASSERT_TRUE(waitUntil(settled));
    drainEvents();
    EXPECT_EQ(callsSinceMark(office, u"GET"_s, u"/v1/ops/departures"_s).size(), 1);
    EXPECT_EQ(callsSinceMark(office, u"GET"_s, u"/v1/ops/departures/dep-03"_s).size(), 1);
    EXPECT_EQ(callsSinceMark(office, u"GET"_s, u"/v1/ops/departures/dep-03/seats"_s).size(), 1);
    // What was read holds the sales, now the server's: nothing is queued any more.
    ASSERT_TRUE(office.scope.read(outboxProvider).sales.isEmpty());
    const SeatMap map = office.scope.read(seatMapProvider(u"dep-03"_s)).value();
    EXPECT_FALSE(map.seats.find(u"48"_s)->isFree());
}

QCoro::Task<QJsonArray> journal(QString origin) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(origin + u"/_standin/requests"_s)};
    req.setTransferTimeout(3000);
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    co_await reply.get();
    co_return QJsonDocument::fromJson(reply->readAll()).object()[u"requests"_s].toArray();
}

// The scope ends (the application closes) while a sale's answer is on its way: the run that
// resumes sends nothing more, writes nothing and reloads nothing.
TEST(OutboxAgainstStandin, ARunWhoseScopeEndsWhileACallWaitsTouchesNothingAfterIt) {
    Standin server({u"--authorize-all-devices"_s});
    auto office = std::make_unique<Office>(
        OfficeOptions{.matricule = u"ADJ-G02"_s, .pin = u"2581"_s, .server = &server});
    auto outbox = office->outbox();
    const std::shared_ptr<SettingsPrefs> prefs = office->prefs;
    run(outbox->add(offlineSale(u"50"_s, u"Premier"_s)));
    run(outbox->add(offlineSale(u"51"_s, u"Second"_s)));
    run(prefs->flush());
    arm(*office, u"POST"_s, kSales, u"slow"_s, {{u"holdMs"_s, 1500}});
    office->mark();

    auto replay = outbox->sync();
    ASSERT_TRUE(waitUntil([&] { return callsSinceMark(*office, u"POST"_s, kSales).size() == 1; }));
    office.reset();

    EXPECT_EQ(run(std::move(replay)), 0);
    QTest::qWait(300);
    int posts = 0;
    for (const auto& call : run(journal(server.origin())))
        posts += call[u"method"_s] == u"POST"_s && call[u"path"_s] == kSales;
    EXPECT_EQ(posts, 1) << "the second sale waits for the next start";
    run(prefs->flush());
    EXPECT_EQ(prefs->records(Outbox::kSalesKey).size(), 2)
        << "the first one is replayed at the next start, which the server recognises";
}

} // namespace
