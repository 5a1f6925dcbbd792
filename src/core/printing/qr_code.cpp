/*
 * Turns a text into the dark rectangles of its QR code: libqrencode builds the module grid, each
 * row's dark neighbours are merged into strips, and the strips can be gathered into one path.
 */
#include "core/printing/qr_code.h"

#include <stdexcept>

#include <qrencode.h>

namespace ovra {

QList<QRectF> qrModuleRuns(const QString& payload) {
    const QByteArray data = payload.toUtf8();
    QRcode* code = QRcode_encodeString8bit(data.constData(), 0, QR_ECLEVEL_L);
    if (!code)
        throw std::runtime_error("cannot encode the QR code");
    const int n = code->width;
    QList<QRectF> runs;
    for (int y = 0; y < n; ++y) {
        int x = 0;
        while (x < n) {
            // libqrencode keeps the colour in the lowest bit; the other bits tell the module's
            // role.
            if (!(code->data[y * n + x] & 1)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < n && (code->data[y * n + end] & 1))
                ++end;
            // With n = 21, dark modules 0 to 6 give a strip 7/21 wide.
            runs.append(QRectF(double(x) / n, double(y) / n, double(end - x) / n, 1.0 / n));
            x = end;
        }
    }
    QRcode_free(code);
    return runs;
}

QPainterPath qrModulePath(const QString& payload) {
    QPainterPath modules;
    modules.setFillRule(Qt::WindingFill);
    for (const QRectF& run : qrModuleRuns(payload))
        modules.addRect(run);
    return modules;
}

} // namespace ovra
