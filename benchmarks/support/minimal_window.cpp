// The yardstick of the start-up benchmark: the least a Qt Widgets program does to put a window
// on screen (a label in a window of the application's size), linked to Qt Widgets alone. It
// prints "shown <resident KiB>" once its first paint has finished, as the application's start
// does in bench_startup.

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace {

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

class AfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (!m_done && e->type() == QEvent::Paint) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("shown %ld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AfterFirstPaint probe;
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Connexion"), &window);
    label->move(40, 40);
    window.resize(1280, 800);
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
