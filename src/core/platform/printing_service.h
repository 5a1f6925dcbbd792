#pragma once

// The system printing service: direct printing to a named printer, the print dialog and the
// printer picker. Behind an interface so the print road can be tested without printers.

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class QPrinter;

namespace ovra {

class PdfPages;

// A printer of the system: `url` identifies it to the printing service, `name` is shown.
struct SystemPrinter {
    QString url;
    QString name;
    bool operator==(const SystemPrinter&) const = default;
};

// A page format in points. A roll has an unbounded height: its page grows to its content.
struct PageFormat {
    double widthPt = 0;
    double heightPt = std::numeric_limits<double>::infinity();
    double marginPt = 0;

    bool unboundedHeight() const { return heightPt == std::numeric_limits<double>::infinity(); }
    bool operator==(const PageFormat&) const = default;
};

// Gives the PDF bytes to print for the format the service asks for.
using LayoutCallback = std::function<QByteArray(const PageFormat&)>;

// The printing service failed while printing (as opposed to declining a job).
class PrintingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PrintingService {
public:
    virtual ~PrintingService() = default;
    // Prints without a dialog to `printer`, under the job name. True once the job was printed;
    // false when the service did not print it (unknown printer, printer refused the job).
    virtual QCoro::Task<bool> printDirect(SystemPrinter printer, QString job,
                                          LayoutCallback layout) = 0;
    // Opens the print dialog for the job on the page format; completes when it closes: true
    // when the agent printed, false when the dialog was cancelled.
    virtual QCoro::Task<bool> printWithDialog(QString job, PageFormat format,
                                              LayoutCallback layout) = 0;
    // Lets the agent choose one of the system's printers; none when cancelled.
    virtual QCoro::Task<std::optional<SystemPrinter>> pickPrinter() = 0;
};

// QtPrintSupport. A PDF is printed by painting its pages, rendered by QtPdf, onto the printer.
class QtPrintingService : public PrintingService {
public:
    QCoro::Task<bool> printDirect(SystemPrinter printer, QString job,
                                  LayoutCallback layout) override;
    QCoro::Task<bool> printWithDialog(QString job, PageFormat format,
                                      LayoutCallback layout) override;
    QCoro::Task<std::optional<SystemPrinter>> pickPrinter() override;

    // The printers the picker offers.
    virtual QList<SystemPrinter> installedPrinters() const;

    // Paints every page, in order, each scaled to fit the printer's paper. False when the printer
    // cannot be opened; PrintingError when it fails after the first page was painted.
    static bool paintPages(QPrinter& printer, const PdfPages& pages);
};

} // namespace ovra
