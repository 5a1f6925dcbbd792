#pragma once

// Figures that only a fresh process gives (start-up, the first ticket or table of a process):
// the benchmark starts this program again with "--child" and the child prints one line
// "<tag> <numbers…>" when its measure is done.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace ovra::bench {

// Resident memory of this process now, in KiB (-1 where /proc cannot tell).
inline long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline bool isChild(int argc, char** argv) {
    return argc >= 3 && qstrcmp(argv[1], "--child") == 0;
}

struct ChildReport {
    qint64 wallNs = 0;     // from the child's start to its report, as the parent saw it
    QList<double> numbers; // what followed the tag
};

// Starts `program` with `args`, and waits for its line starting with `tag`.
inline std::optional<ChildReport> runProgram(const QString& program, const QStringList& args,
                                             const QByteArray& tag, int timeoutMs = 20000) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(program, args);
    QByteArray out;
    qint64 wall = -1;
    while (child.waitForReadyRead(timeoutMs)) {
        out += child.readAllStandardOutput();
        if (out.contains('\n')) {
            wall = clock.nsecsElapsed();
            break;
        }
    }
    child.waitForFinished(timeoutMs);
    const QByteArray errors = child.readAllStandardError();
    if (wall < 0) {
        // What it said matters only when it failed.
        std::fputs(errors.constData(), stderr);
        return std::nullopt;
    }
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith(QByteArray(tag + ' ')))
            continue;
        ChildReport r;
        r.wallNs = wall;
        for (const QByteArray& n : line.mid(tag.size() + 1).trimmed().split(' '))
            r.numbers << n.toDouble();
        return r;
    }
    return std::nullopt;
}

// Starts this program with "--child" and `args`, and waits for its line starting with `tag`.
inline std::optional<ChildReport> runChild(const QStringList& args, const QByteArray& tag,
                                           int timeoutMs = 20000) {
    return runProgram(QCoreApplication::applicationFilePath(),
                      QStringList{QStringLiteral("--child")} + args, tag, timeoutMs);
}

} // namespace ovra::bench
