#pragma once

// Serial receipt printers (Bluetooth COM ports on Windows), reached through PowerShell scripts:
// the application opens no port itself.

#include "core/platform/process.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// A serial printer found by discovery: `id` is the COM port, `name` the label shown.
struct RawPrinter {
    QString id;
    QString name;
    bool operator==(const RawPrinter&) const = default;
};

// The serial transport failed; `message` is meant for the agent as it stands.
class PrinterException : public std::runtime_error {
public:
    explicit PrinterException(QString message);
    const QString& message() const { return m_message; }

    static QString invalidPort();
    static QString unreachable();

private:
    QString m_message;
};

// How long a job may go without the port taking a chunk before it is given up as hung. The
// script's own write time-out (15 s a chunk) ends a port that refuses bytes; this ends a
// PowerShell or a driver that never returns. A slow line that keeps taking bytes never meets it.
inline constexpr std::chrono::milliseconds kSerialStallLimit{60000};

// Writes ESC/POS bytes to the port ("COM" and one to three digits) at 9600 baud, in chunks of
// 1024 bytes, however long the line takes while it keeps taking them. Throws PrinterException
// for an invalid port (before anything is written) and when the printer cannot be reached
// (PowerShell failed, is missing, or stalled for `stallLimit`); a temporary file that cannot be
// written throws std::runtime_error. The temporary file never outlives the job.
QCoro::Task<> sendRaw(std::shared_ptr<ProcessRunner> runner, QString port, QByteArray bytes,
                      std::chrono::milliseconds stallLimit = kSerialStallLimit);

// The serial ports of paired Bluetooth devices, in the order the system lists them. Throws
// std::runtime_error only when PowerShell cannot be started.
QCoro::Task<QList<RawPrinter>> discoverRawPrinters(std::shared_ptr<ProcessRunner> runner);

namespace rawprint {

bool validPort(const QString& port);
// The write script. It holds no outside text: it reads the file's path and the port from the
// variables of writeEnvironment, so no name of a folder can end a literal early or run as code.
// It prints the count of bytes written after each chunk, the sign of life the stall guard needs.
QString writeScript();
// The environment variables the write script reads: the job file's path and the port.
QList<std::pair<QString, QString>> writeEnvironment(const QString& filePath, const QString& port);
QString discoveryScript();
// The printers listed by the discovery script's output ("port|name" lines).
QList<RawPrinter> parseDiscovery(const QString& output);
// The arguments PowerShell is started with for a script.
QStringList arguments(const QString& script);
// A new temporary file name for one job: "ovra-print-", the time in microseconds, a random
// part, ".bin", in the system's temporary folder.
QString jobFileTemplate();

} // namespace rawprint

} // namespace ovra
