/*
 * Gives the control, hold and mail screens their data as asynchronous providers. Each one watches
 * the operations repository, and all but the departure's cargo forward a single repository call,
 * so an error from it becomes the provider's own. The departure's cargo also watches the outbox,
 * waits for it to load, and joins its entries to the server's list through cargoOfDeparture. That
 * lets it answer from the queue alone when the network is down.
 */
#pragma once

// The data of the boarding control, the baggage hold and the mail counter.

#include "core/models.h"
#include "core/models_control.h"
#include "core/models_mail.h"
#include "core/offline/outbox.h"
#include "core/providers.h"
#include "core/state/provider.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The hold items of one departure as the hold shows them: the queued ones of the departure
// first, newest first, then the registered ones in the server's order. A registered item that
// is still queued (its photo waits) is shown once, as queued.
QList<CargoItem> cargoOfDeparture(const QList<PendingCargo>& queued, const QString& departureId,
                                  const QList<CargoItem>& registered);

// Recomputed at every change of the outbox, whatever changed.
inline const state::FutureProviderFamily<QList<CargoItem>, QString>
    departureCargoProvider("departureCargoProvider",
                           [](state::Ref ref, QString id) -> QCoro::Task<QList<CargoItem>> {
                               // Must come before the outbox is read: otherwise items queued
                               // earlier could be missing from the first answer.
                               co_await outboxLoaded(ref);
                               // A copy of the list, so the check for queued items and the merge
                               // after the request work on the same entries.
                               const QList<PendingCargo> queued = ref.watch(outboxProvider).cargo;
                               auto repo = ref.watch(opsRepositoryProvider);
                               // Decides whether a network failure can be covered: only entries of
                               // this departure count.
                               bool anyQueued = false;
                               for (const PendingCargo& c : queued)
                                   anyQueued = anyQueued || c.departureId == id;
                               QList<CargoItem> registered;
                               bool unreachable = false;
                               try {
                                   registered = co_await repo->departureCargo(id);
                               } catch (const ApiError& e) {
                                   // With two items queued for this departure and no network, the
                                   // hold shows those two. With none queued the error goes on,
                                   // since an empty list would read as a departure without cargo.
                                   // An error that is not the network's goes on even when items
                                   // are queued.
                                   if (!e.isNetwork() || !anyQueued)
                                       throw;
                                   unreachable = true;
                               }
                               if (unreachable)
                                   registered.clear();
                               // The whole queue is passed, as the merge does its own filtering by
                               // departure.
                               co_return cargoOfDeparture(queued, id, registered);
                           });

// The lambdas here capture nothing and take their arguments by value: a coroutine copies its
// parameters into its frame, while captures would stay behind in the lambda object.
inline const state::FutureProviderFamily<Boarding, QString>
    boardingProvider("boardingProvider", [](state::Ref ref, QString id) -> QCoro::Task<Boarding> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->boarding(id);
    });

// Without an argument there is one shared state, not one per key.
inline const state::FutureProvider<QList<CargoRate>>
    cargoRatesProvider("cargoRatesProvider", [](state::Ref ref) -> QCoro::Task<QList<CargoRate>> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->cargoRates();
    });

inline const state::FutureProvider<QList<ParcelArrival>>
    parcelArrivalsProvider("parcelArrivalsProvider",
                           [](state::Ref ref) -> QCoro::Task<QList<ParcelArrival>> {
                               auto repo = ref.watch(opsRepositoryProvider);
                               co_return co_await repo->parcelArrivals();
                           });

inline const state::FutureProvider<MailOverview>
    mailOverviewProvider("mailOverviewProvider", [](state::Ref ref) -> QCoro::Task<MailOverview> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->mailOverview();
    });

// Equal queries share one request; another page is another key.
inline const state::FutureProviderFamily<PageOf<Parcel>, ParcelQuery>
    parcelsProvider("parcelsProvider",
                    [](state::Ref ref, ParcelQuery query) -> QCoro::Task<PageOf<Parcel>> {
                        // The query lives in the coroutine's frame, so it stays valid until the
                        // page arrives.
                        auto repo = ref.watch(opsRepositoryProvider);
                        co_return co_await repo->parcels(query);
                    });

inline const state::FutureProvider<QList<ParcelDestination>>
    parcelRatesProvider("parcelRatesProvider",
                        [](state::Ref ref) -> QCoro::Task<QList<ParcelDestination>> {
                            auto repo = ref.watch(opsRepositoryProvider);
                            co_return co_await repo->parcelRates();
                        });

inline const state::FutureProviderFamily<ParcelProposal, QString>
    parcelProposalProvider("parcelProposalProvider",
                           [](state::Ref ref, QString id) -> QCoro::Task<ParcelProposal> {
                               auto repo = ref.watch(opsRepositoryProvider);
                               co_return co_await repo->parcelProposal(id);
                           });

inline const state::FutureProviderFamily<QList<Parcel>, QString>
    departureParcelsProvider("departureParcelsProvider",
                             [](state::Ref ref, QString id) -> QCoro::Task<QList<Parcel>> {
                                 auto repo = ref.watch(opsRepositoryProvider);
                                 co_return co_await repo->departureParcels(id);
                             });

// Keyed by the parcel's code, where the providers above that take a string use an id.
inline const state::FutureProviderFamily<Parcel, QString>
    parcelProvider("parcelProvider", [](state::Ref ref, QString code) -> QCoro::Task<Parcel> {
        auto repo = ref.watch(opsRepositoryProvider);
        co_return co_await repo->parcel(code);
    });

// Kept once read, until invalidated (the receive screen refreshes it after each scan).
inline const state::FutureProviderFamily<ArrivalSheet, QString>
    arrivalSheetProvider("arrivalSheetProvider",
                         [](state::Ref ref, QString id) -> QCoro::Task<ArrivalSheet> {
                             // Asked for before the await, so it already holds while the request
                             // is running.
                             ref.keepAlive();
                             auto repo = ref.watch(opsRepositoryProvider);
                             co_return co_await repo->arrivalSheet(id);
                         });

} // namespace ovra
