#pragma once

// A top-level window of a given size to put screens in, pictures of it, and the finders the
// widget tests share.

#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ovra::ui {
class SheetRoute;
class SnackBar;
} // namespace ovra::ui

namespace ovra::test {

class TestWindow {
public:
    explicit TestWindow(int width, int height = 800);
    ~TestWindow();
    QWidget* widget() const { return m_window.get(); }
    // Puts `content` in the window, filling it.
    void setContent(QWidget* content);
    // Saves a picture of the window under the test output folder.
    QImage shoot(const QString& fileName);
    // The sheet or dialog on top, and the toast shown, if any.
    ui::SheetRoute* topSheet() const;
    ui::SnackBar* toast() const;

private:
    std::unique_ptr<QWidget> m_window;
};

// Builds the content afresh in a window of each layout class (400, 900 and 1280 wide) in the
// light and the dark theme, and saves "<base>-<light|dark>-<class>.png".
void shootEach(const QString& base, const std::function<QWidget*()>& build, int height = 800);

// Finds the visible button (any QAbstractButton) whose text is exactly `text`.
QAbstractButton* findButton(QWidget* root, const QString& text);
// True when a RichLabel showing exactly `text` is visible under `root`.
bool showsText(QWidget* root, const QString& text);
// Every visible RichLabel text under `root`, in tree order.
QStringList shownTexts(QWidget* root);
// Clicks the centre of `w`.
void click(QWidget* w);
// Pulls the scrolling page `viewport` belongs to down past its top, as a wheel does.
void pullToRefresh(QAbstractScrollArea* page);

} // namespace ovra::test
