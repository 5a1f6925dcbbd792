#pragma once

// The system printing service on QtPrintSupport: the print dialog, the printer picker and
// direct printing to a named printer.

#include "core/platform/printing_service.h"

class QPrinter;

namespace ovra {
class PdfPages;
}

namespace ovra::ui {

// QtPrintSupport. A PDF is printed by painting its pages, rendered by QtPdf, onto the printer.
class QtPrintingService : public PrintingService {
public:
    QCoro::Task<bool> printDirect(SystemPrinter printer, QString job,
                                  LayoutCallback layout) override;
    QCoro::Task<bool> printWithDialog(QString job, PageFormat format,
                                      LayoutCallback layout) override;
    QCoro::Task<std::optional<SystemPrinter>> pickPrinter(QString title) override;

    // The printers the picker offers.
    virtual QList<SystemPrinter> installedPrinters() const;

    // Paints every page, in order, each scaled to fit the printer's paper. False when the printer
    // cannot be opened; PrintingError when it fails after the first page was painted.
    static bool paintPages(QPrinter& printer, const PdfPages& pages);
};

} // namespace ovra::ui
