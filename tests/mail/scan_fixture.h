#pragma once

// A mail agent at a scan screen (loading a coach or receiving one) in a window: its lists'
// counts, and codes typed as a keyboard-wedge reader types them.

#include "core/widgets/overlay_host.h"
#include "core/widgets/panel.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_scan.h"
#include "mail/mail_fixture.h"

#include <variant>

#include <QLineEdit>
#include <QTest>

namespace ovra::test {

// `Before` is made before the office and outlives it (a test's own folders, say).
template <class Screen, class Before = std::monostate>
class ScanScreenTest : public ::testing::Test {
protected:
    Before before;
    Office office{{.matricule = QStringLiteral("ADJ-M01"), .pin = QStringLiteral("5814")}};
    std::unique_ptr<TestWindow> window;
    Screen* screen = nullptr;

    // Opens the screen and waits until the list named `shownList` is there.
    void openScreen(const QString& departure, const QString& shownList, int width) {
        window = std::make_unique<TestWindow>(width, 1200);
        screen = new Screen(office.scope, departure);
        window->setContent(screen);
        ASSERT_TRUE(waitUntil([&] { return listed(shownList) >= 0; }));
    }
    // The count a list panel's subtitle gives, or -1 while it is not shown.
    int listed(const QString& title) {
        for (ui::Panel* p : screen->template findChildren<ui::Panel*>(title))
            if (p->isVisibleTo(window->widget()))
                for (const QString& t : shownTexts(p))
                    if (t.endsWith(QStringLiteral(" colis")))
                        return t.section(u' ', 0, 0).toInt();
        return -1;
    }
    // What a reader types: the code, then Enter.
    void wedge(const QString& code) {
        QLineEdit* edit = screen->scanBar()->field()->lineEdit();
        ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
        QTest::keyClicks(edit, code);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QString toastAfter(const QString& code) {
        ui::SnackBar* before = window->toast();
        wedge(code);
        waitUntil([&] { return window->toast() && window->toast() != before; });
        return window->toast() ? window->toast()->message() : QString();
    }
};

} // namespace ovra::test
