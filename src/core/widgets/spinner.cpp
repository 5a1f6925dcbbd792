/*
 * Two progress indicators repaint themselves on a 16 ms timer and work out each frame from elapsed
 * time, not from a count of ticks, so a late tick skips ahead without slowing the motion. Show and
 * hide events start and stop the timers while the clocks run on from construction. The linear bar
 * also stops its timer while it has a definite value.
 */
#include "core/widgets/spinner.h"

#include <cmath>

#include <QPainter>

namespace ovra::ui {

Spinner::Spinner(qreal size, qreal stroke, QWidget* parent)
    : ThemedWidget(parent)
    , m_size(size)
    , m_stroke(stroke) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void Spinner::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void Spinner::setDiameter(qreal size) {
    m_size = size;
    updateGeometry();
    update();
}

QSize Spinner::sizeHint() const {
    const int s = int(std::ceil(m_size));
    return QSize(s, s);
}

void Spinner::showEvent(QShowEvent*) {
    m_timer.start();
}
void Spinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : AppContext(this).colors().brand;
    const qreal side = std::min<qreal>({m_size, qreal(width()), qreal(height())});
    // The pen is centred on the path, so the box is inset by half a stroke to keep the arc inside
    // the widget: size 24 with stroke 2.5 gives a box of 21.5 starting at 1.25.
    const QRectF box((width() - side) / 2 + m_stroke / 2, (height() - side) / 2 + m_stroke / 2,
                     side - m_stroke, side - m_stroke);
    const qreal t = m_clock.elapsed() / 1000.0;
    // The arc turns steadily while its length breathes between a tenth and three quarters.
    const qreal rotation = std::fmod(t * 300.0, 360.0);
    const qreal phase = (std::sin(t * 2 * M_PI / 1.4) + 1) / 2;
    // In degrees, from 36 to 270 and back every 1.4 seconds.
    const qreal sweep = 36 + phase * 234;
    QPen pen(color, m_stroke);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, and negative ones go clockwise.
    p.drawArc(box, int(-(rotation)*16), int(-sweep * 16));
}

LinearProgress::LinearProgress(QWidget* parent)
    : ThemedWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void LinearProgress::setValue(std::optional<qreal> value) {
    m_value = value;
    // A hidden bar is not started here; showEvent does it when the bar appears.
    if (m_value)
        m_timer.stop();
    else if (isVisible())
        m_timer.start();
    update();
}

QSize LinearProgress::sizeHint() const {
    return QSize(120, 4);
}

void LinearProgress::showEvent(QShowEvent*) {
    if (!m_value)
        m_timer.start();
}
void LinearProgress::hideEvent(QHideEvent*) {
    m_timer.stop();
}

void LinearProgress::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.fillRect(rect(), ctx.colors().surfaceMuted);
    if (m_value) {
        const qreal v = std::clamp<qreal>(*m_value, 0, 1);
        p.fillRect(QRectF(0, 0, width() * v, height()), ctx.colors().brand);
        return;
    }
    const qreal t = std::fmod(m_clock.elapsed() / 1600.0, 1.0);
    const qreal w = width() * 0.35;
    // The segment enters from beyond the left edge and leaves past the right one: at width 200 it
    // is 70 wide and x goes from -70 to 200, so the restart is not seen.
    const qreal x = -w + t * (width() + w);
    p.fillRect(QRectF(x, 0, w, height()), ctx.colors().brand);
}

} // namespace ovra::ui
