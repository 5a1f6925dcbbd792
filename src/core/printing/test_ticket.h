#pragma once

#include "core/printing/ticket_printer.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

namespace ovra::TestTicket {

// The printer test page for the facade's paper width: the product title, "Test imprimante OK",
// a QR code and the current local date and time, in the PDF writer's default font, outside the
// frame of the other documents (3 mm margins whatever the width).
QCoro::Task<ThermalDoc> testDoc(const TicketPrinter& printer);
// Its PDF.
QCoro::Task<QByteArray> testPdf(const TicketPrinter& printer);

} // namespace ovra::TestTicket
