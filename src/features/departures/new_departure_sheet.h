#pragma once

// Creating one of the day's departures: route, departure mode and time, coach and crew, in
// four numbered steps; the server gives the departure its number of the day.

#include "core/api/attempt.h"
#include "core/models.h"
#include "core/ops_repository.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/rich_label.h"

#include <functional>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTime>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class AttemptNotice;
template <class T>
class AsyncBody;
class Button;
class ChoiceRow;
class DropDown;
class RichLabel;
class SegmentedBase;
} // namespace ovra::ui

namespace ovra::features {

// A creation as it went out, with what tells the departure it made from the others: the
// route's city, the coach, and the departures of the day already seen before it went.
struct SentDeparture {
    NewDeparture request;
    QString toCity;
    QString coach;
    QSet<QString> known;
    // Whether `d` is the departure this request made.
    bool madeBy(const Departure& d) const;
};

// The state of the form and the controls that show it. The body (the four steps) is built
// from the references each time they arrive; the footer stays.
class NewDepartureForm : public ui::ThemedWidget {
    Q_OBJECT
public:
    NewDepartureForm(state::ProviderScope& scope, QWidget* parent = nullptr);

    // The instant of a departure at `chosen` as seen at `now` (local time): that time of the
    // current day, or of the next day when it lies more than twelve hours back, i.e. when it
    // has rolled past midnight (a form opened at 23:30 proposes 00:30 of the next day).
    static QDateTime departureInstant(const QDateTime& now, QTime chosen);

    // The four steps for these references, shown in the body.
    QWidget* buildSteps(const References& references);
    // Shows the references' loading, error or data.
    ui::AsyncBody<References>* body() const { return m_body; }
    // "Annuler" and "Créer le départ", with the summary outside the compact layout.
    QWidget* footer() const { return m_footer; }

    std::optional<RouteOption> route() const { return m_route; }
    std::optional<BusInfo> bus() const { return m_bus; }
    std::optional<QString> driverId() const { return m_driverId; }
    std::optional<QString> conveyorId() const { return m_conveyorId; }
    bool fillMode() const { return m_fillMode; }
    QTime timeOfDay() const { return m_time; }
    bool isBusy() const { return m_busy.on(); }
    QString summary() const;

    void chooseRoute(const RouteOption& route);
    void chooseBus(const BusInfo& bus);
    void setFillMode(bool on);
    void setTimeOfDay(QTime time);

    ui::Button* createButton() const { return m_create; }
    ui::Button* cancelButton() const { return m_cancel; }
    ui::RichLabel* summaryLabel() const { return m_summary; }
    ui::Button* timeButton() const { return m_timeButton; }
    QList<ui::ChoiceRow*> routeRows() const;
    QList<ui::ChoiceRow*> busRows() const;
    ui::DropDown* driverMenu() const { return m_driverMenu; }
    ui::DropDown* conveyorMenu() const { return m_conveyorMenu; }

    // Creates the departure and closes the sheet with it; nothing without a route and a coach,
    // or while a creation runs. A creation has no key: after an answer that leaves its outcome
    // unknown the sheet keeps it as it went, read-only, and reads the day's departures before
    // anything goes again; the one it made closes the sheet as a success would.
    QCoro::Task<> create();
    ui::AttemptNotice* attemptNotice() const { return m_notice; }
    const PendingAttempt<SentDeparture>& attempt() const { return m_attempt; }

private:
    void arrangeFooter();
    QDateTime now() const;
    void refresh();
    QCoro::Task<> pickTime();
    QCoro::Task<> check(ui::Guard alive);

    state::ProviderScope& m_scope;
    std::optional<RouteOption> m_route;
    std::optional<BusInfo> m_bus;
    std::optional<QString> m_driverId;
    std::optional<QString> m_conveyorId;
    bool m_fillMode = true;
    QTime m_time;
    ui::Busy m_busy;
    PendingAttempt<SentDeparture> m_attempt;
    std::optional<SentDeparture> m_absent; // found not created: said until the next one goes

    ui::AttemptNotice* m_notice;
    ui::AsyncBody<References>* m_body;
    QWidget* m_footer;
    ui::RichLabel* m_summary;
    QWidget* m_summaryGap;
    ui::Button* m_cancel;
    ui::Button* m_create;
    // Controls of the steps built last (gone when the references are shown again).
    QList<std::pair<QPointer<ui::ChoiceRow>, QString>> m_routeRows;
    QList<std::pair<QPointer<ui::ChoiceRow>, QString>> m_busRows;
    QPointer<ui::SegmentedBase> m_mode;
    QPointer<ui::RichLabel> m_fillNote;
    QPointer<ui::Button> m_timeButton;
    QPointer<ui::DropDown> m_driverMenu;
    QPointer<ui::DropDown> m_conveyorMenu;
};

// Opens the sheet from a screen. After a creation, and while `context` is shown: reloads the
// day's departures, toasts "<title> créé vers <city>" and opens the new departure's page.
QCoro::Task<> showNewDepartureSheet(QWidget* context, state::ProviderScope& scope);

} // namespace ovra::features
