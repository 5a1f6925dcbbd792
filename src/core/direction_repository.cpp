/*
 * Builds the requests under the direction's base path, sends them through the shared client and
 * turns the JSON answers into models. The lists share one reader and the row saves share one
 * method that chooses between creating and updating. The dashboard alone is read on a worker. The
 * repository keeps nothing between calls but its client, so a save changes no list already read.
 * The free coroutines at the end own the repository while they wait, for the providers that pass
 * arguments.
 */
#include "core/direction_repository.h"

#include "core/api/api_path.h"
#include "core/worker.h"

#include <QCoreApplication>

namespace ovra {

using namespace json;
using namespace Qt::StringLiterals;

namespace {

const QString kBase = u"/ops/direction"_s;

// "/ops/direction/<collection>/<id>" with the id as one escaped segment.
QString itemPath(const QString& collection, const QString& id) {
    // Only the id is escaped. The collection goes in as written, which lets dismissPending pass
    // two segments, "devices/pending".
    return kBase + u'/' + collection + u'/' + apiSegment(id);
}

// The element type follows from the reader: &AdminBus::fromJson gives a QList<AdminBus>.
// `collection` is a value because it must survive the await; `api` is a reference, so the client
// has to outlive the task.
template <class R>
QCoro::Task<QList<R>> readList(ApiClient& api, QString collection, R (*read)(const QJsonObject&)) {
    const QJsonArray answer = co_await api.get<QJsonArray>(kBase + u'/' + collection);
    co_return detail::readElements<QList<R>>(answer, QString(), read);
}

} // namespace

ParcelGrid parcelGridFromJson(const QJsonObject& answer) {
    ParcelGrid grid;
    const QJsonArray cells = reqArray(answer, u"cells"_s);
    // Read first so a faulty cell fails the whole grid with its place named.
    struct Cell {
        ParcelGridKey key;
        qint64 price;
    };
    const auto read =
        detail::readElements<QList<Cell>>(cells, u"cells"_s, [](const QJsonObject& c) {
            return Cell{
                {reqString(c, u"toStationId"_s), ParcelSize::parse(reqString(c, u"size"_s))},
                reqInt(c, u"price"_s)};
        });
    // Cells for A at 500, B at 300 and again A at 700, all of one size, give A 700 then B 300.
    for (const Cell& c : read)
        grid.insert(c.key, c.price);
    return grid;
}

// Writes the cells in the form parcelGridFromJson reads and adds the origin, which that reader
// does not look at. A pair without a price is simply not sent.
Ordered parcelGridBody(const QString& fromStationId, const ParcelGrid& grid) {
    Ordered cells = Ordered::array();
    for (const auto& [key, price] : grid)
        cells.push(Ordered::object()
                       .add(u"toStationId"_s, key.toStationId)
                       .add(u"size"_s, key.size.code())
                       .add(u"price"_s, price));
    return Ordered::object().add(u"fromStationId"_s, fromStationId).add(u"cells"_s, cells);
}

QCoro::Task<Dashboard> DirectionRepository::dashboard(QString from, QString to,
                                                      std::optional<QString> stationId) const {
    Query query{{u"from"_s, from}, {u"to"_s, to}};
    // Without a station the parameter is left out, not sent empty.
    if (stationId)
        query.append({u"stationId"_s, *stationId});
    // Not const, so that it can be moved into the closure, which then owns the data it reads on
    // the worker.
    QJsonObject answer =
        co_await m_api->get<QJsonObject>(kBase + u"/dashboard"_s, std::move(query));
    // A year of days and the rows of every agent: read off the UI thread. Nothing of the
    // repository is touched once they are read, so the application is the context.
    auto read = [answer = std::move(answer)] { return Dashboard::fromJson(answer); };
    co_return co_await onWorker(QCoreApplication::instance(), std::move(read));
}

// The list methods are no coroutines themselves: they hand back readList's task, which refers to
// the client, so the repository must be kept until it completes.
QCoro::Task<QList<AdminStation>> DirectionRepository::stations() const {
    return readList(*m_api, u"stations"_s, &AdminStation::fromJson);
}
QCoro::Task<QList<AdminAgent>> DirectionRepository::agents() const {
    return readList(*m_api, u"agents"_s, &AdminAgent::fromJson);
}
QCoro::Task<QList<AdminBus>> DirectionRepository::buses() const {
    return readList(*m_api, u"buses"_s, &AdminBus::fromJson);
}
QCoro::Task<QList<StaffMember>> DirectionRepository::staff() const {
    return readList(*m_api, u"staff"_s, &StaffMember::fromJson);
}
QCoro::Task<QList<AdminCargoRate>> DirectionRepository::cargoRates() const {
    return readList(*m_api, u"cargo-rates"_s, &AdminCargoRate::fromJson);
}
QCoro::Task<QList<AdminRoute>> DirectionRepository::routes() const {
    return readList(*m_api, u"routes"_s, &AdminRoute::fromJson);
}

// Only the absence of an id means creation; an empty string would still take the update branch.
// For "buses", no id posts to "/ops/direction/buses" and the id "7" patches
// "/ops/direction/buses/7".
QCoro::Task<> DirectionRepository::save(QString collection, std::optional<QString> id,
                                        Ordered body) const {
    if (!id)
        co_await m_api->post<void>(kBase + u'/' + collection, body);
    else
        co_await m_api->patch<void>(itemPath(collection, *id), body);
}

// The save methods move their arguments on into save's own frame, so nothing refers back to them
// once they return.
QCoro::Task<> DirectionRepository::saveStation(std::optional<QString> id, Ordered body) const {
    return save(u"stations"_s, std::move(id), std::move(body));
}
QCoro::Task<> DirectionRepository::saveAgent(std::optional<QString> id, Ordered body) const {
    return save(u"agents"_s, std::move(id), std::move(body));
}
QCoro::Task<> DirectionRepository::saveBus(std::optional<QString> id, Ordered body) const {
    return save(u"buses"_s, std::move(id), std::move(body));
}
QCoro::Task<> DirectionRepository::saveStaff(std::optional<QString> id, Ordered body) const {
    return save(u"staff"_s, std::move(id), std::move(body));
}
QCoro::Task<> DirectionRepository::saveCargoRate(std::optional<QString> id, Ordered body) const {
    return save(u"cargo-rates"_s, std::move(id), std::move(body));
}
QCoro::Task<> DirectionRepository::saveRoute(std::optional<QString> id, Ordered body) const {
    return save(u"routes"_s, std::move(id), std::move(body));
}

// An answer without the member falls back to false: no free prices unless the server says so.
QCoro::Task<bool> DirectionRepository::cargoFreePrice() const {
    const QJsonObject answer = co_await m_api->get<QJsonObject>(kBase + u"/settings"_s);
    co_return flag(answer, u"cargoFreePrice"_s, false);
}

// Sends this one member, so no other setting is part of the request.
QCoro::Task<> DirectionRepository::setCargoFreePrice(bool value) const {
    co_await m_api->patch<void>(kBase + u"/settings"_s,
                                Ordered::object().add(u"cargoFreePrice"_s, value));
}

QCoro::Task<ParcelGrid> DirectionRepository::parcelGrid(QString fromStationId) const {
    const QJsonObject answer =
        co_await m_api->get<QJsonObject>(itemPath(u"parcel-rates"_s, fromStationId));
    co_return parcelGridFromJson(answer);
}

// The origin travels in the body here, while parcelGrid puts it in the path.
QCoro::Task<> DirectionRepository::saveParcelGrid(QString fromStationId, ParcelGrid grid) const {
    co_await m_api->put<void>(kBase + u"/parcel-rates"_s, parcelGridBody(fromStationId, grid));
}

QCoro::Task<Devices> DirectionRepository::devices() const {
    const QJsonObject answer = co_await m_api->get<QJsonObject>(kBase + u"/devices"_s);
    co_return Devices::fromJson(answer);
}

// The id goes in the body, unlike the two calls below, which name the device in the path.
QCoro::Task<> DirectionRepository::registerDevice(QString id, QString label,
                                                  std::optional<QString> stationId) const {
    co_await m_api->post<void>(
        kBase + u"/devices"_s,
        Ordered::object().add(u"id"_s, id).add(u"label"_s, label).addIf(u"stationId"_s, stationId));
}

// The suffix is added after the id is escaped, so its slash stays a separator:
// "/ops/direction/devices/<id>/revoke".
QCoro::Task<> DirectionRepository::revokeDevice(QString id) const {
    co_await m_api->post<void>(itemPath(u"devices"_s, id) + u"/revoke"_s);
}

QCoro::Task<> DirectionRepository::dismissPending(QString deviceId) const {
    co_await m_api->del(itemPath(u"devices/pending"_s, deviceId));
}

namespace direction_detail {
// A member coroutine holds only a plain `this`; this one owns a share of the repository until the
// answer is read.
QCoro::Task<Dashboard> dashboardWith(std::shared_ptr<DirectionRepository> repo, DashboardQuery q) {
    co_return co_await repo->dashboard(q.from, q.to, q.stationId);
}
QCoro::Task<ParcelGrid> parcelGridWith(std::shared_ptr<DirectionRepository> repo,
                                       QString fromStationId) {
    co_return co_await repo->parcelGrid(std::move(fromStationId));
}
} // namespace direction_detail

} // namespace ovra
