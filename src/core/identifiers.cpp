/*
 * Makes identifiers on the device: time-ordered and random UUIDs as text, and short codes drawn
 * from kCodeAlphabet behind a prefix. Nothing is kept between calls.
 */
#include "core/identifiers.h"

#include <array>

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace ovra {

namespace {

// The array ends with a null character; the subtraction leaves it out, so bounded() picks indexes
// 0 to 29.
constexpr int kAlphabetSize = int(std::size(kCodeAlphabet)) - 1;
static_assert(kAlphabetSize == 30);

QString drawCode(QString prefix, int length) {
    QRandomGenerator* random = QRandomGenerator::system();
    prefix.reserve(prefix.size() + length);
    for (int i = 0; i < length; ++i)
        prefix += QChar(kCodeAlphabet[random->bounded(kAlphabetSize)]);
    return prefix;
}

} // namespace

QString newClientId() {
    std::array<quint8, 16> bytes;
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const quint64 ms = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    // Overwrites the first six random bytes with the milliseconds, highest byte first (shifts 40,
    // 32 and so on down to 0), which makes text order follow time.
    for (int i = 0; i < 6; ++i)
        bytes[i] = static_cast<quint8>(ms >> (8 * (5 - i)));
    bytes[6] = static_cast<quint8>(0x70 | (bytes[6] & 0x0F)); // version 7
    bytes[8] = static_cast<quint8>(0x80 | (bytes[8] & 0x3F)); // variant 10
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    return QUuid::fromRfc4122(raw).toString(QUuid::WithoutBraces);
}

QString newKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString newCode() {
    return drawCode(QStringLiteral("KEL-"), 5);
}

QString newLabelCode(bool freight) {
    return drawCode(freight ? QStringLiteral("FR-") : QStringLiteral("BG-"), 6);
}

} // namespace ovra
