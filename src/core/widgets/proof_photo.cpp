#include "core/widgets/proof_photo.h"

#include "core/logging.h"
#include "core/platform/modules.h"
#include "core/widgets/sheet.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace ovra::ui {

namespace {

// ---- The picker ---------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> pickWithDialog(QWidget* context) {
    auto* dialog =
        new QFileDialog(context ? context->window() : nullptr, u"Choisir une photo"_s,
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                        u"Photos (*.jpg *.jpeg *.png *.webp *.heic *.heif *.bmp *.tif *.tiff);;"
                        u"Tous les fichiers (*)"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    // Settled once: by the chosen file, by the dialog closing, or by the dialog going away
    // with its window (then the caller gets nothing instead of waiting for ever).
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> picked = promise->future();
    promise->start();
    const auto settle = [promise](std::optional<QString> file) {
        if (promise->future().isFinished())
            return;
        promise->addResult(std::move(file));
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [settle](const QString& file) { settle(file); });
    QObject::connect(dialog, &QDialog::finished, dialog, [settle](int) { settle(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(std::nullopt); });
    dialog->open();
    co_return co_await picked;
}

PhotoPicker& currentPicker() {
    static PhotoPicker picker = pickWithDialog;
    return picker;
}

// ---- EXIF ---------------------------------------------------------------------------------

const QByteArray kExifHeader("Exif\0\0", 6);

quint32 readU16(const QByteArray& b, qsizetype at, bool little) {
    const auto x = [&](qsizetype i) { return quint32(uchar(b[at + i])); };
    return little ? x(0) | x(1) << 8 : x(0) << 8 | x(1);
}

quint32 readU32(const QByteArray& b, qsizetype at, bool little) {
    return little ? readU16(b, at, true) | readU16(b, at + 2, true) << 16
                  : readU16(b, at, false) << 16 | readU16(b, at + 2, false);
}

// The TIFF structure of the EXIF data of a JPEG (its APP1 "Exif" segment) or a PNG (its eXIf
// chunk); empty when there is none.
QByteArray exifOf(const QByteArray& b) {
    if (b.startsWith("\xFF\xD8")) {
        qsizetype at = 2;
        while (at + 4 <= b.size() && uchar(b[at]) == 0xFF) {
            const uchar marker = uchar(b[at + 1]);
            if (marker == 0xFF) { // fill byte
                ++at;
                continue;
            }
            if (marker == 0xDA || marker == 0xD9) // the image data or its end: no more headers
                break;
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at += 2;
                continue;
            }
            const qsizetype length = readU16(b, at + 2, false);
            if (length < 2 || at + 2 + length > b.size())
                break;
            const QByteArray payload = b.mid(at + 4, length - 2);
            if (marker == 0xE1 && payload.startsWith(kExifHeader))
                return payload.mid(kExifHeader.size());
            at += 2 + length;
        }
        return {};
    }
    if (b.startsWith("\x89PNG\r\n\x1A\n")) {
        qsizetype at = 8;
        while (at + 12 <= b.size()) {
            const qsizetype length = readU32(b, at, false);
            if (length > b.size() - at - 12)
                break;
            const QByteArray type = b.mid(at + 4, 4);
            if (type == "eXIf")
                return b.mid(at + 8, length);
            if (type == "IDAT" || type == "IEND") // EXIF must come before the image data
                break;
            at += 12 + length;
        }
    }
    return {};
}

// The TIFF structure, with the orientation of its first image set to 1 (upright) when
// `upright`; empty when the structure does not read as TIFF.
QByteArray carriedExif(QByteArray tiff, bool upright) {
    if (tiff.size() < 8)
        return {};
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return {};
    if (readU16(tiff, 2, little) != 42)
        return {};
    const qsizetype ifd = readU32(tiff, 4, little);
    if (ifd < 8 || ifd > tiff.size() - 2)
        return {};
    const qsizetype entries = readU16(tiff, ifd, little);
    for (qsizetype i = 0; upright && i < entries; ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        if (entry + 12 > tiff.size())
            break;
        constexpr quint32 kOrientation = 0x0112, kShort = 3;
        if (readU16(tiff, entry, little) != kOrientation)
            continue;
        if (readU16(tiff, entry + 2, little) == kShort && readU32(tiff, entry + 4, little) >= 1) {
            tiff[entry + 8] = char(little ? 1 : 0);
            tiff[entry + 9] = char(little ? 0 : 1);
        }
        break;
    }
    return tiff;
}

// ---- The encoder --------------------------------------------------------------------------

// libjpeg is in a module of its own ("ovra_jpeg", jpeg_module.cpp), loaded with the first
// photo: the application does not load it at start.
using EncodeRgb = bool (*)(const uchar* rgb, int width, int height, qsizetype stride, int quality,
                           const QByteArray& app1, unsigned char** out, unsigned long* outSize);

QByteArray encodeJpeg(const QImage& rgb888, const QByteArray& tiff) {
    QByteArray app1;
    // A marker segment holds at most 65533 bytes after its length.
    if (!tiff.isEmpty() && kExifHeader.size() + tiff.size() <= 65533)
        app1 = kExifHeader + tiff;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    static const auto encodeRgb =
        reinterpret_cast<EncodeRgb>(moduleFunction("jpeg", "ovraEncodeRgbJpeg"));
    if (!encodeRgb)
        throw std::runtime_error("the JPEG encoder module cannot be loaded");
    const bool done = encodeRgb(rgb888.constBits(), rgb888.width(), rgb888.height(),
                                rgb888.bytesPerLine(), kProofPhotoQuality, app1, &out, &size);
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    if (!done)
        throw std::runtime_error("the JPEG encoder failed");
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
}

// ---- The worker ---------------------------------------------------------------------------

struct Converted {
    enum class Outcome { photo, tooLarge, notAPicture };
    Outcome outcome = Outcome::photo;
    QByteArray jpeg;
    std::exception_ptr error;
};

Converted convertFile(const QString& path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw PhotoReadError(file.errorString());
        // Refused on its size before it is read; a file growing meanwhile is cut at the limit.
        if (file.size() > kProofPhotoMaxFileBytes)
            return {Converted::Outcome::tooLarge, {}, nullptr};
        const QByteArray bytes = file.read(kProofPhotoMaxFileBytes + 1);
        if (file.error() != QFileDevice::NoError)
            throw PhotoReadError(file.errorString());
        if (bytes.size() > kProofPhotoMaxFileBytes)
            return {Converted::Outcome::tooLarge, {}, nullptr};
        std::optional<QByteArray> jpeg = compressJpeg(bytes);
        if (!jpeg)
            return {Converted::Outcome::notAPicture, {}, nullptr};
        return {Converted::Outcome::photo, std::move(*jpeg), nullptr};
    } catch (...) {
        return {Converted::Outcome::photo, {}, std::current_exception()};
    }
}

} // namespace

PhotoPicker setPhotoPicker(PhotoPicker picker) {
    PhotoPicker previous = std::move(currentPicker());
    currentPicker() = picker ? std::move(picker) : PhotoPicker(pickWithDialog);
    return previous;
}

QCoro::Task<std::optional<QByteArray>> takeProofPhoto(QWidget* context) {
    const QPointer<QWidget> alive(context);
    const PhotoPicker picker = currentPicker();
    QCoro::Task<std::optional<QString>> picking = picker(context);
    const std::optional<QString> path = co_await std::move(picking);
    if (!path || path->isEmpty())
        co_return std::nullopt; // cancelled: no worker
    QFuture<Converted> work = QtConcurrent::run([file = *path] { return convertFile(file); });
    Converted result = co_await work;
    if (result.error)
        std::rethrow_exception(result.error);
    QString refusal;
    switch (result.outcome) {
    case Converted::Outcome::photo:
        co_return std::move(result.jpeg);
    case Converted::Outcome::tooLarge:
        refusal = u"Cette photo est trop lourde (20 Mo au plus)."_s;
        break;
    case Converted::Outcome::notAPicture:
        refusal = u"Ce fichier n’est pas une photo."_s;
        break;
    }
    qCInfo(lcUi) << "proof photo refused:" << refusal;
    if (alive)
        toast(alive, refusal, true);
    co_return std::nullopt;
}

std::optional<QByteArray> compressJpeg(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);  // upright: later steps see the turned sides
    reader.setAllocationLimit(256); // MB: a 64-megapixel photo, no more
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // An orientation the codec did not apply (it reads none in some formats) stays in the
    // EXIF, so that viewers still turn the picture.
    const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;

    const bool alpha = image.hasAlphaChannel();
    image =
        image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    if (w > kProofPhotoSide || h > kProofPhotoSide) {
        // Qt's smooth reduction averages the source pixels each output pixel covers.
        const QSize target =
            w >= h ? QSize(kProofPhotoSide, qMax(1, qRound(double(h) * kProofPhotoSide / w)))
                   : QSize(qMax(1, qRound(double(w) * kProofPhotoSide / h)), kProofPhotoSide);
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (alpha) {
        // JPEG has no transparency: what shows through is paper white.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    return encodeJpeg(image.convertToFormat(QImage::Format_RGB888),
                      carriedExif(exifOf(bytes), turned));
}

} // namespace ovra::ui
