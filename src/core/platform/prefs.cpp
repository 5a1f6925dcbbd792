#include "core/platform/prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace ovra {

// One thread that owns the QSettings object; the pool of one runs jobs in order.
struct SettingsPrefs::Writer {
    explicit Writer(const QString& path)
        : settings(path, QSettings::IniFormat) {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    QThreadPool pool;
    QMutex mutex; // settings is touched by one job at a time, and by the loader before them
    QSettings settings;
};

namespace {
bool keptAsIs(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' ||
           c == u'.';
}
} // namespace

QString SettingsPrefs::storageKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    static const char hex[] = "0123456789abcdef";
    for (QChar c : key) {
        if (keptAsIs(c)) {
            out += c;
            continue;
        }
        const QByteArray utf8 = QString(c).toUtf8();
        for (char b : utf8) {
            const auto u = static_cast<unsigned char>(b);
            out += u'~';
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0xf]);
        }
    }
    return out;
}

QString SettingsPrefs::keyFromStorage(const QString& stored) {
    QByteArray utf8;
    utf8.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'~' && i + 2 < stored.size()) {
            utf8 += static_cast<char>(stored.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            utf8 += stored[i].toLatin1();
        }
    }
    return QString::fromUtf8(utf8);
}

SettingsPrefs::SettingsPrefs(QString path)
    : m_path(std::move(path))
    , m_writer(std::make_shared<Writer>(m_path)) {}

SettingsPrefs::~SettingsPrefs() {
    // Jobs hold the writer too; let them finish here so it is never released on its own thread.
    m_writer->pool.waitForDone();
}

std::shared_ptr<SettingsPrefs> SettingsPrefs::open(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::shared_ptr<SettingsPrefs> prefs(new SettingsPrefs(path));
    QMutexLocker lock(&prefs->m_writer->mutex);
    QSettings& s = prefs->m_writer->settings;
    for (const QString& k : s.allKeys())
        prefs->m_values.insert(keyFromStorage(k), s.value(k).toString());
    return prefs;
}

QString SettingsPrefs::defaultPath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("preferences.ini"));
}

std::optional<QString> SettingsPrefs::getString(const QString& key) const {
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QStringList SettingsPrefs::keys() const {
    return m_values.keys();
}

QCoro::Task<> SettingsPrefs::setString(const QString& key, const QString& value) {
    m_values.insert(key, value);
    return write(key, value);
}

QCoro::Task<> SettingsPrefs::remove(const QString& key) {
    m_values.remove(key);
    return write(key, std::nullopt);
}

QCoro::Task<> SettingsPrefs::write(const QString& key, std::optional<QString> value) {
    std::shared_ptr<Writer> writer = m_writer;
    const QString stored = storageKey(key);
    QFuture<QSettings::Status> done = QtConcurrent::run(&writer->pool, [writer, stored, value]() {
        QMutexLocker lock(&writer->mutex);
        if (value)
            writer->settings.setValue(stored, *value);
        else
            writer->settings.remove(stored);
        // QSettings writes a temporary file and renames it: a crash leaves the old file or
        // the new one, never half of one.
        writer->settings.sync();
        return writer->settings.status();
    });
    const QSettings::Status status = co_await done;
    if (status != QSettings::NoError)
        throw StorageError("could not write the preferences file");
}

QCoro::Task<> SettingsPrefs::flush() {
    std::shared_ptr<Writer> writer = m_writer;
    QFuture<void> done = QtConcurrent::run(&writer->pool, [] {});
    co_await done;
}

} // namespace ovra
