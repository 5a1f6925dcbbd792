#pragma once

// Points the user's folders (HOME and the XDG ones) at a temporary folder for the life of the
// object, so that documents saved into "Downloads" land in `folder()` and nowhere else.

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace ovra::test {

class TempDownloads {
public:
    TempDownloads() {
        for (const char* name : kNames)
            m_saved.append(qgetenv(name));
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral(".config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral(".local/share")).toLocal8Bit());
        qunsetenv("XDG_DOWNLOAD_DIR");
    }
    ~TempDownloads() {
        for (int i = 0; i < int(std::size(kNames)); ++i) {
            if (m_saved[i].isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], m_saved[i]);
        }
    }
    TempDownloads(const TempDownloads&) = delete;
    TempDownloads& operator=(const TempDownloads&) = delete;

    QString home() const { return m_home.path(); }
    // Where the saver writes.
    QString folder() const {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }

private:
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                             "XDG_DOWNLOAD_DIR"};
    QTemporaryDir m_home;
    QList<QByteArray> m_saved;
};

} // namespace ovra::test
