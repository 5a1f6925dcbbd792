#include "core/platform/single_instance.h"

#include "core/logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

constexpr QByteArrayView kActivate = "activate\n";
constexpr int kConnectMs = 2000;
constexpr int kAskAgainMs = 50;

QString serverNameFor(const QString& profileDir) {
    // A short name: Unix socket paths are limited to about a hundred bytes.
    const QByteArray path = QFileInfo(profileDir).absoluteFilePath().toUtf8();
    return u"ovra-"_s +
           QString::fromLatin1(
               QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

SingleInstance::SingleInstance(const QString& profileDir, QObject* parent)
    : QObject(parent)
    , m_lock(QDir(profileDir).filePath(u"instance.lock"_s))
    , m_serverName(serverNameFor(profileDir)) {
    // Only a dead owner makes the lock stale, never its age: an instance runs for days.
    m_lock.setStaleLockTime(0);
    QDir().mkpath(profileDir);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience) {
    if (m_server)
        return Claim::owned;
    const QDeadlineTimer deadline(patience);
    while (!m_lock.tryLock(0)) {
        if (m_lock.error() != QLockFile::LockFailedError) {
            // Not another instance: the lock file cannot be made (a folder that cannot be
            // written, a full disk).
            m_reason = u"cannot create %1"_s.arg(QDir::toNativeSeparators(m_lock.fileName()));
            qCWarning(lcStorage, "the profile cannot be claimed: %s", qPrintable(m_reason));
            return Claim::cannotWrite;
        }
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(kConnectMs)) {
            socket.write(kActivate.data(), kActivate.size());
            socket.waitForBytesWritten(kConnectMs);
            socket.disconnectFromServer();
            return Claim::handedOver;
        }
        if (deadline.hasExpired()) {
            m_reason = socket.errorString();
            qCWarning(lcStorage, "profile in use, its instance did not answer: %s",
                      qPrintable(m_reason));
            return Claim::unanswered;
        }
        // Nothing listens yet: the owner is starting (or died, and the lock is free next time).
        QThread::msleep(kAskAgainMs);
    }
    // The lock is ours: a socket left by an owner that died is stale.
    QLocalServer::removeServer(m_serverName);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is understood; anything else is dropped.
                if (peer->bytesAvailable() > 64) {
                    peer->abort();
                    return;
                }
                if (!peer->canReadLine())
                    return;
                if (peer->readLine() == kActivate.toByteArray())
                    Q_EMIT activationRequested();
                peer->disconnectFromServer();
            });
        }
    });
    if (!m_server->listen(m_serverName))
        qCWarning(lcStorage, "a second start cannot reach this instance: %s",
                  qPrintable(m_server->errorString()));
    m_reason.clear();
    return Claim::owned;
}

} // namespace ovra
