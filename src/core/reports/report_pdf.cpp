/*
 * Builds the A4 PDF of a ReportDoc. buildReportPdf loads the fonts and banner, then runs render on
 * the thread pool; render picks the orientation, has a ReportLayout flow the document twice
 * through the same code and adds the author to the finished bytes. The first flow, without a
 * painter, counts the pages; the second paints, since each footer states the total. Within a flow,
 * m_y is the shared cursor: a block is measured, room is found, and the block is drawn and m_y
 * moved on. Both passes must therefore take the same decisions, and paint compares their page
 * counts.
 */
#include "core/reports/report_pdf.h"

#include "core/format.h"
#include "core/printing/document_fonts.h"
#include "core/reports/report_pdf_layout.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QBuffer>
#include <QPainterPath>
#include <QPdfWriter>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace ovra {

namespace report_pdf {

namespace {

// --- Resources -------------------------------------------------------------------------------

// The assets, read once per run. A resource that fails is not kept, so the next build tries
// again.
class ResourceCache {
public:
    // The fonts are requested at each call, before the lock. The bold files are loaded without
    // keeping the result, because style() asks for bold by a flag beside the regular and tabular
    // fonts.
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
        // Held while the banner is tested and read, so two builds at once decode it once.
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

} // namespace

// --- Layout: the pages -----------------------------------------------------------------------

ReportLayout::ReportLayout(const ReportDoc& doc, const Resources& res, QPdfWriter& writer)
    : m_doc(doc)
    , m_res(res)
    , m_writer(writer)
    , m_device(&writer)
    , m_k(writer.resolution() / 72.0)
    , m_pageW(writer.width())
    , m_pageH(writer.height())
    , m_left(pt(32))
    , m_width(m_pageW - pt(64)) {
    // The headers and the footer are measured once, here, and both passes use the same figures.
    // They rely on m_device, m_left and m_width, so those must be set by now.
    m_headerFirst = header(true);
    m_headerOther = header(false);
    footerMetrics();
}

// The first pass: the number of pages, nothing drawn.
int ReportLayout::paginate() {
    flow(nullptr);
    // m_page counts from 0, so after a flow that ends on page index 2 the count is 3.
    m_pageCount = m_page + 1;
    return m_pageCount;
}

// The second pass, after paginate(): every page painted and written as it is laid out.
void ReportLayout::paint() {
    QPainter p(&m_writer);
    if (!p.isActive())
        throw std::runtime_error("report PDF: the PDF writer could not start");
    p.setRenderHint(QPainter::Antialiasing);
    flow(&p);
    // newPage() paints the footer of the page being left; no such call follows the last page, so
    // its footer is painted here.
    paintFooter(p, m_page + 1, m_pageCount);
    if (!p.end())
        throw std::runtime_error("report PDF: the PDF could not be finished");
    if (m_page + 1 != m_pageCount)
        throw std::logic_error("report PDF: the pages came out otherwise than counted");
}

void ReportLayout::flow(QPainter* painter) {
    // Each flow starts from the same state, whatever the flow before left; page -1 makes newPage()
    // treat its first call as the first page.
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

Style ReportLayout::style(double size, bool bold, const QColor& color, bool figures,
                          double spacing) const {
    Style s;
    // Shaped text in document faces whose glyphs all have text behind them, so times and
    // codes copy and search whole (see document_fonts.h).
    s.font = documentFont(figures ? m_res.tabular : m_res.regular, m_res.arabic, size, bold);
    if (spacing > 0)
        s.font.setLetterSpacing(QFont::AbsoluteSpacing, spacing); // in points
    s.color = color;
    // Measured against the PDF writer, so widths and heights are in its dots, while the font size
    // stays in points.
    s.metrics = std::make_shared<QFontMetricsF>(s.font, m_device);
    s.device = m_device;
    s.ascent = s.metrics->ascent();
    s.height = s.metrics->height();
    return s;
}

void ReportLayout::newPage() {
    // The counting pass skips the drawing but moves m_page and m_y alike.
    if (m_painter) {
        // At the first call the writer already stands on its first page, so there is nothing to
        // close. Later the footer must go out before m_writer.newPage(), after which the painter
        // draws on the next sheet.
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

// --- header and footer

ReportLayout::Header ReportLayout::header(bool first) const {
    Header h;
    h.first = first;
    h.imageH = pt(first ? 46 : 30);
    h.imageW = h.imageH * m_res.banner.width() / std::max(1, m_res.banner.height());
    h.textX = m_left + h.imageW + pt(14);
    double textW = m_left + m_width - h.textX;
    if (first) {
        const Style company = style(9, true, kInk);
        h.internal = style(7.5, false, kGrey);
        // The right-hand column is as wide as the longer of its two texts, but at most 35 % of the
        // content width, so a long company name cannot squeeze out the title.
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
    // The tallest of banner, titles and right-hand column sets the row, and each is centred in it:
    // in a row of 46 pt set by the banner, 36 pt of titles start 5 pt down.
    h.rowHeight = std::max({h.imageH, textH, rightH});
    h.textTop = (h.rowHeight - textH) / 2;
    h.placeTop = h.textTop + h.title.height() + pt(2);
    h.subtitleTop = h.placeTop + h.place.height() + pt(2);
    h.rightTop = (h.rowHeight - rightH) / 2;
    // After the row come a gap, the coloured rule and the space before the content; paintHeader()
    // places the rule by the same 10 pt, so the two change together.
    h.height = h.rowHeight + pt(10) + pt(1.5) + pt(14);
    return h;
}

void ReportLayout::paintHeader(QPainter& p, const Header& h) const {
    const double top = pt(28);
    const QRectF image(m_left, top + (h.rowHeight - h.imageH) / 2, h.imageW, h.imageH);
    QPainterPath clip;
    clip.addRoundedRect(image, pt(4), pt(4));
    // The clip that rounds the banner's corners must not outlast it, or the texts and the rule
    // below would be cut away.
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

void ReportLayout::footerMetrics() {
    m_footLeft = style(7.5, false, kGrey);
    m_footRight = style(7.5, true, kGrey, true);
    m_footerH = pt(10) + pt(0.6) + pt(6) + std::max(m_footLeft.height, m_footRight.height);
    const QString at =
        m_doc.generatedAt.isValid() ? format::dateTime(m_doc.generatedAt) : QString();
    m_footText = u"Édité le " + at + u" par " + m_doc.generatedBy + u" · OVRA Zuzoror";
}

void ReportLayout::paintFooter(QPainter& p, int page, int pages) {
    // m_footerH includes the 10 pt gap above the rule, so adding it back gives the rule's own
    // position; the text row then ends 28 pt above the sheet's edge.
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

void ReportLayout::kpis() {
    const double gap = pt(8);
    const double cardW = pt(kCardWidth);
    // A line of n cards needs n widths and n - 1 gaps, hence one gap added to the width before
    // dividing: 531 pt of content with, say, 120 pt cards and 8 pt gaps gives 539 / 128, so 4 per
    // line. A width too small for one card still gets one.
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
            // The size shrinks in proportion to the excess, with 2 % to spare as glyph widths need
            // not scale exactly: a value 1.25 times too wide goes from 12.5 pt to 12.5 / 1.25 *
            // 0.98 = 9.8 pt.
            if (const double w = valueStyle.width(value); w > inner)
                valueStyle = style(12.5 * inner / w * 0.98, true, tone, true);
            Card c{para(kpi.label, label, inner), para(value, valueStyle, inner),
                   kpi.note ? para(*kpi.note, note, inner) : Para()};
            // The tallest card sets the height of the whole line, so it must be known before the
            // first card of the line is drawn.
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
void ReportLayout::alerts() {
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
        return shown < count
                   ? para(u"… et " + QString::number(count - shown) + u" autre(s).", more, inner)
                   : Para();
    };
    // The box's height with the first `shown` alerts.
    std::vector<double> upTo(items.size() + 1, 0); // rows and their gaps
    // Running sums, so height() need not add the rows again for each try: rows of 10, 12 and 10
    // with gaps of 2 give 0, 10, 24 and 36.
    for (size_t i = 0; i < items.size(); ++i)
        upTo[i + 1] = upTo[i] + (i > 0 ? gap : 0) + items[i].text.height();
    const auto height = [&](int shown) {
        // Depends on the number shown: dropping even one alert brings in the line that counts the
        // rest, and that line takes room too.
        const Para last = moreLine(shown);
        double h = pad + title.height() + pt(4) + upTo[static_cast<size_t>(shown)] + pad;
        if (!last.empty())
            h += (shown > 0 ? gap : 0) + last.height();
        return h;
    };

    int shown = listed;
    // At the top of a page a new one would offer no more room and would leave this one blank.
    if (height(shown) > room() && !atTop())
        newPage();
    // Can go down to 0: the box then holds the title and the counting line.
    while (shown > 0 && height(shown) > room())
        --shown;
    const Para last = moreLine(shown);
    const QRectF box(m_left, m_y, m_width, height(shown));
    draw([this, box](QPainter& p) {
        const double w = pt(0.6);
        p.setPen(QPen(kAlertBorder, w));
        p.setBrush(kAlertFill);
        // Drawn half a pen width inside the box, as a stroke straddles its path; the outline then
        // stays within the height reserved.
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

void ReportLayout::section(const ReportSection& s) {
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
    // The least that has to stay with the title: the head and first row of a table, or the whole
    // box of the empty message.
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
        // The lambda reads m_y by reference, so it has to run before the next line moves the
        // cursor.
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

namespace {

// --- Document information --------------------------------------------------------------------

QByteArray hexText(const QString& s) {
    // A PDF text string in hexadecimal: FEFF marks UTF-16 big-endian, then come four digits for
    // each code unit, so Aé gives FEFF004100E9 between angle brackets. Written so, parentheses and
    // backslashes need no escaping.
    QByteArray out("<FEFF");
    for (const QChar c : s)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// Takes the first match, skips blanks and reads digits: /Size 42 gives 42. An absent key, no
// digits or a number too large for qint64 gives -1, which withAuthor() treats as unreadable.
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
    // The last of each, because in a PDF with several revisions the one at the end is in force.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt)
        return pdf;
    const QByteArray trailer = pdf.mid(trailerAt, startAt - trailerAt);
    const qint64 size = numberAfter(trailer, "/Size");
    const qint64 info = numberAfter(trailer, "/Info");
    const qsizetype rootAt = trailer.indexOf("/Root");
    // The offset of the present cross-reference table, which the new trailer names as its /Prev.
    const qint64 prev = numberAfter(pdf.mid(startAt), "startxref\n");
    if (size < 0 || info < 0 || rootAt < 0 || prev < 0)
        return pdf;
    const qsizetype rootEnd = trailer.indexOf('R', rootAt + 5);
    if (rootEnd < 0)
        return pdf;
    // Cuts out the reference from after /Root to its R: from /Root 1 0 R it keeps 1 0 R.
    const QByteArray root = trailer.mid(rootAt + 5, rootEnd + 1 - rootAt - 5).trimmed();
    // The leading newline keeps object 5 from matching inside 15 0 obj.
    const QByteArray objectTag = '\n' + QByteArray::number(info) + " 0 obj";
    const qsizetype objectAt = pdf.indexOf(objectTag);
    const qsizetype dictAt = objectAt < 0 ? -1 : pdf.indexOf("<<", objectAt);
    const qsizetype endAt = dictAt < 0 ? -1 : pdf.indexOf("endobj", dictAt);
    if (endAt < 0)
        return pdf;
    // The copy runs from the opening brackets up to endobj, so it holds the dictionary's close as
    // well; the new entry goes in right after the two opening characters.
    QByteArray dict = pdf.mid(dictAt, endAt - dictAt);
    dict.insert(2, "\n/Author " + hexText(author));

    // Appended in place: the file is not copied.
    if (!pdf.endsWith('\n'))
        pdf += '\n';
    // Taken before the object is appended, since the cross-reference entry must give the offset of
    // its first byte.
    const qsizetype objectOffset = pdf.size();
    pdf += QByteArray::number(info) + " 0 obj\n" + dict + "endobj\n";
    const qsizetype xrefOffset = pdf.size();
    // One section of one entry, which replaces the old one under the same number. An entry has a
    // fixed 20 bytes, with ten digits of offset and a two-character line end: offset 12345 is
    // written 0000012345, and the blank before the newline must stay.
    pdf += "xref\n" + QByteArray::number(info) + " 1\n" +
           QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n";
    // /Size stays as it was, because no object number is added; /Prev leads readers to the older
    // table for the objects not rewritten.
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
        // Room is reserved before the base class writes, so its own growth is not called on. A
        // write ending at 40 MiB reserves 45 MiB; below 8 MiB the step is a fixed 1 MiB.
        if (end > bytes.capacity())
            bytes.reserve(qsizetype(end + std::max<qint64>(end / 8, 1 << 20)));
        return QBuffer::writeData(data, length);
    }
};

QByteArray render(const ReportDoc& doc, const Resources& res) {
    // One section with eight columns or more turns the whole document, as the page layout is set
    // once for all pages.
    bool landscape = false;
    for (const ReportSection& s : doc.sections)
        landscape = landscape || s.columns.size() > 7;

    // Declared outside the block: the writer and then the buffer are destroyed at its end, before
    // withAuthor() takes the bytes.
    QByteArray bytes;
    {
        GrowingBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // Set before the ReportLayout is made, as its constructor reads the writer's width and
        // height. The margins are zero because the layout keeps its own.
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

} // namespace report_pdf

QCoro::Task<QByteArray> buildReportPdf(ReportDoc document) {
    // Done before the work is handed to the pool; a failure here reaches the awaiting caller as an
    // exception of the task.
    const report_pdf::Resources res = report_pdf::load();
    // Shared, so that the worker's lambda keeps the document alive by itself without a second copy
    // of it.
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
            return {report_pdf::render(*doc, res), nullptr};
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
