#pragma once

// Small PDFs drawn with QPdfWriter for the print road's tests and benchmarks.

#include "core/printing/pdf_page_box.h"

#include <functional>

#include <QBuffer>
#include <QByteArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace ovra::test {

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
    return withExactPageBoxes(bytes, sizes);
}

} // namespace ovra::test
