#include "core/widgets/overlay_host.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"

#include <cmath>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ovra::ui {

namespace {

constexpr qreal kDialogInset = 24;
constexpr qreal kDialogMaxHeight = 0.90;
constexpr qreal kSheetMaxHeight = 0.94;
constexpr int kScrimAlpha = 0x8A;
constexpr qreal kToastSide = 15;
constexpr qreal kToastBottom = 10;
constexpr qreal kToastPadH = 16;
constexpr qreal kToastPadV = 14;
constexpr qreal kToastIcon = 20;
constexpr qreal kToastGap = 12;
constexpr qreal kToastMinHeight = 48;

// Whether the agent's last press was a key rather than a click or a touch.
class LastInput : public QObject {
public:
    using QObject::QObject;
    bool key = false;
    bool tab = false; // the key was Tab or Shift+Tab

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress: {
            key = true;
            const int code = static_cast<QKeyEvent*>(e)->key();
            tab = code == Qt::Key_Tab || code == Qt::Key_Backtab;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            key = false;
            tab = false;
            break;
        default:
            break;
        }
        return false;
    }
};

// Made once for the application, which owns it.
LastInput* lastInput() {
    static QPointer<LastInput> watch;
    if (!watch) {
        watch = new LastInput(qApp);
        qApp->installEventFilter(watch);
    }
    return watch;
}

// Takes the mouse presses that come while it is shown, and does nothing with them.
class ClickShield : public QWidget {
public:
    explicit ClickShield(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("ovraClickShield"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
};

// When the last mouse press came, and in which window: a sheet opened there within a double
// click's time of it may be under the second click of that double click.
class PressClock : public QObject {
public:
    static PressClock& instance() {
        static auto* clock = new PressClock(qApp);
        return *clock;
    }
    // Milliseconds since the last press in `window`, or -1 when the last press was elsewhere.
    qint64 sinceLastPress(const QWidget* window) const {
        return m_last.isValid() && m_window == window ? m_last.elapsed() : -1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                m_window = ThemeController::layoutWindow(w);
                m_last.start();
            }
        return false;
    }

private:
    explicit PressClock(QObject* app)
        : QObject(app) {
        app->installEventFilter(this);
    }
    QElapsedTimer m_last;
    QPointer<const QWidget> m_window;
};

void resumeLater(const std::shared_ptr<SheetState>& state) {
    QTimer::singleShot(0, qApp, [state] {
        if (auto h = std::exchange(state->waiter, nullptr))
            h.resume();
    });
}

} // namespace

// ---------------------------------------------------------------------------------------
// Frame

SheetFrame::SheetFrame(bool bottomSheet, QWidget* parent)
    : ThemedWidget(parent)
    , m_bottom(bottomSheet) {}

void SheetFrame::paintEvent(QPaintEvent*) {
    if (m_bare)
        return;
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const qreal radius = m_bottom ? metrics::sheetRadius : metrics::dialogRadius;
    QPainterPath path;
    if (m_bottom) {
        // Top corners rounded, bottom corners square.
        path.addRoundedRect(r.adjusted(0, 0, 0, radius), radius, radius);
        path = path.intersected([&] {
            QPainterPath clip;
            clip.addRect(r);
            return clip;
        }());
    } else {
        path.addRoundedRect(r, radius, radius);
    }
    p.fillPath(path, ctx.colors().surface);
}

bool SheetFrame::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest)
        if (auto* route = qobject_cast<SheetRoute*>(parentWidget()))
            route->relayout();
    return ThemedWidget::event(e);
}

void SheetFrame::mousePressEvent(QMouseEvent* e) {
    // Presses that no control took: the start of a drag on a bottom sheet.
    e->accept();
    if (!m_bottom || e->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_pressAt = e->globalPosition();
    m_pressTime.start();
}

void SheetFrame::mouseMoveEvent(QMouseEvent* e) {
    if (!m_dragging)
        return;
    if (auto* route = qobject_cast<SheetRoute*>(parentWidget()))
        route->dragBy(e->globalPosition().y() - m_pressAt.y());
}

void SheetFrame::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_dragging)
        return;
    m_dragging = false;
    const qreal dy = e->globalPosition().y() - m_pressAt.y();
    const qreal secs = std::max<qreal>(0.001, m_pressTime.elapsed() / 1000.0);
    if (auto* route = qobject_cast<SheetRoute*>(parentWidget()))
        route->endDrag(dy / secs);
}

// ---------------------------------------------------------------------------------------
// Route

SheetRoute::SheetRoute(OverlayHost* host, QWidget* content, bool bottomSheet, qreal maxWidth,
                       bool fullPage)
    : ThemedWidget(host)
    , m_host(host)
    , m_frame(new SheetFrame(bottomSheet && !fullPage, this))
    , m_content(content)
    , m_bottom(bottomSheet && !fullPage)
    , m_fullPage(fullPage)
    , m_maxWidth(maxWidth)
    , m_state(std::make_shared<SheetState>())
    , m_focusBefore(QApplication::focusWidget()) {
    setFocusPolicy(Qt::StrongFocus);
    if (m_content) {
        m_content->setParent(m_frame);
        m_content->show();
    }
    m_appear.setStartValue(0.0);
    m_appear.setEndValue(1.0);
    m_appear.setDuration(fullPage ? 160 : m_bottom ? 220 : 150);
    if (fullPage) {
        m_frame->setBare(true);
        // The page fades in; the effect goes once it is fully shown.
        auto* fade = new QGraphicsOpacityEffect(m_frame);
        fade->setOpacity(0);
        m_frame->setGraphicsEffect(fade);
        connect(&m_appear, &QVariantAnimation::finished, m_frame,
                [this] { m_frame->setGraphicsEffect(nullptr); });
    }
    m_appear.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_appear, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_frame->graphicsEffect()))
            fade->setOpacity(m_progress);
        relayout();
        update();
    });
    m_appear.start();
    if (bottomSheet)
        connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
                &SheetRoute::relayout);
}

SheetRoute::~SheetRoute() {
    if (!m_state->done) {
        // Taken away with its window: the caller gets no value rather than waiting forever.
        m_state->done = true;
        m_state->result.reset();
        resumeLater(m_state);
    }
}

int SheetRoute::keyboardInset() const {
    // The part of the window an on-screen keyboard covers, if any.
    const QRectF kb = QGuiApplication::inputMethod()->keyboardRectangle();
    if (!m_bottom || kb.isEmpty())
        return 0;
    const int top = mapFromGlobal(kb.topLeft().toPoint()).y();
    return std::clamp(height() - top, 0, height());
}

QRect SheetRoute::targetFrameGeometry() const {
    const qreal W = width();
    const qreal H = height();
    if (m_fullPage)
        return rect();
    if (m_bottom) {
        // Lifted by the keyboard so fields stay visible, still at most 94 % of the window.
        const int needed = heightAt(m_content, int(W)) + keyboardInset();
        const int h = int(std::min(qreal(needed), std::floor(H * kSheetMaxHeight)));
        return QRect(0, int(H) - h, int(W), h);
    }
    const qreal w = std::max<qreal>(0, std::min(m_maxWidth, W - 2 * kDialogInset));
    const qreal maxH =
        std::max<qreal>(0, std::min(std::floor(H * kDialogMaxHeight), H - 2 * kDialogInset));
    const qreal h = std::min(qreal(heightAt(m_content, int(w))), maxH);
    return QRect(int((W - w) / 2), int((H - h) / 2), int(w), int(h));
}

void SheetRoute::relayout() {
    QRect g = targetFrameGeometry();
    // A full page fades in place; a sheet slides up, a dialog rises by 12.
    if (m_bottom)
        g.translate(0, int((1 - m_progress) * g.height() + m_drag));
    else if (!m_fullPage)
        g.translate(0, int((1 - m_progress) * 12));
    if (m_frame->geometry() != g)
        m_frame->setGeometry(g);
    const QRect inner = m_frame->rect().adjusted(0, 0, 0, -keyboardInset());
    if (m_content && m_content->geometry() != inner)
        m_content->setGeometry(inner);
}

void SheetRoute::resizeEvent(QResizeEvent*) {
    relayout();
}

void SheetRoute::paintEvent(QPaintEvent*) {
    if (m_fullPage)
        return;
    QPainter p(this);
    qreal fade = m_progress;
    if (m_bottom && m_drag > 0 && m_frame->height() > 0)
        fade *= std::max<qreal>(0, 1 - m_drag / m_frame->height());
    p.fillRect(rect(), QColor(0, 0, 0, int(kScrimAlpha * fade)));
}

void SheetRoute::mousePressEvent(QMouseEvent* e) {
    m_pressOutside = !m_frame->geometry().contains(e->position().toPoint());
    e->accept();
}

void SheetRoute::mouseReleaseEvent(QMouseEvent* e) {
    const bool outside = !m_frame->geometry().contains(e->position().toPoint());
    if (m_pressOutside && outside && e->button() == Qt::LeftButton)
        dismiss(); // a tap outside dismisses
    m_pressOutside = false;
}

void SheetRoute::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    e->accept(); // keys never reach the page beneath
}

void SheetRoute::dragBy(qreal dy) {
    m_drag = std::max<qreal>(0, dy);
    relayout();
    update();
}

void SheetRoute::endDrag(qreal velocity) {
    const qreal h = std::max(1, m_frame->height());
    if (m_dismissible && (m_drag > h * 0.3 || (m_drag > 8 && velocity > 700))) {
        finish(std::nullopt);
        return;
    }
    m_drag = 0;
    relayout();
    update();
}

void SheetRoute::setDismissible(bool on) {
    m_dismissible = on;
}

void SheetRoute::dismiss() {
    if (m_dismissible)
        finish(std::nullopt);
}

void SheetRoute::finish(std::optional<std::any> value) {
    if (m_state->done)
        return;
    m_state->done = true;
    m_state->result = std::move(value);
    hide();
    m_host->routeClosed(this);
    if (m_focusBefore && !OverlayHost::isCovered(m_focusBefore))
        m_focusBefore->setFocus(OverlayHost::movedFocusReason(m_focusBefore));
    deleteLater();
    resumeLater(m_state);
    Q_EMIT m_host->sheetClosed();
}

// ---------------------------------------------------------------------------------------
// Snack bar

SnackBar::SnackBar(const QString& message, ToastTone tone, QWidget* parent)
    : ThemedWidget(parent)
    , m_label(new RichLabel(message, TextLook(TextRole::bodyMedium).weight(500), this))
    , m_tone(tone) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade.setDuration(150);
    connect(&m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOpacity(v.toReal()); });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_leaving)
            deleteLater();
    });
    m_life.setSingleShot(true);
    m_life.setInterval(OverlayHost::kToastMs);
    connect(&m_life, &QTimer::timeout, this, &SnackBar::leave);
    m_life.start();
    setOpacity(0);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.start();
}

QString SnackBar::message() const {
    return m_label->text();
}

void SnackBar::setOpacity(qreal o) {
    m_opacity = o;
    QColor white(Qt::white);
    white.setAlphaF(o);
    m_label->setLook(TextLook(TextRole::bodyMedium).weight(500).color(white));
    update();
}

void SnackBar::leave() {
    if (m_leaving)
        return;
    m_leaving = true;
    m_life.stop();
    m_fade.stop();
    m_fade.setStartValue(m_opacity);
    m_fade.setEndValue(0.0);
    m_fade.start();
}

int SnackBar::heightFor(int width) const {
    const int labelW = int(width - 2 * kToastPadH - kToastIcon - kToastGap);
    const int text = std::max(int(kToastIcon), m_label->heightForWidth(std::max(1, labelW)));
    return std::max(int(kToastMinHeight), int(2 * kToastPadV) + text);
}

void SnackBar::resizeEvent(QResizeEvent*) {
    const int x = int(kToastPadH + kToastIcon + kToastGap);
    const int labelW = std::max(1, width() - x - int(kToastPadH));
    const int h = m_label->heightForWidth(labelW);
    m_label->setGeometry(x, (height() - h) / 2, labelW, h);
}

void SnackBar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppContext(this).theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = theme.snackBarBg;
    bg.setAlphaF(m_opacity);
    drawRoundedBox(p, QRectF(rect()), metrics::snackBarRadius, bg);
    QColor icon = fixed::toastSuccess();
    char16_t glyph = icons::successCheck;
    if (m_tone == ToastTone::error) {
        icon = fixed::toastError();
        glyph = icons::errorAlert;
    } else if (m_tone == ToastTone::neutral) {
        icon = fixed::toastNeutral();
        glyph = icons::info;
    }
    icon.setAlphaF(m_opacity);
    const int textH = m_label->height();
    const qreal iconTop = (height() - std::max<qreal>(kToastIcon, textH)) / 2;
    drawIcon(p, QRectF(kToastPadH, iconTop, kToastIcon, kToastIcon), glyph, kToastIcon, icon);
}

// ---------------------------------------------------------------------------------------
// Host

OverlayHost* OverlayHost::of(const QWidget* context, bool create) {
    auto* window = const_cast<QWidget*>(ThemeController::layoutWindow(context));
    if (!window)
        return nullptr;
    if (auto* existing = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return create ? new OverlayHost(window) : nullptr;
}

OverlayHost::OverlayHost(QWidget* window)
    : ThemedWidget(window)
    , m_window(window)
    , m_shield(new ClickShield(this)) {
    setObjectName(QStringLiteral("ovraOverlayHost"));
    setGeometry(window->rect());
    lastInput();
    m_shieldTime.setSingleShot(true);
    connect(&m_shieldTime, &QTimer::timeout, this, [this] {
        m_shield->hide();
        updateInteractivity();
    });
    m_keyShieldTime.setSingleShot(true);
    connect(&m_keyShieldTime, &QTimer::timeout, this, [this] { qApp->removeEventFilter(this); });
    window->installEventFilter(this);
    PressClock::instance();
    updateInteractivity();
    connect(qApp, &QApplication::focusChanged, this, &OverlayHost::focusChanged);
    show();
    raise();
}

OverlayHost::~OverlayHost() {
    // The open sheets are children, deleted after the members are gone; deleting a focused one
    // moves the focus, and nothing may call back into this half-destroyed host then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    qApp->removeEventFilter(this);
    m_window->removeEventFilter(this);
    const QList<QPointer<SheetRoute>> open = std::exchange(m_routes, {});
    for (const QPointer<SheetRoute>& route : open)
        delete route.data();
}

SheetRoute* OverlayHost::open(QWidget* content, qreal maxWidth) {
    const bool bottom = AppContext(m_window).compact();
    return push(new SheetRoute(this, content, bottom, maxWidth));
}

SheetRoute* OverlayHost::openPage(QWidget* content) {
    return push(new SheetRoute(this, content, false, 0, true));
}

SheetRoute* OverlayHost::push(SheetRoute* route) {
    // A sheet opened by a click (or by the answer to the call a click started): the second
    // click of a double click falls on it, on its backdrop or a button of it, and is not for
    // it. The same for a sheet opened by the click that closed another one.
    const qint64 since = PressClock::instance().sinceLastPress(m_window);
    const int interval = QApplication::doubleClickInterval();
    if (since >= 0 && since < interval)
        shieldClicks(int(interval - since));
    m_routes.append(route);
    route->setGeometry(rect());
    updateInteractivity();
    route->show();
    route->raise();
    if (isShielding())
        m_shield->raise();
    if (m_toast) {
        m_toast->raise();
        placeToast();
    }
    raise();
    route->relayout();
    route->setFocus(Qt::PopupFocusReason);
    return route;
}

QList<SheetRoute*> OverlayHost::routes() const {
    QList<SheetRoute*> out;
    for (const auto& r : m_routes)
        if (r && !r->isClosed())
            out.append(r);
    return out;
}

void OverlayHost::closeAll() {
    QList<SheetRoute*> open = routes();
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        (*it)->finish(std::nullopt);
}

SheetRoute* OverlayHost::topRoute() const {
    const QList<SheetRoute*> all = routes();
    return all.isEmpty() ? nullptr : all.last();
}

bool OverlayHost::isCovered(const QWidget* w) {
    if (!w)
        return false;
    OverlayHost* host = of(w, false);
    if (!host)
        return false;
    SheetRoute* top = host->topRoute();
    if (!top)
        return false;
    return !(top == w || top->isAncestorOf(w));
}

void OverlayHost::routeClosed(SheetRoute* route) {
    m_routes.removeAll(route);
    m_routes.removeAll(nullptr);
    shieldClicks(QApplication::doubleClickInterval());
    // A sheet that closes at the end of what it was waiting for (a recording, an opening) has
    // an agent who may have pressed Enter again meanwhile; one closed by the key that chose in
    // it (a row) leaves the next key to the page.
    if (route && !route->isDismissible())
        shieldKeys(QApplication::doubleClickInterval());
    updateInteractivity();
    placeToast();
}

void OverlayHost::shieldClicks(int ms) {
    // A sheet closed by the first click of a double click: the second one arrives within the
    // double-click interval, on the page or the sheet beneath.
    m_shield->setGeometry(rect());
    m_shield->show();
    m_shield->raise();
    if (!m_shieldTime.isActive() || m_shieldTime.remainingTime() < ms)
        m_shieldTime.start(ms);
}

Qt::FocusReason OverlayHost::movedFocusReason(const QWidget* to) {
    const bool text = to && to->testAttribute(Qt::WA_InputMethodEnabled);
    return lastInput()->key && !text ? Qt::TabFocusReason : Qt::OtherFocusReason;
}

bool OverlayHost::lastInputWasTab() {
    return lastInput()->tab;
}

bool OverlayHost::isShielding() const {
    return m_shieldTime.isActive();
}

void OverlayHost::shieldKeys(int ms) {
    // The focus went back to what opened the sheet (a button): the second Enter of an "Enter
    // twice" that closed it would open it again.
    if (!m_keyShieldTime.isActive())
        qApp->installEventFilter(this);
    m_keyShieldTime.start(ms);
}

bool OverlayHost::shieldsKey(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_keyShieldTime.isActive())
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != m_window && !m_window->isAncestorOf(w)))
        return false;
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<const SheetRoute*>(p))
            return false; // a sheet opened since has its keys
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
        // Another key (Tab, an arrow): the agent is moving on, not pressing twice.
        m_keyShieldTime.stop();
        qApp->removeEventFilter(this);
        return false;
    }
    // A text field keeps its keys (a scan's Enter into the page's field).
    const QWidget* focus = QApplication::focusWidget();
    return !(focus && focus->testAttribute(Qt::WA_InputMethodEnabled));
}

void OverlayHost::updateInteractivity() {
    // Without an open sheet the layer lets every click through to the page.
    setAttribute(Qt::WA_TransparentForMouseEvents, routes().isEmpty() && !isShielding());
}

SnackBar* OverlayHost::showToast(const QString& message, ToastTone tone) {
    if (m_toast)
        m_toast->leave(); // leaves at once, with its fade
    auto* bar = new SnackBar(message, tone, this);
    m_toast = bar;
    placeToast();
    bar->show();
    bar->raise();
    raise();
    return bar;
}

void OverlayHost::setToastInset(int bottom) {
    m_toastInset = std::max(0, bottom);
    placeToast();
}

void OverlayHost::keepToastsAbove(QWidget* bar) {
    m_toastFloors.removeAll(nullptr);
    if (bar && !m_toastFloors.contains(bar))
        m_toastFloors.append(bar);
    placeToast();
}

void OverlayHost::placeToast() {
    if (!m_toast)
        return;
    const AppTheme& theme = AppContext(m_window).theme();
    const qreal W = width();
    qreal w = W - 2 * kToastSide;
    if (theme.snackBarWidth)
        w = std::min(*theme.snackBarWidth, w);
    w = std::max<qreal>(0, w);
    const int h = m_toast->heightFor(int(w));
    const int room = h + int(2 * kToastBottom);
    int bottom = int(height() - kToastBottom - m_toastInset);
    SheetRoute* sheet = topRoute();
    if (sheet && !sheet->isFullPage()) {
        // An open sheet covers the page and its bars: the toast keeps clear of the sheet,
        // beneath it or above it where there is room, else at the window's top over the
        // sheet's title rather than over what it shows (a ticket's QR) or its buttons.
        const QRect frame = sheet->targetFrameGeometry();
        if (height() - frame.bottom() - 1 >= room)
            bottom = int(height() - kToastBottom);
        else if (frame.top() >= room)
            bottom = int(frame.top() - kToastBottom);
        else
            bottom = int(kToastBottom) + h;
    } else {
        // A page's bar (its main button) stays clear, unless a page over the window hides it.
        for (const QPointer<QWidget>& bar : std::as_const(m_toastFloors))
            if (bar && bar->window() == m_window && bar->isVisibleTo(m_window) && !isCovered(bar))
                bottom =
                    std::min(bottom, int(bar->mapTo(m_window, QPoint(0, 0)).y() - kToastBottom));
    }
    m_toast->setGeometry(int((W - w) / 2), bottom - h, int(w), h);
}

void OverlayHost::resizeEvent(QResizeEvent*) {
    for (SheetRoute* r : routes())
        r->setGeometry(rect());
    m_shield->setGeometry(rect());
    placeToast();
}

void OverlayHost::themeChanged() {
    placeToast();
}

void OverlayHost::keepOnTop() {
    QTimer::singleShot(0, this, [this] { raise(); });
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (shieldsKey(watched, event))
        return true;
    if (watched == m_window) {
        if (event->type() == QEvent::Resize) {
            setGeometry(m_window->rect());
            placeToast();
        } else if (event->type() == QEvent::ChildAdded) {
            // A page added later (a new screen) must not cover the overlays.
            keepOnTop();
        }
    }
    return ThemedWidget::eventFilter(watched, event);
}

void OverlayHost::focusChanged(QWidget*, QWidget* now) {
    SheetRoute* top = topRoute();
    if (!top || !now || now->window() != m_window)
        return;
    if (now == top || top->isAncestorOf(now))
        return;
    // Keyboard focus stays inside the open sheet.
    top->setFocus(Qt::OtherFocusReason);
}

} // namespace ovra::ui
