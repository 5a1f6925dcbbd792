#pragma once

// What the agent sees around a widget that builds only what is in view, and a watch on the
// widgets above it, whose moves (a scroll) and resizes change what it sees.

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace ovra::ui {

// What the agent sees of `w`'s surroundings, in its own coordinates (may lie outside it): the
// viewports of the scrolls it is in, else the part of the window it can show.
QRect seenRect(const QWidget* w);

// The controls of a made piece (`w` itself included) that Tab reaches, in the order it reaches
// them; none for none.
QList<QWidget*> tabStopsOf(QWidget* w);

// Calls back when a widget above `watched`, up to its window, moves, is resized or shown;
// follows `watched` to a new parent.
class AncestorWatch : public QObject {
public:
    AncestorWatch(QWidget* watched, std::function<void()> changed);
    ~AncestorWatch() override;

protected:
    bool eventFilter(QObject* object, QEvent* e) override;

private:
    void rewatch();
    void unwatch();

    QWidget* m_widget;
    std::function<void()> m_changed;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace ovra::ui
