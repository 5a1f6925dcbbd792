/*
 * Builds report PDFs from documents made in code and reads them back with QtPdf to check what a
 * reader would get. Small builders supply the document, its tables and its alerts; render() turns
 * a document into bytes, saves them and reopens the file as a Rendered. The tests then search the
 * extracted text page by page, measure where a piece of text stands, or count ink in a rendered
 * image when text alone cannot show the result. Exact page counts and positions tie these tests to
 * the layout, so a change of margins or row height may alter them.
 */
#include "core/printing/document_fonts.h"
#include "core/reports/report_pdf.h"
#include "support/ink.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>

using namespace ovra;
using namespace Qt::StringLiterals;

namespace {

// A report built in code, as the reception acknowledgement builds its own.
ReportDoc document() {
    // A header and a period with no key figures, alerts or sections; each test adds just the parts
    // it is about.
    ReportDoc d;
    d.title = u"Synthèse de la gare"_s;
    d.subtitle = u"Gare routière d’Adjamé"_s;
    d.company = u"OVRA Transports"_s;
    d.station = u"Adjamé"_s;
    d.from = u"2026-01-01"_s;
    d.to = u"2026-01-07"_s;
    d.generatedBy = u"Awa Koné (AG-104)"_s;
    d.generatedAt = QDateTime(QDate(2026, 1, 8), QTime(9, 30), Qt::UTC);
    return d;
}

// `n` rows marked R0001, R0002, … in the first column, then `columns - 1` other cells.
ReportSection table(int n, int columns, const QString& title = u"Journal des billets"_s) {
    ReportSection s;
    s.title = title;
    s.columns.push_back({u"Code"_s, CellKind::text});
    // Columns after the first take these kinds in turn by (j - 1) % 5: column 1 is money, column 5
    // a percentage and column 6 money again. The cells below use the same formula, so each value
    // suits the kind of its column.
    const CellKind kinds[] = {CellKind::money, CellKind::text, CellKind::integer,
                              CellKind::datetime, CellKind::pct};
    for (int j = 1; j < columns; ++j)
        s.columns.push_back({u"Col"_s + QString::number(j), kinds[(j - 1) % 5]});
    // Counting from 1 with four digits keeps the codes distinct in a text search: R0001 is not
    // found inside R0010. With n = 0 the section has columns but no rows.
    for (int i = 1; i <= n; ++i) {
        ReportRow row{u"R"_s + QString::number(i).rightJustified(4, u'0')};
        for (int j = 1; j < columns; ++j) {
            switch (kinds[(j - 1) % 5]) {
            case CellKind::money:
                row.push_back(qint64(1500 * i));
                break;
            case CellKind::integer:
                row.push_back(qint64(i));
                break;
            case CellKind::datetime:
                row.push_back(u"2026-01-05T07:05:00Z"_s);
                break;
            case CellKind::pct:
                row.push_back(12.5);
                break;
            default:
                row.push_back(u"Abidjan → Bouaké"_s);
            }
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}

std::vector<ReportAlert> alerts(int n, const QString& text = u"Écart de caisse"_s) {
    // Alerts A001, A002 and so on, each third one at level danger. Three digits and the space
    // after them let a search find one exact alert.
    std::vector<ReportAlert> out;
    for (int i = 1; i <= n; ++i)
        out.push_back({i % 3 == 0 ? u"danger"_s : u"warning"_s,
                       u"A"_s + QString::number(i).rightJustified(3, u'0') + u" "_s + text});
    return out;
}

// Builds the PDF, keeps it under the test output folder and opens it with QtPdf.
struct Rendered {
    // The raw bytes are kept beside the opened document for checks that text extraction cannot
    // answer, such as which fonts are embedded. The unique_ptr makes a Rendered movable but not
    // copyable.
    QByteArray bytes;
    std::unique_ptr<QPdfDocument> pdf;

    int pages() const { return pdf->pageCount(); }
    QString text(int page) const { return pdf->getAllText(page).text(); }
    QString all() const {
        QString t;
        // The line break keeps the last word of one page from running into the first of the next,
        // which could make or hide a match.
        for (int i = 0; i < pages(); ++i)
            t += text(i) + u'\n';
        return t;
    }
    bool landscape() const {
        // Judged by the first page alone.
        const QSizeF s = pdf->pagePointSize(0);
        return s.width() > s.height();
    }
};

Rendered render(const ReportDoc& doc, const QString& name) {
    // The name becomes the file name, so two renders with one name would overwrite each other. The
    // checks are EXPECT ones because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    Rendered r;
    r.bytes = test::run(buildReportPdf(doc), 60000);
    const QString path = QStringLiteral(OVRA_TEST_OUTPUT_DIR "/") + name + u".pdf";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(r.bytes);
    // Closed before loading, so that the last buffered bytes are on disk when QtPdf opens the
    // path.
    f.close();
    r.pdf = std::make_unique<QPdfDocument>();
    EXPECT_EQ(r.pdf->load(path), QPdfDocument::Error::None);
    return r;
}

// Checks the footer of every page and that the table head opens every page it runs on.
void expectPagesNumberedWithHeads(const Rendered& r, const QString& head) {
    // Suits only a report whose table reaches its last page, since a page without the head counts
    // as a failure.
    for (int i = 0; i < r.pages(); ++i) {
        const QString t = r.text(i);
        EXPECT_TRUE(
            t.contains(u"Page "_s + QString::number(i + 1) + u" / "_s + QString::number(r.pages())))
            << "page " << i + 1;
        EXPECT_TRUE(t.contains(head)) << "no table head on page " << i + 1;
    }
}

TEST(ReportPdf, OnePageReportCarriesHeaderFooterAndDocumentInformation) {
    ReportDoc d = document();
    d.kpis = {{u"Recette"_s, qint64(1250000), CellKind::money, u"7 jours"_s, u"success"_s},
              {u"Passagers"_s, qint64(842), CellKind::integer, std::nullopt, std::nullopt}};
    d.sections = {table(5, 4)};
    // Row R0003 keeps two of its four cells.
    d.sections[0].rows[2].resize(2); // a short row: "—" in its missing cells
    const Rendered r = render(d, u"report-1-page"_s);
    ASSERT_EQ(r.pages(), 1);
    EXPECT_FALSE(r.landscape());
    const QString t = r.text(0);
    // The title is printed in capitals but keeps its own case in the document information checked
    // below.
    for (const QString& s :
         {u"SYNTHÈSE DE LA GARE"_s, u"Adjamé · du 1 janv. au 7 janv. 2026"_s, u"Gare routière"_s,
          u"OVRA Transports"_s, u"Document de gestion interne"_s, u"Recette"_s, u"7 jours"_s,
          u"5 ligne(s)"_s, u"R0005"_s, u"—"_s, u"Page 1 / 1"_s, u"Édité le 08/01/2026"_s,
          u"par Awa Koné (AG-104) · OVRA Zuzoror"_s})
        EXPECT_TRUE(t.contains(s)) << s.toStdString();
    EXPECT_EQ(r.pdf->metaData(QPdfDocument::MetaDataField::Title).toString(),
              u"Synthèse de la gare · Adjamé · du 1 janv. au 7 janv. 2026"_s);
    EXPECT_EQ(r.pdf->metaData(QPdfDocument::MetaDataField::Author).toString(),
              u"OVRA Transports"_s);
    EXPECT_EQ(r.pdf->metaData(QPdfDocument::MetaDataField::Creator).toString(), u"OVRA Zuzoror"_s);
    // The text is real text in the bundled TrueType faces, not outlines.
    EXPECT_TRUE(r.bytes.contains("/FontFile2"));
    // Font names are looked for in the raw bytes, which works as long as the font dictionaries are
    // written uncompressed.
    EXPECT_TRUE(r.bytes.contains("Inter-Bold"));
    EXPECT_TRUE(r.bytes.contains("InterTnum-Regular"));
}

TEST(ReportPdf, OrientationFollowsTheWidestSection) {
    // Seven columns stay in portrait and eight turn the page. The wide table comes second, so
    // looking at the first section alone would give the wrong answer.
    for (const auto& [columns, landscape] : {std::pair{7, false}, std::pair{8, true}}) {
        ReportDoc d = document();
        d.sections = {table(3, 2), table(3, columns)};
        const Rendered r = render(d, u"report-columns-"_s + QString::number(columns));
        EXPECT_EQ(r.landscape(), landscape) << columns << " columns";
        const QSizeF size = r.pdf->pagePointSize(0);
        // A4 in points: 297 mm is 841.89 and 210 mm is 595.28. Taking the longer and the shorter
        // side makes the check the same for both orientations.
        EXPECT_NEAR(std::max(size.width(), size.height()), 841.89, 0.5);
        EXPECT_NEAR(std::min(size.width(), size.height()), 595.28, 0.5);
    }
}

// The height of the first occurrence of `s` on page 0.
double textHeight(const Rendered& r, const QString& s) {
    // The offset in the page's text is also the offset getSelectionAtIndex takes. A missing text
    // is recorded as a failure here, but the caller carries on.
    const int at = static_cast<int>(r.text(0).indexOf(s));
    EXPECT_GE(at, 0) << s.toStdString();
    return r.pdf->getSelectionAtIndex(0, at, static_cast<int>(s.size()))
        .boundingRectangle()
        .height();
}

TEST(ReportPdf, WideTablesUseSmallerText) {
    // Both tables are in landscape, so the density is what differs. The expected ratio is 7 / 8 =
    // 0.875, give or take 0.05; text of the same size would give 1 and fail.
    ReportDoc eight = document();
    eight.sections = {table(3, 8)};
    ReportDoc nine = document();
    nine.sections = {table(3, 9)};
    const double h8 = textHeight(render(eight, u"report-dense-8"_s), u"R0002"_s);
    const double h9 = textHeight(render(nine, u"report-dense-9"_s), u"R0002"_s);
    EXPECT_NEAR(h9 / h8, 7.0 / 8.0, 0.05);
}

TEST(ReportPdf, AKeyFigureTooWideForItsCardStaysOnOneLine) {
    ReportDoc d = document();
    d.kpis = {{u"Recette"_s, qint64(1234567890), CellKind::money, std::nullopt, std::nullopt},
              {u"Passagers"_s, qint64(842), CellKind::integer, std::nullopt, std::nullopt}};
    const Rendered r = render(d, u"report-wide-kpi"_s);
    const QString t = r.text(0);
    // Steps back from "234" over the separator and the first digit, so the test need not know
    // which space character the PDF gives back. If "234" is not found, `from` is negative and the
    // assertion below stops the test.
    const int from = static_cast<int>(t.indexOf(u"234"_s)) - 2; // "1", a space, "234"…
    const int to = static_cast<int>(t.indexOf(u'F', from));
    ASSERT_GE(from, 0) << t.toStdString();
    ASSERT_EQ(t.at(from), u'1');
    ASSERT_GT(to, from);
    const QRectF value = r.pdf->getSelectionAtIndex(0, from, to - from + 1).boundingRectangle();
    // The other card's figure serves as the height of one line. A value broken over two lines
    // would be about twice as tall, well past the allowed 1.4.
    const double line = textHeight(r, u"842"_s);
    // Its figures and its "F" on one line, inside the 118 pt card.
    EXPECT_LT(value.height(), line * 1.4) << value.height() << " for a line of " << line;
    EXPECT_LT(value.width(), 118 - 2.5 - 20);
}

TEST(ReportPdf, LongTableRepeatsItsHeadOnEveryPageAndLosesNoRow) {
    ReportDoc d = document();
    d.kpis = {{u"Billets"_s, qint64(180), CellKind::integer, std::nullopt, u"warning"_s}};
    // Six columns keep the page in portrait and make Col5 the last head, the one looked for on
    // each page.
    d.sections = {table(90, 6)};
    d.sections[0].total = ReportRow{u"Total"_s, qint64(999)};
    const Rendered r = render(d, u"report-3-pages"_s);
    ASSERT_EQ(r.pages(), 3);
    expectPagesNumberedWithHeads(r, u"Col5"_s);
    const QString all = r.all();
    // Exactly once: a count of 0 is a row lost at a page break, and 2 a row printed on both sides
    // of it.
    for (int i = 1; i <= 90; ++i) {
        const QString code = u"R"_s + QString::number(i).rightJustified(4, u'0');
        EXPECT_EQ(all.count(code), 1) << code.toStdString();
    }
    EXPECT_TRUE(r.text(2).contains(u"Total"_s));
    // Later pages have the small header: no subtitle, company or "Document de gestion interne".
    for (int i = 1; i < r.pages(); ++i) {
        const QString t = r.text(i);
        EXPECT_TRUE(t.contains(u"SYNTHÈSE DE LA GARE"_s));
        EXPECT_FALSE(t.contains(u"Document de gestion interne"_s));
        EXPECT_FALSE(t.contains(u"Gare routière"_s));
        EXPECT_FALSE(t.contains(u"OVRA Transports"_s));
    }
}

TEST(ReportPdf, FortyPagesInLandscape) {
    ReportDoc d = document();
    d.kpis = {{u"Recette"_s, qint64(1250000), CellKind::money, std::nullopt, u"danger"_s}};
    d.alerts = alerts(12);
    // The second section has no rows, so it prints no table head. That is why the last page is
    // left out of the search for Col8, the ninth and last column of the first.
    d.sections = {table(1125, 9, u"Billets vendus"_s), table(0, 3, u"Annulations"_s)};
    const Rendered r = render(d, u"report-40-pages"_s);
    ASSERT_EQ(r.pages(), 40);
    EXPECT_TRUE(r.landscape());
    const QString all = r.all();
    EXPECT_EQ(all.count(u"R1125"_s), 1);
    EXPECT_EQ(all.count(u"R0601"_s), 1);
    for (int i = 0; i < r.pages() - 1; ++i) // the last page ends with the empty section
        EXPECT_TRUE(r.text(i).contains(u"Col8"_s)) << "page " << i + 1;
    EXPECT_TRUE(r.text(r.pages() - 1).contains(u"Page 40 / 40"_s));
}

TEST(ReportPdf, AlertsStopAtFortyAndCountTheRest) {
    // Either side of the limit: forty alerts all appear with no closing line, while with forty-one
    // the last one becomes "… et 1 autre(s).". The title gives the full number in both cases.
    for (const int n : {40, 41}) {
        ReportDoc d = document();
        d.alerts = alerts(n);
        const Rendered r = render(d, u"report-alerts-"_s + QString::number(n));
        const QString all = r.all();
        EXPECT_TRUE(all.contains(u"POINTS À VÉRIFIER ("_s + QString::number(n) + u")"_s));
        EXPECT_TRUE(all.contains(u"A040 "_s));
        EXPECT_FALSE(all.contains(u"A041 "_s));
        EXPECT_EQ(all.contains(u"… et 1 autre(s)."_s), n == 41);
    }
}

// The page holding `s` (-1 when none) and where it stands on that page, in points.
std::pair<int, QRectF> whereIs(const Rendered& r, const QString& s) {
    // Pages are searched in order and the first match wins, so a text that stands on several pages
    // is reported on the earliest.
    for (int i = 0; i < r.pages(); ++i) {
        const int at = static_cast<int>(r.text(i).indexOf(s));
        if (at >= 0)
            return {
                i,
                r.pdf->getSelectionAtIndex(i, at, static_cast<int>(s.size())).boundingRectangle()};
    }
    return {-1, {}};
}

QString alertCode(int i) {
    // The closing space is part of the search, matching the one alerts() puts after its number.
    return u"A"_s + QString::number(i).rightJustified(3, u'0') + u' ';
}

// Key figures that leave too little of the first page for forty alerts.
std::vector<ReportKpi> manyKpis() {
    std::vector<ReportKpi> out;
    out.reserve(24);
    for (int i = 0; i < 24; ++i)
        out.push_back({u"Indicateur "_s + QString::number(i + 1), qint64(1000 * i), CellKind::money,
                       std::nullopt, std::nullopt});
    return out;
}

// There are more alerts than the forty that can be shown, yet they fit on a fresh page. The box
// must therefore start on the second page (index 1) rather than be split or cut to fill the first.
TEST(ReportPdf, TheAlertsBoxMovesWholeToTheNextPage) {
    ReportDoc d = document();
    d.kpis = manyKpis();
    d.alerts = alerts(41);
    d.sections = {table(3, 4)};
    const Rendered r = render(d, u"report-alerts-next-page"_s);
    ASSERT_GE(r.pages(), 2);
    EXPECT_TRUE(r.text(0).contains(u"Indicateur 24"_s));
    const auto [titlePage, titleBox] = whereIs(r, u"POINTS À VÉRIFIER (41)"_s);
    EXPECT_EQ(titlePage, 1);
    // Nothing of the box stays behind on the first page, nothing of it follows on a third.
    for (int i = 0; i < r.pages(); ++i)
        EXPECT_EQ(r.text(i).count(u"Écart de caisse"_s), i == titlePage ? 40 : 0) << "page " << i;
    for (int i = 1; i <= 40; ++i)
        EXPECT_EQ(whereIs(r, alertCode(i)).first, titlePage) << i;
    const auto [morePage, moreBox] = whereIs(r, u"… et 1 autre(s)."_s);
    EXPECT_EQ(morePage, titlePage);
    // Vertical positions grow down the page, so a larger top means lower: the closing line stands
    // under the title.
    EXPECT_GT(moreBox.top(), titleBox.bottom());
    EXPECT_TRUE(r.text(titlePage).contains(u"R0003"_s)); // the flow goes on under the box
}

// A box taller than any page keeps what fits and counts the rest in its last line.
TEST(ReportPdf, AnAlertsBoxTallerThanAPageShowsTheAlertsThatFit) {
    // Two ways to overfill a page: the low landscape page, which eight columns bring about, and
    // long texts in portrait. The alert counts differ, which also keeps the two file names apart.
    const struct {
        const char* name;
        int alerts;
        QString text;
        int columns; // 8 and more: landscape
    } cases[] = {
        {"forty-one in landscape", 41, u"Écart de caisse"_s, 8},
        {"long ones in portrait", 45,
         QString(u"Écart entre les billets vendus et les passagers comptés "_s).repeated(6), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportDoc d = document();
        d.kpis = {{u"Recette"_s, qint64(1250000), CellKind::money, std::nullopt, std::nullopt}};
        d.alerts = alerts(c.alerts, c.text);
        d.sections = {table(4, c.columns)};
        const Rendered r = render(d, u"report-alerts-cut-"_s + QString::number(c.alerts));
        const auto [page, title] =
            whereIs(r, u"POINTS À VÉRIFIER ("_s + QString::number(c.alerts) + u')');
        ASSERT_GE(page, 0);
        // Counts the alerts shown in unbroken order from A001 on the page of the title. Fewer than
        // forty proves that the height of the page made the cut and not the fixed limit.
        int shown = 0;
        while (shown < 40 && whereIs(r, alertCode(shown + 1)).first == page)
            ++shown;
        ASSERT_GT(shown, 0);
        ASSERT_LT(shown, 40);
        // Those that did not fit must be on no page at all, rather than carried over to the next.
        for (int i = shown + 1; i <= 40; ++i)
            EXPECT_EQ(whereIs(r, alertCode(i)).first, -1) << i;
        // The rest is counted from what was really shown: if 30 of 41 fit, the line must read "…
        // et 11 autre(s).".
        const QString more = u"… et "_s + QString::number(c.alerts - shown) + u" autre(s)."_s;
        const auto [morePage, moreBox] = whereIs(r, more);
        EXPECT_EQ(morePage, page) << more.toStdString();
        // On its page, above the footer.
        const auto [footPage, foot] = whereIs(r, u"Page "_s + QString::number(page + 1) + u" / "_s);
        EXPECT_EQ(footPage, page);
        EXPECT_LT(moreBox.bottom(), foot.top());
        // The table's last row proves that the flow goes on after the cut box.
        EXPECT_TRUE(r.all().contains(u"R0004"_s));
    }
}

TEST(ReportPdf, SectionWithoutRowsShowsTheEmptyBoxEvenWithATotal) {
    ReportDoc d = document();
    ReportSection s = table(0, 3, u"Dépenses"_s);
    // A total is set on purpose: it must not bring back the table head or a total line when there
    // are no rows.
    s.total = ReportRow{u"Total"_s, qint64(0)};
    d.sections = {s};
    const Rendered r = render(d, u"report-empty-section"_s);
    const QString t = r.text(0);
    EXPECT_TRUE(t.contains(u"Aucune donnée sur la période."_s));
    EXPECT_TRUE(t.contains(u"0 ligne(s)"_s));
    EXPECT_FALSE(t.contains(u"Col1"_s)); // no table head
    EXPECT_FALSE(t.contains(u"Total"_s));
}

TEST(ReportPdf, OversizedCellIsCutInsteadOfFailingTheDocument) {
    ReportDoc d = document();
    ReportSection s = table(3, 2);
    // 16,000 characters in the cell of R0002, more than a page can hold. The column is switched
    // from money to text, and finding R0003 afterwards shows that the rows below are still
    // printed.
    s.rows[1][1] = u"mot "_s.repeated(4000);
    s.columns[1].kind = CellKind::text;
    d.sections = {s};
    const Rendered r = render(d, u"report-oversized-cell"_s);
    EXPECT_GE(r.pages(), 1);
    EXPECT_TRUE(r.all().contains(u"R0003"_s));
}

// Where the first occurrence of `s` stands on page 0, in points.
QRectF boundsOf(const Rendered& r, const QString& s) {
    const int at = static_cast<int>(r.text(0).indexOf(s));
    EXPECT_GE(at, 0) << s.toStdString();
    return r.pdf->getSelectionAtIndex(0, at, static_cast<int>(s.size())).boundingRectangle();
}

TEST(ReportPdf, ALongCompanyNameWrapsWholeBesideTheTitle) {
    ReportDoc d = document();
    d.company = u"Société des Transports Interurbains de Bouaké et de la Vallée du Bandama"_s;
    d.sections = {table(2, 3)};
    const Rendered r = render(d, u"report-long-company"_s);
    const QString t = r.text(0);
    // Wrapping puts line breaks into the extracted text, so the name is compared with the white
    // space taken out on both sides.
    QString squeezed = t;
    squeezed.remove(QRegularExpression(u"\\s"_s));
    QString company = d.company;
    company.remove(u' ');
    EXPECT_TRUE(squeezed.contains(company)) << t.toStdString();
    EXPECT_FALSE(t.contains(u"…"_s));
    // Wrapped on lines of bold 9 pt, right of the title, inside the right margin.
    const QRectF first = boundsOf(r, u"Société"_s);
    const QRectF last = boundsOf(r, u"Bandama"_s);
    EXPECT_GT(last.top(), first.bottom()) << "on more than one line";
    // The line under the name gives the scale: 9 / 7.5 makes the name 1.2 times as tall, within a
    // quarter.
    EXPECT_NEAR(first.height(), textHeight(r, u"Document de gestion interne"_s) * 9 / 7.5,
                first.height() * 0.25);
    const double pageWidth = r.pdf->pagePointSize(0).width();
    // The right margin is 32 pt, with half a point allowed for measuring.
    EXPECT_LE(last.right(), pageWidth - 32 + 0.5);
    EXPECT_GT(first.left(), boundsOf(r, u"SYNTHÈSE DE LA GARE"_s).right());
    EXPECT_GT(boundsOf(r, u"Document de gestion interne"_s).top(), last.top());

    // A name wider than the line under it but within the column stays on one line.
    d.company = u"Compagnie Ivoirienne des Cars Express"_s;
    const Rendered one = render(d, u"report-company-one-line"_s);
    // Equal tops put the first and last words on one line, and the next check shows that the name
    // is not squeezed to the width of the line below it.
    EXPECT_NEAR(boundsOf(one, u"Compagnie"_s).top(), boundsOf(one, u"Express"_s).top(), 0.5);
    EXPECT_GT(boundsOf(one, u"Express"_s).right() - boundsOf(one, u"Compagnie"_s).left(),
              boundsOf(one, u"Document de gestion interne"_s).width());
}

TEST(ReportPdf, TextIsShapedAndTimesAndCodesKeepTheirText) {
    // Four Arabic letters that join when shaped, which makes the count of separate ink pieces tell
    // shaped text from unshaped.
    const QString name = u"محمد"_s;
    ReportDoc d = document();
    d.alerts = {{u"danger"_s, u"Caisse de "_s + name + u" : écart de 5 000 F"_s}};
    ReportSection s = table(1, 2);
    s.rows[0][0] = u"KEL-7Q2MX"_s;
    s.rows[0][1] = u"Départ 07:30 · AB-1234-CI · Abidjan -> Bouaké"_s;
    // The second column is money by default; as text it shows the sentence under its own kind.
    s.columns[1].kind = CellKind::text;
    d.sections = {s};
    const Rendered r = render(d, u"report-shaped"_s);
    const QString t = r.text(0);
    for (const QString& kept : {u"KEL-7Q2MX"_s, u"Départ 07:30 · AB-1234-CI · Abidjan -> Bouaké"_s})
        EXPECT_TRUE(t.contains(kept)) << kept.toStdString() << " in:\n" << t.toStdString();

    // The Arabic name prints joined, as shaping draws it, not as four separate letters.
    constexpr double dpi = 400;
    // Points are 1/72 inch, so 595.28 pt at 400 dpi becomes about 3307 pixels. Text bounds must be
    // turned into pixels at the same dpi to land on the right part of the image.
    const QSizeF page = r.pdf->pagePointSize(0);
    const QImage image = test::onWhite(r.pdf->render(0, (page * dpi / 72).toSize()));
    const int printed = test::inkPieces(image, test::pixelsOf(boundsOf(r, name), dpi));
    // The reference is drawn from the bundled Latin and Arabic faces, so its pieces can be
    // compared with the printed ones.
    const QFont font = documentFont(
        loadDocumentFont(u":/assets/fonts/Inter-Regular.ttf"_s),
        loadDocumentFont(u":/assets/fonts/"_s + QLatin1String(kArabicRegularFile)), 8, false);
    EXPECT_EQ(printed, test::inkPieces(name, font, dpi, true));
    // Shows that the count can tell the two apart: if joined and unjoined letters gave the same
    // number, the check above would prove nothing.
    EXPECT_LT(printed, test::inkPieces(name, font, dpi, false));
}

// A value that repeats down a column (a station, a price) is shaped once and drawn from its
// glyphs afterwards: it prints each time as the first time, same text, same place in its row,
// same ink, its Arabic letters joined.
TEST(ReportPdf, AValueRepeatedDownAColumnPrintsAlikeEveryTime) {
    const QString latin = u"AVATAR Tô 07:30 → Bouaké"_s;
    const QString arabic = u"Koné محمد"_s;
    ReportDoc d = document();
    ReportSection s = table(5, 3);
    // Column 1 would be money and is made text for the Latin value; column 2 is text already.
    s.columns[1].kind = CellKind::text;
    for (ReportRow& row : s.rows) {
        row[1] = latin;
        row[2] = arabic;
    }
    d.sections = {s};
    const Rendered r = render(d, u"report-repeated"_s);
    const QString t = r.text(0);
    EXPECT_EQ(t.count(latin), 5) << t.toStdString();

    constexpr double dpi = 400;
    const QSizeF page = r.pdf->pagePointSize(0);
    const QImage image = test::onWhite(r.pdf->render(0, (page * dpi / 72).toSize()));
    // Finds occurrence `n` of a text, counted from 0, by starting each search one character after
    // the last match.
    const auto nth = [&](const QString& text, int n) {
        qsizetype at = -1;
        for (int i = 0; i <= n; ++i)
            at = t.indexOf(text, at + 1);
        EXPECT_GE(at, 0) << text.toStdString() << " #" << n;
        return r.pdf->getSelectionAtIndex(0, int(at), int(text.size())).boundingRectangle();
    };
    QRectF firstLatin, firstCode;
    int firstInk = -1;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QRectF code = nth(u"R"_s + QString::number(i + 1).rightJustified(4, u'0'), 0);
        const QRectF cell = nth(latin, i);
        // The Arabic cell: from its Latin word to the right margin.
        const QRectF kone = nth(u"Koné"_s, i);
        const int ink = test::inkPieces(
            image, test::pixelsOf(QRectF(kone.left(), kone.top(), page.width() - 32 - kone.left(),
                                         kone.height()),
                                  dpi));
        // The first row is the measure for the other four, so it has nothing to be compared with
        // yet.
        if (i == 0) {
            firstLatin = cell;
            firstCode = code;
            firstInk = ink;
            continue;
        }
        EXPECT_NEAR(cell.width(), firstLatin.width(), 0.05);
        EXPECT_NEAR(cell.height(), firstLatin.height(), 0.05);
        // Measured from the row's own code, so the different height of each row on the page
        // cancels out. The tolerance of 0.05 pt is about a quarter of a pixel at 400 dpi.
        EXPECT_NEAR(cell.left() - code.left(), firstLatin.left() - firstCode.left(), 0.05);
        EXPECT_NEAR(cell.top() - code.top(), firstLatin.top() - firstCode.top(), 0.05);
        EXPECT_EQ(ink, firstInk);
    }
    const QFont font = documentFont(
        loadDocumentFont(u":/assets/fonts/Inter-Regular.ttf"_s),
        loadDocumentFont(u":/assets/fonts/"_s + QLatin1String(kArabicRegularFile)), 8, false);
    // Five rows could be alike and all wrong, so the first is also held against the same text
    // drawn with its letters joined.
    EXPECT_EQ(firstInk, test::inkPieces(arabic, font, dpi, true));
}

} // namespace
