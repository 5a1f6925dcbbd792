#pragma once

// The pages of an SQLite database and of its write-ahead log, read from their bytes
// (sqlite.org/fileformat.html), for the recovery reader of the preferences store. The bytes
// come from a damaged file: every page number, length and offset read from them is checked
// against what is there before it is used, and nothing is followed beyond what they hold.

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

namespace ovra::salvage {

constexpr quint8 kInteriorTable = 0x05;
constexpr quint8 kLeafTable = 0x0d;

// The big-endian number of `bytes` bytes (at most 4) at `p`.
quint32 bigEndian(const uchar* p, int bytes);

// Reads a varint at `p`, not beyond `end`, and advances `p`. False when it runs off the end.
bool readVarint(const uchar*& p, const uchar* end, qint64& out);

struct Column {
    enum Kind { null, integer, real, text, blob } kind = null;
    qint64 number = 0;
    QByteArray bytes; // of a text or a blob
};
// The columns of a record, or none when the bytes are not one.
std::optional<QList<Column>> decodeRecord(QByteArrayView payload);

// The page size the file header at the start of `bytes` gives, or 0 when they do not begin with
// one.
int filePageSize(QByteArrayView bytes);
// The database's size in pages that a file header gives, when it is valid (the change counter
// matches the number it was written for).
std::optional<quint32> fileHeaderSize(QByteArrayView header);

// The frames of a write-ahead log.
struct Log {
    int pageSize = 0; // 0: no log, or one whose header does not hold
    // Where the latest copy of each page begins, among the transactions the log holds whole.
    QHash<quint32, qsizetype> pages;
    // The database's size in pages after the last transaction the log holds whole; 0: none.
    quint32 committedSize = 0;
    // A committed transaction of the log's own run comes after a frame that does not hold: the
    // log held more than can be read.
    bool damaged = false;
    // Every frame whatever its run or checksum: where its page begins (its number is the four
    // bytes 24 before).
    QList<qsizetype> everyFrame;
};
// Reads the log as SQLite does: its header and each frame checked by their checksums, the
// frames of its own run up to the first that does not hold.
Log readLog(QByteArrayView wal);
// The checksums the log's header and frames carry, written anew (for tests and the fuzz target,
// which make or mutate logs).
void signLog(QByteArray& wal);

// The database a file and its log hold: the log's pages over the file's, up to the size of the
// last committed transaction.
class Database {
public:
    // `pageSize` when neither the file's header nor the log says it (0: the default, 4096).
    Database(QByteArrayView file, QByteArrayView log, int pageSize = 0);

    int pageSize() const { return m_pageSize; }
    // The page bytes that b-tree cells may use.
    int usable() const { return m_usable; }
    // The latest page 1 begins with the file header of this page size.
    bool headerValid() const { return m_headerValid; }
    // The first page of the list of free pages, when the header says it.
    quint32 firstTrunk() const { return m_firstTrunk; }
    bool logDamaged() const { return m_log.damaged; }
    // The size of the database in pages.
    quint32 size() const { return m_size; }
    // The numbers of the pages of the database that are there, in order.
    const QList<quint32>& present() const { return m_present; }
    // The page's pageSize() bytes (the log's copy first), or null when it is not there.
    const uchar* page(quint32 number) const;
    // The bytes that pages could hold at most (what a payload is checked against).
    qint64 bytesHeld() const { return m_file.size() + m_logBytes.size(); }

    struct Copy {
        quint32 number; // 0 when unknown
        const uchar* bytes;
    };
    // Every copy of a page the bytes hold: the file's pages, and every frame of the log
    // whatever its transaction, the latest first.
    QList<Copy> everyCopy() const;

private:
    QByteArrayView m_file;
    QByteArrayView m_logBytes;
    Log m_log;
    int m_pageSize = 4096;
    int m_usable = 4096;
    bool m_headerValid = false;
    quint32 m_firstTrunk = 0;
    quint32 m_filePages = 0;
    quint32 m_size = 0;
    QList<quint32> m_present;
};

} // namespace ovra::salvage
