/*
 * Reads raw database and log bytes as numbered pages, and record payloads as typed columns.
 * Building a Database runs readLog over the log first, then settles the page size, the usable
 * bytes, the size in pages and the list of pages present; page() and everyCopy() afterwards only
 * work out pointers from these. Those pointers lead into the caller's two buffers, which must stay
 * alive and unchanged as long as they are used. decodeRecord needs no Database, and signLog makes
 * the same checksum walk as readLog but writes the sums instead of comparing them.
 */
#include "core/platform/prefs_salvage_pages.h"

#include <algorithm>
#include <cstring>

namespace ovra::salvage {

namespace {

constexpr char kFileMagic[] = "SQLite format 3"; // with its NUL: 16 bytes
constexpr int kFileHeader = 100;
constexpr int kLogHeader = 32;
constexpr int kFrameHeader = 24;
// SQLite refuses a page whose cells would have fewer bytes than this.
constexpr int kMinUsable = 480;

const uchar* bytesOf(QByteArrayView v) {
    return reinterpret_cast<const uchar*>(v.data());
}

bool validPageSize(quint32 size) {
    // Clearing the lowest set bit leaves 0 only for a power of two: 4096 & 4095 is 0, while 4608 &
    // 4607 is 4096.
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The page size a file header gives (1 stands for 65536), or 0.
int headerPageSize(const uchar* header) {
    quint32 size = bigEndian(header + 16, 2);
    if (size == 1)
        size = 65536;
    return validPageSize(size) ? int(size) : 0;
}

bool isFileHeader(const uchar* p, qsizetype available) {
    // The length is tested first, so that a short buffer is not read past its end by the compare
    // or by the page size field.
    return available >= kFileHeader && std::memcmp(p, kFileMagic, sizeof kFileMagic) == 0 &&
           headerPageSize(p) != 0;
}

// The log's running checksum over `n` bytes (a multiple of 8), in the byte order its magic
// number says.
void checksum(bool bigEndianWords, const uchar* p, qsizetype n, quint32& s0, quint32& s1) {
    auto word = [bigEndianWords](const uchar* w) {
        return bigEndianWords
                   ? bigEndian(w, 4)
                   : quint32(w[0]) | quint32(w[1]) << 8 | quint32(w[2]) << 16 | quint32(w[3]) << 24;
    };
    // Each sum feeds the other and both wrap at 32 bits. They come in and go out by reference, so
    // a caller chains header and frames by passing the same pair on: from 0 and 0, the words 1 and
    // 2 give s0 = 1 and s1 = 2 + 1 = 3.
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        s0 += word(p + i) + s1;
        s1 += word(p + i + 4) + s0;
    }
}

void putBigEndian(uchar* p, quint32 v) {
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = uchar(v & 0xff);
}

} // namespace

quint32 bigEndian(const uchar* p, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The high bit of a byte says that another follows: 0x81 0x00 gives 1, then 1 << 7 = 128. On
// failure `out` is left as it was, but `p` has already moved to `end`.
bool readVarint(const uchar*& p, const uchar* end, qint64& out) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= end)
            return false;
        const uchar b = *p++;
        // Eight bytes have given 7 bits each; the ninth gives all its 8, which makes 64, and has
        // no continuation bit.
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

// The header is its own size followed by one type per column; the values follow in the same order.
// The bytes 03 01 0F 05 41 have a 3-byte header, a one-byte integer and a text of (15 - 12) / 2 =
// 1 byte: the columns 5 and "A".
std::optional<QList<Column>> decodeRecord(QByteArrayView payload) {
    const uchar* begin = bytesOf(payload);
    const uchar* end = begin + payload.size();
    const uchar* p = begin;
    qint64 headerSize = 0;
    // The last test refuses a header said to be shorter than the varint that gives its size, such
    // as 0x80 0x01, two bytes that say 1.
    if (!readVarint(p, end, headerSize) || headerSize < 1 || headerSize > payload.size() ||
        begin + headerSize < p)
        return std::nullopt;
    const uchar* headerEnd = begin + headerSize;
    const uchar* data = headerEnd;
    QList<Column> columns;
    while (p < headerEnd) {
        qint64 type = 0;
        // Bounded by the header's end, so a cut type cannot take bytes of the values; a nine-byte
        // varint can come out negative.
        if (!readVarint(p, headerEnd, type) || type < 0)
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
            // The eight bytes are only stepped over: `number` stays 0 for a real.
            c.kind = Column::real;
            break;
        case 8:
        case 9:
            // The type is itself the value, 0 or 1, and takes no bytes of data.
            c.kind = Column::integer;
            c.number = type - 8;
            break;
        case 10:
        case 11:
            return std::nullopt;
        default:
            // Even types are blobs and odd ones texts: 18 is a blob of 3 bytes, 19 a text of 3, 13
            // an empty text.
            length = (type - 12) / 2;
            c.kind = type % 2 == 0 ? Column::blob : Column::text;
        }
        // Compared with what remains rather than added to the pointer, since a damaged type can
        // give a length near the 64-bit limit.
        if (length > end - data)
            return std::nullopt;
        if (c.kind == Column::integer && length > 0) {
            // Starting from all ones carries the sign of a short integer through the shifts: the
            // single byte 0xFE becomes -2, not 254.
            quint64 v = data[0] & 0x80 ? ~quint64(0) : 0;
            for (qint64 i = 0; i < length; ++i)
                v = (v << 8) | data[i];
            c.number = qint64(v);
        } else if (c.kind == Column::text || c.kind == Column::blob) {
            c.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
        }
        data += length;
        columns.append(std::move(c));
    }
    // The values must fill the payload exactly; bytes left over mean that the header does not
    // describe it.
    if (data != end)
        return std::nullopt;
    return columns;
}

int filePageSize(QByteArrayView bytes) {
    return isFileHeader(bytesOf(bytes), bytes.size()) ? headerPageSize(bytesOf(bytes)) : 0;
}

std::optional<quint32> fileHeaderSize(QByteArrayView header) {
    if (filePageSize(header) == 0)
        return std::nullopt;
    const uchar* h = bytesOf(header);
    const quint32 n = bigEndian(h + 28, 4);
    if (n == 0 || std::memcmp(h + 24, h + 92, 4) != 0)
        return std::nullopt;
    return n;
}

Log readLog(QByteArrayView wal) {
    Log out;
    const uchar* w = bytesOf(wal);
    if (wal.size() < kLogHeader)
        return out;
    const quint32 magic = bigEndian(w, 4);
    // The lowest bit is masked off because it only chooses the byte order of the checksum words.
    if ((magic & 0xfffffffe) != 0x377f0682)
        return out;
    const bool bigEndianWords = magic & 1;
    const quint32 pageSize = bigEndian(w + 8, 4);
    if (!validPageSize(pageSize))
        return out;
    quint32 s0 = 0;
    quint32 s1 = 0;
    checksum(bigEndianWords, w, 24, s0, s1);
    if (s0 != bigEndian(w + 24, 4) || s1 != bigEndian(w + 28, 4))
        return out; // SQLite reads no frame of such a log
    out.pageSize = int(pageSize);
    const quint32 salt1 = bigEndian(w + 16, 4);
    const quint32 salt2 = bigEndian(w + 20, 4);
    const qsizetype frame = kFrameHeader + qsizetype(pageSize);
    QHash<quint32, qsizetype> pending; // of the transaction not yet committed
    bool sound = true;
    for (qsizetype at = kLogHeader; at + frame <= wal.size(); at += frame) {
        const uchar* f = w + at;
        // Noted before any check, as everyCopy() wants the frames that fail them too.
        out.everyFrame.append(at + kFrameHeader);
        const bool ownRun = bigEndian(f + 8, 4) == salt1 && bigEndian(f + 12, 4) == salt2;
        const quint32 number = bigEndian(f, 4);
        const quint32 commit = bigEndian(f + 4, 4);
        // After the first frame that fails, the walk goes on only to list frames and to notice a
        // later commit of this run.
        if (!sound) {
            out.damaged = out.damaged || (ownRun && commit != 0);
            continue;
        }
        if (!ownRun || number == 0) {
            sound = false; // frames of an earlier run, or none
            continue;
        }
        // Only the first 8 bytes of the frame header and the page are summed, carrying on from the
        // sums of all before, so a frame holds only if its predecessors do.
        checksum(bigEndianWords, f, 8, s0, s1);
        checksum(bigEndianWords, f + kFrameHeader, pageSize, s0, s1);
        if (s0 != bigEndian(f + 16, 4) || s1 != bigEndian(f + 20, 4)) {
            sound = false;
            continue;
        }
        pending.insert(number, at + kFrameHeader);
        // Nonzero only on a transaction's last frame. Frames for pages 3 and 5, the second with
        // commit 7, publish both pages and size 7; a later frame for page 3 without a commit stays
        // in `pending` and is dropped at the end.
        if (commit != 0) {
            for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
                out.pages.insert(it.key(), it.value());
            pending.clear();
            out.committedSize = commit;
        }
    }
    return out;
}

void signLog(QByteArray& wal) {
    if (wal.size() < kLogHeader)
        return;
    auto* w = reinterpret_cast<uchar*>(wal.data());
    const bool bigEndianWords = bigEndian(w, 4) & 1;
    const quint32 pageSize = bigEndian(w + 8, 4);
    quint32 s0 = 0;
    quint32 s1 = 0;
    // The sums stored in the header start the chain of the frames, so the header has to be signed
    // first.
    checksum(bigEndianWords, w, 24, s0, s1);
    putBigEndian(w + 24, s0);
    putBigEndian(w + 28, s1);
    if (!validPageSize(pageSize))
        return;
    const qsizetype frame = kFrameHeader + qsizetype(pageSize);
    for (qsizetype at = kLogHeader; at + frame <= wal.size(); at += frame) {
        uchar* f = w + at;
        if (std::memcmp(f + 8, w + 16, 8) != 0)
            break; // another run's frames keep theirs
        checksum(bigEndianWords, f, 8, s0, s1);
        checksum(bigEndianWords, f + kFrameHeader, pageSize, s0, s1);
        putBigEndian(f + 16, s0);
        putBigEndian(f + 20, s1);
    }
}

Database::Database(QByteArrayView file, QByteArrayView log, int pageSize)
    : m_file(file)
    , m_logBytes(log)
    , m_log(readLog(log)) {
    const uchar* f = bytesOf(file);
    // The file's own header decides the page size, then a log that holds, then the argument;
    // otherwise the default member value stays.
    if (isFileHeader(f, file.size())) {
        m_pageSize = headerPageSize(f);
        // A log of another page size is not this file's.
        if (m_log.pageSize != 0 && m_log.pageSize != m_pageSize)
            m_log = Log();
    } else if (m_log.pageSize != 0) {
        m_pageSize = m_log.pageSize;
    } else if (validPageSize(quint32(pageSize))) {
        m_pageSize = pageSize;
    }
    m_usable = m_pageSize;
    // A cut last page does not count: 10000 bytes at 4096 are 2 pages.
    m_filePages = quint32(std::min<qint64>(file.size() / m_pageSize, 0xffffffffLL));

    // The header as the latest page 1 holds it.
    const uchar* one = nullptr;
    if (auto it = m_log.pages.constFind(1); it != m_log.pages.constEnd())
        one = bytesOf(log) + *it;
    else if (m_filePages >= 1)
        one = f;
    std::optional<quint32> headerSize;
    if (one && isFileHeader(one, m_pageSize) && headerPageSize(one) == m_pageSize) {
        m_headerValid = true;
        // Byte 20 is the space reserved at the end of each page. With 512-byte pages more than 32
        // would leave under 480, and the whole page is then taken as usable.
        if (const int usable = m_pageSize - one[20]; usable >= kMinUsable)
            m_usable = usable;
        m_firstTrunk = bigEndian(one + 32, 4);
        headerSize = fileHeaderSize(QByteArrayView(one, kFileHeader));
    }
    // A commit in the log outranks the file header, and the file's length serves when neither
    // gives a size.
    m_size = m_log.committedSize != 0 ? m_log.committedSize : headerSize.value_or(m_filePages);

    const quint32 inFile = std::min(m_filePages, m_size);
    m_present.reserve(qsizetype(inFile) + m_log.pages.size());
    for (quint32 n = 1; n <= inFile; ++n)
        m_present.append(n);
    for (auto it = m_log.pages.constBegin(); it != m_log.pages.constEnd(); ++it)
        if (it.key() > inFile && it.key() <= m_size)
            m_present.append(it.key());
    // Only the log's pages need sorting, since they all come after the file's: 3 pages in the
    // file, size 6 and log pages 6, 2 and 5 give 1, 2, 3, 5, 6.
    std::sort(m_present.begin() + inFile, m_present.end());
}

const uchar* Database::page(quint32 number) const {
    // Tested before the log and the file, so that a page beyond the committed size is not given
    // even where its bytes remain.
    if (number == 0 || number > m_size)
        return nullptr;
    if (auto it = m_log.pages.constFind(number); it != m_log.pages.constEnd())
        return bytesOf(m_logBytes) + *it;
    if (number > m_filePages)
        return nullptr;
    return bytesOf(m_file) + qsizetype(number - 1) * m_pageSize;
}

QList<Database::Copy> Database::everyCopy() const {
    QList<Copy> out;
    // A log that was dropped or did not hold has page size 0 and adds nothing here.
    if (m_log.pageSize == m_pageSize) {
        for (auto it = m_log.everyFrame.crbegin(); it != m_log.everyFrame.crend(); ++it)
            out.append({bigEndian(bytesOf(m_logBytes) + *it - kFrameHeader, 4),
                        bytesOf(m_logBytes) + *it});
    }
    for (quint32 n = 1; n <= m_filePages; ++n)
        out.append({n, bytesOf(m_file) + qsizetype(n - 1) * m_pageSize});
    return out;
}

} // namespace ovra::salvage
