#pragma once

// The management reports: the index of the report kinds on "/management-reports" and one
// report on "/management-reports/:type", with its range, period and (for the direction)
// station, its document on screen, printed or saved as an A4 PDF.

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

#include <QDate>
#include <QPointer>

namespace ovra::features {

class ManagementReportsScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit ManagementReportsScreen(state::ProviderScope& scope, QWidget* parent = nullptr);
    // The kinds offered, in order: "insights" only to the direction.
    QStringList shownTypes() const { return m_types; }

protected:
    void themeChanged() override { render(); }

private:
    void render();
    state::ProviderScope& m_scope;
    std::optional<Agent> m_agent;
    QStringList m_types;
    QPointer<QWidget> m_content;
    ui::PageScroll* m_page;
};

class ManagementReportScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    ManagementReportScreen(state::ProviderScope& scope, QString type, QWidget* parent = nullptr);

    ReportDocQuery query() const;
    std::optional<ReportRange> range() const { return m_range; }
    void setRange(ReportRange range);
    void setPeriod(QDate from, QDate to);
    void setStation(std::optional<QString> stationId);
    bool busy() const { return m_busy.on(); }

    ui::PageHeader* header() const { return m_header; }
    ui::Button* printButton() const { return m_print; }
    ui::Button* saveButton() const { return m_save; }
    ui::SegmentedBase* rangeControl() const { return m_ranges; }
    ui::Button* periodButton() const { return m_periodButton; }
    ui::DropDown* stationField() const { return m_stationField; }
    QWidget* body() const { return m_body; }

    // Starts the PDF: printed with the dialog, or saved into Downloads.
    void startPdf(bool save);
    void pickPeriod();

protected:
    void themeChanged() override { render(); }

private:
    void follow();
    void render();
    QCoro::Task<> pdf(bool save);
    bool isDirection() const;

    state::ProviderScope& m_scope;
    QString m_type;
    std::optional<ReportRange> m_range = ReportRange::today;
    QDate m_from;
    QDate m_to;
    std::optional<QString> m_stationId;
    ui::Busy m_busy;
    std::optional<Agent> m_agent;
    state::AsyncValue<ReportDoc> m_value = state::AsyncValue<ReportDoc>::loading();
    QList<AdminStation> m_stations;
    QPointer<QObject> m_watch; // owns the subscription to the current query's report
    QPointer<QWidget> m_content;
    ui::PageScroll* m_page;
    QPointer<ui::PageHeader> m_header;
    QPointer<ui::Button> m_print;
    QPointer<ui::Button> m_save;
    QPointer<ui::SegmentedBase> m_ranges;
    QPointer<ui::Button> m_periodButton;
    QPointer<ui::DropDown> m_stationField;
    QPointer<QWidget> m_body;
};

} // namespace ovra::features
