/*
 * Two settings screens, one for cars and one for crew, built on the same SettingsPage base. Each
 * constructor hands the base a provider, the page texts and a function that turns loaded data into
 * rows, then calls start(). A tapped row and the add button lead to the same edit() coroutine,
 * which copies the record into a shared Values, binds a form sheet to that copy and, on save,
 * turns it into a JSON body for the repository. After a confirmed save the provider is
 * invalidated, so the list comes from reloaded data and is not patched in place.
 */
#include "features/direction/admin_fleet.h"

#include "core/async.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/sheet.h"

#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

// ---- Buses ------------------------------------------------------------------------------------

BusesAdminScreen::BusesAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : SettingsPage(
          scope, adminBusesProvider,
          {.title = QStringLiteral("Cars"),
           .subtitle =
               QStringLiteral("Le nombre de places donne le plan de sièges vendu au guichet."),
           .addLabel = QStringLiteral("Nouveau car"),
           .onAdd = [this] { spawn(edit(std::nullopt)); },
           .onRefresh = [&scope] { scope.invalidate(adminBusesProvider); }},
          [this](const QList<AdminBus>& buses) { return list(buses); }, parent) {
    // Called from the constructor body, when the base and m_editing exist, since the callbacks
    // passed above reach back into this object.
    start();
}

QString BusesAdminScreen::title(const AdminBus& bus) {
    return bus.number ? QStringLiteral("Car ") + *bus.number : bus.plate;
}

// Collects row makers, not widgets: settingsList shows twenty rows to a page and calls a maker
// when the page holding it is built.
QWidget* BusesAdminScreen::list(const QList<AdminBus>& buses) {
    QList<RowMaker> rows;
    rows.reserve(buses.size());
    for (const AdminBus& b : buses) {
        // The bus is captured by value because the maker, and the tap handler inside it, run after
        // this loop and possibly after the provider's list has been replaced.
        rows.append([this, b]() -> QWidget* {
            return new SettingsRow(
                {.title = title(b),
                 .subtitle = b.plate + QStringLiteral(" · ") + QString::number(b.capacity) +
                             QStringLiteral(" places"),
                 .leading = new Monogram(b.number.value_or(QStringLiteral("—")), Tone::brand),
                 .onTap = [this, b] { spawn(edit(b)); },
                 .inactive = !b.active});
        });
    }
    return settingsList({.rows = rows, .empty = [] {
                             return emptyList(icons::coach, QStringLiteral("Aucun car"));
                         }});
}

// A failed parse and a typed zero both come back as 0, which valid() refuses because it is under
// 8. " 45 " gives 45, while an empty text gives 0.
qint64 BusesAdminScreen::cap(const Values& v) {
    bool ok = false;
    const qint64 n = v.capacity.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// The plate needs four characters once trimmed, inner spaces included. Capacity runs from 8 to 90
// with both ends accepted: the two-digit field lets 95 be typed, but Save then stays disabled.
bool BusesAdminScreen::valid(const Values& v) {
    const qint64 c = cap(v);
    return v.plate.trimmed().size() >= 4 && c >= 8 && c <= 90;
}

json::Ordered BusesAdminScreen::body(const Values& v, const std::optional<AdminBus>& bus) {
    json::Ordered body = json::Ordered::object();
    body.add(QStringLiteral("plate"), v.plate.trimmed());
    const QString number = v.number.trimmed();
    // An emptied fleet number depends on the past: a car that had "31" sends null to remove it,
    // and a car that had none leaves the key out.
    addOptional(body, QStringLiteral("number"),
                number.isEmpty() ? std::nullopt : std::optional(number),
                bus && bus->number.has_value());
    body.add(QStringLiteral("capacity"), cap(v));
    // A new car is sent without the flag, matching the form, which shows the switch for an
    // existing car alone.
    if (bus)
        body.add(QStringLiteral("active"), v.active);
    return body;
}

// Serves creation and change alike: nullopt opens an empty form, a bus opens one filled from its
// fields. The whole exchange, from filling the form to the toast, is a single action run under
// m_editing.
QCoro::Task<> BusesAdminScreen::edit(std::optional<AdminBus> bus) {
    // The scope is captured beside this because the code after the sheet closes may run when the
    // screen is gone, and m_scope could then no longer be read.
    ActionBody run = [this, &scope = m_scope, bus](const Guard& alive) -> QCoro::Task<> {
        // Shared, because the fields write through raw pointers into it while the builder, valid
        // and save functions read it. Those functions each hold a reference, which keeps the
        // pointers good while the sheet is in use.
        auto v = std::make_shared<Values>();
        if (bus) {
            v->plate = bus->plate;
            v->number = bus->number.value_or(QString());
            v->capacity = QString::number(bus->capacity);
            v->active = bus->active;
        }
        // Read before the sheet opens, so that the save function owns the repository pointer and
        // does not need the screen.
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
        FormSheet sheet{
            .title = bus ? title(*bus) : QStringLiteral("Nouveau car"),
            .icon = icons::coach,
            .builder =
                [v, editing = bus.has_value()](FormSheetState& sheet) {
                    QWidget* body = columnWidget(0);
                    auto* col = body->layout();
                    // Required fields rebuild the sheet on each change so that Save follows
                    // valid(). The fleet number has no such callback, as valid() does not look at
                    // it.
                    const auto rebuild = [&sheet] { sheet.rebuild(); };
                    col->addWidget(new FormText({.label = QStringLiteral("Immatriculation"),
                                                 .controller = &v->plate,
                                                 .hint = QStringLiteral("2714 KV 01"),
                                                 .caps = Caps::characters,
                                                 .onChanged = rebuild}));
                    col->addWidget(new FormText({.label = QStringLiteral("Numéro de parc"),
                                                 .controller = &v->number,
                                                 .hint = QStringLiteral("Ex. 31"),
                                                 .optional = true,
                                                 .caps = Caps::characters,
                                                 .maxLength = 6}));
                    col->addWidget(
                        new FormText({.label = QStringLiteral("Nombre de places passagers"),
                                      .controller = &v->capacity,
                                      .hint = QStringLiteral("30, 45, 50, 70…"),
                                      .digits = true,
                                      .maxLength = 2,
                                      .onChanged = rebuild}));
                    if (editing)
                        col->addWidget(formFlag(
                            &v->active, sheet, QStringLiteral("Actif"),
                            QStringLiteral("Un car en panne ou vendu ne sera plus proposé.")));
                    return body;
                },
            .valid = [v] { return valid(*v); },
            .save = [v, repo, bus]() -> QCoro::Task<> {
                const std::optional<QString> id = bus ? std::optional(bus->id) : std::nullopt;
                // An ApiError thrown here is caught by the sheet's own save action, which shows
                // its message and leaves the form open with what was typed.
                co_await repo->saveBus(id, body(*v, bus));
            },
            .subtitle = QStringLiteral("Le numéro de parc est celui peint sur le car."),
            .name = QStringLiteral("save bus")};
        // False covers both the cancel button and a sheet closed without a result; the list is
        // then left as it is.
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminBusesProvider);
        // The toast needs the screen as its context, and the screen may have been destroyed while
        // the sheet was awaited.
        if (alive)
            toast(this, QStringLiteral("Car enregistré"));
    };
    co_await runAction(this, m_editing, std::move(run), {.name = QStringLiteral("edit bus")});
}

// ---- Staff ------------------------------------------------------------------------------------

StaffAdminScreen::StaffAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : SettingsPage(
          scope, adminStaffProvider,
          {.title = QStringLiteral("Chauffeurs et convoyeurs"),
           .subtitle = QStringLiteral("Personnel roulant affecté aux départs (fiche de route)."),
           .addLabel = QStringLiteral("Ajouter"),
           .onAdd = [this] { spawn(edit(std::nullopt)); },
           .onRefresh = [&scope] { scope.invalidate(adminStaffProvider); }},
          [this](const QList<StaffMember>& staff) { return lists(staff); }, parent) {
    start();
}

// One pass splits the staff by isDriver and keeps the incoming order within each group. Both
// panels are added even when a group is empty, each with its own notice and its own paging.
QWidget* StaffAdminScreen::lists(const QList<StaffMember>& staff) {
    QList<RowMaker> drivers, conveyors;
    for (const StaffMember& m : staff) {
        (m.isDriver ? drivers : conveyors).append([this, m]() -> QWidget* {
            // Without a phone the subtitle is an empty string, for which SettingsRow creates no
            // second line.
            return new SettingsRow(
                {.title = m.name,
                 .subtitle = m.phone ? format::phone(m.phone) : QString(),
                 .leading = new Monogram(format::initials(m.name), Tone::neutral),
                 .onTap = [this, m] { spawn(edit(m)); },
                 .inactive = !m.active});
        });
    }
    QWidget* box = columnWidget(16);
    box->layout()->addWidget(settingsList(
        {.rows = drivers,
         .empty = [] { return emptyList(icons::people, QStringLiteral("Aucun chauffeur"), 24); },
         .title = QStringLiteral("Chauffeurs")}));
    box->layout()->addWidget(settingsList(
        {.rows = conveyors,
         .empty = [] { return emptyList(icons::people, QStringLiteral("Aucun convoyeur"), 24); },
         .title = QStringLiteral("Convoyeurs")}));
    return box;
}

// Length is measured after trimming, so " A " counts as one character and is refused. The phone is
// optional and plays no part here.
bool StaffAdminScreen::valid(const Values& v) {
    return v.name.trimmed().size() >= 2;
}

json::Ordered StaffAdminScreen::body(const Values& v, const std::optional<StaffMember>& member) {
    json::Ordered body = json::Ordered::object();
    body.add(QStringLiteral("name"), v.name.trimmed());
    // Erasing a stored phone sends null; leaving it blank for someone who had none omits the key.
    addOptional(body, QStringLiteral("phone"), cleanPhone(v.phone),
                member && member->phone.has_value());
    // Sent on creation and on change, so editing a member can move them from one panel to the
    // other.
    body.add(QStringLiteral("role"),
             v.driver ? QStringLiteral("CHAUFFEUR") : QStringLiteral("CONVOYEUR"));
    if (member)
        body.add(QStringLiteral("active"), v.active);
    return body;
}

// Follows the same course as the car form: a private copy of the fields, a sheet, then a reload if
// it was saved.
QCoro::Task<> StaffAdminScreen::edit(std::optional<StaffMember> member) {
    ActionBody run = [this, &scope = m_scope, member](const Guard& alive) -> QCoro::Task<> {
        auto v = std::make_shared<Values>();
        if (member) {
            v->name = member->name;
            // The stored phone is converted for the field here, and cleanPhone converts the typed
            // text back in body().
            v->phone = phoneForEditing(member->phone);
            v->driver = member->isDriver;
            v->active = member->active;
        }
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
        FormSheet sheet{
            .title = member ? member->name : QStringLiteral("Nouveau membre"),
            .icon = icons::staff,
            .builder =
                [v, editing = member.has_value()](FormSheetState& sheet) {
                    QWidget* body = columnWidget(0);
                    // The cast is unchecked and relies on columnWidget using a QVBoxLayout. It is
                    // needed for addSpacing(), which QLayout does not have.
                    auto* col = static_cast<QVBoxLayout*>(body->layout());
                    col->addWidget(
                        new Segmented<bool>({.options = {{true, QStringLiteral("Chauffeur")},
                                                         {false, QStringLiteral("Convoyeur")}},
                                             .value = v->driver,
                                             .onChanged =
                                                 [v, &sheet](const bool& driver) {
                                                     // Written before the rebuild, so that whatever the
                                                     // rebuild evaluates sees the new choice.
                                                     v->driver = driver;
                                                     sheet.rebuild();
                                                 },
                                             .expand = true}));
                    col->addSpacing(16);
                    col->addWidget(new FormText({.label = QStringLiteral("Nom complet"),
                                                 .controller = &v->name,
                                                 .caps = Caps::words,
                                                 .onChanged = [&sheet] { sheet.rebuild(); }}));
                    col->addWidget(new FormText({.label = QStringLiteral("Téléphone"),
                                                 .controller = &v->phone,
                                                 .hint = QStringLiteral("07 07 07 07 07"),
                                                 .optional = true,
                                                 .phone = true}));
                    if (editing)
                        col->addWidget(
                            formFlag(&v->active, sheet, QStringLiteral("Actif"), QString()));
                    return body;
                },
            .valid = [v] { return valid(*v); },
            .save = [v, repo, member]() -> QCoro::Task<> {
                // A new member has no id yet, so the repository receives nullopt.
                const std::optional<QString> id = member ? std::optional(member->id) : std::nullopt;
                co_await repo->saveStaff(id, body(*v, member));
            },
            .name = QStringLiteral("save staff")};
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminStaffProvider);
        // Checked after the invalidate, because the reload must happen even when there is no
        // screen left to carry the toast.
        if (alive)
            toast(this, QStringLiteral("Enregistré"));
    };
    co_await runAction(this, m_editing, std::move(run), {.name = QStringLiteral("edit staff")});
}

} // namespace ovra::features
