#pragma once

// Painting helpers shared by the controls.

#include "core/theme/text_style.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace ovra::ui {

// The outline icon font at a pixel size.
QFont iconFont(qreal size);
// Draws one icon glyph centred in `box`.
void drawIcon(QPainter& p, const QRectF& box, char16_t codePoint, qreal size, const QColor& color);

// A rounded rectangle whose 1 px (or `width`) outline lies inside `rect`.
void drawRoundedBox(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
                    const QColor& outline = QColor(), qreal width = 1);
// The keyboard's ring inside `rect` (the focus ring's colour and width), its corners `radius`.
void drawFocusRing(QPainter& p, const QRectF& rect, qreal radius);

// The light card shadow under a rounded card occupying `card` (drawn outside it, mostly
// below: 1 px down, blur 2). Under a card that fills its box opaquely inside a 1 px outline
// (`opaqueCard`), what the card covers for sure is left out: the same pixels, less blending.
void drawCardShadow(QPainter& p, const QRectF& card, qreal radius, bool opaqueCard = false);
// How far the card shadow reaches outside its card on each side.
inline constexpr qreal kCardShadowReach = 3;

// Draws a single line of text in a style, vertically centred in `box` (line height ignored),
// elided at the right when it does not fit. `align` is a horizontal Qt alignment.
void drawTextLine(QPainter& p, const QRectF& box, const QString& text, const TextStyle& style,
                  Qt::Alignment align = Qt::AlignLeft, const QColor& color = QColor());

// The colour a fraction `t` of the way from `a` to `b`.
QColor mixColors(const QColor& a, const QColor& b, qreal t);

// A bundled image of a known format ("png", "jpg"), no larger than `fit` when one is given
// (decoded at that size: a JPEG is decoded at a fraction of its size directly). Read without
// guessing the format: a reader left to guess, or even told the format, loads every image
// plugin to ask it first. Where a smaller copy of the image is bundled (scripts/make-brand)
// and covers `fit`, the copy is drawn instead, from the plain pixels the build bundles
// (raw_image.h), with no decoder.
QPixmap bundledImage(const QString& path, const QByteArray& format, QSize fit = QSize());

// Width of `text` set in `style` on one line.
qreal textWidth(const QString& text, const TextStyle& style);

} // namespace ovra::ui
