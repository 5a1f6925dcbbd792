// The hold of the departure: what is registered (the outbox's queued items first), loading by
// scan, the photo of an item and the reprint of its tag.

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/widgets/badges.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_screen.h"
#include "features/hold/hold_widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The body of the photo sheet: a spinner while the picture comes, then the picture or the
// reason there is none.
class PhotoBody : public ThemedWidget {
public:
    // The repository is read from the scope here and handed over as a shared pointer, with an id
    // of its own, so the request needs neither the scope nor the caller once it runs.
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
        // The sheet can be closed while the request runs, and this body goes with it; the guard is
        // tested after the await, before the widget is touched again.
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
        // Three cases end in the empty state: the request failed, it answered without bytes, or
        // the bytes gave a null view. In the last one the view has no parent yet, so it is deleted
        // by hand.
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

// Until there is a value the subtitle is empty; before the panel is built the call does nothing.
void HoldScreen::setHoldValue(const state::AsyncValue<QList<CargoItem>>& value) {
    if (m_holdPanel)
        m_holdPanel->setSubtitle(value.hasValue() ? holdFigures(value.value()) : QString());
}

// Called by buildPage after parkFields, so m_scan hangs hidden under the screen and can move into
// the new panel. applyDeparture replaces the title given here at the end of the same build.
void HoldScreen::buildHold(const Departure& d) {
    auto* holdBody = new QWidget;
    auto* hl = column(holdBody, space::md);
    m_scan->show();
    hl->addWidget(m_scan);
    m_holdPanel = new Panel({.title = u"Soute · "_s + d.title(), .child = holdBody});
    m_holdPanel->setObjectName(u"holdPanel"_s);
    m_cargoList = new CargoList(
        AppContext(this).compact(),
        {.photo = [this](const CargoItem& item) { spawn(showCargoPhoto(this, m_scope, item)); },
         .reprint = [this](const CargoItem& item) { spawn(printTag(item)); },
         .load = [this](const QString& id) { spawn(load(id)); }});
    m_cargoList->setObjectName(u"holdList"_s);
    hl->addWidget(new Divider);
    hl->addWidget(m_cargoList);
    CargoList* list = m_cargoList;
    // Holds this list by a local pointer, since m_cargoList points to a new one after a rebuild.
    // The watch is tied to the list, not to the screen, and the current value it returns is shown
    // at once by the same function.
    const auto shown = [this, list](const state::AsyncValue<QList<CargoItem>>& v) {
        list->setValue(v);
        setHoldValue(v);
    };
    shown(m_scope.watch(list, departureCargoProvider(m_id), shown));
}

// Serves the scan field and the list's button, hence a code or an id. Scope and departure id are
// copied before the await: the cargo is invalidated even when the page has gone meanwhile, while
// the toast needs the page.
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

// The maker holds its own copy of the item and the scope's address instead of the page; the
// company name is read when the label is made.
QCoro::Task<> HoldScreen::printTag(CargoItem item) {
    const QString job = u"Étiquette "_s + item.code;
    state::ProviderScope* scope = &m_scope;
    DocumentMaker make = [scope, item](const TicketPrinter& printer) {
        return printer.cargoLabel(item, scope->read(agentProvider).companyName);
    };
    co_await printDocument(this, m_scope, job, std::move(make));
}

// The item comes by value because the sheet stays open across the await. Three pieces labelled
// Valise are titled "3 × Valise".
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
