#pragma once

// Small PDFs drawn with QPdfWriter for the print road's tests and benchmarks.

#include <functional>

#include <QBuffer>
#include <QByteArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace ovra::test {

// QPdfWriter rounds page boxes to whole points ("/MediaBox [0 0 164.000000 170.000000]"). The
// numbers are written with six decimals, so the exact sizes fit in the same bytes and the
// cross-reference offsets stay valid.
inline QByteArray exactMediaBoxes(QByteArray pdf, const QList<QSizeF>& pagesPt) {
    static const QByteArray key("/MediaBox [0 0 ");
    qsizetype at = 0;
    for (const QSizeF& size : pagesPt) {
        at = pdf.indexOf(key, at);
        if (at < 0)
            break;
        const qsizetype start = at + key.size();
        const qsizetype end = pdf.indexOf(']', start);
        QByteArray exact = QByteArray::number(size.width(), 'f', 6) + ' ' +
                           QByteArray::number(size.height(), 'f', 6);
        exact = exact.leftJustified(end - start, ' ');
        if (exact.size() == end - start)
            pdf.replace(start, end - start, exact);
        at = end;
    }
    return pdf;
}

// One painter callback per page; each page `widthMm` × `heightMm` without margins. The painter
// works in points (72 a inch).
inline QByteArray makePdf(double widthMm, const QList<double>& pageHeightsMm,
                          const std::function<void(QPainter&, int page)>& paint) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    auto layoutFor = [&](double h) {
        return QPageLayout(
            QPageSize(QSizeF(widthMm, h), QPageSize::Millimeter, {}, QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF());
    };
    writer.setPageLayout(layoutFor(pageHeightsMm.value(0)));
    QPainter painter(&writer);
    for (int i = 0; i < pageHeightsMm.size(); ++i) {
        if (i > 0) {
            writer.setPageLayout(layoutFor(pageHeightsMm[i]));
            writer.newPage();
        }
        paint(painter, i);
    }
    painter.end();
    QList<QSizeF> sizes;
    for (double h : pageHeightsMm)
        sizes.append(QSizeF(widthMm, h) * (72.0 / 25.4));
    return exactMediaBoxes(bytes, sizes);
}

} // namespace ovra::test
