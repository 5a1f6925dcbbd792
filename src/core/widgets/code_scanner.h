#pragma once

// The camera barcode scanner: frames come from a FrameSource (the device camera, or anything
// else that yields images), QR codes are read from them off the UI thread, and each distinct
// code is reported once however long it stays in view. The preview paints the last frame,
// cropped to cover its box.

#include "core/theme/app_context.h"

#include <functional>
#include <memory>

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>

namespace ovra::ui {

namespace camera {
class Backend;
}

// One code read in a frame: its raw text ("" for a code without text).
struct ScannedCode {
    QString text;
    bool operator==(const ScannedCode&) const = default;
};

// The QR codes of an image, in the order the reader finds them (none when the camera module
// cannot be loaded).
QList<ScannedCode> decodeQrCodes(const QImage& image);

// Where frames come from.
class FrameSource : public QObject {
    Q_OBJECT
public:
    enum class Failure { permissionDenied, unavailable };

    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual bool hasTorch() const = 0;
    virtual bool isTorchOn() const = 0;
    virtual void setTorch(bool on) = 0;

Q_SIGNALS:
    void frameReady(const QImage& frame);
    void failed(ovra::ui::FrameSource::Failure failure);
    // Running or torch changed.
    void stateChanged();
};

using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>()>;

// The device's back camera (any camera when none faces back) through Qt Multimedia, in the
// camera module, loaded at the first start.
class CameraFrameSource final : public FrameSource {
    Q_OBJECT
public:
    explicit CameraFrameSource(QObject* parent = nullptr);
    ~CameraFrameSource() override;
    void start() override;
    void stop() override;
    bool isRunning() const override;
    bool hasTorch() const override;
    bool isTorchOn() const override;
    void setTorch(bool on) override;

private:
    std::unique_ptr<camera::Backend> m_camera;
};

class CodeScanner : public QObject {
    Q_OBJECT
public:
    enum class Torch { unavailable, off, on };

    // Without a factory, the camera.
    explicit CodeScanner(const FrameSourceFactory& factory = {}, QObject* parent = nullptr);
    ~CodeScanner() override;

    void start();
    // Stops the source; the scanner reports nothing more.
    void release();
    bool isRunning() const;
    Torch torch() const;
    // Only while the source runs and has a torch.
    void toggleTorch();
    // The last frame seen.
    const QImage& lastFrame() const { return m_frame; }
    FrameSource* source() const { return m_source.get(); }

Q_SIGNALS:
    // The codes of one frame not reported before, in the frame's order.
    void detected(const QList<ovra::ui::ScannedCode>& codes);
    void failed(ovra::ui::FrameSource::Failure failure);
    void stateChanged();
    void frameChanged();

private:
    void onFrame(const QImage& frame);
    void onRead();

    std::unique_ptr<FrameSource> m_source;
    QImage m_frame;
    QImage m_pending; // the newest frame that waits for the reader
    QFutureWatcher<QList<ScannedCode>> m_reader;
    QSet<QString> m_seen;
    bool m_released = false;
};

// The last frame of a scanner, scaled to cover the widget and centred.
class ScannerPreview : public QWidget {
    Q_OBJECT
public:
    explicit ScannerPreview(CodeScanner* scanner, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CodeScanner* m_scanner;
};

} // namespace ovra::ui
