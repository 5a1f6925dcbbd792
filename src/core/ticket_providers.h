#pragma once

// The data of the ticket office: the day's departures, one departure and its seat map (with
// the sales queued on the device counted as sold), the day report, the cash session and its
// movements, the brokers and the choices of the new-departure form.

#include "core/models.h"
#include "core/models_outbox.h"
#include "core/offline/outbox.h"
#include "core/providers.h"
#include "core/state/provider.h"

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// Queued sales by departure id, in queue order, refused ones included.
using PendingByDeparture = QHash<QString, QList<PendingSale>>;

PendingByDeparture groupByDeparture(const QList<PendingSale>& sales);
// The queued sales of one departure as seat-map passengers, a later sale of a seat replacing
// an earlier one.
QHash<QString, SeatPassenger> queuedPassengers(const QList<PendingSale>& sales);

// The queued sales the departure data merge (each waits for the outbox's stored queues first:
// outboxLoaded). Recomputed at every change of the outbox, it tells
// its watchers only when those sales changed (the same list compares equal at once), so the
// online and syncing flags alone reload nothing, and a run's sales stay until the run ends.
inline const state::Provider<QList<PendingSale>>
    salesOnDeparturesProvider("salesOnDeparturesProvider", [](state::Ref ref) {
        return ref.watch(outboxProvider).salesOnDepartures();
    });

inline const state::Provider<PendingByDeparture>
    pendingByDepartureProvider("pendingByDepartureProvider", [](state::Ref ref) {
        return groupByDeparture(ref.watch(salesOnDeparturesProvider));
    });

// The sales still queued when a departure's answer has come, by departure: those the server
// does not count yet. While a replay runs the departure data reload only when it ends, but an
// answer read meanwhile already counts each sale sent so far (none when the scope is gone).
PendingByDeparture queuedNow(const state::Ref& ref);

inline const state::FutureProvider<QList<Departure>>
    departuresProvider("departuresProvider", [](state::Ref ref) -> QCoro::Task<QList<Departure>> {
        co_await outboxLoaded(ref);
        ref.watch(pendingByDepartureProvider);
        auto repo = ref.watch(opsRepositoryProvider);
        const QString day = ref.watch(serviceDayProvider);
        QList<Departure> list = co_await repo->departures(day);
        const PendingByDeparture pending = queuedNow(ref);
        // Touched only where a sale waits: a day of thousands is not copied for nothing.
        if (!pending.isEmpty()) {
            for (Departure& d : list)
                if (const auto it = pending.constFind(d.id); it != pending.constEnd())
                    d = d.withPending(it->size());
        }
        co_return list;
    });

inline const state::FutureProviderFamily<Departure, QString>
    departureProvider("departureProvider",
                      [](state::Ref ref, QString id) -> QCoro::Task<Departure> {
                          co_await outboxLoaded(ref);
                          ref.watch(pendingByDepartureProvider);
                          auto repo = ref.watch(opsRepositoryProvider);
                          Departure departure = co_await repo->departure(id);
                          co_return departure.withPending(queuedNow(ref).value(id).size());
                      });

inline const state::FutureProviderFamily<SeatMap, QString>
    seatMapProvider("seatMapProvider", [](state::Ref ref, QString id) -> QCoro::Task<SeatMap> {
        co_await outboxLoaded(ref);
        ref.watch(pendingByDepartureProvider);
        auto repo = ref.watch(opsRepositoryProvider);
        SeatMap map = co_await repo->seats(id);
        co_return map.withSold(queuedPassengers(queuedNow(ref).value(id)));
    });

// The day report of one day, for the station or for the agent.
struct ReportQuery {
    QString day;
    bool station = false;
    bool operator==(const ReportQuery&) const = default;
};
inline size_t qHash(const ReportQuery& q, size_t seed = 0) {
    return qHashMulti(seed, q.day, q.station);
}

inline const state::FutureProviderFamily<DayReport, ReportQuery>
    reportProvider("reportProvider",
                   [](state::Ref ref, ReportQuery query) -> QCoro::Task<DayReport> {
                       auto repo = ref.watch(opsRepositoryProvider);
                       co_return co_await repo->report(query.day, query.station);
                   });

// The open cash session, or none.
inline const state::FutureProvider<std::optional<CashSession>>
    cashProvider("cashProvider", [](state::Ref ref) -> QCoro::Task<std::optional<CashSession>> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->cash();
    });

inline const state::FutureProvider<QList<CashEntry>>
    cashEntriesProvider("cashEntriesProvider", [](state::Ref ref) -> QCoro::Task<QList<CashEntry>> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->cashEntries();
    });

// Read once and kept for the rest of the run.
inline const state::FutureProvider<QList<Broker>> brokersProvider(
    "brokersProvider",
    [](state::Ref ref) -> QCoro::Task<QList<Broker>> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->brokers();
    },
    /*autoDispose=*/false);

inline const state::FutureProvider<References>
    referencesProvider("referencesProvider", [](state::Ref ref) -> QCoro::Task<References> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->references();
    });

} // namespace ovra
