// A server that answers 500, hangs past the time-out, drops the connection, refuses or
// accepts, in random order over many runs: nothing queued is lost, every item keeps its own
// key and body, and none is accepted twice.

#include "outbox_fixture.h"

#include <map>
#include <set>

#include <QMutex>
#include <QRandomGenerator>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The server's side: what it accepted, by client identifier, and what each call carried.
struct Ledger {
    QMutex mutex;
    QRandomGenerator random{4242};
    std::map<QString, int> accepted;
    std::map<QString, std::set<QByteArray>> keys;
    std::map<QString, std::set<QByteArray>> bodies;

    StubReply answer(const RecordedRequest& r, const QByteArray& success) {
        QMutexLocker lock(&mutex);
        const QString client = QString::fromUtf8(bodyMember(r, "clientId"));
        keys[client].insert(r.header("Idempotency-Key"));
        bodies[client].insert(r.body);
        const int draw = int(random.bounded(100));
        if (draw < 20)
            return StubReply::error(500, "INTERNAL_ERROR", "Erreur interne");
        if (draw < 32)
            return StubReply::hang();
        if (draw < 42)
            return StubReply::drop();
        if (draw < 55)
            return StubReply::error(409, "SEAT_UNAVAILABLE", "Place prise");
        ++accepted[client];
        return StubReply::json(201, success.isEmpty() ? receiptFor(r.body) : success);
    }
};

class FaultMixTest : public OutboxFixture {
protected:
    // Calls that hang are given up quickly.
    ApiConfig quick() const {
        ApiConfig c = config();
        c.connectTimeout = std::chrono::milliseconds(300);
        c.receiveTimeout = std::chrono::milliseconds(300);
        return c;
    }
};

TEST_F(FaultMixTest, NothingIsLostOrSentTwiceUnderAnotherKey) {
    auto ledger = std::make_shared<Ledger>();
    server.route("POST", u"/ops/sales"_s,
                 [ledger](const RecordedRequest& r) { return ledger->answer(r, {}); });
    server.route("POST", u"/ops/cargo"_s,
                 [ledger](const RecordedRequest& r) { return ledger->answer(r, kCargoJson); });
    // This scope's client gives up on a hanging call at once.
    state::ProviderScope quickScope(
        {prefsProvider.overrideWithValue(prefs),
         tokenStoreProvider.overrideWithValue(std::make_shared<TokenStore>(secrets)),
         apiConfigProvider.overrideWithValue(quick())});
    storeTokens(u"acc"_s, u"ref"_s);
    ASSERT_TRUE(waitUntil(
        [&] { return std::holds_alternative<SignedIn>(quickScope.read(sessionProvider)); }));
    auto outbox = quickScope.notifier(outboxProvider);

    QSet<QString> queued;
    for (int i = 0; i < 30; ++i) {
        PendingSale s = queuedSale(QString::number(i + 1), u"P"_s + QString::number(i));
        queued.insert(s.clientId);
        run(outbox->add(s));
    }
    for (int i = 0; i < 10; ++i) {
        PendingCargo c = queuedCargo(u"Colis "_s + QString::number(i));
        queued.insert(c.clientId);
        run(outbox->addCargo(c));
    }

    int rounds = 0;
    while (!quickScope.read(outboxProvider).isEmpty() && rounds < 400) {
        ++rounds;
        ASSERT_TRUE(waitUntil([&] { return !quickScope.read(outboxProvider).syncing; }, 20000));
        // Refused items go again when the agent asks; some runs do, some do not.
        run(outbox->sync(rounds % 2 == 0), 60000);
        const OutboxState now = quickScope.read(outboxProvider);
        // Everything not accepted yet is still queued, on the device and in its stored copy.
        QSet<QString> left;
        for (const PendingSale& s : now.sales)
            left.insert(s.clientId);
        for (const PendingCargo& c : now.cargo)
            left.insert(c.clientId);
        QMutexLocker lock(&ledger->mutex);
        for (const QString& id : queued)
            ASSERT_TRUE(ledger->accepted.count(id) || left.contains(id)) << id.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !quickScope.read(outboxProvider).syncing; }, 20000));
    EXPECT_TRUE(quickScope.read(outboxProvider).isEmpty()) << rounds << " runs";
    EXPECT_EQ(prefs->getString(Outbox::kSalesKey), u"[]"_s);
    EXPECT_EQ(prefs->getString(Outbox::kCargoKey), u"[]"_s);

    QMutexLocker lock(&ledger->mutex);
    for (const QString& id : queued) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(ledger->accepted[id], 1);
        EXPECT_EQ(ledger->keys[id].size(), 1u); // the sale's own key (none for hold items)
        EXPECT_EQ(ledger->bodies[id].size(), 1u);
    }
}

} // namespace
