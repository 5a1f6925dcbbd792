#pragma once

// The frame of the thermal documents: one column of blocks on a roll page whose height follows
// its content. Blocks are collected first, then measured and painted on a page made to fit.
// Each block is laid out for its measure and again for its paint and let go after each: the page
// height must be known before anything is painted, and a long route sheet then keeps no more
// than a few blocks laid out at a time. Sizes and distances are given in points.

#include "core/platform/printing_service.h"
#include "core/printing/document_fonts.h"

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

class QPaintDevice;
class QPainter;

namespace ovra {

// The font families of a document: `regular` for normal text, `bold` for bold text, `arabic`
// (when set) for the letters they lack.
struct ThermalFonts {
    QString regular;
    QString bold;
    QString arabic;
};

// Loads Inter-Regular.ttf, Inter-Bold.ttf and the Arabic faces from `folder` (the asset
// bundle's by default) as document fonts, each file once for the process; a file that fails is
// not kept, so the next call tries it again.
ThermalFonts loadThermalFonts(const QString& folder = QStringLiteral(":/assets/fonts"));

// Text is shaped and wraps between words (after a space or a hyphen). A word alone wider than
// its place is broken inside only as a last resort: a centred text first sets that word smaller,
// down to the body size, and table lines first widen its column (see `tableLine`).
class ThermalDoc {
public:
    // `bodySize`: the size of the document's running text, below which no text is shrunk.
    ThermalDoc(PageFormat format, ThermalFonts fonts, double bodySize);
    ~ThermalDoc();
    ThermalDoc(ThermalDoc&&) noexcept;

    // The width between the margins.
    double width() const;

    struct Style {
        double size = 9;
        bool bold = false;
        double letterSpacing = 0;
    };
    struct Cell {
        QString text;
        int flex = 1;
    };

    void text(const QString& text, Style style, Qt::Alignment align = Qt::AlignHCenter);
    void space(double height);
    // A band: the text centred between a rule along the top and one along the bottom.
    void band(const QString& text, Style style, double padding, double rule);
    // A label in a cell of fixed width and a value in the rest, both top-aligned.
    void row(const QString& label, Style labelStyle, const QString& value, Style valueStyle,
             double labelWidth, double padding);
    // A label taking the width the value leaves; the value at the right end.
    void valueLine(const QString& label, Style labelStyle, const QString& value, Style valueStyle,
                   double padding);
    // Cells sharing the width by weights, vertically centred; in a line of three cells or more
    // the last one is aligned right. Consecutive lines with the same weights form a table whose
    // columns line up: a column whose longest word does not fit its share takes the room it
    // needs from columns that have some to spare.
    void tableLine(const QList<Cell>& cells, Style style, double padding);
    // Two texts on one line, each in half the width: one left, one right.
    void sides(const QString& left, const QString& right, Style style);
    // A framed line: border all around, padding inside, the text centred.
    void box(const QString& text, Style style, double border, double padding);
    // A band of `height` with a centred horizontal line of `thickness`.
    void rule(double height, double thickness);
    // A QR code (level L) `size` points square, centred.
    void qr(const QString& payload, double size);

    // The one-page PDF: as wide as the format, as high as its content plus the margins.
    QByteArray toPdf() const;

    // The page painted straight to pixels at `dpi` with hard edges, black on white, laid out
    // as toPdf() lays it out: for a printer that puts each dot down black or white, without the
    // PDF's making and rendering. It is painted in bands of `bandRows` rows, one after the
    // other in one reused image, each handed to `take` with its first row, its row count (the
    // last band may be shorter than the image) and the page's rows.
    using BandSink = std::function<void(const QImage& band, int top, int rows, int height)>;
    void paintBands(double dpi, int bandRows, const BandSink& take) const;
    // The whole page as one Format_RGBA8888_Premultiplied image.
    QImage toImage(double dpi) const;

    struct Block;

private:
    struct Layout;
    Layout layOut(const QPaintDevice* device) const;
    // Paints the blocks that reach between the device heights `from` and `to`.
    void paint(QPainter& painter, const Layout& layout, double from, double to) const;

    PageFormat m_format;
    ThermalFonts m_fonts;
    double m_bodySize;
    std::vector<std::unique_ptr<Block>> m_blocks;
};

} // namespace ovra
