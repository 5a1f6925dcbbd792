#include "app/launch.h"
#include "core/platform/fonts.h"

#include <cstdio>

#include <QApplication>

int main(int argc, char* argv[]) {
    // Beside the application object's construction rather than after it.
    ovra::startReadingFontConfiguration();
    QApplication app(argc, argv);
    ovra::app::nameApplication();
    ovra::app::Launch launch;
    if (!launch.start(ovra::app::Launch::installedProfile())) {
        std::fprintf(stderr, "The application is already open on this profile.\n");
        return 0;
    }
    return QApplication::exec();
}
