#include "core/printing/font_tables.h"

#include <optional>
#include <vector>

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

} // namespace ovra
