/*
 * Holds sample server answers and a test base class that wires the repository to them. A test sets
 * a route on server, drives a call on repo() through run() or failure(), then looks at the request
 * the stub recorded, the value returned or the text read by cached(). The scope is given the very
 * prefs and secrets objects the fixture keeps, so what the repository stores can be read, and
 * tokens prepared, from outside it. Time comes from the now member, which moves when a test
 * assigns it.
 */
#pragma once

// A provider scope whose client talks real HTTP to the loopback stub server, with preferences
// in a temporary file and tokens in memory; and answers the records can be read from.

#include "api/api_fixture.h"
#include "core/providers.h"
#include "support/run.h"
#include "support/stub_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QTemporaryDir>

namespace ovra::test {

// The name occurs once in this text, and a cache test swaps it for a padded one to reach an exact
// byte count; a second occurrence would be padded too.
inline const QByteArray kAgentJson = R"({"id": "ag_42", "matricule": "GUI-0042",
  "name": "Kouamé Aya", "role": "CHEF_GARE", "company": {"id": "co_1", "name": "UTB Transport"},
  "station": {"id": "st_abj", "name": "Abidjan Adjamé", "city": "Abidjan"}})";

inline const QByteArray kOtherAgentJson = R"({"id": "ag_7", "matricule": "GUI-0007",
  "name": "Bamba Issa", "role": "GUICHET", "company": {"id": "co_1", "name": "UTB Transport"}})";

// The figures agree with each other: 31 seats sold at 6000 make the revenue of 186000.
inline const QByteArray kDepartureJson = R"({
  "id": "dep_1", "number": 12, "mode": "HEURE_FIXE", "status": "EMBARQUEMENT",
  "departureAt": "2026-12-14T07:30:00.000Z",
  "from": {"id": "st_abj", "name": "Abidjan Adjamé", "city": "Abidjan"},
  "to": {"id": "st_bke", "name": "Bouaké Gare", "city": "Bouaké"},
  "destinations": [{"name": "Bouaké", "price": 6000}],
  "bus": {"id": "bus_7", "plate": "AB-1234-CI", "number": "07", "capacity": 48},
  "seats": {"capacity": 48, "sold": 31, "online": 4, "boarded": 12}, "revenue": 186000})";

inline const QByteArray kSeatMapJson = R"({
  "layout": {"rows": [["1", "2", null, "3", "4"]]},
  "seats": [{"number": "1", "status": "LIBRE"}, {"number": "2", "status": "LIBRE"},
            {"number": "3", "status": "LIBRE"}, {"number": "4", "status": "LIBRE"}]})";

inline const QByteArray kReceiptJson = R"({
  "reservationId": "res_8812", "code": "KEL-7K2QP", "company": {"name": "UTB Transport"},
  "station": {"name": "Abidjan Adjamé", "phone": "2720212223"},
  "departure": {"id": "dep_1", "number": 12, "departureAt": "2026-12-14T07:30:00Z",
                "mode": "HEURE_FIXE", "bus": "Car 07"},
  "destination": "Bouaké", "seat": "14", "passengerName": "Awa Traoré",
  "agent": {"name": "Kouamé Aya"}, "qr": "OVRA1:res_8812:KEL-7K2QP",
  "issuedAt": "2026-12-14T06:58:12.345Z", "free": false, "amount": 6000, "method": "CASH"})";

inline const QByteArray kBrokerJson =
    R"({"id": "br_3", "name": "Chez Bamba", "rates": [{"destination": "Bouaké", "price": 5500}]})";

inline const QByteArray kReferencesJson =
    R"({"routes": [], "buses": [], "drivers": [], "conveyors": []})";

inline const QByteArray kReportJson = R"({"date": "2026-12-14", "scope": "me",
  "tickets": {"count": 2, "amount": 12000}, "luggage": {"amount": 0}, "parcels": {"amount": 0},
  "freight": {"amount": 0}, "income": 12000, "expenses": {"amount": 0, "items": []},
  "byMethod": [], "departures": [], "agents": []})";

inline const QByteArray kCashJson = R"({"id": "cs_9", "openedAt": "2026-12-14T05:45:00.000Z",
  "openingFloat": 20000, "expectedCash": 146500, "totals": {"tickets": 138000, "total": 153500}})";

// An expense comes back with a minus sign, -7500, while addExpense sends the amount as a positive
// 7500.
inline const QByteArray kCashEntryJson =
    R"({"type": "DEPENSE", "method": "CASH", "amount": -7500, "createdAt": "2026-12-14T09:12:00Z"})";

// The gap is declared minus expected, 145000 - 146500 = -1500, so a shortage is negative.
inline const QByteArray kClosedJson = R"({"expectedCash": 146500, "declaredCash": 145000,
  "gap": -1500, "totals": {"tickets": 1}, "closedAt": "2026-12-14T18:02:00Z"})";

inline const QByteArray kCargoJson = R"({"id": "cg_5", "code": "BG-7K2QPM", "kind": "BAGAGE",
  "label": "Valise", "quantity": 2, "unitPrice": 1500, "amount": 3000, "destination": "Bouaké",
  "status": "ENREGISTRE", "owner": {"name": "Awa Traoré"}, "departure": {"id": "dep_1"},
  "createdAt": "2026-12-14T07:02:00Z"})";

inline QByteArray listOf(const QByteArray& element) {
    return '[' + element + ']';
}

// Runs a task that must fail with an ApiError and returns it.
template <class T>
ApiError failureOf(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const ApiError& e) {
        return e;
    } catch (const std::exception& e) {
        // Both wrong outcomes are recorded as non-fatal failures and still return an ApiError,
        // with a code of the test's own, so the caller's checks go on and show which outcome it
        // was.
        ADD_FAILURE() << "not an ApiError: " << e.what();
        return ApiError(QStringLiteral("NOT_AN_API_ERROR"));
    }
    ADD_FAILURE() << "the task succeeded";
    return ApiError(QStringLiteral("NO_FAILURE"));
}

class OpsFixture : public ::testing::Test {
protected:
    // Members are built in declaration order, whatever the order written here: config() needs
    // server, prefs needs dir, and the scope draws on them all, so it must stay the last member.
    // It is also destroyed first, while the server and the directory still exist.
    OpsFixture()
        : prefs(SettingsPrefs::open(dir.filePath(QStringLiteral("preferences.ini"))))
        , scope({prefsProvider.overrideWithValue(prefs),
                 tokenStoreProvider.overrideWithValue(std::make_shared<TokenStore>(secrets)),
                 apiConfigProvider.overrideWithValue(config()),
                 clockProvider.overrideWithValue([this] { return now; })}) {}

    ApiConfig config() const {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        c.connectTimeout = std::chrono::seconds(2);
        c.receiveTimeout = std::chrono::seconds(2);
        return c;
    }
    std::shared_ptr<OpsRepository> repo() { return scope.read(opsRepositoryProvider); }

    // Reads the stored text directly, past the repository, so a test can tell a kept copy from a
    // fresh answer.
    std::optional<QString> cached(const QString& key) {
        return prefs->getString(QStringLiteral("cache:") + key);
    }
    void storeTokens(const QString& access, const QString& refresh) {
        run(secrets->write(QStringLiteral("access_token"), access));
        run(secrets->write(QStringLiteral("refresh_token"), refresh));
    }

    template <class T>
    ApiError failure(QCoro::Task<T> task) {
        return failureOf(std::move(task));
    }

    StubServer server;
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    std::shared_ptr<CountingSecretStore> secrets = std::make_shared<CountingSecretStore>();
    // Taken once per test and still afterwards; the clock override captures this and reads the
    // member at each call, so a new value takes effect without rebuilding the scope.
    QDateTime now = QDateTime::currentDateTimeUtc();
    state::ProviderScope scope;
};

} // namespace ovra::test
