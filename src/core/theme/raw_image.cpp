/*
 * Packs an image into one byte array and reads such bytes back as an image. Both functions depend
 * on the same layout constants, so a change to the header must be made in both. The writer
 * converts any input to premultiplied RGBA first, because the reader assumes that format.
 */
#include "core/theme/raw_image.h"

#include <QtEndian>

namespace ovra::ui {

namespace {
constexpr char kMagic[] = "OVRAPIX1";
// Leaves out the literal's closing NUL: 8 bytes, so the header is 8 + 4 + 4 = 16.
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr qsizetype kHeaderSize = kMagicSize + 8;
} // namespace

QByteArray encodeRawImage(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const qsizetype row = qsizetype(pixels.width()) * 4;
    // A 2 x 3 image takes 16 + 8 * 3 = 40 bytes. The array starts uninitialized, so the writes
    // below must fill every byte.
    QByteArray out(kHeaderSize + row * pixels.height(), Qt::Uninitialized);
    char* at = out.data();
    std::copy_n(kMagic, kMagicSize, at);
    qToBigEndian<quint32>(quint32(pixels.width()), at + kMagicSize);
    qToBigEndian<quint32>(quint32(pixels.height()), at + kMagicSize + 4);
    at += kHeaderSize;
    // Goes through constScanLine for each row, since the source's stride may be wider than the
    // packed `row`.
    for (int y = 0; y < pixels.height(); ++y, at += row)
        std::copy_n(pixels.constScanLine(y), row, at);
    return out;
}

QImage rawImageView(const uchar* data, qsizetype size) {
    if (!data || size < kHeaderSize ||
        !std::equal(kMagic, kMagic + kMagicSize, reinterpret_cast<const char*>(data)))
        return {};
    const quint32 w = qFromBigEndian<quint32>(data + kMagicSize);
    const quint32 h = qFromBigEndian<quint32>(data + kMagicSize + 4);
    // The cap keeps the product at 2^30 bytes or less, and the size must match exactly: a
    // truncated buffer or trailing bytes give a null image. So does an encoded null image, whose
    // sizes are 0.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || size - kHeaderSize != qsizetype(w) * h * 4)
        return {};
    return QImage(data + kHeaderSize, int(w), int(h), qsizetype(w) * 4,
                  QImage::Format_RGBA8888_Premultiplied);
}

} // namespace ovra::ui
