/*
 * Pins down byte by byte how page pixels become ESC/POS raster bands, then checks the conversion
 * of whole PDFs. The Raster tests paint pixels into a small RGBA buffer, pass it to _raster and
 * compare the result with a stream assembled by hand. The PdfToEscPos tests render the same PDF a
 * second time and hold the stream against that render, dot by dot through decodeEscPos or by
 * rebuilding the bytes. That comparison relies on _dark, whose thresholds therefore have a test of
 * their own.
 */
#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "printing/escpos_decode.h"
#include "printing/pdf_fixture.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <vector>

#include <QFont>

using namespace ovra;
using ovra::test::decodeEscPos;
using ovra::test::makePdf;
using ovra::test::run;

namespace {

// A page raster as the rasteriser delivers it: packed RGBA rows, transparent at first.
struct Raster {
    int w, h;
    std::vector<uchar> px;
    Raster(int width, int height)
        : w(width)
        , h(height)
        , px(size_t(width) * size_t(height) * 4, 0) {}
    // Coordinates are not checked: x must stay below w, or the write lands in the next row or past
    // the buffer.
    void set(int x, int y, uchar r, uchar g, uchar b, uchar a = 255) {
        uchar* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    void black(int x, int y) { set(x, y, 0, 0, 0); }
    void fill(uchar r, uchar g, uchar b, uchar a) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set(x, y, r, g, b, a);
    }
    // The dot width is independent of w, so a test can ask for padding or cutting. The result
    // holds bands only, without ESC @ or a feed.
    QByteArray encode(int dots) const { return _raster(px.data(), w, h, dots); }
};

// Builds the 8-byte GS v 0 header that decodeEscPos reads: four fixed bytes, then both counts with
// the low byte first. band(2, 300) ends 02 00 2c 01.
QByteArray band(int rowBytes, int rows) {
    QByteArray b = QByteArray::fromHex("1d763000");
    b += char(rowBytes & 0xFF);
    b += char(rowBytes >> 8);
    b += char(rows & 0xFF);
    b += char(rows >> 8);
    return b;
}

QByteArray hex(const QByteArray& b) {
    return b.toHex();
}

QByteArray zeros(int n) {
    return QByteArray(n, '\0');
}

// With no dark row to measure from, 8 rows are sent, clamped to the page height. Transparent black
// counts as white because its alpha is 0, whatever its colour.
TEST(Raster, APageWithoutDarkPixelsSendsEightWhiteRowsOrTheWholeShortPage) {
    struct Case {
        const char* what;
        int height;
        uchar r, g, b, a;
        int rowsSent;
    };
    const Case cases[] = {
        {"white, 40 rows", 40, 255, 255, 255, 255, 8},
        {"transparent black, 40 rows", 40, 0, 0, 0, 0, 8},
        {"light grey, 40 rows", 40, 200, 200, 200, 255, 8},
        {"white, 5 rows", 5, 255, 255, 255, 255, 5},
        {"white, 1 row", 1, 255, 255, 255, 255, 1},
    };
    for (const Case& c : cases) {
        Raster page(16, c.height);
        page.fill(c.r, c.g, c.b, c.a);
        EXPECT_EQ(page.encode(16).toHex(), hex(band(2, c.rowsSent) + zeros(2 * c.rowsSent)))
            << c.what;
    }
}

// The last dark row is 200, so 200 + 8 = 208 rows go out, split 128 + 80. Row 200 is then row 72
// of the second band. The page is one byte wide, so row numbers double as byte offsets.
TEST(Raster, TheBlankTailIsCutSevenRowsBelowTheLastDarkRowInBandsOf128) {
    Raster page(8, 300);
    page.black(7, 0);
    page.black(0, 200);
    QByteArray first = zeros(128);
    first[0] = '\x01';
    QByteArray second = zeros(80);
    second[200 - 128] = '\x80';
    const QByteArray expected = band(1, 128) + first + band(1, 80) + second;
    EXPECT_EQ(page.encode(8).toHex(), expected.toHex());
    // The headers end 80 00 and 50 00.
    EXPECT_EQ(expected.mid(6, 2).toHex(), "8000");
    // Skips the first header, its 128 data bytes and six bytes of the second header to reach the
    // row count, 0x50 = 80. Spelling the bytes out checks band() itself as well.
    EXPECT_EQ(expected.mid(8 + 128 + 6, 2).toHex(), "5000");
}

TEST(Raster, BandBoundaryAt128Rows) {
    {
        // 120 + 8 gives exactly 128 rows, so no empty second band may follow. Column 3 is bit 0x80
        // >> 3 = 0x10.
        Raster page(8, 200);
        page.black(3, 120); // 128 rows: one full band
        QByteArray rows = zeros(128);
        rows[120] = '\x10';
        EXPECT_EQ(page.encode(8).toHex(), hex(band(1, 128) + rows));
    }
    {
        Raster page(8, 200);
        page.black(3, 121); // 129 rows: a band of one row follows
        QByteArray rows = zeros(129);
        rows[121] = '\x10';
        EXPECT_EQ(page.encode(8).toHex(),
                  hex(band(1, 128) + rows.left(128) + band(1, 1) + rows.mid(128)));
    }
    {
        // 129 + 8 would be 137 rows, but the page has only 130, which leaves 2 for the second
        // band.
        Raster page(8, 130);
        page.black(0, 129); // the count is clamped to the page height
        QByteArray rows = zeros(130);
        rows[129] = '\x80';
        EXPECT_EQ(page.encode(8).toHex(),
                  hex(band(1, 128) + rows.left(128) + band(1, 2) + rows.mid(128)));
    }
}

// Columns 9 and 15 fall in the second byte as 0x40 and 0x01, together 0x41.
TEST(Raster, TheLeftmostDotIsTheHighBit) {
    Raster page(16, 1);
    page.black(0, 0);
    page.black(9, 0);
    page.black(15, 0);
    EXPECT_EQ(page.encode(16).toHex(), hex(band(2, 1) + QByteArray::fromHex("8041")));
}

TEST(Raster, ANarrowRasterIsPaddedWhiteAndAWideOneIsCutAtTheDotWidth) {
    {
        // Five dark dots give 11111000 = f8, and the second byte is all padding. The 14 zeros are
        // the seven blank rows of two bytes each.
        Raster page(5, 8);
        for (int x = 0; x < 5; ++x)
            page.black(x, 0);
        EXPECT_EQ(page.encode(16).toHex(),
                  hex(band(2, 8) + QByteArray::fromHex("f800") + zeros(14)));
    }
    {
        Raster page(20, 40);
        for (int x = 0; x < 20; ++x)
            page.black(x, 0);
        // If this dot counted, 30 + 8 = 38 or more rows would be sent instead of 8.
        page.black(18, 30); // right of the dot width: neither printed nor keeping rows
        EXPECT_EQ(page.encode(16).toHex(),
                  hex(band(2, 8) + QByteArray::fromHex("ffff") + zeros(14)));
    }
}

TEST(Raster, RowBytesFollowTheDotWidthNotThePage) {
    struct Case {
        int dots;
        const char* header;
    };
    // The row byte count is dots / 8 rounded up: 384 gives 48 = 0x30, and 10 gives 2. 4096 gives
    // 512 = 0x0200, the one case that needs the high byte. The blank page always sends 8 rows.
    const Case cases[] = {{384, "1d76300030000800"},
                          {576, "1d76300048000800"},
                          {4096, "1d76300000020800"},
                          {10, "1d76300002000800"}};
    for (const Case& c : cases) {
        Raster page(100, 20);
        EXPECT_EQ(page.encode(c.dots).left(8).toHex(), c.header) << c.dots;
        EXPECT_EQ(page.encode(c.dots).size(), 8 + 8 * ((c.dots + 7) / 8)) << c.dots;
    }
}

// A pixel is dark from alpha 128 upwards and with a weighted brightness below 150. The two green
// cases sit either side of that limit; rounding 149.685 to 150 before comparing would fail the
// first.
TEST(Raster, DarknessThresholds) {
    struct Case {
        uchar r, g, b, a;
        bool dark;
    };
    const Case cases[] = {
        {0, 0, 0, 127, false},       {0, 0, 0, 128, true},        {149, 149, 149, 255, true},
        {150, 150, 150, 255, false}, {255, 255, 255, 255, false}, {255, 0, 0, 255, true},
        {0, 255, 0, 255, true},  // 0.587 × 255 = 149.685
        {0, 255, 3, 255, false}, // 149.685 + 0.342 = 150.027
    };
    for (const Case& c : cases) {
        const uchar px[4] = {c.r, c.g, c.b, c.a};
        EXPECT_EQ(_dark(px, 0), c.dark)
            << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ',' << int(c.a);
    }
}

// A ticket-like page: a solid bar, text, a thin line and grey areas on both sides of the
// threshold, so that thresholding and anti-aliased edges are all exercised.
void paintTicket(QPainter& p, int page) {
    // Coordinates are points, 72 to the inch, which the grey check in the test below converts to
    // dots.
    p.fillRect(QRectF(10, 10 + page * 20, 120, 30), Qt::black);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(12, 70), QStringLiteral("BILLET KEL-7Q2MX · Abidjan → Bouaké"));
    p.setPen(QPen(Qt::black, 0.6));
    p.drawLine(QPointF(5, 90), QPointF(200, 140));
    p.fillRect(QRectF(20, 150, 40, 20), QColor(149, 149, 149));
    p.fillRect(QRectF(80, 150, 40, 20), QColor(151, 151, 151));
}

TEST(PdfToEscPos, DecodedBackTheStreamIsTheThresholdedRenderAtTheRollWidth) {
    for (int mm : {58, 80}) {
        const int dots = mm == 58 ? 384 : 576;
        const QByteArray pdf = makePdf(mm, {90}, paintTicket);
        const QByteArray escpos = run(pdfToEscPos(pdf, dots, mm));
        const auto stream = decodeEscPos(escpos);
        EXPECT_EQ(stream.feedLines, 4);
        EXPECT_EQ(stream.rowBytes, dots / 8);

        auto pages = run(PdfPages::open(pdf));
        // The resolution is the dot width over the roll width in inches: 576 / (80 / 25.4) =
        // 182.88 dpi, and about 168.17 for 58 mm.
        const QImage render = pages->renderRgba(0, dots / (mm / 25.4), PdfRender::bilevel);
        // At the printer's resolution a roll page is exactly the dot width.
        EXPECT_EQ(render.width(), dots) << mm;
        // Rows are scanned downwards, so the last assignment wins and leaves the lowest dark row.
        int lastDark = 0;
        for (int y = 0; y < render.height(); ++y)
            for (int x = 0; x < render.width(); ++x)
                if (_dark(render.constBits(), (qsizetype(y) * render.width() + x) * 4))
                    lastDark = y;
        // Guards against a nearly blank render, which would let the comparisons below pass without
        // proving anything.
        ASSERT_GT(lastDark, 100);
        // Stops the test on a mismatch, because the loops below use the stream's row count to
        // index the render too.
        ASSERT_EQ(int(stream.rows.size()), lastDark + 8) << mm; // the blank tail is cut
        int mismatches = 0, darkDots = 0;
        for (int y = 0; y < int(stream.rows.size()); ++y)
            for (int x = 0; x < dots; ++x) {
                const bool want =
                    _dark(render.constBits(), (qsizetype(y) * render.width() + x) * 4);
                darkDots += want;
                mismatches += want != stream.dot(y, x);
            }
        EXPECT_EQ(mismatches, 0) << mm;
        // Hard edges: every pixel painted whole or not at all, as the printer's dots are.
        int partial = 0;
        // Starts at byte 3 and steps by 4 to visit the alpha of each pixel.
        for (qsizetype i = 3; i < render.sizeInBytes(); i += 4)
            partial += render.constBits()[i] != 0 && render.constBits()[i] != 255;
        EXPECT_EQ(partial, 0) << mm;
        // What the printer would put on paper, to look at.
        QImage paper(dots, int(stream.rows.size()), QImage::Format_Grayscale8);
        for (int y = 0; y < paper.height(); ++y)
            for (int x = 0; x < dots; ++x)
                paper.scanLine(y)[x] = stream.dot(y, x) ? 0 : 255;
        paper.save(QStringLiteral(OVRA_TEST_OUTPUT_DIR "/escpos-pipeline-%1mm.png").arg(mm));
        EXPECT_GT(darkDots, 1000);
        // The grey just below the threshold prints, the one just above does not.
        const double scale = dots / (mm / 25.4) / 72.0;
        // At 80 mm the scale is 182.88 / 72 = 2.54, so point (40, 160) becomes column 101, row
        // 406, well inside the darker grey.
        EXPECT_TRUE(stream.dot(int(160 * scale), int(40 * scale)));
        EXPECT_FALSE(stream.dot(int(160 * scale), int(100 * scale)));
    }
}

// ESC @ comes once at the start and the feed once at the end, while each page between is encoded
// on its own, with its own blank tail cut.
TEST(PdfToEscPos, PagesFollowOneAnotherWithOneFeedAtTheEnd) {
    const QByteArray pdf = makePdf(80, {20, 35, 12}, [](QPainter& p, int page) {
        p.fillRect(QRectF(0, 0, 30 + page * 40, 10 + page * 20), Qt::black);
    });
    const QByteArray escpos = run(pdfToEscPos(pdf, 576, 80));
    auto pages = run(PdfPages::open(pdf));
    ASSERT_EQ(pages->pageCount(), 3);
    QByteArray expected = QByteArray::fromHex("1b40");
    for (int i = 0; i < 3; ++i) {
        // 182.88 dpi is 576 dots across 80 mm; another resolution would give different pixels and
        // break the byte comparison.
        const QImage page = pages->renderRgba(i, 182.88, PdfRender::bilevel);
        expected += _raster(page.constBits(), page.width(), page.height(), 576);
    }
    expected += QByteArray::fromHex("1b6404");
    EXPECT_EQ(escpos, expected);
    EXPECT_EQ(escpos.count(QByteArray::fromHex("1b6404")), 1);
    const auto stream = decodeEscPos(escpos);
    // Each page printed its bar: the second one starts with a black dot at the left.
    EXPECT_TRUE(stream.dot(0, 0));
}

// Covers input with a PDF header but no usable body, and input with no bytes at all. The error has
// to come out of run as PdfRenderError, not as an empty stream.
TEST(PdfToEscPos, BytesThatAreNoPdfRaiseTheRasterisersError) {
    EXPECT_THROW(run(pdfToEscPos(QByteArray("%PDF-1.4 broken"), 576, 80)), PdfRenderError);
    EXPECT_THROW(run(pdfToEscPos(QByteArray(), 384, 58)), PdfRenderError);
}

} // namespace
