#pragma once

// The proof photo of a hold item or a parcel: the agent picks a picture, and a small upright
// JPEG comes back, ready to keep with the draft and to upload once the item is registered.
// Reading, decoding, turning upright, reducing and encoding run on a worker thread.

#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ovra::ui {

// The longer side of a proof photo, its JPEG quality, and the largest file taken.
inline constexpr int kProofPhotoSide = 640;
inline constexpr int kProofPhotoQuality = 40;
inline constexpr qint64 kProofPhotoMaxFileBytes = 20LL * 1024 * 1024;

// Asks the agent for one picture file over `context`; none when the agent cancelled.
using PhotoPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;

// Replaces the picker takeProofPhoto asks (the file dialog by default) and returns the one it
// replaced; an empty picker puts the file dialog back.
PhotoPicker setPhotoPicker(PhotoPicker picker);

// The picked file could not be read.
class PhotoReadError : public std::runtime_error {
public:
    explicit PhotoReadError(const QString& reason)
        : std::runtime_error(reason.toStdString()) {}
};

// Lets the agent pick a picture and hands back its JPEG made by compressJpeg; nothing when the
// agent cancelled, and nothing with a toast over `context` when the file is larger than
// kProofPhotoMaxFileBytes (refused before it is read whole) or is no picture. A file that
// cannot be read throws PhotoReadError.
QCoro::Task<std::optional<QByteArray>> takeProofPhoto(QWidget* context);

// The conversion: decodes any format the image codec knows, turns the picture upright by its
// EXIF orientation, reduces it by averaging so that its longer side is at most
// kProofPhotoSide, and encodes it as a baseline JPEG of quality kProofPhotoQuality without
// chroma subsampling, with a JFIF header and the source's EXIF (its orientation reset to 1).
// Nothing when the bytes are no picture. Touches nothing but its input; safe on any thread.
std::optional<QByteArray> compressJpeg(const QByteArray& bytes);

} // namespace ovra::ui
