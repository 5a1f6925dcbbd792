#pragma once

#include <memory>
#include <stdexcept>

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <qcoro/qcorotask.h>

namespace ovra {

namespace pdf {
class Document;
}

// PDF bytes that QtPdf cannot open or render, or the PDF module missing.
class PdfRenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a page becomes pixels: with smoothed (anti-aliased) edges for the eye and for system
// printers, or with hard edges for a printer that puts each dot down black or white, where
// smoothing only costs time (and about half of QtPdf's render time goes to it).
enum class PdfRender { smooth, bilevel };

// An opened PDF whose pages can be rendered to pixels. Owns its copy of the bytes. QtPdf is
// loaded with the first PDF opened (pdf_backend.h), not with the application.
class PdfPages {
public:
    // Throws PdfRenderError when the bytes are not a readable PDF.
    static QCoro::Task<std::unique_ptr<PdfPages>> open(QByteArray pdf);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    int pageCount() const;
    QSizeF pointSize(int page) const;
    // The page's size in pixels at a resolution: points × dpi / 72, rounded.
    QSize pixelSize(int page, double dpi) const;
    // The page at `dpi` as Format_RGBA8888 (straight alpha): red, green, blue, alpha per pixel,
    // rows packed (4 × width bytes each). Areas the page does not paint stay transparent.
    QImage renderRgba(int page, double dpi, PdfRender how = PdfRender::smooth) const;
    // The page's text as the PDF holds it, lines separated by line breaks.
    QString text(int page) const;
    // Where the first occurrence of `needle` stands on the page, in points; empty when absent.
    QRectF textBounds(int page, const QString& needle) const;

private:
    explicit PdfPages(std::unique_ptr<pdf::Document> document);
    std::unique_ptr<pdf::Document> m_document;
};

} // namespace ovra
