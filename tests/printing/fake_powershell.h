#pragma once

// A stand-in for Windows PowerShell: a small sh program named "powershell", put first on the
// search path, that carries out what the printing scripts would do. For the write script it
// reads the bytes file named in the script (undoing PowerShell's quote doubling), records the
// bytes, the port and the chunks the script's loop would write; for the discovery script it
// prints canned lines. Each run is recorded in a folder of its own under runs/.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace ovra::test {

inline constexpr char kFakePowerShell[] = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
run="$here/runs/$(date +%s%N)-$$"
mkdir -p "$run"
printf '%s\n' "$#" > "$run/argc"
printf '%s\n%s\n%s\n' "$1" "$2" "$3" > "$run/options"
printf '%s' "$4" > "$run/script"
script="$4"
if [ -f "$here/delay" ]; then sleep "$(cat "$here/delay")"; fi
case "$script" in
*Win32_SerialPort*)
  if [ -f "$here/discovery.out" ]; then cat "$here/discovery.out"; fi
  exit "$(cat "$here/discovery.exit" 2>/dev/null || echo 0)"
  ;;
esac
path=$(printf '%s\n' "$script" | sed -n "s/^\$b = \[IO\.File\]::ReadAllBytes('\(.*\)')\$/\1/p" | sed "s/''/'/g")
port=$(printf '%s\n' "$script" | sed -n "s/^\$p = New-Object System\.IO\.Ports\.SerialPort '\(.*\)', 9600\$/\1/p")
chunk=$(printf '%s\n' "$script" | sed -n 's/^for (\$i = 0; \$i -lt \$b\.Length; \$i += \([0-9]*\)) {$/\1/p')
printf '%s' "$path" > "$run/path"
printf '%s' "$port" > "$run/port"
# ReadAllBytes fails: the script's catch ends the run with 1.
if [ -z "$path" ] || [ ! -f "$path" ] || [ -z "$chunk" ]; then exit 1; fi
# Whole or not at all: a reader must never see the bytes half copied.
cp "$path" "$run/bytes.part" && mv "$run/bytes.part" "$run/bytes"
size=$(wc -c < "$path")
off=0
: > "$run/chunks"
while [ "$off" -lt "$size" ]; do
  n=$((size - off)); if [ "$n" -gt "$chunk" ]; then n=$chunk; fi
  echo "$n" >> "$run/chunks"
  off=$((off + n))
done
exit "$(cat "$here/write.exit" 2>/dev/null || echo 0)"
)SH";

// One recorded run of the stand-in.
struct PowerShellRun {
    int argc = 0;
    QStringList options;
    QString script;
    QString path;
    QString port;
    QByteArray bytes;
    QList<int> chunks;
    bool hasBytes = false;
};

// Installs the stand-in in a temporary folder first on PATH and gives the process its own
// temporary folder (TMPDIR), both restored on destruction.
class FakePowerShell {
public:
    explicit FakePowerShell(const QString& tmpFolderName = QStringLiteral("tmp"))
        : m_oldPath(qgetenv("PATH"))
        , m_oldTmp(qgetenv("TMPDIR")) {
        QFile exe(binDir() + QStringLiteral("/powershell"));
        EXPECT_TRUE(exe.open(QIODevice::WriteOnly));
        exe.write(kFakePowerShell);
        exe.close();
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_tmp = m_dir.filePath(tmpFolderName);
        QDir().mkpath(m_tmp);
        qputenv("PATH", binDir().toLocal8Bit() + ':' + m_oldPath);
        qputenv("TMPDIR", m_tmp.toLocal8Bit());
    }
    ~FakePowerShell() {
        qputenv("PATH", m_oldPath);
        if (m_oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
    }

    // Takes PowerShell away: the search path holds only an empty folder.
    void uninstall() const {
        const QString empty = m_dir.filePath(QStringLiteral("empty"));
        QDir().mkpath(empty);
        qputenv("PATH", empty.toLocal8Bit());
    }

    void setWriteExitCode(int code) const { put(QStringLiteral("write.exit"), code); }
    void setDiscovery(const QByteArray& output, int exitCode = 0) const {
        put(QStringLiteral("discovery.out"), output);
        put(QStringLiteral("discovery.exit"), exitCode);
    }
    void setDelaySeconds(double s) const { put(QStringLiteral("delay"), QByteArray::number(s)); }

    const QString& tempFolder() const { return m_tmp; }
    QStringList leftoverPrintFiles() const {
        return QDir(m_tmp).entryList({QStringLiteral("ovra-print-*")}, QDir::Files);
    }

    QList<PowerShellRun> runs() const {
        QList<PowerShellRun> out;
        QDir dir(m_dir.filePath(QStringLiteral("bin/runs")));
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString d = dir.filePath(name) + u'/';
            PowerShellRun r;
            r.argc = read(d + QStringLiteral("argc")).trimmed().toInt();
            r.options = QString::fromUtf8(read(d + QStringLiteral("options")))
                            .split(u'\n', Qt::SkipEmptyParts);
            r.script = QString::fromUtf8(read(d + QStringLiteral("script")));
            r.path = QString::fromUtf8(read(d + QStringLiteral("path")));
            r.port = QString::fromUtf8(read(d + QStringLiteral("port")));
            r.hasBytes = QFile::exists(d + QStringLiteral("bytes"));
            r.bytes = read(d + QStringLiteral("bytes"));
            for (const QByteArray& n : read(d + QStringLiteral("chunks")).split('\n'))
                if (!n.isEmpty())
                    r.chunks.append(n.toInt());
            out.append(r);
        }
        return out;
    }

private:
    QString binDir() const {
        const QString d = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(d);
        return d;
    }
    void put(const QString& name, const QByteArray& content) const {
        QFile f(binDir() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void put(const QString& name, int value) const { put(name, QByteArray::number(value)); }
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_tmp;
    QByteArray m_oldPath;
    QByteArray m_oldTmp;
};

} // namespace ovra::test
