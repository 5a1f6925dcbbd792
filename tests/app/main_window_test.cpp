/*
 * Checks that loading the application fonts returns the expected families, and that the main
 * window has its title and renders to an image that can be saved.
 */
#include "app/main_window.h"
#include "core/platform/fonts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QImage>

namespace {

TEST(MainWindow, BundledFontsAreRegistered) {
    const QStringList families = ovra::loadApplicationFonts();
    EXPECT_TRUE(families.contains(QStringLiteral("Inter")));
    EXPECT_TRUE(families.contains(QStringLiteral("Inter Tnum")));
    EXPECT_TRUE(families.contains(QStringLiteral("lucide")));
}

TEST(MainWindow, OpensTitledAndRendersToAnImage) {
    ovra::app::MainWindow window;
    window.resize(800, 600);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("OVRA Zuzoror"));
    const QImage shot = window.grab().toImage();
    // The grabbed image is measured in device pixels, so this holds at a scale of 1; at 2 it would
    // be 1600 by 1200.
    EXPECT_EQ(shot.size(), QSize(800, 600));
    const QString path =
        QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(QStringLiteral("main_window.png"));
    EXPECT_TRUE(shot.save(path));
}

} // namespace
