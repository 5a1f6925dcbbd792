#include "core/printing/escpos.h"

#include "core/platform/pdf_pages.h"

#include <algorithm>
#include <cstring>

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ovra {

namespace {

constexpr int kBandRows = 128;
constexpr int kTailRows = 7;

// Last row (from 0) holding a dark pixel within the first `usable` columns; 0 when none.
int lastDarkRow(const uchar* pixels, int width, int height, int usable) {
    const qsizetype stride = qsizetype(width) * 4;
    for (int y = height - 1; y > 0; --y) {
        const uchar* row = pixels + y * stride;
        for (int x = 0; x < usable; ++x)
            if (_dark(row, qsizetype(x) * 4))
                return y;
    }
    return 0;
}

} // namespace

QByteArray _raster(const uchar* pixels, int width, int height, int dots) {
    const int usable = std::min(dots, width);
    const int rows = std::clamp(lastDarkRow(pixels, width, height, usable) + kTailRows + 1, 1,
                                std::max(height, 1));
    const int rowBytes = (dots + 7) / 8;
    const int bands = (rows + kBandRows - 1) / kBandRows;
    const qsizetype stride = qsizetype(width) * 4;

    QByteArray out(qsizetype(bands) * 8 + qsizetype(rows) * rowBytes, Qt::Uninitialized);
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
        for (int y = top; y < top + n; ++y) {
            std::memset(w, 0, size_t(rowBytes));
            if (y < height) {
                const uchar* row = pixels + y * stride;
                for (int x = 0; x < usable; ++x)
                    if (_dark(row, qsizetype(x) * 4))
                        w[x >> 3] |= uchar(0x80 >> (x & 7));
            }
            w += rowBytes;
        }
    }
    return out;
}

QCoro::Task<QByteArray> pdfToEscPos(QByteArray pdf, int dots, double paperMm) {
    const double dpi = dots / (paperMm / 25.4);
    auto pages = co_await PdfPages::open(std::move(pdf));
    QByteArray out("\x1B\x40", 2);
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
    out += QByteArray("\x1B\x64\x04", 3);
    co_return out;
}

} // namespace ovra
