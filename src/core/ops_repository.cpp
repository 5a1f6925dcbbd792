/*
 * Turns typed calls into requests to the station server and its answers into records. Some reads
 * go through cached, which keeps the last good answer and can fall back on it; the others go
 * straight to the client and fail with it. Sales, new departures and the cash changes first become
 * an Attempt with fixed path and body, which is then sent; the overloads taking plain arguments do
 * both steps at once. The cached reads share m_storedArrival, which stops a slow, older answer
 * from replacing a newer copy.
 */
#include "core/ops_repository.h"

#include "core/api/api_path.h"
#include "core/api/error_codes.h"
#include "core/logging.h"

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

// Trims only for the test and returns the text as typed: three spaces give none, " ab " stays " ab
// ". Callers that need a clean value trim it themselves.
std::optional<QString> unlessBlank(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

json::Ordered saleBody(const SaleRequest& s) {
    auto body = json::Ordered::object();
    body.add(u"departureId"_s, s.departureId)
        .addIf(u"seat"_s, s.seat)
        .add(u"destination"_s, s.destination)
        .add(u"passengerName"_s, s.passengerName);
    // An empty phone is treated like an absent one.
    if (s.phone && !s.phone->isEmpty())
        body.add(u"phone"_s, *s.phone);
    body.add(u"method"_s, s.method.code());
    // A paid ticket has neither member, rather than free set to false.
    if (s.freeReason)
        body.add(u"free"_s, true).add(u"freeReason"_s, *s.freeReason);
    // These two identify the sale inside the body; idempotencyKey is not written here, saleAttempt
    // hands it to the Attempt separately.
    body.add(u"clientId"_s, s.clientId).add(u"code"_s, s.code);
    if (s.soldOfflineAt)
        body.add(u"soldOfflineAt"_s, json::instantText(*s.soldOfflineAt));
    body.addIf(u"brokerId"_s, s.brokerId);
    return body;
}

} // namespace

// Only logs, and only the entry and the size, never the content. Removing the older copy is left
// to cached.
void OpsRepository::tooLargeToKeep(const QString& entry, qsizetype size) {
    qCWarning(lcApi) << "answer for" << entry << "not kept:" << size << "bytes";
}

// Arrival numbers start at 1 and a new entry at 0, so the first answer passes. If arrivals 4 and 5
// overlap and 5 is stored first, 4 is then below 5 and is turned away.
bool OpsRepository::mayStore(const QString& entry, quint64 arrival) {
    quint64& last = m_storedArrival[entry];
    if (arrival < last)
        return false;
    // Noted before the write, which cached awaits: an older answer that gets here in the meantime
    // is already refused.
    last = arrival;
    return true;
}

OpsRepository::OpsRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<Prefs> prefs)
    : api(std::move(api))
    , m_prefs(std::move(prefs)) {}

QCoro::Task<Agent> OpsRepository::me(Offline offline) {
    co_return co_await cached<Agent, QJsonObject>(
        u"me"_s, api->getReceived<QJsonObject>(u"/ops/me"_s), &readOne<Agent>, offline);
}

QCoro::Task<QList<Departure>> OpsRepository::departures(QString day, Offline offline) {
    Query query;
    query.append({u"date"_s, day});
    // The day is part of the key, so each day has its own copy and one day never answers for
    // another.
    co_return co_await cached<QList<Departure>, QJsonArray>(
        u"departures:"_s + day,
        api->getReceived<QJsonArray>(u"/ops/departures"_s, std::move(query)), &readList<Departure>,
        offline);
}

// Gives no Offline argument, so cached uses its default and the result may be the stored copy;
// seats and brokers do the same.
QCoro::Task<Departure> OpsRepository::departure(QString id) {
    co_return co_await cached<Departure, QJsonObject>(
        u"departure:"_s + id, api->getReceived<QJsonObject>(apiPath(u"/ops/departures/{}", id)),
        &readOne<Departure>);
}

QCoro::Task<SeatMap> OpsRepository::seats(QString departureId) {
    co_return co_await cached<SeatMap, QJsonObject>(
        u"seats:"_s + departureId,
        api->getReceived<QJsonObject>(apiPath(u"/ops/departures/{}/seats", departureId)),
        &readOne<SeatMap>);
}

Attempt OpsRepository::departureAttempt(const NewDeparture& d) {
    auto body = json::Ordered::object();
    body.add(u"routeId"_s, d.routeId)
        .add(u"busId"_s, d.busId)
        .addIf(u"driverId"_s, d.driverId)
        .addIf(u"conveyorId"_s, d.conveyorId)
        .add(u"mode"_s, d.leavesWhenFull ? u"REMPLISSAGE"_s : u"HEURE_FIXE"_s);
    if (!d.leavesWhenFull)
        body.add(u"departureAt"_s, json::instantText(d.departureAt));
    // The attempts without a key (departure, cash opening, cash closing, expense) are marked
    // unrecognised; the sale, which passes one, is marked recognised. Keep key and mark in step
    // when adding an attempt.
    return Attempt(u"/ops/departures"_s, body, std::nullopt, Attempt::Replay::unrecognised);
}

QCoro::Task<Departure> OpsRepository::createDeparture(Attempt departure) {
    co_return co_await departure.send<Departure, QJsonObject>(*api, &readOne<Departure>);
}

// Makes a new attempt on each call. To repeat one whose outcome is unknown, keep the Attempt and
// use the overload that takes it.
QCoro::Task<Departure> OpsRepository::createDeparture(NewDeparture d) {
    co_return co_await createDeparture(departureAttempt(d));
}

// The conveyor comes before the driver here, while the body names the driver first. Both have the
// same type, so swapped arguments would compile.
QCoro::Task<> OpsRepository::updateCrew(QString id, std::optional<QString> conveyorId,
                                        std::optional<QString> driverId) {
    auto body = json::Ordered::object();
    body.addIf(u"driverId"_s, driverId).addIf(u"conveyorId"_s, conveyorId);
    co_await api->patch<void>(apiPath(u"/ops/departures/{}", id), body);
}

QCoro::Task<> OpsRepository::markDeparted(QString id) {
    co_await api->post<void>(apiPath(u"/ops/departures/{}/depart", id));
}

Attempt OpsRepository::saleAttempt(const SaleRequest& s) {
    return Attempt(u"/ops/sales"_s, saleBody(s), s.idempotencyKey, Attempt::Replay::recognised);
}

QCoro::Task<Receipt> OpsRepository::sell(Attempt sale) {
    co_return co_await sale.send<Receipt, QJsonObject>(*api, &readOne<Receipt>);
}

QCoro::Task<Receipt> OpsRepository::sell(SaleRequest s) {
    co_return co_await sell(saleAttempt(s));
}

QCoro::Task<std::optional<Receipt>> OpsRepository::replaySale(SaleRequest s) {
    // Any success says the server has the sale, whatever its body.
    const QByteArray answer = co_await saleAttempt(s).post<QByteArray>(*api);
    // The post stays outside the try, so its failures reach the caller. Only an unreadable receipt
    // is caught: it is logged and becomes none, and the accepted sale is not taken for a failed
    // one.
    try {
        co_return Receipt::fromJson(json::parseObject(answer));
    } catch (const FormatError& e) {
        qCWarning(lcApi) << "replayed sale" << s.clientId
                         << "accepted, receipt unreadable:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<QList<Receipt>> OpsRepository::reprint(QString reservationId,
                                                   std::optional<QString> seat) {
    auto body = json::Ordered::object();
    body.addIf(u"seat"_s, seat);
    const QJsonArray answer = co_await api->post<QJsonArray>(
        apiPath(u"/ops/reservations/{}/reprint", reservationId), body);
    // The reprint is a change, so an answer that cannot be read is reported through readAnswer as
    // an unknown outcome, not as a FormatError.
    co_return readAnswer([&] { return readList<Receipt>(answer); });
}

QCoro::Task<QList<Broker>> OpsRepository::brokers() {
    co_return co_await cached<QList<Broker>, QJsonArray>(
        u"brokers"_s, api->getReceived<QJsonArray>(u"/ops/brokers"_s), &readList<Broker>);
}

QCoro::Task<References> OpsRepository::references() {
    co_return References::fromJson(co_await api->get<QJsonObject>(u"/ops/references"_s));
}

QCoro::Task<DayReport> OpsRepository::report(QString day, bool station) {
    Query query;
    query.append({u"date"_s, day});
    query.append({u"scope"_s, station ? u"station"_s : u"me"_s});
    co_return DayReport::fromJson(
        co_await api->get<QJsonObject>(u"/ops/reports/day"_s, std::move(query)));
}

// Gives the session, or none when the server answers noSession. That code comes as an error, so it
// is caught here and turned into an ordinary result.
QCoro::Task<std::optional<CashSession>> OpsRepository::cash(Offline offline) {
    static const QString noSession = QStringLiteral("NO_OPEN_CASH_SESSION");
    std::optional<CashSession> open;
    try {
        open = co_await cached<CashSession, QJsonObject>(
            u"cash"_s, api->getReceived<QJsonObject>(u"/ops/cash"_s), &readOne<CashSession>,
            offline);
    } catch (const ApiError& e) {
        // Other failures, such as no network and no stored copy, go on to the caller and leave the
        // copy as it is.
        if (e.code() != noSession)
            throw;
    }
    // Done after the try because a catch handler may not contain co_await. Without the removal, a
    // later offline read would bring back the closed session.
    if (!open) // no drawer open: the last session seen is no longer the agent's
        co_await m_prefs->remove(cacheKey(u"cash"_s));
    co_return open;
}

QCoro::Task<QList<CashEntry>> OpsRepository::cashEntries() {
    co_return readList<CashEntry>(co_await api->get<QJsonArray>(u"/ops/cash/entries"_s));
}

Attempt OpsRepository::openCashAttempt(qint64 openingFloat) {
    return Attempt(u"/ops/cash/open"_s,
                   json::Ordered::object().add(u"openingFloat"_s, openingFloat), std::nullopt,
                   Attempt::Replay::unrecognised);
}

QCoro::Task<> OpsRepository::openCash(qint64 openingFloat) {
    co_await send(openCashAttempt(openingFloat));
}

Attempt OpsRepository::closeCashAttempt(const QString& sessionId, qint64 declaredCash,
                                        const std::optional<QString>& gapReason) {
    auto body = json::Ordered::object();
    // The declared amount is sent even when it is 0; a reason made only of spaces counts as none.
    body.add(u"declaredCash"_s, declaredCash).addIf(u"gapReason"_s, unlessBlank(gapReason));
    return Attempt(apiPath(u"/ops/cash/{}/close", sessionId), body, std::nullopt,
                   Attempt::Replay::unrecognised);
}

QCoro::Task<ClosedCash> OpsRepository::closeCash(Attempt close) {
    co_return co_await close.send<ClosedCash, QJsonObject>(*api, &readOne<ClosedCash>);
}

QCoro::Task<ClosedCash> OpsRepository::closeCash(QString sessionId, qint64 declaredCash,
                                                 std::optional<QString> gapReason) {
    co_return co_await closeCash(closeCashAttempt(sessionId, declaredCash, gapReason));
}

Attempt OpsRepository::expenseAttempt(qint64 amount, const QString& label) {
    return Attempt(u"/ops/cash/expenses"_s,
                   json::Ordered::object().add(u"amount"_s, amount).add(u"label"_s, label),
                   std::nullopt, Attempt::Replay::unrecognised);
}

QCoro::Task<> OpsRepository::addExpense(qint64 amount, QString label) {
    co_await send(expenseAttempt(amount, label));
}

QCoro::Task<> OpsRepository::send(Attempt attempt) {
    co_await attempt.post<void>(*api);
}

// Posted directly, without an Attempt: clientId and code come from the recorded item, so each
// replay of it sends the same two.
QCoro::Task<> OpsRepository::registerCargo(CargoRegistration c) {
    auto body = json::Ordered::object();
    body.add(u"departureId"_s, c.departureId)
        .addIf(u"rateId"_s, c.rateId)
        .addIf(u"label"_s, c.label)
        .addIf(u"price"_s, c.price)
        .add(u"quantity"_s, c.quantity)
        .add(u"destination"_s, c.destination)
        .add(u"ownerName"_s, c.ownerName);
    // Spaces go everywhere in the number, "12 34 56" becoming "123456". The copy is needed because
    // remove changes the string it is called on.
    if (auto phone = unlessBlank(c.ownerPhone))
        body.add(u"ownerPhone"_s, QString(*phone).remove(u' '));
    // Trimmed at both ends only; a space inside the code stays.
    if (auto ticket = unlessBlank(c.ticketCode))
        body.add(u"ticketCode"_s, ticket->trimmed());
    body.add(u"method"_s, c.method.code())
        .add(u"clientId"_s, c.clientId)
        .add(u"code"_s, c.code)
        .add(u"recordedOfflineAt"_s, json::instantText(c.recordedOfflineAt));
    co_await api->post<void>(u"/ops/cargo"_s, body);
}

// Has no result to look at: finishing without an exception is the answer.
QCoro::Task<> OpsRepository::ping() {
    co_await api->get<void>(u"/health"_s);
}

} // namespace ovra
