/*
 * Paints a QR code from a path that the constructor encodes once, so a repaint just scales it into
 * the white box.
 */
#include "features/sales/qr_view.h"

#include "core/printing/qr_code.h"

#include <QPainter>

namespace ovra::features {

using namespace ovra::ui;

QrView::QrView(const QString& payload, qreal side, QWidget* parent)
    : ThemedWidget(parent)
    , m_payload(payload)
    , m_modules(qrModulePath(payload))
    , m_side(side) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QrView::sizeHint() const {
    const int s = qRound(m_side);
    return {s, s};
}

void QrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_side, m_side);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 6, 6);
    // Modules snapped to whole pixels where the size allows: crisp edges scan better.
    const qreal inner = m_side - 2 * kPadding;
    p.setRenderHint(QPainter::Antialiasing, false);
    QTransform t;
    t.translate(kPadding, kPadding);
    // The path lies in the unit square, so this scale is its drawn width: a side of 116 leaves 116
    // - 12 = 104 px.
    t.scale(inner, inner);
    p.fillPath(t.map(m_modules), Qt::black);
}

} // namespace ovra::features
