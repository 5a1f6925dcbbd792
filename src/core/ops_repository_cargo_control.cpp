// The operations of the boarding control, the route sheet, the baggage hold and the mail
// counter.

#include "core/api/api_path.h"
#include "core/ops_repository.h"
#include "core/worker.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

// A text of nothing but whitespace counts as none; any other comes back trimmed, so " A12 " gives
// "A12".
std::optional<QString> trimmedUnlessEmpty(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Only the id goes through apiPath; the tail is appended as it stands and must bring its own
// leading slash. Id 42 with "/cargo" gives a path ending in "42/cargo".
QString departurePath(const QString& id, QStringView tail) {
    return apiPath(u"/ops/departures/{}", id) + tail;
}

// Without a tail this is the path of the parcel itself, as parcel() reads it.
QString parcelPath(const QString& code, QStringView tail = {}) {
    return apiPath(u"/ops/parcels/{}", code) + tail;
}

} // namespace

// ---- Boarding control and the route sheet ----

QCoro::Task<Boarding> OpsRepository::boarding(QString departureId) {
    co_return Boarding::fromJson(
        co_await api->get<QJsonObject>(departurePath(departureId, u"/boarding"_s)));
}

// The parameters are taken by value because the coroutine suspends at the request: a reference to
// a caller's temporary could dangle by the time it resumes. The same holds for the other tasks
// here.
QCoro::Task<CheckInResult> OpsRepository::checkIn(QString departureId, std::optional<QString> code,
                                                  std::optional<QString> qr,
                                                  std::optional<QString> ticketId) {
    auto body = json::Ordered::object();
    // The three ways to name a ticket are independent optionals: nothing here demands one or picks
    // between several, so what to pass is the caller's choice.
    body.addIf(u"qr"_s, qr).addIf(u"code"_s, code).addIf(u"ticketId"_s, ticketId);
    const QJsonObject answer =
        co_await api->post<QJsonObject>(departurePath(departureId, u"/check-in"_s), body);
    // The lambda may hold the answer by reference: the answer lives in this coroutine's frame, and
    // readAnswer gives back the finished value.
    co_return readAnswer([&] { return CheckInResult::fromJson(answer); });
}

// Takes the same qr and code as checkIn but no ticket id, and posts to another path. The answer is
// an array, so the result can hold no passenger, one or several.
QCoro::Task<QList<TicketPassenger>> OpsRepository::findPassenger(QString departureId,
                                                                 std::optional<QString> code,
                                                                 std::optional<QString> qr) {
    auto body = json::Ordered::object();
    body.addIf(u"qr"_s, qr).addIf(u"code"_s, code);
    const QJsonArray answer =
        co_await api->post<QJsonArray>(departurePath(departureId, u"/passenger"_s), body);
    co_return readAnswer([&] { return readList<TicketPassenger>(answer); });
}

QCoro::Task<std::pair<ControlSummary, Departure>>
OpsRepository::validateControl(QString departureId, qint64 headcount, QString note) {
    auto body = json::Ordered::object();
    // A note of only spaces is treated as no note, while the headcount goes in whatever its value,
    // zero included.
    body.add(u"headcount"_s, headcount).addIf(u"note"_s, trimmedUnlessEmpty(note));
    const QJsonObject answer =
        co_await api->post<QJsonObject>(departurePath(departureId, u"/control"_s), body);
    // One answer is read twice: the summary from its top level, the departure from the object
    // under "departure". Both reads sit in the same readAnswer call, so a failure in either is
    // handled alike and no half result is returned.
    co_return readAnswer([&] {
        const ControlSummary summary = ControlSummary::fromJson(answer);
        Departure departure = json::readObject(
            answer, u"departure"_s, [](const QJsonObject& o) { return Departure::fromJson(o); });
        return std::pair{summary, std::move(departure)};
    });
}

QCoro::Task<DepartureSheet> OpsRepository::sheet(QString departureId) {
    co_return DepartureSheet::fromJson(
        co_await api->get<QJsonObject>(departurePath(departureId, u"/sheet"_s)));
}

// ---- Baggage and freight hold ----

QCoro::Task<QList<CargoItem>> OpsRepository::departureCargo(QString departureId) {
    co_return readList<CargoItem>(
        co_await api->get<QJsonArray>(departurePath(departureId, u"/cargo"_s)));
}

// Builds the request without sending it, so a caller can hold on to the Attempt and hand it to
// registerCargoBatch when ready.
Attempt OpsRepository::cargoBatchAttempt(const CargoBatch& batch) {
    auto body = json::Ordered::object();
    body.add(u"departureId"_s, batch.departureId)
        .add(u"destination"_s, batch.destination)
        .add(u"ownerName"_s, batch.ownerName);
    // A blank phone leaves the key out altogether. Otherwise the spaces go, "07 07 12 12 12"
    // becoming "0707121212", on a copy because remove edits in place and the batch is const.
    if (!batch.ownerPhone.trimmed().isEmpty())
        body.add(u"ownerPhone"_s, QString(batch.ownerPhone).remove(u' '));
    // Two cases mean no ticket: the optional is unset, or it is set to a blank text.
    if (batch.ticketCode)
        body.addIf(u"ticketCode"_s, trimmedUnlessEmpty(*batch.ticketCode));
    body.add(u"method"_s, batch.method.code());
    auto items = json::Ordered::array();
    for (const CargoBatch::Item& item : batch.items) {
        auto o = json::Ordered::object();
        o.addIf(u"rateId"_s, item.draft.rateId);
        // An item with a rate and no free price goes without label or price, so whatever the draft
        // holds in those fields is not sent. With a free price, or with no rate to refer to, both
        // are sent.
        if (item.draft.freePrice || !item.draft.rateId)
            o.add(u"label"_s, item.draft.label).add(u"price"_s, item.draft.price);
        o.add(u"quantity"_s, item.draft.quantity)
            .add(u"clientId"_s, item.clientId)
            .add(u"code"_s, item.code);
        // The object is finished at this point and can be moved; the next turn of the loop starts
        // a new one.
        items.push(std::move(o));
    }
    body.add(u"items"_s, std::move(items));
    // Each item carries its client id, by which the server knows a batch it already has.
    return Attempt(u"/ops/cargo/batch"_s, body, std::nullopt, Attempt::Replay::recognised);
}

// The attempt is a parameter held by value, so it stays alive in this coroutine's frame while send
// is awaited.
QCoro::Task<QList<CargoItem>> OpsRepository::registerCargoBatch(Attempt batch) {
    co_return co_await batch.send<QList<CargoItem>, QJsonArray>(*api, &readList<CargoItem>);
}

// Builds the attempt and sends it in one go. The client ids come from the batch and are not made
// here, so a second call with the same batch carries the same ids.
QCoro::Task<QList<CargoItem>> OpsRepository::registerCargoBatch(CargoBatch batch) {
    co_return co_await registerCargoBatch(cargoBatchAttempt(batch));
}

// A code and an id fill the same place in the path; nothing on this side tells them apart. The
// post has no body.
QCoro::Task<CargoItem> OpsRepository::loadCargo(QString codeOrId) {
    const QJsonObject answer =
        co_await api->post<QJsonObject>(apiPath(u"/ops/cargo/{}/load", codeOrId));
    co_return readAnswer([&] { return CargoItem::fromJson(answer); });
}

QCoro::Task<QByteArray> OpsRepository::cargoPhoto(QString cargoId) {
    co_return co_await api->getBytes(apiPath(u"/ops/cargo/{}/photo", cargoId));
}

// The request is passed on without being awaited here, so cached deals with its outcome, under the
// key "cargo-rates" and with readList to turn the array into rates.
QCoro::Task<QList<CargoRate>> OpsRepository::cargoRates() {
    co_return co_await cached<QList<CargoRate>, QJsonArray>(
        u"cargo-rates"_s, api->getReceived<QJsonArray>(u"/ops/cargo/rates"_s),
        &readList<CargoRate>);
}

// ---- Parcels ----

QCoro::Task<PageOf<Parcel>> OpsRepository::parcels(ParcelQuery q) {
    Query query;
    query.append({u"view"_s, q.view});
    if (q.status)
        query.append({u"status"_s, *q.status});
    // A blank search is left out instead of being sent as an empty filter, and the ends of a real
    // one are trimmed.
    if (q.q && !q.q->trimmed().isEmpty())
        query.append({u"q"_s, q.q->trimmed()});
    // Sent only when set: false is expressed by the key's absence, never by "false".
    if (q.overdue)
        query.append({u"overdue"_s, u"true"_s});
    query.append({u"page"_s, QString::number(q.page)});
    query.append({u"pageSize"_s, QString::number(q.pageSize)});
    QJsonObject answer = co_await api->get<QJsonObject>(u"/ops/parcels"_s, std::move(query));
    // A station's thousands of parcels take tens of milliseconds to read: off the UI thread.
    // Nothing of the repository is touched once they are read, so the application is the
    // context.
    auto read = [answer = std::move(answer)] {
        // Runs on the worker. The closure owns the JSON, moved into it, so it needs neither this
        // coroutine's frame nor the repository.
        return PageOf<Parcel>::fromJson(answer, &readOne<Parcel>);
    };
    co_return co_await onWorker(QCoreApplication::instance(), std::move(read));
}

QCoro::Task<Parcel> OpsRepository::parcel(QString code) {
    co_return Parcel::fromJson(co_await api->get<QJsonObject>(parcelPath(code)));
}

// Turns the form into a request without sending it. Optional fields are left out when they say
// nothing, and the replay mode depends on whether the form has an idempotency key.
Attempt OpsRepository::parcelAttempt(const NewParcel& p) {
    auto body = json::Ordered::object();
    body.add(u"toStationId"_s, p.toStationId)
        .add(u"size"_s, p.size.code())
        .add(u"nature"_s, p.nature)
        .addIf(u"description"_s, trimmedUnlessEmpty(p.description));
    // An unset value and a value of zero or less are both left out; 5000 is sent as 5000.
    if (p.declaredValue && *p.declaredValue > 0)
        body.add(u"declaredValue"_s, *p.declaredValue);
    body.add(u"senderName"_s, p.senderName)
        .add(u"senderPhone"_s, p.senderPhone)
        .add(u"recipientName"_s, p.recipientName)
        .add(u"recipientPhone"_s, p.recipientPhone)
        .add(u"payment"_s, p.portDu ? u"PORT_DU"_s : u"PORT_PAYE"_s);
    // The payment method accompanies PORT_PAYE only. With portDu set the body says PORT_DU and has
    // no method, even though the form holds one.
    if (!p.portDu)
        body.add(u"method"_s, p.method.code());
    if (p.sendAfter)
        body.add(u"sendAfter"_s, json::instantText(*p.sendAfter));
    // Without a key the attempt is marked unrecognised. With one, the key travels with the attempt
    // and a repeat counts as recognised, so the key and the mode must change together.
    if (p.idempotencyKey.isEmpty())
        return Attempt(u"/ops/parcels"_s, body, std::nullopt, Attempt::Replay::unrecognised);
    return Attempt(u"/ops/parcels"_s, body, p.idempotencyKey, Attempt::Replay::recognised);
}

QCoro::Task<Parcel> OpsRepository::registerParcel(Attempt parcel) {
    co_return co_await parcel.send<Parcel, QJsonObject>(*api, &readOne<Parcel>);
}

// The key is taken from the form, so registering the same NewParcel again sends the same key; a
// new parcel needs a new one.
QCoro::Task<Parcel> OpsRepository::registerParcel(NewParcel p) {
    co_return co_await registerParcel(parcelAttempt(p));
}

// The reason goes in untrimmed, even when blank. The attempt has no key and is marked
// unrecognised, since its body holds nothing that would tell a repeat from a first sending.
Attempt OpsRepository::cancellationAttempt(const QString& code, const QString& reason) {
    return Attempt(parcelPath(code, u"/cancel"_s), json::Ordered::object().add(u"reason"_s, reason),
                   std::nullopt, Attempt::Replay::unrecognised);
}

QCoro::Task<> OpsRepository::cancelParcel(QString code, QString reason) {
    co_await send(cancellationAttempt(code, reason));
}

// The withdrawal code is passed as given, and so is the receiver's name when there is one, whereas
// a blank id number counts as none. Like a cancellation, the attempt has no key and is
// unrecognised.
Attempt OpsRepository::deliveryAttempt(const QString& code, const QString& withdrawalCode,
                                       const QString& idNumber, std::optional<PayMethod> method,
                                       std::optional<QString> receiverName) {
    auto body = json::Ordered::object();
    body.add(u"withdrawalCode"_s, withdrawalCode)
        .addIf(u"receiverName"_s, receiverName)
        .addIf(u"idNumber"_s, trimmedUnlessEmpty(idNumber));
    // No method means nothing is said about payment in the body; no default is put in its place.
    if (method)
        body.add(u"method"_s, method->code());
    return Attempt(parcelPath(code, u"/deliver"_s), body, std::nullopt,
                   Attempt::Replay::unrecognised);
}

QCoro::Task<> OpsRepository::deliverParcel(QString code, QString withdrawalCode, QString idNumber,
                                           std::optional<PayMethod> method,
                                           std::optional<QString> receiverName) {
    co_await send(deliveryAttempt(code, withdrawalCode, idNumber, method, std::move(receiverName)));
}

// post<void> leaves no answer to read: completing without an exception is the whole result.
QCoro::Task<> OpsRepository::resendParcelCode(QString code) {
    co_await api->post<void>(parcelPath(code, u"/resend-code"_s));
}

// Photos are addressed by the parcel's id, not by the code the other parcel calls use.
// uploadParcelPhoto puts to this same path.
QCoro::Task<QByteArray> OpsRepository::parcelPhoto(QString parcelId) {
    co_return co_await api->getBytes(apiPath(u"/ops/parcels/{}/photo", parcelId));
}

// The bytes are passed on unchanged, so they must already be encoded as the image to store.
QCoro::Task<> OpsRepository::uploadParcelPhoto(QString parcelId, QByteArray jpeg) {
    co_await api->putBytes(apiPath(u"/ops/parcels/{}/photo", parcelId), std::move(jpeg));
}

QCoro::Task<QList<ParcelArrival>> OpsRepository::parcelArrivals() {
    co_return readList<ParcelArrival>(co_await api->get<QJsonArray>(u"/ops/parcels/arrivals"_s));
}

QCoro::Task<MailOverview> OpsRepository::mailOverview() {
    // Named first: GCC 12 frees the awaited temporary of a braced co_return before it is moved.
    QJsonObject counters = co_await api->get<QJsonObject>(u"/ops/parcels/overview"_s);
    // The counters are not read here: MailOverview receives the whole JSON object.
    co_return MailOverview{std::move(counters)};
}

// Parsing into a QJsonObject first would lose that order, because it keeps its keys sorted.
QCoro::Task<QList<ParcelDestination>> OpsRepository::parcelRates() {
    // Read from the bytes: the prices keep the order the server wrote them in.
    co_return ParcelDestination::listFromJson(co_await api->getBytes(u"/ops/parcels/rates"_s));
}

QCoro::Task<ParcelProposal> OpsRepository::parcelProposal(QString departureId) {
    co_return ParcelProposal::fromJson(
        co_await api->get<QJsonObject>(departurePath(departureId, u"/parcels/proposal"_s)));
}

QCoro::Task<QList<Parcel>> OpsRepository::departureParcels(QString departureId) {
    co_return readList<Parcel>(
        co_await api->get<QJsonArray>(departurePath(departureId, u"/parcels"_s)));
}

// Sends the same body as scanLoad, the code alone, but to the check path, and reads a ParcelCheck
// instead of a ParcelScan.
QCoro::Task<ParcelCheck> OpsRepository::checkParcel(QString departureId, QString code) {
    const QJsonObject answer =
        co_await api->post<QJsonObject>(departurePath(departureId, u"/parcels/check"_s),
                                        json::Ordered::object().add(u"code"_s, code));
    co_return readAnswer([&] { return ParcelCheck::fromJson(answer); });
}

QCoro::Task<ParcelScan> OpsRepository::scanLoad(QString departureId, QString code) {
    const QJsonObject answer =
        co_await api->post<QJsonObject>(departurePath(departureId, u"/parcels/load"_s),
                                        json::Ordered::object().add(u"code"_s, code));
    co_return readAnswer([&] { return ParcelScan::fromJson(answer); });
}

// Unlike scanLoad it names no departure: the code is all that is sent.
QCoro::Task<ParcelScan> OpsRepository::scanReceive(QString code) {
    const QJsonObject answer = co_await api->post<QJsonObject>(
        u"/ops/parcels/receive"_s, json::Ordered::object().add(u"code"_s, code));
    co_return readAnswer([&] { return ParcelScan::fromJson(answer); });
}

// The departure's id goes under the arrivals path that parcelArrivals lists, not under
// departurePath.
QCoro::Task<ArrivalSheet> OpsRepository::arrivalSheet(QString departureId) {
    co_return ArrivalSheet::fromJson(
        co_await api->get<QJsonObject>(apiPath(u"/ops/parcels/arrivals/{}", departureId)));
}

} // namespace ovra
