#include "core/theme/app_context.h"

#include <limits>

#include <QApplication>
#include <QPointer>

namespace ovra::ui {

namespace {

const char* const kLayoutProperty = "_ovra_layout";

int index(Brightness b, bool compact) {
    return (b == Brightness::dark ? 2 : 0) + (compact ? 1 : 0);
}

} // namespace

QEvent::Type ThemeEvent::type() {
    static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

ThemeController& ThemeController::instance() {
    static QPointer<ThemeController> controller;
    if (!controller) {
        Q_ASSERT(qApp);
        controller = new ThemeController(qApp);
    }
    return *controller;
}

ThemeController::ThemeController(QObject* parent)
    : QObject(parent) {
    for (Brightness b : {Brightness::light, Brightness::dark})
        for (bool compact : {false, true})
            m_themes[index(b, compact)] = buildTheme(b, compact);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        // A window already on screen before the first read of the theme.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowType() == Qt::Window)
                m_shownWindow = top;
        QApplication::setPalette(m_themes[index(m_brightness, false)].palette());
        // Qt's own widgets (menus, scroll areas, line edits) set their text in Inter too.
        QApplication::setFont(m_themes[index(m_brightness, false)].text.bodyMedium.font());
    }
}

void ThemeController::setBrightness(Brightness b) {
    if (b == m_brightness)
        return;
    m_brightness = b;
    QApplication::setPalette(m_themes[index(b, false)].palette());
    // A window may close while another is re-styled (a popup, a sheet's window).
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows.append(w);
    for (const QPointer<QWidget>& w : windows)
        restyle(w);
    Q_EMIT brightnessChanged(b);
}

const AppTheme& ThemeController::theme(Brightness b, bool compact) const {
    return m_themes[index(b, compact)];
}

const AppTheme& ThemeController::themeFor(const QWidget* w) const {
    return theme(m_brightness, layoutOf(w) == LayoutSize::compact);
}

const QWidget* ThemeController::layoutWindow(const QWidget* w) {
    if (!w)
        return nullptr;
    const QWidget* win = w->window();
    // A popup or tooltip is laid out in the class of the window it belongs to.
    while (win &&
           (win->windowType() == Qt::Popup || win->windowType() == Qt::ToolTip ||
            win->windowType() == Qt::Tool) &&
           win->parentWidget())
        win = win->parentWidget()->window();
    // A page being built before it joins the shown window (a route's screen) has no size of
    // its own yet: it is laid out in the class of that window, not as a narrow one, since
    // joining a window of the same class restyles nothing.
    if (win && win->isWindow() && !win->isVisible() && !win->testAttribute(Qt::WA_Resized)) {
        const QWidget* shown = instance().m_shownWindow;
        if (shown && shown != win && shown->isVisible())
            return shown;
    }
    return win;
}

LayoutSize ThemeController::layoutOf(const QWidget* w) {
    const QWidget* win = layoutWindow(w);
    return layoutSizeFor(win ? qreal(win->width()) : std::numeric_limits<qreal>::quiet_NaN());
}

void ThemeController::restyle(QWidget* root) {
    if (!root)
        return;
    // A widget that rebuilds on the event may delete others of the list (its old page): the
    // walk holds guarded pointers and passes over those gone.
    const QPointer<QWidget> guardedRoot(root);
    const QList<QWidget*> found = root->findChildren<QWidget*>();
    QList<QPointer<QWidget>> children;
    children.reserve(found.size());
    for (QWidget* w : found)
        children.append(w);
    ThemeEvent ev;
    QCoreApplication::sendEvent(root, &ev);
    for (const QPointer<QWidget>& w : children) {
        if (!guardedRoot)
            return;
        if (!w)
            continue;
        ThemeEvent e;
        QCoreApplication::sendEvent(w, &e);
    }
}

bool ThemeController::eventFilter(QObject* watched, QEvent* event) {
    // A widget built away from its window (a page made before it joins the shown one) may
    // have been styled, in part, in the class of another window, and its parts each in their
    // own (a part resized while alone has a width of its own): once it joins a shown window,
    // all below it is styled again where what it sees changed, whatever the order of
    // building, showing and joining. Widgets inside need nothing of their own for it. (Qt
    // tells no ParentAboutToChange here: what the widget saw before is not known.)
    if (event->type() == QEvent::ParentChange && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const QWidget* now = layoutWindow(w);
        if (now && now != w && now->isVisible())
            restyle(w);
    }
    // The window most recently shown, for the pages built before they join it: kept here
    // rather than searched for among all widgets at each read of the theme.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->windowType() == Qt::Window)
            m_shownWindow = w;
    }
    if (event->type() == QEvent::Resize && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow()) {
            const int now = static_cast<int>(layoutSizeFor(w->width()));
            const QVariant before = w->property(kLayoutProperty);
            if (!before.isValid() || before.toInt() != now) {
                w->setProperty(kLayoutProperty, now);
                // Also at the first sighting: widgets may have been styled before the window
                // took its size (built, then resized while hidden).
                restyle(w);
                if (before.isValid())
                    Q_EMIT layoutChanged(w, static_cast<LayoutSize>(now));
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

AppContext::AppContext(const QWidget* widget)
    : m_theme(&ThemeController::instance().themeFor(widget))
    , m_layout(ThemeController::layoutOf(widget)) {}

int AppContext::key() const {
    return (m_theme->brightness == Brightness::dark ? 3 : 0) + static_cast<int>(m_layout);
}

} // namespace ovra::ui
