// The registration of the drafted lines: online in one batch followed by the upload of each
// proof photo, else as queued items in the outbox; then the page forgets the owner and the
// lines and prints one tag per line.

#include "core/api/api_path.h"
#include "core/api/error_codes.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/offline/outbox.h"
#include "core/phone.h"
#include "core/ticket_providers.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/departures/open_cash_dialog.h"
#include "features/hold/hold_screen.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

HoldKeys HoldScreen::keyOf(HoldLine& line) {
    if (!line.keys)
        line.keys = HoldKeys{Outbox::newClientId(), Outbox::newLabelCode(line.draft.freight)};
    return *line.keys;
}

void HoldScreen::reset() {
    m_passenger.reset();
    m_noTicket = false;
    m_lookupError.reset();
    m_lines.clear();
    m_ticket->setText(QString());
    m_owner->setText(QString());
    m_phone->setText(QString());
    rebuildOwner();
    rebuildItems();
    refreshFooter();
}

void HoldScreen::refreshData() {
    m_scope.invalidate(departureCargoProvider(m_id));
    m_scope.invalidate(cashProvider);
    m_scope.invalidate(cashEntriesProvider);
    m_scope.invalidate(reportProvider);
}

PendingCargo HoldScreen::pending(const Departure& d, HoldLine& line) {
    const HoldKeys keys = keyOf(line);
    PendingCargo p;
    p.clientId = keys.clientId;
    p.departureId = d.id;
    p.departureTitle = d.title();
    p.departureBus = d.bus.number.value_or(d.bus.plate);
    p.departureNumber = d.number;
    p.rateId = line.draft.rateId;
    p.free = line.draft.freePrice || !line.draft.rateId;
    if (line.draft.photo)
        p.photo = QString::fromLatin1(line.draft.photo->toBase64());
    p.freight = line.draft.freight;
    p.label = line.draft.label;
    p.unitPrice = line.draft.price;
    p.quantity = line.draft.quantity;
    p.destination = m_stop.value_or(QString());
    p.ownerName = ownerName();
    p.ownerPhone = Phone::sent(ownerPhone());
    if (m_passenger)
        p.ticketCode = m_passenger->ticketRef();
    p.method = m_method;
    p.code = keys.code;
    p.recordedAt = QDateTime::currentDateTime();
    return p;
}

QCoro::Task<> HoldScreen::submit() {
    const bool again = m_attempt.unresolved();
    if (m_submitting || m_editing || !m_shown || (!again && (!valid() || !departureOpen())))
        co_return;
    const Departure departure = m_departure.value();
    // Known to be offline: straight to the outbox, under the same busy flag as the online road,
    // so that a second press cannot queue the same lines again.
    const bool online = m_scope.read(outboxProvider).online;
    ActionBody body = [this, departure, online](const Guard& alive) -> QCoro::Task<> {
        if (online)
            co_await registerOnline(departure, alive);
        else
            co_await recordOffline(departure, alive);
    };
    co_await runAction(this, m_submitting, std::move(body),
                       {.name = u"hold registration"_s, .onApiError = [this](const ApiError&) {
                            // The lines and the owner stay for correction; after a refusal the
                            // next attempt is another registration with new keys. One the
                            // server may hold stays as it went, under its keys.
                            if (m_attempt.isEmpty())
                                for (HoldLine& l : m_lines)
                                    l.keys.reset();
                            return false;
                        }});
}

QCoro::Task<> HoldScreen::registerOnline(Departure departure, Guard alive) {
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    state::ProviderScope* scope = &m_scope;
    if (m_attempt.unresolved())
        m_attempt.resend();
    for (;;) {
        if (m_attempt.isEmpty()) {
            CargoBatch batch;
            batch.departureId = departure.id;
            batch.destination = m_stop.value_or(QString());
            batch.method = m_method;
            batch.ownerName = ownerName();
            batch.ownerPhone = ownerPhone();
            if (m_passenger)
                batch.ticketCode = m_passenger->ticketRef();
            SentBatch sent{ownerName(), m_lines.size(), total(), m_method, {}};
            // The photo of each line goes with the label code the line was sent with.
            for (HoldLine& line : m_lines) {
                const HoldKeys keys = keyOf(line);
                batch.items.append({keys.clientId, keys.code, line.draft});
                if (line.draft.photo)
                    sent.photos.append({keys.code, *line.draft.photo});
            }
            m_attempt.start(std::move(sent), OpsRepository::cargoBatchAttempt(batch));
        }
        const QList<std::pair<QString, QByteArray>> photos = m_attempt.sent().photos;

        QList<CargoItem> registered;
        std::optional<ApiError> refused;
        try {
            registered = co_await repo->registerCargoBatch(m_attempt.attempt());
        } catch (const ApiError& e) {
            refused = e;
        } catch (...) {
            if (alive)
                m_attempt.failedUnexpectedly();
            throw;
        }
        if (refused) {
            if (!alive)
                co_return;
            m_attempt.failed(*refused);
            if (refused->isNetwork()) {
                // The server may have the batch: the outbox replays it under the same keys.
                qCWarning(lcUi).noquote()
                    << "hold batch unanswered, queued:" << refused->toString();
                co_await recordOffline(departure, alive);
                co_return;
            }
            if (refused->code() == errc::noOpenCashSession) {
                const bool opened = co_await showOpenCashDialog(this, m_scope);
                if (opened && alive)
                    continue; // the same lines with the same keys
                co_return;
            }
            throw *refused;
        }
        if (alive)
            m_attempt.settle();

        // Each photo to the item that carries its line's label code, whatever the answer's
        // order; a photo whose item is not in the answer counts as not sent.
        int notSent = 0;
        QHash<QString, QString> idByCode;
        for (const CargoItem& item : registered)
            idByCode.insert(item.code, item.id);
        for (const auto& [code, jpeg] : photos) {
            const QString id = idByCode.value(code);
            if (id.isEmpty()) {
                qCWarning(lcUi).noquote() << "hold photo without its item in the answer:" << code;
                ++notSent;
                continue;
            }
            try {
                co_await repo->api->putBytes(apiPath(u"/ops/cargo/{}/photo", id), jpeg);
            } catch (const ApiError& e) {
                qCWarning(lcUi).noquote() << "hold photo refused:" << e.toString();
                ++notSent;
            }
        }
        scope->invalidate(departureCargoProvider(departure.id));
        scope->invalidate(cashProvider);
        scope->invalidate(cashEntriesProvider);
        scope->invalidate(reportProvider);
        if (!alive)
            co_return;

        qint64 amount = 0;
        for (const CargoItem& item : registered)
            amount += item.amount;
        QString message = QString::number(registered.size()) + u" bagage(s) enregistré(s) · "_s +
                          format::money(amount);
        if (notSent > 0)
            message += u" · "_s + QString::number(notSent) + u" photo(s) non envoyée(s)"_s;
        toast(this, message);
        reset();
        for (const CargoItem& item : registered) {
            if (!alive)
                co_return;
            co_await printTag(item);
        }
        co_return;
    }
}

QCoro::Task<> HoldScreen::recordOffline(Departure departure, Guard alive) {
    const auto cash = m_scope.read(cashProvider);
    if (cash.hasValue() && !cash.hasError() && !cash.value()) {
        toast(this, u"Votre caisse est fermée. Ouvrez-la quand le réseau revient."_s, true);
        co_return;
    }
    QList<PendingCargo> queued;
    for (HoldLine& line : m_lines)
        queued.append(pending(departure, line));
    const qint64 amount = total();
    const std::shared_ptr<Outbox> outbox = m_scope.notifier(outboxProvider);
    // One after the other: each is on disk before the next is added.
    for (const PendingCargo& item : queued)
        co_await outbox->addCargo(item);
    if (!alive)
        co_return;
    // In the outbox now, which sends them again under their keys.
    m_attempt.settle();
    toast(this, u"Hors ligne : "_s + QString::number(queued.size()) +
                    u" bagage(s) gardé(s) sur l’appareil · "_s + format::money(amount));
    reset();
    for (const PendingCargo& item : queued) {
        if (!alive)
            co_return;
        co_await printTag(item.asItem());
    }
}

} // namespace ovra::features
