/*
 * Drives serial printers by running PowerShell scripts through a ProcessRunner. A print job checks
 * the port, puts the bytes in a temporary file, and starts the write script with the file's path
 * and the port in environment variables. Discovery runs a second script and parses the lines it
 * prints. Both are coroutines that suspend while PowerShell runs, and their failures come out as
 * exceptions.
 */
#include "core/printing/raw_printer.h"

#include <chrono>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace ovra {

namespace {

const QString kPowerShell = QStringLiteral("powershell");
constexpr std::chrono::milliseconds kDiscoveryTimeLimit{60000};
// This name and the next are spelled out again as $env: variables in writeScript, so both places
// must change together.
const QString kFileVariable = QStringLiteral("OVRA_PRINT_FILE");
const QString kPortVariable = QStringLiteral("OVRA_PRINT_PORT");

} // namespace

// The base class is built first, so the message is converted for what() before it is moved into
// the member.
PrinterException::PrinterException(QString message)
    : std::runtime_error(message.toStdString())
    , m_message(std::move(message)) {}

QString PrinterException::invalidPort() {
    return QStringLiteral("Port d’imprimante invalide.");
}

QString PrinterException::unreachable() {
    return QStringLiteral(
        "Imprimante injoignable. Allumez-la et vérifiez qu’elle est appairée en Bluetooth.");
}

namespace rawprint {

bool validPort(const QString& port) {
    // Anchored at both ends: "COM3" and "COM12" match, while "COM1234", "com3" or a port followed
    // by other text do not.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(u"COM[0-9]{1,3}"));
    return re.match(port).hasMatch();
}

// A job of 2500 bytes goes out as 1024, 1024 and 452 bytes, and the script prints 1024, 2048 and
// 2500. Each count is flushed at once so that it reaches the runner while the job is still going.
QString writeScript() {
    // Any error (port missing, busy, write time-out) must end the run with a non-zero code:
    // otherwise a lost print would be reported as printed.
    return QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                          "try {\n"
                          "$b = [IO.File]::ReadAllBytes($env:OVRA_PRINT_FILE)\n"
                          "$p = New-Object System.IO.Ports.SerialPort $env:OVRA_PRINT_PORT, 9600\n"
                          "$p.WriteTimeout = 15000\n"
                          "$p.Open()\n"
                          "for ($i = 0; $i -lt $b.Length; $i += 1024) {\n"
                          "  $n = [Math]::Min(1024, $b.Length - $i)\n"
                          "  $p.Write($b, $i, $n)\n"
                          "  [Console]::Out.WriteLine($i + $n)\n"
                          "  [Console]::Out.Flush()\n"
                          "  Start-Sleep -Milliseconds 40\n"
                          "}\n"
                          "Start-Sleep -Milliseconds 300\n"
                          "$p.Close()\n"
                          "} catch {\n"
                          "  exit 1\n"
                          "}\n");
}

QList<std::pair<QString, QString>> writeEnvironment(const QString& filePath, const QString& port) {
    return {{kFileVariable, filePath}, {kPortVariable, port}};
}

// The twelve hex digits in a port's PNPDeviceID are a Bluetooth address. Ports without one, or
// with all zeros, are left out. The address then finds the paired device, whose friendly name
// replaces the port's; when none is found the port is still listed under its own name.
QString discoveryScript() {
    // Device names are read back as UTF-8, whatever the console's code page.
    return QStringLiteral(
        "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
        "$devices = Get-PnpDevice -Class Bluetooth -PresentOnly -ErrorAction SilentlyContinue\n"
        "Get-CimInstance Win32_SerialPort | ForEach-Object {\n"
        "  $port = $_.DeviceID; $name = $_.Name\n"
        "  if ($_.PNPDeviceID -match '&([0-9A-F]{12})_') {\n"
        "    $addr = $Matches[1]\n"
        "    if ($addr -ne '000000000000') {\n"
        "      $dev = $devices | Where-Object { $_.InstanceId -match \"DEV_$addr\" } | "
        "Select-Object -First 1\n"
        "      if ($dev) { $name = $dev.FriendlyName }\n"
        "      \"$port|$name\"\n"
        "    }\n"
        "  }\n"
        "}\n");
}

QList<RawPrinter> parseDiscovery(const QString& output) {
    QList<RawPrinter> out;
    for (const QStringView piece : QStringView(output).split(u'\n')) {
        // Trimming also drops the carriage return that Windows line ends leave after the split.
        const QStringView line = piece.trimmed();
        const qsizetype first = line.indexOf(u'|');
        if (first < 0)
            continue;
        const QString id = line.left(first).toString();
        const QString name = line.mid(line.lastIndexOf(u'|') + 1).toString();
        // "COM5|Printer" becomes the id "COM5" and the label "Printer (COM5)", so two devices of
        // the same name can be told apart.
        out.append(RawPrinter{id, name + QStringLiteral(" (") + id + u')'});
    }
    return out;
}

QStringList arguments(const QString& script) {
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
            QStringLiteral("-Command"), script};
}

QString jobFileTemplate() {
    // The microseconds keep the documented name; the random part makes two jobs of the same
    // microsecond two files.
    return QDir::tempPath() + QStringLiteral("/ovra-print-") +
           QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()) +
           QStringLiteral("-XXXXXX.bin");
}

} // namespace rawprint

// The parameters are taken by value: the coroutine's frame must keep them alive while it is
// suspended, whatever the caller does with its own.
QCoro::Task<> sendRaw(std::shared_ptr<ProcessRunner> runner, QString port, QByteArray bytes,
                      std::chrono::milliseconds stallLimit) {
    if (!rawprint::validPort(port))
        throw PrinterException(PrinterException::invalidPort());

    // Removed when this job ends, however it ends.
    QTemporaryFile file(rawprint::jobFileTemplate());
    if (!file.open())
        throw std::runtime_error("cannot create the print file: " +
                                 file.errorString().toStdString());
    // The write may only fill a buffer, so the flush is checked too: a full disk must show here,
    // before PowerShell prints a shortened job.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write the print file: " +
                                 file.errorString().toStdString());
    const QString path = QDir::toNativeSeparators(file.fileName());
    // Closing does not delete the file; that waits for the object's destruction, after the awaited
    // run.
    file.close(); // PowerShell opens it by name

    ProcessOptions options;
    options.environment = rawprint::writeEnvironment(path, port);
    options.stallLimit = stallLimit;
    const ProcessResult result =
        co_await runner->run(kPowerShell, rawprint::arguments(rawprint::writeScript()), options);
    if (!result.succeeded())
        throw PrinterException(PrinterException::unreachable());
}

QCoro::Task<QList<RawPrinter>> discoverRawPrinters(std::shared_ptr<ProcessRunner> runner) {
    ProcessOptions options;
    options.timeLimit = kDiscoveryTimeLimit;
    const ProcessResult result = co_await runner->run(
        kPowerShell, rawprint::arguments(rawprint::discoveryScript()), options);
    // Only a failed start throws. A script that started and then failed still has its output
    // parsed, and no usable line gives an empty list.
    if (!result.started)
        throw std::runtime_error("PowerShell could not be started: " +
                                 result.standardError.toStdString());
    co_return rawprint::parseDiscovery(QString::fromUtf8(result.standardOutput));
}

} // namespace ovra
