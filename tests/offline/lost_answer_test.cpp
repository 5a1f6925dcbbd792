// Lost answers against the stand-in server: it commits a sale or a hold item and then closes
// the connection without a word. The item goes to the outbox, is replayed with the same keys,
// and the server ends with exactly one of each.

#include "core/identifiers.h"
#include "core/platform/prefs.h"
#include "outbox_fixture.h"
#include "support/office.h"
#include "support/standin.h"

#include <QJsonArray>
#include <QSet>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A station signed in on a stand-in that drops answers.
class Station : public Office {
public:
    Station(Standin& standin, const QString& matricule, const QString& pin)
        : Office({.matricule = matricule, .pin = pin, .server = &standin}) {}
    QJsonObject counts() { return standinState(); }

    // Every journalled call since the last look (the stand-in keeps the last 500 only).
    const std::vector<QJsonObject>& journal() {
        const QJsonArray batch =
            control(u"/_standin/requests?since="_s + QString::number(m_seenSeq))[u"requests"_s]
                .toArray();
        for (const auto& v : batch) {
            m_journal.push_back(v.toObject());
            m_seenSeq = std::max<qint64>(m_seenSeq, v[u"seq"_s].toInteger());
        }
        return m_journal;
    }

    // Replays until the outbox is empty, or gives up.
    void replayAll() {
        for (int round = 0; round < 200 && !scope.read(outboxProvider).isEmpty(); ++round) {
            ASSERT_TRUE(waitUntil([&] { return !scope.read(outboxProvider).syncing; }, 20000));
            run(outbox()->sync(), 60000);
            journal();
        }
        ASSERT_TRUE(waitUntil([&] { return !scope.read(outboxProvider).syncing; }, 20000));
    }

private:
    qint64 m_seenSeq = 0;
    std::vector<QJsonObject> m_journal;
};

// The client identifier of a journalled call.
QString clientOf(const QJsonObject& call) {
    return QJsonDocument::fromJson(call[u"body"_s].toString().toUtf8())
        .object()[u"clientId"_s]
        .toString();
}

// Each client identifier travelled with one idempotency key only (sales) and the server
// answered it; returns how many calls carried each one.
QHash<QString, int> callsByClient(const std::vector<QJsonObject>& journal, const QString& path,
                                  bool checkKey) {
    QHash<QString, int> calls;
    QHash<QString, QString> keyOf;
    for (const QJsonObject& e : journal) {
        if (e[u"method"_s].toString() != u"POST"_s || e[u"path"_s].toString() != path)
            continue;
        const QString client = clientOf(e);
        ++calls[client];
        if (!checkKey)
            continue;
        const QString key = e[u"idempotencyKey"_s].toString();
        EXPECT_FALSE(key.isEmpty());
        if (keyOf.contains(client)) {
            EXPECT_EQ(keyOf[client], key) << "another key for " << client.toStdString();
        }
        keyOf.insert(client, key);
    }
    return calls;
}

TEST(LostAnswer, HundredSalesWithRandomDropsEndAsExactlyHundredSales) {
    Standin standin(
        {u"--authorize-all-devices"_s, u"--drop-after-commit"_s, u"0.35"_s, u"--seed"_s, u"7"_s});
    Station station(standin, u"ADJ-G02"_s, u"2581"_s);
    const qint64 before = station.counts()[u"sales"_s].toInteger();

    // Free seats of the open departures of the day (reads are never dropped).
    const QString today = station.counts()[u"today"_s].toString();
    std::vector<std::pair<Departure, QString>> seats;
    for (const Departure& d : run(station.repo()->departures(today))) {
        if (!d.status.isOpen() || d.destinations.isEmpty())
            continue;
        for (const auto& [number, seat] : run(station.repo()->seats(d.id)).seats)
            if (seat.isFree())
                seats.emplace_back(d, number);
    }
    ASSERT_GE(seats.size(), 100u) << "not enough free seats in the demo data";

    QSet<QString> clients;
    int queued = 0;
    for (int i = 0; i < 100; ++i) {
        const auto& [departure, seat] = seats[size_t(i)];
        SaleRequest sale;
        sale.departureId = departure.id;
        sale.seat = seat;
        sale.destination = departure.destinations.front().name;
        sale.passengerName = u"Passager "_s + QString::number(i);
        bool lost = false;
        // A drawn code can be one the server already holds: the sale screen then draws new
        // keys for the agent's next tap.
        for (int tap = 0;; ++tap) {
            sale.clientId = Outbox::newClientId();
            sale.code = Outbox::newCode();
            sale.idempotencyKey = newKey();
            try {
                run(station.repo()->sell(sale));
            } catch (const ApiError& e) {
                if (Outbox::refusesTheCode(e) && tap < 3)
                    continue;
                ASSERT_TRUE(e.isNetwork()) << e.toString().toStdString();
                lost = true;
            }
            break;
        }
        clients.insert(sale.clientId);
        if (lost) { // what the sale screen does on a network failure
            PendingSale p;
            p.clientId = sale.clientId;
            p.key = sale.idempotencyKey;
            p.departureId = sale.departureId;
            p.departureTitle = departure.title();
            p.seat = seat;
            p.destination = sale.destination;
            p.passengerName = sale.passengerName;
            p.code = sale.code;
            p.method = sale.method;
            p.soldAt = QDateTime::currentDateTime();
            p.amount = departure.destinations.front().price;
            run(station.outbox()->add(p));
            ++queued;
        }
        if (i % 10 == 9)
            station.journal();
    }
    EXPECT_GT(queued, 5); // the drops did happen
    station.replayAll();
    const OutboxState end = station.scope.read(outboxProvider);
    EXPECT_TRUE(end.isEmpty()) << end.sales.size() << " left, refused " << end.refused();

    EXPECT_EQ(station.counts()[u"sales"_s].toInteger() - before, 100);
    const std::vector<QJsonObject>& journal = station.journal();
    const QHash<QString, int> calls = callsByClient(journal, u"/v1/ops/sales"_s, true);
    for (const QString& c : clients)
        EXPECT_GE(calls.value(c), 1) << "never sent: " << c.toStdString();
    // Each sale whose answer was dropped went again under its key. (A call can also fail before
    // it reaches the server: that sale is queued too, and sent once.)
    QSet<QString> dropped;
    for (const QJsonObject& e : journal)
        if (e[u"path"_s].toString() == u"/v1/ops/sales"_s && e[u"dropped"_s].toBool())
            dropped.insert(clientOf(e));
    EXPECT_GT(dropped.size(), 5);
    for (const QString& c : dropped)
        EXPECT_GE(calls.value(c), 2) << "dropped and not sent again: " << c.toStdString();
}

TEST(LostAnswer, HoldItemsAndTheirPhotosWithRandomDropsAreRegisteredOnce) {
    Standin standin(
        {u"--authorize-all-devices"_s, u"--drop-after-commit"_s, u"0.35"_s, u"--seed"_s, u"11"_s});
    Station hold(standin, u"ADJ-S01"_s, u"4703"_s);
    const QString today = hold.counts()[u"today"_s].toString();
    const qint64 before = hold.counts()[u"cargoItems"_s].toInteger();
    std::optional<Departure> open;
    for (const Departure& d : run(hold.repo()->departures(today)))
        if (!open && d.status.isOpen() && !d.destinations.isEmpty())
            open = d;
    ASSERT_TRUE(open);

    const QList<CargoRate> rates = run(hold.repo()->cargoRates());
    ASSERT_FALSE(rates.isEmpty());
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'j');
    QSet<QString> codes;
    for (int i = 0; i < 30; ++i) {
        PendingCargo c = queuedCargo(u"Colis "_s + QString::number(i), {}, open->id);
        c.destination = open->destinations.front().name;
        c.departureNumber = open->number;
        const CargoRate& rate = rates[i % rates.size()]; // this agent may not type prices
        c.rateId = rate.id;
        c.free = false;
        c.freight = rate.freight;
        c.unitPrice = rate.price;
        c.code = Outbox::newLabelCode(c.freight);
        c.recordedAt = QDateTime::currentDateTime();
        if (i % 2 == 0)
            c.photo = QString::fromLatin1(jpeg.toBase64());
        codes.insert(c.code);
        run(hold.outbox()->addCargo(c));
    }
    hold.replayAll();
    const OutboxState end = hold.scope.read(outboxProvider);
    EXPECT_TRUE(end.isEmpty()) << end.cargo.size() << " left, refused " << end.refused() << ": "
                               << (end.cargo.isEmpty()
                                       ? std::string()
                                       : end.cargo[0].error.value_or(QString()).toStdString());
    EXPECT_EQ(hold.counts()[u"cargoItems"_s].toInteger() - before, 30);

    // Each code is on the departure once, and each photo reached the server.
    QHash<QString, int> onDeparture;
    for (const CargoItem& item : run(hold.repo()->departureCargo(open->id)))
        ++onDeparture[item.code];
    for (const QString& code : codes)
        EXPECT_EQ(onDeparture.value(code), 1) << code.toStdString();
    int photos = 0;
    for (const CargoItem& item : run(hold.repo()->departureCargo(open->id)))
        if (codes.contains(item.code) && item.hasPhoto)
            ++photos;
    EXPECT_EQ(photos, 15);
}

} // namespace
