#pragma once

// Starts the stand-in central server (tools/standin) as a child process on a free loopback
// port, for end-to-end tests that drive the real client against it.

#include <memory>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ovra::test {

class Standin {
public:
    // Extra command-line options, e.g. {"--authorize-all-devices"}. Throws if it does not start.
    explicit Standin(const QStringList& options = {});
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    QString baseUrl() const { return m_baseUrl; } // "http://127.0.0.1:PORT/v1"
    QString origin() const;                       // "http://127.0.0.1:PORT"
    // Stops the server (a later call of start() brings a new one up on the same port).
    void stop();
    void start();

    // Its control surface, read with a plain GET while the event loop runs: what a test
    // checks of the calls the application made.
    // "/_standin/state": counts, "today", "lastRequest".
    QJsonObject state() const;
    // "/_standin/sms": the texts sent, oldest first.
    QJsonArray sms() const;
    // The sequence number of the last journalled /v1 call.
    qint64 lastRequest() const;
    // The /v1 calls journalled after `since` (method, path, query, status, body...).
    QList<QJsonObject> requestsSince(qint64 since) const;
    // Those of `method` whose path ends with `pathEnd`.
    QList<QJsonObject> callsSince(qint64 since, const QString& method,
                                  const QString& pathEnd) const;

private:
    QStringList m_options;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    quint16 m_port = 0;
};

} // namespace ovra::test
