#include "core/platform/prefs_salvage.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace ovra::salvage {

namespace {

// The SQLite file format (sqlite.org/fileformat.html), as far as the store's tables need it:
// table b-tree pages, their cells and overflow chains, records of text, integers and nulls.

constexpr char kMagic[] = "SQLite format 3";
constexpr quint8 kInteriorTable = 0x05;
constexpr quint8 kLeafTable = 0x0d;
constexpr int kMaxChain = 1 << 20; // pages followed in one chain or tree, at most

quint32 be(const uchar* p, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

struct Column {
    enum Kind { null, integer, real, text, blob } kind = null;
    qint64 integer_ = 0;
    QByteArray bytes;
};

class File {
public:
    File(const QByteArray& db, const QByteArray& wal)
        : m_db(db) {
        const auto* d = reinterpret_cast<const uchar*>(db.constData());
        if (db.size() >= 100 && std::memcmp(d, kMagic, sizeof kMagic) == 0) {
            m_headerValid = true;
            quint32 size = be(d + 16, 2);
            if (size == 1)
                size = 65536;
            if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0)
                m_pageSize = int(size);
            m_usable = m_pageSize - d[20];
            m_firstTrunk = be(d + 32, 4);
        } else {
            m_usable = m_pageSize;
        }
        m_pageCount = quint32(db.size() / m_pageSize);
        readLog(wal);
    }

    int usable() const { return m_usable; }
    quint32 pageCount() const { return m_pageCount; }
    bool headerValid() const { return m_headerValid; }
    quint32 firstTrunk() const { return m_firstTrunk; }

    // The page's bytes (the log's committed copy first), or null when it is not there.
    const uchar* page(quint32 number) const {
        if (number == 0)
            return nullptr;
        if (auto it = m_logged.constFind(number); it != m_logged.constEnd())
            return reinterpret_cast<const uchar*>(it->constData());
        if (number > m_pageCount)
            return nullptr;
        return reinterpret_cast<const uchar*>(m_db.constData()) +
               qsizetype(number - 1) * m_pageSize;
    }

private:
    // The pages of the transactions the log holds whole: frames of the log's own salt, up to
    // the last frame that ends a transaction.
    void readLog(const QByteArray& wal) {
        const auto* w = reinterpret_cast<const uchar*>(wal.constData());
        if (wal.size() < 32)
            return;
        const quint32 magic = be(w, 4);
        if ((magic & 0xfffffffe) != 0x377f0682)
            return;
        const quint32 size = be(w + 8, 4);
        if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
            return;
        if (!m_headerValid) {
            m_pageSize = int(size);
            m_usable = m_pageSize;
            m_pageCount = quint32(m_db.size() / m_pageSize);
        }
        if (int(size) != m_pageSize)
            return;
        const quint32 salt1 = be(w + 16, 4);
        const quint32 salt2 = be(w + 20, 4);
        QHash<quint32, QByteArray> pending;
        for (qsizetype at = 32; at + 24 + m_pageSize <= wal.size(); at += 24 + m_pageSize) {
            const uchar* f = w + at;
            if (be(f + 8, 4) != salt1 || be(f + 12, 4) != salt2)
                break;
            const quint32 number = be(f, 4);
            if (number == 0)
                break;
            pending.insert(number, wal.mid(at + 24, m_pageSize));
            if (const quint32 pagesAfter = be(f + 4, 4); pagesAfter != 0) {
                for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
                    m_logged.insert(it.key(), it.value());
                pending.clear();
            }
        }
        for (auto it = m_logged.constBegin(); it != m_logged.constEnd(); ++it)
            m_pageCount = std::max(m_pageCount, it.key());
    }

    const QByteArray& m_db;
    QHash<quint32, QByteArray> m_logged;
    int m_pageSize = 4096;
    int m_usable = 4096;
    quint32 m_pageCount = 0;
    quint32 m_firstTrunk = 0;
    bool m_headerValid = false;
};

// Reads a varint at `p` not beyond `end`; advances `p`. False when it runs off the end.
bool varint(const uchar*& p, const uchar* end, qint64& out) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= end)
            return false;
        const uchar b = *p++;
        if (i == 8) {
            v = (v << 8) | b;
            out = qint64(v);
            return true;
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            out = qint64(v);
            return true;
        }
    }
    return false;
}

// The columns of a record, or none when it is not one.
std::optional<QList<Column>> decodeRecord(const QByteArray& payload) {
    const auto* begin = reinterpret_cast<const uchar*>(payload.constData());
    const uchar* end = begin + payload.size();
    const uchar* p = begin;
    qint64 headerSize = 0;
    if (!varint(p, end, headerSize) || headerSize < 1 || headerSize > payload.size())
        return std::nullopt;
    const uchar* headerEnd = begin + headerSize;
    const uchar* data = headerEnd;
    QList<Column> columns;
    while (p < headerEnd) {
        qint64 type = 0;
        if (!varint(p, headerEnd, type) || type < 0)
            return std::nullopt;
        Column c;
        qint64 length = 0;
        switch (type) {
        case 0:
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            length = type;
            c.kind = Column::integer;
            break;
        case 5:
            length = 6;
            c.kind = Column::integer;
            break;
        case 6:
            length = 8;
            c.kind = Column::integer;
            break;
        case 7:
            length = 8;
            c.kind = Column::real;
            break;
        case 8:
        case 9:
            c.kind = Column::integer;
            c.integer_ = type - 8;
            break;
        case 10:
        case 11:
            return std::nullopt;
        default:
            length = (type - 12) / 2;
            c.kind = type % 2 == 0 ? Column::blob : Column::text;
        }
        if (length > end - data)
            return std::nullopt;
        if (c.kind == Column::integer && length > 0) {
            quint64 v = data[0] & 0x80 ? ~quint64(0) : 0;
            for (qint64 i = 0; i < length; ++i)
                v = (v << 8) | data[i];
            c.integer_ = qint64(v);
        } else if (c.kind == Column::text || c.kind == Column::blob) {
            c.bytes = QByteArray(reinterpret_cast<const char*>(data), length);
        }
        data += length;
        columns.append(std::move(c));
    }
    if (data != end)
        return std::nullopt;
    return columns;
}

bool isText(const Column& c) {
    return c.kind == Column::text;
}

QString textOf(const Column& c) {
    return QString::fromUtf8(c.bytes);
}

enum class Table { unknown, schema, prefs, records, other };

struct Reader {
    const File& file;
    SalvagedStore out;
    QSet<quint32> visited; // pages read as tree pages, or on the list of free pages
    QSet<QString> seenValues;
    QSet<std::pair<QString, QString>> seenRecords;
    QHash<quint32, Table> roots;

    explicit Reader(const File& f)
        : file(f) {}

    // The payload of the cell at `cell` on a leaf page, following its overflow pages.
    std::optional<QByteArray> payloadAt(const uchar* page, const uchar* cell) {
        const uchar* end = page + file.usable();
        const uchar* p = cell;
        qint64 size = 0;
        qint64 rowid = 0;
        if (!varint(p, end, size) || !varint(p, end, rowid) || size < 0)
            return std::nullopt;
        const qint64 u = file.usable();
        const qint64 maxLocal = u - 35;
        qint64 local = size;
        if (size > maxLocal) {
            const qint64 minLocal = ((u - 12) * 32 / 255) - 23;
            const qint64 k = minLocal + ((size - minLocal) % (u - 4));
            local = k <= maxLocal ? k : minLocal;
        }
        if (local > end - p || (local < size && local + 4 > end - p))
            return std::nullopt;
        QByteArray payload(reinterpret_cast<const char*>(p), local);
        if (local == size)
            return payload;
        quint32 next = be(p + local, 4);
        QSet<quint32> chain;
        while (payload.size() < size) {
            const uchar* overflow = file.page(next);
            if (!overflow || chain.contains(next) || chain.size() > kMaxChain)
                return std::nullopt;
            chain.insert(next);
            const qint64 take = std::min<qint64>(u - 4, size - payload.size());
            payload.append(reinterpret_cast<const char*>(overflow + 4), take);
            next = be(overflow, 4);
        }
        return payload;
    }

    // The cell offsets of a b-tree page, or none when its header does not hold.
    static std::optional<QList<int>> cells(const uchar* page, int headerAt, int usable,
                                           int headerSize) {
        const uchar* h = page + headerAt;
        const int count = int(be(h + 3, 2));
        if (headerAt + headerSize + 2 * count > usable)
            return std::nullopt;
        QList<int> out;
        out.reserve(count);
        for (int i = 0; i < count; ++i) {
            const int offset = int(be(h + headerSize + 2 * i, 2));
            if (offset < headerAt + headerSize || offset >= usable)
                return std::nullopt;
            out.append(offset);
        }
        return out;
    }

    void takeRow(Table table, const QList<Column>& c) {
        if (table == Table::unknown) {
            // A page no tree led to: known by the shape of its rows.
            if (c.size() == 4 && isText(c[0]) && isText(c[1]) && c[2].kind == Column::integer &&
                isText(c[3]))
                table = Table::records;
            else if (c.size() == 2 && isText(c[0]) && (isText(c[1]) || c[1].kind == Column::null))
                table = Table::prefs;
            else
                return; // the schema's rows, or another table's
        }
        if (table == Table::schema) {
            if (c.size() == 5 && isText(c[0]) && isText(c[1]) && c[3].kind == Column::integer &&
                textOf(c[0]) == u"table"_s) {
                const QString name = textOf(c[1]);
                roots.insert(quint32(c[3].integer_), name == u"prefs"_s     ? Table::prefs
                                                     : name == u"records"_s ? Table::records
                                                                            : Table::other);
            }
            return;
        }
        if (table == Table::records) {
            if (c.size() != 4 || !isText(c[0]) || !isText(c[1]) || c[2].kind != Column::integer ||
                !isText(c[3])) {
                ++out.brokenRows;
                return;
            }
            const QString name = textOf(c[0]);
            const QString id = textOf(c[1]);
            if (seenRecords.contains({name, id}))
                return;
            seenRecords.insert({name, id});
            out.records.append({name, id, c[2].integer_, textOf(c[3])});
            return;
        }
        if (table == Table::prefs) {
            if (c.size() != 2 || !isText(c[0]) || (!isText(c[1]) && c[1].kind != Column::null)) {
                ++out.brokenRows;
                return;
            }
            const QString name = textOf(c[0]);
            if (seenValues.contains(name))
                return;
            seenValues.insert(name);
            out.values.append({name, c[1].kind == Column::null ? QString() : textOf(c[1])});
        }
    }

    void readLeaf(const uchar* page, int headerAt, Table table) {
        const std::optional<QList<int>> offsets = cells(page, headerAt, file.usable(), 8);
        if (!offsets) {
            out.pagesLost = true;
            return;
        }
        for (int offset : *offsets) {
            const std::optional<QByteArray> payload = payloadAt(page, page + offset);
            const std::optional<QList<Column>> columns =
                payload ? decodeRecord(*payload) : std::nullopt;
            if (!columns) {
                if (table != Table::other)
                    ++out.brokenRows;
                continue;
            }
            takeRow(table, *columns);
        }
    }

    // Walks the table tree from `root`, reading its leaves in order.
    void walk(quint32 root, Table table) {
        QList<quint32> stack{root};
        int steps = 0;
        while (!stack.isEmpty() && ++steps < kMaxChain) {
            const quint32 number = stack.takeLast();
            const uchar* page = file.page(number);
            if (!page || visited.contains(number)) {
                out.pagesLost = true;
                continue;
            }
            visited.insert(number);
            const int headerAt = number == 1 ? 100 : 0;
            const quint8 kind = page[headerAt];
            if (kind == kLeafTable) {
                readLeaf(page, headerAt, table);
            } else if (kind == kInteriorTable) {
                const std::optional<QList<int>> offsets = cells(page, headerAt, file.usable(), 12);
                if (!offsets) {
                    out.pagesLost = true;
                    continue;
                }
                // Pushed in reverse so that the leaves come in the tree's order.
                stack.append(be(page + headerAt + 8, 4));
                for (auto it = offsets->crbegin(); it != offsets->crend(); ++it)
                    stack.append(be(page + *it, 4));
            } else {
                out.pagesLost = true;
            }
        }
    }

    void markFreePages() {
        quint32 trunk = file.firstTrunk();
        int steps = 0;
        while (trunk != 0 && ++steps < kMaxChain) {
            const uchar* page = file.page(trunk);
            if (!page || visited.contains(trunk))
                return;
            visited.insert(trunk);
            const quint32 count = be(page + 4, 4);
            if (8 + qint64(count) * 4 > file.usable())
                return;
            for (quint32 i = 0; i < count; ++i)
                visited.insert(be(page + 8 + 4 * i, 4));
            trunk = be(page, 4);
        }
    }

    // Leaves that no tree led to: read by the shape of their rows.
    void readStrays() {
        for (quint32 number = 1; number <= file.pageCount(); ++number) {
            if (visited.contains(number))
                continue;
            const uchar* page = file.page(number);
            const int headerAt = number == 1 ? 100 : 0;
            if (page && page[headerAt] == kLeafTable)
                readLeaf(page, headerAt, Table::unknown);
        }
    }

    void read() {
        if (file.pageCount() == 0) {
            out.pagesLost = true;
            return;
        }
        if (file.headerValid()) {
            walk(1, Table::schema);
            markFreePages();
        } else {
            out.pagesLost = true;
        }
        const bool schemaRead =
            roots.values().contains(Table::prefs) && roots.values().contains(Table::records);
        // Every table, so that no page of another one is taken for a stray one of ours.
        for (auto it = roots.constBegin(); it != roots.constEnd(); ++it)
            walk(it.key(), it.value());
        if (!schemaRead)
            out.pagesLost = true;
        if (out.pagesLost)
            readStrays();
    }
};

} // namespace

} // namespace ovra::salvage

namespace ovra {

SalvagedStore salvageStore(const QByteArray& db, const QByteArray& wal) {
    const salvage::File file(db, wal);
    salvage::Reader reader(file);
    reader.read();
    return std::move(reader.out);
}

} // namespace ovra
