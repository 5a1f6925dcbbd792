#pragma once

// What the coach-door tests share: the boarding list of a departure as the stand-in has it,
// the screen put in a window and loaded, the result page on top, and the check-in calls sent.

#include "core/cargo_control_providers.h"
#include "core/widgets/overlay_host.h"
#include "features/control/boarding_screen.h"
#include "features/control/mail_control.h"
#include "features/control/result_page.h"
#include "features/control/scan_field.h"
#include "support/office.h"
#include "support/window.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

namespace ovra::test {

// The stand-in's departure to Man that boards: balances due, online tickets, parcels for Man.
inline const QString kOpen = QStringLiteral("dep-03");

inline const QString kController = QStringLiteral("ADJ-C01");
inline const QString kControllerPin = QStringLiteral("3692");

inline Boarding boardingOf(Office& office, const QString& id) {
    return run(office.repo()->boarding(id));
}

// Puts a boarding screen of `id` in `window` and waits for its list.
inline features::BoardingScreen* openBoarding(Office& office, TestWindow& window,
                                              const QString& id) {
    auto* screen = new features::BoardingScreen(office.scope, id);
    window.setContent(screen);
    EXPECT_TRUE(waitUntil([&] { return screen->counters() != nullptr; }));
    drainEvents();
    return screen;
}

// The full page on top of the window, if any.
template <class Page = features::ResultPage>
Page* pageOnTop(TestWindow& window) {
    ui::SheetRoute* top = window.topSheet();
    if (!top || !top->isFullPage())
        return nullptr;
    return top->findChild<Page*>();
}

// Types `text` and Enter where the keyboard focus is, as a wedge reader does.
inline void wedge(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target) << "no keyboard focus";
    QTest::keyClicks(target, text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// The bodies of the calls to `pathEnd` since the office's mark.
inline QList<QJsonObject> bodiesTo(Office& office, const QString& pathEnd) {
    QList<QJsonObject> out;
    for (const auto& v : office.requestsSinceMark()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("method")).toString() == QStringLiteral("POST") &&
            r.value(QStringLiteral("path")).toString().endsWith(pathEnd))
            out.append(QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8())
                           .object());
    }
    return out;
}

} // namespace ovra::test
