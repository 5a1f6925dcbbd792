/*
 * Converts between wire text and Qt values, and makes, hashes and compares secrets and codes. The
 * parsers return nullopt for malformed text, so the caller chooses the error to answer. Token
 * helpers build on one another: randomToken encodes randomBytes, and tokenFingerprint shortens the
 * hash that tokenKey gives. randomCode and isCode share one alphabet, so changing it alters both
 * what is drawn and what is accepted.
 */
#include "util.h"

#include <cstring>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

namespace standin {

QString isoUtc(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QString isoDay(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDateTime> parseInstant(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // Qt gives a text without an offset the local time spec. Setting the zone keeps the clock
    // reading, so "2026-12-14T08:30:00" means 08:30 UTC whatever the machine's zone; toUTC alone
    // would shift it.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeZone(QTimeZone::utc());
    return t.toUTC();
}

std::optional<QDate> parseDay(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern fixes only the shape; the calendar is checked here, so "2026-02-30" passes the
    // first test and fails this one.
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QDateTime utc(const QDate& day, int hour, int minute) {
    return QDateTime(day, QTime(hour, minute), QTimeZone::utc());
}

QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    auto* gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char>(gen->bounded(256));
    return out;
}

QString randomToken() {
    return QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray hashSecret(const QByteArray& salt, const QString& secret) {
    // Iterated salted SHA-256: enough to keep a four-digit PIN out of plain sight
    // in memory dumps without slowing the test suite down.
    QByteArray h = salt + secret.toUtf8();
    // The salt and the number of rounds are part of the result: a hash made with another count no
    // longer matches.
    for (int i = 0; i < 2000; ++i)
        h = QCryptographicHash::hash(salt + h, QCryptographicHash::Sha256);
    return h;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Differences are gathered instead of returning at the first, so the time taken does not tell
    // where two equally long values part.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray tokenKey(const QString& token) {
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

QString tokenFingerprint(const QString& token) {
    return QStringLiteral("sha256:") + QString::fromLatin1(tokenKey(token).toHex().left(16));
}

// Leaves out 0, 1, I, L, O and U. The draw in randomCode is bounded by the literal 30, which must
// stay equal to the length of this string.
const char kCodeAlphabet[] = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

QString randomCode(const QString& prefix, int length) {
    QString out = prefix;
    auto* gen = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(kCodeAlphabet[gen->bounded(30)]);
    return out;
}

bool isCode(const QString& text, const QString& prefix, int length) {
    if (text.size() != prefix.size() + length || !text.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() > 127 || !std::strchr(kCodeAlphabet, c.toLatin1()))
            return false;
    }
    return true;
}

QString randomDigits(int length) {
    QString out;
    auto* gen = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out += QChar(u'0' + gen->bounded(10));
    return out;
}

QString digitsOnly(const QString& text) {
    QString out;
    for (QChar c : text)
        if (c.isDigit())
            out += c;
    return out;
}

std::optional<QString> normalizePhone(const QString& text) {
    QString t = text;
    t.remove(u' ');
    if (t.startsWith(u'+'))
        t.remove(0, 1);
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    // The prefix goes only when 13 digits are present, so a ten-digit number that itself begins
    // with 225 stays whole.
    if (t.size() == 13 && t.startsWith(QStringLiteral("225")))
        t.remove(0, 3);
    if (t.size() != 10)
        return std::nullopt;
    return t;
}

bool isUuid(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace standin
