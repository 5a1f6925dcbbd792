#include "core/json.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

namespace ovra {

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
    return QStringLiteral("missing");
}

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
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        throw FormatError(key, QStringLiteral("number out of range"));
    // Large whole numbers keep their exact value; a fraction is dropped toward zero.
    if (std::trunc(d) == d)
        return v.toInteger();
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

qint64 intOrZero(const QJsonObject& o, const QString& key) {
    return opt<qint64>(o, key, asInt).value_or(0);
}
bool flag(const QJsonObject& o, const QString& key, bool fallback) {
    return opt<bool>(o, key, asBool).value_or(fallback);
}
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

QString instantText(const QDateTime& t) {
    return t.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz") + u'Z';
}

Ordered::Ordered() = default;
Ordered::Ordered(std::nullptr_t) {}
Ordered::Ordered(const QString& s)
    : m_kind(Kind::string)
    , m_string(s) {}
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

QByteArray Ordered::toJson() const {
    QByteArray out;
    write(out);
    return out;
}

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
        if (!std::isfinite(m_real))
            out += "null";
        else
            out += QByteArray::number(m_real, 'g', 17);
        break;
    case Kind::string:
        writeString(out, m_string);
        break;
    case Kind::raw:
        out += m_raw;
        break;
    case Kind::object: {
        out += '{';
        bool first = true;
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
