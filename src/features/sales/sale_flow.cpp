#include "features/sales/sale_flow.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/identifiers.h"
#include "core/locations.h"
#include "core/phone.h"
#include "core/ticket_providers.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace ovra::features {

SaleKeys SaleKeys::fresh() {
    return {newKey(), newClientId(), newCode()};
}

std::optional<qint64> SaleForm::brokerPrice() const {
    if (!broker || !destination)
        return std::nullopt;
    return broker->priceFor(destination->name);
}

qint64 SaleForm::price() const {
    if (free)
        return 0;
    if (const auto p = brokerPrice())
        return *p;
    return destination ? destination->price : 0;
}

bool SaleForm::valid() const {
    if (!destination || passengerName.trimmed().size() < 2)
        return false;
    if (free && freeReason.trimmed().size() < 3)
        return false;
    if (!phoneValid())
        return false;
    return !broker || brokerPrice().has_value();
}

std::optional<QString> SaleForm::phoneToSend() const {
    return Phone::sent(phone);
}

bool SaleForm::phoneValid() const {
    return Phone::optionalValid(phone);
}

std::optional<QString> SaleForm::reasonToSend() const {
    return free ? std::optional<QString>(freeReason.trimmed()) : std::nullopt;
}

std::optional<QString> SaleForm::brokerToSend() const {
    return broker && !free ? std::optional<QString>(broker->id) : std::nullopt;
}

int _seatOrder(const QString& seat) {
    bool ok = false;
    const int n = seat.toInt(&ok, 10);
    return ok ? n : 9999;
}

std::optional<QString> offlineSeat(const SeatMap& map, const std::optional<QString>& chosen) {
    std::optional<QString> best;
    int bestOrder = 0;
    for (const auto& [number, seat] : map.seats) {
        if (!seat.isFree())
            continue;
        if (chosen && number == *chosen)
            return number;
        // The first in the server's order wins among equal keys.
        const int order = _seatOrder(number);
        if (!best || order < bestOrder) {
            best = number;
            bestOrder = order;
        }
    }
    return best;
}

SaleFlow::SaleFlow(SaleFlowHooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_keys(SaleKeys::fresh()) {}

void SaleFlow::edit(const std::function<void(SaleForm&)>& change) {
    // Even refused, the change is announced: the view puts back what the form holds.
    if (!m_busy && !m_attempt.unresolved())
        change(m_form);
    Q_EMIT changed();
}

void SaleFlow::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void SaleFlow::_newSale() {
    m_keys = SaleKeys::fresh();
    Q_EMIT changed();
}

SaleRequest SaleFlow::request(const Departure& departure) const {
    SaleRequest sale;
    sale.departureId = departure.id;
    sale.seat = m_form.seat;
    sale.destination = m_form.destination->name;
    sale.passengerName = m_form.passengerName.trimmed();
    sale.phone = m_form.phoneToSend();
    sale.method = m_form.method;
    sale.freeReason = m_form.reasonToSend();
    sale.brokerId = m_form.brokerToSend();
    sale.clientId = m_keys.clientId;
    sale.code = m_keys.code;
    sale.idempotencyKey = m_keys.idempotencyKey;
    return sale;
}

QCoro::Task<> SaleFlow::_sell(Departure departure) {
    const bool again = m_attempt.unresolved();
    if (m_busy || (!again && !m_form.valid()))
        co_return;
    if (!m_hooks.online()) {
        co_await _sellOffline(departure);
        co_return;
    }
    QPointer<SaleFlow> self(this);
    if (again)
        m_attempt.resend();
    else
        m_attempt.start({m_form, m_keys}, OpsRepository::saleAttempt(request(departure)));
    setBusy(true);
    // What went out; the offline road queues this very sale if no answer comes.
    const SentSale sent = m_attempt.sent();
    // Copied before the wait: the flow may be gone when the answer comes, and the reloads
    // after a recorded sale must run all the same.
    const SaleFlowHooks hooks = m_hooks;
    std::optional<Receipt> sold;
    std::optional<ApiError> refused;
    try {
        sold = co_await hooks.sell(m_attempt.attempt());
    } catch (const ApiError& e) {
        refused = e;
    } catch (...) {
        // Not ours to handle; nothing is known of the outcome, so the sale stays as it went.
        if (self) {
            m_attempt.failedUnexpectedly();
            setBusy(false);
        }
        throw;
    }
    if (sold) {
        hooks.invalidateAfterSale();
        if (!self)
            co_return;
        m_attempt.settle();
        setBusy(false);
        co_await _done(departure, *sold);
        co_return;
    }
    if (!self)
        co_return;
    const QString code = refused->code();
    if (code == errc::network) {
        // Busy stays set through the offline path, so a second click cannot queue it again.
        // Refused there (no seat map, a closed drawer), it stays as it went, for the next try.
        m_attempt.failed(*refused);
        co_await queueOffline(departure, sent);
        co_return;
    }
    const bool unknown = m_attempt.failed(*refused);
    setBusy(false);
    if (code == errc::noOpenCashSession) {
        const bool opened = co_await hooks.openCash();
        if (opened && self)
            co_await _sell(departure);
        co_return;
    }
    if (code == errc::seatUnavailable) {
        hooks.reloadSeatMap();
        m_form.seat.reset();
    }
    if (!unknown)
        _newSale();
    Q_EMIT changed();
    hooks.toast(refused->message(), true);
}

QCoro::Task<> SaleFlow::_sellOffline(Departure departure) {
    if (m_busy)
        co_return;
    // A sale whose outcome is unknown goes into the outbox as it went, under its keys.
    SentSale sale{m_form, m_keys};
    if (m_attempt.unresolved())
        sale = m_attempt.sent();
    co_await queueOffline(std::move(departure), std::move(sale));
}

QCoro::Task<bool> SaleFlow::queueOffline(Departure departure, SentSale sent) {
    QPointer<SaleFlow> self(this);
    setBusy(true);
    const SaleFlowHooks hooks = m_hooks;
    const auto refuse = [this](const QString& message) {
        setBusy(false);
        m_hooks.toast(message, true);
    };
    const SaleForm& form = sent.form;
    const SaleKeys& keys = sent.keys;
    if (const auto cash = hooks.cash(); cash && !*cash) {
        refuse(u"Votre caisse est fermée. Ouvrez-la quand le réseau revient."_s);
        co_return false;
    }
    std::optional<SeatMap> map = hooks.seatMap();
    if (!map) {
        refuse(u"Plan des places indisponible sans réseau."_s);
        co_return false;
    }
    // The queue as it is now: a sale queued a moment ago is on the map only once its reload
    // answers, which may wait on a dead link.
    if (hooks.queued)
        map = map->withSold(queuedPassengers(hooks.queued()));
    const std::optional<QString> seat = offlineSeat(*map, form.seat);
    if (!seat) {
        refuse(u"Plus de place libre sur ce départ."_s);
        co_return false;
    }
    const std::optional<Agent> agent = hooks.agent();
    const QDateTime now = hooks.now();

    PendingSale sale;
    sale.clientId = keys.clientId;
    sale.key = keys.idempotencyKey;
    sale.departureId = departure.id;
    sale.departureTitle = departure.title();
    sale.seat = *seat;
    sale.destination = form.destination->name;
    sale.passengerName = form.passengerName.trimmed();
    sale.phone = form.phoneToSend();
    sale.method = form.method;
    sale.freeReason = form.reasonToSend();
    sale.code = keys.code;
    sale.soldAt = now;
    sale.amount = form.price();
    sale.brokerId = form.brokerToSend();
    try {
        co_await hooks.queue(sale);
    } catch (...) {
        if (self)
            setBusy(false);
        throw;
    }
    // In the outbox now, which sends it again under its keys.
    if (self)
        m_attempt.settle();

    Receipt r;
    r.code = keys.code;
    const std::optional<Station> station = agent ? agent->station : std::nullopt;
    r.companyName = agent ? agent->companyName : QString();
    r.stationName = station ? station->name : departure.fromName;
    r.stationPhone = station ? station->phone : std::nullopt;
    r.number = departure.number;
    r.departureAt = departure.departureAt;
    r.fillMode = departure.fillMode;
    r.bus = departure.bus.number.value_or(departure.bus.plate);
    r.seat = *seat;
    r.passengerName = sale.passengerName;
    r.phone = sale.phone;
    r.destination = sale.destination;
    r.amount = sale.amount;
    if (!form.free)
        r.method = form.method;
    r.free = form.free;
    r.freeReason = sale.freeReason;
    if (agent)
        r.agentName = agent->name;
    r.issuedAt = now;
    r.qr = keys.code;
    r.offline = true;
    if (self)
        co_await _done(departure, r);
    co_return true;
}

QCoro::Task<> SaleFlow::_done(Departure departure, Receipt receipt) {
    QPointer<SaleFlow> self(this);
    // The sheet opens before the task first suspends; from then on it covers the buttons.
    QCoro::Task<std::optional<bool>> sheet = m_hooks.showReceipt(std::move(receipt));
    setBusy(false);
    const std::optional<bool> again = co_await sheet;
    if (!self)
        co_return;
    m_keys = SaleKeys::fresh();
    m_form.seat.reset();
    m_form.passengerName.clear();
    m_form.phone.clear();
    m_form.freeReason.clear();
    m_form.free = false;
    m_form.broker.reset();
    m_form.method = PayMethod::cash;
    Q_EMIT changed();
    if (again == true)
        Q_EMIT nextSale();
    else
        m_hooks.go(loc::departure(departure.id));
}

} // namespace ovra::features
