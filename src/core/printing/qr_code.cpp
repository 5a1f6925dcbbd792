#include "core/printing/qr_code.h"

#include <stdexcept>

#include <qrencode.h>

namespace ovra {

QPainterPath qrModulePath(const QString& payload) {
    const QByteArray data = payload.toUtf8();
    QRcode* code = QRcode_encodeString8bit(data.constData(), 0, QR_ECLEVEL_L);
    if (!code)
        throw std::runtime_error("cannot encode the QR code");
    const int n = code->width;
    QPainterPath modules;
    modules.setFillRule(Qt::WindingFill);
    for (int y = 0; y < n; ++y) {
        int x = 0;
        while (x < n) {
            if (!(code->data[y * n + x] & 1)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < n && (code->data[y * n + end] & 1))
                ++end;
            modules.addRect(QRectF(double(x) / n, double(y) / n, double(end - x) / n, 1.0 / n));
            x = end;
        }
    }
    QRcode_free(code);
    return modules;
}

} // namespace ovra
