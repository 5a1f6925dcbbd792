#pragma once

// Reading printed text back from its pixels. A joined script tells shaped text from unshaped
// text by its pieces of ink: a shaped Arabic word is drawn in a few joined strokes, an unshaped
// one as a row of separate letters.

#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace ovra::test {

// The number of groups of touching dark pixels (8-neighbours, grey below `threshold`) in
// `area` of `image`.
inline int inkPieces(const QImage& image, QRect area, int threshold = 128) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    area = area.intersected(grey.rect());
    const int w = area.width(), h = area.height();
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    const auto dark = [&](int x, int y) {
        return grey.constScanLine(area.top() + y)[area.left() + x] < threshold;
    };
    int pieces = 0;
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || !dark(x, y))
                continue;
            ++pieces;
            stack.assign(1, QPoint(x, y));
            seen[size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * w + nx] ||
                            !dark(nx, ny))
                            continue;
                        seen[size_t(ny) * w + nx] = 1;
                        stack.emplace_back(nx, ny);
                    }
            }
        }
    return pieces;
}

// The pieces of ink of `text` drawn alone in `font` at `dpi`, shaped or not.
inline int inkPieces(const QString& text, QFont font, double dpi, bool shaped) {
    if (!shaped)
        font.setStyleStrategy(QFont::PreferNoShaping);
    QImage image(1, 1, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(dpi / 0.0254));
    image.setDotsPerMeterY(int(dpi / 0.0254));
    const QFontMetricsF metrics(font, &image);
    image = QImage(int(metrics.horizontalAdvance(text) + metrics.height()),
                   int(metrics.height() * 2), QImage::Format_RGB32);
    image.setDotsPerMeterX(int(dpi / 0.0254));
    image.setDotsPerMeterY(int(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(metrics.height() / 2, metrics.height()), text);
    p.end();
    return inkPieces(image, image.rect());
}

// A page rendered with a transparent background, laid on white paper.
inline QImage onWhite(const QImage& page) {
    QImage white(page.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter(&white).drawImage(0, 0, page);
    return white;
}

// A box in points on a page rendered at `dpi`, in pixels, with a margin for anti-aliased edges.
inline QRect pixelsOf(const QRectF& points, double dpi, int margin = 3) {
    const double k = dpi / 72;
    return QRectF(points.x() * k, points.y() * k, points.width() * k, points.height() * k)
        .toAlignedRect()
        .adjusted(-margin, -margin, margin, margin);
}

} // namespace ovra::test
