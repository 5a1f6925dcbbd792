#include "core/platform/fonts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OVRA Zuzoror"));
    QApplication::setOrganizationName(QStringLiteral("OVRA"));
    ovra::loadApplicationFonts();
    return QApplication::exec();
}
