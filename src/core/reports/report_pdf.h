#pragma once

// The A4 PDF of a report document: a header on every page (a larger one on the first), the key
// figures, the alerts and the section tables in one flow across pages, table heads repeated on
// every page a table continues on, and "Page i / N" in each footer.

#include "core/reports/report_doc.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

namespace ovra {

// The PDF bytes. The fonts and the banner are read from the assets once per run; the layout
// runs on a worker thread. Fails with the error of a missing asset or of the PDF builder.
QCoro::Task<QByteArray> buildReportPdf(ReportDoc document);

} // namespace ovra
