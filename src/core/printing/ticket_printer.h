#pragma once

// The one road by which documents reach paper: a serial receipt printer (ESC/POS raster), else
// the chosen system printer, else the print dialog.

#include "core/models.h"
#include "core/models_mail.h"
#include "core/platform/printing_service.h"
#include "core/platform/process.h"
#include "core/printing/printer_settings.h"
#include "core/printing/thermal_doc.h"
#include "core/state/provider.h"

#include <memory>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The services a print goes through; fixed for the application's run.
struct PrintServices {
    std::shared_ptr<PrintingService> printing;
    std::shared_ptr<ProcessRunner> runner;
};

// The printing facade over the settings it was built with. A copy is cheap, and a print keeps
// what it needs, so the facade may go away while its print runs.
class TicketPrinter {
public:
    TicketPrinter(PrinterSettings settings, PrintServices services);

    const PrinterSettings& settings() const { return m_settings; }

    // Hands the PDF to the printer chosen in the settings; completes once handed over, true
    // when the job went out and false when the agent cancelled the print dialog. Every
    // failure is thrown: PrinterException from the serial road, PdfRenderError from the
    // rasterisation, PrintingError (or another error) from the printing service. A direct print
    // the service declines opens the dialog; one that fails does not.
    QCoro::Task<bool> print(QByteArray pdf, QString job) const;
    // A roll document the same way: the serial road paints it straight to the printer's dots
    // (rollToEscPos), the other roads print its PDF.
    QCoro::Task<bool> print(ThermalDoc doc, QString job) const;

    // The roll page format of the paper width: 72 / 25.4 points a millimetre, unbounded
    // height, 2 mm margins on 58 mm paper and 4 mm on 80 mm paper.
    static PageFormat _format(PaperWidth paper);
    PageFormat _format() const { return _format(m_settings.paper); }

    // The thermal documents, each one roll page, as printed (throw FontLoadError when the fonts
    // cannot be loaded): the ticket and its stub, the hold tag, the parcel label and receipt, the
    // route sheet and the day report.
    QCoro::Task<ThermalDoc> ticket(Receipt receipt) const;
    QCoro::Task<ThermalDoc> cargoLabel(CargoItem item, QString companyName) const;
    QCoro::Task<ThermalDoc> parcelLabel(Parcel parcel) const;
    QCoro::Task<ThermalDoc> parcelReceipt(Parcel parcel) const;
    QCoro::Task<ThermalDoc> sheet(DepartureSheet sheet, QString agentName,
                                  QString companyName) const;
    QCoro::Task<ThermalDoc> report(DayReport report, QString agentName, QString companyName,
                                   QString stationName) const;
    // Their PDFs, as the system printers and the print dialog get them.
    QCoro::Task<QByteArray> ticketPdf(Receipt receipt) const;
    QCoro::Task<QByteArray> cargoLabelPdf(CargoItem item, QString companyName) const;
    QCoro::Task<QByteArray> parcelLabelPdf(Parcel parcel) const;
    QCoro::Task<QByteArray> parcelReceiptPdf(Parcel parcel) const;
    QCoro::Task<QByteArray> sheetPdf(DepartureSheet sheet, QString agentName,
                                     QString companyName) const;
    QCoro::Task<QByteArray> reportPdf(DayReport report, QString agentName, QString companyName,
                                      QString stationName) const;

    // The frame those documents share.
    static ThermalFonts _fonts();
    ThermalDoc _doc() const;
    // The base text size: 7.5 pt on 58 mm paper, 9 pt on 80 mm paper.
    double _base() const;
    void _header(ThermalDoc& doc, const QString& first, const QString& second) const;
    void _title(ThermalDoc& doc, const QString& text) const;
    void _row(ThermalDoc& doc, const QString& label, const QString& value,
              bool strong = false) const;

private:
    PrinterSettings m_settings;
    PrintServices m_services;
};

// The PDF of a roll document once it is made. Laid out and written on the thread pool.
QCoro::Task<QByteArray> pdfOf(QCoro::Task<ThermalDoc> making);
QCoro::Task<QByteArray> pdfOf(ThermalDoc doc);
// A roll document painted straight to a serial printer's stream (rollToEscPos) for the paper,
// on the thread pool.
QCoro::Task<QByteArray> escPosOf(ThermalDoc doc, PaperWidth paper);

// The system printing service (dialog, direct printing, printer picker). The start-up
// overrides it with the toolkit's service; read without that override it fails with
// "printingServiceProvider".
inline const state::Provider<std::shared_ptr<PrintingService>>
    printingServiceProvider("printingServiceProvider",
                            [](state::Ref) -> std::shared_ptr<PrintingService> {
                                throw state::UnimplementedError("printingServiceProvider");
                            });

// Starts PowerShell for the serial printers.
inline const state::Provider<std::shared_ptr<ProcessRunner>>
    processRunnerProvider("processRunnerProvider",
                          [](state::Ref) -> std::shared_ptr<ProcessRunner> {
                              return std::make_shared<QtProcessRunner>();
                          });

// A new facade each time the printer settings change; read it at the moment of printing.
inline const state::Provider<TicketPrinter>
    ticketPrinterProvider("ticketPrinterProvider", [](state::Ref ref) {
        return TicketPrinter(
            ref.watch(printerSettingsProvider),
            PrintServices{ref.read(printingServiceProvider), ref.read(processRunnerProvider)});
    });

} // namespace ovra
