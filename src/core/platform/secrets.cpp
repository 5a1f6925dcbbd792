/*
 * Keeps secrets in the system keychain, or in a plain in-memory map once the keychain fails. Each
 * keychain operation is posted as a job to one worker thread, and its answer comes back through a
 * shared handoff that the calling coroutine awaits. Public reads, writes and removals first check
 * whether the fallback exists, then go through entry helpers that turn error codes into three
 * outcomes. Long values are spread over numbered entries behind a head entry holding their count.
 * Reads started early wait in a shared list until an operation on the same service and key takes
 * them.
 */
#include "core/platform/secrets.h"

#include "core/platform/handoff.h"

#include <QCoreApplication>
#include <QDebug>
#include <QList>
#include <QThread>
#include <qt6keychain/keychain.h>

namespace ovra {

// An absent key gives no value, while a stored empty string comes back as a string, so callers can
// tell the two apart.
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

// Parts count from zero: for the key "token" the first part is stored under "token#0", the second
// under "token#1".
QString partKey(const QString& key, int i) {
    return key + u'#' + QString::number(i);
}
} // namespace

namespace {

// What a keychain job came to: QKeychain's error code and, for a read, the text.
struct EntryAnswer {
    // Starts as a failure, so an answer that no job filled in is treated as an unreachable
    // keychain.
    int error = QKeychain::OtherError;
    QString text;
};

enum class JobKind { read, write, remove };

// Every keychain job runs on this one thread with an event loop of its own. The start-up reads
// the session token ahead, before the main loop runs; the keychain's backends (D-Bus, libsecret)
// keep state on the thread that first used them, so all later jobs go to the same thread.
class KeychainThread {
public:
    static KeychainThread& instance() {
        static KeychainThread* one = [] {
            auto* t = new KeychainThread;
            // Stopped while the application still exists; an unanswered job gets a second.
            qAddPostRoutine([] {
                one->m_thread.quit();
                one->m_thread.wait(1000);
            });
            return t;
        }();
        return *one;
    }

    // Made on the thread that awaits the answer.
    std::shared_ptr<Handoff<EntryAnswer>> run(JobKind kind, QString service, QString key,
                                              QString value = {}) {
        auto handoff = Handoff<EntryAnswer>::make();
        // Queued to the thread of m_context, so the job is created, started and finished there.
        // The strings are captured by value because the caller may be gone by the time this runs.
        QMetaObject::invokeMethod(&m_context, [kind, service, key, value, handoff] {
            QKeychain::Job* job = nullptr;
            if (kind == JobKind::read) {
                job = new QKeychain::ReadPasswordJob(service);
            } else if (kind == JobKind::write) {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setTextData(value);
                job = write;
            } else {
                job = new QKeychain::DeletePasswordJob(service);
            }
            // The job deletes itself after it has finished, so the handler below must copy out the
            // error and text while it runs.
            job->setAutoDelete(true);
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, [kind, handoff](QKeychain::Job* j) {
                EntryAnswer answer{int(j->error()), {}};
                if (kind == JobKind::read)
                    answer.text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
                handoff->deliver(std::move(answer));
            });
            job->start();
        });
        return handoff;
    }

private:
    KeychainThread() {
        m_thread.setObjectName(QStringLiteral("keychain"));
        // Moved before the thread starts; calls posted early wait in its queue until the event
        // loop runs.
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    QThread m_thread;
    QObject m_context; // lives on m_thread: the jobs' home
};

// Answers read ahead by prefetch(), each taken by the first read of its key. The list is touched
// on the main thread only.
struct Prefetched {
    QString service;
    QString key;
    std::shared_ptr<Handoff<EntryAnswer>> answer;
};
QList<Prefetched>& prefetched() {
    static QList<Prefetched> list;
    return list;
}

// Removes the answer from the list as it hands it over, so a later read asks the keychain again.
// Null when nothing was read ahead for this pair.
std::shared_ptr<Handoff<EntryAnswer>> takePrefetched(const QString& service, const QString& key) {
    QList<Prefetched>& list = prefetched();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].service == service && list[i].key == key)
            return list.takeAt(i).answer;
    return nullptr;
}

} // namespace

void KeychainSecretStore::prefetch(const QString& service, const QStringList& keys) {
    for (const QString& key : keys)
        prefetched().append(
            {service, key, KeychainThread::instance().run(JobKind::read, service, key)});
}

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)) {}

// Creates the memory store once only: a second operation failing later must not replace it and
// lose what was already written there.
void KeychainSecretStore::fallBack() {
    if (!m_fallback) {
        qWarning("No keychain reachable: the session is kept in memory for this run only");
        m_fallback = std::make_unique<MemorySecretStore>();
    }
}

// Sets `out` only when the outcome is ok. An answer read ahead may still be pending, in which case
// this waits for it instead of starting a second job.
QCoro::Task<KeychainSecretStore::Outcome> KeychainSecretStore::readEntry(const QString& key,
                                                                         QString& out) {
    std::shared_ptr<Handoff<EntryAnswer>> ahead = takePrefetched(m_service, key);
    if (!ahead)
        ahead = KeychainThread::instance().run(JobKind::read, m_service, key);
    const EntryAnswer answer = co_await ahead->result();
    switch (answer.error) {
    case QKeychain::NoError:
        out = answer.text;
        co_return Outcome::ok;
    case QKeychain::EntryNotFound:
        co_return Outcome::notFound;
    default:
        co_return Outcome::unavailable;
    }
}

QCoro::Task<KeychainSecretStore::Outcome> KeychainSecretStore::writeEntry(const QString& key,
                                                                          const QString& value) {
    takePrefetched(m_service, key); // stale from now on
    const EntryAnswer answer =
        co_await KeychainThread::instance().run(JobKind::write, m_service, key, value)->result();
    co_return answer.error == QKeychain::NoError ? Outcome::ok : Outcome::unavailable;
}

QCoro::Task<KeychainSecretStore::Outcome> KeychainSecretStore::removeEntry(const QString& key) {
    takePrefetched(m_service, key); // stale from now on
    const EntryAnswer answer =
        co_await KeychainThread::instance().run(JobKind::remove, m_service, key)->result();
    switch (answer.error) {
    case QKeychain::NoError:
        co_return Outcome::ok;
    case QKeychain::EntryNotFound:
        co_return Outcome::notFound;
    default:
        co_return Outcome::unavailable;
    }
}

// `key` is used again after suspensions to name the parts, so the caller must keep it alive until
// the task completes.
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
    // A head with a marker but no positive count describes no readable value.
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
    // A short value that itself begins with the marker is split too, or read() would take it for a
    // head. "ovra-chunks:7" is stored as one part, with "ovra-chunks:1" as its head.
    if (value.size() <= chunkSize && !value.startsWith(chunkMarker)) {
        if (co_await writeEntry(key, value) != Outcome::ok) {
            fallBack();
            co_await m_fallback->write(key, value);
        }
        co_return;
    }
    // Rounds up: 2500 characters give (2500 + 999) / 1000 = 3 parts, of 1000, 1000 and 500.
    const int parts = static_cast<int>((value.size() + chunkSize - 1) / chunkSize);
    for (int i = 0; i < parts; ++i) {
        if (co_await writeEntry(partKey(key, i), value.mid(i * chunkSize, chunkSize)) !=
            Outcome::ok) {
            // Memory receives the whole value, not just the parts still unwritten, since reads no
            // longer consult the keychain from here on.
            fallBack();
            co_await m_fallback->write(key, value);
            co_return;
        }
    }
    // The head goes last, so a key new to the keychain never announces parts that are not there
    // yet.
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
    // The head must be read before anything is deleted, as it alone tells how many parts exist.
    const Outcome o = co_await readEntry(key, head);
    if (o == Outcome::unavailable) {
        fallBack();
        co_await m_fallback->remove(key);
        co_return;
    }
    if (o == Outcome::ok && head.startsWith(chunkMarker)) {
        // An unreadable count converts to 0, which skips the loop and leaves just the head to
        // delete.
        const int parts = head.mid(chunkMarker.size()).toInt();
        for (int i = 0; i < parts; ++i)
            co_await removeEntry(partKey(key, i));
    }
    // Deleted after the parts: if the run ends in between, the head still tells a later removal
    // what to clear.
    co_await removeEntry(key);
}

} // namespace ovra
