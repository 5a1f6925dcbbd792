/*
 * Launches a server process, learns its address from what it prints, and later asks it over HTTP
 * what it received. The constructor calls start(), which fills m_port and m_baseUrl; stop() ends
 * the process but keeps both, so a further start() asks for the same port. The query methods send
 * a GET through getControl() and unpack the JSON object that run() hands back.
 */
#include "support/standin.h"

#include "support/run.h"

#include <stdexcept>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <qcoro/qcoronetworkreply.h>

namespace ovra::test {

namespace {

// The URL is taken by value, so the coroutine holds its own copy across co_await. An answer that
// is not a JSON object gives an empty object, which callers see as 0 or an empty list.
QCoro::Task<QJsonObject> getControl(QString url) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(5000);
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    co_await reply.get();
    co_return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace

Standin::Standin(const QStringList& options)
    : m_options(options) {
    start();
}

Standin::~Standin() {
    stop();
}

QString Standin::origin() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

void Standin::start() {
#ifndef OVRA_STANDIN_EXE
    throw std::runtime_error("the stand-in server was not built");
#else
    m_process = std::make_unique<QProcess>();
    QStringList args = m_options;
    args << QStringLiteral("--port") << QString::number(m_port); // 0 the first time: a free one
    m_process->setProgram(QStringLiteral(OVRA_STANDIN_EXE));
    m_process->setArguments(args);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start();
    if (!m_process->waitForStarted(5000))
        throw std::runtime_error("the stand-in server did not start");
    // The digits must be followed by /v1, so output cut inside the port does not match: "…:54"
    // waits for "321/v1" and then gives 54321.
    static const QRegularExpression line(
        QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+)/v1)"));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        // A wait that times out is no failure while the process runs; once it has exited, the loop
        // ends early.
        if (!m_process->waitForReadyRead(200) && m_process->state() == QProcess::NotRunning)
            break;
        out += m_process->readAllStandardOutput();
        const auto m = line.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            m_baseUrl = m.captured(1);
            m_port = static_cast<quint16>(m.captured(2).toUInt());
            return;
        }
    }
    throw std::runtime_error("the stand-in server did not say where it listens: " +
                             m_process->readAllStandardError().toStdString());
#endif
}

void Standin::stop() {
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    // With no process held, a second stop(), or the destructor after one, returns at once.
    m_process.reset();
}

QJsonObject Standin::state() const {
    return run(getControl(origin() + QStringLiteral("/_standin/state")));
}

QJsonArray Standin::sms() const {
    return run(getControl(origin() + QStringLiteral("/_standin/sms")))
        .value(QStringLiteral("sms"))
        .toArray();
}

qint64 Standin::lastRequest() const {
    return state().value(QStringLiteral("lastRequest")).toInteger();
}

QList<QJsonObject> Standin::requestsSince(qint64 since) const {
    const QJsonObject answer = run(getControl(
        origin() + QStringLiteral("/_standin/requests?since=") + QString::number(since)));
    QList<QJsonObject> out;
    for (const auto& r : answer.value(QStringLiteral("requests")).toArray())
        out.append(r.toObject());
    return out;
}

// The method is compared with its case, the path by its ending: "/ops/me" also finds "/v1/ops/me".
QList<QJsonObject> Standin::callsSince(qint64 since, const QString& method,
                                       const QString& pathEnd) const {
    QList<QJsonObject> out;
    for (const QJsonObject& r : requestsSince(since))
        if (r.value(QStringLiteral("method")).toString() == method &&
            r.value(QStringLiteral("path")).toString().endsWith(pathEnd))
            out.append(r);
    return out;
}

} // namespace ovra::test
