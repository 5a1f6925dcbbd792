#pragma once

// Table-driven checks of the record readers: a good answer, then each named member removed,
// set to null and set to a value of another JSON type.

#include "core/json.h"

#include <gtest/gtest.h>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace ovra::test {

inline QJsonObject object(const char* text) {
    return json::parseObject(QByteArray(text));
}

namespace detail {

// Replaces (or removes, without a value) the member at `path` ("a.b[2].c").
inline QJsonValue mutated(const QJsonValue& at, QStringList steps,
                          const std::optional<QJsonValue>& value, bool& found) {
    if (steps.isEmpty())
        return value ? *value : QJsonValue(QJsonValue::Undefined);
    const QString step = steps.takeFirst();
    static const QRegularExpression indexed(QStringLiteral(R"(^(.*)\[(\d+)\]$)"));
    const auto m = indexed.match(step);
    if (m.hasMatch()) {
        QJsonObject o = at.toObject();
        QJsonArray a = o.value(m.captured(1)).toArray();
        const int i = m.captured(2).toInt();
        if (i >= a.size())
            return at;
        if (steps.isEmpty())
            found = true;
        const QJsonValue inner = mutated(a.at(i), steps, value, found);
        if (inner.isUndefined())
            a.removeAt(i);
        else
            a.replace(i, inner);
        o.insert(m.captured(1), a);
        return o;
    }
    QJsonObject o = at.toObject();
    if (steps.isEmpty()) {
        // The last step may add a member the fixture lacks.
        found = o.contains(step) || value.has_value();
    } else if (!o.contains(step)) {
        return at;
    }
    const QJsonValue inner = mutated(o.value(step), steps, value, found);
    if (inner.isUndefined())
        o.remove(step);
    else
        o.insert(step, inner);
    return o;
}

inline QJsonValue valueAt(const QJsonObject& o, const QString& path) {
    QJsonValue v = o;
    static const QRegularExpression indexed(QStringLiteral(R"(^(.*)\[(\d+)\]$)"));
    for (const QString& step : path.split(u'.')) {
        const auto m = indexed.match(step);
        if (m.hasMatch())
            v = v.toObject().value(m.captured(1)).toArray().at(m.captured(2).toInt());
        else
            v = v.toObject().value(step);
    }
    return v;
}

} // namespace detail

inline QJsonObject with(const QJsonObject& o, const QString& path,
                        const std::optional<QJsonValue>& value) {
    bool found = false;
    QJsonObject out = detail::mutated(o, path.split(u'.'), value, found).toObject();
    EXPECT_TRUE(found) << "no member " << path.toStdString() << " in the fixture";
    return out;
}
inline QJsonObject without(const QJsonObject& o, const QString& path) {
    return with(o, path, std::nullopt);
}

// A value of another JSON type than the member holds.
inline QJsonValue otherType(const QJsonValue& v) {
    if (v.isString())
        return 7;
    if (v.isArray())
        return QStringLiteral("x");
    if (v.isObject() || v.isNull())
        return QJsonArray{1}; // no scalar rule takes an array
    return QStringLiteral("x");
}

template <class Read>
void expectFailure(Read read, const QJsonObject& o, const QString& key, const char* what) {
    SCOPED_TRACE(what);
    try {
        read(o);
        ADD_FAILURE() << "read " << key.toStdString() << " (" << what << ") without failing";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.key(), key) << e.what();
    }
}

// Each member must be present, non-null and of its JSON type; the failure names it.
template <class Read>
void expectRequired(Read read, const QJsonObject& good, const QStringList& paths) {
    EXPECT_NO_THROW(read(good));
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        expectFailure(read, without(good, path), path, "missing");
        expectFailure(read, with(good, path, QJsonValue(QJsonValue::Null)), path, "null");
        expectFailure(read, with(good, path, otherType(detail::valueAt(good, path))), path,
                      "wrong type");
    }
}

// Each member may be missing or null; another type still fails, naming it.
template <class Read>
void expectOptional(Read read, const QJsonObject& good, const QStringList& paths) {
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_NO_THROW(read(without(good, path))) << "missing";
        EXPECT_NO_THROW(read(with(good, path, QJsonValue(QJsonValue::Null)))) << "null";
        expectFailure(read, with(good, path, otherType(detail::valueAt(good, path))), path,
                      "wrong type");
    }
}

} // namespace ovra::test
