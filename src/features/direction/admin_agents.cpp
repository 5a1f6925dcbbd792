/*
 * Lists the agents, narrows them to one station, and creates or edits one through a form sheet.
 * The constructor binds the page to the agents' provider and the filter menu to the stations'
 * provider; a new filter renders the list again without a reload. edit copies an agent into a
 * shared Values that the form's widgets write to, valid checks and body turns into the request.
 * After a save the agents' provider is invalidated, which brings the new data back to the list.
 * The helpers between them each build one section of the form.
 */
#include "features/direction/admin_agents.h"

#include "core/async.h"
#include "core/format.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

// Compares each digit with the one before it, after the two listed codes. The agent's form calls
// it at each rebuild to show or hide its warning; valid does not call it, so the warning does not
// block a save.
bool isWeakPin(const QString& pin) {
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    // A PIN still being typed, such as 123, is not judged yet.
    if (!fourDigits.match(pin).hasMatch())
        return false;
    if (pin == u"6815" || pin == u"9281")
        return true;
    // Each flag survives only if all three steps agree. 1234 gives 1, 1, 1 and keeps up; 1123
    // gives 0, 1, 1 and loses all three flags. Runs do not wrap: 7890 ends on a step of -9.
    bool same = true, up = true, down = true;
    for (qsizetype i = 1; i < pin.size(); ++i) {
        const int step = pin[i].unicode() - pin[i - 1].unicode();
        same = same && step == 0;
        up = up && step == 1;
        down = down && step == -1;
    }
    return same || up || down;
}

QString roleDescription(AgentRole role) {
    switch (role) {
    case AgentRole::guichet:
        return QStringLiteral("Caisse : vend les billets");
    case AgentRole::controleur:
        return QStringLiteral("Contrôleur : scanne à la porte du car");
    case AgentRole::soute:
        return QStringLiteral("Bagagiste : bagages et fret");
    case AgentRole::courrier:
        return QStringLiteral("Courrier : colis");
    case AgentRole::chefGare:
        return QStringLiteral("Chef de gare : départs et caisses");
    case AgentRole::direction:
        return QStringLiteral("Direction : paramétrage et chiffres");
    }
    // Reached by a role with no case above, which gives an empty text in the form's menu.
    return {};
}

namespace {

// An unknown role has no label here, so its raw code is shown instead.
QString roleLabel(const AdminAgent& a) {
    return a.roleKnown() ? a.role.label() : a.roleCode;
}

// Joins matricule, role, station and last login. With no station, a known direction role reads
// "Toutes les gares"; any other role gets a dash, so a missing station is not taken for access to
// all of them.
QString agentSubtitle(const AdminAgent& a) {
    QStringList parts{a.matricule, roleLabel(a)};
    if (a.stationName)
        parts.append(*a.stationName);
    else
        parts.append(a.roleKnown() && a.role == AgentRole::direction
                         ? QStringLiteral("Toutes les gares")
                         : QStringLiteral("—"));
    parts.append(a.lastLoginAt ? QStringLiteral("vu le ") + format::dateTime(*a.lastLoginAt)
                               : QStringLiteral("jamais connecté"));
    return parts.join(QStringLiteral(" · "));
}

// The station filter: a drop-down 260 wide with the station pin, then 16 px.
QWidget* filterBox() {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 16);
    auto* menu = new DropDown;
    // The constructor finds the menu by this name: change both together.
    menu->setObjectName(QStringLiteral("stationFilter"));
    menu->setPrefixIcon(icons::station);
    menu->setFixedWidth(260);
    menu->setAccessibleName(QStringLiteral("Gare"));
    col->addWidget(menu, 0, Qt::AlignLeft);
    return box;
}

// Two to eight capitals or digits on each side of one hyphen: OVRA-G003 has four and four. The
// longest match is 8 + 1 + 8 = 17 characters, the limit set on the form's field. Lower case does
// not match, so valid trims and raises the text first.
const QRegularExpression& matriculeForm() {
    static const QRegularExpression form(QStringLiteral("^[A-Z0-9]{2,8}-[A-Z0-9]{2,8}$"));
    return form;
}

} // namespace

AgentsAdminScreen::AgentsAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : SettingsPage(
          scope, adminAgentsProvider,
          {.title = QStringLiteral("Utilisateurs"),
           .subtitle = QStringLiteral(
               "Agents qui se connectent à l’application avec leur matricule et leur code PIN."),
           .addLabel = QStringLiteral("Nouvel agent"),
           .onAdd = [this] { spawn(edit(std::nullopt)); },
           .onRefresh = [&scope] { scope.invalidate(adminAgentsProvider); },
           .extra = {filterBox()}},
          [this](const QList<AdminAgent>& agents) { return list(agents); }, parent) {
    // The menu was made among the base class's arguments, before this class had members to keep it
    // in. It is looked up before follow runs, because fillFilter writes to it.
    m_filterMenu = findChild<DropDown*>(QStringLiteral("stationFilter"));
    // Row 0 is "Toutes les gares", so row i stands for m_stations[i - 1]: row 2 filters on
    // m_stations[1]. Row 0, or an index outside the list, clears the filter.
    connect(m_filterMenu, &DropDown::activated, this, [this](int i) {
        setFilter(i > 0 && i <= m_stations.size() ? std::optional(m_stations[i - 1].id)
                                                  : std::nullopt);
    });
    const auto follow = [this](const state::AsyncValue<QList<AdminStation>>& v) {
        // While the stations have no value the menu holds only its first row. m_filter is left as
        // it is, so its row is selected again once they arrive.
        m_stations = v.hasValue() ? v.value() : QList<AdminStation>();
        fillFilter();
    };
    // The same function handles the value held now and those that come later, so the menu is
    // filled at once if the stations are already there.
    follow(scope.watch(this, adminStationsProvider, follow));
    // Comes last, when the members that list reads exist and the menu is filled.
    start();
}

// Rebuilds the rows and selects the one for m_filter, one place further down than in m_stations
// because of the first row. Inactive stations are listed too, unlike in the form, so agents still
// attached to one can be filtered.
void AgentsAdminScreen::fillFilter() {
    QStringList items{QStringLiteral("Toutes les gares")};
    int current = 0;
    for (qsizetype i = 0; i < m_stations.size(); ++i) {
        items.append(m_stations[i].name);
        if (m_filter && m_stations[i].id == *m_filter)
            current = int(i + 1);
    }
    m_filterMenu->setItems(items);
    m_filterMenu->setCurrentIndex(current);
}

void AgentsAdminScreen::setFilter(std::optional<QString> stationId) {
    // Choosing the row already in force does not rebuild the list.
    if (stationId == m_filter)
        return;
    m_filter = std::move(stationId);
    // The menu is brought in line here as well, since a caller can set the filter without touching
    // the menu.
    fillFilter();
    rerender();
}

QWidget* AgentsAdminScreen::list(const QList<AdminAgent>& agents) {
    QList<RowMaker> rows;
    for (const AdminAgent& a : agents) {
        // An agent without a station differs from every set filter, so it shows only when there is
        // none.
        if (m_filter && a.stationId != m_filter)
            continue;
        // The row is made from a copy of the agent, because the loop's reference may be gone by
        // the time the maker or the tap runs.
        rows.append([this, a]() -> QWidget* {
            const bool direction = a.roleKnown() && a.role == AgentRole::direction;
            return new SettingsRow(
                {.title = a.name,
                 .subtitle = agentSubtitle(a),
                 .leading = new Monogram(format::initials(a.name),
                                         direction ? Tone::brand : Tone::neutral),
                 .onTap = [this, a] { spawn(edit(a)); },
                 .inactive = !a.active});
        });
    }
    return settingsList({.rows = rows, .empty = [] {
                             return emptyList(icons::users, QStringLiteral("Aucun agent"));
                         }});
}

// Both the form and body ask this: the first to enable the menu, the second to decide whether the
// role is sent. A new agent passes because edit sets self only from an existing record.
bool AgentsAdminScreen::roleEditable(const Values& v, const std::optional<AdminAgent>& agent) {
    return !v.self && (!agent || agent->roleKnown());
}

// Checks the name, matricule, station and PIN in turn and stops at the first that fails. The phone
// is not checked, and body relies on the PIN lengths accepted here.
bool AgentsAdminScreen::valid(const Values& v, const std::optional<AdminAgent>& agent) {
    if (v.name.trimmed().size() < 2)
        return false;
    // The form has no matricule field for an existing agent, so the stored one is tested.
    const QString matricule = agent ? agent->matricule : v.matricule;
    if (!matriculeForm().match(matricule.trimmed().toUpper()).hasMatch())
        return false;
    // The role this version does not know keeps its own rule on the server.
    const bool unknownRole = agent && !agent->roleKnown();
    // A known role other than direction needs a station: a guichet agent without one cannot be
    // saved, a direction agent can.
    if (!unknownRole && v.role != AgentRole::direction && !v.stationId)
        return false;
    // For an existing agent an empty PIN means no change, while one to three digits are refused as
    // unfinished. A new agent needs all four.
    if (agent)
        return v.pin.isEmpty() || v.pin.size() == 4;
    return v.pin.size() == 4;
}

// Builds the request from the fields that apply and leaves the others out. Someone editing their
// own record with an empty PIN sends no role, PIN or access flag. Expects values that valid has
// accepted.
json::Ordered AgentsAdminScreen::body(const Values& v, const std::optional<AdminAgent>& agent) {
    json::Ordered body = json::Ordered::object();
    if (!agent)
        body.add(QStringLiteral("matricule"), v.matricule.trimmed().toUpper());
    body.add(QStringLiteral("name"), v.name.trimmed());
    // The last argument says whether the record already has a phone, so that a number taken away
    // can be told from one that was not there.
    addOptional(body, QStringLiteral("phone"), cleanPhone(v.phone),
                agent && agent->phone.has_value());
    if (roleEditable(v, agent))
        body.add(QStringLiteral("role"), v.role.code());
    const bool unknownRole = agent && !agent->roleKnown();
    // v.role counts only when the record's role is known; otherwise the station is handled as for
    // a role that has one.
    const bool direction = !unknownRole && v.role == AgentRole::direction;
    // A guichet agent turned into direction still has its old station in v, so the choice is made
    // on the role first: the second branch then sends null. A new direction agent reaches neither
    // branch and sends no stationId.
    if (!direction && v.stationId)
        body.add(QStringLiteral("stationId"), *v.stationId);
    else if (direction && agent && agent->stationId)
        // A direction agent belongs to no station: the one it had is cleared, not kept.
        body.add(QStringLiteral("stationId"), nullptr);
    // An empty PIN leaves the key out, in keeping with the form's hint that the current code is
    // kept.
    if (v.pin.size() == 4)
        body.add(QStringLiteral("pin"), v.pin);
    // Sent under the same condition that shows the access switch in addPinFields.
    if (agent && !v.self)
        body.add(QStringLiteral("active"), v.active);
    return body;
}

namespace {

using Values = AgentsAdminScreen::Values;
using ValuesPtr = std::shared_ptr<Values>;

// Matricule (a new agent only: it never changes), name and phone.
void addIdentityFields(QVBoxLayout* col, const ValuesPtr& v, const std::optional<AdminAgent>& agent,
                       FormSheetState& sheet) {
    // valid depends on the matricule and the name, so each change to them rebuilds the sheet. The
    // fields write straight into *v, which must therefore outlive them; the form's handlers hold
    // it too.
    const auto rebuild = [&sheet] { sheet.rebuild(); };
    if (!agent)
        col->addWidget(new FormText({.label = QStringLiteral("Matricule"),
                                     .controller = &v->matricule,
                                     .hint = QStringLiteral("OVRA-G003"),
                                     .caps = Caps::characters,
                                     .maxLength = 17,
                                     .onChanged = rebuild}));
    col->addWidget(new FormText({.label = QStringLiteral("Nom complet"),
                                 .controller = &v->name,
                                 .caps = Caps::words,
                                 .onChanged = rebuild}));
    // No rebuild on change, since neither valid nor the rebuild handler looks at the phone.
    col->addWidget(new FormText({.label = QStringLiteral("Téléphone"),
                                 .controller = &v->phone,
                                 .hint = QStringLiteral("07 07 07 07 07"),
                                 .optional = true,
                                 .phone = true}));
}

// The role's choice, then 12 px; a role this version does not know shows its code, untouched.
DropDown* addRoleField(QVBoxLayout* col, const ValuesPtr& v,
                       const std::optional<AdminAgent>& agent) {
    auto* role = new DropDown;
    QStringList roles;
    // The rows follow AgentRole::values(), and agentForm uses the same list to turn a row back
    // into a role. A different order here would save the wrong role.
    for (AgentRole r : AgentRole::values())
        roles.append(roleDescription(r));
    role->setItems(roles);
    const bool editable = AgentsAdminScreen::roleEditable(*v, agent);
    if (agent && !agent->roleKnown()) {
        // With no row selected, the hint is what the menu has to show, so it carries the unknown
        // code.
        role->setCurrentIndex(-1);
        role->setHint(agent->roleCode);
    } else {
        role->setCurrentIndex(v->role.index());
    }
    role->setEnabled(editable);
    auto* roleField = new Field(
        {.label = QStringLiteral("Rôle"),
         .help = agent && !agent->roleKnown()
                     ? QStringLiteral("Rôle inconnu de cette version : il reste tel quel.")
                     : QString(),
         .child = role});
    col->addWidget(roleField);
    col->addSpacing(12);
    return role;
}

// The station's choice in a box of its own (with its 12 px below), hidden for the direction.
struct StationField {
    DropDown* menu;
    // Hidden as a whole, so the label and the bottom margin go with the menu.
    QWidget* box;
};

StationField addStationField(QVBoxLayout* col, const QList<AdminStation>& stations,
                             const QString& storedStationName) {
    auto* station = new DropDown;
    QStringList names;
    for (const AdminStation& s : stations)
        names.append(s.name);
    station->setItems(names);
    // The names cover active stations only. If the agent's own station is not among them no row is
    // selected, and this hint still tells which one it is.
    station->setHint(storedStationName);
    auto* stationBox = new QWidget;
    auto* stationCol = new QVBoxLayout(stationBox);
    stationCol->setContentsMargins(0, 0, 0, 12);
    stationCol->addWidget(new Field({.label = QStringLiteral("Gare"), .child = station}));
    col->addWidget(stationBox);
    return {station, stationBox};
}

// The PIN, the access switch (not for oneself) and the weak-code warning, which is returned.
RichLabel* addPinFields(QVBoxLayout* col, const ValuesPtr& v,
                        const std::optional<AdminAgent>& agent, FormSheetState& sheet) {
    col->addWidget(new FormText({.label = agent ? QStringLiteral("Nouveau code PIN")
                                                : QStringLiteral("Code PIN (4 chiffres)"),
                                 .controller = &v->pin,
                                 .hint = agent ? QStringLiteral("Laisser vide pour garder l’actuel")
                                               : QStringLiteral("••••"),
                                 .optional = agent.has_value(),
                                 .digits = true,
                                 .obscure = true,
                                 .maxLength = 4,
                                 .onChanged = [&sheet] { sheet.rebuild(); }}));
    // People cannot withdraw their own access here, and body leaves the flag out in the same case.
    if (agent && !v->self)
        col->addWidget(formFlag(&v->active, sheet, QStringLiteral("Accès autorisé"),
                                QStringLiteral("Retirez l’accès quand l’agent quitte OVRA.")));
    // A generic warning: naming the weak codes would show the PIN typed.
    auto* weak = new RichLabel(QStringLiteral("Code trop simple."),
                               TextLook(TextRole::bodySmall).color(&AppColors::warningFg));
    col->addWidget(weak);
    return weak;
}

// The agent's form: the sections above, the choices wired to the values, and what follows
// each rebuild (the station box, the station chosen, the warning).
QWidget* agentForm(const ValuesPtr& v, const std::optional<AdminAgent>& agent,
                   const QList<AdminStation>& stations, const QString& storedStationName,
                   FormSheetState& sheet) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    addIdentityFields(col, v, agent, sheet);
    DropDown* role = addRoleField(col, v, agent);
    const StationField station = addStationField(col, stations, storedStationName);
    // body is the context object, so the connection ends when the form is destroyed.
    QObject::connect(role, &DropDown::activated, body, [v, &sheet](int i) {
        const QList<AgentRole> all = AgentRole::values();
        if (i >= 0 && i < all.size())
            v->role = all[i];
        sheet.rebuild();
    });
    // The handler keeps its own copy of the list that filled the menu, so row i and stations[i]
    // stay the same station.
    QObject::connect(station.menu, &DropDown::activated, body, [v, stations, &sheet](int i) {
        if (i >= 0 && i < stations.size())
            v->stationId = stations[i].id;
        sheet.rebuild();
    });
    RichLabel* weak = addPinFields(col, v, agent, sheet);

    // The sheet holds this handler, not the widgets it changes. The QPointers turn null when a
    // widget is deleted, hence the test before each use.
    sheet.onRebuild([v, agent, stations, menu = QPointer<DropDown>(station.menu),
                     box = QPointer<QWidget>(station.box), weak = QPointer<RichLabel>(weak)] {
        const bool unknownRole = agent && !agent->roleKnown();
        // Only the box is hidden: v->stationId is kept, so switching to direction and back brings
        // the chosen station back.
        if (box)
            box->setVisible(unknownRole || v->role != AgentRole::direction);
        if (menu) {
            // Stays -1 when no station is chosen or the stored one is not offered. With three
            // stations and the second one stored, it becomes 1.
            int current = -1;
            for (qsizetype i = 0; i < stations.size(); ++i)
                if (v->stationId && stations[i].id == *v->stationId)
                    current = int(i);
            menu->setCurrentIndex(current);
        }
        if (weak)
            weak->setVisible(isWeakPin(v->pin));
    });
    return body;
}

} // namespace

// Waits for the stations, fills the values, shows the sheet and then refreshes the list. No agent
// means a new one.
QCoro::Task<> AgentsAdminScreen::edit(std::optional<AdminAgent> agent) {
    // The scope is captured on its own as well as through this, because the last steps may run
    // after the page is gone.
    ActionBody run = [this, &scope = m_scope, agent](const Guard& alive) -> QCoro::Task<> {
        // The page can be closed during this wait, so alive is tested before this is used again.
        const QList<AdminStation> all = co_await m_scope.future(adminStationsProvider);
        if (!alive)
            co_return;
        QList<AdminStation> stations;
        for (const AdminStation& s : all)
            if (s.active)
                stations.append(s);
        std::optional<QString> signedIn;
        try {
            signedIn = m_scope.read(agentProvider).id;
        } catch (const std::exception&) {
            signedIn.reset(); // nobody signed in: the router is about to leave this page
        }

        // Shared by the builder, valid and save, so what is checked and sent is what the fields
        // hold. A new agent keeps the defaults of Values; for an existing one the PIN stays empty.
        auto v = std::make_shared<Values>();
        if (agent) {
            v->matricule = agent->matricule;
            v->name = agent->name;
            v->phone = phoneForEditing(agent->phone);
            v->role = agent->role;
            v->stationId = agent->stationId;
            v->active = agent->active;
            // False when nobody is signed in; otherwise it locks the role and hides the access
            // switch.
            v->self = signedIn && *signedIn == agent->id;
        }
        // With a single active station there is nothing to choose. A direction agent gets it in v
        // as well, but body does not send it.
        if (!v->stationId && stations.size() == 1)
            v->stationId = stations.first().id;
        const QString storedStationName =
            agent ? agent->stationName.value_or(QString()) : QString();
        // Read before the sheet opens and held by save, which then does not need the page to reach
        // it.
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);

        FormSheet sheet{
            .title = agent ? agent->name : QStringLiteral("Nouvel agent"),
            .icon = icons::agent,
            .builder =
                [v, agent, stations, storedStationName](FormSheetState& sheet) {
                    return agentForm(v, agent, stations, storedStationName, sheet);
                },
            .valid = [v, agent] { return valid(*v, agent); },
            .save = [v, repo, agent]() -> QCoro::Task<> {
                // No id asks for a new agent; an id updates that one.
                const std::optional<QString> id = agent ? std::optional(agent->id) : std::nullopt;
                co_await repo->saveAgent(id, body(*v, agent));
            },
            .subtitle =
                agent ? QStringLiteral("Changer le rôle, la gare ou le PIN déconnecte l’agent.")
                      : QStringLiteral("Donnez-lui son matricule et son code PIN à 4 chiffres."),
            .name = QStringLiteral("save agent")};
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminAgentsProvider);
        // The toast needs the page itself, unlike the reload above.
        if (alive)
            toast(this, agent ? QStringLiteral("Agent mis à jour") : QStringLiteral("Agent créé"));
    };
    co_await runAction(this, m_editing, std::move(run), {.name = QStringLiteral("edit agent")});
}

} // namespace ovra::features
