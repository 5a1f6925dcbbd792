// Build step: writes a bundled image as pixels the screens can draw without decoding it (see
// core/theme/raw_image.h): the PNG decoder and the image plugins' lookup took milliseconds of
// every start-up for three small brand images.
//   ovra-rawimage <image.png> <out.pix>

#include "core/theme/raw_image.h"

#include <cstdio>

#include <QImage>
#include <QSaveFile>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ovra-rawimage <image.png> <out.pix>\n");
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "ovra-rawimage: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray out = ovra::ui::encodeRawImage(image);
    QSaveFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        std::fprintf(stderr, "ovra-rawimage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
