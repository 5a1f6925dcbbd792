#include "core/printing/ticket_printer.h"

#include "core/printing/escpos.h"
#include "core/printing/raw_printer.h"

namespace ovra {

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

QCoro::Task<bool> printVia(PrinterSettings settings, PrintServices services, QByteArray pdf,
                           QString job) {
    // The service may ask for the layout more than once: always the same bytes.
    const LayoutCallback layout = [pdf](const PageFormat&) { return pdf; };

    if (settings.rawPrinterId) {
        const QByteArray escpos =
            co_await pdfToEscPos(pdf, settings.paper.dots(), double(settings.paper.mm()));
        co_await sendRaw(services.runner, *settings.rawPrinterId, escpos);
        co_return true;
    }
    if (settings.printerUrl) {
        const SystemPrinter printer{*settings.printerUrl,
                                    settings.printerName.value_or(*settings.printerUrl)};
        if (co_await services.printing->printDirect(printer, job, layout))
            co_return true;
    }
    co_return co_await services.printing->printWithDialog(
        job, TicketPrinter::_format(settings.paper), layout);
}

QCoro::Task<bool> printRoll(PrinterSettings settings, PrintServices services, ThermalDoc doc) {
    const QByteArray escpos = rollToEscPos(doc, settings.paper.dots(), double(settings.paper.mm()));
    co_await sendRaw(services.runner, *settings.rawPrinterId, escpos);
    co_return true;
}

} // namespace

TicketPrinter::TicketPrinter(PrinterSettings settings, PrintServices services)
    : m_settings(std::move(settings))
    , m_services(std::move(services)) {}

PageFormat TicketPrinter::_format(PaperWidth paper) {
    const double margin = paper == PaperWidth::mm58 ? 2.0 : 4.0;
    PageFormat f;
    f.widthPt = paper.mm() * kPtPerMm;
    f.marginPt = margin * kPtPerMm;
    return f;
}

QCoro::Task<bool> TicketPrinter::print(QByteArray pdf, QString job) const {
    return printVia(m_settings, m_services, std::move(pdf), std::move(job));
}

QCoro::Task<bool> TicketPrinter::print(ThermalDoc doc, QString job) const {
    if (m_settings.rawPrinterId)
        return printRoll(m_settings, m_services, std::move(doc));
    return printVia(m_settings, m_services, doc.toPdf(), std::move(job));
}

} // namespace ovra
