/*
 * Draws and sizes two on/off controls whose checked state, clicks and toggled signal come from
 * Qt's checkable button. The check box repaints on toggled and leaves the press ripple to its ink.
 * The switch animates m_pos between 0 and 1 on toggled, and paintEvent derives the track colour,
 * the thumb's size and its place from that one number. The focus and mouse handlers share
 * m_keyboardFocus, which decides whether the focus ring is drawn.
 */
#include "core/widgets/toggles.h"

#include "core/theme/paint.h"
#include "core/widgets/ink.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace ovra::ui {

namespace {
constexpr qreal kBox = 18;
constexpr qreal kTarget = 40;
constexpr qreal kLabelGap = 4;
constexpr qreal kTrackW = 52;
constexpr qreal kTrackH = 32;
constexpr qreal kRingRoom = 4;
} // namespace

CheckBox::CheckBox(const QString& label, QWidget* parent)
    : InkButton<>(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // update() is overloaded, so the version without arguments is picked out; paintEvent reads the
    // new state back with isChecked().
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

// Rounded up so that the label keeps its last fraction of a pixel: 61.3 px of text gives 40 + 4 +
// 61.3 = 105.3, hence 106.
QSize CheckBox::sizeHint() const {
    qreal w = kTarget;
    if (!text().isEmpty())
        w += kLabelGap + textWidth(text(), AppContext(this).text().bodyMedium);
    return QSize(int(std::ceil(w)), int(kTarget));
}

// The label toggles the box too, as the whole widget counts as the button.
bool CheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void CheckBox::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    const QRectF target(0, (height() - kTarget) / 2, kTarget, kTarget);
    QPainterPath halo;
    halo.addEllipse(target);
    ink()->paint(p, halo, c.surfaceMuted, c.surfaceMuted);
    const QRectF box(target.center().x() - kBox / 2, target.center().y() - kBox / 2, kBox, kBox);
    if (isChecked()) {
        drawRoundedBox(p, box, metrics::checkBoxRadius, c.brand);
        QPainterPath tick;
        // The tick's points are offsets within an 18 px box; they do not scale, so a change of
        // kBox needs new ones.
        tick.moveTo(box.left() + 4.2, box.top() + 9.2);
        tick.lineTo(box.left() + 7.6, box.top() + 12.4);
        tick.lineTo(box.left() + 13.8, box.top() + 5.8);
        QPen pen(Qt::white, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        drawRoundedBox(p, box, metrics::checkBoxRadius, c.surface, c.borderStrong, 2);
    }
    if (!text().isEmpty())
        drawTextLine(p, QRectF(kTarget + kLabelGap, 0, width() - kTarget - kLabelGap, height()),
                     text(), ctx.text().bodyMedium);
}

QPointF CheckBox::rippleOrigin(const QPointF&) const {
    return QPointF(kTarget / 2, height() / 2.0); // the ripple grows from the box
}

Switch::Switch(QWidget* parent)
    : Themed<QAbstractButton>(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim.setDuration(150);
    m_anim.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pos = v.toReal();
        update();
    });
    // A slide under way is stopped and the new one starts from where the thumb is: switched off
    // again at 0.6, it goes from 0.6 to 0 without a jump.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        m_anim.stop();
        // A switch that is not on screen takes its final position at once, so a value set before
        // it is shown does not slide into view.
        if (!isVisible()) {
            m_pos = on ? 1 : 0;
            update();
            return;
        }
        m_anim.setStartValue(m_pos);
        m_anim.setEndValue(on ? 1.0 : 0.0);
        m_anim.start();
    });
}

QSize Switch::sizeHint() const {
    // Room around the track for the focus ring.
    return QSize(int(kTrackW + 2 * kRingRoom), int(kTrackH + 2 * kRingRoom));
}

bool Switch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

// The colour of the settled state; during a slide paintEvent draws a mix instead.
QColor Switch::trackColor() const {
    const AppColors& c = AppContext(this).colors();
    return isChecked() ? c.brand : c.borderStrong;
}

void Switch::focusInEvent(QFocusEvent* e) {
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    update();
    Themed<QAbstractButton>::focusInEvent(e);
}

void Switch::focusOutEvent(QFocusEvent* e) {
    m_keyboardFocus = false;
    update();
    Themed<QAbstractButton>::focusOutEvent(e);
}

// A press on a switch that already has the focus brings no focusInEvent, so the ring left by Tab
// is dropped here.
void Switch::mousePressEvent(QMouseEvent* e) {
    m_keyboardFocus = false;
    update();
    Themed<QAbstractButton>::mousePressEvent(e);
}

void Switch::paintEvent(QPaintEvent*) {
    const AppColors& c = AppContext(this).colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    const QRectF track((width() - kTrackW) / 2, (height() - kTrackH) / 2, kTrackW, kTrackH);
    // The track colour crosses over while the thumb slides.
    const qreal t = m_pos;
    drawRoundedBox(p, track, kTrackH / 2, mixColors(c.borderStrong, c.brand, t));
    if (showsFocus()) {
        const qreal w = metrics::fieldFocusWidth;
        // The ring's box is 3 px larger than the track on each side, 58 by 38 within the 60 by 40
        // of sizeHint, and its radius grows by the same 3 to stay parallel to the track.
        const qreal out = kRingRoom - 1; // a pixel clear of the widget's edge
        drawRoundedBox(p, track.adjusted(-out, -out, out, out), kTrackH / 2 + out, QColor(),
                       fixed::focusRing(), w);
    }
    const qreal d = 16 + 8 * t; // the thumb grows from 16 to 24 when on
    // The thumb's centre runs from 16 px inside the left end to 16 px inside the right, 20 px in
    // all; halfway (t = 0.5) it is 26 px from the left with a diameter of 20.
    const qreal cxOff = track.left() + kTrackH / 2;
    const qreal cxOn = track.right() - kTrackH / 2;
    const QPointF centre(cxOff + (cxOn - cxOff) * t, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, d / 2, d / 2);
}

} // namespace ovra::ui
