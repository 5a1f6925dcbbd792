/*
 * Lists the brokers with what they pay back per destination, and edits one in a form sheet with an
 * amount box for each destination. Before the form can open, the routes are awaited, because the
 * destinations offered come from their stops together with the broker's existing rates.
 * Destinations and amounts are two lists matched by index, filled together before the sheet is
 * built and joined again into rates when the request body is made. Saving goes straight through
 * the repository's API object, with a PUT for an existing broker and a POST for a new one, after
 * which the brokers provider is invalidated to reload the list.
 */
#include "features/direction/brokers_admin.h"

#include "core/api/api_path.h"
#include "core/async.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Gives one line for the row's subtitle, each destination followed by its formatted price. A
// broker without rates gets a fixed text, so the subtitle is not blank.
QString ratesText(const AdminBroker& b) {
    if (b.rates.isEmpty())
        return QStringLiteral("Aucun prix");
    QStringList parts;
    for (const AdminBroker::Rate& r : b.rates)
        parts.append(r.destination + u' ' + format::money(r.price));
    return parts.join(QStringLiteral(" · "));
}

} // namespace

QStringList brokerDestinations(const QList<AdminRoute>& routes,
                               const std::optional<AdminBroker>& broker) {
    // The broker's own rates are added after the routes so that a destination no active route
    // serves any more still gets a box. Without it the rate would vanish at the next save, as
    // body() sends only the destinations listed here. With stops "Bouaké" and "Korhogo" and rates
    // "BOUAKÉ" and "Man", the result is "Bouaké", "Korhogo", "Man".
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QString& name) {
        // Case folding makes "Bouaké" and "BOUAKÉ" one entry but keeps accents, so "Bouake" would
        // be a separate one. The set holds the folded keys, while the list keeps the spelling met
        // first and the order.
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            return;
        seen.insert(key);
        out.append(name);
    };
    for (const AdminRoute& r : routes)
        if (r.active)
            for (const Destination& stop : r.stops)
                add(stop.name);
    if (broker)
        for (const AdminBroker::Rate& rate : broker->rates)
            add(rate.destination);
    return out;
}

BrokersAdminScreen::BrokersAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : SettingsPage(
          scope, adminBrokersProvider,
          {.title = QStringLiteral("Apporteurs"),
           .subtitle = QStringLiteral("Sous-traitants qui amènent des clients. Pour "
                                      "chaque destination : ce qu’ils reversent à OVRA "
                                      "par client."),
           .addLabel = QStringLiteral("Nouvel apporteur"),
           .onAdd = [this] { spawn(edit(std::nullopt)); },
           .onRefresh = [&scope] { scope.invalidate(adminBrokersProvider); }},
          [this](const QList<AdminBroker>& brokers) { return list(brokers); }, parent) {
    // Must follow the base set-up above, which supplies the provider and the row builder.
    start();
}

QWidget* BrokersAdminScreen::list(const QList<AdminBroker>& brokers) {
    QList<RowMaker> rows;
    rows.reserve(brokers.size());
    for (const AdminBroker& b : brokers) {
        // The broker is copied into the maker and again into its tap handler, as both run after
        // the loop is over.
        rows.append([this, b]() -> QWidget* {
            return new SettingsRow(
                {.title = b.name + (b.place ? QStringLiteral(" · ") + *b.place : QString()),
                 .subtitle = ratesText(b),
                 .leading = new Monogram(format::initials(b.name), Tone::brand),
                 .onTap = [this, b] { spawn(edit(b)); },
                 .inactive = !b.active});
        });
    }
    return settingsList({.rows = rows, .empty = [] {
                             return emptyList(icons::brokers, QStringLiteral("Aucun apporteur"));
                         }});
}

bool BrokersAdminScreen::valid(const Values& v) {
    // Only the name is required. A broker with no amount at all can be saved, and ratesText() then
    // shows its fixed text.
    return v.name.trimmed().size() >= 2;
}

json::Ordered BrokersAdminScreen::body(const Values& v, bool editing) {
    json::Ordered body = json::Ordered::object();
    body.add(QStringLiteral("name"), v.name.trimmed());
    // Phone and place get a key only when something is left after cleaning or trimming; otherwise
    // the body does not mention them.
    if (const std::optional<QString> phone = cleanPhone(v.phone))
        body.add(QStringLiteral("phone"), *phone);
    if (const QString place = v.place.trimmed(); !place.isEmpty())
        body.add(QStringLiteral("place"), place);
    if (editing)
        body.add(QStringLiteral("active"), v.active);
    json::Ordered rates = json::Ordered::array();
    // Index i ties an amount to its destination, and the double bound keeps the loop inside both
    // lists if their lengths differ. An amount that does not read as a whole number is skipped
    // with its destination: for A, B and C with "1000", "" and "2500", only A and C are sent.
    for (qsizetype i = 0; i < v.destinations.size() && i < v.amounts.size(); ++i)
        if (const std::optional<qint64> price = wholeNumber(*v.amounts[i]))
            rates.push(json::Ordered::object()
                           .add(QStringLiteral("destination"), v.destinations[i])
                           .add(QStringLiteral("price"), *price));
    // The key is present even when no amount was entered, in which case it holds an empty array.
    body.add(QStringLiteral("rates"), rates);
    return body;
}

QCoro::Task<> BrokersAdminScreen::edit(std::optional<AdminBroker> broker) {
    ActionBody run = [this, &scope = m_scope, broker](const Guard& alive) -> QCoro::Task<> {
        // The form cannot be built without the destinations, so this wait comes first. The screen
        // may close meanwhile, hence the check before its members are used again.
        const QList<AdminRoute> routes = co_await m_scope.future(adminRoutesProvider);
        if (!alive)
            co_return;
        auto v = std::make_shared<Values>();
        // Fixed for the life of the sheet: boxes, amounts and body() all rely on this order.
        v->destinations = brokerDestinations(routes, broker);
        for (const QString& d : v->destinations) {
            // Each amount is a separate shared string, so the pointer handed to its text box stays
            // good whatever happens to the list that holds it.
            auto amount = std::make_shared<QString>();
            // The comparison ignores case because brokerDestinations() may have kept a route's
            // spelling instead of the one in the rate. An exact match would leave the box empty
            // and the rate would be lost on saving.
            if (broker)
                for (const AdminBroker::Rate& r : broker->rates)
                    if (r.destination.compare(d, Qt::CaseInsensitive) == 0) {
                        *amount = QString::number(r.price);
                        // The first matching rate wins. With no match, or for a new broker, the
                        // amount stays an empty text.
                        break;
                    }
            v->amounts.append(amount);
        }
        if (broker) {
            v->name = broker->name;
            v->place = broker->place.value_or(QString());
            v->phone = phoneForEditing(broker->phone);
            v->active = broker->active;
        }
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);

        FormSheet sheet{
            .title = broker ? broker->name : QStringLiteral("Nouvel apporteur"),
            .icon = icons::brokers,
            .builder =
                [v, editing = broker.has_value()](FormSheetState& sheet) {
                    auto* body = new QWidget;
                    auto* col = new QVBoxLayout(body);
                    col->setContentsMargins(0, 0, 0, 0);
                    col->setSpacing(0);
                    // The name is the one field valid() looks at, so it asks for a rebuild on
                    // change, while place and phone do not.
                    col->addWidget(new FormText({.label = QStringLiteral("Nom"),
                                                 .controller = &v->name,
                                                 .caps = Caps::words,
                                                 .onChanged = [&sheet] { sheet.rebuild(); }}));
                    col->addWidget(new FormText({.label = QStringLiteral("Lieu de ramassage"),
                                                 .controller = &v->place,
                                                 .hint = QStringLiteral("Ex. Adjamé"),
                                                 .optional = true,
                                                 .caps = Caps::sentences}));
                    col->addWidget(new FormText({.label = QStringLiteral("Téléphone"),
                                                 .controller = &v->phone,
                                                 .hint = QStringLiteral("07 07 07 07 07"),
                                                 .optional = true,
                                                 .phone = true}));
                    col->addWidget(new RichLabel(QStringLiteral("Montant reversé par client"),
                                                 TextLook(TextRole::titleSmall)));
                    col->addSpacing(2);
                    col->addWidget(new RichLabel(
                        QStringLiteral("Laissez vide une destination qu’il ne dessert pas."),
                        TextLook(TextRole::bodySmall)));
                    col->addSpacing(12);
                    // One line per destination, with the name stretching on the left and a
                    // fixed-width box on the right. The same index picks both, which keeps each
                    // box on the amount of the name beside it.
                    for (qsizetype i = 0; i < v->destinations.size(); ++i) {
                        auto* line = new QWidget;
                        auto* row = new QHBoxLayout(line);
                        row->setContentsMargins(0, 0, 0, 8);
                        row->setSpacing(12);
                        auto* name =
                            new RichLabel(v->destinations[i], TextLook(TextRole::bodyMedium));
                        row->addWidget(name, 1, Qt::AlignVCenter);
                        // The box works on the raw string pointer. The values captured by this
                        // builder and by the save closure own that string.
                        TextField* box = priceBox(
                            v->amounts[i].get(), [&sheet] { sheet.rebuild(); }, QStringLiteral("—"),
                            140);
                        // The visible name is a separate label, so the input itself has to be told
                        // what it stands for; screen readers would otherwise announce a box
                        // without a name.
                        box->lineEdit()->setAccessibleName(v->destinations[i]);
                        row->addWidget(box);
                        col->addWidget(line);
                    }
                    // A new broker starts active without being asked, and body() leaves the flag
                    // out in that case.
                    if (editing)
                        col->addWidget(
                            formFlag(&v->active, sheet, QStringLiteral("Actif"),
                                     QStringLiteral(
                                         "Un apporteur désactivé n’est plus proposé à la vente.")));
                    return body;
                },
            .valid = [v] { return valid(*v); },
            .save = [v, repo, broker]() -> QCoro::Task<> {
                // The second argument of body() must agree with the verb: true adds the active
                // flag for the update, false omits it for the creation.
                if (broker)
                    co_await repo->api().put<void>(
                        apiPath(u"/ops/direction/brokers/{}", broker->id), body(*v, true));
                else
                    co_await repo->api().post<void>(QStringLiteral("/ops/direction/brokers"),
                                                    body(*v, false));
            },
            .subtitle = QStringLiteral("À la vente, la caissière choisit « Client apporté par » : "
                                       "le montant encaissé est ce que l’apporteur reverse."),
            .name = QStringLiteral("save broker")};
        // False means nothing was saved, so neither the reload nor the message below takes place.
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminBrokersProvider);
        // Tested again after the second wait, since the toast is attached to the screen.
        if (alive)
            toast(this, QStringLiteral("Apporteur enregistré"));
    };
    co_await runAction(this, m_editing, std::move(run), {.name = QStringLiteral("edit broker")});
}

} // namespace ovra::features
