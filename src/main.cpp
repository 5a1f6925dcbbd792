#include "app/launch.h"
#include "core/api/api_client.h"
#include "core/platform/fonts.h"

#include <cstdio>

#include <QApplication>

int main(int argc, char* argv[]) {
    // Beside the application object's construction rather than after it.
    ovra::startReadingFontConfiguration();
    QApplication app(argc, argv);
    ovra::app::nameApplication();
    int code = 0;
    {
        ovra::app::Launch launch;
        if (!launch.start(ovra::app::Launch::installedProfile())) {
            std::fprintf(stderr, "The application is already open on this profile.\n");
            return 0;
        }
        code = QApplication::exec();
    }
    // The window and its scope are gone; a call they left running ends before the application.
    ovra::ApiClient::closeAll();
    return code;
}
