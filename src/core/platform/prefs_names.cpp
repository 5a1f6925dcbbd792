#include "core/platform/prefs.h"
#include "core/platform/prefs_engine.h"

#include <QByteArray>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

bool keptAsIs(char32_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' ||
           c == u'.';
}

constexpr char kHex[] = "0123456789abcdef";

void appendByte(QString& out, uchar b) {
    out += u'~';
    out += QLatin1Char(kHex[b >> 4]);
    out += QLatin1Char(kHex[b & 0xf]);
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of `digits` hex digits at `at`, or -1.
int hexAt(const QString& s, qsizetype at, int digits) {
    if (at + digits > s.size())
        return -1;
    int v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexValue(s[at + i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// The read cache: the keys the store keeps on disk only.
constexpr QLatin1StringView kOnDiskPrefix("cache:");

} // namespace

QString SettingsPrefs::storageKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    const qsizetype n = key.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = key[i];
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && key[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, key[i + 1]);
            ++i;
        } else if (c.isSurrogate()) {
            // No code point: the unit itself, so that it stays apart from every other.
            out += u"~u"_s;
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(kHex[(cp >> shift) & 0xf]);
            continue;
        }
        if (keptAsIs(cp)) {
            out += QChar(char16_t(cp));
            continue;
        }
        // The UTF-8 bytes of the code point, made here: Qt's conversions drop a leading
        // U+FEFF as a byte-order mark, and that key would share its name with another.
        if (cp < 0x80) {
            appendByte(out, uchar(cp));
        } else if (cp < 0x800) {
            appendByte(out, uchar(0xc0 | (cp >> 6)));
            appendByte(out, uchar(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            appendByte(out, uchar(0xe0 | (cp >> 12)));
            appendByte(out, uchar(0x80 | ((cp >> 6) & 0x3f)));
            appendByte(out, uchar(0x80 | (cp & 0x3f)));
        } else {
            appendByte(out, uchar(0xf0 | (cp >> 18)));
            appendByte(out, uchar(0x80 | ((cp >> 12) & 0x3f)));
            appendByte(out, uchar(0x80 | ((cp >> 6) & 0x3f)));
            appendByte(out, uchar(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

QString SettingsPrefs::keyFromStorage(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    QByteArray utf8; // escaped bytes not yet decoded
    auto flush = [&] {
        if (!utf8.isEmpty()) {
            // A U+FEFF at the start of the bytes is the key's own, not a byte-order mark.
            QStringDecoder decode(QStringConverter::Utf8,
                                  QStringConverter::Flag::Stateless |
                                      QStringConverter::Flag::ConvertInitialBom);
            out += decode(utf8);
        }
        utf8.clear();
    };
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'~') {
            if (const int b = hexAt(stored, i + 1, 2); b >= 0) {
                utf8 += char(b);
                i += 2;
                continue;
            }
            if (i + 1 < stored.size() && stored[i + 1] == u'u') {
                if (const int unit = hexAt(stored, i + 2, 4); unit >= 0) {
                    flush();
                    out += QChar(char16_t(unit));
                    i += 5;
                    continue;
                }
            }
        }
        flush();
        out += stored[i];
    }
    flush();
    return out;
}

bool SettingsPrefs::keptOnDisk(const QString& key) {
    return key.startsWith(kOnDiskPrefix);
}

namespace prefs_internal {

std::pair<QString, QString> storageRange(const QString& prefix) {
    // Storage names are ASCII and a key's storage name begins with its prefix's.
    const QString from = SettingsPrefs::storageKey(prefix);
    QString to = from;
    if (to.isEmpty())
        return {from, QString(QChar(0x7f))};
    to.back() = QChar(to.back().unicode() + 1);
    return {from, to};
}

const std::pair<QString, QString>& onDiskRange() {
    static const std::pair<QString, QString> range = storageRange(QString(kOnDiskPrefix));
    return range;
}

bool storedOnDisk(const QString& name) {
    return name >= onDiskRange().first && name < onDiskRange().second;
}

} // namespace prefs_internal

} // namespace ovra
