#pragma once

// Between PdfPages and the PDF module (pdf_module.cpp, built apart as "ovra_pdf" and loaded
// with the first PDF opened, through core/platform/modules.h): QtPdf and the PDF engine inside
// it are a large library whose start-up work every run paid, though only printing to a system
// printer or a test reads a PDF back. Only Qt's types and this header cross between the two.

#include <functional>

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace ovra::pdf {

// One opened document; it keeps its own copy of the bytes.
class Document {
public:
    enum class Status { loading, ready, failed };
    virtual ~Document() = default;
    virtual Status status() const = 0;
    // `done` runs once, the next time the status changes, on the thread that opened it.
    virtual void onNextStatusChange(std::function<void()> done) = 0;
    virtual int pageCount() const = 0;
    virtual QSizeF pointSize(int page) const = 0;
    // The page at `size` pixels as QtPdf gives it (32-bit ARGB); null when it cannot render.
    virtual QImage render(int page, QSize size, bool aliased) const = 0;
    virtual QString text(int page) const = 0;
    // Where the `length` characters from `start` of the page's text stand, in points.
    virtual QRectF selectionBounds(int page, int start, int length) const = 0;
};

// The module's entry point.
inline constexpr char kModule[] = "pdf";
inline constexpr char kOpen[] = "ovraOpenPdf";
using Open = Document* (*)(const QByteArray& bytes);

} // namespace ovra::pdf
