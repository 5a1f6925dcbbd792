/*
 * Walks the PDF once from front to back, pairing each size with the next page box found and
 * overwriting its numbers in place.
 */
#include "core/printing/pdf_page_box.h"

namespace ovra {

QByteArray withExactPageBoxes(QByteArray pdf, const QList<QSizeF>& pagesPt) {
    static const QByteArray key("/MediaBox [0 0 ");
    qsizetype at = 0;
    for (const QSizeF& size : pagesPt) {
        at = pdf.indexOf(key, at);
        if (at < 0)
            break;
        const qsizetype start = at + key.size();
        const qsizetype end = pdf.indexOf(']', start);
        if (end < 0)
            break;
        const QByteArray exact = QByteArray::number(size.width(), 'f', 6) + ' ' +
                                 QByteArray::number(size.height(), 'f', 6);
        // A box of 21 characters takes "99.500000 170.000000" (20) plus one space, so no later
        // byte moves.
        if (exact.size() <= end - start)
            pdf.replace(start, end - start, exact.leftJustified(end - start, ' '));
        at = end;
    }
    return pdf;
}

} // namespace ovra
