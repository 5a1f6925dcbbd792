#pragma once

// The direction's home page, "Pilotage": for a period and one station (or all) either the
// server's analysis and control report or the figures of the period, with their exports (the
// figures as a workbook, the analysis as an A4 PDF) saved into Downloads.

#include "core/direction_repository.h"
#include "core/models.h"
#include "core/models_direction.h"
#include "core/reports/management_reports.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"

#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace ovra::features {

class DashboardScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    // The keys of the figures and of the insights report, from the state and the clock.
    DashboardQuery query() const;
    ReportDocQuery insights() const;
    // The key of the figures the page watches and shows: the clock's at its last rebuild or at
    // the last change of day.
    DashboardQuery shownQuery() const { return m_key; }

    Period period() const { return m_period; }
    void setPeriod(Period period);
    void setStation(std::optional<QString> stationId);
    bool analysisView() const { return m_analysis; }
    void setAnalysisView(bool analysis);
    bool busy() const { return m_busy.on(); }

    // The header's subtitle: greeting, first name, company and the station in view.
    QString subtitle() const;

    ui::PageScroll* page() const { return m_page; }
    ui::PageHeader* header() const { return m_header; }
    ui::Button* pdfButton() const { return m_pdfButton; }
    ui::Button* excelButton() const { return m_excelButton; }
    ui::SegmentedBase* viewControl() const { return m_viewControl; }
    ui::SegmentedBase* periodControl() const { return m_periodControl; }
    ui::DropDown* stationField() const { return m_stationField; }
    QWidget* body() const { return m_body; }

    void startExport();
    void startAnalysisPdf();
    bool mayStartExport();

protected:
    void themeChanged() override { render(); }

private:
    void follow();
    // Follows the keys of the clock's day when the day has changed since they were taken.
    bool followDay();
    void scheduleDayCheck();
    static ReportDocQuery insightsOf(const DashboardQuery& q);
    void render();
    void buttonsFollowBusy();
    QCoro::Task<> exportXlsx(Dashboard dashboard);
    QCoro::Task<> analysisPdf(ReportDoc doc);

    state::ProviderScope& m_scope;
    Period m_period = Period::week;
    std::optional<QString> m_stationId;
    bool m_analysis = true;
    ui::Busy m_busy;
    // When the last export started: the second click of a double click starts none.
    QElapsedTimer m_exportStarted;
    std::optional<Agent> m_agent;
    QList<AdminStation> m_stations;
    state::AsyncValue<Dashboard> m_figures = state::AsyncValue<Dashboard>::loading();
    state::AsyncValue<ReportDoc> m_report = state::AsyncValue<ReportDoc>::loading();
    QPointer<QObject> m_watch; // owns the subscriptions to the current keys
    DashboardQuery m_key;      // the key they watch
    QTimer* m_dayCheck;
    ui::PageScroll* m_page;
    QPointer<QWidget> m_content;
    QPointer<ui::PageHeader> m_header;
    QPointer<ui::Button> m_pdfButton;
    QPointer<ui::Button> m_excelButton;
    QPointer<ui::SegmentedBase> m_viewControl;
    QPointer<ui::SegmentedBase> m_periodControl;
    QPointer<ui::DropDown> m_stationField;
    QPointer<QWidget> m_body;
};

// A route's label in the lines table, "origin → destination", over its second line. Where the
// column is too narrow the origin gives way and the destination end stays whole, so that the
// lines leaving one station can still be told apart.
class RouteLabelCell : public ui::ThemedWidget {
    Q_OBJECT
public:
    RouteLabelCell(QString label, QString sub, QWidget* parent = nullptr);
    // The label as it fits `width` in `font`.
    static QString fitted(const QString& label, const QFont& font, qreal width);
    // The label as painted at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    QString m_sub;
};

// The daily bars, one column a day in one painted strip (a year is 365 columns and one widget):
// the day's tickets in the brand colour under its other takings in amber, its label under them,
// and its long date, income and passengers in the column's tooltip.
class DayBars : public ui::ThemedWidget {
    Q_OBJECT
public:
    // `scale` is the largest income, above 0.
    DayBars(QList<DashDay> days, qint64 scale, QWidget* parent = nullptr);

    int barWidth() const { return m_bar; }
    int dayCount() const { return int(m_days.size()); }
    // Where column `i` lies, in the strip's coordinates.
    QRect columnRect(int i) const;
    QString label(int i) const;
    QString toolTipOf(int i) const;
    // The day whose column is at `x`, or -1.
    int columnAt(int x) const;
    // The heights of the tickets and of the other takings of day `i`, in px.
    std::pair<qreal, qreal> segments(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr int kHeight = 180;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void themeChanged() override;

private:
    void measure() const;
    int leftOffset() const;

    QList<DashDay> m_days;
    qint64 m_scale;
    int m_bar;
    QStringList m_labels;
    mutable int m_measuredKey = -1;
    mutable std::vector<int> m_left; // left of each column from the strip's content start
    mutable int m_contentWidth = 0;
};

// The figures view of one dashboard (cards, day bars, stations, routes and agents, control
// gaps), laid out for the layout class it is shown in.
QWidget* dashboardFigures(const Dashboard& dashboard, ui::LayoutSize layout);

// A fill rate as card 6 writes it: no decimal when whole, else one, with a full stop.
QString fillRateText(double rate);

} // namespace ovra::features
