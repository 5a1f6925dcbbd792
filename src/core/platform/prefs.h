#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace ovra {

// The preferences could not be written to disk.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key-value store of strings kept on disk. Reads come from memory; a write is visible to
// reads at once and its task completes once the value is on disk (it throws StorageError if
// it could not be written). Writes reach the disk in the order they were made.
class Prefs {
public:
    virtual ~Prefs() = default;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual QCoro::Task<> setString(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
};

// Prefs over one INI file (QSettings), written by a worker thread so the UI never waits on the
// disk. Keys are stored under an escaped form: QSettings treats "/" as a group separator and
// keys are case-insensitive on Windows.
class SettingsPrefs final : public Prefs {
public:
    // Loads the file (a missing file is an empty store).
    static std::shared_ptr<SettingsPrefs> open(const QString& path);
    // The preferences file of this installation, in the application data folder.
    static QString defaultPath();
    ~SettingsPrefs() override;

    std::optional<QString> getString(const QString& key) const override;
    QCoro::Task<> setString(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;
    QStringList keys() const override;

    // Waits until every write made so far is on disk.
    QCoro::Task<> flush();
    const QString& path() const { return m_path; }

    static QString storageKey(const QString& key);
    static QString keyFromStorage(const QString& stored);

private:
    explicit SettingsPrefs(QString path);
    QCoro::Task<> write(const QString& key, std::optional<QString> value);

    struct Writer;
    QString m_path;
    QHash<QString, QString> m_values;
    std::shared_ptr<Writer> m_writer;
};

} // namespace ovra
