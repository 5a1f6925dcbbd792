// The main roads of the application, through the real client, repositories, session and outbox,
// against the stand-in answering in each of the ways a server keeping the contract may: unknown
// members everywhere, optional members left out or null, unused answers with no body or another
// one, a text health probe, a charset, chunks, closed connections, a failure at a replayed
// item's first try. One stand-in per variation runs every road (each on the demo data afresh);
// each road's outcome is printed as a line of the variation × road table.

#include "core/direction_repository.h"
#include "core/identifiers.h"
#include "core/offline/outbox.h"
#include "core/providers.h"
#include "core/session.h"
#include "support/armed.h"
#include "support/office.h"
#include "support/run.h"
#include "support/standin.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The application's clock, which the test moves on past the outbox's pauses.
struct Clock {
    std::shared_ptr<qint64> offsetSecs = std::make_shared<qint64>(0);
    state::Override override() const {
        return clockProvider.overrideWithValue(std::function<QDateTime()>(
            [o = offsetSecs] { return QDateTime::currentDateTimeUtc().addSecs(*o); }));
    }
    void passLongestPause() const { *offsetSecs += Outbox::kLongestRetryPause.count() / 1000 + 1; }
};

struct Login {
    QString matricule;
    QString pin;
};
const Login kTicketAgent{u"ADJ-G02"_s, u"2581"_s}; // drawer open
const Login kTicketAgentClosed{u"ADJ-G01"_s, u"1470"_s};
const Login kDoor{u"ADJ-C01"_s, u"3692"_s};
const Login kHold{u"ADJ-S01"_s, u"4703"_s}; // drawer open
const Login kMail{u"ADJ-M01"_s, u"5814"_s}; // drawer open
const Login kDirection{u"DIR-001"_s, u"7036"_s};

// A scope on `standin`, its demo data afresh, with `who` signed in. Its outbox runs when the
// test says, a round at a time: a tick of its own on a slow machine would send a round the
// test does not count.
struct Scope {
    Scope(Standin& standin, const Login& who, const Clock& clock = {})
        : office({.matricule = who.matricule,
                  .pin = who.pin,
                  .server = &standin,
                  .extra = {clock.override(),
                            outboxTickProvider.overrideWithValue(std::chrono::hours(24))}}) {}
    Office office;
    std::shared_ptr<OpsRepository> repo() { return office.repo(); }
    std::shared_ptr<DirectionRepository> direction() {
        return office.scope.read(directionRepositoryProvider);
    }
    qint64 count(const QString& what) { return office.standinState()[what].toInteger(); }
    QString today() { return office.standinState()[u"today"_s].toString(); }
};

const QString kLoading = u"dep-03"_s; // boarding; seats from 36 free

PendingSale offlineSale(const QString& departure, const QString& seat, const QString& stop,
                        const QString& passenger) {
    PendingSale s;
    s.clientId = newClientId();
    s.key = newKey();
    s.departureId = departure;
    s.departureTitle = u"Départ"_s;
    s.seat = seat;
    s.destination = stop;
    s.passengerName = passenger;
    s.code = newCode();
    s.soldAt = QDateTime::currentDateTime().addSecs(-120);
    s.amount = 5000;
    return s;
}

const QByteArray kJpeg("\xFF\xD8\xFF\xE0 proof of the bag \xFF\xD9", 24);

PendingCargo offlineBag(const QString& label) {
    PendingCargo c;
    c.clientId = newClientId();
    c.departureId = kLoading;
    c.departureTitle = u"Départ 3"_s;
    c.departureBus = u"03"_s;
    c.rateId = u"rt-val"_s;
    c.label = label;
    c.destination = u"Man"_s;
    c.ownerName = u"Kouadio Brou"_s;
    c.code = newLabelCode(false);
    c.unitPrice = 1500;
    c.quantity = 1;
    c.recordedAt = QDateTime::currentDateTime().addSecs(-120);
    c.photo = QString::fromLatin1(kJpeg.toBase64());
    return c;
}

// Free seats of the open departures of the day, with a stop of each, up to `wanted`.
QList<std::pair<Departure, QString>> freeSeats(Scope& s, qsizetype wanted) {
    QList<std::pair<Departure, QString>> out;
    for (const Departure& d : run(s.repo()->departures(s.today()))) {
        if (!d.status.isOpen() || d.destinations.isEmpty())
            continue;
        for (const auto& [number, seat] : run(s.repo()->seats(d.id)).seats) {
            if (out.size() >= wanted)
                return out;
            if (seat.isFree())
                out.append({d, number});
        }
    }
    return out;
}

// What the replays of a queue did, once the queue is empty or after a few rounds.
struct Replayed {
    int sent = 0;
    int refused = 0;
    int rounds = 0;
};

// Runs the outbox as its ticks do, the clock moved past the pause after each round, until
// nothing of this session's waits.
Replayed replayAll(Scope& s, const Clock& clock) {
    Replayed out;
    const std::shared_ptr<Outbox> outbox = s.office.outbox();
    for (; out.rounds < 6; ++out.rounds) {
        EXPECT_TRUE(waitUntil([&] { return !outbox->state().syncing; }, 30000));
        if (outbox->sendable() == 0)
            break;
        const ReplayReport r = run(outbox->replay(), 60000);
        out.sent += r.sent;
        out.refused += r.refused;
        clock.passLongestPause();
    }
    return out;
}

// The calls of `method` on `path` since the mark, by the client id of their body.
QHash<QString, QList<QJsonObject>> callsByItem(Office& office, const QString& method,
                                               const QString& path) {
    QHash<QString, QList<QJsonObject>> out;
    for (const auto& call : callsSinceMark(office, method, path)) {
        const QJsonObject body =
            QJsonDocument::fromJson(call[u"body"_s].toString().toUtf8()).object();
        out[body[u"clientId"_s].toString()].append(call.toObject());
    }
    return out;
}

// Each item reached the server under one key and was taken once: one success, any earlier
// tries answered with a passing failure.
void expectEachTakenOnce(const QHash<QString, QList<QJsonObject>>& calls, qsizetype items) {
    EXPECT_EQ(calls.size(), items);
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        int taken = 0;
        QSet<QString> keys;
        for (const QJsonObject& c : *it) {
            const int status = c[u"status"_s].toInt();
            taken += status >= 200 && status < 300 ? 1 : 0;
            EXPECT_TRUE((status >= 200 && status < 300) || status >= 500 || status == 409)
                << status;
            keys.insert(c[u"idempotencyKey"_s].toString());
        }
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(keys.size(), 1);
    }
}

// Replays the queue and checks that the server took each of its `items` once, none refused,
// `counted` (a count of the stand-in) grown by as many.
Replayed replayedOnce(Scope& s, const Clock& clock, qsizetype items, const QString& path,
                      const QString& counted, qint64 before) {
    const Replayed r = replayAll(s, clock);
    EXPECT_EQ(r.sent, items);
    EXPECT_EQ(r.refused, 0);
    EXPECT_TRUE(s.office.outbox()->state().isEmpty());
    EXPECT_EQ(s.count(counted), before + items);
    expectEachTakenOnce(callsByItem(s.office, u"POST"_s, path), items);
    return r;
}

// ---- the roads

void signInAndProbe(Standin& standin) {
    Scope s(standin, kTicketAgent);
    const SessionState session = s.office.scope.read(sessionProvider);
    ASSERT_TRUE(std::holds_alternative<SignedIn>(session));
    EXPECT_EQ(std::get<SignedIn>(session).agent.matricule, kTicketAgent.matricule);
    EXPECT_EQ(run(s.repo()->me(OpsRepository::Offline::fail)).matricule, kTicketAgent.matricule);
    // The server believed away: the tick's probe finds it again.
    const std::shared_ptr<Outbox> outbox = s.office.outbox();
    outbox->reachable(false);
    run(outbox->tick());
    EXPECT_TRUE(outbox->state().online);
}

void saleOnline(Standin& standin) {
    Scope s(standin, kTicketAgent);
    const auto seats = freeSeats(s, 1);
    ASSERT_EQ(seats.size(), 1);
    const auto& [departure, seat] = seats[0];
    SaleRequest sale;
    sale.departureId = departure.id;
    sale.seat = seat;
    sale.destination = departure.destinations.last().name;
    sale.passengerName = u"Awa Traoré"_s;
    sale.method = PayMethod::cash;
    sale.clientId = newClientId();
    sale.code = newCode();
    sale.idempotencyKey = newIdempotencyKey();
    const qint64 before = s.count(u"sales"_s);
    const Receipt receipt = run(s.repo()->sell(sale));
    EXPECT_EQ(receipt.code, sale.code);
    EXPECT_EQ(receipt.seat, seat);
    EXPECT_EQ(s.count(u"sales"_s), before + 1);
    EXPECT_FALSE(run(s.repo()->seats(departure.id)).seats.find(seat)->isFree());
}

void saleOfflineAndReplay(Standin& standin) {
    const Clock clock;
    Scope s(standin, kTicketAgent, clock);
    const auto seats = freeSeats(s, 3);
    ASSERT_EQ(seats.size(), 3);
    const qint64 before = s.count(u"sales"_s);
    s.office.mark();
    for (const auto& [departure, seat] : seats)
        run(s.office.outbox()->add(offlineSale(
            departure.id, seat, departure.destinations.last().name, u"Passager "_s + seat)));
    replayedOnce(s, clock, 3, u"/v1/ops/sales"_s, u"sales"_s, before);
}

void cash(Standin& standin) {
    Scope s(standin, kTicketAgentClosed);
    EXPECT_EQ(run(s.repo()->cash()), std::nullopt);
    run(s.repo()->openCash(20000));
    const std::optional<CashSession> opened = run(s.repo()->cash());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->openingFloat, 20000);
    const qint64 entries = s.count(u"cashEntries"_s);
    run(s.repo()->addExpense(1500, u"Carburant"_s));
    EXPECT_EQ(s.count(u"cashEntries"_s), entries + 1);
    const std::optional<CashSession> spent = run(s.repo()->cash());
    ASSERT_TRUE(spent);
    EXPECT_EQ(spent->expectedCash, 18500);
    const ClosedCash closed = run(s.repo()->closeCash(spent->id, 18000, u"Monnaie"_s));
    EXPECT_EQ(closed.expectedCash, 18500);
    EXPECT_EQ(closed.gap, -500);
    EXPECT_EQ(run(s.repo()->cash()), std::nullopt);
}

void parcelRegistrationAndDelivery(Standin& standin) {
    Scope s(standin, kMail);
    NewParcel p;
    p.toStationId = u"st-bke"_s;
    p.size = ParcelSize::petit;
    p.nature = u"Carton"_s;
    p.senderName = u"Aya Konan"_s;
    p.senderPhone = u"0707111222"_s;
    p.recipientName = u"Koffi Yao"_s;
    p.recipientPhone = u"0505333444"_s;
    p.idempotencyKey = newIdempotencyKey();
    const Parcel registered = run(s.repo()->registerParcel(p));
    EXPECT_TRUE(registered.code.startsWith(u"CL-"_s));
    EXPECT_EQ(run(s.repo()->parcel(registered.code)).id, registered.id);

    // A port-dû parcel waiting here: a new code by SMS, then the delivery against it.
    const QString waiting = u"CL-W9M3FX"_s;
    run(s.repo()->resendParcelCode(waiting));
    const QJsonArray sms = s.office.control(u"/_standin/sms"_s)[u"sms"_s].toArray();
    ASSERT_FALSE(sms.isEmpty());
    const QString code =
        sms.last()[u"text"_s].toString().section(u"Code de retrait : "_s, 1).left(4);
    ASSERT_EQ(code.size(), 4);
    run(s.repo()->deliverParcel(waiting, code, u"CI-0042"_s, PayMethod::cash, u"Koffi Yao"_s));
    EXPECT_EQ(run(s.repo()->parcel(waiting)).status, ParcelStatus::retire);
}

void holdOfflineWithPhotoAndReplay(Standin& standin) {
    const Clock clock;
    Scope s(standin, kHold, clock);
    const qint64 before = s.count(u"cargoItems"_s);
    s.office.mark();
    const PendingCargo first = offlineBag(u"Valise bleue"_s);
    const PendingCargo second = offlineBag(u"Valise rouge"_s);
    run(s.office.outbox()->addCargo(first));
    run(s.office.outbox()->addCargo(second));
    replayedOnce(s, clock, 2, u"/v1/ops/cargo"_s, u"cargoItems"_s, before);
    for (const PendingCargo& c : {first, second})
        EXPECT_EQ(run(s.repo()->cargoPhoto(c.clientId)), kJpeg);
}

void boardingCheck(Standin& standin) {
    Scope s(standin, kDoor);
    const Boarding b = run(s.repo()->boarding(kLoading));
    const auto waiting =
        std::find_if(b.passengers.begin(), b.passengers.end(), [](const BoardPassenger& p) {
            return !p.boarded && p.balance == 0 && !p.code.isEmpty();
        });
    ASSERT_NE(waiting, b.passengers.end());
    const CheckInResult result = run(s.repo()->checkIn(kLoading, waiting->code));
    EXPECT_EQ(result.color, ScanColor::vert);
    ASSERT_TRUE(result.passenger);
    EXPECT_EQ(result.passenger->code, waiting->code);
    const CheckInResult again = run(s.repo()->checkIn(kLoading, waiting->code));
    EXPECT_NE(again.color, ScanColor::vert);
}

void dashboard(Standin& standin) {
    Scope s(standin, kDirection);
    const QDate today = QDate::fromString(s.today(), Qt::ISODate);
    const Dashboard d = run(s.direction()->dashboard(today.addDays(-6).toString(Qt::ISODate),
                                                     today.toString(Qt::ISODate)));
    EXPECT_GT(d.totals.income(), 0);
    EXPECT_FALSE(d.byStation.isEmpty());
    for (const DashStation& station : d.byStation)
        EXPECT_FALSE(station.name().isEmpty());
}

void adminEdit(Standin& standin) {
    Scope s(standin, kDirection);
    const QList<AdminStation> before = run(s.direction()->stations());
    ASSERT_FALSE(before.isEmpty());
    const AdminStation& station = before.first();
    run(s.direction()->saveStation(station.id,
                                   json::Ordered::object().add(u"address"_s, u"Route de Divo"_s)));
    const QList<AdminStation> after = run(s.direction()->stations());
    const auto edited = std::find_if(after.begin(), after.end(),
                                     [&](const AdminStation& a) { return a.id == station.id; });
    ASSERT_NE(edited, after.end());
    EXPECT_EQ(edited->address, u"Route de Divo"_s);
    EXPECT_EQ(after.size(), before.size());
}

struct Road {
    const char* name;
    void (*drive)(Standin&);
};

const Road kRoads[] = {
    {"sign-in", signInAndProbe},
    {"sale online", saleOnline},
    {"sale offline + replay", saleOfflineAndReplay},
    {"cash", cash},
    {"parcel + delivery", parcelRegistrationAndDelivery},
    {"hold offline + photo + replay", holdOfflineWithPhotoAndReplay},
    {"boarding check", boardingCheck},
    {"dashboard", dashboard},
    {"admin edit", adminEdit},
};

struct Variation {
    const char* name;
    QStringList options;
};

void PrintTo(const Variation& v, std::ostream* os) {
    *os << v.name;
}

class ContractVariation : public ::testing::TestWithParam<Variation> {};

// Every road under one variation, on one stand-in; a line per road for the table.
TEST_P(ContractVariation, MainRoadsHold) {
    const Variation& v = GetParam();
    QStringList options{u"--authorize-all-devices"_s};
    options += v.options;
    Standin standin(options);
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        const int partsBefore = result->total_part_count();
        try {
            road.drive(standin);
        } catch (const ApiError& e) {
            ADD_FAILURE() << e.toString().toStdString() << ": " << e.message().toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        bool passed = true;
        for (int i = partsBefore; i < result->total_part_count(); ++i)
            passed = passed && !result->GetTestPartResult(i).failed();
        std::printf("[road] %s | %s | %s\n", v.name, road.name, passed ? "pass" : "FAIL");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, ContractVariation,
    ::testing::Values(Variation{"as-is", {}}, Variation{"extra-members", {u"--extra-members"_s}},
                      Variation{"optional-absent", {u"--optional-members"_s, u"absent"_s}},
                      Variation{"optional-null", {u"--optional-members"_s, u"null"_s}},
                      Variation{"unused-204", {u"--unused-bodies"_s, u"204"_s}},
                      Variation{"unused-object", {u"--unused-bodies"_s, u"{}"_s}},
                      Variation{"unused-array", {u"--unused-bodies"_s, u"[]"_s}},
                      Variation{"health-text", {u"--health"_s, u"text"_s}},
                      Variation{"health-204", {u"--health"_s, u"204"_s}},
                      Variation{"charset", {u"--charset"_s}},
                      Variation{"chunked", {u"--chunked"_s}},
                      Variation{"connection-close", {u"--connection-close"_s}},
                      Variation{"first-replay-503", {u"--fail-first-replay"_s, u"503"_s}}),
    [](const ::testing::TestParamInfo<Variation>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A day's queue (50 sales of one agent, 10 hold items with their photos of another) replayed
// through a server that answers each item's first try 503 and every photo 204: each item is
// taken once under its keys, none refused, in two rounds.
TEST(ContractReplay, AQueueOfADayGoesOnceThroughFirstTryFailures) {
    Standin standin({u"--authorize-all-devices"_s, u"--fail-first-replay"_s, u"503"_s,
                     u"--unused-bodies"_s, u"204"_s});
    const Clock clock;
    Scope s(standin, kTicketAgent, clock);
    const QString seller = s.office.scope.read(agentProvider).id;
    const auto seats = freeSeats(s, 50);
    ASSERT_EQ(seats.size(), 50);
    const qint64 salesBefore = s.count(u"sales"_s);
    const qint64 cargoBefore = s.count(u"cargoItems"_s);
    s.office.mark();
    const std::shared_ptr<Outbox> outbox = s.office.outbox();
    for (const auto& [departure, seat] : seats)
        run(outbox->add(offlineSale(departure.id, seat, departure.destinations.last().name,
                                    u"Passager "_s + departure.id + u' ' + seat)));
    // The hold agent's items, queued on the same device (the demo data's id of that agent).
    const QString loader = u"ag-s01"_s;
    ASSERT_NE(loader, seller);
    QList<PendingCargo> bags;
    for (int i = 0; i < 10; ++i) {
        PendingCargo bag = offlineBag(u"Bagage "_s + QString::number(i + 1));
        bag.agentId = loader;
        bags.append(bag);
        run(outbox->addCargo(bag));
    }

    // The ticket agent's session sends the sales; the hold items wait for their agent.
    QElapsedTimer elapsed;
    elapsed.start();
    const Replayed sales = replayAll(s, clock);
    EXPECT_EQ(sales.sent, 50);
    EXPECT_EQ(sales.refused, 0);
    EXPECT_EQ(sales.rounds, 2) << "the first try of each, then its second";
    EXPECT_TRUE(outbox->state().sales.isEmpty());
    EXPECT_EQ(outbox->state().cargo.size(), 10);
    EXPECT_EQ(s.count(u"sales"_s), salesBefore + 50);
    expectEachTakenOnce(callsByItem(s.office, u"POST"_s, u"/v1/ops/sales"_s), 50);

    run(s.office.session()->logout());
    s.office.signIn(kHold.matricule, kHold.pin);
    ASSERT_EQ(s.office.scope.read(agentProvider).id, loader);
    const Replayed cargo =
        replayedOnce(s, clock, 10, u"/v1/ops/cargo"_s, u"cargoItems"_s, cargoBefore);
    EXPECT_EQ(cargo.rounds, 2);
    EXPECT_LT(elapsed.elapsed(), 60'000) << "bounded time";
    int photos = 0;
    for (const auto& call : s.office.requestsSinceMark())
        if (call[u"method"_s] == u"PUT"_s && call[u"path"_s].toString().endsWith(u"/photo"_s)) {
            ++photos;
            EXPECT_EQ(call[u"status"_s].toInt(), 204);
        }
    EXPECT_EQ(photos, 10) << "each photo once";
    for (const PendingCargo& bag : bags)
        EXPECT_EQ(run(s.repo()->cargoPhoto(bag.clientId)), kJpeg);
}

} // namespace
