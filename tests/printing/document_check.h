#pragma once

// Looking at a thermal document as the printer would: its page, its text, and the QR codes of
// its ESC/POS raster read back with ZXing.

#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "core/printing/printer_settings.h"
#include "printing/escpos_decode.h"
#include "support/run.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

namespace ovra::test {

struct CheckedDocument {
    int pages = 0;
    QSizeF pagePt;
    QString text;
    QStringList qrPayloads; // from the ESC/POS raster at the printer's resolution
    QList<double> qrWidths; // their widths in points, as found on that raster
    QImage paper;           // that raster, as printed
};

inline QImage paperOf(const DecodedStream& s, int dots) {
    QImage img(dots, int(s.rows.size()), QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < dots; ++x)
            line[x] = s.dot(y, x) ? 0 : 255;
    }
    return img;
}

inline QStringList readQrCodes(const QImage& gray, QList<double>* widthsDots = nullptr) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    QStringList out;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints))
        if (r.isValid()) {
            out << QString::fromUtf8(reinterpret_cast<const char*>(r.bytes().data()),
                                     qsizetype(r.bytes().size()));
            if (widthsDots)
                widthsDots->append(r.position().topRight().x - r.position().topLeft().x + 1);
        }
    return out;
}

// The faces a PDF embeds, by their PostScript names.
inline QStringList embeddedFaces(const QByteArray& pdf) {
    static const QRegularExpression face(QStringLiteral("/BaseFont\\s*/([^\\s/<>\\[\\]()]+)"));
    QStringList out;
    for (const auto& m : face.globalMatch(QString::fromLatin1(pdf)))
        if (!out.contains(m.captured(1)))
            out.append(m.captured(1));
    return out;
}

// Checks the page and saves it under the test output folder as <name>-<mm>mm.pdf, with renders
// as <name>-<mm>mm*.png.
// Unless told otherwise, the text must be set in the bundled Inter, embedded as TrueType.
inline CheckedDocument checkDocument(const QByteArray& pdf, PaperWidth paper, const QString& name,
                                     bool bundledFonts = true) {
    CheckedDocument out;
    if (bundledFonts) {
        EXPECT_TRUE(pdf.contains("/FontFile2")) << name.toStdString();
        EXPECT_TRUE(pdf.contains("/BaseFont /Inter-Regular")) << name.toStdString();
        // Nothing falls to a face of the system, not even an invisible control.
        const QStringList faces = embeddedFaces(pdf);
        for (const QString& face : faces)
            EXPECT_TRUE(face.startsWith(QLatin1String("Inter-")) ||
                        face.startsWith(QLatin1String("NotoSansArabicUI-")))
                << name.toStdString() << " embeds " << face.toStdString();
    }
    auto pages = run(PdfPages::open(pdf));
    out.pages = pages->pageCount();
    out.pagePt = pages->pointSize(0);
    out.text = pages->text(0);

    // A render to look at, on white paper.
    const QImage page = pages->renderRgba(0, 300);
    QImage white(page.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter(&white).drawImage(0, 0, page);
    const QString stem = QStringLiteral(OVRA_TEST_OUTPUT_DIR "/") + name + u'-' +
                         QString::number(paper.mm()) + QStringLiteral("mm");
    white.save(stem + QStringLiteral(".png"));
    QFile file(stem + QStringLiteral(".pdf"));
    if (file.open(QIODevice::WriteOnly))
        file.write(pdf);

    const QByteArray escpos = run(pdfToEscPos(pdf, paper.dots(), paper.mm()));
    out.paper = paperOf(decodeEscPos(escpos), paper.dots());
    out.paper.save(stem + QStringLiteral("-escpos.png"));
    QList<double> dots;
    out.qrPayloads = readQrCodes(out.paper, &dots);
    const double dpi = paper.dots() / (paper.mm() / 25.4);
    for (double d : dots)
        out.qrWidths.append(d * 72 / dpi);
    return out;
}

// Each fragment found after the previous one.
inline ::testing::AssertionResult inOrder(const QString& text, const QStringList& fragments) {
    // Wrapped lines come back with line breaks and letter-spaced words with spaces between
    // their letters: compare without white space.
    auto squeeze = [](QString t) {
        t.remove(QRegularExpression(QStringLiteral("\\s")));
        return t;
    };
    const QString flat = squeeze(text);
    qsizetype at = 0;
    for (const QString& fragment : fragments) {
        const QString f = squeeze(fragment);
        const qsizetype found = flat.indexOf(f, at);
        if (found < 0)
            return ::testing::AssertionFailure()
                   << "\"" << f.toStdString() << "\" missing after position " << at << " in:\n"
                   << flat.toStdString();
        at = found + f.size();
    }
    return ::testing::AssertionSuccess();
}

} // namespace ovra::test
