/*
 * Shows the company's stations as a list of rows and edits them through one form sheet, used both
 * to create a station and to change one. The add button and a tap on a row both end in the same
 * coroutine, which copies the record into a shared set of form values, shows the sheet and waits
 * for its result. While the sheet is open its fields write straight into those values, and the
 * validity test and the save step read them back. After a successful save the stations provider is
 * invalidated, so the list comes from fresh data instead of being patched by hand.
 */
#include "features/direction/admin_stations.h"

#include "core/async.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/widgets/sheet.h"

#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

// The add handler passes no station, which is how edit() knows to create one. The refresh handler
// needs only the scope, so it does not capture the screen.
StationsAdminScreen::StationsAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : SettingsPage(
          scope, adminStationsProvider,
          {.title = QStringLiteral("Gares"),
           .subtitle = QStringLiteral("Gares de départ et d’arrivée de la compagnie."),
           .addLabel = QStringLiteral("Nouvelle gare"),
           .onAdd = [this] { spawn(edit(std::nullopt)); },
           .onRefresh = [&scope] { scope.invalidate(adminStationsProvider); }},
          [this](const QList<AdminStation>& stations) { return list(stations); }, parent) {
    // Called last, once the base has been given its provider, header texts and row builder.
    start();
}

QWidget* StationsAdminScreen::list(const QList<AdminStation>& stations) {
    QList<RowMaker> rows;
    rows.reserve(stations.size());
    for (const AdminStation& st : stations) {
        // Each maker holds its own copy of the station, because it runs after this loop has ended,
        // when the loop's reference can no longer be used. The tap handler copies it again for the
        // same reason.
        rows.append([this, st]() -> QWidget* {
            // The city is always present; phone and address join only when they exist, so a
            // station without a phone reads "city · address" with no doubled separator.
            QStringList parts{st.city};
            if (st.phone)
                parts.append(format::phone(st.phone));
            if (st.address)
                parts.append(*st.address);
            return new SettingsRow({.title = st.name,
                                    .subtitle = parts.join(QStringLiteral(" · ")),
                                    .leading = new Monogram(st.code, Tone::brand),
                                    .onTap = [this, st] { spawn(edit(st)); },
                                    .inactive = !st.active});
        });
    }
    return settingsList({.rows = rows, .empty = [] {
                             return emptyList(icons::station, QStringLiteral("Aucune gare"));
                         }});
}

bool StationsAdminScreen::valid(const Values& v) {
    // Lengths are taken after trimming, as body() trims too: " B " counts as one character and
    // fails, "BK" passes. Phone and address are optional and play no part here.
    return v.code.trimmed().size() >= 2 && v.name.trimmed().size() >= 2 &&
           v.city.trimmed().size() >= 2;
}

json::Ordered StationsAdminScreen::body(const Values& v,
                                        const std::optional<AdminStation>& station) {
    // Code, name and city are always sent. The two optional fields go through addOptional, and the
    // active flag is added only for an existing station, since the form of a new one does not show
    // it.
    json::Ordered body = json::Ordered::object();
    body.add(QStringLiteral("code"), v.code.trimmed())
        .add(QStringLiteral("name"), v.name.trimmed())
        .add(QStringLiteral("city"), v.city.trimmed());
    const QString address = v.address.trimmed();
    // The last argument says whether the edited record already had a phone. It is false for a new
    // station, where there is no earlier value to take into account.
    addOptional(body, QStringLiteral("phone"), cleanPhone(v.phone),
                station && station->phone.has_value());
    // An address made only of spaces becomes no value here instead of an empty text.
    addOptional(body, QStringLiteral("address"),
                address.isEmpty() ? std::nullopt : std::optional(address),
                station && station->address.has_value());
    if (station)
        body.add(QStringLiteral("active"), v.active);
    return body;
}

QCoro::Task<> StationsAdminScreen::edit(std::optional<AdminStation> station) {
    // The scope is captured by its own reference next to the screen, so the code after the sheet
    // can reach it without going through a screen that may be gone.
    ActionBody run = [this, &scope = m_scope, station](const Guard& alive) -> QCoro::Task<> {
        // The values live on the heap and are shared by the builder, valid and save closures. The
        // fields keep raw pointers into them, so the object must stay at one address for as long
        // as the sheet is in use.
        auto v = std::make_shared<Values>();
        if (station) {
            v->code = station->code;
            v->name = station->name;
            v->city = station->city;
            // The stored phone is turned into its editing form here, and body() passes the typed
            // text through cleanPhone on the way out. A new station skips this block and keeps the
            // defaults: empty texts and active set to true.
            v->phone = phoneForEditing(station->phone);
            v->address = station->address.value_or(QString());
            v->active = station->active;
        }
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
        FormSheet sheet{
            .title = station ? station->name : QStringLiteral("Nouvelle gare"),
            .icon = icons::station,
            .builder =
                [v, editing = station.has_value()](FormSheetState& sheet) {
                    auto* body = new QWidget;
                    auto* col = new QVBoxLayout(body);
                    col->setContentsMargins(0, 0, 0, 0);
                    col->setSpacing(0);
                    // Given only to code, name and city, the three fields valid() reads: each
                    // keystroke there can change whether the form may be saved. Phone and address
                    // cannot, so they do without it.
                    const auto rebuild = [&sheet] { sheet.rebuild(); };
                    col->addWidget(new FormText({.label = QStringLiteral("Code"),
                                                 .controller = &v->code,
                                                 .hint = QStringLiteral("Ex. BKE"),
                                                 .caps = Caps::characters,
                                                 .maxLength = 5,
                                                 .onChanged = rebuild}));
                    col->addWidget(new FormText({.label = QStringLiteral("Nom de la gare"),
                                                 .controller = &v->name,
                                                 .hint = QStringLiteral("Ex. Bouaké"),
                                                 .caps = Caps::words,
                                                 .onChanged = rebuild}));
                    col->addWidget(new FormText({.label = QStringLiteral("Ville"),
                                                 .controller = &v->city,
                                                 .hint = QStringLiteral("Ex. Bouaké"),
                                                 .caps = Caps::words,
                                                 .onChanged = rebuild}));
                    col->addWidget(new FormText({.label = QStringLiteral("Téléphone de la gare"),
                                                 .controller = &v->phone,
                                                 .hint = QStringLiteral("07 07 07 07 07"),
                                                 .optional = true,
                                                 .phone = true}));
                    col->addWidget(new FormText({.label = QStringLiteral("Adresse"),
                                                 .controller = &v->address,
                                                 .optional = true,
                                                 .caps = Caps::sentences}));
                    // Same condition as in body(): the flag is shown exactly when it is also sent.
                    if (editing)
                        col->addWidget(formFlag(
                            &v->active, sheet, QStringLiteral("Actif"),
                            QStringLiteral("Une gare désactivée n’apparaît plus dans les choix.")));
                    return body;
                },
            .valid = [v] { return valid(*v); },
            .save = [v, repo, station]() -> QCoro::Task<> {
                // No id means creation, an id means an update of that station.
                const std::optional<QString> id =
                    station ? std::optional(station->id) : std::nullopt;
                co_await repo->saveStation(id, body(*v, station));
            },
            .subtitle =
                QStringLiteral("Le code court (3 lettres) apparaît sur les billets et étiquettes."),
            .name = QStringLiteral("save station")};
        // The coroutine stops here until the sheet closes. Without a save nothing has changed, so
        // the list is not reloaded and no message is shown.
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminStationsProvider);
        // The screen may have been destroyed during the wait, and the toast needs it as its
        // parent.
        if (alive)
            toast(this, QStringLiteral("Gare enregistrée"));
    };
    // Creation and editing share m_editing, since both enter through this call.
    co_await runAction(this, m_editing, std::move(run), {.name = QStringLiteral("edit station")});
}

} // namespace ovra::features
