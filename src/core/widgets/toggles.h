#pragma once

#include "core/theme/app_context.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace ovra::ui {

class Ink;

// The theme's check box: an 18 px box of radius 4, outlined `borderStrong`, filled `brand`
// with a white tick when checked; an optional label at its right.
class CheckBox : public Themed<QAbstractButton> {
    Q_OBJECT
public:
    explicit CheckBox(const QString& label = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Ink* m_ink;
};

// The theme's switch: a white thumb on a `brand` track when on, on a `surfaceMuted` track
// when off, without outline; the thumb slides over 150 ms.
class Switch : public Themed<QAbstractButton> {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QColor trackColor() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QVariantAnimation m_anim;
    qreal m_pos = 0; // 0 off … 1 on
};

} // namespace ovra::ui
