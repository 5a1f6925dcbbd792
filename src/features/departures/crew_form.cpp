/*
 * Builds a sheet with two drop-downs filled from the people in the references and sends the chosen
 * ids to the repository. Selection works by position: an index in a menu is the same index in the
 * list that filled it. One busy flag drives the form, so a running save locks both menus, the
 * cancel button and the sheet. A save reports in two ways: the sheet closes with true if the
 * update succeeded and the form still exists, while the settled callback also runs after a
 * failure.
 */
#include "features/departures/crew_form.h"

#include "core/async.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/action.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/sheet.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The crew of the departure to choose, saved from the sheet itself: while the save runs the
// sheet stays up and nothing in it can change, so the agent learns how it ended.
class CrewForm : public ThemedWidget {
public:
    CrewForm(state::ProviderScope& scope, Departure departure, References refs,
             std::function<void()> settled, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_scope(scope)
        , m_departure(std::move(departure))
        , m_refs(std::move(refs))
        , m_settled(std::move(settled))
        , m_busy([this](bool on) { setBusy(on); }) {
        setObjectName(u"crewForm"_s);
        QVBoxLayout* l = columnOf(this);
        m_driver = menu(m_refs.drivers, m_departure.driver);
        m_conveyor = menu(m_refs.conveyors, m_departure.conveyor);
        l->addWidget(new Field({.label = u"Chauffeur"_s, .child = m_driver}));
        l->addSpacing(space::lg);
        l->addWidget(new Field({.label = u"Convoyeur"_s, .child = m_conveyor}));
        m_cancel = outlinedButton(u"Annuler"_s);
        m_save = filledButton(u"Enregistrer"_s);
        connect(m_cancel, &QAbstractButton::clicked, this, [this] {
            if (!m_busy)
                closeSheet(this, false);
        });
        connect(m_save, &QAbstractButton::clicked, this, [this] { spawn(save()); });
        m_footer = buttonRow({m_cancel, m_save});
        // Runs on a later pass of the event loop, when crewSheet has already put the form in its
        // layout. With m_driver as context, the call is dropped if the menu is destroyed first.
        QTimer::singleShot(0, m_driver, [d = m_driver] { d->setFocus(Qt::PopupFocusReason); });
    }

    QWidget* footer() const { return m_footer; }
    bool isBusy() const { return m_busy.on(); }

    // The form can be destroyed while the request runs, so the ids, the repository and the
    // callback are copied to locals before the first wait. After it, the form is touched only if
    // the guard still holds.
    QCoro::Task<> save() {
        const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
        const QString id = m_departure.id;
        const std::optional<QString> driver = chosen(m_driver, m_refs.drivers);
        const std::optional<QString> conveyor = chosen(m_conveyor, m_refs.conveyors);
        const std::function<void()> settled = m_settled;
        ActionBody body = [this, repo, id, driver, conveyor](const Guard& alive) -> QCoro::Task<> {
            co_await repo->updateCrew(id, conveyor, driver);
            if (alive)
                closeSheet(this, true);
        };
        // Has to be read before runAction. A second Enter during a save finds true here and leaves
        // the call of settled to the save already running.
        const bool wasBusy = m_busy.on();
        co_await runAction(this, m_busy, std::move(body), {.name = u"crew"_s});
        // Whatever ended it (an answer lost after the change was made too), the page shows
        // the crew the server has.
        if (!wasBusy && settled)
            settled();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            spawn(save());
            return;
        }
        ThemedWidget::keyPressEvent(e);
    }

private:
    // A missing current person, or one who is not in the list, leaves index at -1, so nothing is
    // selected. Otherwise the size before the append is the person's position: as second of three
    // people, the current driver gets index 1.
    static DropDown* menu(const QList<Person>& people, const std::optional<Person>& current) {
        auto* dd = new DropDown;
        QStringList labels;
        int index = -1;
        for (const Person& p : people) {
            if (current && p.id == current->id)
                index = int(labels.size());
            labels.append(p.name);
        }
        dd->setItems(labels);
        dd->setCurrentIndex(index);
        return dd;
    }
    // Undoes the mapping of menu through the same list, so two people with the same name keep
    // their own ids. No selection gives nullopt, which save passes on to updateCrew.
    static std::optional<QString> chosen(const DropDown* dd, const QList<Person>& people) {
        const int i = dd->currentIndex();
        if (i < 0 || i >= people.size())
            return std::nullopt;
        return people[i].id;
    }
    void setBusy(bool on) {
        m_save->setBusy(on);
        m_cancel->setEnabled(!on);
        m_driver->setEnabled(!on);
        m_conveyor->setEnabled(!on);
        holdSheet(this, on);
    }

    state::ProviderScope& m_scope;
    Departure m_departure;
    References m_refs;
    std::function<void()> m_settled;
    DropDown* m_driver;
    DropDown* m_conveyor;
    Button* m_cancel;
    Button* m_save;
    QWidget* m_footer;
    Busy m_busy;
};

} // namespace

QWidget* crewSheet(state::ProviderScope& scope, const Departure& departure, const References& refs,
                   std::function<void()> settled) {
    // The buttons go to the layout's footer, outside the body, and still act on the form through
    // the connections made in its constructor.
    auto* form = new CrewForm(scope, departure, refs, std::move(settled));
    return new SheetLayout({.title = u"Équipage du car"_s,
                            .subtitle = departure.title() + u" · "_s + departure.bus.label(),
                            .icon = icons::staff,
                            .tone = Tone::neutral,
                            .body = form,
                            .footer = form->footer()});
}

} // namespace ovra::features
