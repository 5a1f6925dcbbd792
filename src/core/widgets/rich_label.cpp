/*
 * Lays a text out into lines for a given width and paints them with the line height of the
 * resolved style. Sizes and painting rest on ensureStyle, which resolves colours, font and metrics
 * for the context key in force, and on layoutFor, which breaks or elides the text. Their results
 * are caches that const methods fill on demand; a changed text, look, line limit or theme empties
 * them. Scaled-down text is instead painted as one flattened line under a painter transform.
 */
#include "core/widgets/rich_label.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace ovra::ui {

RichLabel::RichLabel(const QString& text, TextLook look, QWidget* parent)
    : ThemedWidget(parent)
    , m_text(text)
    , m_look(look) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void RichLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    invalidate();
}

void RichLabel::setLook(const TextLook& look) {
    if (look == m_look)
        return;
    m_look = look;
    // The key follows the context, not the look, so without this reset ensureStyle would keep the
    // old look's style.
    m_styleKey = -1;
    invalidate();
}

void RichLabel::setMaxLines(int lines) {
    if (lines == m_maxLines)
        return;
    m_maxLines = std::max(0, lines);
    invalidate();
}

void RichLabel::setScaleDown(bool on) {
    if (on == m_scaleDown)
        return;
    m_scaleDown = on;
    invalidate();
}

void RichLabel::setAlignment(Qt::Alignment align) {
    // Alignment only shifts lines while painting, so the cached layout stays valid and a repaint
    // is enough.
    m_align = align & Qt::AlignHorizontal_Mask;
    update();
}

void RichLabel::invalidate() {
    // Negative means not measured yet. The fresh Layout has width -1, which no widget width
    // equals, so the next layoutFor call rebuilds it.
    m_natural = -1;
    m_layout = Layout{};
    updateGeometry();
    update();
}

void RichLabel::themeChanged() {
    m_styleKey = -1;
    m_natural = -1;
    m_layout = Layout{};
}

void RichLabel::ensureStyle() const {
    const AppContext ctx(this);
    const int key = ctx.key();
    if (key == m_styleKey)
        return;
    m_styleKey = key;
    m_style = m_look.resolve(ctx.colors(), ctx.text());
    m_font = m_style.font();
    const QFontMetricsF fm(m_font);
    m_ascent = fm.ascent();
    m_descent = fm.descent();
    // Widths and line breaks were measured with the previous font, so they go together with it.
    m_natural = -1;
    m_layout = Layout{};
}

TextStyle RichLabel::style() const {
    ensureStyle();
    return m_style;
}

qreal RichLabel::naturalWidth() const {
    ensureStyle();
    if (m_natural < 0) {
        qreal w = 0;
        const QFontMetricsF fm(m_font);
        // The widest stretch between line breaks counts: "ab\nabcd" is as wide as "abcd".
        for (const QString& part : m_text.split(QLatin1Char('\n')))
            w = std::max(w, fm.horizontalAdvance(part));
        m_natural = w;
    }
    return m_natural;
}

// Keeps the layout of one width only. The returned reference is to that cache, so a call with
// another width overwrites what it refers to.
const RichLabel::Layout& RichLabel::layoutFor(qreal width) const {
    ensureStyle();
    if (m_layout.width == width)
        return m_layout;
    Layout out;
    out.width = width;
    const QFontMetricsF fm(m_font);
    const bool singleLine = m_maxLines == 1 || m_scaleDown;
    if (m_text.isEmpty()) {
        // An empty label keeps the height of one line.
    } else if (singleLine) {
        QString flat = m_text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (m_scaleDown || fm.horizontalAdvance(flat) <= width) {
            out.lines.push_back({flat, fm.horizontalAdvance(flat)});
        } else {
            const QString cut = fm.elidedText(flat, Qt::ElideRight, width);
            out.lines.push_back({cut, fm.horizontalAdvance(cut)});
            out.elided = true;
        }
    } else {
        // QTextLayout breaks lines at U+2028 only: a "\n" would be laid out as a glyph and
        // the lines around it joined. Same length, so the ranges still index `m_text`.
        QString laid = m_text;
        laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout tl(laid, m_font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        std::vector<std::pair<int, int>> ranges;
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid())
                break;
            // The width has to be set before the range is read, since it decides how much text the
            // line takes.
            line.setLineWidth(width);
            ranges.emplace_back(line.textStart(), line.textLength());
        }
        tl.endLayout();
        const int limit = m_maxLines > 0 ? m_maxLines : int(ranges.size());
        for (int i = 0; i < int(ranges.size()) && i < limit; ++i) {
            // The last allowed line takes all the remaining text, so that elidedText has the
            // overflow to cut. With 5 ranges and a limit of 2, i = 1 runs from the second range to
            // the end of the text.
            const bool last = i == limit - 1 && int(ranges.size()) > limit;
            QString part =
                last ? m_text.mid(ranges[i].first) : m_text.mid(ranges[i].first, ranges[i].second);
            if (last) {
                part.replace(QLatin1Char('\n'), QLatin1Char(' '));
                part = fm.elidedText(part.trimmed(), Qt::ElideRight, width);
                out.elided = true;
            } else {
                // A range includes its closing break and blanks; left in, they would widen the
                // line and shift it when centred or right-aligned.
                while (part.endsWith(QLatin1Char('\n')) || part.endsWith(QLatin1Char(' ')))
                    part.chop(1);
            }
            out.lines.push_back({part, fm.horizontalAdvance(part)});
        }
    }
    m_layout = std::move(out);
    return m_layout;
}

int RichLabel::lineCount(qreal width) const {
    // An empty text lays out no lines but counts as one, which gives heightForWidth its height.
    return std::max<int>(1, int(layoutFor(width).lines.size()));
}

bool RichLabel::isElided() const {
    return layoutFor(width()).elided;
}

QStringList RichLabel::shownLines() const {
    QStringList out;
    for (const Line& line : layoutFor(width()).lines)
        out.append(line.text);
    return out;
}

qreal RichLabel::fitScale() const {
    if (!m_scaleDown)
        return 1;
    const qreal natural = naturalWidth();
    // A text 200 wide in a label 100 wide gives 0.5; one that fits gives 1.
    return natural > width() && natural > 0 ? width() / natural : 1;
}

QSize RichLabel::sizeHint() const {
    ensureStyle();
    // No width is known here, so only explicit breaks count: "a\nb\nc" asks for 3 lines, or 2
    // under a limit of 2. Wrapping is left to heightForWidth.
    const int lines =
        m_maxLines == 1 || m_scaleDown ? 1 : std::max(1, int(m_text.count(QLatin1Char('\n'))) + 1);
    const int limited = m_maxLines > 0 ? std::min(lines, m_maxLines) : lines;
    return QSize(int(std::ceil(naturalWidth())), int(std::ceil(m_style.lineHeight * limited)));
}

QSize RichLabel::minimumSizeHint() const {
    ensureStyle();
    // Narrower than the text is allowed: it wraps, is cut or scales down.
    return QSize(0, int(std::ceil(m_style.lineHeight)));
}

bool RichLabel::hasHeightForWidth() const {
    return !(m_maxLines == 1 || m_scaleDown);
}

int RichLabel::heightForWidth(int width) const {
    ensureStyle();
    return int(std::ceil(m_style.lineHeight * lineCount(width)));
}

void RichLabel::paintEvent(QPaintEvent*) {
    ensureStyle();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_style.color);
    const qreal lh = m_style.lineHeight;
    // Centres the glyph box in the line: with line height 20, ascent 11 and descent 3, the
    // baseline lies at 3 + 11 = 14.
    const qreal baselineInLine = (lh - (m_ascent + m_descent)) / 2 + m_ascent;
    if (m_scaleDown) {
        const qreal s = fitScale();
        const qreal natural = naturalWidth();
        const qreal drawn = natural * s;
        qreal x = 0;
        if (m_align & Qt::AlignRight)
            x = width() - drawn;
        else if (m_align & Qt::AlignHCenter)
            x = (width() - drawn) / 2;
        const qreal top = (height() - lh * s) / 2;
        // Translating before scaling keeps x and top in widget pixels, while the baseline below is
        // in unscaled units and shrinks with the text.
        p.translate(x, top);
        p.scale(s, s);
        QString flat = m_text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.drawText(QPointF(0, baselineInLine), flat);
        return;
    }
    const Layout& l = layoutFor(width());
    qreal y = 0;
    for (const Line& line : l.lines) {
        qreal x = 0;
        if (m_align & Qt::AlignRight)
            x = width() - line.width;
        else if (m_align & Qt::AlignHCenter)
            x = (width() - line.width) / 2;
        p.drawText(QPointF(x, y + baselineInLine), line.text);
        y += lh;
    }
}

} // namespace ovra::ui
