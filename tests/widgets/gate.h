#pragma once

// A signal the test fires to let a waiting coroutine go on. In a header of its own, so that
// moc's code for it is compiled apart rather than inside the test's file.

#include <deque>
#include <optional>

#include <QObject>
#include <QStringList>

namespace ovra::test {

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
