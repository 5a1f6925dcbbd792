#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace ovra {

struct ProcessResult {
    bool started = false;  // false when the program could not be started at all
    bool timedOut = false; // killed by one of the run's limits
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// How a program runs beside its arguments. A limit of zero is none.
struct ProcessOptions {
    // Added to the application's own environment: values handed to the program as data, which
    // no quoting in a script's text can get wrong.
    QList<std::pair<QString, QString>> environment;
    // The longest the whole run may take.
    std::chrono::milliseconds timeLimit{0};
    // The longest the program may go without writing to its standard output: a guard against a
    // program that hangs, which a slow but steady one never trips.
    std::chrono::milliseconds stallLimit{0};
};

// Runs an outside program non-interactively, without a shell: arguments go to the program as
// they are, so nothing in them can change what runs.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                           ProcessOptions options) = 0;
};

class QtProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                   ProcessOptions options) override;
};

} // namespace ovra
