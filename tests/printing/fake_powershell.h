#pragma once

// A stand-in for Windows PowerShell: a small sh program named "powershell", put first on the
// search path, that carries out what the printing scripts would do. For the write script it
// reads the file and the port the script names, as PowerShell reads them (a variable of the
// environment, or a single-quoted literal ended by any of PowerShell's five single quotes),
// records the bytes, the port and the chunks the script's loop would write, and prints each
// chunk's progress line when the script has one; the line can be made slow or hung. For the
// discovery script it prints canned lines. Each run is recorded in a folder of its own under
// runs/.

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
# The value of one argument as PowerShell reads it, given the text from the argument on and what
# must follow it: $env:NAME, or a single-quoted literal. As in PowerShell, a literal ends at any
# of the five single quotes (' U+2018 U+2019 U+201A U+201B) unless a second one follows, and
# anything else after it is a parse error, which ends the run with 1.
psvalue() {
  printf '%s\n' "$1" | LC_ALL=C awk -v tail="$2" '
  function quote(s, i, c) {
    if (substr(s, i, 1) == "\047") return 1
    c = substr(s, i, 3)
    if (c == "\342\200\230" || c == "\342\200\231" || c == "\342\200\232" || c == "\342\200\233")
      return 3
    return 0
  }
  {
    s = $0
    if (substr(s, 1, 5) == "$env:") {
      name = substr(s, 6)
      sub(/[^A-Za-z0-9_].*$/, "", name)
      value = ENVIRON[name]
      rest = substr(s, 6 + length(name))
    } else if ((n = quote(s, 1)) > 0) {
      i = 1 + n; value = ""; closed = 0
      while (i <= length(s)) {
        n = quote(s, i)
        if (n > 0) {
          m = quote(s, i + n)
          if (m > 0) { value = value substr(s, i + n, m); i += n + m; continue }
          i += n; closed = 1; break
        }
        value = value substr(s, i, 1); i++
      }
      if (!closed) exit 1
      rest = substr(s, i)
    } else exit 1
    if (rest != tail) exit 1
    printf "%s", value
  }'
}
bytesArg=$(printf '%s\n' "$script" | sed -n 's/^\$b = \[IO\.File\]::ReadAllBytes(\(.*\)$/\1/p')
portArg=$(printf '%s\n' "$script" | sed -n 's/^\$p = New-Object System\.IO\.Ports\.SerialPort \(.*\)$/\1/p')
path=$(psvalue "$bytesArg" ")") || exit 1
port=$(psvalue "$portArg" ", 9600") || exit 1
chunk=$(printf '%s\n' "$script" | sed -n 's/^for (\$i = 0; \$i -lt \$b\.Length; \$i += \([0-9]*\)) {$/\1/p')
progress=0
case "$script" in *'[Console]::Out.WriteLine($i + $n)'*) progress=1 ;; esac
printf '%s' "$path" > "$run/path"
printf '%s' "$port" > "$run/port"
# ReadAllBytes fails: the script's catch ends the run with 1.
if [ -z "$path" ] || [ ! -f "$path" ] || [ -z "$chunk" ]; then exit 1; fi
# Whole or not at all: a reader must never see the bytes half copied.
cp "$path" "$run/bytes.part" && mv "$run/bytes.part" "$run/bytes"
size=$(wc -c < "$path")
pause=$(cat "$here/chunk.delay" 2>/dev/null)
hang=$(cat "$here/hang.after" 2>/dev/null)
off=0
count=0
: > "$run/chunks"
while [ "$off" -lt "$size" ]; do
  # A port that stops taking bytes: the write never returns.
  if [ -n "$hang" ] && [ "$count" -ge "$hang" ]; then exec sleep 60; fi
  n=$((size - off)); if [ "$n" -gt "$chunk" ]; then n=$chunk; fi
  if [ -n "$pause" ]; then sleep "$pause"; fi
  echo "$n" >> "$run/chunks"
  off=$((off + n))
  count=$((count + 1))
  if [ "$progress" = 1 ]; then echo "$off"; fi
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
    // A slow line: each chunk takes `s` seconds to go out.
    void setChunkSeconds(double s) const {
        put(QStringLiteral("chunk.delay"), QByteArray::number(s));
    }
    // A port that stops taking bytes after `chunks` chunks.
    void hangAfterChunks(int chunks) const { put(QStringLiteral("hang.after"), chunks); }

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
        QString d = m_dir.filePath(QStringLiteral("bin"));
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
