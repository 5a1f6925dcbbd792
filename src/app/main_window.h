#pragma once

#include <QMainWindow>

namespace ovra::app {

// The application's one top-level window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace ovra::app
