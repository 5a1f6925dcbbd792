// The workbook writer, built as the module "ovra_xlsx" and loaded on the first export
// (xlsx_loader.cpp): libzip, and the crypto library it links, stay out of every start-up.

#include "core/export/xlsx.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <zip.h>
#include <zlib.h>

#include <QStringView>

namespace ovra {

namespace {

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr qsizetype kMaxSheetName = 31;
constexpr zip_uint32_t kDeflateLevel = 6;

// --- Text ------------------------------------------------------------------------------------

// A UTF-16 unit that XML 1.0 cannot carry at all (tab, line feed and carriage return can).
bool forbiddenInXml(char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

template <size_t N>
char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// Appends `s` as UTF-8 with the XML entities for & < > " and carriage return (a raw one would
// become a line feed in the reader), dropping what XML cannot hold: the control characters and
// unpaired surrogates. Writes through a raw pointer into room reserved for the worst case.
void appendEscaped(QByteArray& out, QStringView s) {
    const qsizetype start = out.size();
    out.resize(start + s.size() * 6);
    char* p = out.data() + start;
    const char16_t* u = s.utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80) {
            switch (c) {
            case u'&':
                p = put(p, "&amp;");
                break;
            case u'<':
                p = put(p, "&lt;");
                break;
            case u'>':
                p = put(p, "&gt;");
                break;
            case u'"':
                p = put(p, "&quot;");
                break;
            case u'\r':
                p = put(p, "&#13;");
                break;
            default:
                if (!forbiddenInXml(c))
                    *p++ = static_cast<char>(c);
            }
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (u[i + 1] - 0xDC00);
                ++i;
                *p++ = static_cast<char>(0xF0 | (cp >> 18));
                *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (cp & 0x3F));
            }
        } else if (!forbiddenInXml(c)) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(p - out.data());
}

void appendInt(QByteArray& out, qint64 n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr - buf);
}

// Column letters in bijective base 26: 1 is A, 26 is Z, 27 is AA, 703 is AAA.
std::string columnLetters(qsizetype column) {
    std::string s;
    while (column > 0) {
        const qsizetype rem = (column - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + rem));
        column = (column - 1) / 26;
    }
    return s;
}

// --- Sheet names -----------------------------------------------------------------------------

// The text of one name with what a tab name cannot hold taken out: the characters the format
// forbids become spaces, control characters go, apostrophes may not open or close it, and it
// keeps at most 31 characters (a surrogate pair is never cut in two).
QString cleanSheetName(const QString& name) {
    QString s;
    s.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
                s += name[i];
                s += name[++i];
            }
            continue;
        }
        switch (c) {
        case u'[':
        case u']':
        case u':':
        case u'*':
        case u'?':
        case u'/':
        case u'\\':
        case u'\t':
        case u'\n':
        case u'\r':
            s += u' ';
            break;
        default:
            if (!forbiddenInXml(c))
                s += QChar(c);
        }
    }
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s[from] == u'\'')
        ++from;
    while (to > from && s[to - 1] == u'\'')
        --to;
    s = s.mid(from, to - from);
    if (s.size() > kMaxSheetName)
        s.truncate(s[kMaxSheetName - 1].isHighSurrogate() ? kMaxSheetName - 1 : kMaxSheetName);
    while (!s.isEmpty() && s.back() == u'\'')
        s.chop(1);
    return s;
}

// `base` shortened so that `suffix` fits within the 31 characters.
QString withSuffix(const QString& base, const QString& suffix) {
    qsizetype keep = std::min(base.size(), kMaxSheetName - suffix.size());
    if (keep > 0 && keep < base.size() && base[keep - 1].isHighSurrogate())
        --keep;
    return base.left(keep) + suffix;
}

// The tab names of the workbook: each cleaned name is kept when it is not blank and no earlier
// sheet has it (spreadsheet programs compare names without case); the others become unique
// names of their own ("Feuille 3", or the name followed by " (2)").
std::vector<QString> sheetNames(const std::vector<XlsxSheet>& sheets) {
    std::vector<QString> names(sheets.size());
    std::vector<bool> kept(sheets.size(), false);
    std::set<QString> taken;
    for (size_t i = 0; i < sheets.size(); ++i) {
        names[i] = cleanSheetName(sheets[i].name);
        if (names[i].trimmed().isEmpty())
            continue;
        kept[i] = taken.insert(names[i].toCaseFolded()).second;
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (kept[i])
            continue;
        const QString base = names[i].trimmed().isEmpty()
                                 ? QStringLiteral("Feuille ") + QString::number(i + 1)
                                 : names[i];
        QString candidate = base;
        for (int k = 2; !taken.insert(candidate.toCaseFolded()).second; ++k)
            candidate = withSuffix(base, u" (" + QString::number(k) + u')');
        names[i] = candidate;
    }
    return names;
}

// --- Worksheet -------------------------------------------------------------------------------

// Writes one worksheet in chunks of about kChunk bytes, so that a large sheet is never held
// whole in memory: each chunk is compressed as soon as it is made.
class SheetWriter {
public:
    static constexpr qsizetype kChunk = 256 * 1024;

    explicit SheetWriter(const XlsxSheet& sheet)
        : m_sheet(sheet) {
        qsizetype columns = static_cast<qsizetype>(sheet.header.size());
        for (const auto& row : sheet.rows)
            columns = std::max(columns, static_cast<qsizetype>(row.size()));
        m_letters.reserve(static_cast<size_t>(columns));
        for (qsizetype k = 1; k <= columns; ++k)
            m_letters.push_back(columnLetters(k));
    }

    void restart() { m_next = -1; }
    bool done() const { return m_next > static_cast<qsizetype>(m_sheet.rows.size()); }

    // Replaces `out` with the next chunk; an empty chunk once everything was written.
    void next(QByteArray& out) {
        out.resize(0);
        if (m_next < 0) {
            prolog(out);
            row(out, 1, m_sheet.header, true);
            m_next = 0;
        }
        const auto rows = static_cast<qsizetype>(m_sheet.rows.size());
        while (m_next < rows && out.size() < kChunk) {
            row(out, m_next + 2, m_sheet.rows[static_cast<size_t>(m_next)], false);
            ++m_next;
        }
        if (m_next == rows && out.size() < kChunk) {
            out.append("</sheetData></worksheet>");
            ++m_next;
        }
    }

private:
    void prolog(QByteArray& out) const {
        out.append(kDeclaration);
        out.append("<worksheet xmlns=\"").append(kMainNs).append("\">");
        out.append("<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" "
                   "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                   "</sheetView></sheetViews>");
        const auto columns = m_sheet.header.size();
        // An empty cols element is not allowed; a sheet without header columns has none.
        if (columns > 0) {
            out.append("<cols>");
            for (size_t k = 0; k < columns; ++k) {
                const double width =
                    k < m_sheet.widths.size() ? m_sheet.widths[k] : (k == 0 ? 28.0 : 16.0);
                out.append("<col min=\"");
                appendInt(out, static_cast<qint64>(k) + 1);
                out.append("\" max=\"");
                appendInt(out, static_cast<qint64>(k) + 1);
                out.append("\" width=\"");
                appendRealText(out, width);
                out.append("\" customWidth=\"1\"/>");
            }
            out.append("</cols>");
        }
        out.append("<sheetData>");
    }

    void row(QByteArray& out, qsizetype number, const std::vector<CellValue>& values,
             bool header) const {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        const auto nd = end - digits;
        out.append("<row r=\"").append(digits, nd).append("\">");
        for (size_t k = 0; k < values.size(); ++k) {
            const CellValue& v = values[k];
            if (isNull(v))
                continue;
            const std::string& letters = m_letters[k];
            out.append("<c r=\"").append(letters.data(), letters.size()).append(digits, nd);
            if (!header) {
                if (const auto* n = std::get_if<qint64>(&v)) {
                    out.append("\" s=\"2\"><v>");
                    appendInt(out, *n);
                    out.append("</v></c>");
                    continue;
                }
                // NaN and the infinities are no numbers a workbook can hold; they go as text.
                if (const auto* d = std::get_if<double>(&v); d && std::isfinite(*d)) {
                    out.append("\" s=\"0\"><v>");
                    appendRealText(out, *d);
                    out.append("</v></c>");
                    continue;
                }
            }
            out.append(header ? "\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">"
                              : "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
            if (const auto* s = std::get_if<QString>(&v))
                appendEscaped(out, *s);
            else
                appendEscaped(out, plainText(v));
            out.append("</t></is></c>");
        }
        out.append("</row>");
    }

    const XlsxSheet& m_sheet;
    std::vector<std::string> m_letters;
    qsizetype m_next = -1; // -1: prolog and header still to write; rows.size() + 1: done
};

// One worksheet for libzip, written in one pass: its XML goes through deflate chunk by chunk as
// it is made, and libzip copies the compressed bytes as they are. libzip needs the size before
// it writes an entry (without it, it marks the entry ZIP64), and counting it would mean writing
// the sheet twice. The sheet is made when libzip first asks about it, so a workbook holds one
// compressed sheet at a time besides the archive.
struct SheetSource {
    explicit SheetSource(const XlsxSheet& sheet, int level)
        : writer(sheet)
        , level(level) {
        zip_error_init(&error);
    }
    ~SheetSource() { zip_error_fini(&error); }

    static constexpr qsizetype kPiece = 256 * 1024;

    SheetWriter writer;
    int level;
    bool made = false;                 // size, crc and compressedSize are known
    std::deque<QByteArray> compressed; // pieces of kPiece bytes, each freed once copied
    qsizetype offset = 0;              // into the first piece
    zip_uint64_t size = 0;
    zip_uint64_t compressedSize = 0;
    uLong crc = 0;
    zip_error_t error;

    void make() {
        writer.restart();
        compressed.clear();
        size = 0;
        compressedSize = 0;
        crc = crc32(0, nullptr, 0);
        z_stream z{};
        // Raw deflate (no zlib header), as a ZIP entry holds it.
        if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("XLSX: deflate");
        QByteArray chunk;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            writer.next(chunk);
            const bool last = writer.done();
            size += static_cast<zip_uint64_t>(chunk.size());
            crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()),
                        static_cast<uInt>(chunk.size()));
            z.next_in = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_in = static_cast<uInt>(chunk.size());
            do {
                if (compressed.empty() || compressed.back().size() == kPiece) {
                    compressed.emplace_back();
                    compressed.back().reserve(kPiece);
                }
                QByteArray& piece = compressed.back();
                const qsizetype at = piece.size();
                piece.resize(kPiece);
                z.next_out = reinterpret_cast<Bytef*>(piece.data() + at);
                z.avail_out = static_cast<uInt>(kPiece - at);
                status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                piece.resize(kPiece - static_cast<qsizetype>(z.avail_out));
                compressedSize += static_cast<zip_uint64_t>(piece.size() - at);
            } while (status == Z_OK && (z.avail_in > 0 || z.avail_out == 0 || last));
            if (status == Z_STREAM_ERROR) {
                deflateEnd(&z);
                throw std::runtime_error("XLSX: deflate");
            }
        }
        deflateEnd(&z);
        made = true;
    }

    zip_int64_t read(char* dest, zip_uint64_t len) {
        zip_uint64_t written = 0;
        while (written < len && !compressed.empty()) {
            const QByteArray& piece = compressed.front();
            const auto n = std::min<zip_uint64_t>(len - written,
                                                  static_cast<zip_uint64_t>(piece.size() - offset));
            std::memcpy(dest + written, piece.constData() + offset, n);
            written += n;
            offset += static_cast<qsizetype>(n);
            if (offset == piece.size()) {
                compressed.pop_front();
                offset = 0;
            }
        }
        return static_cast<zip_int64_t>(written);
    }

    static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<SheetSource*>(user);
        try {
            switch (cmd) {
            case ZIP_SOURCE_OPEN:
                // Read once already (libzip opening it again): made again.
                if (!self->made || self->offset != 0 ||
                    (self->compressed.empty() && self->compressedSize > 0))
                    self->make();
                return 0;
            case ZIP_SOURCE_READ:
                return self->read(static_cast<char*>(data), len);
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                if (!self->made)
                    self->make();
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                            ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
                st->size = self->size;
                st->comp_size = self->compressedSize;
                st->comp_method = ZIP_CM_DEFLATE;
                st->crc = static_cast<zip_uint32_t>(self->crc);
                st->encryption_method = ZIP_EM_NONE;
                return sizeof(*st);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error, data, len);
            case ZIP_SOURCE_FREE:
                return 0; // owned by buildXlsx
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
            }
        } catch (const std::bad_alloc&) {
            zip_error_set(&self->error, ZIP_ER_MEMORY, 0);
        } catch (...) {
            zip_error_set(&self->error, ZIP_ER_INTERNAL, 0);
        }
        return -1;
    }
};

// --- Package parts ---------------------------------------------------------------------------

QByteArray contentTypes(size_t sheets) {
    QByteArray x;
    x.append(kDeclaration).append('\n');
    x.append("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n");
    x.append("<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n");
    x.append("<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n");
    x.append("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n");
    x.append("<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n");
    for (size_t i = 1; i <= sheets; ++i) {
        x.append("<Override PartName=\"/xl/worksheets/sheet");
        appendInt(x, static_cast<qint64>(i));
        x.append(".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n");
    }
    x.append("</Types>");
    return x;
}

QByteArray rootRelationships() {
    QByteArray x;
    x.append(kDeclaration).append('\n');
    x.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
             "relationships\">\n");
    x.append("<Relationship Id=\"rId1\" Type=\"").append(kRelTypes);
    x.append("/officeDocument\" Target=\"xl/workbook.xml\"/>\n");
    x.append("</Relationships>");
    return x;
}

QByteArray workbook(const std::vector<QString>& names) {
    QByteArray x;
    x.append(kDeclaration).append('\n');
    x.append("<workbook xmlns=\"").append(kMainNs).append("\" xmlns:r=\"").append(kRelTypes);
    x.append("\">\n<sheets>");
    for (size_t i = 0; i < names.size(); ++i) {
        x.append("<sheet name=\"");
        appendEscaped(x, names[i]);
        x.append("\" sheetId=\"");
        appendInt(x, static_cast<qint64>(i) + 1);
        x.append("\" r:id=\"rId");
        appendInt(x, static_cast<qint64>(i) + 1);
        x.append("\"/>");
    }
    x.append("</sheets>\n</workbook>");
    return x;
}

QByteArray workbookRelationships(size_t sheets) {
    QByteArray x;
    x.append(kDeclaration).append('\n');
    x.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
             "relationships\">\n");
    for (size_t i = 1; i <= sheets; ++i) {
        x.append("<Relationship Id=\"rId");
        appendInt(x, static_cast<qint64>(i));
        x.append("\" Type=\"").append(kRelTypes).append("/worksheet\" Target=\"worksheets/sheet");
        appendInt(x, static_cast<qint64>(i));
        x.append(".xml\"/>\n");
    }
    x.append("<Relationship Id=\"rId");
    appendInt(x, static_cast<qint64>(sheets) + 1);
    x.append("\" Type=\"").append(kRelTypes).append("/styles\" Target=\"styles.xml\"/>\n");
    x.append("</Relationships>");
    return x;
}

QByteArray styles() {
    QByteArray x;
    x.append(kDeclaration).append('\n');
    x.append("<styleSheet xmlns=\"").append(kMainNs).append("\">\n");
    x.append("<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
             "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>\n");
    x.append("<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill>"
             "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFF2E6EE\"/>"
             "</patternFill></fill></fills>\n");
    x.append("<borders count=\"1\"><border/></borders>\n");
    x.append("<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
             "borderId=\"0\"/></cellStyleXfs>\n");
    x.append("<cellXfs count=\"3\">"
             "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
             "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" "
             "applyFont=\"1\" applyFill=\"1\"/>"
             "<xf numFmtId=\"3\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
             "applyNumberFormat=\"1\"/></cellXfs>\n");
    // The named style "Normal" over style record 0, as spreadsheet programs write it: without
    // it openpyxl warns that the workbook has no default style.
    x.append("<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
             "</cellStyles>\n");
    x.append("</styleSheet>");
    return x;
}

// --- Archive ---------------------------------------------------------------------------------

[[noreturn]] void fail(const char* what, const char* detail) {
    throw std::runtime_error(std::string("XLSX: ") + what + ": " + (detail ? detail : ""));
}

// Owns the archive while it is written; what libzip reads stays alive until zip_close.
class Archive {
public:
    Archive() {
        zip_error_t error;
        zip_error_init(&error);
        m_out = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (!m_out) {
            const std::string text = zip_error_strerror(&error);
            zip_error_fini(&error);
            fail("buffer", text.c_str());
        }
        zip_source_keep(m_out); // read back after zip_close
        m_zip = zip_open_from_source(m_out, ZIP_TRUNCATE, &error);
        if (!m_zip) {
            const std::string text = zip_error_strerror(&error);
            zip_error_fini(&error);
            zip_source_free(m_out);
            zip_source_free(m_out);
            fail("open", text.c_str());
        }
        zip_error_fini(&error);
    }

    ~Archive() {
        if (m_zip)
            zip_discard(m_zip);
        zip_source_free(m_out);
    }

    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    void add(const char* name, QByteArray bytes) {
        m_parts.push_back(std::move(bytes));
        const QByteArray& b = m_parts.back();
        zip_source_t* src = zip_source_buffer(m_zip, b.constData(), b.size(), 0);
        add(name, src);
    }

    void add(const char* name, std::unique_ptr<SheetSource> sheet) {
        zip_source_t* src = zip_source_function(m_zip, &SheetSource::callback, sheet.get());
        m_sheets.push_back(std::move(sheet));
        add(name, src);
    }

    QByteArray finish() {
        if (zip_close(m_zip) < 0)
            fail("close", zip_strerror(m_zip));
        m_zip = nullptr;
        if (zip_source_open(m_out) < 0)
            fail("read", zip_error_strerror(zip_source_error(m_out)));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(m_out, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) {
            zip_source_close(m_out);
            fail("read", zip_error_strerror(zip_source_error(m_out)));
        }
        QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        const zip_int64_t n = zip_source_read(m_out, bytes.data(), st.size);
        zip_source_close(m_out);
        if (n != static_cast<zip_int64_t>(st.size))
            fail("read", "short read");
        return bytes;
    }

private:
    void add(const char* name, zip_source_t* src) {
        if (!src)
            fail("source", zip_strerror(m_zip));
        const zip_int64_t index = zip_file_add(m_zip, name, src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            fail(name, zip_strerror(m_zip));
        }
        // zlib's usual level 6: libzip's own default (9) takes four times as long for a file
        // a tenth smaller.
        if (zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     kDeflateLevel) < 0)
            fail(name, zip_strerror(m_zip));
    }

    zip_source_t* m_out = nullptr;
    zip_t* m_zip = nullptr;
    std::vector<QByteArray> m_parts;
    std::vector<std::unique_ptr<SheetSource>> m_sheets;
};

} // namespace

} // namespace ovra

// The workbook module's entry point (xlsx_loader.cpp): throws as buildXlsx does.
extern "C" Q_DECL_EXPORT void ovraBuildXlsx(const std::vector<ovra::XlsxSheet>& sheets,
                                            QByteArray* out) {
    using namespace ovra;
    Archive zip;
    zip.add("[Content_Types].xml", contentTypes(sheets.size()));
    zip.add("_rels/.rels", rootRelationships());
    zip.add("xl/workbook.xml", workbook(sheetNames(sheets)));
    zip.add("xl/_rels/workbook.xml.rels", workbookRelationships(sheets.size()));
    zip.add("xl/styles.xml", styles());
    for (size_t i = 0; i < sheets.size(); ++i) {
        const std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        zip.add(name.c_str(), std::make_unique<SheetSource>(sheets[i], int(kDeflateLevel)));
    }
    *out = zip.finish();
}
