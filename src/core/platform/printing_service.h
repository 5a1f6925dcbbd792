#pragma once

// The system printing service: direct printing to a named printer, the print dialog and the
// printer picker. Only the interface lives here: its Qt implementation needs the widget
// toolkit and belongs to the UI kit (core/widgets/system_printing.h); tests use a fake.

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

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
    // Lets the agent choose one of the system's printers in a picker titled `title`; none when
    // cancelled.
    virtual QCoro::Task<std::optional<SystemPrinter>> pickPrinter(QString title) = 0;
};

} // namespace ovra
