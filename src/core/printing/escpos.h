#pragma once

// PDF pages turned into ESC/POS raster commands for serial receipt printers: every page goes to
// paper as a bitmap, so layout, fonts and QR codes print exactly as the PDF shows them.

#include <QByteArray>
#include <qcoro/qcorotask.h>

namespace ovra {

class ThermalDoc;

// ESC @, then each page rasterised at dots ÷ (millimetres ÷ 25.4) dpi (so a roll page is exactly
// `dots` wide) with hard edges (PdfRender::bilevel) and encoded by _raster, then ESC d 4. Throws
// the rasteriser's error (PdfRenderError) for bytes that are no readable PDF; nothing is returned
// then.
QCoro::Task<QByteArray> pdfToEscPos(QByteArray pdf, int dots, double paperMm);

// The same stream for a roll document painted straight to the dots (ThermalDoc::paintBands),
// without its PDF: several times faster, and the dots differ from the PDF's render only at the
// edges of letters, where two rasterisers round differently.
QByteArray rollToEscPos(const ThermalDoc& doc, int dots, double paperMm);

// Whether the RGBA pixel starting at `offset` prints black: alpha at least 128 and luminance
// 0.299 R + 0.587 G + 0.114 B strictly below 150 (computed exactly, in integers).
inline bool _dark(const uchar* pixels, qsizetype offset) {
    const uchar* p = pixels + offset;
    return p[3] >= 128 && 299 * p[0] + 587 * p[1] + 114 * p[2] < 150000;
}

// One page raster (packed RGBA rows, `width` × `height`) as GS v 0 bands of at most 128 rows,
// `dots` wide; the blank tail below the last dark row is cut, keeping 7 blank rows.
QByteArray _raster(const uchar* pixels, int width, int height, int dots);

} // namespace ovra
