#pragma once

// A report document on screen: its key figures, its alerts (the first 30) and its sections,
// each a table paged 20 rows at a time with the total row on the last page.

#include "core/reports/report_doc.h"
#include "core/theme/app_context.h"

namespace ovra::ui {
class Grid;
} // namespace ovra::ui

namespace ovra::features {

class ReportBody : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit ReportBody(const ReportDoc& document, QWidget* parent = nullptr);

    // Key-figure columns of a layout class: 2 compact, 3 medium; expanded 4 for exactly four
    // figures, else their number capped at 3.
    static int kpiColumns(ui::LayoutSize layout, int kpiCount);
    ui::Grid* kpiGrid() const { return m_kpis; }

    static constexpr int kShownAlerts = 30;
    static constexpr int kFirstPageSize = 20;

private:
    ui::Grid* m_kpis = nullptr;
};

} // namespace ovra::features
