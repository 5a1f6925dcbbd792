#pragma once

// The A4 report's layout, shared by its two files: the assets, the look, the text it measures
// and draws, the tables' model and the layout class. report_pdf.cpp lays the pages out (the
// flow, headers, footers, key figures, alerts, section titles) and writes the file;
// report_pdf_table.cpp shapes, measures, lays out and paints the section tables.

#include "core/reports/report_doc.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

namespace ovra::report_pdf {

struct Resources {
    QString regular; // text family (regular and bold faces)
    QString tabular; // the same letters with tabular digits, for figures
    QString arabic;  // for the letters Inter lacks
    QImage banner;
};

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

inline bool numeric(CellKind kind) {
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
    ReportLayout(const ReportDoc& doc, const Resources& res, QPdfWriter& writer);

    // The first pass: the number of pages, nothing drawn.
    int paginate();
    // The second pass, after paginate(): every page painted and written as it is laid out.
    void paint();

private:
    void flow(QPainter* painter);

    // --- units and text

    double pt(double points) const { return points * m_k; }

    Style style(double size, bool bold, const QColor& color, bool figures = false,
                double spacing = 0) const;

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

    void newPage();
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

    Header header(bool first) const;
    void paintHeader(QPainter& p, const Header& h) const;
    void footerMetrics();
    void paintFooter(QPainter& p, int page, int pages);

    // --- key figures, alerts and sections

    void kpis();
    void alerts();
    void section(const ReportSection& s);

    // --- tables (report_pdf_table.cpp)

    const Table& tableOf(const ReportSection& s);
    QString dataText(const ReportSection& s, const ReportRow& values, size_t j) const;
    QString totalText(const ReportSection& s, const ReportRow& values, size_t j) const;
    template <class Visit>
    void eachRow(const ReportSection& s, Visit&& visit) const;
    std::unique_ptr<Table> shapeTable(const ReportSection& s) const;

    // What the column widths are made of: each column's widest text and, for a table too wide
    // for the page, its longest word (the narrowest it can go without breaking one).
    struct Measures {
        std::vector<double> natural, least;
        bool wide = false; // the texts at their widths overflow the page
    };

    double wanted(const Table& t, double natural) const;
    double allWanted(const Table& t, const std::vector<double>& natural) const;
    Measures measure(const ReportSection& s, const Table& t) const;
    std::vector<double> columnWidths(const Table& t, const Measures& m) const;
    template <class Text>
    void layOutRow(RowCells& row, const Table& t, Fill fill, const Text& text) const;
    void layOutDataRow(RowCells& row, const ReportSection& s, const Table& t, size_t r) const;
    void placeTable(const ReportSection& s, const Table& t);
    void paintRow(QPainter& p, const Table& t, RowCells& row, double top) const;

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

// Lays one row out: the cells that wrap and its height. A cell of a column that never wraps
// takes the height of one line whatever it holds: it is formatted only to be painted.
template <class Text>
void ReportLayout::layOutRow(RowCells& row, const Table& t, Fill fill, const Text& text) const {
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

} // namespace ovra::report_pdf
