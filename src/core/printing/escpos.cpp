#include "core/printing/escpos.h"

#include "core/platform/pdf_pages.h"
#include "core/printing/thermal_doc.h"

#include <algorithm>
#include <cstring>

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ovra {

namespace {

constexpr int kBandRows = 128;
constexpr int kTailRows = 7;

// Packs `rows` rows of RGBA pixels (`stride` bytes apart) as printer rows of `rowBytes`: a set
// bit for each dark pixel among the first `dots` columns, the leftmost dot the high bit.
void packRows(const uchar* pixels, qsizetype stride, int width, int rows, int dots, int rowBytes,
              uchar* out) {
    const int usable = std::min(dots, width);
    for (int y = 0; y < rows; ++y) {
        const uchar* row = pixels + y * stride;
        uchar* w = out + qsizetype(y) * rowBytes;
        std::memset(w, 0, size_t(rowBytes));
        for (int x = 0; x < usable; ++x)
            w[x >> 3] |= uchar(uchar(_dark(row, qsizetype(x) * 4)) << (7 - (x & 7)));
    }
}

// Packed rows (`rowBytes` each, `height` of them) as GS v 0 bands of at most 128 rows, the
// blank tail below the last dark row cut to 7 rows.
QByteArray bands(const QByteArray& packed, int rowBytes, int height) {
    int last = 0;
    for (int y = height - 1; y > 0 && last == 0; --y) {
        const char* row = packed.constData() + qsizetype(y) * rowBytes;
        if (std::any_of(row, row + rowBytes, [](char c) { return c != 0; }))
            last = y;
    }
    const int rows = std::clamp(last + kTailRows + 1, 1, std::max(height, 1));
    const int count = (rows + kBandRows - 1) / kBandRows;
    QByteArray out(qsizetype(count) * 8 + qsizetype(rows) * rowBytes, '\0');
    auto* w = reinterpret_cast<uchar*>(out.data());
    for (int top = 0; top < rows; top += kBandRows) {
        const int n = std::min(kBandRows, rows - top);
        const uchar header[8] = {0x1D,
                                 0x76,
                                 0x30,
                                 0x00,
                                 uchar(rowBytes & 0xFF),
                                 uchar(rowBytes >> 8),
                                 uchar(n & 0xFF),
                                 uchar(n >> 8)};
        std::memcpy(w, header, sizeof header);
        w += sizeof header;
        // Rows past the page (a page of no row at all) stay white.
        const int have = std::clamp(height - top, 0, n);
        if (have > 0)
            std::memcpy(w, packed.constData() + qsizetype(top) * rowBytes,
                        size_t(have) * size_t(rowBytes));
        w += qsizetype(n) * rowBytes;
    }
    return out;
}

const QByteArray kInit("\x1B\x40", 2);
const QByteArray kFeed("\x1B\x64\x04", 3);

} // namespace

QByteArray _raster(const uchar* pixels, int width, int height, int dots) {
    const int rowBytes = (dots + 7) / 8;
    QByteArray packed(qsizetype(std::max(height, 0)) * rowBytes, Qt::Uninitialized);
    packRows(pixels, qsizetype(width) * 4, width, std::max(height, 0), dots, rowBytes,
             reinterpret_cast<uchar*>(packed.data()));
    return bands(packed, rowBytes, height);
}

QByteArray rollToEscPos(const ThermalDoc& doc, int dots, double paperMm) {
    const int rowBytes = (dots + 7) / 8;
    QByteArray packed;
    doc.paintBands(
        dots / (paperMm / 25.4), kBandRows, [&](const QImage& band, int top, int rows, int height) {
            // The whole page at once: growing it band by band copies it each time.
            if (top == 0)
                packed.resize(qsizetype(height) * rowBytes);
            packRows(band.constBits(), band.bytesPerLine(), band.width(), rows, dots, rowBytes,
                     reinterpret_cast<uchar*>(packed.data()) + qsizetype(top) * rowBytes);
        });
    return kInit + bands(packed, rowBytes, int(packed.size() / rowBytes)) + kFeed;
}

QCoro::Task<QByteArray> pdfToEscPos(QByteArray pdf, int dots, double paperMm) {
    const double dpi = dots / (paperMm / 25.4);
    auto pages = co_await PdfPages::open(std::move(pdf));
    QByteArray out = kInit;
    for (int i = 0; i < pages->pageCount(); ++i) {
        if (i > 0) {
            // Let the event loop breathe between the pages of a long document.
            QTimer tick;
            tick.start(0);
            co_await tick;
        }
        const QImage page = pages->renderRgba(i, dpi, PdfRender::bilevel);
        out += _raster(page.constBits(), page.width(), page.height(), dots);
    }
    out += kFeed;
    co_return out;
}

} // namespace ovra
