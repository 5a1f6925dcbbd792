/*
 * Shows the list of routes and edits one route in a form sheet. A tap on a row or on the add
 * button spawns edit(), which loads the stations and copies the route into a Values draft shared
 * by the builder, the validity check and the save. The inputs write their text straight into that
 * draft and then ask the sheet to rebuild; numbers are parsed only when validity, the price
 * warning or the request body is worked out. After a successful save the routes provider is
 * invalidated, and the page, which watches it, builds its rows again.
 */
#include "features/direction/admin_routes.h"

#include "core/async.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Stops in travel order, then the duration set apart by wider spaces: two stops and 150 minutes
// give "name price · name price  ·  2 h 30".
QString stopsText(const AdminRoute& r) {
    QStringList parts;
    for (const Destination& d : r.stops)
        parts.append(d.name + u' ' + format::money(d.price));
    return parts.join(QStringLiteral(" · ")) + QStringLiteral("  ·  ") +
           durationText(r.durationMinutes);
}

} // namespace

// Whole hours drop the minutes: 120 gives "2 h", 125 gives "2 h 05" and 45 gives "0 h 45".
QString durationText(qint64 minutes) {
    const qint64 h = minutes / 60;
    const qint64 m = minutes % 60;
    if (m == 0)
        return QString::number(h) + QStringLiteral(" h");
    return QString::number(h) + QStringLiteral(" h ") +
           QStringLiteral("%1").arg(m, 2, 10, QChar(u'0'));
}

// The lambdas capture `this` before the base class is constructed, so they may only be stored at
// that point. `onRefresh` refers to the caller's scope, which must therefore outlive the page.
RoutesAdminScreen::RoutesAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : SettingsPage(
          scope, adminRoutesProvider,
          {.title = QStringLiteral("Lignes et prix"),
           .subtitle = QStringLiteral("Chaque ligne a ses arrêts ; le prix du billet "
                                      "dépend de l’arrêt où descend le passager."),
           .addLabel = QStringLiteral("Nouvelle ligne"),
           .onAdd = [this] { spawn(edit(std::nullopt)); },
           .onRefresh = [&scope] { scope.invalidate(adminRoutesProvider); }},
          [this](const QList<AdminRoute>& routes) { return list(routes); }, parent) {
    // Renders at once: if the provider already holds a value, list() runs inside this constructor.
    start();
}

QWidget* RoutesAdminScreen::list(const QList<AdminRoute>& routes) {
    QList<RowMaker> rows;
    rows.reserve(routes.size());
    for (const AdminRoute& r : routes) {
        // The route is copied into the maker, and again into `onTap`, because both run after this
        // loop, when the `routes` reference may no longer be valid.
        rows.append([this, r]() -> QWidget* {
            auto* price =
                new RichLabel(format::money(r.price()), TextLook(TextRole::titleSmall).tnum());
            price->setMaxLines(1);
            return new SettingsRow({.title = r.fromName + QStringLiteral(" → ") + r.toName,
                                    .subtitle = stopsText(r),
                                    .leading = new FeaturedIcon(icons::route, Tone::brand, 40),
                                    .trailing = price,
                                    .onTap = [this, r] { spawn(edit(r)); },
                                    .inactive = !r.active});
        });
    }
    return settingsList({.rows = rows, .empty = [] {
                             return emptyList(icons::route, QStringLiteral("Aucune ligne"));
                         }});
}

// An empty or unreadable box counts as 0, so "2" and "" give 120. Minutes above 59 are accepted
// and simply added: "1" and "90" give 150.
qint64 RoutesAdminScreen::duration(const Values& v) {
    return wholeNumber(v.hours).value_or(0) * 60 + wholeNumber(v.minutes).value_or(0);
}

// Each price must be readable, at least 100 and not below the one before it: 1000, 1000, 1500
// passes, 1000, 900 does not. An empty list passes, so the callers rely on the form keeping at
// least one stop.
bool RoutesAdminScreen::pricesOk(const Values& v) {
    std::optional<qint64> before;
    for (const auto& stop : v.stops) {
        const std::optional<qint64> price = wholeNumber(stop->price);
        if (!price || *price < 100)
            return false;
        if (before && *price < *before)
            return false;
        before = price;
    }
    return true;
}

// Stays hidden while any price is still empty, so a half-filled form isn't flagged. Once all can
// be read it follows pricesOk(), which means a lone price of 50 shows it too.
bool RoutesAdminScreen::showsPriceWarning(const Values& v) {
    for (const auto& stop : v.stops)
        if (!wholeNumber(stop->price))
            return false;
    return !pricesOk(v);
}

// When an existing route is edited the ends come from the record and no drop-down changes them;
// the first test mostly concerns a new route, including a departure changed to the station already
// chosen as terminus.
bool RoutesAdminScreen::valid(const Values& v) {
    if (!v.fromId || !v.toId || *v.fromId == *v.toId)
        return false;
    if (duration(v) < 15)
        return false;
    // Counted after trimming, as body() sends the trimmed name: " A " is one character and is
    // refused.
    for (const auto& stop : v.stops)
        if (stop->name.trimmed().size() < 2)
            return false;
    return pricesOk(v);
}

// The ends are sent only on creation and `active` only on an edit, matching the inputs the form
// shows in each case.
json::Ordered RoutesAdminScreen::body(const Values& v, bool editing) {
    json::Ordered body = json::Ordered::object();
    if (!editing)
        body.add(QStringLiteral("fromStationId"), v.fromId.value_or(QString()))
            .add(QStringLiteral("toStationId"), v.toId.value_or(QString()));
    body.add(QStringLiteral("durationMinutes"), duration(v));
    json::Ordered stops = json::Ordered::array();
    // The array order is the order of the trip, so the last element is the terminus. The fallback
    // price of 0 isn't reached from a valid form, since pricesOk() requires every price to be
    // readable.
    for (const auto& stop : v.stops)
        stops.push(json::Ordered::object()
                       .add(QStringLiteral("name"), stop->name.trimmed())
                       .add(QStringLiteral("price"), wholeNumber(stop->price).value_or(0)));
    body.add(QStringLiteral("stops"), stops);
    if (editing)
        body.add(QStringLiteral("active"), v.active);
    return body;
}

namespace {

// The editor of the stops: one line per stop and the button that adds one before the
// terminus. Lines are made again when a stop comes or goes, so numbers, hints and tones
// follow the positions.
class StopsEditor : public QWidget {
public:
    StopsEditor(std::shared_ptr<RoutesAdminScreen::Values> values, FormSheetState& sheet)
        : m_v(std::move(values))
        , m_sheet(&sheet) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        m_lines = new QWidget(this);
        auto* lines = new QVBoxLayout(m_lines);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        col->addWidget(m_lines);
        Button* add = textButton(QStringLiteral("Ajouter un arrêt avant le terminus"), icons::add);
        connect(add, &QAbstractButton::clicked, this, [this] {
            // The new stop takes the terminus's index and pushes it one further: with three stops,
            // `at` is 2 and the terminus moves to index 3. The max keeps the index at 0 for an
            // empty list.
            const qsizetype at = std::max<qsizetype>(0, m_v->stops.size() - 1);
            m_v->stops.insert(at, std::make_shared<RoutesAdminScreen::StopDraft>());
            relist(int(at));
        });
        col->addWidget(add, 0, Qt::AlignLeft);
        // This first call ends in `m_sheet->rebuild()` while the form's builder is still running,
        // before the price warning is registered.
        relist(-1);
    }

    // Makes the lines again; `focusAt` takes the keyboard (a new stop).
    void relist(int focusAt) {
        auto* lines = static_cast<QVBoxLayout*>(m_lines->layout());
        // relist() can run inside the click of a remove button that sits in one of these lines, so
        // the old widgets must outlast this call.
        clearLater(lines);
        const qsizetype n = m_v->stops.size();
        for (qsizetype i = 0; i < n; ++i) {
            // The handlers hold the draft itself rather than its index, so they still reach the
            // right stop after others are added or removed.
            const std::shared_ptr<RoutesAdminScreen::StopDraft> stop = m_v->stops[i];
            const bool last = i == n - 1;
            auto* line = new QWidget;
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(
                new Monogram(QString::number(i + 1), last ? Tone::brand : Tone::neutral));
            auto* name = new TextField(last ? QStringLiteral("Terminus") : QStringLiteral("Arrêt"));
            // Filled before the signal is connected, so making a line doesn't count as typing.
            name->lineEdit()->setText(stop->name);
            name->lineEdit()->setCursorPosition(0); // a narrow box shows the name's start
            connect(name->lineEdit(), &QLineEdit::textChanged, this,
                    [this, stop](const QString& t) {
                        stop->name = t;
                        m_sheet->rebuild();
                    });
            row->addWidget(name, 3);
            // The box gets a bare pointer into the draft. The shared pointers held by this line's
            // name and remove connections keep the draft alive even after it has left the list.
            TextField* price = priceBox(
                &stop->price, [this] { m_sheet->rebuild(); }, QStringLiteral("Prix"));
            price->lineEdit()->setAlignment(Qt::AlignLeft);
            row->addWidget(price, 2);
            auto* remove =
                new IconButton(icons::remove, QStringLiteral("Retirer"), IconButton::Size::normal);
            remove->setIconSize(18);
            remove->setEnabled(n > 1);
            connect(remove, &QAbstractButton::clicked, this, [this, stop] {
                // `n` is the count when the line was made; this checks the current one. The list
                // must never become empty, because choosing a terminus reads its last stop.
                if (m_v->stops.size() <= 1)
                    return;
                // Compares pointers, not contents, so two stops with the same name and price
                // aren't confused.
                m_v->stops.removeOne(stop);
                relist(-1);
            });
            row->addWidget(remove);
            lines->addWidget(line);
            // Lines remade after the body was built aren't among the fields the sheet follows by
            // itself, so each new pair is registered here.
            m_sheet->submitsWith(name);
            m_sheet->submitsWith(price);
            // -1 matches no line and leaves the focus alone.
            if (int(i) == focusAt)
                name->setFocus(Qt::OtherFocusReason);
        }
        // Adding or removing a stop changes validity without any typing: a new, empty stop makes
        // the form invalid at once.
        m_sheet->rebuild();
    }

private:
    std::shared_ptr<RoutesAdminScreen::Values> m_v;
    // Not owned; the handlers call it on each change, so it must outlive the editor.
    FormSheetState* m_sheet;
    QWidget* m_lines;
};

// The departure and the terminus, chosen once: a line keeps its ends.
// `body` holds `col` and the choices' connections.
void addEnds(QWidget* body, QVBoxLayout* col, const std::shared_ptr<RoutesAdminScreen::Values>& v,
             const QList<AdminStation>& stations, StopsEditor* stops, FormSheetState& sheet) {
    auto* from = new DropDown;
    auto* to = new DropDown;
    QStringList names;
    for (const AdminStation& s : stations)
        names.append(s.name);
    from->setItems(names);
    // Nothing is preselected, so the box doesn't show a station while `fromId` is still unset.
    from->setCurrentIndex(-1);
    // The terminus offers every active station but the departure.
    const auto fillTerminus = [v, stations, to] {
        QStringList items;
        // Stays -1 when the chosen terminus has just become the departure: the box then shows no
        // choice, though `toId` keeps the old id and valid() refuses the pair. With stations A, B,
        // C, departure B and terminus C, the items are A, C and the index is 1.
        int current = -1;
        for (const AdminStation& s : stations) {
            if (v->fromId && s.id == *v->fromId)
                continue;
            if (v->toId && s.id == *v->toId)
                current = int(items.size());
            items.append(s.name);
        }
        to->setItems(items);
        to->setCurrentIndex(current);
    };
    fillTerminus();
    QObject::connect(from, &DropDown::activated, body, [v, stations, fillTerminus, &sheet](int i) {
        // The index applies directly, as this box lists all of `stations` in order.
        v->fromId = stations.value(i).id;
        fillTerminus();
        sheet.rebuild();
    });
    QObject::connect(to, &DropDown::activated, body, [v, stations, stops, &sheet](int i) {
        // The index counts the offered items, not `stations`, so the list is rebuilt with the same
        // rule as fillTerminus: with A, B, C and departure A, index 0 is B.
        QList<AdminStation> offered;
        for (const AdminStation& s : stations)
            if (!v->fromId || s.id != *v->fromId)
                offered.append(s);
        if (i < 0 || i >= offered.size())
            return;
        v->toId = offered[i].id;
        const auto& last = v->stops.last();
        // Only an empty name is filled in, so a typed one is kept. A name filled from an earlier
        // choice is also kept when the terminus changes again.
        if (last->name.trimmed().isEmpty()) {
            last->name = offered[i].city;
            // The name boxes read the draft only when they are made, so the lines must be made
            // again to show the city.
            stops->relist(-1);
        }
        // relist() has already refreshed the sheet, but it is skipped when the stop had a name.
        sheet.rebuild();
    });
    col->addWidget(new Field({.label = QStringLiteral("Gare de départ"), .child = from}));
    col->addSpacing(12);
    col->addWidget(new Field({.label = QStringLiteral("Terminus"), .child = to}));
    col->addSpacing(12);
}

} // namespace

QCoro::Task<> RoutesAdminScreen::edit(std::optional<AdminRoute> route) {
    // `scope` is captured apart from `this` because the last steps may run after the screen has
    // gone.
    ActionBody run = [this, &scope = m_scope, route](const Guard& alive) -> QCoro::Task<> {
        // The screen can be destroyed during this wait, so `alive` is tested before the members
        // are used again.
        const QList<AdminStation> all = co_await m_scope.future(adminStationsProvider);
        if (!alive)
            co_return;
        QList<AdminStation> stations;
        for (const AdminStation& s : all)
            if (s.active)
                stations.append(s);
        auto v = std::make_shared<Values>();
        if (route) {
            v->fromId = route->fromId;
            v->toId = route->toId;
            // Split for the two boxes, and put together again by duration(): 125 gives "2" and
            // "5", which read back as 125.
            v->hours = QString::number(route->durationMinutes / 60);
            v->minutes = QString::number(route->durationMinutes % 60);
            v->active = route->active;
            for (const Destination& d : route->stops)
                v->stops.append(
                    std::make_shared<StopDraft>(StopDraft{d.name, QString::number(d.price)}));
        }
        // The form needs one stop from the start, since the last one stands for the terminus.
        if (v->stops.isEmpty())
            v->stops.append(std::make_shared<StopDraft>());
        const bool editing = route.has_value();
        // Read now and captured by the save, which then needs nothing from the screen.
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);

        FormSheet sheet{
            .title = route ? route->fromName + QStringLiteral(" → ") + route->toName
                           : QStringLiteral("Nouvelle ligne"),
            .icon = icons::route,
            .builder =
                [v, stations, editing](FormSheetState& sheet) {
                    auto* body = new QWidget;
                    auto* col = new QVBoxLayout(body);
                    col->setContentsMargins(0, 0, 0, 0);
                    col->setSpacing(0);
                    // Made before the ends, whose terminus handler calls it, but placed in the
                    // column only after the duration.
                    auto* stops = new StopsEditor(v, sheet);
                    if (!editing)
                        addEnds(body, col, v, stations, stops, sheet);
                    auto* duration = new QWidget;
                    auto* durationRow = new QHBoxLayout(duration);
                    durationRow->setContentsMargins(0, 0, 0, 0);
                    durationRow->setSpacing(12);
                    const auto rebuild = [&sheet] { sheet.rebuild(); };
                    // Both boxes write through pointers into `v`, which the sheet's closures keep
                    // alive.
                    durationRow->addWidget(new FormText({.label = QStringLiteral("Durée (heures)"),
                                                         .controller = &v->hours,
                                                         .digits = true,
                                                         .maxLength = 2,
                                                         .onChanged = rebuild}));
                    durationRow->addWidget(new FormText({.label = QStringLiteral("Minutes"),
                                                         .controller = &v->minutes,
                                                         .digits = true,
                                                         .maxLength = 2,
                                                         .onChanged = rebuild}));
                    col->addWidget(duration);
                    col->addWidget(new RichLabel(QStringLiteral("Arrêts et prix du billet"),
                                                 TextLook(TextRole::titleSmall)));
                    col->addSpacing(2);
                    col->addWidget(
                        new RichLabel(QStringLiteral("Le prix augmente (ou reste égal) d’un "
                                                     "arrêt au suivant."),
                                      TextLook(TextRole::bodySmall)));
                    col->addSpacing(12);
                    col->addWidget(stops);
                    auto* warning =
                        new RichLabel(QStringLiteral("Vérifiez les prix : ils doivent augmenter "
                                                     "vers le terminus."),
                                      TextLook(TextRole::bodySmall).color(&AppColors::dangerFg));
                    col->addSpacing(4);
                    col->addWidget(warning);
                    // The callback is held by the sheet, not by the label, so it checks that the
                    // label still exists.
                    sheet.onRebuild([v, warning = QPointer<RichLabel>(warning)] {
                        if (warning)
                            warning->setVisible(showsPriceWarning(*v));
                    });
                    if (editing) {
                        col->addSpacing(8);
                        col->addWidget(
                            formFlag(&v->active, sheet, QStringLiteral("Actif"),
                                     QStringLiteral(
                                         "Les nouveaux prix s’appliquent aux prochains départs.")));
                    }
                    return body;
                },
            .valid = [v] { return valid(*v); },
            .save = [v, repo, route]() -> QCoro::Task<> {
                // A missing id marks a new route. This coroutine reads `v`, `repo` and `route`
                // from its closure, so the FormSheet holding it must live until the save has
                // finished.
                const std::optional<QString> id = route ? std::optional(route->id) : std::nullopt;
                co_await repo->saveRoute(id, body(*v, route.has_value()));
            },
            .subtitle =
                QStringLiteral("Arrêts dans l’ordre du trajet. Le dernier arrêt est le terminus."),
            .name = QStringLiteral("save route")};
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminRoutesProvider);
        // The toast needs the screen as its context, unlike the reload above.
        if (alive)
            toast(this, QStringLiteral("Ligne enregistrée"));
    };
    co_await runAction(this, m_editing, std::move(run), {.name = QStringLiteral("edit route")});
}

} // namespace ovra::features
