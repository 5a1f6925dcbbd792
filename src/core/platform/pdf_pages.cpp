#include "core/platform/pdf_pages.h"

#include <cmath>

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <qcoro/qcorosignal.h>

namespace ovra {

PdfPages::PdfPages()
    : m_buffer(std::make_unique<QBuffer>())
    , m_document(std::make_unique<QPdfDocument>()) {}

PdfPages::~PdfPages() {
    // The document reads from the buffer: it goes first.
    m_document.reset();
}

QCoro::Task<std::unique_ptr<PdfPages>> PdfPages::open(QByteArray pdf) {
    std::unique_ptr<PdfPages> pages(new PdfPages());
    pages->m_bytes = std::move(pdf);
    pages->m_buffer->setData(pages->m_bytes);
    if (!pages->m_buffer->open(QIODevice::ReadOnly))
        throw PdfRenderError("cannot read the PDF bytes");
    QPdfDocument* doc = pages->m_document.get();
    doc->load(pages->m_buffer.get());
    // A device that is already complete loads at once; otherwise wait for the outcome.
    while (doc->status() == QPdfDocument::Status::Loading)
        co_await qCoro(doc, &QPdfDocument::statusChanged);
    if (doc->status() != QPdfDocument::Status::Ready || doc->pageCount() < 1)
        throw PdfRenderError("not a readable PDF document");
    co_return pages;
}

int PdfPages::pageCount() const {
    return m_document->pageCount();
}

QSizeF PdfPages::pointSize(int page) const {
    return m_document->pagePointSize(page);
}

QSize PdfPages::pixelSize(int page, double dpi) const {
    const QSizeF pt = pointSize(page);
    return QSize(int(std::lround(pt.width() * dpi / 72.0)),
                 int(std::lround(pt.height() * dpi / 72.0)));
}

QImage PdfPages::renderRgba(int page, double dpi, PdfRender how) const {
    const QSize size = pixelSize(page, dpi);
    if (size.isEmpty())
        throw PdfRenderError("empty PDF page");
    using Flag = QPdfDocumentRenderOptions::RenderFlag;
    QPdfDocumentRenderOptions options;
    if (how == PdfRender::bilevel)
        options.setRenderFlags(Flag::TextAliased | Flag::PathAliased | Flag::ImageAliased);
    QImage image = m_document->render(page, size, options);
    if (image.isNull())
        throw PdfRenderError("the PDF page could not be rendered");
    // QtPdf gives 32-bit ARGB, which becomes RGBA in place (same size, the image is ours).
    if (image.format() != QImage::Format_RGBA8888)
        image.convertTo(QImage::Format_RGBA8888);
    return image;
}

QString PdfPages::text(int page) const {
    return m_document->getAllText(page).text();
}

QRectF PdfPages::textBounds(int page, const QString& needle) const {
    const QString all = text(page);
    const qsizetype at = all.indexOf(needle);
    if (at < 0)
        return {};
    return m_document->getSelectionAtIndex(page, int(at), int(needle.size())).boundingRectangle();
}

} // namespace ovra
