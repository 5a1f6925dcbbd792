/*
 * Reads JSON into checked C++ values and writes it back with members in a chosen order. Reading
 * goes through Qt's parser: a lookup decides between missing, null and present, then a converter
 * checks the type, and the req and opt functions combine the two. Failures surface as FormatError
 * carrying the key. Ordered is the second half: built by hand, from a QJsonValue or by
 * OrderedParser, which reads text without sorting members, and then turned into bytes by write().
 * Every parser step shares one read position that moves forward through the caller's bytes.
 */
#include "core/json.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

namespace ovra {

// The base class is initialised before the members, so the message is built while key and problem
// still hold their texts; the moves come after.
FormatError::FormatError(QString key, QString problem)
    : std::runtime_error(QString(u"format error: " + key + u": " + problem).toStdString())
    , m_key(std::move(key))
    , m_problem(std::move(problem)) {}

namespace json {

namespace {

QString typeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a flag");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    // Reached by an undefined value, which is how Qt marks something that isn't there.
    return QStringLiteral("missing");
}

// Missing and null give different messages, so a log tells a dropped member from an emptied one.
// The type is left to the caller.
QJsonValue required(const QJsonObject& o, const QString& key) {
    auto it = o.constFind(key);
    if (it == o.constEnd())
        throw FormatError(key, QStringLiteral("missing"));
    if (it->isNull())
        throw FormatError(key, QStringLiteral("null"));
    return *it;
}

std::optional<QJsonValue> optional(const QJsonObject& o, const QString& key) {
    auto it = o.constFind(key);
    if (it == o.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

// Being noreturn, it lets the converters go straight on to the conversion after their type test.
[[noreturn]] void wrongType(const QString& key, const char* expected, const QJsonValue& v) {
    throw FormatError(
        key, QStringLiteral("expected %1, got %2").arg(QLatin1String(expected), typeName(v)));
}

QString asString(const QString& key, const QJsonValue& v) {
    if (!v.isString())
        wrongType(key, "a text", v);
    return v.toString();
}

qint64 asInt(const QString& key, const QJsonValue& v) {
    if (!v.isDouble())
        wrongType(key, "a number", v);
    const double d = v.toDouble();
    // The bound lies a little under 2^63 (about 9.223e18), so the cast below can't overflow.
    // Numbers between the two are refused as well.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        throw FormatError(key, QStringLiteral("number out of range"));
    // Large whole numbers keep their exact value; a fraction is dropped toward zero.
    if (std::trunc(d) == d)
        return v.toInteger();
    // Reached by fractions: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<qint64>(std::trunc(d));
}

double asDouble(const QString& key, const QJsonValue& v) {
    if (!v.isDouble())
        wrongType(key, "a number", v);
    return v.toDouble();
}

bool asBool(const QString& key, const QJsonValue& v) {
    if (!v.isBool())
        wrongType(key, "a flag", v);
    return v.toBool();
}

QDateTime asInstant(const QString& key, const QJsonValue& v) {
    const QString s = asString(key, v);
    // Text with "Z" comes out as UTC already; an offset such as "2026-01-05T07:05:00+01:00" is
    // converted on return to 06:05 UTC. Callers may thus get a UTC or a local instant, and must
    // convert before taking a day from it.
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        throw FormatError(key, QStringLiteral("not an ISO-8601 instant"));
    // "Z" or an offset: a UTC instant. No zone: a local date-time, kept as such.
    return t.timeSpec() == Qt::OffsetFromUTC ? t.toUTC() : t;
}

QDate asDay(const QString& key, const QJsonValue& v) {
    const QString s = asString(key, v);
    const QDate d = QDate::fromString(s, u"yyyy-MM-dd");
    if (!d.isValid())
        throw FormatError(key, QStringLiteral("not a yyyy-MM-dd day"));
    return d;
}

// The converter runs for a present, non-null member and its FormatError passes through, so a
// mistyped optional member is an error and isn't taken for an absent one.
template <class T, class F>
std::optional<T> opt(const QJsonObject& o, const QString& key, F&& as) {
    if (auto v = optional(o, key))
        return as(key, *v);
    return std::nullopt;
}

} // namespace

QJsonObject parseObject(const QByteArray& text) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    // The key is empty because the failure concerns the whole document; within() then puts the
    // outer member's name in its place without a stray dot.
    if (err.error != QJsonParseError::NoError)
        throw FormatError(QString(), QStringLiteral("unreadable JSON: ") + err.errorString());
    if (!doc.isObject())
        throw FormatError(QString(), QStringLiteral("expected an object"));
    return doc.object();
}

QJsonArray parseArray(const QByteArray& text) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        throw FormatError(QString(), QStringLiteral("unreadable JSON: ") + err.errorString());
    if (!doc.isArray())
        throw FormatError(QString(), QStringLiteral("expected an array"));
    return doc.array();
}

QString reqString(const QJsonObject& o, const QString& key) {
    return asString(key, required(o, key));
}
qint64 reqInt(const QJsonObject& o, const QString& key) {
    return asInt(key, required(o, key));
}
double reqDouble(const QJsonObject& o, const QString& key) {
    return asDouble(key, required(o, key));
}
bool reqBool(const QJsonObject& o, const QString& key) {
    return asBool(key, required(o, key));
}
QJsonObject reqObject(const QJsonObject& o, const QString& key) {
    const QJsonValue v = required(o, key);
    if (!v.isObject())
        wrongType(key, "an object", v);
    return v.toObject();
}
QJsonArray reqArray(const QJsonObject& o, const QString& key) {
    const QJsonValue v = required(o, key);
    if (!v.isArray())
        wrongType(key, "an array", v);
    return v.toArray();
}
QDateTime reqInstant(const QJsonObject& o, const QString& key) {
    return asInstant(key, required(o, key));
}
QDate reqDay(const QJsonObject& o, const QString& key) {
    return asDay(key, required(o, key));
}

// The default replaces an absent or null member, while asInt still throws for a text or a flag.
qint64 intOrZero(const QJsonObject& o, const QString& key) {
    return opt<qint64>(o, key, asInt).value_or(0);
}
bool flag(const QJsonObject& o, const QString& key, bool fallback) {
    return opt<bool>(o, key, asBool).value_or(fallback);
}
// Looks the member up directly instead of through required(), whose exceptions would break the
// promise not to throw. A missing member, null or another type gives false.
bool equalsLiteral(const QJsonObject& o, const QString& key, const QString& literal) {
    auto it = o.constFind(key);
    return it != o.constEnd() && it->isString() && it->toString() == literal;
}

std::optional<QString> optString(const QJsonObject& o, const QString& key) {
    return opt<QString>(o, key, asString);
}
std::optional<qint64> optInt(const QJsonObject& o, const QString& key) {
    return opt<qint64>(o, key, asInt);
}
std::optional<double> optDouble(const QJsonObject& o, const QString& key) {
    return opt<double>(o, key, asDouble);
}
std::optional<bool> optBool(const QJsonObject& o, const QString& key) {
    return opt<bool>(o, key, asBool);
}
std::optional<QJsonObject> optObject(const QJsonObject& o, const QString& key) {
    // The check sits in a lambda because it has to match the converter shape opt() calls: key
    // first, for the error, then the value.
    return opt<QJsonObject>(o, key, [](const QString& k, const QJsonValue& v) {
        if (!v.isObject())
            wrongType(k, "an object", v);
        return v.toObject();
    });
}
std::optional<QJsonArray> optArray(const QJsonObject& o, const QString& key) {
    return opt<QJsonArray>(o, key, [](const QString& k, const QJsonValue& v) {
        if (!v.isArray())
            wrongType(k, "an array", v);
        return v.toArray();
    });
}
std::optional<QDateTime> optInstant(const QJsonObject& o, const QString& key) {
    return opt<QDateTime>(o, key, asInstant);
}
std::optional<QDate> optDay(const QJsonObject& o, const QString& key) {
    return opt<QDate>(o, key, asDay);
}

double doubleOrZero(const QJsonObject& o, const QString& key) {
    return opt<double>(o, key, asDouble).value_or(0.0);
}

// The conversion to UTC comes first, since the "Z" is appended as plain text: 07:05 at +01:00 is
// written as 06:05:00.000Z.
QString instantText(const QDateTime& t) {
    return t.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz") + u'Z';
}

QString localDateTimeText(const QDateTime& t) {
    return t.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz");
}

Ordered::Ordered() = default;
Ordered::Ordered(std::nullptr_t) {}
Ordered::Ordered(const QString& s)
    : m_kind(Kind::string)
    , m_string(s) {}
// Needed beside the QString constructor: without it a u"..." literal would pick the bool
// constructor, as pointer to bool is a built-in conversion and ranks above one through a class.
// The text must end with a null character.
Ordered::Ordered(const char16_t* s)
    : m_kind(Kind::string)
    , m_string(QString::fromUtf16(s)) {}
Ordered::Ordered(bool b)
    : m_kind(Kind::boolean)
    , m_bool(b) {}
Ordered::Ordered(int n)
    : m_kind(Kind::integer)
    , m_int(n) {}
Ordered::Ordered(qint64 n)
    : m_kind(Kind::integer)
    , m_int(n) {}
Ordered::Ordered(double d)
    : m_kind(Kind::real)
    , m_real(d) {}
Ordered::Ordered(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    case QJsonValue::Bool:
        m_kind = Kind::boolean;
        m_bool = v.toBool();
        break;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 2^53 in size become integers, so 3.0 is written as 3. From 2^53 up a
        // double no longer tells neighbouring whole numbers apart, and the value stays real.
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
            m_kind = Kind::integer;
            m_int = v.toInteger();
        } else {
            m_kind = Kind::real;
            m_real = d;
        }
        break;
    }
    case QJsonValue::String:
        m_kind = Kind::string;
        m_string = v.toString();
        break;
    case QJsonValue::Array:
        // Arrays and objects are kept as finished JSON text and not as items or members. For such
        // a value isArray() and isObject() are false, items() and members() are empty and member()
        // finds nothing; use Ordered::parse() when the content has to be walked.
        m_kind = Kind::raw;
        m_raw = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        break;
    case QJsonValue::Object:
        m_kind = Kind::raw;
        m_raw = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        break;
    }
}

Ordered Ordered::object() {
    Ordered o;
    o.m_kind = Kind::object;
    return o;
}

Ordered Ordered::array() {
    Ordered o;
    o.m_kind = Kind::array;
    return o;
}

// Appends without looking for an equal key, so a repeated key is stored and written twice. The
// kind is asserted in debug builds; members put on a value of another kind would not be written.
Ordered& Ordered::add(const QString& key, Ordered value) {
    Q_ASSERT(m_kind == Kind::object);
    m_members.emplace_back(key, std::move(value));
    return *this;
}

Ordered& Ordered::push(Ordered value) {
    Q_ASSERT(m_kind == Kind::array);
    m_items.push_back(std::move(value));
    return *this;
}

// Walks backwards so the last duplicate wins, in agreement with toValue(). The pointer leads into
// the member vector, and a later add() on this object may invalidate it.
const Ordered* Ordered::member(const QString& key) const {
    for (auto it = m_members.rbegin(); it != m_members.rend(); ++it)
        if (it->first == key)
            return &it->second;
    return nullptr;
}

QJsonValue Ordered::toValue() const {
    switch (m_kind) {
    case Kind::null:
        return QJsonValue(QJsonValue::Null);
    case Kind::boolean:
        return m_bool;
    case Kind::integer:
        return m_int;
    case Kind::real:
        return m_real;
    case Kind::string:
        return m_string;
    case Kind::raw: {
        // Raw text came from a QJsonArray or QJsonObject, so a document that isn't an array is an
        // object.
        const QJsonDocument doc = QJsonDocument::fromJson(m_raw);
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    case Kind::object: {
        QJsonObject o;
        for (const auto& [k, v] : m_members)
            o.insert(k, v.toValue()); // a later duplicate wins, as in QJsonDocument
        return o;
    }
    case Kind::array: {
        QJsonArray a;
        for (const auto& v : m_items)
            a.append(v.toValue());
        return a;
    }
    }
    return QJsonValue();
}

namespace {

// A strict RFC 8259 reader building Ordered values.
class OrderedParser {
public:
    // Keeps pointers into the caller's bytes and no copy: the text must outlive the parser and
    // stay unchanged while it runs.
    explicit OrderedParser(const QByteArray& text)
        : m_p(text.constData())
        , m_end(text.constData() + text.size())
        , m_begin(text.constData()) {}

    // A document is one value with optional white space around it; anything after that, as in "{}
    // 1", is refused.
    Ordered document() {
        Ordered v = value(0);
        skipSpace();
        if (m_p != m_end)
            fail("garbage after the document");
        return v;
    }

private:
    // Bounds the recursion of value(), object() and array(), so deeply nested text ends in a
    // FormatError before it can exhaust the stack. The outermost value has depth 0; one at depth
    // 256 is still read and one at 257 is refused.
    static constexpr int kMaxDepth = 256;

    // The offset counts bytes, not characters, from the start of the text to the current read
    // position.
    [[noreturn]] void fail(const char* what) const {
        throw FormatError(QString(), QStringLiteral("unreadable JSON: %1 at offset %2")
                                         .arg(QLatin1String(what))
                                         .arg(m_p - m_begin));
    }

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Moves the read position when the whole word matches and leaves it alone otherwise. What
    // follows isn't checked here: in "truex" the word is accepted and the caller then stops at the
    // x.
    bool literal(const char* word) {
        const char* q = m_p;
        for (; *word; ++word, ++q)
            if (q == m_end || *q != *word)
                return false;
        m_p = q;
        return true;
    }

    // Picks the reader from the first byte after white space. A word that starts right but doesn't
    // match, such as "nul", breaks out of the switch to the failure at the end.
    Ordered value(int depth) {
        if (depth > kMaxDepth)
            fail("nested too deeply");
        skipSpace();
        if (m_p == m_end)
            fail("unexpected end");
        switch (*m_p) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return Ordered(string());
        case 't':
            if (literal("true"))
                return Ordered(true);
            break;
        case 'f':
            if (literal("false"))
                return Ordered(false);
            break;
        case 'n':
            if (literal("null"))
                return Ordered();
            break;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return number();
        }
        fail("unexpected character");
    }

    Ordered object(int depth) {
        ++m_p; // {
        Ordered o = Ordered::object();
        skipSpace();
        // The empty object is settled before the loop. After a comma the loop insists on another
        // name, so {"a":1,} fails at the closing brace.
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return o;
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                fail("expected a member name");
            QString key = string();
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                fail("expected ':'");
            ++m_p;
            // The key is read before the value, and the pair is added once the value is complete;
            // that keeps the members in the order of the text.
            o.add(key, value(depth + 1));
            skipSpace();
            if (m_p == m_end)
                fail("unexpected end");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                return o;
            }
            fail("expected ',' or '}'");
        }
    }

    Ordered array(int depth) {
        ++m_p; // [
        Ordered a = Ordered::array();
        skipSpace();
        // As with objects, the empty case is handled first. In [1,] the comma leads back to
        // value(), which refuses the bracket.
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return a;
        }
        for (;;) {
            a.push(value(depth + 1));
            skipSpace();
            if (m_p == m_end)
                fail("unexpected end");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                return a;
            }
            fail("expected ',' or ']'");
        }
    }

    // Checks for four remaining bytes once, which spares the loop an end test. Digits shift in
    // from the left: "00e9" goes through 0, 0, 14 and 14 * 16 + 9 = 233, the code of é.
    int hex4() {
        if (m_end - m_p < 4)
            fail("short escape");
        int v = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            const char c = *m_p;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                fail("bad escape");
        }
        return v;
    }

    QString string() {
        ++m_p; // opening quote
        // Plain bytes gather here and are decoded together, because a character may span several
        // bytes and decoding them one at a time would spoil it.
        QByteArray utf8;
        QString out;
        auto flush = [&] {
            if (!utf8.isEmpty()) {
                out += QString::fromUtf8(utf8);
                utf8.clear();
            }
        };
        for (;;) {
            if (m_p == m_end)
                fail("unterminated text");
            const char c = *m_p++;
            if (c == '"')
                break;
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and accented letters would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in text");
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (m_p == m_end)
                fail("unterminated text");
            const char e = *m_p++;
            switch (e) {
            case '"':
                utf8 += '"';
                break;
            case '\\':
                utf8 += '\\';
                break;
            case '/':
                utf8 += '/';
                break;
            case 'b':
                utf8 += '\b';
                break;
            case 'f':
                utf8 += '\f';
                break;
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'u':
                flush();
                out += QChar(static_cast<char16_t>(hex4()));
                break;
            default:
                fail("bad escape");
            }
        }
        flush();
        return out;
    }

    Ordered number() {
        const char* start = m_p;
        bool whole = true;
        if (*m_p == '-')
            ++m_p;
        auto digits = [&] {
            const char* d = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - d;
        };
        if (m_p == m_end)
            fail("bad number");
        // A leading zero stands alone: "012" is read as 0, and the caller then stops at the 1.
        if (*m_p == '0')
            ++m_p;
        else if (digits() == 0)
            fail("bad number");
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            whole = false;
            if (digits() == 0)
                fail("bad number");
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            whole = false;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                fail("bad number");
        }
        const QByteArray token(start, m_p - start);
        // Without a point or exponent the number stays an exact 64-bit integer. One too large for
        // that, such as 12345678901234567890, falls through to a double, and 1.0 or 1e3 is real
        // from the start.
        if (whole) {
            bool ok = false;
            const qint64 n = token.toLongLong(&ok);
            if (ok)
                return Ordered(n);
        }
        return Ordered(token.toDouble());
    }

    const char* m_p;
    const char* m_end;
    const char* m_begin;
};

} // namespace

Ordered Ordered::parse(const QByteArray& text) {
    return OrderedParser(text).document();
}

QByteArray Ordered::toJson() const {
    QByteArray out;
    write(out);
    return out;
}

// Works on UTF-8 bytes. Quotes, backslashes and control characters are escaped; other characters,
// accented ones included, go out unescaped.
void writeString(QByteArray& out, const QString& s) {
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Appends to the caller's buffer without clearing it, so nested values write into one array and a
// value can follow text already there.
void Ordered::write(QByteArray& out) const {
    switch (m_kind) {
    case Kind::null:
        out += "null";
        break;
    case Kind::boolean:
        out += m_bool ? "true" : "false";
        break;
    case Kind::integer:
        out += QByteArray::number(m_int);
        break;
    case Kind::real:
        // JSON has no notation for infinity or NaN, hence null. Seventeen significant digits bring
        // back the same double when read: 0.1 is written as 0.10000000000000001. A real 2.0 comes
        // out as 2, which parse() reads as an integer.
        if (!std::isfinite(m_real))
            out += "null";
        else
            out += QByteArray::number(m_real, 'g', 17);
        break;
    case Kind::string:
        writeString(out, m_string);
        break;
    case Kind::raw:
        // Already compact JSON; passing it through writeString() would turn it into a quoted text.
        out += m_raw;
        break;
    case Kind::object: {
        out += '{';
        bool first = true;
        // Follows the vector's order, which is the reason this class exists beside QJsonObject.
        // Names are escaped like any other text.
        for (const auto& [k, v] : m_members) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, k);
            out += ':';
            v.write(out);
        }
        out += '}';
        break;
    }
    case Kind::array: {
        out += '[';
        bool first = true;
        for (const auto& v : m_items) {
            if (!first)
                out += ',';
            first = false;
            v.write(out);
        }
        out += ']';
        break;
    }
    }
}

} // namespace json
} // namespace ovra
