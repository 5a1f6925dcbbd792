/*
 * Draws the hover tint and press ripple of a surface, and turns mouse and keyboard events into
 * taps. Ink holds the state and the clocks: setHovered, press, release and its timer only schedule
 * repaints, and the owner must call paint while painting itself for anything to show. TapArea
 * drives an Ink from the events it filters on its target, then runs the tap; clickOnEnter serves
 * buttons, which have their own click.
 */
#include "core/widgets/ink.h"

#include <cmath>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace ovra::ui {

namespace {
// Growth counts from the press and the fade from the release: held for 500 ms, a ripple is full at
// 280 and has faded by 720.
constexpr int kGrowMs = 280;
constexpr int kFadeMs = 220;
} // namespace

Ink::Ink(QWidget* owner)
    : QObject(owner)
    , m_owner(owner) {
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &Ink::tick);
}

void Ink::setHovered(bool on) {
    if (on == m_hovered)
        return;
    m_hovered = on;
    repaint();
}

// A new press restarts the ripple at once, even while the last one is still fading.
void Ink::press(const QPointF& at) {
    m_origin = at;
    m_pressed = true;
    m_rippling = true;
    m_released = false;
    m_since.start();
    m_timer.start();
    repaint();
}

void Ink::release() {
    if (!m_pressed)
        return;
    m_pressed = false;
    m_released = true;
    m_releasedSince.start();
    repaint();
}

bool Ink::active() const {
    return m_rippling;
}

void Ink::repaint() {
    // An area never set is invalid and means the whole owner.
    if (m_area.isValid())
        m_owner->update(m_area);
    else
        m_owner->update();
}

void Ink::tick() {
    // Both clocks must have run out, so a quick tap does not end before the growth time. The
    // repaint after the stop clears the last frame.
    if (m_released && m_releasedSince.elapsed() > kFadeMs &&
        (!m_since.isValid() || m_since.elapsed() > kGrowMs)) {
        m_rippling = false;
        m_released = false;
        m_timer.stop();
    }
    repaint();
}

void Ink::paint(QPainter& p, const QPainterPath& shape, const QColor& hover,
                const QColor& splash) const {
    if (!m_hovered && !m_rippling)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps the clip the caller may have set already.
    p.setClipPath(shape, Qt::IntersectClip);
    if (m_hovered && hover.isValid() && hover.alpha() > 0)
        p.fillPath(shape, hover);
    if (m_rippling && splash.isValid()) {
        const QRectF r = shape.boundingRect();
        // The distance to the farthest corner, so the full circle covers the shape: in a 100x40
        // shape pressed at (20, 10) that is the corner (100, 40), about 85 away.
        const qreal maxRadius =
            std::max({std::hypot(m_origin.x() - r.left(), m_origin.y() - r.top()),
                      std::hypot(m_origin.x() - r.right(), m_origin.y() - r.top()),
                      std::hypot(m_origin.x() - r.left(), m_origin.y() - r.bottom()),
                      std::hypot(m_origin.x() - r.right(), m_origin.y() - r.bottom())});
        const qreal grow = std::min<qreal>(1.0, m_since.elapsed() / qreal(kGrowMs));
        // Fast at first, then slowing: half way through the time, the ripple has 0.75 of its
        // radius.
        const qreal eased = 1 - (1 - grow) * (1 - grow);
        qreal opacity = 1;
        if (m_released)
            opacity = std::max<qreal>(0, 1 - m_releasedSince.elapsed() / qreal(kFadeMs));
        QColor c = splash;
        c.setAlphaF(splash.alphaF() * opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const qreal radius = std::max<qreal>(8, maxRadius * eased);
        p.drawEllipse(m_origin, radius, radius);
    }
    p.restore();
}

TapArea::TapArea(QWidget* target, Ink* ink, std::function<void()> onTap)
    : QObject(target)
    , m_target(target)
    , m_ink(ink)
    , m_onTap(std::move(onTap)) {
    // Without this attribute Qt sends the target no HoverEnter or HoverLeave.
    target->setAttribute(Qt::WA_Hover);
    target->setCursor(Qt::PointingHandCursor);
    target->setFocusPolicy(Qt::StrongFocus);
    target->installEventFilter(this);
}

bool TapArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::HoverEnter:
        m_ink->setHovered(true);
        break;
    case QEvent::HoverLeave:
        // The tint also marks keyboard focus, so it stays when the pointer leaves a target reached
        // by Tab.
        m_ink->setHovered(m_keyboardFocus);
        break;
    case QEvent::FocusIn: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        if (m_keyboardFocus)
            m_ink->setHovered(true);
        break;
    }
    case QEvent::FocusOut:
        m_keyboardFocus = false;
        // Losing the focus drops the tint unless the pointer is still over the target.
        m_ink->setHovered(m_target->underMouse());
        break;
    case QEvent::KeyPress: {
        // Only its own keys: Enter in a field inside the area is the field's.
        auto* e = static_cast<QKeyEvent*>(event);
        const bool activates =
            e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (!activates || e->modifiers() != Qt::NoModifier || !m_target->hasFocus())
            return false;
        // A held key taps once; its repeats are taken without effect.
        if (!e->isAutoRepeat()) {
            // The tap may remove the widget: run a copy and touch nothing after.
            const std::function<void()> tap = m_onTap;
            tap();
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        m_pressed = true;
        m_ink->press(m_target->mapFromGlobal(e->globalPosition()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // A release with no press taken here goes on to the target.
        if (!m_pressed)
            return false;
        // The state and the ripple are settled before the tap, after which this object may be
        // gone. Released outside, the ripple fades and no tap runs.
        m_pressed = false;
        m_ink->release();
        auto* e = static_cast<QMouseEvent*>(event);
        if (m_target->rect().contains(m_target->mapFromGlobal(e->globalPosition()).toPoint())) {
            // The tap may remove the widget: run a copy and touch nothing after.
            const std::function<void()> tap = m_onTap;
            tap();
        }
        return true;
    }
    default:
        break;
    }
    return false;
}

bool clickOnEnter(QAbstractButton* button, QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that one is let through.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!enter || !plain)
        return false;
    // Repeats and a disabled button click nothing, yet the key still counts as taken.
    if (!e->isAutoRepeat() && button->isEnabled())
        button->click();
    return true;
}

} // namespace ovra::ui
