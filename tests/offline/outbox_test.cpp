// The outbox against the loopback stub server: queueing and its stored copy, the replay run,
// refusals, moved seats, the online flag and the tick.

#include "core/api/transfer.h"
#include "core/platform/prefs.h"
#include "outbox_fixture.h"

#include <QJsonArray>
#include <QSet>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Drives the outbox with real preference files and real HTTP requests to a stub server, then
// compares the published state, the stored queue and the requests the server received. A typical
// test signs in, scripts the server's routes, queues items through the fixture's helpers, starts a
// run with sync() or tick(), and reads the results back. Queues, routes and recorded requests
// belong to the fixture and outlive a pass of a case loop, so the loops that share them end with
// empty queues and clear the requests before counting. Tests about loading stored data build their
// own preferences and provider scope instead, which stands for a fresh start of the program.
class OutboxTest : public OutboxFixture {};

// The order of write and publication is checked from inside a state listener, because once add()
// has returned both have happened and their order can no longer be seen.
TEST_F(OutboxTest, QueuedSaleIsOnDiskBeforeTheStateShowsItAndTurnsTheFlagOffline) {
    signIn();
    ASSERT_TRUE(state().online);
    std::vector<std::pair<int, bool>> seen; // (sales stored on disk, online) at each change
    scope.listen(
        &owner, outboxProvider, [&](const std::optional<OutboxState>&, const OutboxState& next) {
            // The file is opened anew by its path instead of asking prefs, so the count comes from
            // what was stored and not from a value the outbox's own instance may hold.
            auto reread = SettingsPrefs::open(prefs->path());
            const auto text = reread->getString(Outbox::kSalesKey);
            // A missing key counts as 0, so a state published too early fails the comparison below
            // as 0 against 1 instead of dereferencing an empty optional.
            seen.emplace_back(text ? int(json::parseArray(text->toUtf8()).size()) : 0, next.online);
            EXPECT_EQ(seen.back().first, next.sales.size());
        });
    PendingSale sale = queuedSale(u"12"_s, u"Awa Traoré"_s);
    add(sale);
    ASSERT_EQ(state().sales.size(), 1);
    EXPECT_FALSE(state().online);
    // Fatal on purpose: the next lines index both entries. One add() publishes twice, first for
    // the queued sale and then for the flag.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1, true)); // published once written, still online
    EXPECT_EQ(seen[1], std::make_pair(1, false));

    // Stamped with the agent who recorded it; the stored copy reads back the same.
    PendingSale expected = sale;
    expected.agentId = u"ag_42"_s;
    expected.agentLabel = u"Kouamé Aya (GUI-0042)"_s; // named for the other agents
    EXPECT_EQ(state().sales[0], expected);
    const QJsonArray stored = json::parseArray(prefs->getString(Outbox::kSalesKey)->toUtf8());
    // Comparing whole objects after fromJson also covers the two agent fields, so a member left
    // out of the stored form fails here.
    EXPECT_EQ(PendingSale::fromJson(stored[0].toObject()), expected);
}

// One plain sale, one refused sale and one hold item are queued, then loaded by a second scope.
// Adding left the first scope offline, so the online flag seen after loading shows that it starts
// afresh and is not restored.
TEST_F(OutboxTest, QueuesComeBackAfterARestartWithTheFlagsReset) {
    signIn();
    add(queuedSale(u"3"_s, u"A"_s));
    PendingSale refusedSale = queuedSale(u"4"_s, u"B"_s);
    refusedSale.error = u"Refusé"_s;
    add(refusedSale);
    addCargo(queuedCargo(u"Valise"_s));

    // The second scope shares nothing with the first but the path of the file, so whatever it
    // shows was read from storage.
    state::ProviderScope restarted(
        {prefsProvider.overrideWithValue(SettingsPrefs::open(prefs->path())),
         apiConfigProvider.overrideWithValue(config())});
    const OutboxState loaded = loadedState(restarted);
    EXPECT_EQ(loaded.sales, state().sales);
    EXPECT_EQ(loaded.cargo, state().cargo);
    EXPECT_TRUE(loaded.online);
    EXPECT_FALSE(loaded.syncing);
    // The plain sale and the hold item make 2. The sale with an error counts as refused and not as
    // waiting, so its reason must have survived storage too.
    EXPECT_EQ(loaded.waiting(), 2);
    EXPECT_EQ(loaded.refused(), 1);
}

// Loading goes element by element: one bad element costs itself, not its neighbours. The whole
// original text is still kept under another key, so what could not be read is not lost.
TEST_F(OutboxTest, UnreadableStoredQueueKeepsTheReadableItemsAndSetsTheTextAside) {
    const QString good = QString::fromUtf8(queuedSale(u"5"_s, u"Awa"_s).toJson().toJson());
    struct Case {
        const char* name;
        QString stored;
        int loaded;
    };
    // The last case holds three elements: a complete sale, an object without the required members
    // and the number 7. The sale alone loads, hence 1; the other two texts yield no array and give
    // 0.
    const Case cases[] = {
        {"not json", u"[{\"clientId\": "_s, 0},
        {"not an array", u"{}"_s, 0},
        {"one element missing its key", u"["_s + good + u",{\"clientId\":\"x\"}, 7]"_s, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir here;
        auto stored = SettingsPrefs::open(here.filePath(u"p.ini"_s));
        // Damaged at two starts: each keeps its own copy, told in the state until seen.
        const QString again = c.stored + u" "_s;
        for (const QString& text : {c.stored, again}) {
            run(stored->setString(Outbox::kSalesKey, text));
            state::ProviderScope s({prefsProvider.overrideWithValue(stored)});
            // The suffix is the next free number: the first start writes _unreadable_1, and the
            // second finds it taken and writes _unreadable_2.
            const QString aside =
                Outbox::kSalesKey + u"_unreadable_"_s + (text == again ? u"2"_s : u"1"_s);
            EXPECT_EQ(loadedState(s).sales.size(), c.loaded);
            EXPECT_EQ(s.read(outboxProvider).setAside, QStringList{aside});
            // One acknowledgement serves both notices: clearMoved() empties the list of texts set
            // aside as well as the moved seats, and returns the resulting state.
            EXPECT_TRUE(s.notifier(outboxProvider)->clearMoved().setAside.isEmpty());
            // The copy is checked after pending events have run and writes have been flushed,
            // since loading may return before its own writes are done.
            drainEvents();
            run(stored->flush());
            EXPECT_EQ(stored->getString(aside), text);
        }
        // Read again after both starts: the second damaged text must not have replaced the first
        // copy.
        EXPECT_EQ(stored->getString(Outbox::kSalesKey + u"_unreadable_1"_s), c.stored);
    }
}

// A queue found as one JSON array is turned into separate records keyed by client identifier. The
// array holds first, second, first; the repeat is dropped, so two records remain in their original
// order.
TEST_F(OutboxTest, AQueueStoredWholeByAnEarlierVersionLoadsOnceAndIsKeptItemByItem) {
    const PendingSale first = queuedSale(u"5"_s, u"Awa"_s);
    const PendingSale second = queuedSale(u"6"_s, u"Koffi"_s);
    auto text = [](const PendingSale& s) { return QString::fromUtf8(s.toJson().toJson()); };
    QTemporaryDir here;
    auto stored = SettingsPrefs::open(here.filePath(u"p.db"_s));
    // As the earlier version wrote it: one array, here with an item stored twice.
    run(stored->setString(Outbox::kSalesKey, u"["_s + text(first) + u","_s + text(second) + u","_s +
                                                 text(first) + u"]"_s));
    {
        // The scope lives in its own block so that the outbox which did the conversion is gone
        // before the records are examined.
        state::ProviderScope s({prefsProvider.overrideWithValue(stored)});
        EXPECT_EQ(loadedState(s).sales, (QList<PendingSale>{first, second}));
        drainEvents();
        run(stored->flush());
    }
    // Fatal, because the record checks below mean nothing if the key still holds a single string.
    ASSERT_TRUE(stored->holdsRecords(Outbox::kSalesKey));
    const QList<RecordList::Record> records = stored->records(Outbox::kSalesKey);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].id, first.clientId);
    EXPECT_EQ(records[1].id, second.clientId);
    EXPECT_EQ(records[1].text, text(second));
    EXPECT_FALSE(stored->getString(Outbox::kSalesKey + u"_unreadable"_s));
    // Gives up this handle before the path is opened again, so the second load starts from the
    // stored file.
    stored.reset();
    // The second load takes the other path, from records instead of an array, and must give the
    // same sales in the same order.
    state::ProviderScope restarted(
        {prefsProvider.overrideWithValue(SettingsPrefs::open(here.filePath(u"p.db"_s)))});
    EXPECT_EQ(loadedState(restarted).sales, (QList<PendingSale>{first, second}));
}

TEST_F(OutboxTest, RunSendsEachSaleWithItsOwnKeysAndTimeOfSaleInQueueOrder) {
    signIn();
    PendingSale first = queuedSale(u"12"_s, u"Awa"_s);
    first.phone = u"0707070707"_s;
    PendingSale second = queuedSale(u"13"_s, u"Koffi"_s);
    second.freeReason = u"Enfant"_s;
    second.method = PayMethod::wave;
    add(first);
    add(second);

    std::vector<bool> syncing;
    // Registered after both add() calls, so the changes they publish are not recorded. Comparing
    // with the previous state leaves out the updates made during the run that do not touch the
    // syncing flag.
    scope.listen(&owner, outboxProvider,
                 [&](const std::optional<OutboxState>& prev, const OutboxState& next) {
                     if (!prev || prev->syncing != next.syncing)
                         syncing.push_back(next.syncing);
                 });
    EXPECT_EQ(sync(), 2);
    // The flag rises once and falls once for the whole run, not once per sale.
    EXPECT_EQ(syncing, (std::vector<bool>{true, false}));
    EXPECT_TRUE(state().sales.isEmpty());
    // An emptied queue is stored as an empty array and its key stays, so a stale list cannot come
    // back at the next start.
    EXPECT_EQ(prefs->getString(Outbox::kSalesKey), u"[]"_s);

    const auto sent = sales();
    ASSERT_EQ(sent.size(), 2u);
    // The time of sale is sent in UTC, so the expected text is made from the converted instant and
    // does not depend on the machine's time zone.
    const QString soldAt = json::instantText(first.soldAt.toUTC());
    EXPECT_EQ(sent[0].header("Idempotency-Key"), first.key.toUtf8());
    // The body is compared byte for byte, which fixes the member order and also shows what is left
    // out: freeReason is absent when unset, and the agent stamp and the key are not in the body.
    EXPECT_EQ(sent[0].body,
              (u"{\"departureId\":\"dep_1\",\"seat\":\"12\",\"destination\":\"Bouaké\","
               u"\"passengerName\":\"Awa\",\"phone\":\"0707070707\",\"method\":\"CASH\","
               u"\"clientId\":\""_s +
               first.clientId + u"\",\"code\":\""_s + first.code + u"\",\"soldOfflineAt\":\""_s +
               soldAt + u"\"}"_s)
                  .toUtf8());
    EXPECT_EQ(sent[1].header("Idempotency-Key"), second.key.toUtf8());
    EXPECT_EQ(bodyMember(sent[1], "freeReason"), "Enfant");
    EXPECT_EQ(bodyMember(sent[1], "method"), "WAVE");
}

// A refusal moves a sale from waiting to refused but keeps it queued. Each case goes through the
// whole cycle: refused, skipped by the tick, refused again on request with a new reason, then
// accepted.
TEST_F(OutboxTest, RefusalKeepsTheSaleWithTheServersReasonUntilSentAgain) {
    signIn();
    struct Case {
        const char* name;
        StubReply reply;
        QString message;
    };
    // The message is chosen in three steps. A code with its own wording uses that and ignores the
    // server's title, so "Place prise" is not shown; an unknown code falls back to the title;
    // without a title a general text is used.
    const Case cases[] = {
        {"seat taken", StubReply::error(409, "SEAT_UNAVAILABLE", "Place prise"),
         u"Cette place vient d’être prise. Choisissez-en une autre."_s},
        {"code outside the table", StubReply::error(422, "ODD_RULE", "Règle du serveur"),
         u"Règle du serveur"_s},
        {"no title", StubReply::json(422, "{\"code\":\"ODD_RULE\"}"),
         u"Une erreur est survenue. Réessayez."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", u"/ops/sales"_s, c.reply);
        PendingSale sale = queuedSale(u"12"_s, u"Awa"_s);
        add(sale);
        EXPECT_EQ(sync(), 0);
        ASSERT_EQ(state().sales.size(), 1);
        // Apart from the agent stamp, the reason is the only difference allowed. The key, code and
        // client identifier must stay as they were, because the sale is sent again under them.
        PendingSale expected = sale;
        expected.agentId = u"ag_42"_s;
        expected.agentLabel = u"Kouamé Aya (GUI-0042)"_s;
        expected.error = c.message;
        EXPECT_EQ(state().sales[0], expected);
        EXPECT_EQ(state().waiting(), 0);
        EXPECT_EQ(state().refused(), 1);
        // The reason is stored as well, so a restart does not turn a refused sale back into a
        // waiting one.
        EXPECT_EQ(
            PendingSale::fromJson(
                json::parseArray(prefs->getString(Outbox::kSalesKey)->toUtf8())[0].toObject()),
            expected);

        // The tick leaves it alone; "send now" sends it, refused again replaces the reason.
        server.clearRequests();
        run(outbox()->tick());
        EXPECT_TRUE(sales().empty());
        server.route("POST", u"/ops/sales"_s, StubReply::error(409, "ODD", "Autre raison"));
        // With true the run also takes items that carry an error. The result is still 0, since the
        // count covers items the server took and not attempts.
        EXPECT_EQ(sync(true), 0);
        EXPECT_EQ(state().sales[0].error, u"Autre raison"_s);
        server.route("POST", u"/ops/sales"_s, [](const RecordedRequest& r) {
            return StubReply::json(201, receiptFor(r.body));
        });
        EXPECT_EQ(sync(true), 1);
        EXPECT_TRUE(state().sales.isEmpty());
    }
}

// An ended session or a withdrawn device says nothing against the sale: it stays queued,
// unmarked, and goes out once its agent is signed in again.
TEST_F(OutboxTest, AnEndedSessionLeavesTheSaleQueuedForItsAgentsNextSignIn) {
    struct Case {
        const char* name;
        StubReply reply;
    };
    const Case cases[] = {
        {"access refused, renewal refused",
         StubReply::error(401, "AUTH_TOKEN_INVALID", "Jeton d’accès invalide.")},
        {"device withdrawn", StubReply::error(403, "DEVICE_REVOKED", "Poste retiré")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        // The token renewal is refused too. Otherwise a 401 could be cured by renewing and
        // repeating the request, and the session would not end.
        server.route("POST", u"/auth/refresh"_s,
                     StubReply::error(401, "AUTH_REFRESH_INVALID", "Session terminée"));
        server.route("POST", u"/ops/sales"_s, c.reply);
        const PendingSale sale = queuedSale(u"12"_s, u"Awa"_s);
        add(sale);
        // The second sale and the hold item are there to show that the run stops: the answer
        // concerns the session, so the items behind would meet the same one.
        add(queuedSale(u"13"_s, u"Koffi"_s));
        addCargo(queuedCargo(u"Valise"_s));
        server.clearRequests();
        EXPECT_EQ(sync(), 0);
        EXPECT_EQ(sales().size(), 1u); // the run stops at the first
        EXPECT_EQ(server.count("POST", u"/ops/cargo"_s), 0);
        ASSERT_EQ(state().sales.size(), 2);
        EXPECT_FALSE(state().sales[0].error.has_value());
        EXPECT_EQ(state().refused(), 0);
        // Two sales and one hold item, the one already tried included.
        EXPECT_EQ(state().waiting(), 3);

        server.route("POST", u"/ops/sales"_s, [](const RecordedRequest& r) {
            return StubReply::json(201, receiptFor(r.body));
        });
        // The cases may leave the session in different states, so signing in again depends on what
        // the session provider holds now.
        if (!std::holds_alternative<SignedIn>(scope.read(sessionProvider)))
            signIn();
        EXPECT_EQ(sync(), 3);
        EXPECT_TRUE(state().isEmpty());
    }
}

// A connection that drops says nothing about the item but predicts failure for those behind it, so
// the run ends there. With the second of three failing, P0 is sent, P1 gets no answer, P2 and the
// hold item are not tried: 2 sales remain and 3 items wait.
TEST_F(OutboxTest, NetworkFailureEndsTheRunAndKeepsWhatIsLeft) {
    signIn();
    struct Case {
        const char* name;
        int failingSale; // 0-based
        int sent;
    };
    for (const Case& c : {Case{"first of three", 0, 0}, Case{"second of three", 1, 1}}) {
        SCOPED_TRACE(c.name);
        // Passengers are named P0 to P2 so that the stub can pick the failing sale from the
        // request itself, however many times it arrives.
        const QByteArray failing = "P" + QByteArray::number(c.failingSale);
        answerSales([failing](const QByteArray& passenger) -> std::optional<StubReply> {
            if (passenger == failing)
                return StubReply::drop();
            // No reply of its own here leaves the sale to the usual accepting answer, which the
            // count of sent sales relies on.
            return std::nullopt;
        });
        for (int i = 0; i < 3; ++i)
            add(queuedSale(QString::number(i + 1), u"P"_s + QString::number(i)));
        addCargo(queuedCargo(u"Valise"_s));
        server.clearRequests();
        EXPECT_EQ(sync(), c.sent);
        EXPECT_EQ(state().sales.size(), 3 - c.sent);
        EXPECT_EQ(state().cargo.size(), 1);
        EXPECT_FALSE(state().syncing);
        EXPECT_FALSE(state().online);
        EXPECT_EQ(server.count("POST", u"/ops/cargo"_s), 0); // hold items not tried
        EXPECT_EQ(state().waiting(), 4 - c.sent);
        // Empty the queues for the next case.
        server.route("POST", u"/ops/sales"_s, [](const RecordedRequest& r) {
            return StubReply::json(201, receiptFor(r.body));
        });
        // A plain sync() is enough: the item that got no answer carries no error and can be sent
        // again at once.
        sync();
        ASSERT_TRUE(state().isEmpty());
    }
}

// A move is recorded when the receipt names a seat and it differs from the one asked for. Asked
// for 12 and given 14, the sale is listed; given 12, or an empty seat, it is not.
TEST_F(OutboxTest, SeatGivenByTheServerIsListedAsMovedUntilCleared) {
    signIn();
    struct Case {
        const char* name;
        std::optional<QString> answered; // nothing: the seat asked for; "": no seat
        bool moved;
    };
    const Case cases[] = {
        {"another seat", u"14"_s, true},
        {"the same seat", std::nullopt, false},
        {"no seat", u""_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seat is captured by value, so the handler, which the server keeps, does not depend
        // on the loop's variable.
        server.route("POST", u"/ops/sales"_s, [seat = c.answered](const RecordedRequest& r) {
            return StubReply::json(201, receiptFor(r.body, seat));
        });
        add(queuedSale(u"12"_s, u"Awa"_s));
        EXPECT_EQ(sync(), 1);
        const QList<SeatMove> expected =
            c.moved ? QList<SeatMove>{{u"12"_s, u"Awa"_s, u"14"_s}} : QList<SeatMove>{};
        EXPECT_EQ(state().moved, expected);
        // The acknowledgement is checked both in the state it returns and in the state published
        // afterwards.
        EXPECT_TRUE(outbox()->clearMoved().moved.isEmpty());
        EXPECT_TRUE(state().moved.isEmpty());
    }
    // Runs accumulate moves until the agent acknowledges them.
    server.route("POST", u"/ops/sales"_s, [](const RecordedRequest& r) {
        return StubReply::json(201, receiptFor(r.body, u"20"_s));
    });
    add(queuedSale(u"1"_s, u"A"_s));
    sync();
    add(queuedSale(u"2"_s, u"B"_s));
    sync();
    // One move comes from each run, in the order of the runs, so starting a run must not reset the
    // list.
    EXPECT_EQ(state().moved,
              (QList<SeatMove>{{u"1"_s, u"A"_s, u"20"_s}, {u"2"_s, u"B"_s, u"20"_s}}));
}

TEST_F(OutboxTest, SecondRunStartedBeforeTheFirstWaitedReturnsZero) {
    signIn();
    add(queuedSale(u"1"_s, u"A"_s));
    server.route("POST", u"/ops/sales"_s, [](const RecordedRequest& r) {
        auto reply = StubReply::json(201, receiptFor(r.body));
        // The delay keeps the first request in flight while the second run is started.
        reply.delayMs = 100;
        return reply;
    });
    auto box = outbox();
    // The coroutine runs at the call until it first suspends, so the syncing flag is already set
    // when control returns here. That is what lets the second call see a run in progress.
    QCoro::Task<int> first = box->sync(); // runs up to its first wait
    EXPECT_TRUE(state().syncing);
    // The second call gives 0 without joining the first run, so its result does not mean that the
    // queue was empty.
    EXPECT_EQ(run(box->sync()), 0);
    // Finishing the first run must still count its one sale: the refused second call must not
    // disturb it or clear its flag early.
    EXPECT_EQ(run(std::move(first)), 1);
    EXPECT_EQ(server.count("POST", u"/ops/sales"_s), 1);
}

// Queueing the sale turned the flag offline, so an answer to an unrelated call is the change that
// starts the run here.
TEST_F(OutboxTest, AnswerAfterAFailureTurnsTheFlagOnlineAndStartsARun) {
    signIn();
    add(queuedSale(u"1"_s, u"A"_s));
    ASSERT_FALSE(state().online);
    // Any answer of the server (here a refusal of another call) counts.
    server.route("GET", u"/ops/cash"_s, StubReply::error(404, "NO_OPEN_CASH_SESSION", "x"));
    run(repo()->cash());
    EXPECT_TRUE(state().online);
    // Nobody awaits the run started by the flag, so the test polls. Waiting for syncing to fall as
    // well makes sure the run has ended before the requests are counted.
    EXPECT_TRUE(waitUntil([&] { return state().sales.isEmpty() && !state().syncing; }));
    EXPECT_EQ(sales().size(), 1u);
}

TEST_F(OutboxTest, TickProbesTheHealthPathOnlyWhenOfflineWithNothingWaiting) {
    signIn();
    server.route("GET", u"/health"_s, StubReply::drop());
    run(outbox()->tick()); // online, nothing waiting: nothing at all
    EXPECT_EQ(server.count("GET", u"/health"_s), 0);

    // Sets the flag directly, without queueing anything, so that the probe is the one thing the
    // tick has to do.
    outbox()->reachable(false);
    run(outbox()->tick());
    // The number is kept as a baseline because the dropped attempts may vary; the answered probe
    // below must add exactly one to it.
    const int probes = server.count("GET", u"/health"_s);
    // Once by the outbox; Qt itself resends a GET whose connection closed before an answer,
    // once or, now and then, twice.
    EXPECT_GE(probes, 1);
    EXPECT_LE(probes, 3);
    EXPECT_FALSE(state().online); // a failed probe is ignored

    server.route("GET", u"/health"_s, StubReply::json(200, "{}"));
    run(outbox()->tick());
    EXPECT_EQ(server.count("GET", u"/health"_s), probes + 1);
    EXPECT_TRUE(state().online);
    EXPECT_TRUE(sales().empty());
}

// The queue can hold items of several agents on one machine. A run takes those of the signed-in
// agent and those without an agent, and leaves another agent's in place, unmarked.
TEST_F(OutboxTest, OnlyTheSignedInAgentsItemsAreReplayedAndNoneWhileNobodyIs) {
    signIn();
    PendingSale mine = queuedSale(u"1"_s, u"Mine"_s);
    PendingSale theirs = queuedSale(u"2"_s, u"Theirs"_s);
    // Set before queueing: add() must keep an agent that is already there, or this sale would be
    // stamped with the signed-in agent and sent with the rest.
    theirs.agentId = u"ag_7"_s;
    PendingSale older = queuedSale(u"3"_s, u"Stored before agents were recorded"_s);
    add(mine);
    add(theirs);
    // An item stored by an earlier version carries no agent.
    QJsonArray stored = json::parseArray(prefs->getString(Outbox::kSalesKey)->toUtf8());
    QJsonObject legacy = QJsonDocument::fromJson(older.toJson().toJson()).object();
    // Removes the member altogether instead of leaving it empty, so loading has to cope with its
    // absence.
    legacy.remove(u"agentId"_s);
    stored.append(legacy);
    run(prefs->setString(Outbox::kSalesKey, QString::fromUtf8(QJsonDocument(stored).toJson())));
    // The stored text was changed behind the outbox's back, so its provider has to be rebuilt
    // before the extra sale appears in the state.
    scope.invalidate(outboxProvider); // reload from the preferences
    ASSERT_EQ(loadedState(scope).sales.size(), 3);
    EXPECT_EQ(state().sales[2].agentId, std::nullopt);

    signOut();
    // Without a session both ways of starting a run send nothing, even the sale that has no agent.
    EXPECT_EQ(sync(), 0);
    run(outbox()->tick());
    EXPECT_TRUE(sales().empty());

    signIn();
    // Of three queued, the agent's own and the one without an agent go, so 2 are sent and 1 stays.
    EXPECT_EQ(sync(), 2);
    ASSERT_EQ(state().sales.size(), 1);
    EXPECT_EQ(state().sales[0].passengerName, u"Theirs"_s);
    EXPECT_FALSE(state().sales[0].error); // still waiting for its own agent
    const auto sent = sales();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(bodyMember(sent[0], "passengerName"), "Mine");
    EXPECT_EQ(bodyMember(sent[1], "passengerName"), "Stored before agents were recorded");
}

// An accepted answer that is not a receipt (another shape, none at all) still says the server
// took the sale: the item is sent, and the run goes on with the next ones.
TEST_F(OutboxTest, AcceptedSaleWhoseAnswerCannotBeReadIsSentAndTheRunGoesOn) {
    signIn();
    struct Case {
        const char* name;
        StubReply reply;
    };
    StubReply text = StubReply::json(200, "OK");
    text.contentType = "text/plain";
    // Each reply has a success status, and that decides the outcome. Keeping the item because its
    // receipt is unreadable would send a sale the server already has.
    const Case cases[] = {
        {"no required keys", StubReply::json(201, "{\"code\":\"KEL-22222\"}")},
        {"a word of text", text},
        {"no body", StubReply::json(204, "")},
        {"an empty list", StubReply::json(201, "[]")},
        {"an empty object", StubReply::json(200, "{}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        answerSales([&c](const QByteArray& passenger) -> std::optional<StubReply> {
            // The odd reply is given to the first sale alone; the next gets a normal receipt,
            // which shows that the run went on past the first.
            if (passenger != "A")
                return std::nullopt;
            return c.reply;
        });
        server.route("POST", u"/ops/cargo"_s, c.reply);
        const PendingSale unreadable = queuedSale(u"1"_s, u"A"_s);
        add(unreadable);
        add(queuedSale(u"2"_s, u"B"_s));
        addCargo(queuedCargo(u"Valise"_s));
        // Both sales and the hold item count as sent, though two of the three answers hold no
        // usable receipt.
        EXPECT_EQ(sync(), 3);
        EXPECT_TRUE(state().isEmpty());
        EXPECT_TRUE(state().moved.isEmpty()); // no receipt, no seat to tell of
        // Never sent again.
        EXPECT_EQ(sync(true), 0);
        const auto sent = sales();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].header("Idempotency-Key"), unreadable.key.toUtf8());
        EXPECT_EQ(server.count("POST", u"/ops/cargo"_s), 1);
    }
}

// Behind a captive portal every call is answered 200 with its page: nothing is refused, the
// banner does not turn online, and the items go at the next tick once the server is back.
TEST_F(OutboxTest, AnAnswerThatCannotBeReadIsNoRefusalAndTheItemGoesAtTheNextTick) {
    signIn();
    struct Case {
        const char* name;
        StubReply portal;
    };
    StubReply html = StubReply::json(200, "<html><body>Connectez-vous au Wi-Fi</body></html>");
    html.contentType = "text/html";
    // One byte over the cap is the smallest answer that must be given up as too large.
    const Case cases[] = {{"a portal's page", html},
                          {"an answer over the size cap", StubReply::huge(kMaxAnswerBytes + 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", u"/ops/sales"_s, c.portal);
        server.route("POST", u"/ops/cargo"_s, c.portal);
        // The health path gets the same page, so a probe cannot turn the flag online either.
        server.route("GET", u"/health"_s, c.portal);
        const PendingSale sale = queuedSale(u"7"_s, u"Awa"_s);
        const PendingCargo item = queuedCargo(u"Valise"_s);
        add(sale);
        addCargo(item);
        server.clearRequests();
        EXPECT_EQ(sync(), 0);
        run(outbox()->tick());
        drainEvents();
        EXPECT_EQ(state().sales.size(), 1);
        EXPECT_EQ(state().cargo.size(), 1);
        EXPECT_EQ(state().refused(), 0);
        EXPECT_EQ(state().waiting(), 2);
        EXPECT_FALSE(state().sales[0].error);
        EXPECT_FALSE(state().online);
        // Tried once, then left to pause: the tick at once sends nothing.
        EXPECT_EQ(server.count("POST", u"/ops/sales"_s), 1);
        EXPECT_EQ(server.count("POST", u"/ops/cargo"_s), 1);

        // The server is back: the tick after the pause sends both under their own keys.
        now = now.addMSecs(Outbox::kTickInterval.count());
        server.route("POST", u"/ops/sales"_s, [](const RecordedRequest& r) {
            return StubReply::json(201, receiptFor(r.body));
        });
        server.route("POST", u"/ops/cargo"_s, StubReply::json(201, kCargoJson));
        server.route("GET", u"/health"_s, StubReply::json(200, "{\"ok\":true}"));
        run(outbox()->tick());
        // The wait covers a run that is still going when tick() returns.
        EXPECT_TRUE(waitUntil([&] { return state().isEmpty() && !state().syncing; }));
        EXPECT_TRUE(state().online);
        const auto sent = sales();
        // The unusable attempt and the accepted one, both under the same key, which lets the
        // server recognise the second as a repeat of the first.
        ASSERT_EQ(sent.size(), 2u);
        for (const RecordedRequest& r : sent)
            EXPECT_EQ(r.header("Idempotency-Key"), sale.key.toUtf8());
    }
}

// Two different items stored under one client identifier both stay queued (the second under
// identifiers of its own); the same item stored twice is one.
TEST_F(OutboxTest, TwoStoredItemsUnderOneClientIdAreBothKept) {
    PendingSale first = queuedSale(u"5"_s, u"Awa"_s);
    PendingSale other = queuedSale(u"6"_s, u"Koffi"_s);
    other.clientId = first.clientId;
    PendingSale sameKey = queuedSale(u"8"_s, u"Yao"_s);
    sameKey.clientId = first.clientId;
    sameKey.key = first.key;
    PendingCargo bag = queuedCargo(u"Valise"_s);
    PendingCargo otherBag = queuedCargo(u"Sac"_s);
    otherBag.clientId = bag.clientId;
    auto text = [](const auto& item) { return QString::fromUtf8(item.toJson().toJson()); };
    QTemporaryDir here;
    auto stored = SettingsPrefs::open(here.filePath(u"p.db"_s));
    // The record identifiers differ, so the store itself has nothing to merge; the clash shows
    // only in the client identifiers inside the texts.
    run(stored->setRecords(Outbox::kSalesKey, {{first.clientId, text(first)},
                                               {u"r2"_s, text(other)},
                                               {u"r3"_s, text(sameKey)},
                                               {u"r4"_s, text(first)}}));
    run(stored->setRecords(Outbox::kCargoKey,
                           {{bag.clientId, text(bag)}, {u"r5"_s, text(otherBag)}}));
    QList<PendingSale> loaded;
    QList<PendingCargo> loadedCargo;
    {
        state::ProviderScope s({prefsProvider.overrideWithValue(stored)});
        loaded = loadedState(s).sales;
        loadedCargo = s.read(outboxProvider).cargo;
        drainEvents();
        run(stored->flush());
    }
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0], first);
    // Sets drop repeats, so a size of 3 means that no two of the loaded sales share an identifier
    // or a key.
    QSet<QString> ids, keys;
    for (const PendingSale& p : loaded) {
        ids.insert(p.clientId);
        keys.insert(p.key);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(keys.size(), 3);
    EXPECT_EQ(loaded[1].passengerName, u"Koffi"_s);
    EXPECT_EQ(loaded[1].key, other.key); // its own key already
    EXPECT_EQ(loaded[1].code, other.code);
    EXPECT_EQ(loaded[2].passengerName, u"Yao"_s);
    // This sale had the first one's key and must get a new one, or the server could take the two
    // for one sale. Its code stays as recorded.
    EXPECT_EQ(loaded[2].code, sameKey.code);
    ASSERT_EQ(loadedCargo.size(), 2);
    EXPECT_NE(loadedCargo[0].clientId, loadedCargo[1].clientId);
    EXPECT_EQ(loadedCargo[1].label, u"Sac"_s);

    // On disk as loaded, and the same after another start.
    state::ProviderScope again({prefsProvider.overrideWithValue(stored)});
    EXPECT_EQ(loadedState(again).sales, loaded);
    EXPECT_EQ(again.read(outboxProvider).cargo, loadedCargo);
}

TEST_F(OutboxTest, HoldItemSendsLabelAndPriceOnlyWhenItsPriceWasTyped) {
    signIn();
    PendingCargo typed = queuedCargo(u"Sac de riz"_s);
    PendingCargo changed = queuedCargo(u"Valise"_s, u"rate_1"_s);
    // The item has a rate but its price was set by hand, so the label and price are sent beside
    // the rate identifier. The item below has the same rate without this mark and sends the rate
    // alone.
    changed.free = true;
    PendingCargo byRate = queuedCargo(u"Valise"_s, u"rate_1"_s);
    byRate.ownerPhone = u"0707070707"_s;
    for (const auto& c : {typed, changed, byRate})
        addCargo(c);
    EXPECT_EQ(sync(), 3);
    const auto sent = server.requests("POST", u"/ops/cargo"_s);
    ASSERT_EQ(sent.size(), 3u);
    const QString at = json::instantText(typed.recordedAt.toUTC());
    // Without a rate or an owner's phone, those members are missing from the body instead of being
    // sent empty.
    EXPECT_EQ(sent[0].body,
              (u"{\"departureId\":\"dep_1\",\"label\":\"Sac de riz\",\"price\":1500,"
               u"\"quantity\":2,\"destination\":\"Bouaké\",\"ownerName\":\"Awa Traoré\","
               u"\"method\":\"CASH\",\"clientId\":\""_s +
               typed.clientId + u"\",\"code\":\""_s + typed.code +
               u"\",\"recordedOfflineAt\":\""_s + at + u"\"}"_s)
                  .toUtf8());
    EXPECT_EQ(bodyMember(sent[1], "label"), "Valise");
    EXPECT_EQ(bodyMember(sent[1], "rateId"), "rate_1");
    EXPECT_EQ(bodyMember(sent[1], "price"), "1500");
    // Looks for the member's name in the parsed object, since an empty or null value would also be
    // wrong here.
    EXPECT_FALSE(QJsonDocument::fromJson(sent[2].body).object().contains(u"label"_s));
    EXPECT_FALSE(QJsonDocument::fromJson(sent[2].body).object().contains(u"price"_s));
    EXPECT_EQ(bodyMember(sent[2], "ownerPhone"), "0707070707");
}

// An item with a photo takes two requests, the registration and then the photo, and leaves the
// queue when both have been dealt with. Losing the second answer repeats both at the next run.
TEST_F(OutboxTest, PhotoThatGotNoAnswerStaysQueuedAndIsSentAtTheNextRun) {
    signIn();
    // The space ends the last hex escape. The length of 11 takes the ten characters and the
    // terminating zero byte, so the comparison of bodies also covers a zero byte inside the data.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 proof", 11);
    PendingCargo item = queuedCargo(u"Valise"_s);
    // The queue is stored as JSON text, so the photo is held in Base64; the request carries the
    // decoded bytes.
    item.photo = QString::fromLatin1(jpeg.toBase64());
    addCargo(item);
    const QString photoPath = u"/ops/cargo/"_s + item.clientId + u"/photo"_s;

    server.route("PUT", photoPath, StubReply::drop());
    // The registration was accepted, yet the item does not count as sent while its photo has no
    // answer.
    EXPECT_EQ(sync(), 0);
    ASSERT_EQ(state().cargo.size(), 1);
    EXPECT_EQ(state().cargo[0].photo, item.photo);

    server.route("PUT", photoPath, StubReply::json(200, "{}"));
    EXPECT_EQ(sync(), 1);
    EXPECT_TRUE(state().cargo.isEmpty());
    const auto puts = server.requests("PUT", photoPath);
    // A lower bound, because the dropped attempt may reach the server more than once; the last
    // request is the one that was answered.
    ASSERT_GE(puts.size(), 2u);
    EXPECT_EQ(puts.back().body, jpeg);
    EXPECT_EQ(puts.back().header("Content-Type"), "image/jpeg");
    // The registration went twice with the same identifiers; the server knows it by them.
    const auto registrations = server.requests("POST", u"/ops/cargo"_s);
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0].body, registrations[1].body);

    // A photo the server refuses is dropped with its item sent.
    PendingCargo refusedPhoto = queuedCargo(u"Sac"_s);
    refusedPhoto.photo = item.photo;
    addCargo(refusedPhoto);
    // A refusal is a definite answer about the photo, unlike a dropped connection, so repeating it
    // would gain nothing and the item leaves the queue.
    server.route("PUT", u"/ops/cargo/"_s + refusedPhoto.clientId + u"/photo"_s,
                 StubReply::error(415, "PHOTO_INVALID", "Photo invalide"));
    EXPECT_EQ(sync(), 1);
    EXPECT_TRUE(state().cargo.isEmpty());
}

} // namespace

namespace {

// A passing failure of the server (a 5xx, an operation still running there, an answer that
// leaves the outcome unknown) is no refusal: the item stays queued with its keys, the run goes
// on, and the ticks try it again after a pause that doubles at each failure, up to a cap.
TEST_F(OutboxTest, APassingFailureOfTheServerIsNoRefusalAndIsTriedAgainAfterAGrowingPause) {
    signIn();
    struct Case {
        const char* name;
        StubReply reply;
    };
    // The last case shares status 409 with a taken seat, which is a refusal: the error code
    // decides and not the status. The second has a body that is not JSON, so there its status has
    // to be enough.
    const Case cases[] = {
        {"500", StubReply::error(500, "INTERNAL_ERROR", "Erreur interne")},
        {"503 in text", StubReply::json(503, "Service Unavailable")},
        {"still running", StubReply::error(409, "IDEMPOTENCY_IN_PROGRESS", "En cours")},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", u"/ops/sales"_s, c.reply);
        server.route("POST", u"/ops/cargo"_s, c.reply);
        PendingSale sale = queuedSale(u"7"_s, u"Awa"_s);
        const PendingCargo item = queuedCargo(u"Valise"_s);
        add(sale);
        addCargo(item);
        // Queueing stamps the stored copy with the agent, so the local one is brought in line
        // before the two are compared whole.
        sale.agentId = u"ag_42"_s;
        sale.agentLabel = u"Kouamé Aya (GUI-0042)"_s;
        server.clearRequests();
        EXPECT_EQ(sync(), 0);
        // Both tried in the one run; neither refused, both as they were.
        EXPECT_EQ(server.count("POST", u"/ops/sales"_s), 1);
        EXPECT_EQ(server.count("POST", u"/ops/cargo"_s), 1);
        ASSERT_EQ(state().sales.size(), 1);
        EXPECT_EQ(state().sales[0], sale);
        EXPECT_FALSE(state().cargo[0].error);
        EXPECT_EQ(state().refused(), 0);
        // Both items still count as waiting and are also listed here by client identifier, which
        // tells them apart from items not yet tried.
        EXPECT_EQ(state().waitingForServer, (QSet<QString>{sale.clientId, item.clientId}));

        // Pauses of a tick, then doubled, up to five minutes.
        const std::vector<int> pauses =
            first ? std::vector<int>{15, 30, 60, 120, 240, 300, 300} : std::vector<int>{15};
        // The run above was the first attempt; each pause adds one more.
        int tries = 1;
        for (int pause : pauses) {
            SCOPED_TRACE(pause);
            // Stops 8 s short of the due time, then goes the rest of the way. For a pause of 30,
            // the tick at 22 s sends nothing and the tick at 30 s sends. Each pause counts from
            // the last attempt, which the previous pass made at the current clock.
            now = now.addSecs(pause - 8);
            run(outbox()->tick());
            EXPECT_EQ(server.count("POST", u"/ops/sales"_s), tries) << "still pausing";
            now = now.addSecs(8);
            run(outbox()->tick());
            // The increment happens in this comparison, and the line below uses the raised number,
            // so the two must stay in this order.
            EXPECT_EQ(server.count("POST", u"/ops/sales"_s), ++tries);
            EXPECT_EQ(server.count("POST", u"/ops/cargo"_s), tries);
            EXPECT_EQ(state().refused(), 0);
        }
        first = false;

        // "Send now" does not wait for the pause; the server takes them under their keys.
        server.route("POST", u"/ops/sales"_s, [](const RecordedRequest& r) {
            return StubReply::json(201, receiptFor(r.body));
        });
        server.route("POST", u"/ops/cargo"_s, StubReply::json(201, kCargoJson));
        EXPECT_EQ(sync(true), 2);
        EXPECT_TRUE(state().isEmpty());
        EXPECT_TRUE(state().waitingForServer.isEmpty());
        // In the first case this covers nine requests: the first run, seven ticks and the final
        // send. A key made anew for any of them would let the server record the sale twice.
        for (const RecordedRequest& r : sales())
            EXPECT_EQ(r.header("Idempotency-Key"), sale.key.toUtf8());
        const auto cargo = server.requests("POST", u"/ops/cargo"_s);
        for (const RecordedRequest& r : cargo)
            EXPECT_EQ(r.body, cargo.front().body);
    }
}

// A photo whose answer is of no use (none, or any body) is taken: its item is sent, and the
// hold items behind it go in the same run.
TEST_F(OutboxTest, APhotoAnsweredWithoutABodyIsTakenAndTheItemsBehindItGo) {
    signIn();
    PendingCargo first = queuedCargo(u"Valise"_s);
    first.photo = QString::fromLatin1(QByteArray("\xFF\xD8\xFF\xE0 proof", 11).toBase64());
    PendingCargo second = queuedCargo(u"Sac"_s);
    second.photo = first.photo;
    PendingCargo third = queuedCargo(u"Carton"_s);
    // The third item has no photo, so three registrations but two photo requests are expected.
    for (const auto& c : {first, second, third})
        addCargo(c);
    // A success status is enough for a photo, since nothing in the answer is needed: one reply has
    // no body and the other holds JSON of another shape.
    server.route("PUT", u"/ops/cargo/"_s + first.clientId + u"/photo"_s, StubReply::json(204, ""));
    server.route("PUT", u"/ops/cargo/"_s + second.clientId + u"/photo"_s,
                 StubReply::json(200, "[]"));
    EXPECT_EQ(sync(), 3);
    EXPECT_TRUE(state().cargo.isEmpty());
    EXPECT_EQ(server.count("POST", u"/ops/cargo"_s), 3);
    // Exactly one request each: an answer without useful content must not cause the photo to be
    // sent again.
    EXPECT_EQ(server.count("PUT", u"/ops/cargo/"_s + first.clientId + u"/photo"_s), 1);
    EXPECT_EQ(server.count("PUT", u"/ops/cargo/"_s + second.clientId + u"/photo"_s), 1);
}

} // namespace

namespace {

// Any success of the health path, of any shape, says the server is there.
TEST_F(OutboxTest, AProbeAnsweredWithTextOrNothingFindsTheServer) {
    signIn();
    for (const auto& [name, reply] : bodiesOfNoUse()) {
        SCOPED_TRACE(name);
        server.route("GET", u"/health"_s, reply);
        // Each pass has to start offline. After the first success the flag is online, so the tick
        // would send no probe and the check would pass without testing the reply.
        outbox()->reachable(false);
        run(outbox()->tick());
        EXPECT_TRUE(state().online);
    }
}

} // namespace
