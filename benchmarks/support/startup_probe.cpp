// The application's start-up as main runs it, for the start-up benchmark: the same libraries
// (ovra_frame alone, no test or benchmark library) and the same function (app::Launch, which
// main calls), with two differences: the profile is the one whose store is given on the command
// line (its legacy preferences file beside it, "legacy-preferences.ini", read when it is there),
// and the server is one that is not there. It prints "shown <resident KiB> <bytes of the store's
// files>" once the first paint of the login page has finished.
// With OVRA_TRACE_STARTUP set, it prints on stderr when each step of the start ended.

#include "app/launch.h"
#include "app/root_window.h"
#include "core/api/api_client.h"
#include "core/platform/fonts.h"
#include "core/providers.h"
#include "core/session.h"
#include "features/auth/login_screen.h"

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QElapsedTimer sinceStart;

void mark(const char* what) {
    std::fprintf(stderr, "%8.2f ms  %s\n", double(sinceStart.nsecsElapsed()) / 1e6, what);
}

// The start's own steps (the "ovra.startup" category), timed.
void traceSteps(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "ovra.startup") == 0)
        mark(qPrintable(message));
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

long residentKb() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Reports once the first paint of the login page has finished: the report waits for the event
// loop to come back from that paint.
class AfterLoginPaint : public QObject {
public:
    explicit AfterLoginPaint(QString store)
        : m_store(std::move(store)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (!m_done && e->type() == QEvent::Paint &&
            qobject_cast<ovra::features::LoginScreen*>(watched)) {
            m_done = true;
            QTimer::singleShot(0, qApp, [this] {
                const qint64 bytes =
                    QFileInfo(m_store).size() + QFileInfo(m_store + u"-wal"_s).size();
                std::printf("shown %ld %lld\n", residentKb(), static_cast<long long>(bytes));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    QString m_store;
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PREFERENCES\n", argv[0]);
        return 2;
    }
    sinceStart.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool trace = qEnvironmentVariableIsSet("OVRA_TRACE_STARTUP");
    if (trace) {
        qInstallMessageHandler(traceSteps);
        QLoggingCategory::setFilterRules(u"ovra.startup.debug=true"_s);
    }
    ovra::startReadingFontConfiguration();
    QApplication app(argc, argv);
    ovra::app::nameApplication();
    if (trace)
        mark("application");
    const QString store = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    AfterLoginPaint probe(store);
    app.installEventFilter(&probe);
    // A server that is not there: signed out without a stored token, nothing may wait on it.
    ovra::ApiConfig config;
    config.baseUrl = u"http://127.0.0.1:9/v1"_s;
    ovra::app::Launch launch;
    const ovra::app::Launch::Profile profile{
        store, QFileInfo(store).dir().filePath(u"legacy-preferences.ini"_s)};
    if (!launch.start(profile, {ovra::apiConfigProvider.overrideWithValue(config)})) {
        std::fprintf(stderr, "another instance owns the profile\n");
        return 1;
    }
    if (trace) {
        if (ovra::state::ProviderScope* scope = launch.scope())
            scope->listen(launch.window(), ovra::sessionProvider,
                          [](const auto&, const ovra::SessionState&) { mark("session restored"); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { mark("login painted"); });
    }
    return QApplication::exec();
}
