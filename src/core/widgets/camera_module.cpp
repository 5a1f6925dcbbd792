// The camera module: the device camera through Qt Multimedia and the QR reader through ZXing,
// loaded by the code scanner the first time it is needed (camera_backend.h).

#include "core/widgets/camera_backend.h"

// Opts in to the coming std::string text(); the codes are read from the raw bytes anyway.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <memory>

#include <QCamera>
#include <QCameraDevice>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

// The application's category for the screens; the module cannot reach the program's own.
Q_LOGGING_CATEGORY(lcCamera, "ovra.ui")

namespace ovra::ui::camera {

namespace {

// The camera objects exist only between start() and stop(), and a non-null `m_camera` is the mark
// of it: each query checks it first and answers false when stopped.
class MultimediaCamera final : public Backend {
public:
    // All three callbacks are called without a check for empty, so each must be set.
    explicit MultimediaCamera(Events events)
        : m_events(std::move(events)) {}
    // A camera still started reports stateChanged from here too, so whatever the callbacks refer
    // to must outlive this object.
    ~MultimediaCamera() override { stop(); }

    // Does nothing while a camera exists, even one that has failed: stop() has to come before
    // another try. With no camera found, nothing is created and start() may simply be called
    // again.
    void start() override {
        if (m_camera)
            return;
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) {
            qCInfo(lcCamera) << "scanner: no camera";
            m_events.unavailable();
            return;
        }
        // The system's default stands unless a back camera is listed; the first such one is taken.
        QCameraDevice device = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& d : inputs)
            if (d.position() == QCameraDevice::BackFace) {
                device = d;
                break;
            }
        // Made here so that it belongs to the thread calling start(). Signals raised on another
        // thread are queued to this one, which needs a running event loop for them to arrive.
        m_context = std::make_unique<QObject>();
        m_session = std::make_unique<QMediaCaptureSession>();
        m_sink = std::make_unique<QVideoSink>();
        m_camera = std::make_unique<QCamera>(device);
        m_session->setCamera(m_camera.get());
        m_session->setVideoSink(m_sink.get());
        // Through a context on this thread: frames may be delivered from another one.
        QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_context.get(),
                         [this](const QVideoFrame& f) {
                             // A frame that cannot be turned into an image gives a null one and is
                             // dropped.
                             const QImage image = f.toImage();
                             if (!image.isNull())
                                 m_events.frame(image);
                         });
        QObject::connect(m_camera.get(), &QCamera::errorOccurred, m_context.get(),
                         [this](QCamera::Error error, const QString& text) {
                             if (error == QCamera::NoError)
                                 return;
                             qCWarning(lcCamera).noquote() << "scanner: camera failed:" << text;
                             m_events.unavailable();
                         });
        QObject::connect(m_camera.get(), &QCamera::activeChanged, m_context.get(),
                         [this] { m_events.stateChanged(); });
        // Started last, with the connections in place, so that an early error or state change is
        // not missed.
        m_camera->start();
    }

    // The order matters. The session lets go of the camera before it is deleted, and the context
    // goes first of the two, which cuts all three connections and drops frames still queued. The
    // closing stateChanged comes after the reset, so a listener that asks isRunning() or
    // hasTorch() gets false. Session and sink stay until the next start() replaces them.
    void stop() override {
        if (!m_camera)
            return;
        m_camera->stop();
        m_session->setCamera(nullptr);
        m_context.reset();
        m_camera.reset();
        m_events.stateChanged();
    }

    bool isRunning() const override { return m_camera && m_camera->isActive(); }
    bool hasTorch() const override {
        return m_camera && m_camera->isTorchModeSupported(QCamera::TorchOn);
    }
    bool isTorchOn() const override {
        return m_camera && m_camera->torchMode() == QCamera::TorchOn;
    }
    // Without a running or torch-capable camera the request is dropped and no change is reported.
    void setTorch(bool on) override {
        if (!hasTorch())
            return;
        m_camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
        m_events.stateChanged();
    }

private:
    Events m_events;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QCamera> m_camera;
};

} // namespace

} // namespace ovra::ui::camera

// C linkage keeps the exported name unmangled, so it can be looked up as `kCreate`. The caller
// owns the returned object.
extern "C" Q_DECL_EXPORT ovra::ui::camera::Backend*
ovraCreateCamera(ovra::ui::camera::Backend::Events events) {
    return new ovra::ui::camera::MultimediaCamera(std::move(events));
}

// Appends to `texts` without clearing it, and leaves it as it was when no code is found. It works
// on locals alone, so calls on different threads share nothing but what they are given.
extern "C" Q_DECL_EXPORT void ovraReadQrCodes(const QImage& image, QStringList* texts) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    // The view only points into `gray`, which must live until the reading is done. The row length
    // is passed because QImage pads rows to 4 bytes: a width of 101 takes 104.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints))
        if (r.isValid())
            texts->append(QString::fromUtf8(reinterpret_cast<const char*>(r.bytes().data()),
                                            qsizetype(r.bytes().size())));
}
