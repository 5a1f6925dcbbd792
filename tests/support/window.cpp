/*
 * Hosts widgets in a real shown window, so that tests can look through them, act on them and save
 * pictures. Content goes in through setContent(), and the finders then walk the child widgets from
 * a given root. Window changes and clicks are followed by drainEvents(), so that pending events
 * are handled before the test looks at the result.
 */
#include "support/window.h"

#include "core/theme/app_context.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ovra::test {

TestWindow::TestWindow(int width, int height)
    : m_window(std::make_unique<QWidget>()) {
    m_window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_window->resize(width, height);
    m_window->show();
    drainEvents();
}

TestWindow::~TestWindow() {
    m_window.reset();
    drainEvents();
}

void TestWindow::setContent(QWidget* content) {
    // The layout makes the window the parent, so the content is deleted with it. A second call
    // adds below the first content and does not replace it.
    m_window->layout()->addWidget(content);
    drainEvents(5);
}

QImage TestWindow::shoot(const QString& fileName) {
    drainEvents(5);
    QImage shot = m_window->grab().toImage();
    // A file of the same name is overwritten; the image is returned whether or not the save
    // succeeds.
    shot.save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(fileName));
    return shot;
}

void shootEach(const QString& base, const std::function<QWidget*()>& build, int height) {
    // The theme controller is shared by the process, so its brightness is put back at the end for
    // the tests that follow.
    const ui::Brightness before = ui::ThemeController::instance().brightness();
    for (ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
        ui::ThemeController::instance().setBrightness(b);
        for (auto [name, width] :
             {std::pair{"compact", 400}, std::pair{"medium", 900}, std::pair{"expanded", 1280}}) {
            TestWindow window(width, height);
            // Each window deletes its content, hence a fresh build for each of the six pictures,
            // after the theme is set. Base "home" gives "home-light-compact.png" first.
            window.setContent(build());
            window.shoot(QStringLiteral("%1-%2-%3.png")
                             .arg(base,
                                  b == ui::Brightness::dark ? QStringLiteral("dark")
                                                            : QStringLiteral("light"),
                                  QString::fromLatin1(name)));
        }
    }
    ui::ThemeController::instance().setBrightness(before);
}

ui::SheetRoute* TestWindow::topSheet() const {
    auto* host = ui::OverlayHost::of(m_window.get(), false);
    return host ? host->topRoute() : nullptr;
}

ui::SnackBar* TestWindow::toast() const {
    auto* host = ui::OverlayHost::of(m_window.get(), false);
    return host ? host->currentToast() : nullptr;
}

QAbstractButton* findButton(QWidget* root, const QString& text) {
    // Visibility is judged up to the window, so a button in a hidden parent is passed over. The
    // first match is returned, even if disabled; root itself is not searched.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(root->window()) && b->text() == text)
            return b;
    return nullptr;
}

bool showsText(QWidget* root, const QString& text) {
    // Compares whole texts: "Total" does not find "Total: 5".
    return shownTexts(root).contains(text);
}

QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (ui::RichLabel* l : root->findChildren<ui::RichLabel*>())
        if (l->isVisibleTo(root->window()))
            out.append(l->text());
    return out;
}

void click(QWidget* w) {
    // Accepts null, so the result of findButton() can be passed straight in: the test is marked
    // failed but goes on.
    if (!w) {
        ADD_FAILURE() << "nothing to click: the widget was not found";
        return;
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    drainEvents();
}

void pullToRefresh(QAbstractScrollArea* page) {
    // Five upward steps add up to 150 pixels. They are delivered at once, but no events are
    // drained afterwards, so the caller has to wait for what the pull sets off.
    for (int i = 0; i < 5; ++i) {
        QWheelEvent e(QPointF(50, 50), page->mapToGlobal(QPointF(50, 50)), QPoint(0, 30),
                      QPoint(0, 90), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page->viewport(), &e);
    }
}

} // namespace ovra::test
