#include "core/platform/secrets.h"

#include <QDebug>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace ovra {

QCoro::Task<std::optional<QString>> MemorySecretStore::read(const QString& key) {
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecretStore::write(const QString& key, const QString& value) {
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(const QString& key) {
    m_values.remove(key);
    co_return;
}

namespace {
// The first entry of a long value holds this marker and the number of parts.
const QString chunkMarker = QStringLiteral("ovra-chunks:");

QString partKey(const QString& key, int i) {
    return key + u'#' + QString::number(i);
}
} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)) {}

void KeychainSecretStore::fallBack() {
    if (!m_fallback) {
        qWarning("No keychain reachable: the session is kept in memory for this run only");
        m_fallback = std::make_unique<MemorySecretStore>();
    }
}

QCoro::Task<KeychainSecretStore::Outcome> KeychainSecretStore::readEntry(const QString& key,
                                                                         QString& out) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError:
        out = job->textData();
        co_return Outcome::ok;
    case QKeychain::EntryNotFound:
        co_return Outcome::notFound;
    default:
        co_return Outcome::unavailable;
    }
}

QCoro::Task<KeychainSecretStore::Outcome> KeychainSecretStore::writeEntry(const QString& key,
                                                                          const QString& value) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError ? Outcome::ok : Outcome::unavailable;
}

QCoro::Task<KeychainSecretStore::Outcome> KeychainSecretStore::removeEntry(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return Outcome::ok;
    case QKeychain::EntryNotFound:
        co_return Outcome::notFound;
    default:
        co_return Outcome::unavailable;
    }
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString& key) {
    if (m_fallback)
        co_return co_await m_fallback->read(key);
    QString head;
    Outcome o = co_await readEntry(key, head);
    if (o == Outcome::unavailable) {
        fallBack();
        co_return co_await m_fallback->read(key);
    }
    if (o == Outcome::notFound)
        co_return std::nullopt;
    if (!head.startsWith(chunkMarker))
        co_return head;
    bool ok = false;
    const int parts = head.mid(chunkMarker.size()).toInt(&ok);
    if (!ok || parts <= 0)
        co_return std::nullopt;
    QString value;
    for (int i = 0; i < parts; ++i) {
        QString part;
        if (co_await readEntry(partKey(key, i), part) != Outcome::ok)
            co_return std::nullopt; // a torn value is no value
        value += part;
    }
    co_return value;
}

QCoro::Task<> KeychainSecretStore::write(const QString& key, const QString& value) {
    if (m_fallback) {
        co_await m_fallback->write(key, value);
        co_return;
    }
    if (value.size() <= chunkSize && !value.startsWith(chunkMarker)) {
        if (co_await writeEntry(key, value) != Outcome::ok) {
            fallBack();
            co_await m_fallback->write(key, value);
        }
        co_return;
    }
    const int parts = static_cast<int>((value.size() + chunkSize - 1) / chunkSize);
    for (int i = 0; i < parts; ++i) {
        if (co_await writeEntry(partKey(key, i), value.mid(i * chunkSize, chunkSize)) !=
            Outcome::ok) {
            fallBack();
            co_await m_fallback->write(key, value);
            co_return;
        }
    }
    if (co_await writeEntry(key, chunkMarker + QString::number(parts)) != Outcome::ok) {
        fallBack();
        co_await m_fallback->write(key, value);
    }
}

QCoro::Task<> KeychainSecretStore::remove(const QString& key) {
    if (m_fallback) {
        co_await m_fallback->remove(key);
        co_return;
    }
    QString head;
    const Outcome o = co_await readEntry(key, head);
    if (o == Outcome::unavailable) {
        fallBack();
        co_await m_fallback->remove(key);
        co_return;
    }
    if (o == Outcome::ok && head.startsWith(chunkMarker)) {
        const int parts = head.mid(chunkMarker.size()).toInt();
        for (int i = 0; i < parts; ++i)
            co_await removeEntry(partKey(key, i));
    }
    co_await removeEntry(key);
}

} // namespace ovra
