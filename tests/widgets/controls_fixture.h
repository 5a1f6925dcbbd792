#pragma once

// What the tests of the controls share: a window holding widgets in a column, and a gate a
// test opens to let a waiting coroutine go on (in a header, so that moc's code for it is
// compiled apart rather than inside a test's file).

#include "support/run.h"

#include <deque>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

namespace ovra::test {

// A window at a width holding the given widgets in a column.
struct Window {
    explicit Window(int width, const QList<QWidget*>& widgets, int height = 700) {
        widget = std::make_unique<QWidget>();
        auto* col = new QVBoxLayout(widget.get());
        for (QWidget* w : widgets)
            col->addWidget(w);
        col->addStretch(1);
        widget->resize(width, height);
        widget->show();
        widget->activateWindow();
        drainEvents();
    }
    std::unique_ptr<QWidget> widget;
};

// Each computation of a provider waits for the test to release it with an outcome.
class Gate : public QObject {
    Q_OBJECT
public:
    std::deque<std::optional<QStringList>> outcomes; // none: fail
    int started = 0;
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

} // namespace ovra::test
