#include "core/widgets/ink.h"

#include <cmath>

#include <QPainter>
#include <QWidget>

namespace ovra::ui {

namespace {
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
    if (m_area.isValid())
        m_owner->update(m_area);
    else
        m_owner->update();
}

void Ink::tick() {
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
    p.setClipPath(shape, Qt::IntersectClip);
    if (m_hovered && hover.isValid() && hover.alpha() > 0)
        p.fillPath(shape, hover);
    if (m_rippling && splash.isValid()) {
        const QRectF r = shape.boundingRect();
        const qreal maxRadius =
            std::max({std::hypot(m_origin.x() - r.left(), m_origin.y() - r.top()),
                      std::hypot(m_origin.x() - r.right(), m_origin.y() - r.top()),
                      std::hypot(m_origin.x() - r.left(), m_origin.y() - r.bottom()),
                      std::hypot(m_origin.x() - r.right(), m_origin.y() - r.bottom())});
        const qreal grow = std::min<qreal>(1.0, m_since.elapsed() / qreal(kGrowMs));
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

} // namespace ovra::ui
