#include "core/platform/process.h"

#include "core/platform/handoff.h"

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

namespace ovra {

QCoro::Task<ProcessResult>
QtProcessRunner::run(const QString& program, const QStringList& arguments, ProcessOptions options) {
    ProcessResult result;
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    if (!options.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : options.environment)
            environment.insert(name, value);
        process->setProcessEnvironment(environment);
    }

    // "started" tells a run that began (even one already over) from one that never did. A
    // failed start changes the state to NotRunning without it, and before errorOccurred.
    bool began = false;
    QObject::connect(process.get(), &QProcess::started, process.get(), [&began] { began = true; });

    // Awaited through a connection of our own: stateChanged carries Qt's private tag, which an
    // awaited signal would hand back as a reference to nothing.
    const auto settled = Handoff<bool>::make();
    QObject::connect(process.get(), &QProcess::stateChanged, process.get(),
                     [settled](QProcess::ProcessState state) {
                         if (state != QProcess::Starting)
                             settled->deliver(true);
                     });

    bool timedOut = false;
    const auto giveUp = [&timedOut, settled, p = process.get()] {
        timedOut = true;
        p->kill();
        settled->deliver(true);
    };
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, process.get(), giveUp);
    QTimer stall;
    stall.setSingleShot(true);
    if (options.stallLimit.count() > 0) {
        stall.setInterval(options.stallLimit);
        QObject::connect(&stall, &QTimer::timeout, process.get(), giveUp);
        // Every piece of output is a sign of life: the stall guard starts again.
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, &stall,
                         [&stall] { stall.start(); });
    }

    process->start();
    if (options.timeLimit.count() > 0)
        limit.start(options.timeLimit);
    if (options.stallLimit.count() > 0)
        stall.start();
    if (!began && process->state() == QProcess::Starting && !timedOut)
        co_await settled->result();
    if (!began && process->state() != QProcess::Running) {
        limit.stop();
        stall.stop();
        result.started = false;
        result.timedOut = timedOut;
        result.standardError = process->errorString().toUtf8();
        co_return result;
    }
    result.started = true;
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    limit.stop();
    stall.stop();
    result.timedOut = timedOut;
    result.crashed = !timedOut && process->exitStatus() == QProcess::CrashExit;
    result.exitCode = process->exitCode();
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

} // namespace ovra
