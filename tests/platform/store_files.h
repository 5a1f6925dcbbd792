#pragma once

// The files of the preferences store as the tests read, write and damage them, and the damaged
// stores kept under data/store-damage/.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ovra::test {

constexpr int kPage = 4096; // the store's page size

inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A queued record, about 260 bytes of JSON: its id and its text.
inline QString queuedId(int i) {
    return QStringLiteral("sale-%1").arg(i, 3, 10, QLatin1Char('0'));
}
inline QString queuedText(int i) {
    return QStringLiteral(R"({"clientId":"%1","passengerName":"Passager %2","note":"%3"})")
        .arg(queuedId(i), QString::number(i), QString(200, QChar(u'a' + i % 26)));
}

// A file or folder of data/store-damage/.
inline QString storeDamage(const QString& name) {
    return QStringLiteral(OVRA_SOURCE_DIR "/tests/platform/data/store-damage/") + name;
}

} // namespace ovra::test
