#pragma once

// The takings of one service day on "/reports": the agent's own work, or for a station chief
// the whole station; printed on the receipt roll.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/ticket_providers.h"

#include <optional>

#include <QDateTime>
#include <QPointer>

namespace ovra::ui {
class Button;
class PageHeader;
class SegmentedBase;
} // namespace ovra::ui

namespace ovra::features {

// The figures of one loaded report, arranged by layout class.
class DayReportBody : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit DayReportBody(DayReport report, QWidget* parent = nullptr);
    const DayReport& report() const { return m_report; }
    // A method's whole share of the total in percent, halves away from zero; 0 when it is 0.
    static qint64 share(qint64 amount, qint64 total);

protected:
    void themeChanged() override;

private:
    void build();
    DayReport m_report;
    int m_layout = -1;
    QPointer<QWidget> m_content;
};

class ReportScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    enum class Day { today, yesterday, other };
    explicit ReportScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    // The selected moment (local time).
    QDateTime selected() const { return m_selected; }
    void selectDay(QDateTime moment);
    Day dayKind() const;
    // The station flag in force: the choice made, else true for a station chief.
    bool stationFlag() const;
    void chooseStation(bool station);
    // The key of the report shown: the local calendar day of the selected moment, so the
    // day asked is the day picked in every time zone.
    ReportQuery key() const;

    ui::PageHeader* header() const;
    ui::Button* printButton() const;
    ui::SegmentedBase* dayControl() const;
    ui::SegmentedBase* scopeControl() const;
    QWidget* body() const { return m_body; }

    QCoro::Task<> pickDay();
    QCoro::Task<> print();

protected:
    void themeChanged() override;

private:
    QDateTime now() const;
    void follow();
    void render();
    void renderTop();

    state::ProviderScope& m_scope;
    QDateTime m_selected;
    std::optional<bool> m_stationChoice;
    std::optional<Agent> m_agent;
    state::AsyncValue<DayReport> m_value = state::AsyncValue<DayReport>::loading();
    QPointer<QObject> m_watch;
    std::optional<ReportQuery> m_watched;
    int m_compact = -1;

    QWidget* m_topBox;
    QWidget* m_bodyBox;
    QPointer<ui::PageHeader> m_header;
    QPointer<ui::Button> m_print;
    QPointer<ui::SegmentedBase> m_days;
    QPointer<ui::SegmentedBase> m_scopeControl;
    QPointer<QWidget> m_body;
    std::optional<DayReport> m_shown;
};

} // namespace ovra::features
