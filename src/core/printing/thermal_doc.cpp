#include "core/printing/thermal_doc.h"

#include "core/printing/pdf_page_box.h"
#include "core/printing/qr_code.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

namespace ovra {

namespace {

// Device units per inch: fine enough that nothing is rounded visibly, points are exact.
constexpr int kResolution = 1200;
constexpr double kDu = kResolution / 72.0; // device units a point
constexpr double kMmPerPt = 25.4 / 72.0;
constexpr double kCellGap = 2; // points between the cells of a table line
constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

ThermalFonts loadThermalFonts(const QString& folder) {
    ThermalFonts fonts;
    fonts.regular = loadDocumentFont(folder + QStringLiteral("/Inter-Regular.ttf"));
    fonts.bold = loadDocumentFont(folder + QStringLiteral("/Inter-Bold.ttf"));
    // One family in two weights: the bold face comes with the bold weight.
    fonts.arabic = loadDocumentFont(folder + u'/' + QLatin1String(kArabicRegularFile));
    loadDocumentFont(folder + u'/' + QLatin1String(kArabicBoldFile));
    return fonts;
}

// ---- Measuring and painting ------------------------------------------------------------------

namespace {

struct Ctx {
    const QPaintDevice* device;
    double left;  // device units
    double width; // device units
    const ThermalFonts* fonts;
    double bodySize;      // points
    bool aliased = false; // letters drawn with hard edges, for pixels printed black or white

    QFont font(const ThermalDoc::Style& s) const {
        QFont f =
            documentFont(s.bold ? fonts->bold : fonts->regular, fonts->arabic, s.size, s.bold);
        if (aliased)
            f.setStyleStrategy(QFont::NoAntialias);
        if (s.letterSpacing != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
        return f;
    }
};

// A text laid out in lines of a given width. Lines break between words; a word alone wider than
// the width breaks anywhere unless `wrap` says otherwise. `formats` set parts of the text in
// other fonts.
class Para {
public:
    Para(const QString& text, const QFont& font, const QPaintDevice* device, Qt::Alignment align,
         double width, QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere,
         const QList<QTextLayout::FormatRange>& formats = {}) {
        QString t = text;
        t.replace(u'\n', QChar::LineSeparator);
        m_layout = std::make_unique<QTextLayout>(t, font, device);
        QTextOption option(align);
        option.setWrapMode(wrap);
        // The documents read left to right whatever script a line starts with: a line that
        // opens on an Arabic name keeps its order and its alignment.
        option.setTextDirection(Qt::LeftToRight);
        m_layout->setTextOption(option);
        m_layout->setFormats(formats);
        m_layout->setCacheEnabled(true);
        m_layout->beginLayout();
        double y = 0;
        for (QTextLine line = m_layout->createLine(); line.isValid();
             line = m_layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            m_natural = std::max(m_natural, line.naturalTextWidth());
        }
        m_layout->endLayout();
        m_height = y;
    }
    double height() const { return m_height; }
    // The widest line's width, which passes the layout width when a word alone is wider.
    double naturalWidth() const { return m_natural; }
    int lineCount() const { return m_layout->lineCount(); }
    QTextLine line(int i) const { return m_layout->lineAt(i); }
    void draw(QPainter& p, QPointF topLeft) const { m_layout->draw(&p, topLeft); }

private:
    std::unique_ptr<QTextLayout> m_layout;
    double m_height = 0;
    double m_natural = 0;
};

// Natural single-line width of a text.
double textWidth(const QString& text, const QFont& font, const QPaintDevice* device) {
    return Para(text, font, device, Qt::AlignLeft, 1e9).naturalWidth();
}

// The width of a text's widest word: the least width it takes without breaking inside a word.
double widestWord(const QString& text, const QFont& font, const QPaintDevice* device) {
    return Para(text, font, device, Qt::AlignLeft, 1, QTextOption::WordWrap).naturalWidth();
}

} // namespace

struct ThermalDoc::Block {
    virtual ~Block() = default;
    // Lays the block out at the context's width; returns its height in device units. The
    // layout is kept for paint() until release().
    virtual double measure(const Ctx& ctx) = 0;
    virtual void paint(QPainter& p, const Ctx& ctx, double top) const = 0;
    // Lets the layout go: a long roll keeps no more than the blocks being painted.
    virtual void release() {}
};

namespace {

using Style = ThermalDoc::Style;
using Block = ThermalDoc::Block;

struct SpaceBlock final : Block {
    double pt;
    explicit SpaceBlock(double h)
        : pt(h) {}
    double measure(const Ctx&) override { return pt * kDu; }
    void paint(QPainter&, const Ctx&, double) const override {}
};

struct TextBlock final : Block {
    QString text;
    Style style;
    Qt::Alignment align;
    std::unique_ptr<Para> para;
    TextBlock(QString t, Style s, Qt::Alignment a)
        : text(std::move(t))
        , style(s)
        , align(a) {}
    double measure(const Ctx& ctx) override {
        // Lines at the text's own size, broken between words only. A line that is still too
        // wide holds one word (a long town name in a headline): that word alone is set smaller,
        // never below the body size, and broken inside only if it does not fit even then.
        const QFont font = ctx.font(style);
        auto probe =
            std::make_unique<Para>(text, font, ctx.device, align, ctx.width, QTextOption::WordWrap);
        QList<QTextLayout::FormatRange> smaller;
        const double floor = std::min(style.size, ctx.bodySize);
        for (int i = 0; i < probe->lineCount(); ++i) {
            const QTextLine line = probe->line(i);
            if (line.naturalTextWidth() <= ctx.width)
                continue;
            const QString word = text.mid(line.textStart(), line.textLength()).trimmed();
            Style fitted = style;
            // Letter spacing does not scale with the size: a few rounds settle it.
            for (int round = 0; round < 4 && fitted.size > floor; ++round) {
                const double w = textWidth(word, ctx.font(fitted), ctx.device);
                if (w <= ctx.width)
                    break;
                fitted.size = std::max(floor, fitted.size * ctx.width / w * 0.999);
            }
            QTextLayout::FormatRange range;
            range.start = line.textStart();
            range.length = line.textLength();
            range.format.setFont(ctx.font(fitted));
            smaller.append(range);
        }
        // Every word fits: the lines are final as they stand.
        para = smaller.isEmpty()
                   ? std::move(probe)
                   : std::make_unique<Para>(text, font, ctx.device, align, ctx.width,
                                            QTextOption::WrapAtWordBoundaryOrAnywhere, smaller);
        return para->height();
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        para->draw(p, QPointF(ctx.left, top));
    }
    void release() override { para.reset(); }
};

struct BandBlock final : Block {
    QString text;
    Style style;
    double padding, rule;
    std::unique_ptr<Para> para;
    BandBlock(QString t, Style s, double pad, double r)
        : text(std::move(t))
        , style(s)
        , padding(pad)
        , rule(r) {}
    double measure(const Ctx& ctx) override {
        para =
            std::make_unique<Para>(text, ctx.font(style), ctx.device, Qt::AlignHCenter, ctx.width);
        return (2 * rule + 2 * padding) * kDu + para->height();
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double r = rule * kDu;
        const double h = 2 * r + 2 * padding * kDu + para->height();
        p.fillRect(QRectF(ctx.left, top, ctx.width, r), Qt::black);
        p.fillRect(QRectF(ctx.left, top + h - r, ctx.width, r), Qt::black);
        para->draw(p, QPointF(ctx.left, top + r + padding * kDu));
    }
    void release() override { para.reset(); }
};

struct RowBlock final : Block {
    QString label, value;
    Style labelStyle, valueStyle;
    double labelWidth, padding;
    std::unique_ptr<Para> l, v;
    RowBlock(QString lt, Style ls, QString vt, Style vs, double lw, double pad)
        : label(std::move(lt))
        , value(std::move(vt))
        , labelStyle(ls)
        , valueStyle(vs)
        , labelWidth(lw)
        , padding(pad) {}
    double measure(const Ctx& ctx) override {
        const double lw = labelWidth * kDu;
        l = std::make_unique<Para>(label, ctx.font(labelStyle), ctx.device, Qt::AlignLeft, lw);
        v = std::make_unique<Para>(value, ctx.font(valueStyle), ctx.device, Qt::AlignLeft,
                                   ctx.width - lw);
        return std::max(l->height(), v->height()) + 2 * padding * kDu;
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double y = top + padding * kDu;
        l->draw(p, QPointF(ctx.left, y));
        v->draw(p, QPointF(ctx.left + labelWidth * kDu, y));
    }
    void release() override {
        l.reset();
        v.reset();
    }
};

struct ValueLineBlock final : Block {
    QString label, value;
    Style labelStyle, valueStyle;
    double padding;
    std::unique_ptr<Para> l, v;
    double valueWidth = 0, height = 0;
    ValueLineBlock(QString lt, Style ls, QString vt, Style vs, double pad)
        : label(std::move(lt))
        , value(std::move(vt))
        , labelStyle(ls)
        , valueStyle(vs)
        , padding(pad) {}
    double measure(const Ctx& ctx) override {
        const QFont vf = ctx.font(valueStyle);
        valueWidth = std::min(ctx.width, textWidth(value, vf, ctx.device));
        v = std::make_unique<Para>(value, vf, ctx.device, Qt::AlignRight, valueWidth);
        l = std::make_unique<Para>(label, ctx.font(labelStyle), ctx.device, Qt::AlignLeft,
                                   std::max(1.0, ctx.width - valueWidth));
        height = std::max(l->height(), v->height());
        return height + 2 * padding * kDu;
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double y = top + padding * kDu;
        l->draw(p, QPointF(ctx.left, y + (height - l->height()) / 2));
        v->draw(p, QPointF(ctx.left + ctx.width - valueWidth, y + (height - v->height()) / 2));
    }
    void release() override {
        l.reset();
        v.reset();
    }
};

struct TableLineBlock final : Block {
    QList<ThermalDoc::Cell> cells;
    Style style;
    double padding;
    // Of the columns, device units, shared by the lines of a table (set by layOutTables).
    std::vector<double> widths;
    std::vector<std::unique_ptr<Para>> paras;
    std::vector<double> xs;
    double height = 0;
    TableLineBlock(QList<ThermalDoc::Cell> c, Style s, double pad)
        : cells(std::move(c))
        , style(s)
        , padding(pad) {}
    bool sameColumns(const TableLineBlock& other) const {
        if (other.cells.size() != cells.size())
            return false;
        for (qsizetype i = 0; i < cells.size(); ++i)
            if (other.cells[i].flex != cells[i].flex)
                return false;
        return true;
    }
    // Room a cell's text leaves for the gap that keeps it from running into the next cell.
    double gap(qsizetype i) const { return i == cells.size() - 1 ? 0 : kCellGap * kDu; }
    double measure(const Ctx& ctx) override {
        paras.clear();
        xs.clear();
        height = 0;
        double x = 0;
        const QFont f = ctx.font(style);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const double w = widths[size_t(i)];
            const bool right = cells.size() >= 3 && i == cells.size() - 1;
            paras.push_back(std::make_unique<Para>(cells[i].text, f, ctx.device,
                                                   right ? Qt::AlignRight : Qt::AlignLeft,
                                                   std::max(1.0, w - gap(i))));
            xs.push_back(x);
            height = std::max(height, paras.back()->height());
            x += w;
        }
        return height + 2 * padding * kDu;
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double y = top + padding * kDu;
        for (size_t i = 0; i < paras.size(); ++i)
            paras[i]->draw(p, QPointF(ctx.left + xs[i], y + (height - paras[i]->height()) / 2));
    }
    void release() override {
        paras.clear();
        xs.clear();
    }
};

// The column widths of a table: the shares of the weights, except that a column whose longest
// word does not fit its share takes what it needs from the columns with room to spare. When
// the longest words cannot all fit, each column gets the width in proportion to its own.
void layOutColumns(const std::vector<TableLineBlock*>& lines, const Ctx& ctx) {
    const TableLineBlock& first = *lines.front();
    const auto n = size_t(first.cells.size());
    int total = 0;
    for (const auto& c : first.cells)
        total += c.flex;
    std::vector<double> share(n), need(n, 0);
    for (size_t j = 0; j < n; ++j)
        share[j] = ctx.width * first.cells[qsizetype(j)].flex / std::max(total, 1);
    for (const TableLineBlock* line : lines) {
        const QFont f = ctx.font(line->style);
        for (size_t j = 0; j < n; ++j)
            need[j] = std::max(need[j], widestWord(line->cells[qsizetype(j)].text, f, ctx.device) +
                                            line->gap(qsizetype(j)));
    }
    double deficit = 0, spare = 0, needed = 0;
    for (size_t j = 0; j < n; ++j) {
        deficit += std::max(0.0, need[j] - share[j]);
        spare += std::max(0.0, share[j] - need[j]);
        needed += need[j];
    }
    std::vector<double> widths = share;
    if (deficit > 0 && deficit <= spare) {
        for (size_t j = 0; j < n; ++j)
            widths[j] =
                need[j] >= share[j] ? need[j] : share[j] - (share[j] - need[j]) * deficit / spare;
    } else if (deficit > 0) {
        for (size_t j = 0; j < n; ++j)
            widths[j] = ctx.width * need[j] / needed;
    }
    for (TableLineBlock* line : lines)
        line->widths = widths;
}

// Consecutive table lines with the same weights make one table.
void layOutTables(const std::vector<std::unique_ptr<Block>>& blocks, const Ctx& ctx) {
    std::vector<TableLineBlock*> table;
    const auto close = [&] {
        if (!table.empty())
            layOutColumns(table, ctx);
        table.clear();
    };
    for (const auto& block : blocks) {
        auto* line = dynamic_cast<TableLineBlock*>(block.get());
        if (!line || (!table.empty() && !table.front()->sameColumns(*line)))
            close();
        if (line)
            table.push_back(line);
    }
    close();
}

struct SidesBlock final : Block {
    QString left, right;
    Style style;
    std::unique_ptr<Para> l, r;
    SidesBlock(QString a, QString b, Style s)
        : left(std::move(a))
        , right(std::move(b))
        , style(s) {}
    double measure(const Ctx& ctx) override {
        const QFont f = ctx.font(style);
        l = std::make_unique<Para>(left, f, ctx.device, Qt::AlignLeft, ctx.width / 2);
        r = std::make_unique<Para>(right, f, ctx.device, Qt::AlignRight, ctx.width / 2);
        return std::max(l->height(), r->height());
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        l->draw(p, QPointF(ctx.left, top));
        r->draw(p, QPointF(ctx.left + ctx.width / 2, top));
    }
    void release() override {
        l.reset();
        r.reset();
    }
};

struct BoxBlock final : Block {
    QString text;
    Style style;
    double border, padding;
    std::unique_ptr<Para> para;
    BoxBlock(QString t, Style s, double b, double pad)
        : text(std::move(t))
        , style(s)
        , border(b)
        , padding(pad) {}
    double measure(const Ctx& ctx) override {
        const double inset = (border + padding) * kDu;
        para = std::make_unique<Para>(text, ctx.font(style), ctx.device, Qt::AlignHCenter,
                                      ctx.width - 2 * inset);
        return para->height() + 2 * inset;
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double b = border * kDu;
        const double inset = (border + padding) * kDu;
        const double h = para->height() + 2 * inset;
        QPainterPath frame;
        frame.setFillRule(Qt::OddEvenFill);
        frame.addRect(QRectF(ctx.left, top, ctx.width, h));
        frame.addRect(QRectF(ctx.left + b, top + b, ctx.width - 2 * b, h - 2 * b));
        p.fillPath(frame, Qt::black);
        para->draw(p, QPointF(ctx.left + inset, top + inset));
    }
    void release() override { para.reset(); }
};

struct RuleBlock final : Block {
    double pt, thickness;
    RuleBlock(double h, double t)
        : pt(h)
        , thickness(t) {}
    double measure(const Ctx&) override { return pt * kDu; }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double t = thickness * kDu;
        p.fillRect(QRectF(ctx.left, top + (pt * kDu - t) / 2, ctx.width, t), Qt::black);
    }
};

struct QrBlock final : Block {
    QList<QRectF> runs; // in a unit square
    double size;
    QrBlock(const QString& payload, double s)
        : runs(qrModuleRuns(payload))
        , size(s) {}
    double measure(const Ctx&) override { return size * kDu; }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double s = size * kDu;
        QTransform t;
        t.translate(ctx.left + (ctx.width - s) / 2, top);
        t.scale(s, s);
        if (ctx.aliased) {
            // Hard-edged rectangles land on whole pixels, neighbours sharing their edges: as
            // seamless as one path, and far cheaper to fill than it.
            for (const QRectF& run : runs)
                p.fillRect(t.mapRect(run), Qt::black);
            return;
        }
        // One path on paper, so a viewer's smoothing leaves no seams between the modules.
        QPainterPath modules;
        modules.setFillRule(Qt::WindingFill);
        for (const QRectF& run : runs)
            modules.addRect(t.mapRect(run));
        p.fillPath(modules, Qt::black);
    }
};

} // namespace

// ---- The document ------------------------------------------------------------------------------

ThermalDoc::ThermalDoc(PageFormat format, ThermalFonts fonts, double bodySize)
    : m_format(format)
    , m_fonts(std::move(fonts))
    , m_bodySize(bodySize) {}
ThermalDoc::~ThermalDoc() = default;
ThermalDoc::ThermalDoc(ThermalDoc&&) noexcept = default;

double ThermalDoc::width() const {
    return m_format.widthPt - 2 * m_format.marginPt;
}

void ThermalDoc::text(const QString& text, Style style, Qt::Alignment align) {
    m_blocks.push_back(std::make_unique<TextBlock>(text, style, align));
}
void ThermalDoc::space(double height) {
    m_blocks.push_back(std::make_unique<SpaceBlock>(height));
}
void ThermalDoc::band(const QString& text, Style style, double padding, double rule) {
    m_blocks.push_back(std::make_unique<BandBlock>(text, style, padding, rule));
}
void ThermalDoc::row(const QString& label, Style labelStyle, const QString& value, Style valueStyle,
                     double labelWidth, double padding) {
    m_blocks.push_back(
        std::make_unique<RowBlock>(label, labelStyle, value, valueStyle, labelWidth, padding));
}
void ThermalDoc::valueLine(const QString& label, Style labelStyle, const QString& value,
                           Style valueStyle, double padding) {
    m_blocks.push_back(
        std::make_unique<ValueLineBlock>(label, labelStyle, value, valueStyle, padding));
}
void ThermalDoc::tableLine(const QList<Cell>& cells, Style style, double padding) {
    m_blocks.push_back(std::make_unique<TableLineBlock>(cells, style, padding));
}
void ThermalDoc::sides(const QString& left, const QString& right, Style style) {
    m_blocks.push_back(std::make_unique<SidesBlock>(left, right, style));
}
void ThermalDoc::box(const QString& text, Style style, double border, double padding) {
    m_blocks.push_back(std::make_unique<BoxBlock>(text, style, border, padding));
}
void ThermalDoc::rule(double height, double thickness) {
    m_blocks.push_back(std::make_unique<RuleBlock>(height, thickness));
}
void ThermalDoc::qr(const QString& payload, double size) {
    m_blocks.push_back(std::make_unique<QrBlock>(payload, size));
}

// The blocks measured on a device: each one's height, and the page's.
struct ThermalDoc::Layout {
    Ctx ctx;
    std::vector<double> heights; // device units
    double heightPt = 0;
};

namespace {

// What the pages painted to pixels are laid out on: the PDF's resolution, so that lines break
// and blocks stand as in the PDF.
const QPaintDevice* rasterDevice() {
    static const QImage device = [] {
        QImage i(1, 1, QImage::Format_Mono);
        const int dpm = int(std::lround(kResolution / 0.0254));
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return &device;
}

} // namespace

ThermalDoc::Layout ThermalDoc::layOut(const QPaintDevice* device) const {
    Layout out;
    // Pixels printed black or white get letters with hard edges.
    const bool aliased = device == rasterDevice();
    out.ctx = Ctx{device, m_format.marginPt * kDu, width() * kDu, &m_fonts, m_bodySize, aliased};
    layOutTables(m_blocks, out.ctx);
    out.heights.reserve(m_blocks.size());
    double content = 0;
    for (const auto& block : m_blocks) {
        out.heights.push_back(block->measure(out.ctx));
        block->release();
        content += out.heights.back();
    }
    // A whole number of points: the page boxes keep their height exactly.
    out.heightPt = std::ceil(content / kDu + 2 * m_format.marginPt);
    return out;
}

void ThermalDoc::paint(QPainter& painter, const Layout& layout, double from, double to) const {
    painter.setPen(Qt::black);
    double y = m_format.marginPt * kDu;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const double bottom = y + layout.heights[i];
        if (bottom >= from && y <= to) {
            // Laid out again as it was measured, painted, let go.
            Block& block = *m_blocks[i];
            block.measure(layout.ctx);
            block.paint(painter, layout.ctx, y);
            block.release();
        }
        y = bottom;
    }
}

QByteArray ThermalDoc::toPdf() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QString());
    writer.setTitle(QString());

    const Layout layout = layOut(&writer);
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(m_format.widthPt * kMmPerPt, layout.heightPt * kMmPerPt),
                              QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                    QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    paint(painter, layout, -kInfinity, kInfinity);
    painter.end();
    return withExactPageBoxes(bytes, {QSizeF(m_format.widthPt, layout.heightPt)});
}

void ThermalDoc::paintBands(double dpi, int bandRows, const BandSink& take) const {
    const Layout layout = layOut(rasterDevice());
    const int width = int(std::lround(m_format.widthPt * dpi / 72.0));
    const int height = int(std::lround(layout.heightPt * dpi / 72.0));
    if (width < 1 || height < 1)
        return;
    const double scale = dpi / kResolution;
    // One band's pixels, painted again for each band: a page's worth of fresh memory costs
    // more than painting it.
    QImage band(width, std::clamp(bandRows, 1, height), QImage::Format_RGBA8888_Premultiplied);
    for (int top = 0; top < height; top += band.height()) {
        const int rows = std::min(band.height(), height - top);
        band.fill(Qt::white);
        QPainter painter(&band);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.translate(0, -top);
        painter.scale(scale, scale);
        // A point of slack each side for what a block draws past its box (a glyph's overhang).
        paint(painter, layout, top / scale - kDu, (top + rows) / scale + kDu);
        painter.end();
        take(band, top, rows, height);
    }
}

QImage ThermalDoc::toImage(double dpi) const {
    QImage page;
    paintBands(dpi, std::numeric_limits<int>::max(),
               [&](const QImage& band, int, int, int) { page = band; });
    return page;
}

} // namespace ovra
