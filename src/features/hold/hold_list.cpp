// The hold of the departure: what is registered (the outbox's queued items first), loading by
// scan, the photo of an item and the reprint of its tag.

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "features/hold/hold_screen.h"
#include "features/hold/hold_widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

QString holdFigures(const QList<CargoItem>& items) {
    qint64 pieces = 0;
    qint64 amount = 0;
    for (const CargoItem& i : items) {
        pieces += i.quantity;
        amount += i.amount;
    }
    return QString::number(pieces) + u" article(s) · "_s + format::money(amount);
}

// The body of the photo sheet: a spinner while the picture comes, then the picture or the
// reason there is none.
class PhotoBody : public ThemedWidget {
public:
    PhotoBody(state::ProviderScope& scope, QString cargoId) {
        setObjectName(u"photoBody"_s);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        auto* waiting = new QWidget;
        waiting->setObjectName(u"photoWaiting"_s);
        waiting->setFixedHeight(200);
        auto* w = new QVBoxLayout(waiting);
        w->addWidget(new Spinner(28, 3), 0, Qt::AlignCenter);
        col->addWidget(waiting);
        spawn(fetch(scope.read(opsRepositoryProvider), std::move(cargoId)));
    }

private:
    QCoro::Task<> fetch(std::shared_ptr<OpsRepository> repo, QString id) {
        Alive<PhotoBody> alive(this);
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await repo->cargoPhoto(id);
        } catch (const ApiError& e) {
            qCWarning(lcUi).noquote() << "hold photo unavailable:" << e.toString();
        }
        if (!alive)
            co_return;
        clearBox(this);
        QWidget* shown = nullptr;
        if (bytes) {
            auto* view = new PhotoView(*bytes);
            if (!view->isNull())
                shown = view;
            else
                delete view;
        }
        if (!shown)
            shown = new EmptyState({.icon = icons::photo, .title = u"Photo indisponible"_s});
        layout()->addWidget(shown);
    }
};

} // namespace

void HoldScreen::setHoldValue(const state::AsyncValue<QList<CargoItem>>& value) {
    if (m_holdPanel)
        m_holdPanel->setSubtitle(value.hasValue() ? holdFigures(value.value()) : QString());
}

QWidget* HoldScreen::holdList(const QList<CargoItem>& items) {
    if (items.isEmpty())
        return new EmptyState(
            {.icon = icons::luggage,
             .title = u"Soute vide"_s,
             .message = u"Les bagages et le fret enregistrés apparaissent ici."_s});
    const bool compact = AppContext(this).compact();
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const CargoItem& item = items[i];
        if (i > 0)
            col->addWidget(new Divider);
        auto* row = new QWidget;
        row->setObjectName(u"cargo:"_s + item.code);
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 10, 0, 10);
        r->setSpacing(space::sm);

        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        auto* first = new QHBoxLayout;
        first->setSpacing(space::sm);
        first->addWidget(new CodeChip(item.code), 0, Qt::AlignVCenter);
        auto* dest = new RichLabel(item.destination, TextLook(TextRole::labelLarge));
        dest->setMaxLines(1);
        first->addWidget(dest, 1, Qt::AlignVCenter);
        if (item.freePrice)
            first->addWidget(new StatusBadge(u"Prix libre"_s, Tone::warning, true), 0,
                             Qt::AlignVCenter);
        text->addLayout(first);
        auto* what = new RichLabel(QString::number(item.quantity) + u" × "_s + item.label,
                                   TextLook(TextRole::bodyMedium));
        what->setMaxLines(2);
        text->addWidget(what);
        QString owner = item.ownerName;
        if (item.seat && !item.seat->isEmpty())
            owner += u" · place "_s + *item.seat;
        owner += u" · "_s + format::money(item.amount);
        auto* who = new RichLabel(owner, TextLook(TextRole::bodySmall));
        who->setMaxLines(2);
        text->addWidget(who);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(space::xs);
        if (item.hasPhoto) {
            auto* see = new IconButton(icons::photo, u"Voir la photo"_s);
            see->setObjectName(u"seePhoto"_s);
            connect(see, &QAbstractButton::clicked, this,
                    [this, item] { spawn(showCargoPhoto(this, m_scope, item)); });
            actions->addWidget(see);
        }
        auto* reprint = new IconButton(icons::printer, u"Réimprimer l’étiquette"_s);
        reprint->setObjectName(u"reprint"_s);
        connect(reprint, &QAbstractButton::clicked, this, [this, item] { spawn(printTag(item)); });
        actions->addWidget(reprint);
        if (item.loaded) {
            actions->addWidget(new StatusBadge(u"Chargé"_s, Tone::success, true), 0,
                               Qt::AlignVCenter);
        } else {
            Button* load = outlinedButton(u"Charger"_s);
            load->setObjectName(u"load"_s);
            const QString id = item.id;
            connect(load, &QAbstractButton::clicked, this, [this, id] { spawn(this->load(id)); });
            actions->addWidget(load, 0, Qt::AlignVCenter);
        }

        if (compact) {
            // Narrow: the actions under the text, at the right.
            auto* stack = new QVBoxLayout;
            stack->setSpacing(6);
            stack->addLayout(text);
            auto* end = new QHBoxLayout;
            end->addStretch(1);
            end->addLayout(actions);
            stack->addLayout(end);
            r->addLayout(stack, 1);
        } else {
            r->addLayout(text, 1);
            r->addLayout(actions, 0);
        }
        col->addWidget(row);
    }
    return list;
}

QCoro::Task<> HoldScreen::load(QString codeOrId) {
    Alive<HoldScreen> alive(this);
    state::ProviderScope* scope = &m_scope;
    const QString departure = m_id;
    try {
        const std::shared_ptr<OpsRepository> repo = scope->read(opsRepositoryProvider);
        const CargoItem loaded = co_await repo->loadCargo(codeOrId);
        scope->invalidate(departureCargoProvider(departure));
        if (alive)
            toast(this, loaded.code + u" chargé en soute"_s);
    } catch (const ApiError& e) {
        qCWarning(lcUi).noquote() << "hold load refused:" << codeOrId << e.toString();
        if (alive)
            toast(this, e.message(), true);
    }
}

QCoro::Task<> HoldScreen::printTag(CargoItem item) {
    const QString job = u"Étiquette "_s + item.code;
    state::ProviderScope* scope = &m_scope;
    DocumentMaker make = [scope, item](const TicketPrinter& printer) {
        return printer.cargoLabel(item, scope->read(agentProvider).companyName);
    };
    co_await printDocument(this, m_scope, job, std::move(make));
}

QCoro::Task<> showCargoPhoto(QWidget* context, state::ProviderScope& scope, CargoItem item) {
    const QString id = item.id;
    state::ProviderScope* s = &scope;
    SheetBuilder builder = [s, item, id]() -> QWidget* {
        auto* sheet =
            new SheetLayout({.title = QString::number(item.quantity) + u" × "_s + item.label,
                             .subtitle = item.code + u" · "_s + item.ownerName,
                             .icon = icons::photo,
                             .tone = Tone::neutral,
                             .body = new PhotoBody(*s, id)});
        sheet->setObjectName(u"photoSheet"_s);
        return sheet;
    };
    co_await showAppSheet<bool>(context, builder, 520);
}

} // namespace ovra::features
