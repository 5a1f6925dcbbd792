#pragma once

// Images bundled as plain pixels: "OVRAPIX1", the width and the height (32-bit, big-endian),
// then the rows of premultiplied RGBA bytes, packed. Drawn straight from the bundle, with no
// decoder, for the few images every start-up shows.

#include <QByteArray>
#include <QImage>

namespace ovra::ui {

QByteArray encodeRawImage(const QImage& image);
// A view of `data`'s pixels (no copy: `data` must outlive it); null when it is not such an image.
QImage rawImageView(const uchar* data, qsizetype size);

} // namespace ovra::ui
