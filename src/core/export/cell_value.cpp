/*
 * Turns cell values into text, with a single formatter for the real numbers. formatReal fills the
 * caller's buffer without a terminating zero, so both of its callers pass on the length it
 * returns. plainText chooses by the type the variant holds and sends reals the same way.
 */
#include "core/export/cell_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <QByteArray>

namespace ovra {

namespace {

// Writes the shortest digits that read back as `d`: fixed notation for decimal exponents from
// -6 to 20, exponent notation outside, as the server prints its numbers. Returns the length
// written into buf (64 bytes).
int formatReal(double d, char* buf) {
    if (std::isnan(d)) {
        std::copy_n("NaN", 3, buf);
        return 3;
    }
    if (std::isinf(d)) {
        if (d < 0) {
            std::copy_n("-Infinity", 9, buf);
            return 9;
        }
        std::copy_n("Infinity", 8, buf);
        return 8;
    }
    // Shortest digits in scientific form: "-d.ddde±xx".
    char sci[40];
    // Without a precision, to_chars gives the shortest digits that read back exactly: 0.00015
    // becomes "1.5e-04", split below into the digits "15" and the exponent -4.
    const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    const char* p = sci;
    int len = 0;
    if (*p == '-') {
        buf[len++] = '-';
        ++p;
    }
    char digits[24];
    int nd = 0;
    const char* e = p;
    while (e < r.ptr && *e != 'e') {
        if (*e != '.')
            digits[nd++] = *e;
        ++e;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    if (exponent >= -6 && exponent < 21) {
        // For 0.00015 the loop adds three zeros after "0.", then come the digits "15".
        if (exponent < 0) {
            buf[len++] = '0';
            buf[len++] = '.';
            for (int i = -1; i > exponent; --i)
                buf[len++] = '0';
            std::memcpy(buf + len, digits, static_cast<size_t>(nd));
            len += nd;
        } else {
            // 1200 has the digits "12" and exponent 3: four whole places, padded to "1200", then
            // ".0". 22.5 has "225" and exponent 1, giving "22" and ".5".
            const int whole = exponent + 1;
            for (int i = 0; i < whole; ++i)
                buf[len++] = i < nd ? digits[i] : '0';
            buf[len++] = '.';
            if (nd > whole) {
                std::memcpy(buf + len, digits + whole, static_cast<size_t>(nd - whole));
                len += nd - whole;
            } else {
                buf[len++] = '0';
            }
        }
        return len;
    }
    buf[len++] = digits[0];
    if (nd > 1) {
        buf[len++] = '.';
        std::memcpy(buf + len, digits + 1, static_cast<size_t>(nd - 1));
        len += nd - 1;
    }
    // The exponent is printed anew to drop the zero padding: "1.5e-07" ends as "1.5e-7".
    buf[len++] = 'e';
    buf[len++] = exponent < 0 ? '-' : '+';
    const auto x = std::to_chars(buf + len, buf + 64, exponent < 0 ? -exponent : exponent);
    return static_cast<int>(x.ptr - buf);
}

} // namespace

QString realText(double d) {
    char buf[64];
    return QString::fromLatin1(buf, formatReal(d, buf));
}

void appendRealText(QByteArray& out, double d) {
    char buf[64];
    out.append(buf, formatReal(d, buf));
}

QString plainText(const CellValue& v) {
    struct Visitor {
        QString operator()(std::monostate) const { return QString(); }
        QString operator()(const QString& s) const { return s; }
        QString operator()(qint64 n) const { return QString::number(n); }
        QString operator()(double d) const { return realText(d); }
        QString operator()(bool b) const {
            return b ? QStringLiteral("true") : QStringLiteral("false");
        }
    };
    return std::visit(Visitor{}, v);
}

} // namespace ovra
