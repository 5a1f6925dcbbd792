#pragma once

// What a keyboard-wedge code reader does to a window: it types a code and Enter as a keyboard
// would, each key going wherever the window's keyboard focus is at that moment (to the window
// itself when nothing has it), as the system delivers them. And what reached the stand-in.

#include "support/office.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace ovra::test {

inline void readerTypes(QWidget* inWindow, const QString& code) {
    QWindow* handle = inWindow->window()->windowHandle();
    for (const QChar c : code)
        QTest::keyClick(handle, c.toLatin1());
    QTest::keyClick(handle, Qt::Key_Return);
}

// The calls (method and path, and the body of each) journalled since the office's mark whose
// path ends with `pathEnd`.
struct Journalled {
    QString method;
    QString path;
    QJsonObject body;
};
// A body as it reads, for the messages of a failed comparison.
inline std::string compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

inline QList<Journalled> callsTo(Office& office, const QString& pathEnd) {
    QList<Journalled> out;
    for (const auto& v : office.requestsSinceMark()) {
        const QJsonObject r = v.toObject();
        const QString path = r.value(QStringLiteral("path")).toString();
        if (path.endsWith(pathEnd))
            out.append({r.value(QStringLiteral("method")).toString(), path,
                        QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8())
                            .object()});
    }
    return out;
}

} // namespace ovra::test
