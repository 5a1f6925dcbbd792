// Errors as answered on the wire, and strict readers of request bodies.
#pragma once

#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace standin {

// Thrown by handlers; answered as {"code", "title"} with the status.
struct ApiFailure {
    int status;
    QString code;
    QString title;
};

[[noreturn]] void fail(int status, const QString& code, const QString& title);
[[noreturn]] void invalid(const QString& title); // 422 VALIDATION_FAILED
[[noreturn]] void notFound(const QString& code, const QString& title);
[[noreturn]] void noOpenCash();
[[noreturn]] void forbidden();

// Readers: a wrong type, or a missing required key, is a 422 naming the key.
QString reqStr(const QJsonObject& o, const char* key);
std::optional<QString> optStr(const QJsonObject& o, const char* key);
// Like optStr, but a text that is blank after trimming counts as absent.
std::optional<QString> optText(const QJsonObject& o, const char* key);
// True when the member is present and JSON null: an edit clears that field.
bool isNullMember(const QJsonObject& o, const char* key);
qint64 reqInt(const QJsonObject& o, const char* key);
std::optional<qint64> optInt(const QJsonObject& o, const char* key);
std::optional<bool> optBool(const QJsonObject& o, const char* key);
QJsonArray reqArray(const QJsonObject& o, const char* key);
QJsonObject objectAt(const QJsonArray& a, qsizetype i, const char* key);

// Writers: a null for an empty text, for answers whose member is optional.
QJsonValue textOrNull(const QString& s);

} // namespace standin
