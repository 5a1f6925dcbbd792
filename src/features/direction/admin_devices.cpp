/*
 * Shows the devices waiting for approval and those already registered, and lets the user dismiss,
 * authorize or revoke them. lists builds both sections from one Devices value, and its buttons
 * each start a coroutine with a copy of their record. A change that succeeds invalidates the
 * devices' provider instead of editing the rows, so the page follows the data it reloads. dismiss
 * and revoke share refused for errors from the server, while authorize goes through a form sheet.
 * Each coroutine checks that the page is still alive after a wait before using it.
 */
#include "features/direction/admin_devices.h"

#include "core/api/device_store.h"
#include "core/async.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

DevicesAdminScreen::DevicesAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : SettingsPage(
          scope, adminDevicesProvider,
          {.title = QStringLiteral("Postes autorisés"),
           .subtitle = QStringLiteral("Seuls les PC, téléphones et terminaux autorisés "
                                      "peuvent se connecter."),
           .onRefresh = [&scope] { scope.invalidate(adminDevicesProvider); }},
          [this](const Devices& devices) { return lists(devices); }, parent) {
    // Read before start, since the rows compare their device with it. A failure is only logged:
    // the page works without the id, which then stays empty.
    try {
        m_ownId = scope.read(deviceStoreProvider)->ownId();
    } catch (const std::exception& e) {
        // Without its own id the page marks no row as this device.
        qCWarning(lcUi) << "device id unavailable:" << e.what();
    }
    start();
}

// Builds both sections anew for each value. The rows are given as makers that hold copies, so they
// do not depend on d after this returns.
QWidget* DevicesAdminScreen::lists(const Devices& d) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    QList<RowMaker> pending;
    for (const PendingDevice& p : d.pending) {
        pending.append([this, p]() -> QWidget* {
            auto* actions = new FlowBox(8, 8);
            Button* ignore = textButton(QStringLiteral("Ignorer"));
            Button* allow = filledButton(QStringLiteral("Autoriser"));
            // The page is the context object of both connections, so a press cannot reach it once
            // it is destroyed. The request is copied again into each handler.
            connect(ignore, &QAbstractButton::clicked, this, [this, p] { spawn(dismiss(p)); });
            connect(allow, &QAbstractButton::clicked, this, [this, p] { spawn(authorize(p)); });
            actions->add(ignore);
            actions->add(allow);
            // The subtitle shows the first eight characters of the device id, enough to tell two
            // requests by the same agent apart at a glance; a shorter id is shown whole.
            return new SettingsRow(
                {.title = p.name + QStringLiteral(" (") + p.matricule + u')',
                 .subtitle = QStringLiteral("Demande du ") + format::dateTime(p.at) +
                             QStringLiteral(" · appareil ") + p.deviceId.left(8),
                 .leading = new FeaturedIcon(icons::deviceRequest, Tone::warning, 40),
                 .trailing = actions});
        });
    }
    col->addWidget(settingsList(
        {.rows = pending,
         .empty =
             [] {
                 auto* inset = new QWidget;
                 auto* l = new QVBoxLayout(inset);
                 l->setContentsMargins(20, 20, 20, 20);
                 l->addWidget(new RichLabel(
                     QStringLiteral("Aucune demande. Pour ajouter un appareil : installez "
                                    "l’application, connectez-vous une fois avec un agent, puis "
                                    "revenez ici."),
                     TextLook(TextRole::bodySmall)));
                 return inset;
             },
         .title = QStringLiteral("En attente d’autorisation"),
         .subtitle = QStringLiteral("Un agent a tapé son bon PIN sur un appareil inconnu.")}));

    QList<RowMaker> registered;
    for (const DeviceInfo& dev : d.devices) {
        registered.append([this, dev]() -> QWidget* {
            // Ids are compared without regard to case, so the same id written in capitals still
            // matches. The test for an empty m_ownId comes first: without it, an unread id would
            // equal an empty one.
            const bool own =
                !m_ownId.isEmpty() && dev.id.compare(m_ownId, Qt::CaseInsensitive) == 0;
            // A device without a station reads "Toutes les gares", the same words as the first row
            // of the form's menu in authorize.
            QString subtitle = dev.stationName.value_or(QStringLiteral("Toutes les gares")) +
                               QStringLiteral(" · depuis le ") +
                               format::shortDate(dev.registeredAt);
            if (!dev.active)
                subtitle += QStringLiteral(" · accès retiré");
            QWidget* trailing = nullptr;
            // Only an active device other than this one gets the button. One already withdrawn has
            // nothing left to withdraw, and the device in use cannot cut itself off from this
            // page.
            if (dev.active && !own) {
                Button* withdraw = textButton(QStringLiteral("Retirer l’accès"));
                withdraw->setForegroundRole(&AppColors::dangerFg);
                connect(withdraw, &QAbstractButton::clicked, this,
                        [this, dev] { spawn(revoke(dev)); });
                trailing = withdraw;
            }
            return new SettingsRow(
                {.title = dev.label + (own ? QStringLiteral("  (cet appareil)") : QString()),
                 .subtitle = subtitle,
                 .leading = new FeaturedIcon(icons::device,
                                             dev.active ? Tone::success : Tone::neutral, 40),
                 .trailing = trailing});
        });
    }
    col->addWidget(settingsList(
        {.rows = registered,
         .empty = [] { return emptyList(icons::device, QStringLiteral("Aucun appareil")); },
         .title = QStringLiteral("Appareils enregistrés")}));
    return box;
}

// Logs the refusal, shows its message and reloads the list, which may no longer match the server:
// another user may have handled the same device. It uses the page, so callers must know it is
// still alive.
void DevicesAdminScreen::refused(const QString& what, const ApiError& e) {
    qCWarning(lcUi).noquote() << what << "refused:" << e.toString();
    toast(this, e.message(), true);
    m_scope.invalidate(adminDevicesProvider);
}

// The request is taken by value because the coroutine goes on after the button's handler has
// returned.
QCoro::Task<> DevicesAdminScreen::dismiss(PendingDevice request) {
    // No busy state: each press sends its own dismissal until the list no longer shows it.
    const Guard alive(this);
    // The local shared pointer keeps the repository in existence through the wait, even if the
    // page goes.
    const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
    // Only an ApiError is handled here; any other exception leaves the coroutine. If the page is
    // gone the refusal is dropped, as there is nowhere to show it.
    try {
        co_await repo->dismissPending(request.deviceId);
    } catch (const ApiError& e) {
        if (alive)
            refused(QStringLiteral("dismiss device"), e);
        co_return;
    }
    // m_scope is reached through the page, so the page must still be there.
    if (alive)
        m_scope.invalidate(adminDevicesProvider);
}

// Asks for confirmation, revokes, then reloads the list. The device is copied into the action, so
// a reload in the meantime does not change which one is revoked.
QCoro::Task<> DevicesAdminScreen::revoke(DeviceInfo device) {
    ActionBody run = [this, &scope = m_scope, device](const Guard& alive) -> QCoro::Task<> {
        const bool sure = co_await confirm(
            this, QStringLiteral("Retirer l’accès"), icons::revokeAccess,
            QStringLiteral("Appareil perdu, volé ou remplacé : plus personne ne pourra se "
                           "connecter dessus. Les personnes connectées sont déconnectées."),
            QStringLiteral("Retirer l’accès de « ") + device.label + QStringLiteral(" » ?"),
            Tone::danger);
        // The page may have closed while the question was open, so a yes alone is not enough to go
        // on.
        if (!sure || !alive)
            co_return;
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
        // A refusal throws here and skips the reload and the toast below; the handler given to
        // runAction then takes over.
        co_await repo->revokeDevice(device.id);
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminDevicesProvider);
        if (alive)
            toast(this, QStringLiteral("Accès retiré"));
    };
    co_await runAction(
        this, m_revoking, std::move(run),
        {.name = QStringLiteral("revoke device"), .onApiError = [this](const ApiError& e) {
             // Same treatment as in dismiss: the message is shown and the list reloaded.
             refused(QStringLiteral("revoke device"), e);
             return true;
         }});
}

// Waits for the stations, asks for a name and an optional station, registers the device and
// reloads the list. The request stays pending if the sheet is closed without saving.
QCoro::Task<> DevicesAdminScreen::authorize(PendingDevice request) {
    ActionBody run = [this, &scope = m_scope, request](const Guard& alive) -> QCoro::Task<> {
        const QList<AdminStation> all = co_await m_scope.future(adminStationsProvider);
        // this may be gone after the wait, and the next steps need it for the repository and the
        // sheet.
        if (!alive)
            co_return;
        // Inactive stations are left out, so a device cannot be attached to one from here.
        QList<AdminStation> stations;
        for (const AdminStation& s : all)
            if (s.active)
                stations.append(s);
        // Shared by the form's fields, valid and save, which may each outlast the others.
        auto v = std::make_shared<Values>();
        // The suggested name already passes valid, so the form can be saved without typing.
        v->name = QStringLiteral("Poste de ") + request.name;
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
        FormSheet sheet{
            .title = QStringLiteral("Autoriser cet appareil"),
            .icon = icons::authorizeDevice,
            .builder =
                [v, stations](FormSheetState& sheet) {
                    auto* body = new QWidget;
                    auto* col = new QVBoxLayout(body);
                    col->setContentsMargins(0, 0, 0, 0);
                    col->setSpacing(0);
                    col->addWidget(new FormText({.label = QStringLiteral("Nom de l’appareil"),
                                                 .controller = &v->name,
                                                 .hint = QStringLiteral("Ex. Caisse 2 Yopougon"),
                                                 .caps = Caps::sentences,
                                                 .onChanged = [&sheet] { sheet.rebuild(); }}));
                    auto* station = new DropDown;
                    QStringList items{QStringLiteral("Toutes les gares")};
                    for (const AdminStation& s : stations)
                        items.append(s.name);
                    station->setItems(items);
                    station->setCurrentIndex(0);
                    QObject::connect(station, &DropDown::activated, body,
                                     [v, stations, &sheet](int i) {
                                         // The first row is "Toutes les gares", so the stations
                                         // start at row 1: row 2 stands for stations[1]. Row 0
                                         // clears the choice, which registers the device without a
                                         // station.
                                         v->stationId = i > 0 && i <= stations.size()
                                                            ? std::optional(stations[i - 1].id)
                                                            : std::nullopt;
                                         sheet.rebuild();
                                     });
                    col->addWidget(new Field(
                        {.label = QStringLiteral("Gare"), .optional = true, .child = station}));
                    return body;
                },
            .valid = [v] { return v->name.trimmed().size() >= 2; },
            .save = [v, repo, request]() -> QCoro::Task<> {
                // Uses only what the lambda captured, so the registration does not depend on the
                // page.
                co_await repo->registerDevice(request.deviceId, v->name.trimmed(), v->stationId);
            },
            .subtitle = QStringLiteral("Demandé par ") + request.name + QStringLiteral(" (") +
                        request.matricule + QStringLiteral(")."),
            .saveLabel = QStringLiteral("Autoriser"),
            .name = QStringLiteral("authorize device")};
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminDevicesProvider);
        if (alive)
            toast(this, QStringLiteral("Appareil autorisé : ") + request.name +
                            QStringLiteral(" peut se connecter."));
    };
    // Authorizing and revoking each have their own busy state, so one does not hold up the other.
    co_await runAction(this, m_authorizing, std::move(run),
                       {.name = QStringLiteral("authorize device")});
}

} // namespace ovra::features
