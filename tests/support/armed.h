#pragma once

// Faults armed on the stand-in for the next calls of one method and path (a call that changes
// data is tested against each), and counts of the calls that reached it.

#include "support/office.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace ovra::test {

// What the stand-in does to the armed call: commits it and closes the connection without an
// answer, commits it and says nothing for longer than the client waits, or answers 500 before
// doing anything.
enum class Fault { drop, hang, fail500 };

inline QString faultName(Fault f) {
    switch (f) {
    case Fault::drop:
        return QStringLiteral("drop");
    case Fault::hang:
        return QStringLiteral("hang");
    case Fault::fail500:
        return QStringLiteral("fail500");
    }
    return {};
}

// Whether the server made the change although the client heard no success.
inline bool commits(Fault f) {
    return f != Fault::fail500;
}

// Arms `fault` (or any fault of the control surface, with its options in `extra`) for the next
// call of `method` on `path` ("/v1/...").
inline void arm(Office& office, const QString& method, const QString& path, const QString& fault,
                QJsonObject extra = {}) {
    extra.insert(QStringLiteral("method"), method);
    extra.insert(QStringLiteral("path"), path);
    extra.insert(QStringLiteral("fault"), fault);
    const QJsonObject answer = office.control(QStringLiteral("/_standin/arm"),
                                              QJsonDocument(extra).toJson(QJsonDocument::Compact));
    EXPECT_GE(answer.value(QStringLiteral("armed")).toInteger(), 1) << path.toStdString();
}

// A hang lasts longer than a client with a receive time-out of a second waits.
inline void arm(Office& office, const QString& method, const QString& path, Fault fault) {
    QJsonObject extra;
    if (fault == Fault::hang)
        extra.insert(QStringLiteral("holdMs"), 2500);
    arm(office, method, path, faultName(fault), extra);
}

// The journalled calls of `method` on `path` since the office's last mark.
inline QJsonArray callsSinceMark(Office& office, const QString& method, const QString& path) {
    QJsonArray out;
    for (const auto& call : office.requestsSinceMark())
        if (call[QStringLiteral("method")].toString() == method &&
            call[QStringLiteral("path")].toString() == path)
            out.append(call);
    return out;
}

} // namespace ovra::test
