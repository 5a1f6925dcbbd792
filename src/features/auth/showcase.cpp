/*
 * Paints the whole showcase in one paintEvent, from back to front: gradient panel, grid and glow,
 * then banner, headline and tagline going down from the top, and a card of sample departures fixed
 * to the bottom. A running `y` carries the height used by each upper block to the next one, and
 * the card is drawn only if enough height remains under them. The texts and figures are constants,
 * so the one state kept is the decoded banner. Geometry is in logical pixels; the device pixel
 * ratio matters only for decoding the banner and for the grid tile.
 */
#include "features/auth/showcase.h"

#include "core/theme/paint.h"

#include <algorithm>
#include <cmath>

#include <QBrush>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

using namespace Qt::StringLiterals;

namespace ovra::features {

namespace {

// Plain UTF-16 literals let the table be constexpr; paintEvent makes the QStrings. `taken` must
// stay between 0 and kSeats, or the bar would leave its track.
struct SampleRow {
    const char16_t* number;
    const char16_t* destination;
    const char16_t* route;
    int taken;
};

constexpr SampleRow kRows[] = {
    {u"07", u"Bouaké", u"Adjamé → Yamoussoukro → Bouaké", 58},
    {u"12", u"San-Pédro", u"Adjamé → Divo → San-Pédro", 41},
    {u"15", u"Korhogo", u"Adjamé → Bouaké → Korhogo", 27},
};
constexpr int kSeats = 63;

// One cell of the panel's grid at `dpr` device pixels per logical one: a line of one logical
// pixel along its left and top edges (their crossing gets both lines' ink).
QImage gridTile(qreal dpr) {
    // Whole device pixels, so the tile repeats without a seam: 40 at a ratio of 1, 50 at 1.25, 60
    // at 1.5.
    const int side = int(std::lround(40 * dpr));
    // The floor of 1 keeps the line from vanishing; a ratio of 1.25 gives 1 device pixel, 1.5
    // gives 2.
    const int line = std::max(1, int(std::lround(dpr)));
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    const QColor ink(255, 255, 255, 18);
    p.fillRect(0, 0, line, side, ink);
    p.fillRect(0, 0, side, line, ink);
    return tile;
}

} // namespace

Showcase::Showcase(QWidget* parent)
    : ui::ThemedWidget(parent)
    // Decoded no larger than it is drawn (380 wide at most, at the screen's pixel ratio).
    , m_banner(
          ui::bundledImage(u":/assets/brand/ovra_logo_banner.jpg"_s, "jpg",
                           QSize(380, 380) * std::max<qreal>(1, qGuiApp->devicePixelRatio()))) {
    setObjectName(u"showcase"_s);
    setMinimumSize(360, 520);
}

void Showcase::paintEvent(QPaintEvent*) {
    const ui::AppContext ctx(this);
    // Only the bars of the card read this palette. The other colours are fixed, so the panel and
    // its white card look the same in each theme.
    const ui::AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF panel = QRectF(rect()).adjusted(16, 16, -16, -16);
    QPainterPath shape;
    shape.addRoundedRect(panel, 24, 24);
    QLinearGradient diagonal(panel.topLeft(), panel.bottomRight());
    diagonal.setColorAt(0, ui::fixed::brandGradientStart());
    diagonal.setColorAt(1, ui::fixed::brandGradientEnd());
    p.fillPath(shape, diagonal);
    // A faint white grid, one tile brush over the panel: one span per row, where the lines
    // filled one by one gave the rasteriser a span per line and row.
    const qreal dpr = p.device()->devicePixelRatioF();
    QBrush grid(gridTile(dpr));
    // The scale applies first, then the shift: one tile pixel covers one device pixel, and the
    // first cell starts at the panel's corner instead of the widget's.
    grid.setTransform(QTransform::fromTranslate(panel.left(), panel.top()).scale(1 / dpr, 1 / dpr));
    // One pixel in from the top and left edges: the grid's first lines are 40 px in.
    QPainterPath gridArea;
    gridArea.addRoundedRect(panel.adjusted(1, 1, 0, 0), 24, 24);
    p.fillPath(gridArea, grid);
    // A warm glow near the top right, filled only where it is not transparent.
    const QPointF glowAt(panel.right() - 90, panel.top() + 80);
    constexpr qreal glowRadius = 220;
    QRadialGradient glow(glowAt, glowRadius);
    glow.setColorAt(0, QColor(255, 190, 120, 110));
    glow.setColorAt(1, QColor(255, 190, 120, 0));
    QPainterPath glowArea;
    glowArea.addRect(
        QRectF(glowAt - QPointF(glowRadius, glowRadius), QSizeF(2 * glowRadius, 2 * glowRadius))
            .intersected(panel));
    // The glow's centre is about 120 px from the top right corner and its radius is 220, so
    // without this intersection it would spill past the rounded corner.
    p.fillPath(glowArea.intersected(shape), glow);

    const qreal pad = 40;
    qreal y = panel.top() + pad;
    const qreal left = panel.left() + pad;
    const qreal inner = panel.width() - 2 * pad;
    // Without a banner `y` stays at the top padding and the headline moves up into its place.
    if (!m_banner.isNull()) {
        const qreal w = std::min<qreal>(380, inner);
        // The product is taken in qreal before the division, so the ratio is not cut to an
        // integer: a banner twice as wide as high, drawn 248 wide, is 124 high.
        const qreal h = w * m_banner.height() / m_banner.width();
        QPainterPath round;
        const QRectF box(left, y, w, h);
        round.addRoundedRect(box, 12, 12);
        // The rounded clip must end with the banner, or the texts and the card below would be
        // clipped to it too.
        p.save();
        p.setClipPath(round);
        p.drawPixmap(box, m_banner, m_banner.rect());
        p.restore();
        y += h + 32;
    }
    const ui::TextStyle headline =
        ctx.text().displaySmall.withColor(Qt::white).withWeight(600).withSize(34);
    ui::drawTextLine(p, QRectF(left, y, inner, 44), u"Toute la gare,"_s, headline);
    y += 44;
    ui::drawTextLine(p, QRectF(left, y, inner, 44), u"sur un seul écran."_s, headline);
    y += 56;
    QColor soft(255, 255, 255, 210);
    const ui::TextStyle tagline = ctx.text().bodyLarge.withColor(soft);
    QFont tf = tagline.font();
    p.setFont(tf);
    p.setPen(soft);
    // `y` is not moved past this box; the 64 in the card's test below stands for its 60 px and a
    // small gap.
    const QRectF tagBox(left, y, std::min<qreal>(inner, 460), 60);
    p.drawText(tagBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               u"Départs, billets, caisse et rapports en temps réel, pour chaque agent et "
               u"chaque gare."_s);

    // The sample departures card, at the bottom.
    const qreal rowH = 56;
    // 52 for the header, 56 for each of the three rows and 8 at the foot: 228 px.
    const qreal cardH = 52 + rowH * std::size(kRows) + 8;
    const QRectF card(left, panel.bottom() - pad - cardH, inner, cardH);
    // At the minimum height of 520 the card's top is 236. With no banner `y` is 156 and 220 fits;
    // a banner adds its height and 32, so the window must then be at least 536 px plus the
    // banner's height.
    if (card.top() < y + 64)
        return; // too short a window: the headline alone
    ui::drawRoundedBox(p, card, 16, Qt::white);
    const QColor ink = QColor(0x10, 0x18, 0x28);
    const QColor muted = QColor(0x66, 0x70, 0x85);
    const ui::TextStyle head = ctx.text().titleSmall.withColor(ink);
    ui::drawTextLine(p, QRectF(card.left() + 20, card.top() + 8, card.width() - 40, 40),
                     u"Départs à quai"_s, head);
    ui::drawTextLine(p, QRectF(card.left() + 20, card.top() + 8, card.width() - 40, 40),
                     u"Gare d’Adjamé"_s, ctx.text().bodySmall.withColor(muted), Qt::AlignRight);
    qreal ry = card.top() + 52;
    for (const SampleRow& r : kRows) {
        p.fillRect(QRectF(card.left() + 20, ry, card.width() - 40, 1), QColor(0xEA, 0xEC, 0xF0));
        // 12 above, 32 of chip and 12 below add up to rowH; a change to one of them needs the
        // others.
        const QRectF chip(card.left() + 20, ry + 12, 32, 32);
        ui::drawRoundedBox(p, chip, 8, QColor(0xF2, 0xF4, 0xF7));
        ui::drawTextLine(p, chip, QString::fromUtf16(r.number),
                         ui::Tnum::tnum(ctx.text().labelLarge).withColor(ink), Qt::AlignHCenter);
        const qreal tx = chip.right() + 12;
        // 110 is the 100 px column of figures and a gap of 10, so a long route cannot run under
        // them.
        const qreal tw = card.right() - 20 - tx - 110;
        ui::drawTextLine(p, QRectF(tx, ry + 8, tw, 20), QString::fromUtf16(r.destination),
                         ctx.text().labelLarge.withColor(ink).withWeight(600));
        ui::drawTextLine(p, QRectF(tx, ry + 28, tw, 18), QString::fromUtf16(r.route),
                         ctx.text().bodySmall.withColor(muted));
        const QRectF fig(card.right() - 20 - 100, ry + 8, 100, 20);
        ui::drawTextLine(p, fig, QString::number(r.taken) + u" / "_s + QString::number(kSeats),
                         ui::Tnum::tnum(ctx.text().labelMedium).withColor(ink), Qt::AlignRight);
        // 20 in and 80 wide, the track ends on the same right edge as the figures above it.
        const QRectF track(fig.left() + 20, ry + 34, 80, 4);
        ui::drawRoundedBox(p, track, 2, QColor(0xEA, 0xEC, 0xF0));
        const qreal share = qreal(r.taken) / kSeats;
        const QRectF fill(track.left(), track.top(), track.width() * share, track.height());
        // Above nine tenths the bar takes the warning colour: 58 of 63 is 0.92 and does, 41 of 63
        // is 0.65 and keeps the brand colour.
        ui::drawRoundedBox(p, fill, 2, share > 0.9 ? c.warningFg : c.brand);
        ry += rowH;
    }
}

} // namespace ovra::features
