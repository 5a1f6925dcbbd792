/*
 * Checks the workbooks buildXlsx writes, from two sides. Byte-level tests open the returned bytes
 * as a ZIP with unzip, pick a part with entry and compare its XML literally. Read-back tests hand
 * the workbook to openpyxl in a Python process through readBack and look at cells with cellAt,
 * which shows what an independent reader makes of the same bytes. The exact XML strings pin
 * attribute order and spacing, so a change in the writer's output has to be matched here even when
 * readers would not notice it.
 */
#include "core/export/xlsx.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace ovra;
using namespace Qt::StringLiterals;

namespace {

// The data is the uncompressed content in a buffer of its own, so entries stay usable after the
// archive is closed.
struct Entry {
    QString name;
    QByteArray data;
};

// Every entry of the archive, in the order it holds them.
std::vector<Entry> unzip(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the buffer with the caller: libzip reads straight from `bytes`,
    // which must therefore outlive the archive handle.
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory on opening,
    // so an archive that contradicts itself is refused here instead of passing unnoticed.
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        const std::string text = zip_error_strerror(&error);
        // Opening takes over the source only when it succeeds. After a failure it still belongs to
        // this function, while after a success zip_close releases it and a second free would be
        // wrong.
        if (src)
            zip_source_free(src);
        throw std::runtime_error("not a ZIP archive: " + text);
    }
    std::vector<Entry> out;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // The buffer is sized from the uncompressed size the directory announces, and needs no
        // initial fill because the read below writes over it.
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        const zip_int64_t read = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        // A shorter read means the entry holds fewer bytes than announced. The expectation is not
        // fatal, so the remaining entries are still collected.
        EXPECT_EQ(read, static_cast<zip_int64_t>(st.size)) << st.name;
        out.push_back({QString::fromUtf8(st.name), data});
    }
    zip_close(za);
    return out;
}

// A missing name records a failure but returns empty bytes instead of stopping, so the caller's
// own content checks run on and usually fail as well.
QByteArray entry(const std::vector<Entry>& entries, const QString& name) {
    for (const Entry& e : entries)
        if (e.name == name)
            return e.data;
    ADD_FAILURE() << "no entry " << name.toStdString();
    return {};
}

// Takes a null-terminated string, so the text ends at the first zero character; other control
// characters pass through unchanged.
QString text(const char16_t* s) {
    return QString::fromUtf16(s);
}

// The defaults give a sheet with a header only and no widths of its own, which leaves the column
// widths to buildXlsx.
XlsxSheet sheet(const QString& name, std::vector<CellValue> header,
                std::vector<std::vector<CellValue>> rows = {}, std::vector<double> widths = {}) {
    return XlsxSheet{name, std::move(header), std::move(rows), std::move(widths)};
}

// What openpyxl (the reader of Debian's python3-openpyxl) sees in each workbook.
std::vector<QJsonArray> readBack(const std::vector<QByteArray>& workbooks) {
    QTemporaryDir dir;
    // The script gets one path per workbook and prints a JSON array with one element per path, in
    // the same order. One Python start thus serves a whole batch.
    QStringList args{QStringLiteral(OVRA_SOURCE_DIR "/tests/export/read_xlsx.py")};
    for (size_t i = 0; i < workbooks.size(); ++i) {
        const QString path = dir.filePath(QString::number(i) + u".xlsx");
        // The file is closed, and so flushed, when it goes out of scope at the end of each pass,
        // before Python starts. The folder lives until the function returns, after the wait for
        // the process.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(workbooks[i]);
        args << path;
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(python.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    std::vector<QJsonArray> out;
    for (const auto& v : doc.array())
        out.push_back(v.toArray());
    // When the script fails or its output does not parse, the list is too short. Padding it with
    // empty arrays keeps indexing by workbook, and front() in the overload below, within bounds,
    // so the test reports failures instead of crashing.
    out.resize(workbooks.size());
    return out;
}

QJsonArray readBack(const QByteArray& workbook) {
    return readBack(std::vector<QByteArray>{workbook}).front();
}

// Searches the cells by reference, not by position, because the writer leaves out null cells. An
// absent cell gives an empty object and no failure, which lets a test assert a gap with isEmpty().
QJsonObject cellAt(const QJsonArray& book, int sheetIndex, const QString& ref) {
    for (const auto& row : book[sheetIndex].toObject()[u"rows"].toArray())
        for (const auto& c : row.toArray())
            if (c.toObject()[u"ref"].toString() == ref)
                return c.toObject();
    return {};
}

// Three sheets are enough to show the numbering: sheets take rId1 to rId3 in their order and the
// styles part takes the next number, rId4. The part names and these identifiers must agree between
// the workbook, its relationships and the content types, or a reader cannot find a sheet.
TEST(Xlsx, PackageHoldsItsPartsInOrderWithTheirRelationships) {
    const auto entries = unzip(
        buildXlsx({sheet(u"A"_s, {u"x"_s}), sheet(u"B"_s, {u"x"_s}), sheet(u"C"_s, {u"x"_s})}));
    QStringList names;
    for (const Entry& e : entries)
        names << e.name;
    EXPECT_EQ(names, (QStringList{u"[Content_Types].xml"_s, u"_rels/.rels"_s, u"xl/workbook.xml"_s,
                                  u"xl/_rels/workbook.xml.rels"_s, u"xl/styles.xml"_s,
                                  u"xl/worksheets/sheet1.xml"_s, u"xl/worksheets/sheet2.xml"_s,
                                  u"xl/worksheets/sheet3.xml"_s}));
    const QByteArray declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    for (const Entry& e : entries) {
        EXPECT_TRUE(e.data.startsWith(declaration)) << e.name.toStdString();
        EXPECT_FALSE(e.data.startsWith("\xEF\xBB\xBF"));
    }
    const QByteArray rels = entry(entries, u"xl/_rels/workbook.xml.rels"_s);
    EXPECT_TRUE(rels.contains(
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet3.xml"/>)"));
    EXPECT_TRUE(rels.contains(
        R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"));
    EXPECT_EQ(entry(entries, u"xl/workbook.xml"_s),
              declaration +
                  "\n<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                  "\n<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" "
                  "sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/>"
                  "</sheets>\n</workbook>");
    const QByteArray types = entry(entries, u"[Content_Types].xml"_s);
    // The closing tag in the expected text pins the third sheet's override as the last one.
    EXPECT_TRUE(types.contains("<Override PartName=\"/xl/worksheets/sheet3.xml\" "
                               "ContentType=\"application/vnd.openxmlformats-officedocument."
                               "spreadsheetml.worksheet+xml\"/>\n</Types>"));
    // This must stay the last cell format, since integer cells refer to it by position with s="2".
    // Built-in number format 3 is the one the reader reports as #,##0.
    EXPECT_TRUE(entry(entries, u"xl/styles.xml"_s)
                    .contains("<xf numFmtId=\"3\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                              "xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>\n"));
}

// The rows are uneven on purpose. The header's 7 is written as text in the header style, the null
// in row 2 leaves no B2 while C2 keeps its reference, and row 3 has a fourth cell beyond the
// header, which is written as D3 without a column width. One width is given for three columns, so
// the second and third fall back to 16.0.
TEST(Xlsx, WorksheetIsOneLineWithFrozenHeadWidthsAndTypedCells) {
    const auto entries = unzip(buildXlsx(
        {sheet(u"S"_s, {u"Jour"_s, qint64(7), u"Note"_s},
               {{u"a"_s, CellValue(), qint64(3)}, {2.5, true, 28.0, u"extra"_s}}, {22.5})}));
    EXPECT_EQ(
        entry(entries, u"xl/worksheets/sheet1.xml"_s),
        QByteArray(
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
            R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" )"
            R"(activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"
            R"(<cols><col min="1" max="1" width="22.5" customWidth="1"/>)"
            R"(<col min="2" max="2" width="16.0" customWidth="1"/>)"
            R"(<col min="3" max="3" width="16.0" customWidth="1"/></cols><sheetData>)"
            R"(<row r="1"><c r="A1" t="inlineStr" s="1"><is><t xml:space="preserve">Jour</t></is></c>)"
            R"(<c r="B1" t="inlineStr" s="1"><is><t xml:space="preserve">7</t></is></c>)"
            R"(<c r="C1" t="inlineStr" s="1"><is><t xml:space="preserve">Note</t></is></c></row>)"
            R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">a</t></is></c>)"
            R"(<c r="C2" s="2"><v>3</v></c></row>)"
            R"(<row r="3"><c r="A3" s="0"><v>2.5</v></c>)"
            R"(<c r="B3" t="inlineStr"><is><t xml:space="preserve">true</t></is></c>)"
            R"(<c r="C3" s="0"><v>28.0</v></c>)"
            R"(<c r="D3" t="inlineStr"><is><t xml:space="preserve">extra</t></is></c></row>)"
            R"(</sheetData></worksheet>)"));
}

TEST(Xlsx, ColumnLettersAreBijectiveBase26) {
    // Column names have no zero digit: 26 one-letter names and 676 two-letter names make 702, so
    // column 26 is Z, 27 is AA, 702 is ZZ and 703 is AAA. The row is one cell longer than the
    // two-letter range to reach that last step.
    std::vector<CellValue> wide(703, qint64(1));
    const QByteArray xml =
        entry(unzip(buildXlsx({sheet(u"S"_s, {u"h"_s}, {wide})})), u"xl/worksheets/sheet1.xml"_s);
    for (const char* ref : {"\"A2\"", "\"Z2\"", "\"AA2\"", "\"AB2\"", "\"ZZ2\"", "\"AAA2\""})
        EXPECT_TRUE(xml.contains(QByteArray("<c r=").append(ref))) << ref;
    // AAB would be column 704, one past the end of the row.
    EXPECT_FALSE(xml.contains("<c r=\"AAB2\""));
    // The space after the name keeps the enclosing cols element out of the count.
    EXPECT_EQ(xml.count("<col "), 1); // only header columns get a width
}

TEST(Xlsx, SpecialAndControlCharactersSurviveOrGoSafely) {
    const QString nasty = text(u"<a & b> \"q\" 'x'\f\x01\x1F tab\t lf\n cr\r end 😀 é");
    // The same text goes in as header and as body cell, so both ways of writing a string are
    // covered.
    const QByteArray book = buildXlsx({sheet(u"S"_s, {nasty}, {{nasty}})});
    const QByteArray xml = entry(unzip(book), u"xl/worksheets/sheet1.xml"_s);
    // The form feed, \x01 and \x1F vanish because XML 1.0 cannot hold them, even escaped. The
    // carriage return must be written as &#13;, since a parser turns a raw one into a line feed
    // and the read-back below would differ.
    EXPECT_TRUE(xml.contains("&lt;a &amp; b&gt; &quot;q&quot; 'x' tab\t lf\n cr&#13; end "));
    EXPECT_FALSE(xml.contains('\f'));
    EXPECT_FALSE(xml.contains('\x01'));

    const QJsonArray read = readBack(book);
    const QString expected = text(u"<a & b> \"q\" 'x' tab\t lf\n cr\r end 😀 é");
    EXPECT_EQ(cellAt(read, 0, u"A1"_s)[u"value"].toString(), expected);
    EXPECT_EQ(cellAt(read, 0, u"A2"_s)[u"value"].toString(), expected);
}

// The high surrogate is followed by a letter and the low one preceded by a letter, so neither
// forms a pair. They must disappear without a replacement character, which would break the match
// on "ab".
TEST(Xlsx, LoneSurrogatesAreDroppedSoTheTextStaysUtf8) {
    QString broken = u"a"_s;
    broken += QChar(0xD800);
    broken += u"b"_s;
    broken += QChar(0xDC00);
    const QByteArray xml =
        entry(unzip(buildXlsx({sheet(u"S"_s, {broken})})), u"xl/worksheets/sheet1.xml"_s);
    EXPECT_TRUE(xml.contains(">ab</t>"));
    // Decoding puts a replacement character in place of invalid bytes, so encoding again gives the
    // same bytes only if they were valid.
    EXPECT_EQ(QString::fromUtf8(xml).toUtf8(), xml); // valid UTF-8 throughout
}

// Data rows start at row 2, so the null of the third data row belongs in B4 and the last row is
// row 7. The large integer is 2^53 + 1, which a double cannot hold: passing through one anywhere
// would give 9007199254740992. NaN has no numeric form in a cell, so it is expected as text.
TEST(Xlsx, SpreadsheetReaderGetsValuesTypesFormatsAndFrozenHead) {
    const QByteArray book =
        buildXlsx({sheet(u"Résumé"_s, {u"Indicateur"_s, u"Valeur"_s},
                         {{u"Recette totale (F)"_s, qint64(1250000)},
                          {u"Remplissage moyen (%)"_s, 73.25},
                          {u"Vide"_s, CellValue()},
                          {u"Drapeau"_s, false},
                          {u"Grand"_s, qint64(9007199254740993)},
                          {u"Pas un nombre"_s, std::numeric_limits<double>::quiet_NaN()}},
                         {30, 22}),
                   sheet(u"Par jour"_s, {u"Jour"_s, u"Recette (F)"_s})});
    const QJsonArray read = readBack(book);
    // Fatal, because the lines below index both sheets.
    ASSERT_EQ(read.size(), 2);
    const QJsonObject first = read[0].toObject();
    EXPECT_EQ(first[u"name"].toString(), text(u"Résumé"));
    EXPECT_EQ(first[u"freeze"].toString(), u"A2"_s);
    EXPECT_EQ(first[u"widths"].toObject()[u"A"].toDouble(), 30.0);
    EXPECT_EQ(first[u"widths"].toObject()[u"B"].toDouble(), 22.0);
    // Without given widths the first column gets 28 and the next one 16.
    EXPECT_EQ(read[1].toObject()[u"widths"].toObject()[u"A"].toDouble(), 28.0);
    EXPECT_EQ(read[1].toObject()[u"widths"].toObject()[u"B"].toDouble(), 16.0);
    EXPECT_EQ(read[1].toObject()[u"rows"].toArray().size(), 1); // header only

    struct Case {
        const char16_t* ref;
        QJsonValue value;
        const char* type;
        const char* format;
        bool bold;
    };
    const Case cases[] = {
        {u"A1", u"Indicateur"_s, "str", "General", true},
        {u"B2", 1250000, "int", "#,##0", false},
        {u"A3", u"Remplissage moyen (%)"_s, "str", "General", false},
        {u"B3", 73.25, "float", "General", false},
        {u"B5", u"false"_s, "str", "General", false},
        {u"B6", qint64(9007199254740993), "int", "#,##0", false},
        {u"B7", u"NaN"_s, "str", "General", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.ref).toStdString());
        const QJsonObject cell = cellAt(read, 0, QString::fromUtf16(c.ref));
        EXPECT_EQ(cell[u"value"], c.value);
        EXPECT_EQ(cell[u"type"].toString(), QLatin1String(c.type));
        EXPECT_EQ(cell[u"format"].toString(), QLatin1String(c.format));
        EXPECT_EQ(cell[u"bold"].toBool(), c.bold);
    }
    // The header fill, as alpha, red, green and blue in hexadecimal.
    EXPECT_EQ(cellAt(read, 0, u"A1"_s)[u"fill"].toString(), u"FFF2E6EE"_s);
    EXPECT_TRUE(cellAt(read, 0, u"B4"_s).isEmpty()); // the null left a gap
}

// Spreadsheet programs limit a sheet name to 31 characters, forbid some characters and compare
// names without regard to case. Each case lists the names given to one workbook and the names the
// reader must find, in order.
TEST(Xlsx, SheetNamesAreMadeValidAndUnique) {
    const QString forty = u"Recettes par gare et par ligne du mois"_s + u"XX"_s;
    // The cut falls just after "ligne ", so the expected name ends in a space: shortening must not
    // trim it away.
    const QString thirtyOne = forty.left(31);
    struct Case {
        std::vector<QString> given;
        std::vector<QString> expected;
    };
    // A forbidden character becomes one space each, so ": [" leaves three. A repeated name takes
    // the first free number, also avoiding names given later: the second "Ventes" becomes (3)
    // because the third sheet already claims (2). The suffix counts towards the limit, so a long
    // name is cut to 27 characters before the four of " (2)". The two control characters and the
    // line feed together leave a single space, and apostrophes at the ends are dropped.
    const Case cases[] = {
        {{text(u"Écarts contrôle")}, {text(u"Écarts contrôle")}},
        {{forty}, {thirtyOne}},
        {{u"Jan/Fév: [bilan]*?\\"_s}, {text(u"Jan Fév   bilan    ")}},
        {{u""_s, u"   "_s}, {u"Feuille 1"_s, u"Feuille 2"_s}},
        {{u"Ventes"_s, u"ventes"_s, u"VENTES"_s}, {u"Ventes"_s, u"ventes (2)"_s, u"VENTES (3)"_s}},
        {{u"Ventes"_s, u"Ventes"_s, u"Ventes (2)"_s},
         {u"Ventes"_s, u"Ventes (3)"_s, u"Ventes (2)"_s}},
        {{forty, forty}, {thirtyOne, thirtyOne.left(27) + u" (2)"_s}},
        {{u"'Bilan'"_s}, {u"Bilan"_s}},
        {{text(u"Ligne\x01\x1F\n2")}, {u"Ligne 2"_s}},
        {{u"A & <B>"_s}, {u"A & <B>"_s}},
    };
    // The workbooks are built first and read in one batch, so Python starts once for the whole
    // table and read[k] answers cases[k].
    std::vector<QByteArray> books;
    for (const Case& c : cases) {
        std::vector<XlsxSheet> sheets;
        for (const QString& n : c.given)
            sheets.push_back(sheet(n, {u"h"_s}));
        books.push_back(buildXlsx(sheets));
    }
    const std::vector<QJsonArray> read = readBack(books);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.given.front().toStdString());
        ASSERT_EQ(read[k].size(), static_cast<qsizetype>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(read[k][static_cast<qsizetype>(i)].toObject()[u"name"].toString(),
                      c.expected[i]);
    }
    // The reader undoes the escaping, so only the raw part shows that the name is escaped inside
    // its attribute.
    const QByteArray workbook =
        entry(unzip(buildXlsx({sheet(u"A & <B> \"c\""_s, {u"h"_s})})), u"xl/workbook.xml"_s);
    EXPECT_TRUE(workbook.contains(R"(name="A &amp; &lt;B&gt; &quot;c&quot;")"));
}

TEST(Xlsx, LargeSheetStreamsEveryRow) {
    // Far more than one chunk of XML: the streamed entry must match its announced size.
    std::vector<std::vector<CellValue>> rows;
    // Item i lands in row i + 2, below the header. The last, 11999, is therefore in row 12001 with
    // 11999 * 0.5 = 5999.5 in column C, the ending expected below.
    for (qint64 i = 0; i < 12000; ++i)
        rows.push_back({u"Ligne n° "_s + QString::number(i), i, i * 0.5});
    const QByteArray book = buildXlsx({sheet(u"Gros"_s, {u"a"_s, u"b"_s, u"c"_s}, rows),
                                       sheet(u"Petit"_s, {u"x"_s}, {{qint64(1)}})});
    const auto entries = unzip(book);
    const QByteArray xml = entry(entries, u"xl/worksheets/sheet1.xml"_s);
    EXPECT_GT(xml.size(), 4 * 256 * 1024);
    EXPECT_TRUE(
        xml.endsWith("<c r=\"C12001\" s=\"0\"><v>5999.5</v></c></row></sheetData></worksheet>"));
    EXPECT_EQ(xml.count("<row "), 12001);
    // Every entry plain ZIP 2.0, none marked ZIP64 (which some spreadsheet programs refuse).
    int headers = 0;
    // Walks the local file headers by their signature. The two bytes after it hold the version
    // needed to extract, low byte first: 20 stands for 2.0, while a ZIP64 entry would ask for 45.
    for (qsizetype at = book.indexOf("PK\x03\x04"); at >= 0;
         at = book.indexOf("PK\x03\x04", at + 4), ++headers)
        EXPECT_EQ(uchar(book[at + 4]) | uchar(book[at + 5]) << 8, 20) << "entry " << headers;
    // Five fixed parts and two sheets.
    EXPECT_EQ(headers, 7);
    const QJsonArray read = readBack(book);
    EXPECT_EQ(read[0].toObject()[u"rows"].toArray().size(), 12001);
    // The small sheet comes after the large one, so reading its cell shows that the entry
    // following a long stream is intact.
    EXPECT_EQ(cellAt(read, 1, u"A2"_s)[u"value"].toInt(), 1);
}

// A workbook needs at least one sheet, so an empty list throws instead of returning a file that
// readers would reject.
TEST(Xlsx, WorkbookWithoutSheetsIsRefused) {
    EXPECT_THROW(buildXlsx({}), std::invalid_argument);
}

} // namespace
