// The libraries few screens need live in modules loaded on first use (the camera's Qt
// Multimedia and ZXing, the workbook's libzip, the photo's libjpeg, QtPdf): the application
// starts and shows its login without them, and the scanner still gets its camera.

#include "core/widgets/camera_backend.h"
#include "core/widgets/code_scanner.h"
#include "support/app_process.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The files mapped into a process.
QByteArray mappedFiles(qint64 pid) {
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// What the modules bring: the camera, the workbook writer, the photo encoder, the PDF reader.
constexpr const char* kModuleLibraries[] = {
    "libQt6Multimedia.so", "libZXing.so", "ovra_camera", "libzip.so",    "libcrypto.so",
    "ovra_xlsx",           "libjpeg.so",  "ovra_jpeg",   "libQt6Pdf.so", "ovra_pdf"};

#ifdef OVRA_APP_EXE
TEST(Modules, TheApplicationStartsWithoutTheModulesLibraries) {
    QTemporaryDir home;
    QProcess app;
    startApplication(app, home);
    ASSERT_TRUE(app.waitForStarted());
    // Its preferences store is open once the window is on its way; give the first frames time.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(home.filePath(u"data/OVRA/OVRA Zuzoror/preferences.db"_s)); },
        20000));
    QTest::qWait(1500);
    const QByteArray maps = mappedFiles(app.processId());
    ASSERT_TRUE(maps.contains("libQt6Widgets.so")) << "not the application's memory map";
    for (const char* library : kModuleLibraries)
        EXPECT_FALSE(maps.contains(library)) << library << " loaded at start-up";
    stopApplication(app);
}
#endif

// Without a camera (the offscreen test machine has none) the scanner says the camera is
// unavailable, which it can only learn from Qt Multimedia, loaded with the module then.
TEST(Modules, TheScannerLoadsTheCameraModuleWhenItStarts) {
    ui::CodeScanner scanner;
    QSignalSpy failed(&scanner, &ui::CodeScanner::failed);
    scanner.start();
    EXPECT_TRUE(waitUntil([&] { return !failed.isEmpty() || scanner.isRunning(); }, 10000));
    // (ZXing is mapped from the start here: the test support reads QR codes of documents.)
    const QByteArray maps = mappedFiles(QCoreApplication::applicationPid());
    EXPECT_TRUE(maps.contains("libQt6Multimedia.so"));
    EXPECT_TRUE(maps.contains("ovra_camera"));
    if (!failed.isEmpty()) {
        EXPECT_EQ(failed.first().first().value<ui::FrameSource::Failure>(),
                  ui::FrameSource::Failure::unavailable);
    }
    scanner.release();
}

} // namespace
