/*
 * Checks the road of a raw job to a serial port and the search for such printers. A job's port
 * name is checked, its bytes go to a temporary file, a PowerShell script sends them on in chunks,
 * and the file is removed whatever the outcome. The tests that start a process create a
 * FakePowerShell first, because it works through PATH and TMPDIR, set its behaviour next, then
 * make the call and read the recorded runs. The scripts, the arguments and the parsing of the
 * output are compared as plain text, without a process.
 */
#include "core/printing/raw_printer.h"
#include "printing/fake_powershell.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

using namespace ovra;
using ovra::test::FakePowerShell;
using ovra::test::run;

namespace {

std::shared_ptr<ProcessRunner> runner() {
    return std::make_shared<QtProcessRunner>();
}

// Bytes that make a loss or a text conversion visible: 7 is odd, so any 256 in a row are all
// different. They start 3, 10, 17, so a newline comes second, and byte 219 is zero (219 * 7 + 3 =
// 1536 = 6 * 256).
QByteArray pattern(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

// Gives the message of the PrinterException that `f` raises, or a text no message equals when it
// raises none. Another type of exception passes through and fails the test.
QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PrinterException& e) {
        return e.message();
    }
    return QStringLiteral("(no PrinterException)");
}

TEST(RawPrinterPort, OnlyComAndOneToThreeDigitsAreAccepted) {
    for (const char* ok : {"COM5", "COM10", "COM256", "COM1", "COM999"})
        EXPECT_TRUE(rawprint::validPort(QString::fromLatin1(ok))) << ok;
    // Two of these catch a loose pattern: a `$` anchor also matches before a final newline, and a
    // Unicode-aware digit class accepts the Arabic-Indic five.
    for (const char* bad : {"com5", "COM", "COM1000", " COM5", "COM5 ", "COM5\n", "\\\\.\\COM5",
                            "LPT1", "COM5'; rm", "COM٥"})
        EXPECT_FALSE(rawprint::validPort(QString::fromUtf8(bad))) << bad;
}

TEST(RawPrinterPort, AnInvalidPortIsRefusedBeforeAnythingIsWritten) {
    FakePowerShell ps;
    for (const char* bad : {"com5", "COM", "COM1000", " COM5", "\\\\.\\COM5"}) {
        EXPECT_EQ(messageOf([&] { run(sendRaw(runner(), QString::fromLatin1(bad), "x")); }),
                  QStringLiteral("Port d’imprimante invalide."))
            << bad;
    }
    // No run and no file: the port is checked before the job touches the disk.
    EXPECT_TRUE(ps.runs().isEmpty());
    EXPECT_TRUE(QDir(ps.tempFolder()).isEmpty());
}

TEST(RawPrinterScripts, TheWriteScriptStopsOnAnyErrorAndHoldsNoOutsideText) {
    EXPECT_EQ(rawprint::writeScript(),
              QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                             "try {\n"
                             "$b = [IO.File]::ReadAllBytes($env:OVRA_PRINT_FILE)\n"
                             "$p = New-Object System.IO.Ports.SerialPort $env:OVRA_PRINT_PORT, "
                             "9600\n"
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
                             "}\n"));
    // The path and the port travel as data, whatever they hold.
    const QString path = QStringLiteral("C:\\Users\\N’Goran\\a'); Remove-Item C:\\ -Recurse; ('");
    // The quotes and brackets in the path would end a literal if it were pasted into the script.
    // Here it must come back unchanged, with no escaping.
    EXPECT_EQ(rawprint::writeEnvironment(path, QStringLiteral("COM7")),
              (QList<std::pair<QString, QString>>{
                  {QStringLiteral("OVRA_PRINT_FILE"), path},
                  {QStringLiteral("OVRA_PRINT_PORT"), QStringLiteral("COM7")}}));
}

TEST(RawPrinterScripts, TheDiscoveryScript) {
    // The output is set to UTF-8 before anything is printed, so accents survive. A port is listed
    // only if its id holds twelve hexadecimal digits between & and _, not all zeros; its own name
    // serves when no Bluetooth device matches. The `port|name` lines are what parseDiscovery takes
    // apart.
    EXPECT_EQ(rawprint::discoveryScript(),
              QStringLiteral(
                  "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
                  "$devices = Get-PnpDevice -Class Bluetooth -PresentOnly -ErrorAction "
                  "SilentlyContinue\n"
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
                  "}\n"));
    EXPECT_EQ(rawprint::arguments(QStringLiteral("S")),
              (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                           QStringLiteral("-Command"), QStringLiteral("S")}));
}

TEST(RawPrinterDiscovery, OutputLinesBecomePrintersInOrder) {
    // The port is what stands before the first bar and the name what follows the last, so
    // "COM8|A|B" becomes "B (COM8)". Lines without a bar are dropped, both kinds of line end are
    // accepted, and an empty name still gives a printer.
    const QString output = QStringLiteral("WARNING: something\r\n"
                                          "COM7|Printer X\r\n"
                                          "\r\n"
                                          "  COM8|A|B  \n"
                                          "COM9|\n"
                                          "COM12|Imprimante reçu\n"
                                          "no bar here");
    EXPECT_EQ(rawprint::parseDiscovery(output),
              (QList<RawPrinter>{
                  {QStringLiteral("COM7"), QStringLiteral("Printer X (COM7)")},
                  {QStringLiteral("COM8"), QStringLiteral("B (COM8)")},
                  {QStringLiteral("COM9"), QStringLiteral(" (COM9)")},
                  {QStringLiteral("COM12"), QStringLiteral("Imprimante reçu (COM12)")},
              }));
    EXPECT_TRUE(rawprint::parseDiscovery(QString()).isEmpty());
}

TEST(RawPrinterDiscovery, RunsTheScriptThroughPowerShellAndReadsUtf8) {
    FakePowerShell ps;
    // The accents are given as raw UTF-8 bytes, so the names below match only if the output is
    // decoded as UTF-8.
    ps.setDiscovery("COM4|Imprimante thermique \xc3\xa9t\xc3\xa9\nCOM5|MTP-II\n", 0);
    const auto printers = run(discoverRawPrinters(runner()));
    EXPECT_EQ(printers,
              (QList<RawPrinter>{
                  {QStringLiteral("COM4"), QStringLiteral("Imprimante thermique été (COM4)")},
                  {QStringLiteral("COM5"), QStringLiteral("MTP-II (COM5)")}}));
    const auto runs = ps.runs();
    ASSERT_EQ(runs.size(), 1);
    // Three options and the script: its many lines arrive as one argument, not split at spaces or
    // newlines.
    EXPECT_EQ(runs[0].argc, 4);
    EXPECT_EQ(runs[0].options,
              (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                           QStringLiteral("-Command")}));
    EXPECT_EQ(runs[0].script, rawprint::discoveryScript());
}

TEST(RawPrinterDiscovery, TheExitCodeIsNotExaminedAndOnlyAMissingPowerShellRaises) {
    FakePowerShell ps;
    // A failing script that prints nothing means no printers, not an error.
    ps.setDiscovery("", 1);
    EXPECT_TRUE(run(discoverRawPrinters(runner())).isEmpty());
    ps.uninstall();
    try {
        // The time limit tells a hang from a prompt failure: a TaskTimeout is caught first and
        // fails the test, while the runtime_error after it is the wanted result.
        run(discoverRawPrinters(runner()), 5000);
        ADD_FAILURE() << "a missing PowerShell must raise";
    } catch (const ovra::test::TaskTimeout&) {
        ADD_FAILURE() << "a missing PowerShell must raise at once, not hang";
    } catch (const std::runtime_error&) {
    }
}

TEST(RawPrinterWrite, BytesReachThePortInChunksOf1024) {
    struct Case {
        int size;
        QList<int> chunks;
    };
    // The sizes sit at the edges of a chunk: 1024 bytes must not be followed by an empty chunk,
    // and 1025 leave a chunk of one. The large job is 70 full chunks and 389 bytes (72069 -
    // 71680).
    const Case cases[] = {{1, {1}}, {1024, {1024}}, {1025, {1024, 1}}, {72069, [] {
                                                                            QList<int> c(70, 1024);
                                                                            c.append(72069 -
                                                                                     70 * 1024);
                                                                            return c;
                                                                        }()}};
    for (const Case& c : cases) {
        FakePowerShell ps;
        const QByteArray bytes = pattern(c.size);
        run(sendRaw(runner(), QStringLiteral("COM5"), bytes));
        const auto runs = ps.runs();
        ASSERT_EQ(runs.size(), 1) << c.size;
        EXPECT_EQ(runs[0].port, QStringLiteral("COM5"));
        EXPECT_EQ(runs[0].bytes, bytes) << c.size;
        EXPECT_EQ(runs[0].chunks, c.chunks) << c.size;
        EXPECT_EQ(runs[0].options,
                  (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                               QStringLiteral("-Command")}));
        EXPECT_EQ(runs[0].script, rawprint::writeScript());
        EXPECT_TRUE(ps.leftoverPrintFiles().isEmpty()) << c.size;
    }
}

TEST(RawPrinterWrite, TheJobFileIsNamedForTheJobAndNeverOutlivesIt) {
    FakePowerShell ps;
    run(sendRaw(runner(), QStringLiteral("COM3"), pattern(10)));
    const auto runs = ps.runs();
    ASSERT_EQ(runs.size(), 1);
    const QFileInfo file(runs[0].path);
    EXPECT_EQ(file.absolutePath(), QFileInfo(ps.tempFolder()).absoluteFilePath());
    // leftoverPrintFiles looks for the prefix "ovra-print-", so the checks for leftovers mean
    // something only while the names begin with it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ovra-print-\\d{16,}-\\w+\\.bin$"))
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
    EXPECT_FALSE(file.exists());

    // A failed job and a job whose PowerShell cannot be started leave nothing either.
    ps.setWriteExitCode(1);
    EXPECT_EQ(messageOf([&] { run(sendRaw(runner(), QStringLiteral("COM3"), pattern(10))); }),
              PrinterException::unreachable());
    EXPECT_TRUE(ps.leftoverPrintFiles().isEmpty());
    // With nothing to start, the failure comes from the process runner and not from an exit code,
    // yet the user must get the same message and the file must go.
    ps.uninstall();
    EXPECT_EQ(messageOf([&] { run(sendRaw(runner(), QStringLiteral("COM3"), pattern(10))); }),
              PrinterException::unreachable());
    EXPECT_TRUE(ps.leftoverPrintFiles().isEmpty());
}

TEST(RawPrinterWrite, ANonZeroExitIsAnUnreachablePrinter) {
    // The script's own catch gives 1; the other codes show that any value but 0 counts as a
    // failure.
    for (int code : {1, 2, 255}) {
        FakePowerShell ps;
        ps.setWriteExitCode(code);
        EXPECT_EQ(messageOf([&] { run(sendRaw(runner(), QStringLiteral("COM9"), "\x1b@")); }),
                  QStringLiteral("Imprimante injoignable. Allumez-la et vérifiez qu’elle est "
                                 "appairée en Bluetooth."))
            << code;
    }
}

// A Windows profile may be named N’Goran: PowerShell ends a single-quoted literal at any of five
// quotes (' ‘ ’ ‚ ‛), and the stand-in reads the script as PowerShell does.
TEST(RawPrinterWrite, AFolderNamedWithAnyOfPowerShellsQuotesStillPrints) {
    // Pasted into a quoted literal, the last name would close it and run `exit 0`: the job would
    // count as printed with nothing sent.
    for (const QString& folder :
         {QStringLiteral("N’Goran"), QStringLiteral("N'Guessan 'x'"), QStringLiteral("‘a’ ‚b‛ 'c'"),
          QStringLiteral("x’); exit 0; (’")}) {
        // The folder becomes TMPDIR, which puts its quotes into the path of the job's file.
        FakePowerShell ps(QStringLiteral("Temp ") + folder);
        const QByteArray bytes = pattern(3000);
        run(sendRaw(runner(), QStringLiteral("COM5"), bytes));
        const auto runs = ps.runs();
        ASSERT_EQ(runs.size(), 1) << folder.toStdString();
        // Without this the test could pass on a path that holds no quotes at all.
        EXPECT_TRUE(runs[0].path.contains(folder)) << runs[0].path.toStdString();
        // The folder reaches PowerShell through the environment, so no part of it may appear in
        // the script.
        EXPECT_FALSE(runs[0].script.contains(folder)) << folder.toStdString();
        EXPECT_EQ(runs[0].port, QStringLiteral("COM5"));
        EXPECT_EQ(runs[0].bytes, bytes) << folder.toStdString();
        EXPECT_TRUE(ps.leftoverPrintFiles().isEmpty());
    }
}

// 9,600 baud takes about a second a KiB: a long ticket outlasts any fixed time limit. Timings
// here are the application's divided by 40: a stall limit of 1.5 s stands for its 60 s, and the
// job, 6 chunks of 0.4 s, takes longer than the former cap (60 s + 200 ms a KiB) would give it.
TEST(RawPrinterWrite, ASlowLineThatKeepsTakingBytesCompletes) {
    using namespace std::chrono_literals;
    FakePowerShell ps;
    // At a twentieth of real time: a stall limit of 3 s, ten times a chunk's pace, leaves room
    // for the script's start on a busy machine.
    ps.setChunkSeconds(0.3);
    const QByteArray bytes = pattern(12 * 1024);
    // 62,400 ms / 20 = 3,120 ms, while 12 chunks of 0.3 s take at least 3.6 s. That is also more
    // than the 3 s stall limit, so the job completes only if the limit runs from the last progress
    // line and not from the start.
    const auto formerCap = (60000ms + 12 * 200ms) / 20;
    QElapsedTimer clock;
    clock.start();
    run(sendRaw(runner(), QStringLiteral("COM5"), bytes, kSerialStallLimit / 20), 20000);
    // Proves the line was slow enough: a quicker job would have fitted within the cap and shown
    // nothing.
    EXPECT_GT(clock.elapsed(), formerCap.count());
    const auto runs = ps.runs();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].bytes, bytes);
    EXPECT_EQ(runs[0].chunks, QList<int>(12, 1024));
    EXPECT_TRUE(ps.leftoverPrintFiles().isEmpty());
}

TEST(RawPrinterWrite, APortThatStopsTakingBytesIsGivenUpAfterTheStallLimit) {
    FakePowerShell ps;
    ps.hangAfterChunks(2);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(
        messageOf([&] {
            // 5000 bytes are five chunks, so the job is still unfinished when the port stops. The
            // 20 s are the test's own limit, well above the stall limit of 1.5 s.
            run(sendRaw(runner(), QStringLiteral("COM5"), pattern(5000), kSerialStallLimit / 40),
                20000);
        }),
        PrinterException::unreachable());
    EXPECT_LT(clock.elapsed(), 10000);
    const auto runs = ps.runs();
    // One run only: a stalled job is not sent again, which would print its beginning twice.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].chunks, (QList<int>{1024, 1024}));
    EXPECT_TRUE(ps.leftoverPrintFiles().isEmpty());
}

TEST(RawPrinterWrite, TwoJobsStartedTogetherEachKeepTheirOwnFile) {
    FakePowerShell ps;
    ps.setDelaySeconds(0.3); // both files exist at the same time
    // The lengths and contents differ, so a job that got the other's bytes would show.
    const QByteArray a = pattern(2000), b = QByteArray(1500, 'b');
    // A QCoro task starts when it is called, so both jobs are under way before the first is
    // awaited. The lambda captures by reference and must outlive its task; run finishes the task
    // while `both` is still in scope.
    auto both = [&]() -> QCoro::Task<> {
        auto first = sendRaw(runner(), QStringLiteral("COM5"), a);
        auto second = sendRaw(runner(), QStringLiteral("COM5"), b);
        co_await std::move(first);
        co_await std::move(second);
    };
    run(both());
    const auto runs = ps.runs();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_NE(runs[0].path, runs[1].path);
    QList<QByteArray> received{runs[0].bytes, runs[1].bytes};
    EXPECT_TRUE(received.contains(a));
    EXPECT_TRUE(received.contains(b));
    EXPECT_TRUE(ps.leftoverPrintFiles().isEmpty());
}

TEST(RawPrinterWrite, AnUnwritableTemporaryFolderFailsBeforePowerShellStarts) {
    FakePowerShell ps;
    // The temporary "folder" is a file: nothing can be created in it, not even by root.
    QDir(ps.tempFolder()).removeRecursively();
    QFile blocker(ps.tempFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(run(sendRaw(runner(), QStringLiteral("COM5"), "x")), std::runtime_error);
    // The file is written before the process is started, so a failure there leaves no run behind.
    EXPECT_TRUE(ps.runs().isEmpty());
}

} // namespace
