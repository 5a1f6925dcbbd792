/*
 * Connects the sale form to the application's providers. The constructor fills one set of hooks
 * for SaleFlow and a smaller one for SaleFormView, so both reach the repository, the outbox, the
 * cash session and the navigator through callbacks. The flow is built first because the form takes
 * it; then the form receives the departure, seat map, cash and brokers, and again whenever one of
 * them changes.
 */
#include "features/sales/sale_screen.h"

#include "core/async.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/offline/outbox.h"
#include "core/session.h"
#include "core/ticket_providers.h"
#include "core/widgets/sheet.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/open_cash_dialog.h"
#include "features/sales/receipt_sheet.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

SaleScreen::SaleScreen(state::ProviderScope& scope, QString departureId, QWidget* parent)
    : ThemedWidget(parent)
    , m_id(std::move(departureId))
    , m_scope(scope) {
    setObjectName(u"saleScreen"_s);
    const QString id = m_id;
    // The hooks outlive this constructor, so they capture this pointer and a copy of the id
    // instead of references to locals. The provider scope must outlive them in turn.
    state::ProviderScope* s = &m_scope;

    SaleFlowHooks h;
    h.online = [s] { return s->read(outboxProvider).online; };
    h.sell = [s](Attempt sale) -> QCoro::Task<Receipt> {
        // The shared_ptr sits in the coroutine's frame and keeps the repository alive until the
        // sale has been answered.
        const std::shared_ptr<OpsRepository> repo = s->read(opsRepositoryProvider);
        co_return co_await repo->sell(std::move(sale));
    };
    h.queue = [s](PendingSale sale) -> QCoro::Task<> {
        auto outbox = s->notifier(outboxProvider);
        co_await outbox->add(std::move(sale));
    };
    // The outer optional tells whether the cash state is known, the inner one whether there is a
    // session. An error counts as unknown even when an older value is still held.
    h.cash = [s]() -> std::optional<std::optional<CashSession>> {
        const auto v = s->read(cashProvider);
        if (v.hasValue() && !v.hasError())
            return v.value();
        return std::nullopt;
    };
    // Unlike the cash hook, this one accepts a value held beside an error.
    h.seatMap = [s, id]() -> std::optional<SeatMap> {
        const auto v = s->read(seatMapProvider(id));
        return v.hasValue() ? std::optional<SeatMap>(v.value()) : std::nullopt;
    };
    h.queued = [s, id] {
        QList<PendingSale> mine;
        for (const PendingSale& sale : s->read(salesOnDeparturesProvider))
            if (sale.departureId == id)
                mine.append(sale);
        return mine;
    };
    h.agent = [s]() -> std::optional<Agent> {
        try {
            return s->read(agentProvider);
        } catch (...) {
            return std::nullopt; // signed out meanwhile: the receipt goes without the agent
        }
    };
    // Reloads start in the background; none of them holds up the receipt sheet.
    h.invalidateAfterSale = [s, id] {
        s->invalidate(departuresProvider);
        s->invalidate(cashProvider);
        s->invalidate(cashEntriesProvider);
        s->invalidate(reportProvider);
        s->invalidate(seatMapProvider(id));
        s->invalidate(departureProvider(id));
    };
    h.reloadSeatMap = [s, id] { s->invalidate(seatMapProvider(id)); };
    h.openCash = [this]() -> QCoro::Task<bool> {
        co_return co_await showOpenCashDialog(this, m_scope);
    };
    h.showReceipt = [this](Receipt r) { return showReceipt(this, m_scope, std::move(r)); };
    h.toast = [this](const QString& m, bool error) { toast(this, m, error); };
    h.go = [s](const QString& path) { s->read(navigatorProvider)->go(path); };
    h.now = [] { return QDateTime::currentDateTime(); };
    // The hooks are moved away here, so each of them has to be set above this line.
    m_flow = new SaleFlow(std::move(h), this);

    SaleFormView::Hooks fh;
    fh.badge = [](const Departure& d) { return departureBadge(d); };
    fh.retryDeparture = [s, id] { s->invalidate(departureProvider(id)); };
    fh.retrySeats = [s, id] { s->invalidate(seatMapProvider(id)); };
    fh.openCash = [this] {
        // The screen is passed as a parameter because parameters are copied into the coroutine's
        // frame, while captures would die with the temporary lambda.
        spawn([](SaleScreen* self) -> QCoro::Task<> {
            Alive<SaleScreen> alive(self);
            co_await showOpenCashDialog(self, self->m_scope);
        }(this));
    };
    fh.back = [s, id] { s->read(navigatorProvider)->go(loc::departure(id)); };
    m_form = new SaleFormView(m_flow, std::move(fh), this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_form);

    // What watch() returns fills the form at once; the callback brings the later values.
    m_form->setDeparture(m_scope.watch(this, departureProvider(id),
                                       [this](const auto& v) { m_form->setDeparture(v); }));
    m_form->setSeatMap(
        m_scope.watch(this, seatMapProvider(id), [this](const auto& v) { m_form->setSeatMap(v); }));
    m_form->setCash(
        m_scope.watch(this, cashProvider, [this](const auto& v) { m_form->setCash(v); }));
    // Brokers still loading or failed become an empty list.
    const auto brokers = [this](const state::AsyncValue<QList<Broker>>& v) {
        m_form->setBrokers(v.hasValue() ? v.value() : QList<Broker>{});
    };
    brokers(m_scope.watch(this, brokersProvider, brokers));
}

} // namespace ovra::features
