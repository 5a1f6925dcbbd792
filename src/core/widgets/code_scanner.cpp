#include "core/widgets/code_scanner.h"

#include "core/logging.h"

#include <ZXing/ReadBarcode.h>

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace ovra::ui {

QList<ScannedCode> decodeQrCodes(const QImage& image) {
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    QList<ScannedCode> out;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints))
        if (r.isValid())
            out.append({QString::fromUtf8(reinterpret_cast<const char*>(r.bytes().data()),
                                          qsizetype(r.bytes().size()))});
    return out;
}

// ---------------------------------------------------------------------------------------

CameraFrameSource::CameraFrameSource(QObject* parent)
    : FrameSource(parent) {}

CameraFrameSource::~CameraFrameSource() {
    stop();
}

void CameraFrameSource::start() {
    if (m_camera)
        return;
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (inputs.isEmpty()) {
        qCInfo(lcUi) << "scanner: no camera";
        Q_EMIT failed(Failure::unavailable);
        return;
    }
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    for (const QCameraDevice& d : inputs)
        if (d.position() == QCameraDevice::BackFace) {
            device = d;
            break;
        }
    m_session = std::make_unique<QMediaCaptureSession>();
    m_sink = std::make_unique<QVideoSink>();
    m_camera = new QCamera(device, this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
        const QImage image = f.toImage();
        if (!image.isNull())
            Q_EMIT frameReady(image);
    });
    connect(m_camera, &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString& text) {
                if (error == QCamera::NoError)
                    return;
                qCWarning(lcUi).noquote() << "scanner: camera failed:" << text;
                Q_EMIT failed(Failure::unavailable);
            });
    connect(m_camera, &QCamera::activeChanged, this, &FrameSource::stateChanged);
    m_camera->start();
}

void CameraFrameSource::stop() {
    if (!m_camera)
        return;
    m_camera->stop();
    m_session->setCamera(nullptr);
    delete m_camera;
    m_camera = nullptr;
    Q_EMIT stateChanged();
}

bool CameraFrameSource::isRunning() const {
    return m_camera && m_camera->isActive();
}

bool CameraFrameSource::hasTorch() const {
    return m_camera && m_camera->isTorchModeSupported(QCamera::TorchOn);
}

bool CameraFrameSource::isTorchOn() const {
    return m_camera && m_camera->torchMode() == QCamera::TorchOn;
}

void CameraFrameSource::setTorch(bool on) {
    if (!hasTorch())
        return;
    m_camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
    Q_EMIT stateChanged();
}

// ---------------------------------------------------------------------------------------

CodeScanner::CodeScanner(const FrameSourceFactory& factory, QObject* parent)
    : QObject(parent)
    , m_source(factory ? factory() : std::make_unique<CameraFrameSource>()) {
    connect(m_source.get(), &FrameSource::frameReady, this, &CodeScanner::onFrame);
    connect(m_source.get(), &FrameSource::failed, this, &CodeScanner::failed);
    connect(m_source.get(), &FrameSource::stateChanged, this, &CodeScanner::stateChanged);
    connect(&m_reader, &QFutureWatcher<QList<ScannedCode>>::finished, this, &CodeScanner::onRead);
}

CodeScanner::~CodeScanner() {
    release();
    m_reader.waitForFinished();
}

void CodeScanner::start() {
    if (!m_released)
        m_source->start();
}

void CodeScanner::release() {
    if (m_released)
        return;
    m_released = true;
    m_source->stop();
}

bool CodeScanner::isRunning() const {
    return !m_released && m_source->isRunning();
}

CodeScanner::Torch CodeScanner::torch() const {
    if (!isRunning() || !m_source->hasTorch())
        return Torch::unavailable;
    return m_source->isTorchOn() ? Torch::on : Torch::off;
}

void CodeScanner::toggleTorch() {
    if (torch() == Torch::unavailable)
        return;
    m_source->setTorch(torch() == Torch::off);
}

void CodeScanner::onFrame(const QImage& frame) {
    if (m_released)
        return;
    m_frame = frame;
    Q_EMIT frameChanged();
    // One read at a time; a camera outruns the reader, so only the newest frame waits.
    if (m_reader.isRunning()) {
        m_pending = frame;
        return;
    }
    m_reader.setFuture(QtConcurrent::run(decodeQrCodes, frame));
}

void CodeScanner::onRead() {
    const QList<ScannedCode> codes = m_reader.result();
    if (!m_pending.isNull() && !m_released) {
        m_reader.setFuture(QtConcurrent::run(decodeQrCodes, std::exchange(m_pending, QImage())));
    }
    if (m_released)
        return;
    QList<ScannedCode> fresh;
    for (const ScannedCode& c : codes)
        if (!m_seen.contains(c.text)) {
            m_seen.insert(c.text);
            fresh.append(c);
        }
    if (!fresh.isEmpty())
        Q_EMIT detected(fresh);
}

// ---------------------------------------------------------------------------------------

ScannerPreview::ScannerPreview(CodeScanner* scanner, QWidget* parent)
    : QWidget(parent)
    , m_scanner(scanner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(scanner, &CodeScanner::frameChanged, this, qOverload<>(&QWidget::update));
}

void ScannerPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage& frame = m_scanner->lastFrame();
    if (frame.isNull())
        return;
    // Cover: the frame fills the box, its overflow cut evenly on both sides.
    const QSizeF box = size();
    const QSizeF scaled = QSizeF(frame.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame);
}

} // namespace ovra::ui
