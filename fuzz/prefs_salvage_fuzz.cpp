// The recovery reader of the preferences store (salvageStore) on any bytes: a store's file and
// its write-ahead log as one input,
//   byte 0     bit 0 set: the log's checksums are written anew before it is read, so that
//              mutations reach past them (the reader drops a log whose checksums fail);
//   bytes 1-2  the length of the file's part, big-endian (at most what follows);
//   the rest   the file's bytes, then the log's.
// Whatever the bytes, the reader must stay within them, end, and give rows that hold together.

#include "core/platform/prefs_salvage.h"
#include "core/platform/prefs_salvage_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const bool sign = data[0] & 1;
    const size_t fileSize = std::min<size_t>((size_t(data[1]) << 8) | data[2], size - 3);
    const QByteArray file(reinterpret_cast<const char*>(data + 3), qsizetype(fileSize));
    QByteArray log(reinterpret_cast<const char*>(data + 3 + fileSize),
                   qsizetype(size - 3 - fileSize));
    if (sign)
        ovra::salvage::signLog(log);
    const ovra::SalvagedStore store = ovra::salvageStore(file, log, {QStringLiteral("device_id")});
    // Nothing read back is larger than the bytes read.
    qsizetype read = 0;
    for (const ovra::SalvagedStore::Value& v : store.values)
        read += v.name.size() + v.text.size();
    for (const ovra::SalvagedStore::Record& r : store.records)
        read += r.name.size() + r.id.size() + r.text.size();
    if (read > 2 * (file.size() + log.size()) + 64)
        std::abort();
    return 0;
}
