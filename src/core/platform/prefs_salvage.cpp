#include "core/platform/prefs_salvage.h"

#include "core/platform/prefs_salvage_pages.h"

#include <algorithm>
#include <optional>

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace ovra::salvage {

namespace {

// Pages walked in one tree at most: far more than a store holds, far fewer than a loop.
constexpr int kMaxSteps = 1 << 20;
// Page sizes tried, in this order, when neither the file's header nor its log says one.
constexpr int kPageSizes[] = {4096, 1024, 2048, 8192, 16384, 32768, 65536, 512};

bool isText(const Column& c) {
    return c.kind == Column::text;
}

QString textOf(const Column& c) {
    return QString::fromUtf8(c.bytes);
}

// The shapes of the store's rows: prefs(name, value or null), records(name, id, position,
// record).
bool prefsRow(const QList<Column>& c) {
    return c.size() == 2 && isText(c[0]) && (isText(c[1]) || c[1].kind == Column::null);
}

bool recordsRow(const QList<Column>& c) {
    return c.size() == 4 && isText(c[0]) && isText(c[1]) && c[2].kind == Column::integer &&
           isText(c[3]);
}

enum class Table { unknown, schema, prefs, records, other };

class Reader {
public:
    explicit Reader(const Database& db)
        : m_db(db) {}

    // Walks the schema from page 1: true when it names the store's two tables.
    bool readSchema() {
        m_schemaWhole = walk(1, Table::schema);
        const QList<Table> tables = m_roots.values();
        return tables.contains(Table::prefs) && tables.contains(Table::records);
    }

    // Reads the tables the schema names; then, unless every page of them was reached, the
    // leaves nothing claims.
    void readTables(bool schemaRead) {
        if (m_db.headerValid())
            markFreePages();
        bool whole = m_schemaWhole && schemaRead;
        // Every table, so that no page of another one is taken for a stray one of ours.
        for (auto it = m_roots.constBegin(); it != m_roots.constEnd(); ++it)
            whole = walk(it.key(), it.value()) && whole;
        if (!whole) {
            m_out.pagesLost = true;
            readStrays();
        }
        if (m_db.logDamaged())
            m_out.pagesLost = true;
    }

    // A key written once that the tables did not give: its one text among every copy of every
    // page the bytes hold.
    void findWrittenOnce(const QString& name) {
        if (m_seenValues.contains(name))
            return;
        QSet<QString> texts;
        for (const Database::Copy& copy : m_db.everyCopy()) {
            const int headerAt = copy.number == 1 ? 100 : 0;
            if (copy.bytes[headerAt] != kLeafTable)
                continue;
            const std::optional<QList<int>> offsets = cells(copy.bytes, headerAt, 8);
            if (!offsets)
                continue;
            // Its row is short: on the page itself.
            for (const std::optional<QList<Column>>& c : leafRecords(copy.bytes, *offsets, false))
                if (c && prefsRow(*c) && isText((*c)[1]) && textOf((*c)[0]) == name)
                    texts.insert(textOf((*c)[1]));
        }
        if (texts.size() == 1) {
            m_seenValues.insert(name);
            m_out.values.append({name, *texts.cbegin()});
        }
    }

    SalvagedStore take() { return std::move(m_out); }

private:
    // A leaf cell: where it ends on its page, and its payload (with its overflow pages, when
    // `overflow`), or none when it does not hold.
    struct Cell {
        int end = 0;
        std::optional<QByteArray> payload;
    };
    Cell leafCell(const uchar* page, int offset, bool overflow) {
        Cell cell;
        cell.end = offset + 1;
        const uchar* end = page + m_db.usable();
        const uchar* p = page + offset;
        qint64 size = 0;
        qint64 rowid = 0;
        if (!readVarint(p, end, size) || !readVarint(p, end, rowid) || size < 0 ||
            size > m_db.bytesHeld())
            return cell;
        const qint64 u = m_db.usable();
        const qint64 maxLocal = u - 35;
        qint64 local = size;
        if (size > maxLocal) {
            const qint64 minLocal = ((u - 12) * 32 / 255) - 23;
            const qint64 k = minLocal + ((size - minLocal) % (u - 4));
            local = k <= maxLocal ? k : minLocal;
        }
        if (local > end - p || (local < size && local + 4 > end - p))
            return cell;
        cell.end = int(p - page + local + (local < size ? 4 : 0));
        QByteArray payload(reinterpret_cast<const char*>(p), qsizetype(local));
        if (local < size) {
            if (!overflow)
                return cell;
            payload.reserve(qsizetype(size));
            quint32 next = bigEndian(p + local, 4);
            while (payload.size() < size) {
                // An overflow page is one cell's: a page met again is a chain that does not hold.
                const uchar* more = m_db.page(next);
                if (!more || m_overflow.contains(next))
                    return cell;
                m_overflow.insert(next);
                const qint64 take = std::min<qint64>(u - 4, size - payload.size());
                payload.append(reinterpret_cast<const char*>(more + 4), qsizetype(take));
                next = bigEndian(more, 4);
            }
        }
        cell.payload = std::move(payload);
        return cell;
    }

    // The records of a leaf's cells in the order of the page, or none for a cell that does not
    // hold; cells that overlap one before them do not.
    QList<std::optional<QList<Column>>> leafRecords(const uchar* page, const QList<int>& offsets,
                                                    bool overflow) {
        QList<int> order(offsets.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return offsets[a] < offsets[b]; });
        QList<std::optional<QList<Column>>> out(offsets.size());
        int taken = 0; // the end of the last cell read, in the page's order
        for (int i : order) {
            if (offsets[i] < taken)
                continue;
            Cell cell = leafCell(page, offsets[i], overflow);
            taken = cell.end;
            if (cell.payload)
                out[i] = decodeRecord(*cell.payload);
        }
        return out;
    }

    // The cell offsets of a b-tree page whose header (`headerSize` bytes) is at `headerAt`, or
    // none when it does not hold.
    std::optional<QList<int>> cells(const uchar* page, int headerAt, int headerSize) const {
        const int usable = m_db.usable();
        const uchar* h = page + headerAt;
        const int count = int(bigEndian(h + 3, 2));
        const int pointersEnd = headerAt + headerSize + 2 * count;
        if (pointersEnd > usable)
            return std::nullopt;
        QList<int> out;
        out.reserve(count);
        for (int i = 0; i < count; ++i) {
            const int offset = int(bigEndian(h + headerSize + 2 * i, 2));
            if (offset < pointersEnd || offset >= usable)
                return std::nullopt;
            out.append(offset);
        }
        return out;
    }

    void takeRow(Table table, const QList<Column>& c) {
        if (table == Table::unknown) {
            // A page no tree led to: known by the shape of its rows.
            if (recordsRow(c))
                table = Table::records;
            else if (prefsRow(c))
                table = Table::prefs;
            else
                return; // the schema's rows, or another table's
        }
        switch (table) {
        case Table::schema:
            if (c.size() == 5 && isText(c[0]) && isText(c[1]) && c[3].kind == Column::integer &&
                textOf(c[0]) == u"table"_s) {
                const QString name = textOf(c[1]);
                m_roots.insert(quint32(c[3].number), name == u"prefs"_s     ? Table::prefs
                                                     : name == u"records"_s ? Table::records
                                                                            : Table::other);
            }
            return;
        case Table::records: {
            if (!recordsRow(c)) {
                ++m_out.brokenRows;
                return;
            }
            const QString name = textOf(c[0]);
            const QString id = textOf(c[1]);
            if (m_seenRecords.contains({name, id}))
                return;
            m_seenRecords.insert({name, id});
            m_out.records.append({name, id, c[2].number, textOf(c[3])});
            return;
        }
        case Table::prefs: {
            if (!prefsRow(c)) {
                ++m_out.brokenRows;
                return;
            }
            const QString name = textOf(c[0]);
            if (m_seenValues.contains(name))
                return;
            m_seenValues.insert(name);
            m_out.values.append({name, c[1].kind == Column::null ? QString() : textOf(c[1])});
            return;
        }
        default:
            return;
        }
    }

    // False when the page's cell array does not hold.
    bool readLeaf(const uchar* page, int headerAt, Table table) {
        const std::optional<QList<int>> offsets = cells(page, headerAt, 8);
        if (!offsets)
            return false;
        for (const std::optional<QList<Column>>& columns : leafRecords(page, *offsets, true)) {
            if (!columns) {
                if (table != Table::other)
                    ++m_out.brokenRows;
                continue;
            }
            takeRow(table, *columns);
        }
        return true;
    }

    // Walks the table tree from `root`, reading its leaves in order; true when every page of
    // it was there and read as a page of a tree.
    bool walk(quint32 root, Table table) {
        QList<quint32> stack{root};
        bool whole = true;
        int steps = 0;
        while (!stack.isEmpty()) {
            if (++steps > kMaxSteps)
                return false;
            const quint32 number = stack.takeLast();
            const uchar* page = m_db.page(number);
            if (!page || m_visited.contains(number)) {
                whole = false; // not there, or reached twice: the tree does not hold
                continue;
            }
            m_visited.insert(number);
            const int headerAt = number == 1 ? 100 : 0;
            const quint8 kind = page[headerAt];
            if (kind == kLeafTable) {
                whole = readLeaf(page, headerAt, table) && whole;
            } else if (kind == kInteriorTable) {
                const std::optional<QList<int>> offsets = cells(page, headerAt, 12);
                if (!offsets) {
                    whole = false;
                    continue;
                }
                // Pushed in reverse so that the leaves come in the tree's order.
                stack.append(bigEndian(page + headerAt + 8, 4));
                for (auto it = offsets->crbegin(); it != offsets->crend(); ++it) {
                    if (*it + 4 > m_db.usable()) {
                        whole = false;
                        continue;
                    }
                    stack.append(bigEndian(page + *it, 4));
                }
            } else {
                whole = false;
            }
        }
        return whole;
    }

    // The pages of the list of free pages: never read as the tables' (their rows were deleted).
    void markFreePages() {
        quint32 trunk = m_db.firstTrunk();
        int steps = 0;
        while (trunk != 0 && ++steps < kMaxSteps) {
            const uchar* page = m_db.page(trunk);
            if (!page || m_free.contains(trunk))
                return;
            m_free.insert(trunk);
            const quint32 count = bigEndian(page + 4, 4);
            if (8 + qint64(count) * 4 > m_db.usable())
                return;
            for (quint32 i = 0; i < count; ++i)
                m_free.insert(bigEndian(page + 8 + 4 * i, 4));
            trunk = bigEndian(page, 4);
        }
    }

    // Leaves that no tree led to and that are not free: read by the shape of their rows.
    void readStrays() {
        for (quint32 number : m_db.present()) {
            if (m_visited.contains(number) || m_free.contains(number))
                continue;
            const uchar* page = m_db.page(number);
            const int headerAt = number == 1 ? 100 : 0;
            if (page && page[headerAt] == kLeafTable)
                readLeaf(page, headerAt, Table::unknown);
        }
    }

    const Database& m_db;
    SalvagedStore m_out;
    QSet<quint32> m_visited;  // pages read as the pages of a tree
    QSet<quint32> m_free;     // pages on the list of free pages
    QSet<quint32> m_overflow; // overflow pages taken by a cell
    QSet<QString> m_seenValues;
    QSet<std::pair<QString, QString>> m_seenRecords;
    QHash<quint32, Table> m_roots;
    bool m_schemaWhole = false;
};

// The page size under which page 1 reads as the store's schema, for bytes whose header and log
// say none; 0 for the default.
int probedPageSize(const QByteArray& db, const QByteArray& wal) {
    for (int size : kPageSizes) {
        const Database candidate(db, wal, size);
        if (candidate.pageSize() != size)
            return 0; // the log says the size
        if (Reader(candidate).readSchema())
            return size;
    }
    return 0;
}

SalvagedStore readStore(const QByteArray& db, const QByteArray& wal,
                        const QStringList& writtenOnce) {
    std::optional<Database> database(std::in_place, db, wal);
    if (!database->headerValid())
        if (const int size = probedPageSize(db, wal); size != 0 && size != database->pageSize())
            database.emplace(db, wal, size);
    if (database->present().isEmpty()) {
        SalvagedStore none;
        none.pagesLost = true;
        return none;
    }
    Reader reader(*database);
    reader.readTables(reader.readSchema());
    for (const QString& name : writtenOnce)
        reader.findWrittenOnce(name);
    return reader.take();
}

} // namespace

} // namespace ovra::salvage

namespace ovra {

SalvagedStore salvageStore(const QByteArray& db, const QByteArray& wal,
                           const QStringList& writtenOnce) {
    return salvage::readStore(db, wal, writtenOnce);
}

} // namespace ovra
