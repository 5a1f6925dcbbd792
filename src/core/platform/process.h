#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace ovra {

struct ProcessResult {
    bool started = false;  // false when the program could not be started at all
    bool timedOut = false; // killed after the time limit
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// Runs an outside program non-interactively, without a shell: arguments go to the program as
// they are, so nothing in them can change what runs.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                           int timeoutMs) = 0;
};

class QtProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                   int timeoutMs) override;
};

} // namespace ovra
