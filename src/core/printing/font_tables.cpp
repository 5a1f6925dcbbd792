#include "core/printing/font_tables.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QHash>
#include <QString>

namespace ovra {

namespace {

// The tag the "calt" feature records get: no shaper asks for it, so the lookups stay unused.
constexpr char kHiddenTag[] = "zclt";

// ---- Big-endian fields of an sfnt file -------------------------------------------------------

quint16 read16(const QByteArray& b, qsizetype at) {
    return quint16((uchar(b[at]) << 8) | uchar(b[at + 1]));
}
quint32 read32(const QByteArray& b, qsizetype at) {
    return (quint32(read16(b, at)) << 16) | read16(b, at + 2);
}
void write32(QByteArray& b, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}
void append16(QByteArray& b, quint32 v) {
    b.append(char((v >> 8) & 0xff));
    b.append(char(v & 0xff));
}
void append32(QByteArray& b, quint32 v) {
    append16(b, v >> 16);
    append16(b, v & 0xffff);
}

quint32 checksum(const QByteArray& data) {
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        quint32 word = 0;
        for (qsizetype k = i; k < i + 4; ++k)
            word = (word << 8) | (k < data.size() ? uchar(data[k]) : 0u);
        sum += word;
    }
    return sum;
}

struct Table {
    QByteArray tag;
    QByteArray data;
};

std::optional<std::vector<Table>> readTables(const QByteArray& font) {
    if (font.size() < 12)
        return std::nullopt;
    const quint32 version = read32(font, 0);
    if (version != 0x00010000 && version != 0x74727565 /* true */ &&
        version != 0x4F54544F /* OTTO */)
        return std::nullopt;
    const int count = read16(font, 4);
    if (font.size() < 12 + 16 * qsizetype(count))
        return std::nullopt;
    std::vector<Table> tables;
    tables.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 12 + 16 * qsizetype(i);
        const quint32 offset = read32(font, record + 8);
        const quint32 length = read32(font, record + 12);
        if (qint64(offset) + qint64(length) > font.size())
            return std::nullopt;
        // Views into `font`: most tables are copied out once, when the file is written again,
        // and a face with nothing to rewrite is not copied at all.
        tables.push_back({font.mid(record, 4),
                          QByteArray::fromRawData(font.constData() + offset, qsizetype(length))});
    }
    return tables;
}

// The file again, each table where the directory says, with fresh checksums.
QByteArray writeTables(quint32 version, std::vector<Table> tables) {
    const auto count = quint32(tables.size());
    quint32 power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    qsizetype headAt = -1;
    QByteArray out;
    append32(out, version);
    append16(out, count);
    append16(out, power * 16);
    append16(out, log);
    append16(out, count * 16 - power * 16);
    quint32 offset = 12 + 16 * count;
    for (Table& t : tables) {
        if (t.tag == "head" && t.data.size() >= 12) {
            write32(t.data, 8, 0); // checkSumAdjustment, set below
            headAt = offset;
        }
        out.append(t.tag);
        append32(out, checksum(t.data));
        append32(out, offset);
        append32(out, quint32(t.data.size()));
        offset += (quint32(t.data.size()) + 3) & ~3u;
    }
    for (const Table& t : tables) {
        out.append(t.data);
        out.append(QByteArray((4 - t.data.size() % 4) % 4, '\0'));
    }
    if (headAt >= 0)
        write32(out, headAt + 8, 0xB1B0AFBA - checksum(out));
    return out;
}

// Renames the "calt" records of the GSUB feature list in place; false when there are none.
bool hideContextualAlternates(QByteArray& gsub) {
    if (gsub.size() < 10)
        return false;
    const qsizetype list = read16(gsub, 6);
    if (list + 2 > gsub.size())
        return false;
    const int count = read16(gsub, list);
    if (list + 2 + 6 * qsizetype(count) > gsub.size())
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const qsizetype record = list + 2 + 6 * qsizetype(i);
        if (gsub.mid(record, 4) == "calt") {
            gsub.replace(record, 4, kHiddenTag, 4);
            found = true;
        }
    }
    return found;
}

// ---- The name table --------------------------------------------------------------------------

// What a face's family is renamed to when its contextual alternates are switched off.
QString documentFamily(const QString& family) {
    return family + QStringLiteral(" PDF");
}

enum NameId : quint16 { kFamily = 1, kFullName = 4, kTypoFamily = 16, kWwsFamily = 21 };

struct NameRecord {
    quint16 platform, encoding, language, id;
    QByteArray bytes;
};

bool unicodeRecord(const NameRecord& r) {
    return r.platform == 0 || r.platform == 3;
}
// Mac Roman records are rewritten only while they hold plain ASCII.
bool asciiRecord(const NameRecord& r) {
    if (r.platform != 1 || r.encoding != 0)
        return false;
    for (char c : r.bytes)
        if (uchar(c) > 0x7f)
            return false;
    return true;
}

std::optional<QString> decode(const NameRecord& r) {
    if (unicodeRecord(r)) {
        QString s;
        for (qsizetype i = 0; i + 1 < r.bytes.size(); i += 2)
            s.append(QChar(read16(r.bytes, i)));
        return s;
    }
    if (asciiRecord(r))
        return QString::fromLatin1(r.bytes);
    return std::nullopt;
}

QByteArray encode(const NameRecord& r, const QString& s) {
    if (!unicodeRecord(r))
        return s.toLatin1();
    QByteArray out;
    for (QChar c : s)
        append16(out, c.unicode());
    return out;
}

// The name table with every family name renamed by documentFamily; the full name keeps its
// style after the new family ("Inter PDF Bold").
std::optional<QByteArray> renameFamilies(const QByteArray& name) {
    if (name.size() < 6)
        return std::nullopt;
    const quint16 format = read16(name, 0);
    const int count = read16(name, 2);
    const qsizetype storage = read16(name, 4);
    if (format > 1 || 6 + 12 * qsizetype(count) > name.size())
        return std::nullopt;
    const auto string = [&](qsizetype length, qsizetype offset) -> std::optional<QByteArray> {
        if (storage + offset + length > name.size())
            return std::nullopt;
        return name.mid(storage + offset, length);
    };
    std::vector<NameRecord> records;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + 12 * qsizetype(i);
        const auto bytes = string(read16(name, at + 8), read16(name, at + 10));
        if (!bytes)
            return std::nullopt;
        records.push_back({read16(name, at), read16(name, at + 2), read16(name, at + 4),
                           read16(name, at + 6), *bytes});
    }
    std::vector<QByteArray> languageTags;
    if (format == 1) {
        const qsizetype at = 6 + 12 * qsizetype(count);
        if (at + 2 > name.size())
            return std::nullopt;
        const int tags = read16(name, at);
        if (at + 2 + 4 * qsizetype(tags) > name.size())
            return std::nullopt;
        for (int i = 0; i < tags; ++i) {
            const auto bytes =
                string(read16(name, at + 2 + 4 * i), read16(name, at + 2 + 4 * i + 2));
            if (!bytes)
                return std::nullopt;
            languageTags.push_back(*bytes);
        }
    }

    // The family a full name starts with, per platform, encoding and language.
    const auto familyOf = [&](const NameRecord& full) -> std::optional<QString> {
        std::optional<QString> family;
        for (const NameRecord& r : records)
            if (r.platform == full.platform && r.encoding == full.encoding &&
                r.language == full.language &&
                (r.id == kTypoFamily || (r.id == kFamily && !family)))
                family = decode(r);
        return family;
    };
    std::vector<QByteArray> renamed;
    renamed.reserve(records.size());
    for (const NameRecord& r : records) {
        const std::optional<QString> text = decode(r);
        if (!text ||
            (r.id != kFamily && r.id != kTypoFamily && r.id != kWwsFamily && r.id != kFullName)) {
            renamed.push_back(r.bytes);
            continue;
        }
        if (r.id != kFullName) {
            renamed.push_back(encode(r, documentFamily(*text)));
            continue;
        }
        const std::optional<QString> family = familyOf(r);
        if (family && text->startsWith(*family))
            renamed.push_back(encode(r, documentFamily(*family) + text->mid(family->size())));
        else
            renamed.push_back(encode(r, documentFamily(*text)));
    }

    QByteArray out;
    QByteArray strings;
    append16(out, format);
    append16(out, quint32(count));
    const qsizetype header =
        6 + 12 * qsizetype(count) + (format == 1 ? 2 + 4 * qsizetype(languageTags.size()) : 0);
    append16(out, quint32(header));
    for (size_t i = 0; i < records.size(); ++i) {
        const NameRecord& r = records[i];
        append16(out, r.platform);
        append16(out, r.encoding);
        append16(out, r.language);
        append16(out, r.id);
        append16(out, quint32(renamed[i].size()));
        append16(out, quint32(strings.size()));
        strings.append(renamed[i]);
    }
    if (format == 1) {
        append16(out, quint32(languageTags.size()));
        for (const QByteArray& tag : languageTags) {
            append16(out, quint32(tag.size()));
            append16(out, quint32(strings.size()));
            strings.append(tag);
        }
    }
    if (strings.size() > 0xffff)
        return std::nullopt;
    return out + strings;
}

// ---- The cmap table: invisible format controls ----------------------------------------------

// The invisible controls text carries for its direction (marks, embeddings, isolates) and the
// invisible word joiner and operators, which a face without them leaves to whatever face the
// system falls back on, embedded in the PDF for nothing. The joiners ZWJ and ZWNJ stay out: an
// Arabic name needs them in the Arabic face's run.
constexpr std::pair<char16_t, char16_t> kInvisibleControls[] = {{0x061C, 0x061C}, {0x200E, 0x200F},
                                                                {0x202A, 0x202E}, {0x2060, 0x2064},
                                                                {0x2066, 0x206F}, {0xFEFF, 0xFEFF}};
// The face's own invisible glyph, which the controls are mapped to.
constexpr char16_t kZeroWidthSpace = 0x200B;

using CharMap = std::map<quint16, quint16>; // glyph by BMP code point

qsizetype subtableLength(const QByteArray& cmap, qsizetype at) {
    if (at + 8 > cmap.size())
        return -1;
    const quint16 format = read16(cmap, at);
    if (format == 8 || format == 10 || format == 12 || format == 13)
        return qsizetype(read32(cmap, at + 4));
    if (format == 14)
        return qsizetype(read32(cmap, at + 2));
    return read16(cmap, at + 2);
}

std::optional<CharMap> readFormat4(const QByteArray& t) {
    if (t.size() < 14 || read16(t, 0) != 4)
        return std::nullopt;
    const int segments = read16(t, 6) / 2;
    const qsizetype ends = 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                    ranges = deltas + 2 * segments;
    if (ranges + 2 * segments > t.size())
        return std::nullopt;
    CharMap map;
    for (int i = 0; i < segments; ++i) {
        const quint16 start = read16(t, starts + 2 * i), end = read16(t, ends + 2 * i);
        const quint16 delta = read16(t, deltas + 2 * i), range = read16(t, ranges + 2 * i);
        for (quint32 c = start; c <= end && c < 0xFFFF; ++c) {
            quint16 glyph = 0;
            if (range == 0) {
                glyph = quint16(c + delta);
            } else {
                const qsizetype at = ranges + 2 * i + range + 2 * (c - start);
                if (at + 2 > t.size())
                    return std::nullopt;
                glyph = read16(t, at);
                if (glyph != 0)
                    glyph = quint16(glyph + delta);
            }
            if (glyph != 0)
                map[quint16(c)] = glyph;
        }
    }
    return map;
}

// A format 4 subtable of the map: a segment for each run of consecutive code points, by delta
// when its glyphs follow one another, by a glyph list otherwise. Empty when it would not fit.
QByteArray writeFormat4(const CharMap& map) {
    struct Segment {
        quint16 start, end;
        std::vector<quint16> glyphs; // empty: glyph = code + delta
        quint16 delta = 0;
    };
    std::vector<Segment> segments;
    for (auto it = map.begin(); it != map.end();) {
        auto last = it;
        bool sequential = true;
        for (auto next = std::next(it);
             next != map.end() && next->first == quint16(last->first + 1); ++next) {
            sequential = sequential && next->second == quint16(last->second + 1);
            last = next;
        }
        Segment s{it->first, last->first, {}, 0};
        if (sequential) {
            s.delta = quint16(it->second - it->first);
        } else {
            for (auto g = it;; ++g) {
                s.glyphs.push_back(g->second);
                if (g == last)
                    break;
            }
        }
        segments.push_back(std::move(s));
        it = std::next(last);
    }
    segments.push_back({0xFFFF, 0xFFFF, {}, 1});

    const auto count = quint32(segments.size());
    quint32 power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    QByteArray ends, starts, deltas, ranges, glyphs;
    for (quint32 i = 0; i < count; ++i) {
        const Segment& s = segments[i];
        append16(ends, s.end);
        append16(starts, s.start);
        append16(deltas, s.delta);
        // From this entry of the range offsets to the segment's first glyph.
        append16(ranges, s.glyphs.empty() ? 0 : 2 * (count - i) + quint32(glyphs.size()));
        for (quint16 g : s.glyphs)
            append16(glyphs, g);
    }
    const qsizetype length = 16 + 8 * qsizetype(count) + glyphs.size();
    if (length > 0xFFFF)
        return {};
    QByteArray out;
    append16(out, 4);
    append16(out, quint32(length));
    append16(out, 0); // language
    append16(out, 2 * count);
    append16(out, 2 * power);
    append16(out, log);
    append16(out, 2 * count - 2 * power);
    out += ends;
    append16(out, 0); // reserved pad
    out += starts + deltas + ranges + glyphs;
    return out;
}

// The advance of a glyph, from the horizontal metrics.
std::optional<quint16> advanceOf(const std::vector<Table>& tables, quint16 glyph) {
    const QByteArray* hhea = nullptr;
    const QByteArray* hmtx = nullptr;
    for (const Table& t : tables) {
        if (t.tag == "hhea")
            hhea = &t.data;
        else if (t.tag == "hmtx")
            hmtx = &t.data;
    }
    if (!hhea || !hmtx || hhea->size() < 36)
        return std::nullopt;
    const quint16 metrics = read16(*hhea, 34);
    if (metrics == 0)
        return std::nullopt;
    const qsizetype at = 4 * qsizetype(std::min(glyph, quint16(metrics - 1)));
    if (at + 2 > hmtx->size())
        return std::nullopt;
    return read16(*hmtx, at);
}

// The cmap with the invisible controls the face lacks mapped to its zero-width space, every
// other mapping as it was; nothing when it has them all, or has no empty glyph to give them.
std::optional<QByteArray> withInvisibleControls(const QByteArray& cmap,
                                                const std::vector<Table>& tables) {
    if (cmap.size() < 4)
        return std::nullopt;
    const int records = read16(cmap, 2);
    if (4 + 8 * qsizetype(records) > cmap.size())
        return std::nullopt;
    // The Unicode subtable of the BMP: Windows (3, 1), else Unicode (0, 3).
    qsizetype unicode = -1;
    for (int i = 0; i < records; ++i) {
        const qsizetype at = 4 + 8 * qsizetype(i);
        const quint16 platform = read16(cmap, at), encoding = read16(cmap, at + 2);
        if ((platform == 3 && encoding == 1) || (platform == 0 && encoding == 3 && unicode < 0))
            unicode = read32(cmap, at + 4);
    }
    if (unicode < 0)
        return std::nullopt;
    const qsizetype length = subtableLength(cmap, unicode);
    if (length < 0 || unicode + length > cmap.size())
        return std::nullopt;
    std::optional<CharMap> map = readFormat4(cmap.mid(unicode, length));
    if (!map)
        return std::nullopt;
    const auto space = map->find(kZeroWidthSpace);
    if (space == map->end() || advanceOf(tables, space->second) != quint16(0))
        return std::nullopt;
    bool added = false;
    for (const auto& [first, last] : kInvisibleControls)
        for (quint32 c = first; c <= last; ++c)
            added = map->emplace(quint16(c), space->second).second || added;
    if (!added)
        return std::nullopt;
    const QByteArray edited = writeFormat4(*map);
    if (edited.isEmpty())
        return std::nullopt;

    // Every record that named the edited subtable names the new one; the others keep theirs.
    QByteArray head = cmap.left(4);
    QByteArray body;
    QHash<quint32, quint32> moved; // old offset → new
    const quint32 start = 4 + 8 * quint32(records);
    for (int i = 0; i < records; ++i) {
        const qsizetype at = 4 + 8 * qsizetype(i);
        const quint32 old = read32(cmap, at + 4);
        if (!moved.contains(old)) {
            const QByteArray sub =
                old == quint32(unicode)
                    ? edited
                    : cmap.mid(old, std::max<qsizetype>(0, subtableLength(cmap, old)));
            if (sub.isEmpty())
                return std::nullopt;
            moved.insert(old, start + quint32(body.size()));
            body += sub;
            body.append(QByteArray((4 - body.size() % 4) % 4, '\0'));
        }
        head += cmap.mid(at, 4);
        append32(head, moved.value(old));
    }
    return head + body;
}

} // namespace

QByteArray withoutContextualAlternates(const QByteArray& font) {
    std::optional<std::vector<Table>> tables = readTables(font);
    if (!tables)
        return {};
    Table* gsub = nullptr;
    Table* name = nullptr;
    for (Table& t : *tables) {
        if (t.tag == "GSUB")
            gsub = &t;
        else if (t.tag == "name")
            name = &t;
    }
    if (!gsub || !name || !hideContextualAlternates(gsub->data))
        return {};
    std::optional<QByteArray> names = renameFamilies(name->data);
    if (!names)
        return {};
    name->data = *names;
    return writeTables(read32(font, 0), std::move(*tables));
}

QByteArray documentFace(const QByteArray& font) {
    QByteArray renamed = withoutContextualAlternates(font);
    if (renamed.isEmpty())
        return {};
    std::optional<std::vector<Table>> tables = readTables(renamed);
    if (!tables)
        return {};
    for (Table& t : *tables) {
        if (t.tag != "cmap")
            continue;
        std::optional<QByteArray> cmap = withInvisibleControls(t.data, *tables);
        if (!cmap)
            return renamed;
        t.data = *cmap;
        return writeTables(read32(renamed, 0), std::move(*tables));
    }
    return renamed;
}

} // namespace ovra
