#pragma once

// One running application per profile. Two instances on one profile would each keep their
// own outbox in memory and overwrite each other's queued sales, so the second start hands
// over to the first (which brings its window forward) and leaves without touching anything.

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

    // True when this process now owns the profile. Otherwise the running instance has been
    // asked to come forward (when it could be reached) and this one must exit.
    bool claim();
    // The local socket name the owner listens on (one per profile folder).
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // Another start on this profile asked the owner to show itself.
    void activationRequested();

private:
    QLockFile m_lock;
    QString m_serverName;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace ovra
