/*
 * Turns bad requests into exceptions and reads JSON members strictly. Each reader fetches a
 * member, tests its type and either returns a plain value or ends in badField, which goes through
 * invalid and fail to throw an ApiFailure. Handlers can therefore use the results without further
 * type checks, but must do their reading before they change state, since any read may leave the
 * function.
 */
#include "jsonio.h"

#include <cmath>

namespace standin {

void fail(int status, const QString& code, const QString& title) {
    throw ApiFailure{status, code, title};
}

void invalid(const QString& title) {
    fail(422, QStringLiteral("VALIDATION_FAILED"), title);
}

void notFound(const QString& code, const QString& title) {
    fail(404, code, title);
}

void noOpenCash() {
    fail(409, QStringLiteral("NO_OPEN_CASH_SESSION"),
         QStringLiteral("Aucune caisse ouverte pour cet agent."));
}

void forbidden() {
    fail(403, QStringLiteral("FORBIDDEN"),
         QStringLiteral("Votre rôle ne permet pas cette action."));
}

namespace {

[[noreturn]] void badField(const char* key) {
    invalid(QStringLiteral("Champ « %1 » manquant ou invalide.").arg(QLatin1String(key)));
}

// JSON numbers arrive as doubles, so 3.0 counts as whole and 2.5 does not. The bound lies just
// under 2^53, about 9.007e15, where doubles still hold each integer exactly, so the casts in
// reqInt and optInt lose nothing.
bool isWholeNumber(const QJsonValue& v) {
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15;
}

} // namespace

QString reqStr(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        badField(key);
    return v.toString();
}

std::optional<QString> optStr(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        badField(key);
    return v.toString();
}

std::optional<QString> optText(const QJsonObject& o, const char* key) {
    auto s = optStr(o, key);
    if (s && s->trimmed().isEmpty())
        return std::nullopt;
    // The text is returned untrimmed; callers that need it trimmed do so themselves.
    return s;
}

// Needed beside the optional readers, which give nullopt for a missing member and for null alike.
bool isNullMember(const QJsonObject& o, const char* key) {
    return o.contains(QLatin1String(key)) && o.value(QLatin1String(key)).isNull();
}

qint64 reqInt(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!isWholeNumber(v))
        badField(key);
    return static_cast<qint64>(v.toDouble());
}

std::optional<qint64> optInt(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!isWholeNumber(v))
        badField(key);
    return static_cast<qint64>(v.toDouble());
}

std::optional<bool> optBool(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        badField(key);
    return v.toBool();
}

QJsonArray reqArray(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray())
        badField(key);
    return v.toArray();
}

QJsonObject objectAt(const QJsonArray& a, qsizetype i, const char* key) {
    if (!a.at(i).isObject())
        badField(key);
    return a.at(i).toObject();
}

QJsonValue textOrNull(const QString& s) {
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

} // namespace standin
