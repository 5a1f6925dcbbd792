#pragma once

#include "core/theme/app_context.h"

#include <functional>

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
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

// Enter does what a click does, as Space already does (a pick list's entry, a tile): true when
// `e` was that Enter, taken (the click may remove the button).
bool clickOnEnter(QAbstractButton* button, QKeyEvent* e);

// A button of the application whose hover and press feed an Ink; the subclass paints it.
template <class Base = QAbstractButton>
class InkButton : public Themed<Base> {
public:
    explicit InkButton(QWidget* parent = nullptr)
        : Themed<Base>(parent)
        , m_ink(new Ink(this)) {
        this->setAttribute(Qt::WA_Hover);
    }

    // Whether Tab brought the focus here and it is still here: the button then draws the
    // keyboard's ring. A click that gives the focus shows none.
    bool showsKeyboardFocus() const { return m_keyboardFocus && this->hasFocus(); }

protected:
    Ink* ink() const { return m_ink; }
    // Where the ripple of a press at `pos` starts.
    virtual QPointF rippleOrigin(const QPointF& pos) const { return pos; }
    // The keyboard reached the button otherwise than by Tab (Enter on it).
    void markKeyboardFocus() { m_keyboardFocus = true; }

    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::HoverEnter:
            m_ink->setHovered(this->isEnabled());
            break;
        case QEvent::HoverLeave:
            m_ink->setHovered(false);
            break;
        case QEvent::EnabledChange:
            if (!this->isEnabled())
                m_ink->setHovered(false);
            break;
        default:
            break;
        }
        return Themed<Base>::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_keyboardFocus = false;
        if (e->button() == Qt::LeftButton)
            m_ink->press(rippleOrigin(e->position()));
        Themed<Base>::mousePressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        m_keyboardFocus =
            e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
        this->update();
        Themed<Base>::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        m_keyboardFocus = false;
        this->update();
        Themed<Base>::focusOutEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        m_ink->release();
        Themed<Base>::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!clickOnEnter(this, e))
            Themed<Base>::keyPressEvent(e);
    }

private:
    Ink* m_ink;
    bool m_keyboardFocus = false;
};

// Makes a whole widget (a card, a row) one tappable area: hover and press feed its Ink and a
// press released inside runs `onTap`. Presses its controls do not take count as its own. It
// also takes the keyboard focus: reached by Tab it shows its hover tint, and Space or Enter
// while it has the focus runs `onTap`.
class TapArea : public QObject {
public:
    TapArea(QWidget* target, Ink* ink, std::function<void()> onTap);
    // Whether Tab brought the focus here and it is still here: the target then draws the
    // keyboard's ring.
    bool showsKeyboardFocus() const { return m_keyboardFocus && m_target->hasFocus(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_target;
    Ink* m_ink;
    std::function<void()> m_onTap;
    bool m_pressed = false;
    bool m_keyboardFocus = false;
};

} // namespace ovra::ui
