// The A4 report's section tables: shaped from the widths their texts ask for, measured in one
// pass over the rows, laid out a row at a time and painted, their head repeated on every page
// they continue on.

#include "core/reports/report_pdf_layout.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QPainter>
#include <QRectF>
#include <QString>

namespace ovra::report_pdf {

// The section's table: shaped on the counting pass, taken again on the painting pass.
const Table& ReportLayout::tableOf(const ReportSection& s) {
    if (!m_painter)
        m_tables.push_back(shapeTable(s));
    if (m_tableAt >= m_tables.size())
        throw std::logic_error("report PDF: a table was not shaped");
    return *m_tables[m_tableAt++];
}

QString ReportLayout::dataText(const ReportSection& s, const ReportRow& values, size_t j) const {
    return m_cells(j < values.size() ? values[j] : CellValue(), s.columns[j].kind);
}
QString ReportLayout::totalText(const ReportSection& s, const ReportRow& values, size_t j) const {
    return j < values.size() && !isNull(values[j]) ? m_cells(values[j], s.columns[j].kind)
                                                   : QString();
}

// Every row of the section in order (head, data rows, total) as its fill and cell texts.
template <class Visit>
void ReportLayout::eachRow(const ReportSection& s, Visit&& visit) const {
    visit(Fill::head, [&](size_t j) { return s.columns[j].label; });
    for (size_t r = 0; r < s.rows.size(); ++r)
        visit(r % 2 == 0 ? Fill::white : Fill::stripe,
              [&](size_t j) { return dataText(s, s.rows[r], j); });
    if (s.total)
        visit(Fill::total, [&](size_t j) { return totalText(s, *s.total, j); });
}

std::unique_ptr<Table> ReportLayout::shapeTable(const ReportSection& s) const {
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

// The room a column asks for to hold its widest text on one line, and what all ask for.
double ReportLayout::wanted(const Table& t, double natural) const {
    return natural + 2 * t.hpad + pt(0.5);
}
double ReportLayout::allWanted(const Table& t, const std::vector<double>& natural) const {
    double sum = 0;
    for (const double n : natural)
        sum += wanted(t, n);
    return sum;
}

// One pass over the rows formats and measures each cell once. The longest words count only
// once the table is too wide, which the widest texts so far tell as they grow: from the row
// that makes it so, its words and those of the rows before it are measured too, in the order
// of the rows, as a second pass over them all would.
ReportLayout::Measures ReportLayout::measure(const ReportSection& s, const Table& t) const {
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
std::vector<double> ReportLayout::columnWidths(const Table& t, const Measures& m) const {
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

void ReportLayout::layOutDataRow(RowCells& row, const ReportSection& s, const Table& t,
                                 size_t r) const {
    layOutRow(row, t, r % 2 == 0 ? Fill::white : Fill::stripe,
              [&](size_t j) { return dataText(s, s.rows[r], j); });
}

void ReportLayout::placeTable(const ReportSection& s, const Table& t) {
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

void ReportLayout::paintRow(QPainter& p, const Table& t, RowCells& row, double top) const {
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
        line(p, st, text, right ? x + t.room(j) - row.natural[j] : x, top + (h - st.height) / 2);
    }
}

} // namespace ovra::report_pdf
