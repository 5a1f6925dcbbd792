#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace ovra {

// Protected storage for secrets (the session tokens). Never backed by clear text on disk.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> remove(const QString& key) = 0;
};

// Secrets held in memory only: for tests, and where no keychain can be reached.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;

private:
    QHash<QString, QString> m_values;
};

// The platform keychain (Windows Credential Manager, Secret Service...). When none can be
// reached it falls back, for the rest of the run, to memory only. Long values are split over
// several entries: the Windows store caps one secret at 2560 bytes.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);

    // Starts reading `keys` of `service` on a thread of its own and returns at once. Run first
    // thing at start-up, a keychain that answers slowly (or must be found missing over D-Bus)
    // then overlaps the rest of the start-up: the first read of each key by a store of that
    // service takes the answer, unless the key was written or removed before.
    static void prefetch(const QString& service, const QStringList& keys);
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;
    bool usingMemoryOnly() const { return m_fallback != nullptr; }

    // The most characters one entry holds.
    static constexpr qsizetype chunkSize = 1000;

private:
    enum class Outcome { ok, notFound, unavailable };
    QCoro::Task<Outcome> readEntry(const QString& key, QString& out);
    QCoro::Task<Outcome> writeEntry(const QString& key, const QString& value);
    QCoro::Task<Outcome> removeEntry(const QString& key);
    void fallBack();

    QString m_service;
    std::unique_ptr<MemorySecretStore> m_fallback;
};

} // namespace ovra
