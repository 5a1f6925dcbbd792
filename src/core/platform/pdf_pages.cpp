/*
 * Opens a PDF through the separately loaded module and turns its pages into images and text.
 * Opening is a coroutine that sleeps until the document's status changes; it hands out a PdfPages
 * only once the document is ready and has a page, so the other methods use m_document without
 * checking it. Page numbers are passed on unchecked.
 */
#include "core/platform/pdf_pages.h"

#include "core/platform/modules.h"
#include "core/platform/pdf_backend.h"

#include <cmath>
#include <coroutine>

namespace ovra {

namespace {

// Resumes the opening once the document's status has changed.
struct StatusChange {
    pdf::Document& document;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> opening) {
        document.onNextStatusChange([opening] { opening.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

PdfPages::PdfPages(std::unique_ptr<pdf::Document> document)
    : m_document(std::move(document)) {}

PdfPages::~PdfPages() = default;

QCoro::Task<std::unique_ptr<PdfPages>> PdfPages::open(QByteArray pdf) {
    // Looked up on the first call only; a null answer is kept too, so later openings throw without
    // another attempt.
    static const auto openPdf =
        reinterpret_cast<pdf::Open>(moduleFunction(pdf::kModule, pdf::kOpen));
    if (!openPdf)
        throw PdfRenderError("the PDF module cannot be loaded");
    // Owned before any check, so that a throw below frees the document.
    std::unique_ptr<PdfPages> pages(new PdfPages(std::unique_ptr<pdf::Document>(openPdf(pdf))));
    pdf::Document& doc = *pages->m_document;
    // Bytes in memory load at once; otherwise wait for the outcome.
    while (doc.status() == pdf::Document::Status::loading)
        co_await StatusChange{doc};
    if (doc.status() != pdf::Document::Status::ready || doc.pageCount() < 1)
        throw PdfRenderError("not a readable PDF document");
    co_return pages;
}

int PdfPages::pageCount() const {
    return m_document->pageCount();
}

QSizeF PdfPages::pointSize(int page) const {
    return m_document->pointSize(page);
}

QSize PdfPages::pixelSize(int page, double dpi) const {
    const QSizeF pt = pointSize(page);
    // A point is 1/72 inch: 595 × 842 points at 300 dpi give 2479.17 × 3508.33, rounded to 2479 ×
    // 3508 pixels.
    return QSize(int(std::lround(pt.width() * dpi / 72.0)),
                 int(std::lround(pt.height() * dpi / 72.0)));
}

QImage PdfPages::renderRgba(int page, double dpi, PdfRender how) const {
    const QSize size = pixelSize(page, dpi);
    // Also reached when a low dpi rounds one side to 0.
    if (size.isEmpty())
        throw PdfRenderError("empty PDF page");
    QImage image = m_document->render(page, size, how == PdfRender::bilevel);
    if (image.isNull())
        throw PdfRenderError("the PDF page could not be rendered");
    // QtPdf gives 32-bit ARGB, which becomes RGBA in place (same size, the image is ours).
    if (image.format() != QImage::Format_RGBA8888)
        image.convertTo(QImage::Format_RGBA8888);
    return image;
}

QString PdfPages::text(int page) const {
    return m_document->text(page);
}

QRectF PdfPages::textBounds(int page, const QString& needle) const {
    const QString all = text(page);
    const qsizetype at = all.indexOf(needle);
    if (at < 0)
        return {};
    // The offset found in text() serves as the selection's start, so both calls must count
    // characters alike.
    return m_document->selectionBounds(page, int(at), int(needle.size()));
}

} // namespace ovra
