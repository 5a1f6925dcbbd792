/*
 * Paints the boxes and the keypad in one widget, using the same key rectangles for drawing and for
 * finding the key under the pointer. Screen keys and keys caught by an application-wide event
 * filter both end in typeDigit() or backspace(), which change the digits and then tell the owner;
 * setValue() changes them without a callback. Whatever alters an outline must call lookChanged()
 * before it touches the state, because that call records the outlines still on screen as the start
 * of the animation. The filter is in place only while the pad is shown.
 */
#include "core/widgets/pin_pad.h"

#include "core/platform/haptics.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/ink.h"
#include "core/widgets/overlay_host.h"

#include <cmath>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ovra::ui {

namespace {
constexpr qreal kBoxGap = 12;
constexpr qreal kBoxRadius = 10;
constexpr qreal kKeyMargin = 4;
constexpr qreal kDot = 12;
constexpr int kAnimMs = 120;
constexpr int kKeyCount = 12;
// Indexed by key in reading order. The two blank entries are the empty slot (9) and backspace
// (11), which is drawn as an icon.
const QString kKeyLabels[kKeyCount] = {
    QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
    QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
    QStringLiteral("9"), QString(),           QStringLiteral("0"), QString()};
constexpr int kEmptyKey = 9;
constexpr int kBackspaceKey = 11;

} // namespace

PinPad::PinPad(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_value(params.value)
    , m_onChanged(std::move(params.onChanged))
    , m_length(std::max(1, params.length))
    , m_enabled(params.enabled)
    , m_error(params.error)
    , m_ink(new Ink(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    m_anim.setInterval(16);
    connect(&m_anim, &QTimer::timeout, this, [this] {
        // Stopping before update() makes the last paint find the timer inactive and draw the exact
        // target look.
        if (m_since.elapsed() >= kAnimMs)
            m_anim.stop();
        update();
    });
}

PinPad::~PinPad() {
    // hideEvent() of this class can no longer run once this destructor is done, so the filter is
    // taken off here. If it is off already, the call does nothing.
    listen(false);
}

void PinPad::setValue(const QString& value) {
    if (value == m_value)
        return;
    lookChanged();
    m_value = value;
    update();
}

// Hides QWidget::setEnabled() and leaves the widget's own enabled state alone. Events keep
// arriving, and m_enabled is checked where they are handled.
void PinPad::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    lookChanged();
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void PinPad::setError(bool error) {
    if (error == m_error)
        return;
    lookChanged();
    m_error = error;
    update();
}

// Ignored when the pad is disabled or full, so the owner hears only of digits that were really
// added.
void PinPad::typeDigit(QChar digit) {
    if (!m_enabled || !digit.isDigit() || m_value.size() >= m_length)
        return;
    haptics::selectionClick();
    lookChanged();
    m_value.append(digit);
    update();
    if (m_onChanged) {
        // The local copy keeps the function object alive during its own call, even if the owner's
        // code replaces or destroys things. The call stays last so that no member is used after
        // it.
        const std::function<void(const QString&)> cb = m_onChanged;
        cb(m_value);
    }
}

void PinPad::backspace() {
    if (!m_enabled || m_value.isEmpty())
        return;
    lookChanged();
    m_value.chop(1);
    update();
    if (m_onChanged) {
        const std::function<void(const QString&)> cb = m_onChanged;
        cb(m_value);
    }
}

qreal PinPad::keyHeight() const {
    return AppContext(this).compact() ? 60 : 52;
}
qreal PinPad::boxHeight() const {
    return AppContext(this).compact() ? 60 : 56;
}

QSize PinPad::sizeHint() const {
    // Boxes, a 16 px gap and four key rows with their margins: 56 + 16 + 4 * 60 = 312, or 60 + 16
    // + 4 * 68 = 348 in the compact class.
    const qreal h = boxHeight() + 16 + 4 * (keyHeight() + 2 * kKeyMargin);
    return QSize(360, int(std::ceil(h)));
}

QSize PinPad::minimumSizeHint() const {
    return QSize(200, sizeHint().height());
}

// The boxes share the width left by the gaps: at 360 wide with 4 boxes each gets (360 - 36) / 4 =
// 81, so box 1 starts at 93 and box 3 ends at 360.
QRect PinPad::boxRect(int index) const {
    const qreal w = (width() - (m_length - 1) * kBoxGap) / m_length;
    return QRectF(index * (w + kBoxGap), 0, w, boxHeight()).toAlignedRect();
}

// Three columns under the boxes. At 360 wide outside the compact class, index 5 (the "6") is row
// 1, column 2: x 244, y 56 + 16 + 60 + 4 = 136, size 112 by 52.
QRect PinPad::keyRect(int index) const {
    const qreal cell = width() / 3.0;
    const qreal rowH = keyHeight() + 2 * kKeyMargin;
    const int row = index / 3;
    const int col = index % 3;
    return QRectF(col * cell + kKeyMargin, boxHeight() + 16 + row * rowH + kKeyMargin,
                  cell - 2 * kKeyMargin, keyHeight())
        .toAlignedRect();
}

// An error colours all the boxes and wins over the focus colour, but the box for the next digit
// keeps its wider line. When the entry is full or the pad disabled, no box is the current one.
PinPad::BoxLook PinPad::targetLook(int index) const {
    const AppColors& c = AppContext(this).colors();
    const int d = int(m_value.size());
    const bool current = index == d && m_enabled;
    QColor outline;
    if (m_error)
        outline = c.dangerFg;
    else if (current)
        outline = fixed::focusRing();
    else
        outline = c.borderStrong;
    return {outline, current ? 1.5 : 1.0};
}

void PinPad::lookChanged() {
    // Remember what is shown now, as the start of the transition.
    std::vector<BoxLook> now;
    // Collected in a local list because boxOutline() still reads m_from and m_since. A change in
    // the middle of a transition thus starts from the blend on screen, without a jump.
    now.reserve(static_cast<size_t>(m_length));
    for (int i = 0; i < m_length; ++i)
        now.push_back({boxOutline(i), boxOutlineWidth(i)});
    m_from = std::move(now);
    m_since.start();
    // A hidden pad starts no timer, and without a running timer the outlines are simply the target
    // ones.
    if (isVisible())
        m_anim.start();
}

QColor PinPad::boxOutline(int index) const {
    const BoxLook to = targetLook(index);
    if (!m_anim.isActive() || index >= int(m_from.size()))
        return to.outline;
    const qreal t = std::min<qreal>(1, m_since.elapsed() / qreal(kAnimMs));
    return mixColors(m_from[index].outline, to.outline, t);
}

qreal PinPad::boxOutlineWidth(int index) const {
    const BoxLook to = targetLook(index);
    if (!m_anim.isActive() || index >= int(m_from.size()))
        return to.width;
    // Limited to 1 because a tick can come later than 120 ms. From 1.0 to 1.5, the width after 30
    // ms is 1.125.
    const qreal t = std::min<qreal>(1, m_since.elapsed() / qreal(kAnimMs));
    return m_from[index].width + (to.width - m_from[index].width) * t;
}

void PinPad::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = int(m_value.size());
    for (int i = 0; i < m_length; ++i) {
        const QRectF box(boxRect(i));
        drawCardShadow(p, box, kBoxRadius);
        drawRoundedBox(p, box, kBoxRadius, c.surface, boxOutline(i), boxOutlineWidth(i));
        if (i < d) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.text);
            p.drawEllipse(box.center(), kDot / 2, kDot / 2);
        }
    }
    const TextStyle digit = Tnum::tnum(ctx.text().headlineSmall);
    for (int k = 0; k < kKeyCount; ++k) {
        if (k == kEmptyKey)
            continue;
        const QRectF key(keyRect(k));
        drawRoundedBox(p, key, kBoxRadius, c.surfaceSubtle);
        if (m_enabled) {
            QPainterPath shape;
            shape.addRoundedRect(key, kBoxRadius, kBoxRadius);
            if (k == m_hoverKey)
                p.fillPath(shape, c.surfaceMuted);
            // m_pressedKey is not cleared on release, so ink that outlasts the press is still
            // drawn in its key; active() tells when it is over.
            if (k == m_pressedKey && m_ink->active())
                m_ink->paint(p, shape, QColor(), ctx.theme().splashColor);
        }
        if (k == kBackspaceKey)
            drawIcon(p, key, icons::backspace, 22, c.textSecondary);
        else
            drawTextLine(p, key, kKeyLabels[k], digit, Qt::AlignHCenter);
    }
}

// Gives -1 for the empty slot, the margins between keys and the boxes.
int PinPad::keyAt(const QPoint& pos) const {
    for (int k = 0; k < kKeyCount; ++k)
        if (k != kEmptyKey && keyRect(k).contains(pos))
            return k;
    return -1;
}

void PinPad::mouseMoveEvent(QMouseEvent* e) {
    const int k = m_enabled ? keyAt(e->position().toPoint()) : -1;
    if (k != m_hoverKey) {
        m_hoverKey = k;
        setCursor(k >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void PinPad::leaveEvent(QEvent*) {
    m_hoverKey = -1;
    update();
}

void PinPad::mousePressEvent(QMouseEvent* e) {
    const int k = keyAt(e->position().toPoint());
    if (!m_enabled || e->button() != Qt::LeftButton || k < 0) {
        // Ignored, so that Qt offers the press to the parent widget.
        e->ignore();
        return;
    }
    m_pressedKey = k;
    m_ink->setArea(keyRect(k));
    m_ink->press(e->position());
}

void PinPad::mouseReleaseEvent(QMouseEvent* e) {
    const int pressed = m_pressedKey;
    m_ink->release();
    // A key acts on release, and only if the pointer is still over it; sliding off cancels the
    // press.
    if (pressed < 0 || keyAt(e->position().toPoint()) != pressed)
        return;
    if (pressed == kBackspaceKey)
        backspace();
    else
        typeDigit(kKeyLabels[pressed].at(0));
}

// ---------------------------------------------------------------------------------------
// Physical keyboard

void PinPad::showEvent(QShowEvent*) {
    listen(true);
}
void PinPad::hideEvent(QHideEvent*) {
    listen(false);
}

// The filter sits on the application so that keys arrive wherever the focus is. m_listening makes
// repeated calls harmless, and qApp is null once the application object is gone.
void PinPad::listen(bool on) {
    if (on == m_listening || !qApp)
        return;
    m_listening = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool PinPad::focusInTextField() const {
    // Climbs from the focus widget, as the focus may be on a part inside the field. Read-only text
    // fields do not count, so digits typed there still reach the pad; a spin box counts either
    // way.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* line = qobject_cast<QLineEdit*>(w); line && !line->isReadOnly())
            return true;
        if (auto* text = qobject_cast<QTextEdit*>(w); text && !text->isReadOnly())
            return true;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && !plain->isReadOnly())
            return true;
        if (qobject_cast<QAbstractSpinBox*>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

bool PinPad::eventFilter(QObject* watched, QEvent* event) {
    // The application's filter also sees objects that are not widgets; the cast to QWidget below
    // depends on this test.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Without the auto-repeat test, holding one key down would fill all the boxes.
    if (key->isAutoRepeat() || !isVisible() || focusInTextField())
        return false;
    // Keys typed in another window, or in a sheet open over the pad, are not for the pad.
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() != window() || OverlayHost::isCovered(this))
        return false;
    const QString text = key->text();
    // Compared with '0' to '9' because QChar::isDigit() in typeDigit() would also accept the
    // digits of other scripts.
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
        typeDigit(text.at(0));
        return true; // handled, also while the pad is disabled
    }
    if (key->key() == Qt::Key_Backspace) {
        backspace();
        return true;
    }
    return false;
}

} // namespace ovra::ui
