#pragma once

// What the direction dashboard exports: the six sheets of the figures' workbook, and the names
// of the workbook and of the analysis PDF.

#include "core/export/xlsx.h"
#include "core/models_direction.h"
#include "core/reports/report_doc.h"

#include <vector>

#include <QString>

namespace ovra::features {

// "Résumé", "Par jour", "Par gare", "Par ligne", "Par agent", "Écarts contrôle".
std::vector<XlsxSheet> dashboardSheets(const Dashboard& dashboard);

// "OVRA-rapport-<from>-au-<to>", always both days.
QString workbookName(const Dashboard& dashboard);
// "OVRA-analyse-<from>[-au-<to>]": the report's own days, each kept only when it is a
// calendar day.
QString analysisName(const ReportDoc& doc);

inline const QString kXlsxMime =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");

} // namespace ovra::features
