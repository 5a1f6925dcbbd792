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

// Reads every element of an array member as an object, naming "key[i]" in errors.
template <class F>
auto mapObjects(const QJsonArray& array, const QString& key, F&& read) {
    using R = decltype(read(std::declval<QJsonObject>()));
    std::vector<R> out;
    out.reserve(static_cast<std::size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue v = array.at(i);
        if (!v.isObject())
            throw FormatError(key + u'[' + QString::number(i) + u']',
                              QStringLiteral("not an object"));
        out.push_back(read(v.toObject()));
    }
    return out;
}

// UTC instant as the wire writes it: "yyyy-MM-ddTHH:mm:ss.zzzZ".
QString instantText(const QDateTime& t);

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
    // Array elements.
    Ordered& push(Ordered value);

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
