// The ticket office's day driven through the real client, repository and session against the
// stand-in central server over loopback HTTP.

#include "core/identifiers.h"
#include "core/providers.h"
#include "core/session.h"
#include "ops/ops_fixture.h"
#include "support/office.h"
#include "support/run.h"
#include "support/standin.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Draws a new client id, ticket code and key on each call, so two calls for one seat make two
// competing sales. To retry or replay a sale, pass the same returned value again instead of
// calling this twice.
SaleRequest saleOf(const Departure& departure, const QString& seat, const Destination& stop) {
    SaleRequest sale;
    sale.departureId = departure.id;
    sale.seat = seat;
    sale.destination = stop.name;
    sale.passengerName = u"Awa Traoré"_s;
    sale.phone = u"0707070707"_s;
    sale.method = PayMethod::cash;
    sale.clientId = newClientId();
    sale.code = newCode();
    sale.idempotencyKey = newIdempotencyKey();
    return sale;
}

TEST(TicketOffice, SellsOneSeatOnceAndClosesTheDrawerWithItsGap) {
    Standin standin({u"--authorize-all-devices"_s});
    Office office({.server = &standin});

    // Typed in lower case with spaces around it, the matricule must still sign in the agent known
    // as ADJ-G01.
    run(office.session()->login(u" adj-g01 "_s, u"1470"_s));
    const SessionState signedIn = office.scope.read(sessionProvider);
    ASSERT_TRUE(std::holds_alternative<SignedIn>(signedIn));
    const Agent agent = std::get<SignedIn>(signedIn).agent;
    EXPECT_EQ(agent.matricule, u"ADJ-G01"_s);
    EXPECT_EQ(agent.name, u"Aminata Koné"_s);
    EXPECT_EQ(agent.role, AgentRole::guichet);

    auto repo = office.repo();
    const QString today = office.standinState().value(u"today"_s).toString();
    const QList<Departure> departures = run(repo->departures(today));
    ASSERT_FALSE(departures.isEmpty());
    // The later steps need all three conditions: an open departure to sell on, a destination
    // because last() must not run on an empty list, and a seat left to take.
    const auto open = std::find_if(departures.begin(), departures.end(), [](const Departure& d) {
        return d.status.isOpen() && !d.destinations.isEmpty() && d.sold < d.capacity;
    });
    ASSERT_NE(open, departures.end()) << "no open departure with seats left";
    const Departure& departure = *open;

    const SeatMap map = run(repo->seats(departure.id));
    QString seat;
    for (const auto& [number, s] : map.seats)
        if (s.isFree()) {
            seat = number;
            break;
        }
    ASSERT_FALSE(seat.isEmpty()) << "no free seat on " << departure.id.toStdString();

    // The drawer is closed at the start of the day: the sale is refused until it opens, then
    // retried with the same keys.
    EXPECT_EQ(run(repo->cash()), std::nullopt);
    const Destination stop = departure.destinations.last();
    // Built once and sent three times: refused while the drawer is closed, accepted after it
    // opens, then replayed. Rebuilding it between attempts would change its key and turn the retry
    // into another sale.
    const SaleRequest sale = saleOf(departure, seat, stop);
    const qint64 salesBefore = office.standinState().value(u"sales"_s).toInteger();
    // Read before the first attempt, so that the request log fetched below includes the refused
    // sale.
    const qint64 since = office.standinState().value(u"lastRequest"_s).toInteger();
    EXPECT_EQ(failureOf(repo->sell(sale)).code(), u"NO_OPEN_CASH_SESSION"_s);

    const qint64 openingFloat = 20000;
    run(repo->openCash(openingFloat));
    const std::optional<CashSession> opened = run(repo->cash());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->openingFloat, openingFloat);
    // Before any sale the drawer expects just its float, which gives the base for the sums checked
    // later.
    EXPECT_EQ(opened->expectedCash, openingFloat);

    const Receipt receipt = run(repo->sell(sale));
    EXPECT_EQ(receipt.code, sale.code);
    EXPECT_EQ(receipt.seat, seat);
    EXPECT_EQ(receipt.destination, stop.name);
    EXPECT_EQ(receipt.passengerName, sale.passengerName);
    EXPECT_EQ(receipt.amount, stop.price);
    EXPECT_EQ(receipt.method, PayMethod::cash);
    EXPECT_FALSE(receipt.free);
    EXPECT_EQ(receipt.agentName, agent.name);

    const SeatMap after = run(repo->seats(departure.id));
    ASSERT_TRUE(after.seats.find(seat));
    EXPECT_FALSE(after.seats.find(seat)->isFree());

    // Another sale of the same seat (new key, new ticket) is refused.
    const ApiError taken = failureOf(repo->sell(saleOf(departure, seat, stop)));
    EXPECT_EQ(taken.code(), u"SEAT_UNAVAILABLE"_s);
    EXPECT_EQ(taken.message(), u"Cette place vient d’être prise. Choisissez-en une autre."_s);

    // The first sale replayed with its key answers the same receipt and sells nothing more.
    EXPECT_EQ(run(repo->sell(sale)), receipt);
    // Four sale calls add one sale: the closed drawer and the taken seat each refuse one, and the
    // replay returns the receipt already issued.
    EXPECT_EQ(office.standinState().value(u"sales"_s).toInteger(), salesBefore + 1);

    // On the wire: the key in its header only, the same one on the retry and the replay.
    QList<QJsonObject> sells;
    // The same stretch of the log also holds the drawer and seat map calls, hence the filter on
    // method and path.
    for (const auto& r :
         office.control(u"/_standin/requests?since=%1"_s.arg(since)).value(u"requests"_s).toArray())
        if (r[u"method"_s] == u"POST"_s && r[u"path"_s].toString().endsWith(u"/ops/sales"_s))
            sells.append(r.toObject());
    // In sending order: 0 is refused for the closed drawer, 1 is accepted, 2 is the other sale of
    // the same seat, 3 is the replay. The indexes below rely on this order, so a sale added above
    // shifts them.
    ASSERT_EQ(sells.size(), 4);
    auto status = [&](int i) { return sells[i][u"status"_s].toInt(); };
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(sells[i][u"idempotencyKey"_s].toString().toStdString(),
                  sale.idempotencyKey.toStdString())
            << i;
        EXPECT_FALSE(sells[i][u"body"_s].toString().contains(sale.idempotencyKey)) << i;
    }
    EXPECT_NE(sells[2][u"idempotencyKey"_s].toString(), sale.idempotencyKey);
    EXPECT_GE(status(0), 400);
    EXPECT_LT(status(1), 300);
    EXPECT_EQ(status(2), 409);
    // The replay must repeat the status of the accepted call too, so a client cannot take it for a
    // conflict such as the 409 of call 2.
    EXPECT_EQ(status(3), status(1));

    const std::optional<CashSession> drawer = run(repo->cash());
    ASSERT_TRUE(drawer);
    // One fare on top of the float: the refused sales and the replay leave the cash untouched.
    EXPECT_EQ(drawer->expectedCash, openingFloat + stop.price);

    // 500 short: the gap needs its reason.
    const qint64 declared = drawer->expectedCash - 500;
    // The refusal must leave the drawer open, since the next call closes the same session with the
    // same amount and a reason.
    EXPECT_EQ(failureOf(repo->closeCash(drawer->id, declared, std::nullopt)).code(),
              u"CASH_GAP_REASON_REQUIRED"_s);
    const ClosedCash closed = run(repo->closeCash(drawer->id, declared, u"Monnaie rendue"_s));
    EXPECT_EQ(closed.expectedCash, openingFloat + stop.price);
    EXPECT_EQ(closed.declaredCash, declared);
    // The gap is declared minus expected, so a shortage is negative: with a fare of 5000, 24500
    // declared against 25000 expected gives -500.
    EXPECT_EQ(closed.gap, -500);
    EXPECT_EQ(run(repo->cash()), std::nullopt);
}

TEST(TicketOffice, WrongPinShowsTheFrenchMessageAndStaysSignedOut) {
    // Devices are authorized here so that the PIN is the one cause of the refusal.
    Standin standin({u"--authorize-all-devices"_s});
    Office office({.server = &standin});

    const ApiError e = failureOf(office.session()->login(u"ADJ-G01"_s, u"0000"_s));
    EXPECT_EQ(e.code(), u"AUTH_INVALID_CREDENTIALS"_s);
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.message(), u"Matricule ou code PIN incorrect."_s);
    EXPECT_EQ(office.scope.read(sessionProvider), SessionState(SignedOut{}));
}

TEST(TicketOffice, UnknownDeviceIsRefusedAtSignIn) {
    // Started without the flag that authorizes devices. The matricule and PIN are the pair that
    // signs in above, so the refusal can only come from the device.
    Standin standin;
    Office office({.server = &standin});

    const ApiError e = failureOf(office.session()->login(u"ADJ-G01"_s, u"1470"_s));
    EXPECT_EQ(e.code(), u"AUTH_DEVICE_UNKNOWN"_s);
    EXPECT_EQ(e.message(), u"Cet appareil n’est pas encore autorisé. La direction doit "
                           u"l’autoriser (Postes autorisés), puis reconnectez-vous."_s);
    EXPECT_EQ(office.scope.read(sessionProvider), SessionState(SignedOut{}));
}

} // namespace

// A call without a body (the coach leaving) is accepted like any other: it says its length.
TEST(TicketOffice, StationChiefMarksACoachDeparted) {
    Standin standin({u"--authorize-all-devices"_s});
    Office office({.server = &standin});
    run(office.session()->login(u"ADJ-CG1"_s, u"6925"_s));

    auto repo = office.repo();
    const QString today = office.standinState().value(u"today"_s).toString();
    const QList<Departure> departures = run(repo->departures(today));
    // Nothing is sold here, so an open status is enough, whatever the seats or destinations.
    const auto open = std::find_if(departures.begin(), departures.end(),
                                   [](const Departure& d) { return d.status.isOpen(); });
    ASSERT_NE(open, departures.end());

    run(repo->markDeparted(open->id));
    // The departure is fetched again because markDeparted's own result is not checked for the new
    // status.
    EXPECT_EQ(run(repo->departure(open->id)).status, DepartureStatus::parti);
}
