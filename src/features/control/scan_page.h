#pragma once

// The camera page that reads one QR code and returns its text: the preview under a dimmed
// layer with a clear square, the close and torch buttons, and in place of the preview a
// message when the camera cannot be had.

#include "core/theme/app_context.h"
#include "core/widgets/code_scanner.h"

#include <optional>

#include <qcoro/qcorotask.h>

class QAbstractButton;

namespace ovra::ui {
class RichLabel;
} // namespace ovra::ui

namespace ovra::features {

class ScanPage : public ui::ThemedWidget {
    Q_OBJECT
public:
    ScanPage(QString title, const ui::FrameSourceFactory& source, QWidget* parent = nullptr);
    ~ScanPage() override;

    // The side of the clear square for a page of this size.
    static qreal cutOutSide(const QSize& page);
    QRectF cutOut() const;

    ui::CodeScanner* scanner() const { return m_scanner; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* torchButton() const { return m_torch; }
    // The message in place of the preview, when the camera failed.
    ui::RichLabel* failureLabel() const { return m_failure; }
    bool isDone() const { return m_done; }

    // One detection report: the first code with text closes the page with it, once.
    void report(const QList<ui::ScannedCode>& codes);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void failed(ui::FrameSource::Failure failure);
    void syncTorch();
    void place();

    ui::CodeScanner* m_scanner;
    QWidget* m_preview;
    QWidget* m_dim;
    QWidget* m_top;
    QAbstractButton* m_close;
    QAbstractButton* m_torch;
    ui::RichLabel* m_hint;
    QWidget* m_failureBox = nullptr;
    ui::RichLabel* m_failure = nullptr;
    bool m_done = false;
    bool m_started = false;
};

// Opens the scanner over the window of `context`; the first QR text seen, or nothing when the
// agent closes the page. Without a source factory, the device camera.
QCoro::Task<std::optional<QString>> scanQr(QWidget* context,
                                           QString title = QStringLiteral("Scanner le ticket"),
                                           ui::FrameSourceFactory source = {});

} // namespace ovra::features
