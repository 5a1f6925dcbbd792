#pragma once

// An outbox in a scope whose client talks to the loopback stub server, with an agent signed
// in, and queued items to put in it.

#include "core/identifiers.h"
#include "core/offline/outbox.h"
#include "core/session.h"
#include "ops/ops_fixture.h"

#include <functional>
#include <utility>

#include <QJsonDocument>
#include <QJsonObject>

namespace ovra::test {

inline PendingSale queuedSale(const QString& seat, const QString& passenger,
                              const QString& departure = QStringLiteral("dep_1")) {
    PendingSale s;
    s.clientId = Outbox::newClientId();
    s.key = newKey();
    s.departureId = departure;
    s.departureTitle = QStringLiteral("Départ 12");
    s.seat = seat;
    s.destination = QStringLiteral("Bouaké");
    s.passengerName = passenger;
    s.code = Outbox::newCode();
    s.method = PayMethod::cash;
    s.soldAt = QDateTime(QDate(2026, 12, 14), QTime(8, 30), Qt::LocalTime);
    s.amount = 6000;
    return s;
}

inline PendingCargo queuedCargo(const QString& label, std::optional<QString> rateId = {},
                                const QString& departure = QStringLiteral("dep_1")) {
    PendingCargo c;
    c.clientId = Outbox::newClientId();
    c.departureId = departure;
    c.departureTitle = QStringLiteral("Départ 12");
    c.departureBus = QStringLiteral("07");
    c.label = label;
    c.destination = QStringLiteral("Bouaké");
    c.ownerName = QStringLiteral("Awa Traoré");
    c.code = Outbox::newLabelCode(false);
    c.rateId = std::move(rateId);
    c.free = !c.rateId;
    c.unitPrice = 1500;
    c.quantity = 2;
    c.recordedAt = QDateTime(QDate(2026, 12, 14), QTime(7, 5), Qt::LocalTime);
    return c;
}

// A receipt answer for a posted sale, on the seat asked for unless `seat` says otherwise
// (an empty text: no seat in the answer).
inline QByteArray receiptFor(const QByteArray& saleBody, std::optional<QString> seat = {}) {
    const QJsonObject sale = QJsonDocument::fromJson(saleBody).object();
    QJsonObject r = QJsonDocument::fromJson(kReceiptJson).object();
    r[QStringLiteral("code")] = sale.value(QStringLiteral("code"));
    r[QStringLiteral("passengerName")] = sale.value(QStringLiteral("passengerName"));
    const QJsonValue given = seat ? QJsonValue(*seat) : sale.value(QStringLiteral("seat"));
    if (given.toString().isEmpty())
        r.remove(QStringLiteral("seat"));
    else
        r[QStringLiteral("seat")] = given;
    return QJsonDocument(r).toJson(QJsonDocument::Compact);
}

// The state of the outbox of `scope` once it has read its stored queues.
inline OutboxState loadedState(state::ProviderScope& scope) {
    run(scope.notifier(outboxProvider)->loaded());
    return scope.read(outboxProvider);
}

inline QByteArray bodyMember(const RecordedRequest& r, const char* key) {
    return QJsonDocument::fromJson(r.body)
        .object()
        .value(QString::fromLatin1(key))
        .toVariant()
        .toString()
        .toUtf8();
}

class OutboxFixture : public OpsFixture {
protected:
    OutboxFixture() {
        server.route("GET", QStringLiteral("/ops/me"), StubReply::json(200, kAgentJson));
        server.route("POST", QStringLiteral("/ops/sales"), [](const RecordedRequest& r) {
            return StubReply::json(201, receiptFor(r.body));
        });
        server.route("POST", QStringLiteral("/ops/cargo"), StubReply::json(201, kCargoJson));
        server.route("GET", QStringLiteral("/health"), StubReply::json(200, "{\"ok\":true}"));
    }

    // Signs agent "ag_42" in: restored from stored tokens at first, by login after that.
    void signIn() {
        if (!m_restored) {
            m_restored = true;
            storeTokens(QStringLiteral("acc"), QStringLiteral("ref"));
            scope.read(sessionProvider);
        } else {
            server.route("POST", QStringLiteral("/auth/agents/login"),
                         StubReply::json(200, R"({"accessToken":"acc","refreshToken":"ref"})"));
            run(scope.notifier(sessionProvider)
                    ->login(QStringLiteral("GUI-0042"), QStringLiteral("1234")));
        }
        ASSERT_TRUE(waitUntil(
            [&] { return std::holds_alternative<SignedIn>(scope.read(sessionProvider)); }));
    }
    void signOut() { run(scope.notifier(sessionProvider)->logout()); }

    std::shared_ptr<Outbox> outbox() { return scope.notifier(outboxProvider); }
    OutboxState state() { return scope.read(outboxProvider); }
    int sync(bool retryRefused = false) { return run(outbox()->sync(retryRefused)); }
    void add(PendingSale s) { run(outbox()->add(std::move(s))); }
    void addCargo(PendingCargo c) { run(outbox()->addCargo(std::move(c))); }

    // Sales are answered with a receipt, except the passengers `special` gives a reply for.
    // (A dropped connection is retried once by Qt: a reply by passenger is the same both times.)
    void answerSales(std::function<std::optional<StubReply>(const QByteArray& passenger)> special) {
        server.route("POST", QStringLiteral("/ops/sales"), [special](const RecordedRequest& r) {
            if (auto reply = special(bodyMember(r, "passengerName")))
                return *reply;
            return StubReply::json(201, receiptFor(r.body));
        });
    }

    QObject owner; // of the test's listeners
    bool m_restored = false;

    std::vector<RecordedRequest> sales() {
        return server.requests("POST", QStringLiteral("/ops/sales"));
    }
};

} // namespace ovra::test
