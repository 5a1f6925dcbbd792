/*
 * Works out what part of a widget's surroundings is in view, which controls Tab reaches inside it,
 * and when that view may have changed. seenRect walks up the parents afresh at each call and
 * stores nothing; AncestorWatch keeps event filters on the same chain, so its callback is the
 * moment to ask again.
 */
#include "core/widgets/in_view.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QWidget>

namespace ovra::ui {

QRect seenRect(const QWidget* w) {
    constexpr int far = 1 << 24;
    // Starts as good as unbounded and is cut down by each intersection; the bounds stay far enough
    // from the limits of int for the sums on its edges.
    QRect view(-far, -far, 2 * far, 2 * far);
    // In scrolls, what their viewports show, even when the widget starts below them; a table
    // scrolled sideways inside a page is seen through both.
    bool scrolled = false;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p))
            if (const QWidget* port = area->viewport(); port->isAncestorOf(w)) {
                // The viewport's corner as the widget sees it: a widget scrolled up by 300 gets a
                // top of 300.
                view &= QRect(w->mapFrom(port, QPoint()), port->size());
                scrolled = true;
            }
        if (p->isWindow())
            break;
    }
    if (scrolled)
        return view;
    QPoint offset;
    const QWidget* at = w;
    while (!at->isWindow() && at->parentWidget()) {
        // `offset` is the widget's place inside `at`: at (10, 20) in a 200x100 parent, the parent
        // covers (-10, -20) sized 200x100.
        offset += at->pos();
        at = at->parentWidget();
        view &= QRect(-offset, at->size());
    }
    return view;
}

QList<QWidget*> tabStopsOf(QWidget* w) {
    QList<QWidget*> out;
    if (!w)
        return out;
    const auto reached = [w](QWidget* c) {
        // Visibility is asked relative to `w`, so a piece not shown yet still reports its
        // controls.
        return (c->focusPolicy() & Qt::TabFocus) && c->isEnabled() && (c == w || c->isVisibleTo(w));
    };
    if (reached(w))
        out.append(w);
    for (QWidget* c : w->findChildren<QWidget*>())
        if (reached(c))
            out.append(c);
    return out;
}

AncestorWatch::AncestorWatch(QWidget* watched, std::function<void()> changed)
    : QObject(watched)
    , m_widget(watched)
    , m_changed(std::move(changed)) {
    watched->installEventFilter(this);
    rewatch();
}

AncestorWatch::~AncestorWatch() {
    unwatch();
}

void AncestorWatch::unwatch() {
    // A widget above may have been destroyed since it was watched; its pointer is then null.
    for (const QPointer<QWidget>& w : m_watched)
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
}

void AncestorWatch::rewatch() {
    unwatch();
    for (QWidget* w = m_widget->parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w->isWindow())
            break;
    }
}

bool AncestorWatch::eventFilter(QObject* object, QEvent* e) {
    const bool own = object == m_widget;
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (!own)
            m_changed();
        break;
    case QEvent::Show:
        // Built apart, the widget may have been put in its place since it last looked up.
        if (own)
            rewatch();
        m_changed();
        break;
    case QEvent::ParentChange:
        // For a widget above, the lookup waits for the event loop, since it removes the filter
        // from the very object whose event is being delivered.
        if (own)
            rewatch();
        else
            QMetaObject::invokeMethod(
                this, [this] { rewatch(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

} // namespace ovra::ui
