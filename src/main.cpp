#include "core/platform/fonts.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OVRA Zuzoror"));
    QApplication::setOrganizationName(QStringLiteral("OVRA"));
    ovra::loadApplicationFonts();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("OVRA Zuzoror"));
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
