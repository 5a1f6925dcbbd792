// The proof photo: the conversion of pictures of every shape into the small upright JPEG the
// server keeps (its markers read back: JFIF first, baseline, 4:4:4, the quality's tables, the
// EXIF carried over upright), and the picking with a picker that names a file.

#include "core/widgets/overlay_host.h"
#include "core/widgets/proof_photo.h"
#include "support/run.h"
#include "support/window.h"

#include <array>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// ---- Pictures to convert ------------------------------------------------------------------

const QColor kMark(220, 20, 20);

// A grey-blue picture with a red block in its top-left corner (a fifth of each side).
QImage picture(int width, int height, bool alpha = false) {
    QImage img(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(QColor(60, 90, 140));
    QPainter p(&img);
    p.fillRect(QRect(0, 0, width / 5, height / 5), kMark);
    if (alpha) { // the right half transparent
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(width / 2, 0, width - width / 2, height), Qt::transparent);
    }
    return img;
}

QByteArray encoded(const QImage& img, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(92);
    EXPECT_TRUE(writer.write(img)) << writer.errorString().toStdString();
    return out;
}

void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// A little-endian TIFF block with the camera's make and an orientation.
QByteArray tiff(quint16 orientation, const QByteArray& make) {
    QByteArray b("II*\0", 4);
    put32(b, 8); // IFD0 right after the header
    put16(b, 2);
    const quint32 makeAt = 8 + 2 + 2 * 12 + 4;
    put16(b, 0x010F), put16(b, 2), put32(b, quint32(make.size() + 1)), put32(b, makeAt);
    put16(b, 0x0112), put16(b, 3), put32(b, 1), put16(b, orientation), put16(b, 0);
    put32(b, 0); // no next IFD
    return b + make + '\0';
}

// The JPEG with an APP1 "Exif" segment after its JFIF header.
QByteArray withExif(const QByteArray& jpeg, const QByteArray& tiffBlock) {
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiffBlock;
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    const int app0End = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(app0End) + segment + jpeg.mid(app0End);
}

// ---- Reading a JPEG's headers back --------------------------------------------------------

struct Headers {
    bool soi = false;
    QByteArray firstSegment;          // its marker and identifier ("\xFF\xE0JFIF")
    QList<uchar> frames;              // SOF markers met (0xC0 baseline, 0xC2 progressive…)
    QList<int> sampling;              // h << 4 | v of each component
    std::array<QList<int>, 4> tables; // DQT by table number, in the stored (zigzag) order
    QByteArray exif;                  // the TIFF block of APP1 "Exif", if any
};

Headers headersOf(const QByteArray& b) {
    Headers h;
    h.soi = b.startsWith("\xFF\xD8");
    qsizetype at = 2;
    while (at + 4 <= b.size() && uchar(b[at]) == 0xFF) {
        const uchar marker = uchar(b[at + 1]);
        if (marker == 0xDA)
            break;
        const int length = (uchar(b[at + 2]) << 8) | uchar(b[at + 3]);
        const QByteArray p = b.mid(at + 4, length - 2);
        if (h.firstSegment.isEmpty())
            h.firstSegment = b.mid(at, 2) + p.left(5);
        if (marker == 0xE1 && p.startsWith(QByteArray("Exif\0\0", 6)))
            h.exif = p.mid(6);
        if (marker == 0xDB) {
            for (qsizetype i = 0; i + 65 <= p.size(); i += 65) {
                const int id = uchar(p[i]) & 0x0F;
                EXPECT_EQ(uchar(p[i]) >> 4, 0) << "16-bit table";
                for (int k = 0; k < 64; ++k)
                    h.tables[size_t(id)].append(uchar(p[i + 1 + k]));
            }
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            h.frames.append(marker);
            for (int c = 0; c < uchar(p[5]); ++c)
                h.sampling.append(uchar(p[6 + 3 * c + 1]));
        }
        at += 2 + length;
    }
    return h;
}

// The orientation and make read from a little-endian TIFF block as made by tiff().
std::pair<int, QByteArray> orientationAndMake(const QByteArray& t) {
    int orientation = -1;
    QByteArray make;
    const int entries = uchar(t[8]) | uchar(t[9]) << 8;
    for (int i = 0; i < entries; ++i) {
        const int e = 10 + 12 * i;
        const int tag = uchar(t[e]) | uchar(t[e + 1]) << 8;
        if (tag == 0x0112)
            orientation = uchar(t[e + 8]) | uchar(t[e + 9]) << 8;
        if (tag == 0x010F) {
            const int n = uchar(t[e + 4]);
            const int off = uchar(t[e + 8]) | uchar(t[e + 9]) << 8;
            make = t.mid(off, n - 1);
        }
    }
    return {orientation, make};
}

// The standard tables of the JPEG norm (natural order) and the zigzag order they are stored
// in.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Quality 40 scales the standard tables to 125 %, rounded, kept within 1..255.
QList<int> tableAtQuality40(const std::array<int, 64>& natural) {
    QList<int> out;
    for (int k = 0; k < 64; ++k)
        out.append(std::clamp((natural[size_t(kZigzag[size_t(k)])] * 125 + 50) / 100, 1, 255));
    return out;
}

QImage decoded(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(true);
    return reader.read();
}

bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// ---- compressJpeg, case by case -----------------------------------------------------------

struct ConversionCase {
    const char* name;
    QByteArray (*source)();
    QSize expected; // empty: no picture, nothing comes back
    bool exif = false;
    QPoint markAt{}; // where the red block of the source shows in the output
};

QByteArray landscape() {
    return encoded(picture(4000, 3000), "jpeg");
}
QByteArray portrait() {
    return encoded(picture(3000, 4000), "jpeg");
}
// Stored sideways (the camera held upright): orientation 6 turns it a quarter clockwise.
QByteArray sideways() {
    return withExif(encoded(picture(4000, 3000), "jpeg"), tiff(6, "OVRA Cam"));
}
QByteArray justTooTall() {
    return encoded(picture(640, 641), "jpeg");
}
QByteArray square640() {
    return encoded(picture(640, 640), "jpeg");
}
QByteArray smallPng() {
    return encoded(picture(300, 200, true), "png");
}
QByteArray notAPicture() {
    return "Bon de livraison n° 42\nCeci n'est pas une image.\n";
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ComesBackAsTheSmallUprightJpeg) {
    const ConversionCase& c = GetParam();
    const QByteArray source = c.source();
    const std::optional<QByteArray> out = compressJpeg(source);
    if (c.expected.isEmpty()) {
        EXPECT_EQ(out, std::nullopt);
        return;
    }
    ASSERT_TRUE(out);
    const Headers h = headersOf(*out);
    EXPECT_TRUE(h.soi);
    EXPECT_EQ(h.firstSegment, QByteArray("\xFF\xE0JFIF\0", 7));
    EXPECT_EQ(h.frames, QList<uchar>{0xC0}) << "one baseline frame";
    EXPECT_EQ(h.sampling, (QList<int>{0x11, 0x11, 0x11})) << "no chroma subsampling";
    EXPECT_EQ(h.tables[0], tableAtQuality40(kLuminance));
    EXPECT_EQ(h.tables[1], tableAtQuality40(kChrominance));

    const QImage img = decoded(*out);
    EXPECT_EQ(img.size(), c.expected);
    EXPECT_TRUE(near(img.pixelColor(c.markAt), kMark))
        << "the red block is not at " << c.markAt.x() << "," << c.markAt.y();

    if (c.exif) {
        ASSERT_FALSE(h.exif.isEmpty()) << "the EXIF is carried over";
        const auto [orientation, make] = orientationAndMake(h.exif);
        EXPECT_EQ(orientation, 1);
        EXPECT_EQ(make, QByteArray("OVRA Cam"));
    } else {
        EXPECT_TRUE(h.exif.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProofPhoto, Conversion,
    ::testing::Values(
        ConversionCase{"Landscape4000x3000", &landscape, QSize(640, 480), false, QPoint(10, 10)},
        ConversionCase{"Portrait3000x4000", &portrait, QSize(480, 640), false, QPoint(10, 10)},
        // Upright it is 3000 × 4000, its top-left corner now at the top right.
        ConversionCase{"ExifQuarterTurn", &sideways, QSize(480, 640), true, QPoint(470, 10)},
        ConversionCase{"Height641", &justTooTall, QSize(639, 640), false, QPoint(10, 10)},
        ConversionCase{"Square640NotResized", &square640, QSize(640, 640), false, QPoint(10, 10)},
        ConversionCase{"PngInput", &smallPng, QSize(300, 200), false, QPoint(10, 10)},
        ConversionCase{"NotAnImage", &notAPicture, QSize(), false, QPoint()}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        return std::string(info.param.name);
    });

TEST(ProofPhotoConversion, ReducesByAveragingThePixelsEachOneCovers) {
    // One-pixel black and white columns: every output pixel covers one of each.
    QImage stripes(1280, 1280, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(stripes.scanLine(y));
        for (int x = 0; x < stripes.width(); ++x)
            line[x] = x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    const std::optional<QByteArray> out = compressJpeg(encoded(stripes, "png"));
    ASSERT_TRUE(out);
    const QImage img = decoded(*out);
    ASSERT_EQ(img.size(), QSize(640, 640));
    for (const QPoint at : {QPoint(100, 100), QPoint(320, 320), QPoint(601, 17)})
        EXPECT_TRUE(near(img.pixelColor(at), QColor(128, 128, 128), 16))
            << at.x() << "," << at.y() << ": " << img.pixelColor(at).name().toStdString();
}

TEST(ProofPhotoConversion, TransparencyBecomesWhite) {
    const std::optional<QByteArray> out = compressJpeg(encoded(picture(300, 200, true), "png"));
    ASSERT_TRUE(out);
    EXPECT_TRUE(near(decoded(*out).pixelColor(280, 100), Qt::white, 8));
}

// ---- takeProofPhoto with a picker that names a file ----------------------------------------

class TakeProofPhoto : public ::testing::Test {
protected:
    TakeProofPhoto() {
        previous = setPhotoPicker([this](QWidget* context) -> QCoro::Task<std::optional<QString>> {
            askedOver = context;
            ++asked;
            co_return picked;
        });
    }
    ~TakeProofPhoto() override { setPhotoPicker(previous); }

    QString file(const QString& name, const QByteArray& bytes) {
        QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    std::optional<QByteArray> take() { return run(takeProofPhoto(window.widget()), 20000); }

    QTemporaryDir dir;
    TestWindow window{400, 700};
    PhotoPicker previous;
    std::optional<QString> picked;
    QWidget* askedOver = nullptr;
    int asked = 0;
};

TEST_F(TakeProofPhoto, APickedPictureComesBackConverted) {
    picked = file(u"IMG_0001.JPG"_s, landscape());
    const std::optional<QByteArray> photo = take();
    ASSERT_TRUE(photo);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedOver, window.widget());
    EXPECT_EQ(decoded(*photo).size(), QSize(640, 480));
    EXPECT_LT(photo->size(), 100 * 1024);
    EXPECT_EQ(window.toast(), nullptr);
}

TEST_F(TakeProofPhoto, CancellingGivesNothingAndSaysNothing) {
    picked = std::nullopt;
    EXPECT_EQ(take(), std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.toast(), nullptr);
}

TEST_F(TakeProofPhoto, AFileThatIsNoPictureIsRefused) {
    picked = file(u"facture.jpg"_s, notAPicture());
    EXPECT_EQ(take(), std::nullopt);
    ASSERT_NE(window.toast(), nullptr);
    EXPECT_EQ(window.toast()->message(), u"Ce fichier n’est pas une photo."_s);
    EXPECT_TRUE(window.toast()->isError());
}

TEST_F(TakeProofPhoto, AFileOverTwentyMegabytesIsRefusedUnread) {
    // A real picture followed by padding: it would decode, but its size refuses it first.
    QByteArray big = square640();
    big.append(QByteArray(int(kProofPhotoMaxFileBytes) + 1 - int(big.size()), '\0'));
    picked = file(u"IMG_0002.JPG"_s, big);
    EXPECT_EQ(take(), std::nullopt);
    ASSERT_NE(window.toast(), nullptr);
    EXPECT_EQ(window.toast()->message(), u"Cette photo est trop lourde (20 Mo au plus)."_s);

    // One byte less is taken.
    big.chop(1);
    picked = file(u"IMG_0003.JPG"_s, big);
    const std::optional<QByteArray> photo = take();
    ASSERT_TRUE(photo);
    EXPECT_EQ(decoded(*photo).size(), QSize(640, 640));
}

TEST_F(TakeProofPhoto, AFileThatCannotBeReadReachesTheCaller) {
    picked = dir.filePath(u"gone.jpg"_s);
    EXPECT_THROW(take(), PhotoReadError);
}

} // namespace
