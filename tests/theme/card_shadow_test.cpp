// The card shadow under an opaque card: what the card covers is left out of the shadow, and
// not one pixel of the picture changes for it.

#include "core/theme/paint.h"
#include "core/theme/theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace ovra;
using namespace ovra::ui;

namespace {

// The card on its background with its shadow, as a panel and its parent paint them.
QImage cardPicture(const QRect& card, qreal radius, const AppColors& c, bool opaqueCard) {
    QImage out(card.right() + 12, card.bottom() + 12, QImage::Format_ARGB32_Premultiplied);
    out.fill(c.bg);
    QPainter p(&out);
    drawCardShadow(p, QRectF(card), radius, opaqueCard);
    drawRoundedBox(p, QRectF(card), radius, c.surface, c.border, 1);
    return out;
}

TEST(CardShadow, UnderAnOpaqueCardThePictureIsTheSameWithoutWhatItCovers) {
    const AppColors themes[] = {buildTheme(Brightness::light, false).colors,
                                buildTheme(Brightness::dark, false).colors};
    // A figure card, the departures' panel, a small one with room for nothing inside, one
    // narrower than its corners and a square-cornered one.
    const struct {
        QRect card;
        qreal radius;
    } cases[] = {{QRect(8, 6, 290, 120), 12}, {QRect(5, 5, 1000, 300), 12},
                 {QRect(4, 4, 20, 20), 12},   {QRect(6, 3, 18, 90), 10},
                 {QRect(3, 7, 200, 40), 0},   {QRect(7, 4, 64, 64), 6}};
    for (const AppColors& c : themes)
        for (const auto& k : cases) {
            const QImage full = cardPicture(k.card, k.radius, c, false);
            const QImage lean = cardPicture(k.card, k.radius, c, true);
            ASSERT_EQ(full.size(), lean.size());
            qsizetype differing = 0;
            for (int y = 0; y < full.height(); ++y)
                for (int x = 0; x < full.width(); ++x)
                    differing += full.pixel(x, y) != lean.pixel(x, y);
            EXPECT_EQ(differing, 0) << k.card.width() << "x" << k.card.height() << " r" << k.radius
                                    << " on " << c.bg.name().toStdString();
            // The shadow is there at all: below the card the background is darker.
            const QPoint below(k.card.center().x(), k.card.bottom() + 2);
            EXPECT_NE(lean.pixel(below), c.bg.rgb()) << k.card.width() << "x" << k.card.height();
        }
}

} // namespace
