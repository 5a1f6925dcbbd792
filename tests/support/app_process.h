#pragma once

// The application itself, started as a user would, on a profile of its own and offscreen (the
// test programs that define OVRA_APP_EXE).

#ifdef OVRA_APP_EXE

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace ovra::test {

// Starts the application with its data and settings folders in `home`; through `launcher` (a
// program and its arguments, the application's path added last) when one is given.
inline void startApplication(QProcess& app, const QTemporaryDir& home, QStringList launcher = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    if (launcher.isEmpty()) {
        app.start(QString::fromUtf8(OVRA_APP_EXE), {});
        return;
    }
    const QString program = launcher.takeFirst();
    app.start(program, launcher << QString::fromUtf8(OVRA_APP_EXE));
}

// Asks it to end, and kills it when it does not.
inline void stopApplication(QProcess& app) {
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished();
    }
}

} // namespace ovra::test

#endif
