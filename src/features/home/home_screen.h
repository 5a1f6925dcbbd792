#pragma once

// The station's dashboard of the day on "/": a greeting with the agent's first name, station
// and date, the shortcuts of the agent's role, four figures, the departures at the quay and,
// for the roles that hold a cash drawer, the latest cash movements. The same file holds the
// labels of cash movements and the page of modules still to come.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/theme/tone.h"
#include "core/widgets/page.h"
#include "features/departures/departure_visuals.h"

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace ovra::ui {
class Metric;
} // namespace ovra::ui

namespace ovra::features {

// The text with its first character upper-cased, the rest unchanged.
QString capitalize(const QString& text);
// The roles that hold a cash drawer, as the home screen counts them: all but the controller
// and the direction.
bool holdsCashDrawer(AgentRole role);
// The mean of sold / capacity over the open departures (0 for a capacity of 0), 0 when none is
// open.
qreal averageFill(const QList<Departure>& open);

// One figure card as shown: what decides it, so an unchanged figure is not built again.
struct HomeFigure {
    QString label = {};
    QString value = {};
    QString caption = {};
    std::optional<std::pair<QString, ui::Tone>> badge = {};
    char16_t icon = 0;
    bool opensCash = false;
    bool operator==(const HomeFigure&) const = default;
};

// The station home of every role but the direction's (whose "/" is its dashboard). It keeps no
// state of its own: it follows the signed-in agent, the service day, the day's departures, the
// day report of that day and, for the roles with a drawer, the cash session.
class HomeScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit HomeScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    // From this window width on, the cash activity stands beside the departures.
    static constexpr int kSideBySideFrom = 1560;

    // The four figures for a role from what the providers hold.
    static QList<HomeFigure> figures(AgentRole role, const std::optional<DayReport>& report,
                                     const std::optional<QList<Departure>>& day,
                                     const std::optional<std::optional<CashSession>>& cash);

    ui::PageScroll* page() const { return m_page; }
    ui::PageHeader* header() const { return m_header; }
    ui::Grid* metricGrid() const { return m_metrics; }
    QList<ui::Metric*> metricCards() const;
    DeparturesPanel* departuresPanel() const { return m_panel; }
    // The cash activity panel's holder; none for the roles without a drawer.
    QWidget* cashActivity() const { return m_cash; }
    // True when the cash activity stands beside the departures.
    bool cashBeside() const { return m_beside; }
    // The day the figures and departures are of, "yyyy-MM-dd".
    const QString& day() const { return m_day; }

protected:
    void themeChanged() override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void agentChanged();
    void dayChanged();
    void buildHeader();
    void updateHeaderTexts();
    void renderFigures();
    void renderDepartures();
    // What the departures panel shows without departures: loading rows while the day is
    // awaited, else the empty state (with the new-departure action for the roles that sell).
    QWidget* departuresEmpty(bool waiting);
    void arrangeBody();
    void fixTabOrder();
    void takeDepartures(const state::AsyncValue<QList<Departure>>& v);
    void go(const QString& location);
    // The new-departure sheet, one at a time.
    QCoro::Task<> newDeparture();
    bool sells() const;
    bool withCash() const;

    state::ProviderScope& m_scope;
    std::optional<Agent> m_agent;
    QString m_day;
    state::AsyncValue<QList<Departure>> m_departures =
        state::AsyncValue<QList<Departure>>::loading();
    // The departures of the service day in force, once they came (none after a day change until
    // the new day's arrive).
    std::optional<QList<Departure>> m_dayDepartures;
    state::AsyncValue<DayReport> m_report = state::AsyncValue<DayReport>::loading();
    state::AsyncValue<std::optional<CashSession>> m_cashValue =
        state::AsyncValue<std::optional<CashSession>>::loading();
    // Owns the watches that depend on the agent (cash) and on the day (report): deleting it
    // ends them.
    QPointer<QObject> m_agentWatch;
    QPointer<QObject> m_reportWatch;

    ui::PageScroll* m_page;
    QVBoxLayout* m_column;
    QSpacerItem* m_gapAfterHeader;
    QSpacerItem* m_gapAfterFigures;
    QWidget* m_headerBox;
    QWidget* m_figuresBox;
    QWidget* m_body;
    QBoxLayout* m_bodyLayout;
    QPointer<ui::PageHeader> m_header;
    QPointer<ui::Grid> m_metrics;
    QList<HomeFigure> m_shownFigures;
    QPointer<DeparturesPanel> m_panel;
    int m_panelKey = -1;         // what the shown panel was made for: sells
    bool m_panelWaiting = false; // its empty control is the loading rows
    QPointer<QWidget> m_cash;
    bool m_beside = false;
    bool m_creating = false;
};

// The page of a module still to come ("/soon/:module"): its title and what it will do.
class SoonScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit SoonScreen(const QString& module, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    const QString& text() const { return m_text; }

private:
    QString m_title;
    QString m_text;
};

} // namespace ovra::features
