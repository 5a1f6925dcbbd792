/*
 * A bare main window: title, smallest size and opening size, no content.
 */
#include "app/main_window.h"

namespace ovra::app {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("OVRA Zuzoror"));
    setMinimumSize(360, 560);
    resize(1280, 800);
}

} // namespace ovra::app
