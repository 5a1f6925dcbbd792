#include "core/reports/report_pdf.h"

#include "core/format.h"
#include "core/printing/document_fonts.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QBuffer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSet>
#include <QTextLayout>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace ovra {

namespace {

// --- Resources -------------------------------------------------------------------------------

struct Resources {
    QString regular; // text family (regular and bold faces)
    QString tabular; // the same letters with tabular digits, for figures
    QString arabic;  // for the letters Inter lacks
    QImage banner;
};

// The assets, read once per run. A resource that fails is not kept, so the next build tries
// again.
class ResourceCache {
public:
    Resources get() {
        const auto font = [](const QString& file) {
            return loadDocumentFont(QStringLiteral(":/assets/fonts/") + file);
        };
        Resources res;
        res.regular = font(QStringLiteral("Inter-Regular.ttf"));
        font(QStringLiteral("Inter-Bold.ttf"));
        res.tabular = font(QStringLiteral("InterTnum-Regular.ttf"));
        font(QStringLiteral("InterTnum-Bold.ttf"));
        res.arabic = font(QLatin1String(kArabicRegularFile));
        font(QLatin1String(kArabicBoldFile));
        std::lock_guard lock(m_mutex);
        if (m_banner.isNull()) {
            QImage image(QStringLiteral(":/assets/brand/ovra_logo_banner.jpg"));
            if (image.isNull())
                throw std::runtime_error("report PDF: the banner image cannot be read");
            // 300 dpi at the first page's 46 pt: sharp in print, small in the file.
            m_banner = image.scaledToHeight(192, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
        }
        res.banner = m_banner;
        return res;
    }

private:
    std::mutex m_mutex;
    QImage m_banner;
};

Resources load() {
    static ResourceCache cache;
    return cache.get();
}

// --- Look ------------------------------------------------------------------------------------

const QColor kBrand(0x8E, 0x1C, 0x62);
const QColor kInk(0x11, 0x18, 0x27);
const QColor kGrey(0x6B, 0x72, 0x80);
const QColor kLine(0xE5, 0xE7, 0xEB);
const QColor kTint(0xF7, 0xED, 0xF3);
const QColor kAccent(0xDE, 0x97, 0x40);
const QColor kStripe(0xF9, 0xFA, 0xFB);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kDanger(0xB9, 0x1C, 0x1C);
const QColor kWarning(0xB4, 0x53, 0x09);
const QColor kSuccess(0x15, 0x80, 0x3D);
const QColor kAlertFill(0xFE, 0xF2, 0xF2);
const QColor kAlertBorder(0xFE, 0xCA, 0xCA);
const QColor kAlertTitle(0xB9, 0x1C, 0x1C);
const QColor kDotDanger(0xDC, 0x26, 0x26);
const QColor kDotWarning(0xD9, 0x77, 0x06);

constexpr int kMaxAlerts = 40;
constexpr double kCardWidth = 118;

bool numeric(CellKind kind) {
    return kind == CellKind::money || kind == CellKind::integer || kind == CellKind::pct;
}

// What a style remembers of the texts it measured and drew lately: table columns repeat their
// values (stations, prices, days), and a long table measures each text more than once. A text
// drawn a second time is shaped into glyphs then, and drawn from them afterwards: shaping is
// most of what drawing a text costs. Each part is bounded, so that it stays small.
struct TextCache {
    static constexpr qsizetype kKept = 4096;
    static constexpr qsizetype kGlyphsKept = 1024;
    struct Glyphs {
        QList<QGlyphRun> runs;
        double ascent = 0; // of the line the runs were laid on
    };
    QHash<QString, double> widths;
    QSet<QString> drawnOnce;
    QHash<QString, Glyphs> glyphs;
};

// A font with its metrics on the PDF device and its colour.
struct Style {
    QFont font;
    QColor color;
    double ascent = 0;
    double height = 0;
    std::shared_ptr<QFontMetricsF> metrics;
    QPaintDevice* device = nullptr;
    std::shared_ptr<TextCache> cache = std::make_shared<TextCache>();

    double width(const QString& s) const {
        if (const auto it = cache->widths.constFind(s); it != cache->widths.constEnd())
            return *it;
        if (cache->widths.size() >= TextCache::kKept)
            cache->widths.clear();
        const double w = metrics->horizontalAdvance(s);
        cache->widths.insert(s, w);
        return w;
    }

    // Draws `text` on one line whose top is at `top`, as drawText does.
    void draw(QPainter& p, const QString& text, double x, double top) const {
        p.setPen(color);
        auto it = cache->glyphs.constFind(text);
        if (it == cache->glyphs.constEnd() && cache->drawnOnce.remove(text)) {
            if (cache->glyphs.size() >= TextCache::kGlyphsKept)
                cache->glyphs.clear();
            it = cache->glyphs.insert(text, shaped(text));
        }
        if (it != cache->glyphs.constEnd()) {
            const QPointF origin(x, top + ascent - it->ascent);
            for (const QGlyphRun& run : it->runs)
                p.drawGlyphRun(origin, run);
            return;
        }
        if (cache->drawnOnce.size() >= TextCache::kKept)
            cache->drawnOnce.clear();
        cache->drawnOnce.insert(text);
        p.setFont(font);
        p.drawText(QPointF(x, top + ascent), text);
    }

private:
    TextCache::Glyphs shaped(const QString& text) const {
        QTextLayout layout(text, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        return {layout.glyphRuns(), line.ascent()};
    }
};

// A block of text wrapped to a width; it can be drawn whole or a run of its lines at a time.
class Para {
public:
    Para() = default;
    Para(const QString& text, const Style& style, double width, QPaintDevice* device,
         Qt::Alignment align = Qt::AlignLeft)
        : m_layout(std::make_shared<QTextLayout>(text, style.font, device))
        , m_color(style.color) {
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
        m_layout->beginLayout();
        for (QTextLine line = m_layout->createLine(); line.isValid();
             line = m_layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, m_height));
            m_height += line.height();
        }
        m_layout->endLayout();
    }

    bool empty() const { return !m_layout; }
    double height() const { return m_height; }
    int lines() const { return m_layout ? m_layout->lineCount() : 0; }
    double lineTop(int i) const { return i < lines() ? m_layout->lineAt(i).y() : m_height; }
    double naturalWidth() const {
        double w = 0;
        for (int i = 0; i < lines(); ++i)
            w = std::max(w, m_layout->lineAt(i).naturalTextWidth());
        return w;
    }

    // Draws lines [from, to) with line `from` at `topLeft`.
    void draw(QPainter& p, QPointF topLeft, int from = 0, int to = -1) const {
        if (!m_layout)
            return;
        if (to < 0)
            to = lines();
        p.setPen(m_color);
        const QPointF origin(topLeft.x(), topLeft.y() - lineTop(from));
        for (int i = from; i < to; ++i)
            m_layout->lineAt(i).draw(&p, origin);
    }

private:
    std::shared_ptr<QTextLayout> m_layout;
    QColor m_color;
    double m_height = 0;
};

// --- Tables ----------------------------------------------------------------------------------

enum class Fill { head, white, stripe, total };

// What a section's table keeps while its rows stream past: the columns and the looks, never the
// rows themselves, which are formatted again whenever they are needed.
struct Table {
    std::vector<CellKind> kinds;
    std::vector<double> x, w;
    // Whether any cell of the column is wider than its room and wraps: a column that never
    // wraps needs no measure of its cells to lay a row out.
    std::vector<char> wraps;
    double hpad = 0, vpad = 0, rule = 0;
    double cap = 0; // the tallest a row may be, rule excluded
    Style head, body, bodyFigures, total, totalFigures;

    const Style& style(Fill fill, size_t column) const {
        const bool figures = kinds[column] != CellKind::text;
        switch (fill) {
        case Fill::head:
            return head;
        case Fill::total:
            return figures ? totalFigures : total;
        default:
            return figures ? bodyFigures : body;
        }
    }
    double room(size_t column) const { return w[column] - 2 * hpad; }
};

// One row as it is laid out and painted; reused from row to row.
struct RowCells {
    Fill fill = Fill::white;
    std::vector<QString> text;
    std::vector<double> natural; // < 0 until measured
    std::vector<Para> wrapped;   // only for a cell that does not fit its room
    double height = 0;           // rule under the row included
};

// --- Layout ----------------------------------------------------------------------------------

// The document is laid out twice by the same steps: once to count the pages, then again to
// paint each page as it is laid out, its footer knowing the count. Nothing is kept from page
// to page, so memory stays flat however long the tables run.
class ReportLayout {
public:
    ReportLayout(const ReportDoc& doc, const Resources& res, QPdfWriter& writer)
        : m_doc(doc)
        , m_res(res)
        , m_writer(writer)
        , m_device(&writer)
        , m_k(writer.resolution() / 72.0)
        , m_pageW(writer.width())
        , m_pageH(writer.height())
        , m_left(pt(32))
        , m_width(m_pageW - pt(64)) {
        m_headerFirst = header(true);
        m_headerOther = header(false);
        footerMetrics();
    }

    // The first pass: the number of pages, nothing drawn.
    int paginate() {
        flow(nullptr);
        m_pageCount = m_page + 1;
        return m_pageCount;
    }

    // The second pass, after paginate(): every page painted and written as it is laid out.
    void paint() {
        QPainter p(&m_writer);
        if (!p.isActive())
            throw std::runtime_error("report PDF: the PDF writer could not start");
        p.setRenderHint(QPainter::Antialiasing);
        flow(&p);
        paintFooter(p, m_page + 1, m_pageCount);
        if (!p.end())
            throw std::runtime_error("report PDF: the PDF could not be finished");
        if (m_page + 1 != m_pageCount)
            throw std::logic_error("report PDF: the pages came out otherwise than counted");
    }

private:
    void flow(QPainter* painter) {
        m_painter = painter;
        m_page = -1;
        m_tableAt = 0;
        newPage();
        if (!m_doc.kpis.empty())
            kpis();
        if (!m_doc.alerts.empty())
            alerts();
        for (const ReportSection& s : m_doc.sections)
            section(s);
    }

    // --- units and text

    double pt(double points) const { return points * m_k; }

    Style style(double size, bool bold, const QColor& color, bool figures = false,
                double spacing = 0) const {
        Style s;
        // Shaped text in document faces whose glyphs all have text behind them, so times and
        // codes copy and search whole (see document_fonts.h).
        s.font = documentFont(figures ? m_res.tabular : m_res.regular, m_res.arabic, size, bold);
        if (spacing > 0)
            s.font.setLetterSpacing(QFont::AbsoluteSpacing, spacing); // in points
        s.color = color;
        s.metrics = std::make_shared<QFontMetricsF>(s.font, m_device);
        s.device = m_device;
        s.ascent = s.metrics->ascent();
        s.height = s.metrics->height();
        return s;
    }

    Para para(const QString& text, const Style& s, double width,
              Qt::Alignment align = Qt::AlignLeft) const {
        return Para(text, s, width, m_device, align);
    }

    static void line(QPainter& p, const Style& s, const QString& text, double x, double top) {
        s.draw(p, text, x, top);
    }

    // Draws at once on the painting pass; nothing on the counting one.
    template <class F>
    void draw(F&& paint) {
        if (m_painter)
            paint(*m_painter);
    }

    // --- pages and the flow cursor

    struct Header {
        double height = 0;
        double rowHeight = 0;
        double imageW = 0, imageH = 0;
        double textX = 0, textTop = 0;
        Para title, place, subtitle;
        double placeTop = 0, subtitleTop = 0;
        bool first = false;
        Style internal;
        Para company; // wrapped in the right column, never shortened
        double rightW = 0, rightTop = 0;
    };

    double flowTop(int page) const {
        return pt(28) + (page == 0 ? m_headerFirst.height : m_headerOther.height);
    }
    double flowBottom() const { return m_pageH - pt(28) - m_footerH; }
    // The most a page after the first can hold.
    double fullPage() const { return flowBottom() - flowTop(1); }

    void newPage() {
        if (m_painter) {
            if (m_page >= 0) {
                paintFooter(*m_painter, m_page + 1, m_pageCount);
                if (!m_writer.newPage())
                    throw std::runtime_error("report PDF: no new page");
            }
            paintHeader(*m_painter, m_page < 0 ? m_headerFirst : m_headerOther);
        }
        ++m_page;
        m_y = flowTop(m_page);
    }
    bool atTop() const { return m_y <= flowTop(m_page); }
    double room() const { return flowBottom() - m_y; }
    // Starts a new page unless `h` fits below the cursor (or the page is still empty).
    void ensure(double h) {
        if (h > room() && !atTop())
            newPage();
    }
    // Space between blocks; none at the top of a page, and never past its end.
    void space(double h) {
        if (!atTop())
            m_y = std::min(m_y + h, flowBottom());
    }

    // --- header and footer

    Header header(bool first) const {
        Header h;
        h.first = first;
        h.imageH = pt(first ? 46 : 30);
        h.imageW = h.imageH * m_res.banner.width() / std::max(1, m_res.banner.height());
        h.textX = m_left + h.imageW + pt(14);
        double textW = m_left + m_width - h.textX;
        if (first) {
            const Style company = style(9, true, kInk);
            h.internal = style(7.5, false, kGrey);
            h.rightW =
                std::min(std::max(company.width(m_doc.company),
                                  h.internal.width(QStringLiteral("Document de gestion interne"))),
                         m_width * 0.35);
            h.company = para(m_doc.company, company, h.rightW, Qt::AlignRight);
            textW -= h.rightW + pt(12);
        }
        const Style title = style(first ? 15 : 11, true, kBrand, false, 0.6);
        const Style place = style(first ? 10 : 8.5, false, kInk);
        h.title = para(m_doc.title.toUpper(), title, textW);
        h.place = para(m_doc.station + u" · " + m_doc.period(), place, textW);
        double textH = h.title.height() + pt(2) + h.place.height();
        if (first && !m_doc.subtitle.isEmpty()) {
            h.subtitle = para(m_doc.subtitle, style(8.5, false, kGrey), textW);
            textH += pt(2) + h.subtitle.height();
        }
        const double rightH = first ? h.company.height() + h.internal.height : 0;
        h.rowHeight = std::max({h.imageH, textH, rightH});
        h.textTop = (h.rowHeight - textH) / 2;
        h.placeTop = h.textTop + h.title.height() + pt(2);
        h.subtitleTop = h.placeTop + h.place.height() + pt(2);
        h.rightTop = (h.rowHeight - rightH) / 2;
        h.height = h.rowHeight + pt(10) + pt(1.5) + pt(14);
        return h;
    }

    void paintHeader(QPainter& p, const Header& h) const {
        const double top = pt(28);
        const QRectF image(m_left, top + (h.rowHeight - h.imageH) / 2, h.imageW, h.imageH);
        QPainterPath clip;
        clip.addRoundedRect(image, pt(4), pt(4));
        p.save();
        p.setClipPath(clip);
        p.drawImage(image, m_res.banner);
        p.restore();
        h.title.draw(p, QPointF(h.textX, top + h.textTop));
        h.place.draw(p, QPointF(h.textX, top + h.placeTop));
        if (!h.subtitle.empty())
            h.subtitle.draw(p, QPointF(h.textX, top + h.subtitleTop));
        if (h.first) {
            const double right = m_left + m_width;
            const QString internal = QStringLiteral("Document de gestion interne");
            h.company.draw(p, QPointF(right - h.rightW, top + h.rightTop));
            line(p, h.internal, internal, right - h.internal.width(internal),
                 top + h.rightTop + h.company.height());
        }
        p.fillRect(QRectF(m_left, top + h.rowHeight + pt(10), m_width, pt(1.5)), kBrand);
    }

    void footerMetrics() {
        m_footLeft = style(7.5, false, kGrey);
        m_footRight = style(7.5, true, kGrey, true);
        m_footerH = pt(10) + pt(0.6) + pt(6) + std::max(m_footLeft.height, m_footRight.height);
        const QString at =
            m_doc.generatedAt.isValid() ? format::dateTime(m_doc.generatedAt) : QString();
        m_footText = u"Édité le " + at + u" par " + m_doc.generatedBy + u" · OVRA Zuzoror";
    }

    void paintFooter(QPainter& p, int page, int pages) {
        const double top = m_pageH - pt(28) - m_footerH + pt(10);
        p.fillRect(QRectF(m_left, top, m_width, pt(0.6)), kLine);
        const double textTop = top + pt(0.6) + pt(6);
        const QString number = u"Page " + QString::number(page) + u" / " + QString::number(pages);
        const double numberW = m_footRight.width(number);
        // The same text on every page, in the same room as long as the page numbers keep their
        // number of digits: elided again only when that room changes.
        const double room = m_width - numberW - pt(12);
        if (room != m_footRoom) {
            m_footRoom = room;
            m_footElided = m_footLeft.metrics->elidedText(m_footText, Qt::ElideRight, room);
        }
        const QString& left = m_footElided;
        const double rowH = std::max(m_footLeft.height, m_footRight.height);
        line(p, m_footLeft, left, m_left, textTop + (rowH - m_footLeft.height) / 2);
        line(p, m_footRight, number, m_left + m_width - numberW,
             textTop + (rowH - m_footRight.height) / 2);
    }

    // --- key figures

    void kpis() {
        const double gap = pt(8);
        const double cardW = pt(kCardWidth);
        const auto perLine = std::max(1, static_cast<int>((m_width + gap) / (cardW + gap)));
        const Style label = style(7.5, false, kGrey);
        const Style note = style(6.5, false, kGrey);
        const double inner = cardW - pt(2.5) - pt(20);
        struct Card {
            Para label, value, note;
        };
        const auto& all = m_doc.kpis;
        for (size_t start = 0; start < all.size(); start += static_cast<size_t>(perLine)) {
            const size_t end = std::min(all.size(), start + static_cast<size_t>(perLine));
            std::vector<Card> cards;
            double height = 0;
            for (size_t i = start; i < end; ++i) {
                const ReportKpi& kpi = all[i];
                const QColor tone = kpi.tone == u"danger"    ? kDanger
                                    : kpi.tone == u"warning" ? kWarning
                                    : kpi.tone == u"success" ? kSuccess
                                                             : kInk;
                // The value stays on one line: one too wide for the card is set smaller.
                const QString value = m_cells(kpi.value, kpi.kind);
                Style valueStyle = style(12.5, true, tone, true);
                if (const double w = valueStyle.width(value); w > inner)
                    valueStyle = style(12.5 * inner / w * 0.98, true, tone, true);
                Card c{para(kpi.label, label, inner), para(value, valueStyle, inner),
                       kpi.note ? para(*kpi.note, note, inner) : Para()};
                height = std::max(height, pt(8) + c.label.height() + pt(3) + c.value.height() +
                                              c.note.height() + pt(8));
                cards.push_back(std::move(c));
            }
            if (start > 0)
                space(gap);
            ensure(height);
            const double top = m_y;
            for (size_t i = 0; i < cards.size(); ++i) {
                const double x = m_left + static_cast<double>(i) * (cardW + gap);
                draw([this, c = cards[i], x, top, cardW, height](QPainter& p) {
                    p.fillRect(QRectF(x, top, cardW, height), kTint);
                    p.fillRect(QRectF(x, top, pt(2.5), height), kAccent);
                    const double cx = x + pt(2.5) + pt(10);
                    double y = top + pt(8);
                    c.label.draw(p, QPointF(cx, y));
                    y += c.label.height() + pt(3);
                    c.value.draw(p, QPointF(cx, y));
                    y += c.value.height();
                    c.note.draw(p, QPointF(cx, y));
                });
            }
            m_y += height;
        }
        space(pt(14));
    }

    // --- alerts

    // The alerts box, which never breaks across pages: it goes whole to the next page when it
    // does not fit below what precedes it. A box taller than a whole page keeps the alerts that
    // fit and counts the others in its last line, as it counts those past the fortieth.
    void alerts() {
        const auto& all = m_doc.alerts;
        const int count = static_cast<int>(all.size());
        const double pad = pt(10);
        const double inner = m_width - 2 * pad;
        const double dot = pt(5);
        const double textX = pad + dot + pt(6);
        const double gap = pt(2);
        const Style text = style(8, false, kInk);
        const Style more = style(7.5, false, kGrey);
        const Para title = para(u"POINTS À VÉRIFIER (" + QString::number(count) + u')',
                                style(8.5, true, kAlertTitle, false, 0.5), inner);
        struct Item {
            Para text;
            bool danger = false;
        };
        std::vector<Item> items;
        const int listed = std::min(count, kMaxAlerts);
        items.reserve(static_cast<size_t>(listed));
        for (int i = 0; i < listed; ++i)
            items.push_back({para(all[static_cast<size_t>(i)].text, text, inner - dot - pt(6)),
                             all[static_cast<size_t>(i)].level == u"danger"});
        const auto moreLine = [&](int shown) {
            return shown < count ? para(u"… et " + QString::number(count - shown) + u" autre(s).",
                                        more, inner)
                                 : Para();
        };
        // The box's height with the first `shown` alerts.
        std::vector<double> upTo(items.size() + 1, 0); // rows and their gaps
        for (size_t i = 0; i < items.size(); ++i)
            upTo[i + 1] = upTo[i] + (i > 0 ? gap : 0) + items[i].text.height();
        const auto height = [&](int shown) {
            const Para last = moreLine(shown);
            double h = pad + title.height() + pt(4) + upTo[static_cast<size_t>(shown)] + pad;
            if (!last.empty())
                h += (shown > 0 ? gap : 0) + last.height();
            return h;
        };

        int shown = listed;
        if (height(shown) > room() && !atTop())
            newPage();
        while (shown > 0 && height(shown) > room())
            --shown;
        const Para last = moreLine(shown);
        const QRectF box(m_left, m_y, m_width, height(shown));
        draw([this, box](QPainter& p) {
            const double w = pt(0.6);
            p.setPen(QPen(kAlertBorder, w));
            p.setBrush(kAlertFill);
            p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), pt(5), pt(5));
            p.setBrush(Qt::NoBrush);
        });
        double y = m_y + pad;
        draw([title, x = m_left + pad, y](QPainter& p) { title.draw(p, QPointF(x, y)); });
        y += title.height() + pt(4);
        for (int i = 0; i < shown; ++i) {
            const Item& item = items[static_cast<size_t>(i)];
            if (i > 0)
                y += gap;
            draw([this, item, y, dot, x = m_left + textX](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(item.danger ? kDotDanger : kDotWarning);
                p.drawEllipse(QRectF(m_left + pt(10), y + pt(3), dot, dot));
                p.setBrush(Qt::NoBrush);
                item.text.draw(p, QPointF(x, y));
            });
            y += item.text.height();
        }
        if (!last.empty()) {
            if (shown > 0)
                y += gap;
            draw([last, x = m_left + pad, y](QPainter& p) { last.draw(p, QPointF(x, y)); });
        }
        m_y += box.height();
        space(pt(14));
    }

    // --- sections

    void section(const ReportSection& s) {
        const Style titleStyle = style(10.5, true, kInk);
        const Style countStyle = style(7.5, false, kGrey);
        const QString count = QString::number(s.rows.size()) + u" ligne(s)";
        const double countW = countStyle.width(count);
        const double titleX = m_left + pt(3) + pt(6);
        const Para title = para(s.title, titleStyle, m_left + m_width - countW - pt(8) - titleX);
        const double rowH = std::max({pt(11), title.height(), countStyle.height});
        const double titleH = pt(6) + rowH + pt(5);
        const Para note = s.note ? para(*s.note, style(7.5, false, kGrey), m_width) : Para();

        const Table* table = nullptr;
        Para empty;
        double first = 0;
        if (!s.rows.empty()) {
            table = &tableOf(s);
            layOutRow(m_head, *table, Fill::head, [&](size_t j) { return s.columns[j].label; });
            layOutDataRow(m_row, s, *table, 0);
            first = m_head.height + m_row.height;
        } else {
            empty = para(QStringLiteral("Aucune donnée sur la période."), style(8, false, kGrey),
                         m_width - pt(20));
            first = pt(20) + empty.height();
        }
        // The title never stays alone at the foot of a page.
        ensure(titleH + note.height() + first);

        const double top = m_y;
        draw([&](QPainter& p) {
            const double mid = top + pt(6) + rowH / 2;
            p.fillRect(QRectF(m_left, mid - pt(5.5), pt(3), pt(11)), kBrand);
            title.draw(p, QPointF(titleX, mid - title.height() / 2));
            line(p, countStyle, count, m_left + m_width - countW, mid - countStyle.height / 2);
        });
        m_y += titleH;
        if (!note.empty()) {
            draw([&](QPainter& p) { note.draw(p, QPointF(m_left, m_y)); });
            m_y += note.height();
        }
        if (table) {
            placeTable(s, *table);
        } else {
            const QRectF box(m_left, m_y, m_width, first);
            draw([&](QPainter& p) {
                const double w = pt(0.6);
                p.setPen(QPen(kLine, w));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), pt(4), pt(4));
                empty.draw(p, QPointF(box.x() + pt(10), box.y() + pt(10)));
            });
            m_y += first;
        }
        space(pt(12));
    }

    // The section's table: shaped on the counting pass, taken again on the painting pass.
    const Table& tableOf(const ReportSection& s) {
        if (!m_painter)
            m_tables.push_back(shapeTable(s));
        if (m_tableAt >= m_tables.size())
            throw std::logic_error("report PDF: a table was not shaped");
        return *m_tables[m_tableAt++];
    }

    QString dataText(const ReportSection& s, const ReportRow& values, size_t j) const {
        return m_cells(j < values.size() ? values[j] : CellValue(), s.columns[j].kind);
    }
    QString totalText(const ReportSection& s, const ReportRow& values, size_t j) const {
        return j < values.size() && !isNull(values[j]) ? m_cells(values[j], s.columns[j].kind)
                                                       : QString();
    }

    // Every row of the section in order (head, data rows, total) as its fill and cell texts.
    template <class Visit>
    void eachRow(const ReportSection& s, Visit&& visit) const {
        visit(Fill::head, [&](size_t j) { return s.columns[j].label; });
        for (size_t r = 0; r < s.rows.size(); ++r)
            visit(r % 2 == 0 ? Fill::white : Fill::stripe,
                  [&](size_t j) { return dataText(s, s.rows[r], j); });
        if (s.total)
            visit(Fill::total, [&](size_t j) { return totalText(s, *s.total, j); });
    }

    std::unique_ptr<Table> shapeTable(const ReportSection& s) const {
        auto t = std::make_unique<Table>();
        const size_t columns = s.columns.size();
        const bool dense = columns > 8;
        const double size = dense ? 7 : 8;
        t->hpad = pt(5);
        t->vpad = pt(dense ? 3 : 4);
        t->rule = pt(0.5);
        t->head = style(size, true, kWhite);
        t->body = style(size, false, kInk);
        t->bodyFigures = style(size, false, kInk, true);
        t->total = style(size, true, kInk);
        t->totalFigures = style(size, true, kInk, true);
        for (const ReportColumn& c : s.columns)
            t->kinds.push_back(c.kind);

        const Measures m = measure(s, *t);
        t->w = columnWidths(*t, m);
        t->x.resize(columns);
        t->wraps.resize(columns);
        double x = m_left;
        for (size_t j = 0; j < columns; ++j) {
            t->x[j] = x;
            x += t->w[j];
            t->wraps[j] = m.natural[j] > t->room(j) + 0.01;
        }
        // Rows never exceed what a page holds under the head; a taller cell is cut.
        t->cap = std::max(pt(20), fullPage() - pt(40));
        return t;
    }

    // What the column widths are made of: each column's widest text and, for a table too wide
    // for the page, its longest word (the narrowest it can go without breaking one).
    struct Measures {
        std::vector<double> natural, least;
        bool wide = false; // the texts at their widths overflow the page
    };

    // The room a column asks for to hold its widest text on one line, and what all ask for.
    double wanted(const Table& t, double natural) const { return natural + 2 * t.hpad + pt(0.5); }
    double allWanted(const Table& t, const std::vector<double>& natural) const {
        double sum = 0;
        for (const double n : natural)
            sum += wanted(t, n);
        return sum;
    }

    // One pass over the rows formats and measures each cell once. The longest words count only
    // once the table is too wide, which the widest texts so far tell as they grow: from the row
    // that makes it so, its words and those of the rows before it are measured too, in the order
    // of the rows, as a second pass over them all would.
    Measures measure(const ReportSection& s, const Table& t) const {
        const size_t n = s.columns.size();
        Measures m{std::vector<double>(n, 0), std::vector<double>(n, 0)};
        const auto words = [&](const Style& st, size_t j, const QString& cell) {
            if (st.width(cell) + 2 * t.hpad <= m.least[j])
                return;
            for (const QString& word : cell.split(u' ', Qt::SkipEmptyParts))
                m.least[j] = std::max(m.least[j], st.width(word) + 2 * t.hpad + pt(0.5));
        };
        std::vector<QString> cells(n);
        size_t measured = 0; // rows, the head first
        eachRow(s, [&](Fill fill, const auto& text) {
            for (size_t j = 0; j < n; ++j) {
                cells[j] = text(j);
                m.natural[j] = std::max(m.natural[j], t.style(fill, j).width(cells[j]));
            }
            if (!m.wide && allWanted(t, m.natural) > m_width) {
                m.wide = true;
                size_t row = 0;
                eachRow(s, [&](Fill before, const auto& again) {
                    if (row++ < measured)
                        for (size_t j = 0; j < n; ++j)
                            words(t.style(before, j), j, again(j));
                });
            }
            if (m.wide)
                for (size_t j = 0; j < n; ++j)
                    words(t.style(fill, j), j, cells[j]);
            ++measured;
        });
        return m;
    }

    // Widths follow the content and the table spans the full width: columns get their widest
    // text when everything fits, and shrink toward their longest word when it does not.
    std::vector<double> columnWidths(const Table& t, const Measures& m) const {
        const size_t n = m.natural.size();
        std::vector<double> w(n);
        if (n == 0)
            return w;
        std::vector<double> want(n);
        double sumWant = 0;
        for (size_t j = 0; j < n; ++j) {
            want[j] = wanted(t, m.natural[j]);
            sumWant += want[j];
        }
        if (sumWant <= m_width) {
            for (size_t j = 0; j < n; ++j)
                w[j] = want[j] + (m_width - sumWant) * want[j] / sumWant;
            return w;
        }
        if (!m.wide)
            throw std::logic_error("report PDF: a wide table was measured as fitting");
        std::vector<double> least(n, 0);
        double sumLeast = 0;
        for (size_t j = 0; j < n; ++j) {
            least[j] = std::min(m.least[j], want[j]);
            sumLeast += least[j];
        }
        if (sumLeast >= m_width) {
            for (size_t j = 0; j < n; ++j)
                w[j] = m_width * least[j] / sumLeast;
            return w;
        }
        const double share = (m_width - sumLeast) / (sumWant - sumLeast);
        for (size_t j = 0; j < n; ++j)
            w[j] = least[j] + (want[j] - least[j]) * share;
        return w;
    }

    // Lays one row out: the cells that wrap and its height. A cell of a column that never wraps
    // takes the height of one line whatever it holds: it is formatted only to be painted.
    template <class Text>
    void layOutRow(RowCells& row, const Table& t, Fill fill, const Text& text) const {
        const size_t n = t.kinds.size();
        row.fill = fill;
        row.text.resize(n);
        row.natural.assign(n, -1);
        row.wrapped.assign(n, Para());
        double h = 0;
        for (size_t j = 0; j < n; ++j) {
            const Style& st = t.style(fill, j);
            if (!m_painter && !t.wraps[j]) {
                h = std::max(h, st.height);
                continue;
            }
            row.text[j] = text(j);
            if (t.wraps[j]) {
                row.natural[j] = st.width(row.text[j]);
                if (row.natural[j] > t.room(j) + 0.01) {
                    row.wrapped[j] = para(row.text[j], st, t.room(j),
                                          numeric(t.kinds[j]) ? Qt::AlignRight : Qt::AlignLeft);
                    h = std::max(h, row.wrapped[j].height());
                    continue;
                }
            }
            h = std::max(h, st.height);
        }
        if (n == 0)
            h = t.body.height;
        row.height = std::min(h + 2 * t.vpad, t.cap) + t.rule;
    }

    void layOutDataRow(RowCells& row, const ReportSection& s, const Table& t, size_t r) const {
        layOutRow(row, t, r % 2 == 0 ? Fill::white : Fill::stripe,
                  [&](size_t j) { return dataText(s, s.rows[r], j); });
    }

    void placeTable(const ReportSection& s, const Table& t) {
        const auto place = [&](RowCells& row) {
            draw([&](QPainter& p) { paintRow(p, t, row, m_y); });
            m_y += row.height;
        };
        const auto next = [&](RowCells& row) {
            if (row.height > room()) {
                newPage();
                place(m_head); // the head again on every page the table continues on
            }
            place(row);
        };
        place(m_head);
        for (size_t r = 0; r < s.rows.size(); ++r) {
            if (r > 0) // the first row is laid out already
                layOutDataRow(m_row, s, t, r);
            next(m_row);
        }
        if (s.total) {
            layOutRow(m_row, t, Fill::total, [&](size_t j) { return totalText(s, *s.total, j); });
            next(m_row);
        }
    }

    void paintRow(QPainter& p, const Table& t, RowCells& row, double top) const {
        const double h = row.height - t.rule;
        const QRectF area(m_left, top, m_width, h);
        switch (row.fill) {
        case Fill::head:
            p.fillRect(area, kBrand);
            break;
        case Fill::stripe:
            p.fillRect(area, kStripe);
            break;
        case Fill::total:
            p.fillRect(area, kTint);
            break;
        case Fill::white:
            break;
        }
        p.fillRect(QRectF(m_left, top + h, m_width, t.rule), kLine);
        for (size_t j = 0; j < row.text.size(); ++j) {
            const QString& text = row.text[j];
            if (text.isEmpty())
                continue;
            const Style& st = t.style(row.fill, j);
            const bool right = numeric(t.kinds[j]);
            const double x = t.x[j] + t.hpad;
            if (!row.wrapped[j].empty()) {
                p.save();
                p.setClipRect(QRectF(t.x[j], top, t.w[j], h));
                p.setFont(st.font);
                const double textH = std::min(row.wrapped[j].height(), h - 2 * t.vpad);
                row.wrapped[j].draw(p, QPointF(x, top + (h - textH) / 2));
                p.restore();
                continue;
            }
            if (right && row.natural[j] < 0)
                row.natural[j] = st.width(text);
            line(p, st, text, right ? x + t.room(j) - row.natural[j] : x,
                 top + (h - st.height) / 2);
        }
    }

    const ReportDoc& m_doc;
    const Resources& m_res;
    QPdfWriter& m_writer;
    QPaintDevice* m_device;
    const double m_k; // device units per point
    const double m_pageW, m_pageH, m_left, m_width;
    const CellFormatter m_cells; // one reading of the local zone for the whole document
    Header m_headerFirst, m_headerOther;
    Style m_footLeft, m_footRight;
    QString m_footText;
    QString m_footElided; // m_footText as it fits m_footRoom
    double m_footRoom = -1;
    double m_footerH = 0;
    QPainter* m_painter = nullptr; // set on the painting pass
    int m_page = -1;               // from 0
    int m_pageCount = 0;
    double m_y = 0;
    std::vector<std::unique_ptr<Table>> m_tables; // one per section with rows, in order
    size_t m_tableAt = 0;
    RowCells m_head, m_row;
};

// --- Document information --------------------------------------------------------------------

QByteArray hexText(const QString& s) {
    QByteArray out("<FEFF");
    for (const QChar c : s)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

qint64 numberAfter(const QByteArray& text, const QByteArray& key) {
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return -1;
    qsizetype i = at + key.size();
    while (i < text.size() && text[i] == ' ')
        ++i;
    qsizetype j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
    bool ok = false;
    const qint64 n = text.mid(i, j - i).toLongLong(&ok);
    return ok ? n : -1;
}

// Qt's PDF writer has no author entry: an incremental update (a standard PDF revision appended
// to the file) rewrites the information dictionary with one. Returns the PDF unchanged if its
// trailer does not read as expected.
QByteArray withAuthor(QByteArray pdf, const QString& author) {
    if (author.isEmpty())
        return pdf;
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt)
        return pdf;
    const QByteArray trailer = pdf.mid(trailerAt, startAt - trailerAt);
    const qint64 size = numberAfter(trailer, "/Size");
    const qint64 info = numberAfter(trailer, "/Info");
    const qsizetype rootAt = trailer.indexOf("/Root");
    const qint64 prev = numberAfter(pdf.mid(startAt), "startxref\n");
    if (size < 0 || info < 0 || rootAt < 0 || prev < 0)
        return pdf;
    const qsizetype rootEnd = trailer.indexOf('R', rootAt + 5);
    if (rootEnd < 0)
        return pdf;
    const QByteArray root = trailer.mid(rootAt + 5, rootEnd + 1 - rootAt - 5).trimmed();
    const QByteArray objectTag = '\n' + QByteArray::number(info) + " 0 obj";
    const qsizetype objectAt = pdf.indexOf(objectTag);
    const qsizetype dictAt = objectAt < 0 ? -1 : pdf.indexOf("<<", objectAt);
    const qsizetype endAt = dictAt < 0 ? -1 : pdf.indexOf("endobj", dictAt);
    if (endAt < 0)
        return pdf;
    QByteArray dict = pdf.mid(dictAt, endAt - dictAt);
    dict.insert(2, "\n/Author " + hexText(author));

    // Appended in place: the file is not copied.
    if (!pdf.endsWith('\n'))
        pdf += '\n';
    const qsizetype objectOffset = pdf.size();
    pdf += QByteArray::number(info) + " 0 obj\n" + dict + "endobj\n";
    const qsizetype xrefOffset = pdf.size();
    pdf += "xref\n" + QByteArray::number(info) + " 1\n" +
           QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<<\n/Size " + QByteArray::number(size) + "\n/Info " +
           QByteArray::number(info) + " 0 R\n/Root " + root + "\n/Prev " +
           QByteArray::number(prev) + "\n>>\nstartxref\n" + QByteArray::number(xrefOffset) +
           "\n%%EOF\n";
    return pdf;
}

// The file as the writer writes it, grown by an eighth at a time: a long report's bytes carry
// little room to spare, where doubling would carry up to as much again.
class GrowingBuffer final : public QBuffer {
public:
    using QBuffer::QBuffer;

protected:
    qint64 writeData(const char* data, qint64 length) override {
        QByteArray& bytes = buffer();
        const qint64 end = pos() + length;
        if (end > bytes.capacity())
            bytes.reserve(qsizetype(end + std::max<qint64>(end / 8, 1 << 20)));
        return QBuffer::writeData(data, length);
    }
};

QByteArray render(const ReportDoc& doc, const Resources& res) {
    bool landscape = false;
    for (const ReportSection& s : doc.sections)
        landscape = landscape || s.columns.size() > 7;

    QByteArray bytes;
    {
        GrowingBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setTitle(doc.title + u" · " + doc.station + u" · " + doc.period());
        writer.setCreator(QStringLiteral("OVRA Zuzoror"));
        ReportLayout layout(doc, res, writer);
        layout.paginate();
        layout.paint();
    }
    return withAuthor(std::move(bytes), doc.company);
}

} // namespace

QCoro::Task<QByteArray> buildReportPdf(ReportDoc document) {
    const Resources res = load();
    auto doc = std::make_shared<const ReportDoc>(std::move(document));
    struct Result {
        QByteArray bytes;
        std::exception_ptr error;
    };
    // The layout runs off the UI thread; its error comes back as it was thrown. The future is
    // made in a statement of its own: GCC 12 destroys a lambda's captures twice when the lambda
    // is a temporary of a co_await expression.
    QFuture<Result> work = QtConcurrent::run([doc, res]() -> Result {
        try {
            return {render(*doc, res), nullptr};
        } catch (...) {
            return {QByteArray(), std::current_exception()};
        }
    });
    Result result = co_await work;
    if (result.error)
        std::rethrow_exception(result.error);
    co_return std::move(result.bytes);
}

} // namespace ovra
