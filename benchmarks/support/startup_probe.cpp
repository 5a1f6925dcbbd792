// The application's start-up as main runs it, for the start-up benchmark: the same libraries
// (ovra_ui alone, no test or benchmark library), the same steps, with two differences: the
// preferences come from the path given on the command line and the server is one that is not
// there. It prints "shown <resident KiB> <bytes of the store's files>" once the first paint of
// the login page has finished.
// With OVRA_TRACE_STARTUP set, it prints when each step ended on stderr.

#include "app/root_window.h"
#include "app/startup.h"
#include "core/platform/fonts.h"
#include "core/providers.h"
#include "core/session.h"
#include "features/auth/login_screen.h"

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ovra::startReadingFontConfiguration();
    QElapsedTimer stages;
    stages.start();
    const bool trace = qEnvironmentVariableIsSet("OVRA_TRACE_STARTUP");
    auto mark = [&](const char* what) {
        if (trace)
            std::fprintf(stderr, "%8.2f ms  %s\n", double(stages.nsecsElapsed()) / 1e6, what);
    };
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"OVRA Zuzoror"_s);
    QApplication::setOrganizationName(u"OVRA"_s);
    mark("application");
    const QString store = QString::fromLocal8Bit(argv[1]);
    auto prefs = ovra::app::startUp(store);
    mark("keychain read started, locale, translations, fonts, tooltips, preferences");
    AfterLoginPaint probe(store);
    app.installEventFilter(&probe);
    // A server that is not there: signed out without a stored token, nothing may wait on it.
    ovra::ApiConfig config;
    config.baseUrl = u"http://127.0.0.1:9/v1"_s;
    ovra::state::ProviderScope scope({ovra::prefsProvider.overrideWithValue(prefs),
                                      ovra::apiConfigProvider.overrideWithValue(config)});
    ovra::app::RootWindow window(scope);
    window.resize(1280, 800);
    mark("window built");
    scope.listen(&window, ovra::sessionProvider,
                 [&](const auto&, const ovra::SessionState&) { mark("session restored"); });
    window.show();
    ovra::app::tellRecoveryOnceChecked(&window, *prefs);
    mark("window shown");
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] { mark("login painted"); });
    return QApplication::exec();
}
