#include "core/printing/ticket_printer.h"

#include "core/printing/escpos.h"
#include "core/printing/raw_printer.h"
#include "core/worker.h"

#include <QCoreApplication>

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

QCoro::Task<bool> printPdfOf(PrinterSettings settings, PrintServices services, ThermalDoc doc,
                             QString job) {
    QByteArray pdf = co_await pdfOf(std::move(doc));
    co_return co_await printVia(std::move(settings), std::move(services), std::move(pdf),
                                std::move(job));
}

QCoro::Task<bool> printRoll(PrinterSettings settings, PrintServices services, ThermalDoc doc) {
    const QByteArray escpos = co_await escPosOf(std::move(doc), settings.paper);
    co_await sendRaw(services.runner, *settings.rawPrinterId, escpos);
    co_return true;
}

} // namespace

// A long route sheet takes a few hundred milliseconds to lay out and paint: both run on the
// thread pool, the document moved there whole, so the UI thread goes on answering meanwhile.
// The application outlives any print, so it is the context the print resumes on.
QCoro::Task<QByteArray> pdfOf(ThermalDoc doc) {
    auto held = std::make_shared<const ThermalDoc>(std::move(doc));
    auto make = [held] { return held->toPdf(); };
    co_return co_await onWorker(QCoreApplication::instance(), std::move(make));
}

QCoro::Task<QByteArray> escPosOf(ThermalDoc doc, PaperWidth paper) {
    auto held = std::make_shared<const ThermalDoc>(std::move(doc));
    auto paint = [held, dots = paper.dots(), mm = double(paper.mm())] {
        return rollToEscPos(*held, dots, mm);
    };
    co_return co_await onWorker(QCoreApplication::instance(), std::move(paint));
}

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
    return printPdfOf(m_settings, m_services, std::move(doc), std::move(job));
}

} // namespace ovra
