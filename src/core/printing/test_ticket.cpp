#include "core/printing/test_ticket.h"

#include "core/format.h"

#include <QDateTime>
#include <QFontDatabase>

namespace ovra::TestTicket {

namespace {
constexpr double kDefaultSize = 12; // the writer's default text size
constexpr double kMarginPt = 3 * 72 / 25.4;
} // namespace

QCoro::Task<ThermalDoc> testDoc(const TicketPrinter& printer) {
    PageFormat format = TicketPrinter::_format(printer.settings().paper);
    format.marginPt = kMarginPt;
    // No font theme: the bundled fonts stay out of the way, so the page tests the printer only.
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    ThermalDoc doc(format, ThermalFonts{family, family, QString()}, kDefaultSize);
    doc.text(QStringLiteral("OVRA ZUZOROR"), ThermalDoc::Style{14, true, 0});
    doc.text(QStringLiteral("Test imprimante OK"), ThermalDoc::Style{kDefaultSize, false, 0});
    doc.space(6);
    doc.qr(QStringLiteral("OVRA"), 60);
    doc.space(6);
    doc.text(format::dateTime(QDateTime::currentDateTime()),
             ThermalDoc::Style{kDefaultSize, false, 0});
    co_return doc;
}

QCoro::Task<QByteArray> testPdf(const TicketPrinter& printer) {
    return pdfOf(testDoc(printer));
}

} // namespace ovra::TestTicket
