#pragma once

// Reading ESC/POS raster streams back into bitmaps, to check what a printer would print.

#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QList>

namespace ovra::test {

struct Band {
    int rowBytes = 0;
    int rows = 0;
};

struct DecodedStream {
    bool initialised = false; // starts with ESC @
    int feedLines = -1;       // n of the closing ESC d n; -1 when missing
    QList<Band> bands;
    int rowBytes = 0;
    // One entry per printed row, rowBytes bytes each, pages one after the other.
    std::vector<QByteArray> rows;

    bool dot(int row, int column) const {
        return (uchar(rows[size_t(row)][column >> 3]) & (0x80 >> (column & 7))) != 0;
    }
};

// Parses ESC @, GS v 0 bands and a final ESC d n; throws on anything else.
inline DecodedStream decodeEscPos(const QByteArray& s) {
    DecodedStream out;
    qsizetype i = 0;
    auto need = [&](qsizetype n) {
        if (i + n > s.size())
            throw std::runtime_error("truncated ESC/POS stream");
    };
    need(2);
    if (s[0] != '\x1B' || s[1] != '\x40')
        throw std::runtime_error("stream does not start with ESC @");
    out.initialised = true;
    i = 2;
    while (i < s.size()) {
        if (s[i] == '\x1D') {
            need(8);
            if (s[i + 1] != '\x76' || s[i + 2] != '\x30' || s[i + 3] != '\x00')
                throw std::runtime_error("unexpected GS command");
            Band b;
            b.rowBytes = uchar(s[i + 4]) | uchar(s[i + 5]) << 8;
            b.rows = uchar(s[i + 6]) | uchar(s[i + 7]) << 8;
            i += 8;
            need(qsizetype(b.rowBytes) * b.rows);
            for (int r = 0; r < b.rows; ++r) {
                out.rows.push_back(s.mid(i, b.rowBytes));
                i += b.rowBytes;
            }
            out.rowBytes = b.rowBytes;
            out.bands.append(b);
        } else if (s[i] == '\x1B') {
            need(3);
            if (s[i + 1] != '\x64' || i + 3 != s.size())
                throw std::runtime_error("ESC d must come once, last");
            out.feedLines = uchar(s[i + 2]);
            i += 3;
        } else {
            throw std::runtime_error("unexpected byte in ESC/POS stream");
        }
    }
    return out;
}

} // namespace ovra::test
