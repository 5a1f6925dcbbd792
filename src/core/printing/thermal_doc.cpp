#include "core/printing/thermal_doc.h"

#include "core/platform/fonts.h"
#include "core/printing/pdf_page_box.h"
#include "core/printing/qr_code.h"

#include <cmath>
#include <optional>

#include <QBuffer>
#include <QFontDatabase>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

namespace ovra {

namespace {

// Device units per inch: fine enough that nothing is rounded visibly, points are exact.
constexpr int kResolution = 1200;
constexpr double kDu = kResolution / 72.0; // device units a point
constexpr double kMmPerPt = 25.4 / 72.0;
constexpr double kCellGap = 2;      // points between the cells of a table line
constexpr double kSmallestSize = 6; // a text shrunk to fit stays readable

// Families of the font files loaded so far, by path; a file that failed is not listed.
QString loadFont(const QString& path) {
    static QHash<QString, QString> loaded;
    if (auto it = loaded.constFind(path); it != loaded.constEnd())
        return *it;
    // Registered from memory: the font stays usable whatever becomes of the file (a bundled
    // one is used in place).
    const QByteArray data = fontFileData(path);
    const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw FontLoadError("cannot load the font " + path.toStdString());
    loaded.insert(path, families.first());
    return families.first();
}

} // namespace

ThermalFonts loadThermalFonts(const QString& folder) {
    ThermalFonts fonts;
    fonts.regular = loadFont(folder + QStringLiteral("/Inter-Regular.ttf"));
    fonts.bold = loadFont(folder + QStringLiteral("/Inter-Bold.ttf"));
    return fonts;
}

// ---- Measuring and painting ------------------------------------------------------------------

namespace {

struct Ctx {
    const QPaintDevice* device;
    double left;  // device units
    double width; // device units
    const ThermalFonts* fonts;

    QFont font(const ThermalDoc::Style& s) const {
        QFont f(s.bold ? fonts->bold : fonts->regular);
        f.setWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setPointSizeF(s.size);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setStyleStrategy(QFont::PreferNoShaping);
        if (s.letterSpacing != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
        return f;
    }
};

// A text laid out in lines of a given width; long words break anywhere.
class Para {
public:
    Para(const QString& text, const QFont& font, const QPaintDevice* device, Qt::Alignment align,
         double width) {
        QString t = text;
        t.replace(u'\n', QChar::LineSeparator);
        m_layout = std::make_unique<QTextLayout>(t, font, device);
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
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
    double naturalWidth() const { return m_natural; }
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

} // namespace

struct ThermalDoc::Block {
    virtual ~Block() = default;
    // Lays the block out at the context's width; returns its height in device units.
    virtual double measure(const Ctx& ctx) = 0;
    virtual void paint(QPainter& p, const Ctx& ctx, double top) const = 0;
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
        // A word wider than the roll (a long town name in a headline) is not cut in two: the
        // line's size shrinks until that word fits.
        Style fitted = style;
        double widest = 0;
        for (const QString& word :
             text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widest = std::max(widest, textWidth(word, ctx.font(style), ctx.device));
        if (widest > ctx.width)
            fitted.size = std::max(kSmallestSize, style.size * ctx.width / widest * 0.99);
        para = std::make_unique<Para>(text, ctx.font(fitted), ctx.device, align, ctx.width);
        return para->height();
    }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        para->draw(p, QPointF(ctx.left, top));
    }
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
};

struct TableLineBlock final : Block {
    QList<ThermalDoc::Cell> cells;
    Style style;
    double padding;
    std::vector<std::unique_ptr<Para>> paras;
    std::vector<double> xs;
    double height = 0;
    TableLineBlock(QList<ThermalDoc::Cell> c, Style s, double pad)
        : cells(std::move(c))
        , style(s)
        , padding(pad) {}
    double measure(const Ctx& ctx) override {
        int total = 0;
        for (const auto& c : cells)
            total += c.flex;
        paras.clear();
        xs.clear();
        height = 0;
        double x = 0;
        const QFont f = ctx.font(style);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const double w = ctx.width * cells[i].flex / std::max(total, 1);
            const bool last = i == cells.size() - 1;
            const bool right = cells.size() >= 3 && last;
            // A wrapped cell must not run into the next one.
            const double textWidth = last ? w : std::max(1.0, w - kCellGap * kDu);
            paras.push_back(std::make_unique<Para>(
                cells[i].text, f, ctx.device, right ? Qt::AlignRight : Qt::AlignLeft, textWidth));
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
};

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
    QPainterPath modules; // in a unit square
    double size;
    QrBlock(const QString& payload, double s)
        : modules(qrModulePath(payload))
        , size(s) {}
    double measure(const Ctx&) override { return size * kDu; }
    void paint(QPainter& p, const Ctx& ctx, double top) const override {
        const double s = size * kDu;
        QTransform t;
        t.translate(ctx.left + (ctx.width - s) / 2, top);
        t.scale(s, s);
        p.fillPath(t.map(modules), Qt::black);
    }
};

} // namespace

// ---- The document ------------------------------------------------------------------------------

ThermalDoc::ThermalDoc(PageFormat format, ThermalFonts fonts)
    : m_format(format)
    , m_fonts(std::move(fonts)) {}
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

QByteArray ThermalDoc::toPdf() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QString());
    writer.setTitle(QString());

    const Ctx ctx{&writer, m_format.marginPt * kDu, width() * kDu, &m_fonts};
    std::vector<double> heights;
    heights.reserve(m_blocks.size());
    double content = 0;
    for (const auto& block : m_blocks) {
        heights.push_back(block->measure(ctx));
        content += heights.back();
    }
    // A whole number of points: the page boxes keep their height exactly.
    const double heightPt = std::ceil(content / kDu + 2 * m_format.marginPt);
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(m_format.widthPt * kMmPerPt, heightPt * kMmPerPt),
                              QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                    QPageLayout::Portrait, QMarginsF()));

    QPainter painter(&writer);
    painter.setPen(Qt::black);
    double y = m_format.marginPt * kDu;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        m_blocks[i]->paint(painter, ctx, y);
        y += heights[i];
    }
    painter.end();
    return withExactPageBoxes(bytes, {QSizeF(m_format.widthPt, heightPt)});
}

} // namespace ovra
