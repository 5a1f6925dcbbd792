/*
 * Passes frames from a source to the preview and to a QR reader, and reports the texts that reader
 * finds. Each frame enters at onFrame, which keeps it for painting and starts decodeQrCodes on a
 * worker thread; the future watcher then calls onRead, which drops the texts already seen and
 * emits the rest. The camera and the reader are both functions looked up in a module at run time,
 * so either can be absent. Releasing a scanner is final: a later start does nothing.
 */
#include "core/widgets/code_scanner.h"

#include "core/logging.h"
#include "core/platform/modules.h"
#include "core/widgets/camera_backend.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace ovra::ui {

QList<ScannedCode> decodeQrCodes(const QImage& image) {
    if (image.isNull())
        return {};
    // Looked up once, at the first non-null image; a failed lookup is kept too, so later calls
    // return an empty list without trying again.
    static const auto read = reinterpret_cast<camera::ReadQrCodes>(
        moduleFunction(camera::kModule, camera::kReadQrCodes));
    if (!read)
        return {};
    QStringList texts;
    read(image, &texts);
    QList<ScannedCode> out;
    out.reserve(texts.size());
    for (QString& text : texts)
        out.append({std::move(text)});
    return out;
}

// ---------------------------------------------------------------------------------------

CameraFrameSource::CameraFrameSource(QObject* parent)
    : FrameSource(parent) {}

CameraFrameSource::~CameraFrameSource() {
    stop();
}

void CameraFrameSource::start() {
    // The backend is made at the first start and reused after a stop. Until it exists, the queries
    // below answer false, and stop and setTorch do nothing.
    if (!m_camera) {
        static const auto create =
            reinterpret_cast<camera::Create>(moduleFunction(camera::kModule, camera::kCreate));
        if (!create) {
            qCWarning(lcUi) << "scanner: the camera module is missing";
            Q_EMIT failed(Failure::unavailable);
            return;
        }
        m_camera.reset(create({
            .frame = [this](const QImage& frame) { Q_EMIT frameReady(frame); },
            .unavailable = [this] { Q_EMIT failed(Failure::unavailable); },
            .stateChanged = [this] { Q_EMIT stateChanged(); },
        }));
    }
    m_camera->start();
}

void CameraFrameSource::stop() {
    if (m_camera)
        m_camera->stop();
}

bool CameraFrameSource::isRunning() const {
    return m_camera && m_camera->isRunning();
}

bool CameraFrameSource::hasTorch() const {
    return m_camera && m_camera->hasTorch();
}

bool CameraFrameSource::isTorchOn() const {
    return m_camera && m_camera->isTorchOn();
}

void CameraFrameSource::setTorch(bool on) {
    if (m_camera)
        m_camera->setTorch(on);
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
    // Releasing first keeps onRead from starting another read, so the wait is for one read at
    // most.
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
    // Set before the source stops, so that a frame delivered while it is stopping is already
    // ignored.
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
    // The torch is on or off here, so comparing with off gives the opposite state: off passes
    // true, on passes false.
    m_source->setTorch(torch() == Torch::off);
}

void CodeScanner::onFrame(const QImage& frame) {
    if (m_released)
        return;
    m_frame = frame;
    Q_EMIT frameChanged();
    // One read at a time; a camera outruns the reader, so only the newest frame waits.
    if (m_reader.isRunning()) {
        // If frames 2, 3 and 4 arrive while 1 is being read, each replaces the last and 4 is read
        // next; 2 and 3 are only shown.
        m_pending = frame;
        return;
    }
    m_reader.setFuture(QtConcurrent::run(decodeQrCodes, frame));
}

void CodeScanner::onRead() {
    // Taken before setFuture below, which makes the watcher follow the next read instead.
    const QList<ScannedCode> codes = m_reader.result();
    if (!m_pending.isNull() && !m_released) {
        m_reader.setFuture(QtConcurrent::run(decodeQrCodes, std::exchange(m_pending, QImage())));
    }
    if (m_released)
        return;
    QList<ScannedCode> fresh;
    // Inserting at once also drops a repeat within the same frame: A, B, A with B already seen
    // reports a single A.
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
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself, even
    // without a frame.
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
    // A 640x480 frame in a 300x300 box scales to 400x300, so x is (300 - 400) / 2 = -50 and 50 px
    // are cut on the left and right.
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame);
}

} // namespace ovra::ui
