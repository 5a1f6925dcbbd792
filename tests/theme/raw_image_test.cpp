// The brand copies bundled as plain pixels: what the build writes reads back as the same
// image, anything else is refused, and the screens get the copy the build made.

#include "core/theme/paint.h"
#include "core/theme/raw_image.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

using namespace ovra::ui;

namespace {

QImage sample() {
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(40 * x, 80 * y, 200, x == 4 ? 0 : 255 - 30 * y));
    return image;
}

TEST(RawImage, ReadsBackWhatItWrote) {
    const QByteArray bytes = encodeRawImage(sample());
    const QImage view =
        rawImageView(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    ASSERT_FALSE(view.isNull());
    // Premultiplied both, as it is kept: the same pixels, byte for byte.
    EXPECT_EQ(view.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              sample().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // A view, not a copy.
    EXPECT_EQ(view.constBits(), reinterpret_cast<const uchar*>(bytes.constData()) + 16);
}

TEST(RawImage, RefusesWhatIsNotOneOfItsImages) {
    const QByteArray good = encodeRawImage(sample());
    QByteArray otherMagic = good;
    otherMagic[0] = 'X';
    QByteArray zeroWidth = good;
    zeroWidth[8] = zeroWidth[9] = zeroWidth[10] = zeroWidth[11] = 0;
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", good.left(16)},
        {"one byte short", good.chopped(1)},
        {"one byte long", good + 'x'},
        {"another magic", otherMagic},
        {"zero width", zeroWidth},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(
            rawImageView(reinterpret_cast<const uchar*>(c.bytes.constData()), c.bytes.size())
                .isNull())
            << c.what;
}

// The banner drawn at up to 400 px is the build's copy of the 400 px PNG, pixel for pixel.
TEST(RawImage, TheBundledBannerCopyIsThePngCopy) {
    const QPixmap shown =
        bundledImage(QStringLiteral(":/assets/brand/ovra_logo_banner.jpg"), "jpg", {400, 400});
    const QImage png(QStringLiteral(OVRA_SOURCE_DIR "/assets/brand/ovra_logo_banner_400.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              png.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Smaller than the copy: scaled down from it.
    EXPECT_EQ(bundledImage(QStringLiteral(":/assets/brand/ovra_logo_banner.jpg"), "jpg", {200, 200})
                  .size(),
              QSize(200, 66));
}

} // namespace
