#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QTimer>

class QPainter;
class QWidget;

namespace ovra::ui {

// Press feedback of a tappable surface: a hover tint and an ink ripple that grows from the
// press point and fades once released, clipped to the surface's shape.
class Ink : public QObject {
    Q_OBJECT
public:
    explicit Ink(QWidget* owner);

    void setHovered(bool on);
    bool hovered() const { return m_hovered; }
    void press(const QPointF& at);
    void release();
    bool pressed() const { return m_pressed; }
    // True while a ripple is still on screen.
    bool active() const;

    // Limits the repaints of the animation to part of the owner (a row of a long table).
    void setArea(const QRect& area) { m_area = area; }

    // Paints the hover tint (when given) and the ripple inside `shape`.
    void paint(QPainter& p, const QPainterPath& shape, const QColor& hover,
               const QColor& splash) const;

private:
    void tick();
    void repaint();
    QWidget* m_owner;
    QRect m_area;
    QTimer m_timer;
    QElapsedTimer m_since;
    QElapsedTimer m_releasedSince;
    QPointF m_origin;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_rippling = false;
    bool m_released = false;
};

} // namespace ovra::ui
