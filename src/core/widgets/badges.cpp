/*
 * Measures and paints small marks: a badge, a chip, a fill bar, a label-value row and the brand
 * tile. Badge and chip keep their geometry in static functions that sizeHint() and paintEvent()
 * share with outside painters, so the paddings used for measuring must match those used for
 * drawing. Their setters call updateGeometry() as well as update(), because the size follows the
 * text; the bar's setters only repaint. The brand tile computes everything from one size and
 * caches its scaled emblem.
 */
#include "core/widgets/badges.h"

#include "core/theme/paint.h"
#include "core/widgets/card_shadow.h"
#include "core/widgets/rich_label.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

namespace ovra::ui {

namespace {

// The third value is the line height; boxHeight() repeats its 18, so the two must change together.
TextStyle badgeStyle(const QColor& c) {
    return TextStyle{12, 500, 18, 0, c, false};
}
constexpr qreal kBadgePadL = 8;
constexpr qreal kBadgePadR = 10;
constexpr qreal kBadgePadV = 2;
constexpr qreal kDot = 6;

} // namespace

// ---------------------------------------------------------------------------------------

StatusBadge::StatusBadge(const QString& label, Tone tone, bool dot, QWidget* parent)
    : ThemedWidget(parent)
    , m_label(label)
    , m_tone(tone)
    , m_dot(dot) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::set(const QString& label, Tone tone, bool dot) {
    m_label = label;
    m_tone = tone;
    m_dot = dot;
    updateGeometry();
    update();
}

QSizeF StatusBadge::measure(const QString& label, bool dot) {
    return QSizeF(widthAround(textWidth(label, labelStyle()), dot), boxHeight());
}

// The colour is a placeholder, as the width does not depend on it; paint() uses the tone's
// foreground instead.
TextStyle StatusBadge::labelStyle() {
    return badgeStyle(Qt::black);
}

qreal StatusBadge::widthAround(qreal labelWidth, bool dot) {
    // The 6 is the gap after the dot. A label 40 wide gives 8 + 12 + 40 + 10 = 70 with a dot and
    // 58 without; paint() advances by the same amounts.
    return kBadgePadL + (dot ? kDot + 6 : 0) + labelWidth + kBadgePadR;
}

qreal StatusBadge::boxHeight() {
    return 18 + 2 * kBadgePadV;
}

QSize StatusBadge::sizeHint() const {
    const QSizeF s = measure(m_label, m_dot);
    // Rounded up, since a width cut to a whole number could leave the label less room than it
    // measured.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void StatusBadge::paint(QPainter& p, const QRectF& box, const QString& label, Tone tone, bool dot,
                        const AppColors& c) {
    const QColor fg = ToneColors::fg(c, tone);
    drawRoundedBox(p, box, box.height() / 2, ToneColors::bg(c, tone), ToneColors::line(c, tone), 1);
    qreal x = box.left() + kBadgePadL;
    if (dot) {
        // The painter may belong to a caller that goes on drawing, so the pen, brush and hint are
        // put back.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fg);
        p.drawEllipse(QRectF(x, box.center().y() - kDot / 2, kDot, kDot));
        p.restore();
        x += kDot + 6;
    }
    // One unit of slack past the right padding absorbs rounding: in a 70-wide box with a dot, x is
    // 20 and the label gets 70 - 10 - 20 + 1 = 41 for its 40.
    drawTextLine(p, QRectF(x, box.top(), box.right() - kBadgePadR - x + 1, box.height()), label,
                 badgeStyle(fg));
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSize s = sizeHint();
    // Keeps the natural height, centred, when a layout makes the widget taller; a narrower widget
    // shrinks the pill rather than cutting off its right end.
    const QRectF box(0, (height() - s.height()) / 2.0, std::min(width(), s.width()), s.height());
    paint(p, box, m_label, m_tone, m_dot, AppContext(this).colors());
}

// ---------------------------------------------------------------------------------------

CodeChip::CodeChip(const QString& code, QWidget* parent)
    : ThemedWidget(parent)
    , m_code(code) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CodeChip::setCode(const QString& code) {
    m_code = code;
    updateGeometry();
    update();
}

QSizeF CodeChip::measure(const QString& code, const AppContext& ctx) {
    return QSizeF(widthAround(textWidth(code, codeStyle(ctx))), boxHeight(ctx));
}

TextStyle CodeChip::codeStyle(const AppContext& ctx) {
    return Tnum::tnum(
        ctx.text().labelSmall.withColor(ctx.colors().text).withWeight(600).withLetterSpacing(0.6));
}

qreal CodeChip::widthAround(qreal codeWidth) {
    // Eight on each side, the same inset paint() takes off the box before drawing the code.
    return 16 + codeWidth;
}

qreal CodeChip::boxHeight(const AppContext& ctx) {
    // Follows the theme's line height, so unlike the badge's height it needs a context.
    return 6 + codeStyle(ctx).lineHeight;
}

QSize CodeChip::sizeHint() const {
    const QSizeF s = measure(m_code, AppContext(this));
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void CodeChip::paint(QPainter& p, const QRectF& box, const QString& code, const AppContext& ctx) {
    drawRoundedBox(p, box, 6, ctx.colors().surfaceSubtle, ctx.colors().border, 1);
    drawTextLine(p, box.adjusted(8, 0, -8, 0), code, codeStyle(ctx), Qt::AlignHCenter);
}

void CodeChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSize s = sizeHint();
    paint(p, QRectF(0, (height() - s.height()) / 2.0, std::min(width(), s.width()), s.height()),
          m_code, AppContext(this));
}

// ---------------------------------------------------------------------------------------

Meter::Meter(qreal value, qreal height, std::optional<Tone> tone, QWidget* parent)
    : ThemedWidget(parent)
    , m_value(value)
    , m_height(height)
    , m_tone(tone) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A widget's height is whole while the bar's may not be: 6.5 reserves 7, and paintEvent still
    // draws 6.5.
    setFixedHeight(int(std::ceil(height)));
}

void Meter::setValue(qreal value) {
    m_value = value;
    update();
}

void Meter::setTone(std::optional<Tone> tone) {
    m_tone = tone;
    update();
}

Tone Meter::toneFor(qreal value) {
    // Takes the raw value, so 1.2 is danger although the bar can show no more than full. NaN fails
    // both comparisons and gives brand.
    if (value >= 1)
        return Tone::danger;
    if (value >= 0.85)
        return Tone::warning;
    return Tone::brand;
}

Tone Meter::effectiveTone() const {
    return m_tone ? *m_tone : toneFor(m_value);
}

QColor Meter::fillColor() const {
    const AppColors& c = AppContext(this).colors();
    const Tone t = effectiveTone();
    // Brand fills with the palette's plain brand colour; the other tones use their foreground
    // colour.
    return t == Tone::brand ? c.brand : ToneColors::fg(c, t);
}

qreal Meter::fillRatio() const {
    // NaN is caught first because std::clamp would return it unchanged, and it would then reach
    // the width in paintEvent.
    return std::isnan(m_value) ? 0 : std::clamp<qreal>(m_value, 0, 1);
}

QSize Meter::sizeHint() const {
    return QSize(120, int(std::ceil(m_height)));
}

void Meter::paintEvent(QPaintEvent*) {
    const AppColors& c = AppContext(this).colors();
    QPainter p(this);
    const QRectF track(0, 0, width(), m_height);
    drawRoundedBox(p, track, m_height / 2, c.surfaceMuted);
    const qreal w = track.width() * fillRatio();
    // The radius is limited to half the fill's width, so a short fill stays well formed: a track
    // 120 wide at 0.02 fills 2.4 and is rounded by 1.2, not by 3. An empty fill is not drawn.
    if (w > 0)
        drawRoundedBox(p, QRectF(0, 0, w, m_height), std::min(m_height / 2, w / 2), fillColor());
}

// ---------------------------------------------------------------------------------------

KeyValue::KeyValue(const QString& label, const QString& value, int labelWidth, QWidget* parent)
    : ThemedWidget(parent)
    , m_label(new RichLabel(label, TextLook(TextRole::bodyMedium).color(&AppColors::textMuted)))
    , m_value(new RichLabel(value, TextLook(TextRole::bodyMedium).weight(500))) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, space::sm, 0, space::sm);
    row->setSpacing(0);
    // A fixed label width lines up the values of rows stacked with the same width; the value takes
    // the remaining room.
    m_label->setFixedWidth(labelWidth);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(m_value, 1, Qt::AlignTop);
}

void KeyValue::setValue(const QString& value) {
    m_value->setText(value);
}

// ---------------------------------------------------------------------------------------

BrandMark::BrandMark(qreal size, bool withWord, const QString& caption, QWidget* parent)
    : ThemedWidget(parent)
    , m_size(size)
    , m_withWord(withWord)
    , m_caption(caption) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // tileRect() reads the size, word flag and caption, which the initialisers have already set
    // and nothing changes later. The 0.28 radius must match the tile path in paintEvent.
    CardShadow::attach(this, 0.28 * size, tileRect());
}

QSizeF BrandMark::wordBlock() const {
    if (!m_withWord)
        return {};
    // These proportions are repeated in paintEvent and must stay equal there. At size 40 the
    // word's line is 22 and the caption's 17.28, so the block is 39.28 high, just under the tile.
    const TextStyle word{0.5 * m_size, 700, 0.5 * m_size * 1.1, -0.3, Qt::black, false};
    qreal w = textWidth(QStringLiteral("OVRA"), word);
    qreal h = word.lineHeight;
    if (!m_caption.isEmpty()) {
        const TextStyle cap{0.36 * m_size, 400, 0.36 * m_size * 1.2, 0, Qt::black, false};
        w = std::max(w, textWidth(m_caption, cap));
        h += cap.lineHeight;
    }
    return QSizeF(w, h);
}

QRect BrandMark::tileRect() const {
    const QSizeF word = wordBlock();
    const qreal h = std::max(m_size, word.height());
    const int s = int(std::round(m_size));
    // Centres the tile against the taller of tile and text, using the same height as sizeHint().
    return QRect(0, int(std::round((h - m_size) / 2)), s, s);
}

QSize BrandMark::sizeHint() const {
    const QSizeF word = wordBlock();
    // The 0.32 gap is counted only with the word: at size 40 the width is 40 + 12.8 + the text
    // block.
    const qreal w = m_size + (m_withWord ? 0.32 * m_size + word.width() : 0);
    return QSize(int(std::ceil(w)), int(std::ceil(std::max(m_size, word.height()))));
}

void BrandMark::paintEvent(QPaintEvent*) {
    const AppColors& c = AppContext(this).colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(tileRect());
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, fixed::brandGradientStart());
    g.setColorAt(1, fixed::brandGradientEnd());
    QPainterPath path;
    path.addRoundedRect(tile, 0.28 * m_size, 0.28 * m_size);
    p.fillPath(path, g);
    const qreal inset = 0.1 * m_size;
    const QRectF art = tile.adjusted(inset, inset, -inset, -inset);
    const qreal dpr = devicePixelRatioF();
    // The emblem is wanted in device pixels: at size 40 the inset leaves 32, so a ratio of 2 asks
    // for 64. Moving to a screen with another ratio changes this size and renews the cache.
    const QSize want = (art.size() * dpr).toSize();
    if (m_scaledFor != want) {
        // Decoded for each new size rather than kept whole (a megabyte) for the process's life.
        m_scaled = bundledImage(QStringLiteral(":/assets/brand/ovra_emblem.png"), "png", want)
                       .scaled(want, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(dpr);
        m_scaledFor = want;
    }
    // Keeping the aspect ratio can leave one side shorter than asked, so the emblem is centred by
    // its real size in logical units.
    const QSizeF drawn = m_scaled.deviceIndependentSize();
    p.drawPixmap(
        QPointF(art.center().x() - drawn.width() / 2, art.center().y() - drawn.height() / 2),
        m_scaled);
    if (!m_withWord)
        return;
    const QSizeF word = wordBlock();
    const qreal x = tile.right() + 0.32 * m_size;
    qreal y = (height() - word.height()) / 2;
    const TextStyle wordStyle{0.5 * m_size, 700, 0.5 * m_size * 1.1, -0.3, c.text, false};
    drawTextLine(p, QRectF(x, y, width() - x, wordStyle.lineHeight), QStringLiteral("OVRA"),
                 wordStyle);
    // The caption's line starts where the word's line ends, matching the heights added up in
    // wordBlock().
    y += wordStyle.lineHeight;
    if (!m_caption.isEmpty()) {
        const TextStyle cap{0.36 * m_size, 400, 0.36 * m_size * 1.2, 0, c.textMuted, false};
        drawTextLine(p, QRectF(x, y, width() - x, cap.lineHeight), m_caption, cap);
    }
}

} // namespace ovra::ui
