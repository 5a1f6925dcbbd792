#pragma once

// Strict reading of server answers and an ordered writer for request bodies and stored records.
// QJsonObject sorts its keys; the wire and the outbox need members in a fixed order.

#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace ovra {

// A record could not be read from JSON: a required key is missing, null or of the wrong type.
class FormatError : public std::runtime_error {
public:
    FormatError(QString key, QString problem);
    const QString& key() const { return m_key; }
    const QString& problem() const { return m_problem; }

private:
    QString m_key;
    QString m_problem;
};

namespace json {

// Parses a whole document that must be an object (or throws FormatError with key "").
QJsonObject parseObject(const QByteArray& text);
QJsonArray parseArray(const QByteArray& text);

// Required members: present, not null, of the right JSON type.
QString reqString(const QJsonObject& o, const QString& key);
// A JSON number, a fraction dropped toward zero.
qint64 reqInt(const QJsonObject& o, const QString& key);
double reqDouble(const QJsonObject& o, const QString& key);
bool reqBool(const QJsonObject& o, const QString& key);
QJsonObject reqObject(const QJsonObject& o, const QString& key);
QJsonArray reqArray(const QJsonObject& o, const QString& key);
// An instant given as ISO-8601 text: UTC when it carries "Z" or an offset, local without a zone.
QDateTime reqInstant(const QJsonObject& o, const QString& key);
// A day given as "yyyy-MM-dd".
QDate reqDay(const QJsonObject& o, const QString& key);

// A number that counts as 0 when null or missing (another type throws).
qint64 intOrZero(const QJsonObject& o, const QString& key);
// A boolean, `fallback` when null or missing (another type throws).
bool flag(const QJsonObject& o, const QString& key, bool fallback);
// True only when the member is exactly the given text; never throws.
bool equalsLiteral(const QJsonObject& o, const QString& key, const QString& literal);

// Optional members: absent or null give nothing; a present value of another type throws.
std::optional<QString> optString(const QJsonObject& o, const QString& key);
std::optional<qint64> optInt(const QJsonObject& o, const QString& key);
std::optional<double> optDouble(const QJsonObject& o, const QString& key);
std::optional<bool> optBool(const QJsonObject& o, const QString& key);
std::optional<QJsonObject> optObject(const QJsonObject& o, const QString& key);
std::optional<QJsonArray> optArray(const QJsonObject& o, const QString& key);
std::optional<QDateTime> optInstant(const QJsonObject& o, const QString& key);
std::optional<QDate> optDay(const QJsonObject& o, const QString& key);

// Runs a read inside the member `key`, so a failure names the full path ("from.name").
template <class F>
auto within(const QString& key, F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const FormatError& e) {
        throw FormatError(e.key().isEmpty() ? key : key + u'.' + e.key(), e.problem());
    }
}

// Reads a member object with `read`, naming the member in a failure.
template <class F>
auto readObject(const QJsonObject& o, const QString& key, F&& read) {
    const QJsonObject inner = reqObject(o, key);
    return within(key, [&] { return read(inner); });
}

// An optional member object read by `read`; nothing when missing or null.
template <class F>
auto optRecord(const QJsonObject& o, const QString& key, F&& read)
    -> std::optional<decltype(read(QJsonObject()))> {
    const std::optional<QJsonObject> inner = optObject(o, key);
    if (!inner)
        return std::nullopt;
    return within(key, [&] { return read(*inner); });
}

// A number read as a real number; 0 when null or missing (another type throws).
double doubleOrZero(const QJsonObject& o, const QString& key);

namespace detail {
template <class Out, class F>
Out readElements(const QJsonArray& array, const QString& key, F&& read) {
    Out out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = key + u'[' + QString::number(i) + u']';
        const QJsonValue v = array.at(i);
        if (!v.isObject())
            throw FormatError(where, QStringLiteral("not an object"));
        out.push_back(within(where, [&] { return read(v.toObject()); }));
    }
    return out;
}
} // namespace detail

// Reads every element of an array member as an object, naming "key[i]" in errors.
template <class F>
auto mapObjects(const QJsonArray& array, const QString& key, F&& read) {
    using R = decltype(read(std::declval<QJsonObject>()));
    return detail::readElements<std::vector<R>>(array, key, read);
}

// A required array of objects read in order into a list.
template <class F>
auto reqList(const QJsonObject& o, const QString& key, F&& read) {
    using R = decltype(read(std::declval<QJsonObject>()));
    return detail::readElements<QList<R>>(reqArray(o, key), key, read);
}

// An array of objects that may be null or missing (an empty list then).
template <class F>
auto optList(const QJsonObject& o, const QString& key, F&& read) {
    using R = decltype(read(std::declval<QJsonObject>()));
    return detail::readElements<QList<R>>(optArray(o, key).value_or(QJsonArray()), key, read);
}

// UTC instant as the wire writes it: "yyyy-MM-ddTHH:mm:ss.zzzZ".
QString instantText(const QDateTime& t);
// The device's local date-time without a zone, as stored records keep it:
// "yyyy-MM-ddTHH:mm:ss.zzz".
QString localDateTimeText(const QDateTime& t);

// An ordered JSON value. Objects keep their members in insertion order.
class Ordered {
public:
    Ordered(); // null
    Ordered(std::nullptr_t);
    Ordered(const QString& s);
    Ordered(const char16_t* s);
    Ordered(const char* s) = delete; // say what encoding you mean
    Ordered(bool b);
    Ordered(int n);
    Ordered(qint64 n);
    Ordered(double d);
    Ordered(const QJsonValue& v); // objects inside keep Qt's (sorted) order

    static Ordered object();
    static Ordered array();

    // Object members, in the order they are added.
    Ordered& add(const QString& key, Ordered value);
    // Adds the member only when the optional holds a value (optional members are left out).
    template <class T>
    Ordered& addIf(const QString& key, const std::optional<T>& value) {
        if (value)
            add(key, Ordered(*value));
        return *this;
    }
    // Adds the member with JSON null when the optional is empty (stored records keep every key).
    template <class T>
    Ordered& addOrNull(const QString& key, const std::optional<T>& value) {
        return add(key, value ? Ordered(*value) : Ordered());
    }
    // Array elements.
    Ordered& push(Ordered value);

    // Parses a document keeping every object's members in the order of the text (QJsonDocument
    // sorts them). Throws FormatError on unreadable text.
    static Ordered parse(const QByteArray& text);

    bool isNull() const { return m_kind == Kind::null; }
    bool isObject() const { return m_kind == Kind::object; }
    bool isArray() const { return m_kind == Kind::array; }
    // Object members in order (duplicates kept as written), array elements.
    const std::vector<std::pair<QString, Ordered>>& members() const { return m_members; }
    const std::vector<Ordered>& items() const { return m_items; }
    // The last member of that name, or nullptr.
    const Ordered* member(const QString& key) const;
    // The same value as Qt's JSON types (objects then lose their order).
    QJsonValue toValue() const;

    QByteArray toJson() const;
    void write(QByteArray& out) const;

private:
    enum class Kind { null, boolean, integer, real, string, object, array, raw };
    Kind m_kind = Kind::null;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_real = 0;
    QString m_string;
    QByteArray m_raw;
    std::vector<std::pair<QString, Ordered>> m_members;
    std::vector<Ordered> m_items;
};

void writeString(QByteArray& out, const QString& s);

} // namespace json
} // namespace ovra
