#include "core/theme/paint.h"

#include "core/platform/bundled_data.h"
#include "core/theme/app_colors.h"
#include "core/theme/icons.h"
#include "core/theme/raw_image.h"
#include "core/theme/theme.h"

#include <cmath>

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QRegion>

namespace ovra::ui {

QFont iconFont(qreal size) {
    QFont f(QString::fromLatin1(icons::fontFamily));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void drawIcon(QPainter& p, const QRectF& box, char16_t codePoint, qreal size, const QColor& color) {
    if (!codePoint)
        return;
    p.save();
    p.setFont(iconFont(size));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QString(QChar(codePoint)));
    p.restore();
}

void drawRoundedBox(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
                    const QColor& outline, qreal width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (outline.isValid() && outline.alpha() > 0 && width > 0) {
        // Outline painted inside the rectangle, as a fill between two rounded paths.
        QPainterPath outer;
        outer.addRoundedRect(rect, radius, radius);
        const QRectF inner = rect.adjusted(width, width, -width, -width);
        const qreal innerRadius = std::max<qreal>(0, radius - width);
        QPainterPath in;
        in.addRoundedRect(inner, innerRadius, innerRadius);
        if (fill.isValid() && fill.alpha() > 0)
            p.fillPath(in, fill);
        p.fillPath(outer.subtracted(in), outline);
    } else if (fill.isValid() && fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        p.fillPath(path, fill);
    }
    p.restore();
}

void drawCardShadow(QPainter& p, const QRectF& card, qreal radius, bool opaqueCard) {
    // A Gaussian blur of radius 2 approximated by three feathered layers; the colour's own
    // alpha (5 %) is spread over them so the darkest point matches the shadow colour.
    const QColor base = fixed::cardShadow();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = card.translated(0, 1);
    if (opaqueCard) {
        // Whole pixels 3 px inside the card's straight edges, clear of its corners: its own
        // fill covers them, so clipping them out changes no pixel that is seen. Most of a
        // large card's area, blended three times for nothing otherwise.
        const qreal in = 3;
        const qreal corner = std::max(radius, in);
        const auto inner = [](const QRectF& f) {
            return QRect(QPoint(int(std::ceil(f.left())), int(std::ceil(f.top()))),
                         QPoint(int(std::floor(f.right())) - 1, int(std::floor(f.bottom())) - 1));
        };
        QRegion hole(inner(card.adjusted(in, corner, -in, -corner)));
        hole += inner(card.adjusted(corner, in, -corner, -in));
        const qreal s = 2; // beyond the widest layer
        const QRect all = r.adjusted(-s, -s, s, s).toAlignedRect();
        p.setClipRegion(QRegion(all).subtracted(hole), Qt::IntersectClip);
    }
    const qreal spreads[] = {1.5, 0.75, 0.0};
    const qreal weights[] = {0.25, 0.35, 0.4};
    for (int i = 0; i < 3; ++i) {
        QColor col = base;
        col.setAlphaF(base.alphaF() * weights[i]);
        const qreal s = spreads[i];
        p.setBrush(col);
        p.drawRoundedRect(r.adjusted(-s, -s, s, s), radius + s, radius + s);
    }
    p.restore();
}

void drawTextLine(QPainter& p, const QRectF& box, const QString& text, const TextStyle& style,
                  Qt::Alignment align, const QColor& color) {
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, box.width());
    p.save();
    p.setFont(font);
    p.setPen(color.isValid() ? color : style.color);
    p.drawText(box, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
               shown);
    p.restore();
}

void drawFocusRing(QPainter& p, const QRectF& rect, qreal radius) {
    const qreal w = metrics::focusRingWidth;
    drawRoundedBox(p, rect.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2, QColor(),
                   fixed::focusRing(), w);
}

QColor mixColors(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

qreal textWidth(const QString& text, const TextStyle& style) {
    return QFontMetricsF(style.font()).horizontalAdvance(text);
}

namespace {

// The smaller copies of the brand images, smallest first: decoding the full ones (a 512 px PNG,
// a 1,200 px JPEG through its plugin) took milliseconds of every start-up. The copies are
// bundled as plain pixels (raw_image.h), drawn without a decoder.
struct ImageCopy {
    QLatin1StringView full;
    QSize fullSize;
    QLatin1StringView copy;
    QSize size;
};
constexpr ImageCopy kCopies[] = {
    {QLatin1StringView(":/assets/brand/ovra_emblem.png"), QSize(512, 512),
     QLatin1StringView(":/assets/brand/ovra_emblem_128.pix"), QSize(128, 128)},
    {QLatin1StringView(":/assets/brand/ovra_logo_banner.jpg"), QSize(1200, 400),
     QLatin1StringView(":/assets/brand/ovra_logo_banner_400.pix"), QSize(400, 133)},
    {QLatin1StringView(":/assets/brand/ovra_logo_banner.jpg"), QSize(1200, 400),
     QLatin1StringView(":/assets/brand/ovra_logo_banner_800.pix"), QSize(800, 267)},
};

} // namespace

QPixmap bundledImage(const QString& path, const QByteArray& format, QSize fit) {
    if (fit.isValid())
        for (const ImageCopy& c : kCopies) {
            if (c.full != path)
                continue;
            // The size the full image would be decoded at.
            const QSize wanted =
                c.fullSize.width() > fit.width() || c.fullSize.height() > fit.height()
                    ? c.fullSize.scaled(fit, Qt::KeepAspectRatio)
                    : c.fullSize;
            if (wanted.width() > c.size.width() || wanted.height() > c.size.height())
                continue;
            // The view reads these bytes: both are used before the end of this pass.
            const QByteArray bytes = bundledFileData(c.copy.toString());
            const QImage pixels =
                rawImageView(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
            if (pixels.isNull())
                break; // not bundled as pixels: the full image then
            if (pixels.width() <= fit.width() && pixels.height() <= fit.height())
                return QPixmap::fromImage(pixels);
            return QPixmap::fromImage(pixels.scaled(pixels.size().scaled(fit, Qt::KeepAspectRatio),
                                                    Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation));
        }
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    const QSize full = reader.size();
    if (fit.isValid() && full.isValid() &&
        (full.width() > fit.width() || full.height() > fit.height()))
        reader.setScaledSize(full.scaled(fit, Qt::KeepAspectRatio));
    return QPixmap::fromImage(reader.read());
}

} // namespace ovra::ui
