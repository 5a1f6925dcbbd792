#pragma once

// One running application per profile. Two instances on one profile would each keep their
// own outbox in memory and overwrite each other's queued sales, so the second start hands
// over to the first (which brings its window forward) and leaves without touching anything.

#include <chrono>
#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace ovra {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `profileDir` is the folder of the profile's stored data.
    explicit SingleInstance(const QString& profileDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        owned,       // this process owns the profile (from then on, every claim says so)
        handedOver,  // an instance owns it and was asked to come forward: this one leaves
        unanswered,  // an instance owns it but did not answer
        cannotWrite, // the profile's folder cannot be written: no instance can own it
    };
    // Tries to own the profile; asks the owner forward when another instance has it. An owner
    // locks the profile a moment before it listens: a start in that moment asks again for up
    // to `patience` before taking the owner as hung.
    Claim claim(std::chrono::milliseconds patience = kStartPatience);
    static constexpr std::chrono::milliseconds kStartPatience{3000};
    // Why the last claim was not `owned`, in the system's words (for the log and the support).
    QString reason() const { return m_reason; }
    // The local socket name the owner listens on (one per profile folder).
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // Another start on this profile asked the owner to show itself.
    void activationRequested();

private:
    QLockFile m_lock;
    QString m_serverName;
    QString m_reason;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace ovra
