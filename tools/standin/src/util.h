// Small helpers shared by every area: instants, secrets, codes and phones.
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace standin {

// "2026-12-14T08:30:00.000Z"
QString isoUtc(const QDateTime& t);
QString isoDay(const QDate& d);
// Parses an ISO-8601 instant; a text without zone is taken as UTC.
std::optional<QDateTime> parseInstant(const QString& text);
std::optional<QDate> parseDay(const QString& text);
QDateTime utc(const QDate& day, int hour, int minute);

// Secrets: random tokens, salted slow hashes, constant-time comparison.
QString randomToken();
QByteArray randomBytes(int count);
QByteArray hashSecret(const QByteArray& salt, const QString& secret);
bool sameBytes(const QByteArray& a, const QByteArray& b);
QByteArray tokenKey(const QString& token); // what the token tables are keyed by
// "sha256:" and the first 16 hex digits of the token's hash.
QString tokenFingerprint(const QString& token);

// Codes from the operator's 30-character alphabet.
extern const char kCodeAlphabet[];
QString randomCode(const QString& prefix, int length);
bool isCode(const QString& text, const QString& prefix, int length);
QString randomDigits(int length);

// Ten-digit Ivorian numbers: spaces dropped, a "+225"/"225" prefix removed.
std::optional<QString> normalizePhone(const QString& text);
QString digitsOnly(const QString& text);

bool isUuid(const QString& text);

} // namespace standin
