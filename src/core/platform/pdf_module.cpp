// The PDF module (pdf_backend.h): QtPdf behind the few calls PdfPages makes.

#include "core/platform/pdf_backend.h"

#include <memory>

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>

namespace {

using ovra::pdf::Document;

// Keeps the bytes, the buffer and the QPdfDocument reading from it together for one lifetime. A
// failure to open is not thrown from here; it shows in status().
class QtPdfDocument final : public Document {
public:
    explicit QtPdfDocument(const QByteArray& bytes)
        : m_bytes(bytes) {
        m_buffer.setData(m_bytes);
        // If the buffer does not open, load() is never called, the document keeps its initial
        // status and status() answers failed.
        if (m_buffer.open(QIODevice::ReadOnly))
            m_document.load(&m_buffer);
    }
    Status status() const override {
        switch (m_document.status()) {
        case QPdfDocument::Status::Loading:
            return Status::loading;
        case QPdfDocument::Status::Ready:
            return Status::ready;
        default:
            return Status::failed;
        }
    }

    void onNextStatusChange(std::function<void()> done) override {
        // The slot has to disconnect itself, but its handle exists only once connect() has
        // returned; the shared pointer lets the lambda read it later.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&m_document, &QPdfDocument::statusChanged, &m_document,
                                       [connection, done = std::move(done)] {
                                           // Comes before done(), which may resume
                                           // PdfPages::open(): that can register another wait, or
                                           // throw and destroy this document.
                                           QObject::disconnect(*connection);
                                           done();
                                       });
    }

    int pageCount() const override { return m_document.pageCount(); }

    QSizeF pointSize(int page) const override { return m_document.pagePointSize(page); }

    QImage render(int page, QSize size, bool aliased) const override {
        using Flag = QPdfDocumentRenderOptions::RenderFlag;
        QPdfDocumentRenderOptions options;
        if (aliased)
            options.setRenderFlags(Flag::TextAliased | Flag::PathAliased | Flag::ImageAliased);
        return m_document.render(page, size, options);
    }

    QString text(int page) const override { return m_document.getAllText(page).text(); }

    QRectF selectionBounds(int page, int start, int length) const override {
        return m_document.getSelectionAtIndex(page, start, length).boundingRectangle();
    }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    // After the buffer it reads from, so it goes first. Mutable: QtPdf's readers are not const,
    // though they change nothing a caller sees.
    mutable QPdfDocument m_document;
};

} // namespace

// Unmangled, so that the exported name matches kOpen. The caller owns the result, which is
// returned even for unreadable bytes, so it has to check status().
extern "C" Q_DECL_EXPORT Document* ovraOpenPdf(const QByteArray& bytes) {
    return new QtPdfDocument(bytes);
}
