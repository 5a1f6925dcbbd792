#include "core/platform/process.h"

#include "core/platform/handoff.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

namespace ovra {

QCoro::Task<ProcessResult> QtProcessRunner::run(const QString& program,
                                                const QStringList& arguments, int timeoutMs) {
    ProcessResult result;
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());

    // "started" tells a run that began (even one already over) from one that never did. A
    // failed start changes the state to NotRunning without it, and before errorOccurred.
    bool began = false;
    QObject::connect(process.get(), &QProcess::started, process.get(), [&began] { began = true; });
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, process.get(), [&timedOut, p = process.get()] {
        timedOut = true;
        p->kill();
    });

    // Awaited through a connection of our own: stateChanged carries Qt's private tag, which an
    // awaited signal would hand back as a reference to nothing.
    const auto settled = Handoff<bool>::make();
    QObject::connect(process.get(), &QProcess::stateChanged, process.get(),
                     [settled](QProcess::ProcessState state) {
                         if (state != QProcess::Starting)
                             settled->deliver(true);
                     });
    QObject::connect(&limit, &QTimer::timeout, process.get(),
                     [settled] { settled->deliver(true); });

    process->start();
    limit.start(timeoutMs);
    if (!began && process->state() == QProcess::Starting && !timedOut)
        co_await settled->result();
    if (!began && process->state() != QProcess::Running) {
        limit.stop();
        result.started = false;
        result.standardError = process->errorString().toUtf8();
        co_return result;
    }
    result.started = true;
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    limit.stop();
    result.timedOut = timedOut;
    result.crashed = !timedOut && process->exitStatus() == QProcess::CrashExit;
    result.exitCode = process->exitCode();
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

} // namespace ovra
