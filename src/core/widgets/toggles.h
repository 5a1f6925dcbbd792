#pragma once

#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace ovra::ui {

// The theme's check box: an 18 px box of radius 4, outlined `borderStrong`, filled `brand`
// with a white tick when checked; an optional label at its right.
class CheckBox : public InkButton<> {
    Q_OBJECT
public:
    explicit CheckBox(const QString& label = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    QPointF rippleOrigin(const QPointF& pos) const override;
};

// The theme's switch: a white thumb on a `brand` track when on, on a `borderStrong` track
// when off (a `surfaceMuted` one vanished on light surfaces), without outline; the thumb
// slides over 150 ms. Reached by the keyboard it shows the focus ring.
class Switch : public Themed<QAbstractButton> {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QColor trackColor() const;
    // The focus ring shows (focus reached by Tab).
    bool showsFocus() const { return m_keyboardFocus && hasFocus(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QVariantAnimation m_anim;
    qreal m_pos = 0; // 0 off … 1 on
    bool m_keyboardFocus = false;
};

} // namespace ovra::ui
