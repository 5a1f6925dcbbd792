#include "core/api/api_client.h"
#include "core/platform/fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    // Tests run without a display; a developer may still ask for a real one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ovra-tests"));
    ovra::loadApplicationFonts();
    QDir().mkpath(QStringLiteral(OVRA_TEST_OUTPUT_DIR));
    const int failed = RUN_ALL_TESTS();
    // A call a test left running ends before the application, as in the application.
    ovra::ApiClient::closeAll();
    return failed;
}
