/*
 * Builds and paints the labelled push button and the square icon button on the shared InkButton
 * base. Neither keeps a computed colour or size: setters store plain state and ask for a repaint,
 * a new layout or both, and the colour and size getters work the answer out again from that state
 * and the current theme. Painting goes from background to ink, then focus ring, then icon and
 * label. A busy Button stops before the label and leaves the middle to a child spinner, while
 * event() keeps mouse and key input from the base class.
 */
#include "core/widgets/buttons.h"

#include "core/theme/paint.h"
#include "core/widgets/ink.h"
#include "core/widgets/spinner.h"
#include "core/widgets/tooltip.h"

#include <cmath>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ovra::ui {

namespace {
// The same outline fills the background and is handed to the ink, so hover and splash follow the
// rounded corners.
QPainterPath roundedShape(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}
} // namespace

// The spinner is made once as a child and stays hidden until setBusy(true), so going busy only has
// to show it.
Button::Button(Kind kind, const QString& text, char16_t icon, QWidget* parent)
    : InkButton<>(parent)
    , m_kind(kind)
    , m_icon(icon)
    , m_spinner(new Spinner(18, 2, this)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinner->hide();
}

// The button belongs to `parent`; without one it is the caller's until a layout or another widget
// takes it.
Button* filledButton(const QString& text, char16_t icon, QWidget* parent) {
    return new Button(Button::Kind::filled, text, icon, parent);
}
Button* outlinedButton(const QString& text, char16_t icon, QWidget* parent) {
    return new Button(Button::Kind::outlined, text, icon, parent);
}
Button* textButton(const QString& text, char16_t icon, QWidget* parent) {
    return new Button(Button::Kind::text, text, icon, parent);
}

Button* dangerButton(const QString& text, char16_t icon, QWidget* parent) {
    auto* b = new Button(Button::Kind::filled, text, icon, parent);
    b->setDanger(true);
    return b;
}

void Button::setIcon(char16_t icon) {
    m_icon = icon;
    updateGeometry();
    update();
}

// The spinner is in no layout, so it is centred by hand, even while hidden: setBusy() can then
// show it in place. With a button 101 wide and a hint 18 wide, its left edge is (101 - 18) / 2 =
// 41.
void Button::resizeEvent(QResizeEvent* e) {
    const QSize s = m_spinner->sizeHint();
    m_spinner->setGeometry(
        QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    InkButton<>::resizeEvent(e);
}

// No updateGeometry() here: sizeHint() does not look at the busy state, so a row does not shift
// when the label gives way to the spinner.
void Button::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    m_spinner->setColor(foregroundColor());
    m_spinner->setVisible(busy);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

// Both height and padding depend on this flag, so the layout is asked again as well as the paint.
void Button::setSmall(bool small) {
    if (small == m_small)
        return;
    m_small = small;
    updateGeometry();
    update();
}

qreal Button::controlHeight() const {
    return m_small ? 32 : AppContext(this).theme().controlHeight;
}

qreal Button::paddingH() const {
    const qreal less = m_small ? 4 : 0;
    switch (m_kind) {
    case Kind::filled:
        return metrics::filledPaddingH - less;
    case Kind::outlined:
        return metrics::outlinedPaddingH - less;
    case Kind::text:
        return metrics::textButtonPaddingH - less;
    }
    return metrics::filledPaddingH - less;
}

// A floor for the whole button, padding included, not for the label alone.
qreal Button::minWidth() const {
    return m_kind == Kind::text ? metrics::textButtonMinWidth : metrics::buttonMinWidth;
}

// Padding on both sides, the label and, with an icon, its width; the gap counts only when there is
// text to keep apart. The sum is rounded up so that a fraction does not cost the label its last
// letter: 96.2 becomes 97.
QSize Button::sizeHint() const {
    const AppContext ctx(this);
    qreal w = 2 * paddingH() + textWidth(text(), ctx.text().labelLarge);
    if (m_icon)
        w += metrics::buttonIconSize + (text().isEmpty() ? 0 : metrics::buttonIconGap);
    w = std::max(w, minWidth());
    return QSize(int(std::ceil(w)), int(controlHeight()));
}

// Leaves label and icon out, so a button squeezed to this size may have to cut its text;
// paintEvent() allows for that.
QSize Button::minimumSizeHint() const {
    return QSize(int(minWidth()), int(controlHeight()));
}

// Disabled comes first: `hot` is false then, so a disabled button does not react to the pointer.
// Only the filled kind has a disabled background of its own; an outlined one keeps the plain
// surface, and a text button is transparent in every state.
QColor Button::backgroundColor() const {
    const AppColors& c = AppContext(this).colors();
    const bool on = isEnabled();
    const bool hot = on && (ink()->hovered() || isDown());
    switch (m_kind) {
    case Kind::filled:
        if (!on)
            return c.surfaceMuted;
        // The palette colour is darkened for hover by dividing its HSV value by 1.12: 224 becomes
        // 200.
        if (m_danger)
            return hot ? c.dangerFg.darker(112) : c.dangerFg;
        return hot ? c.brandHover : c.brand;
    case Kind::outlined:
        return hot ? c.surfaceSubtle : c.surface;
    case Kind::text:
        return Qt::transparent;
    }
    return Qt::transparent;
}

// Only the filled branch of backgroundColor() reads this flag; on the other kinds it changes
// nothing visible.
void Button::setDanger(bool danger) {
    m_danger = danger;
    update();
}

// The role is a pointer to a member of AppColors, not a colour, so the label takes its colour from
// whichever palette is current when it is painted. A null role gives the kind's own colour back.
void Button::setForegroundRole(QColor AppColors::*role) {
    m_foreground = role;
    m_spinner->setColor(foregroundColor());
    update();
}

// The order decides: disabled wins over a set role, and a role wins over the kind's colour.
QColor Button::foregroundColor() const {
    const AppColors& c = AppContext(this).colors();
    if (!isEnabled())
        return c.textMuted;
    if (m_foreground)
        return c.*m_foreground;
    switch (m_kind) {
    case Kind::filled:
        return Qt::white;
    case Kind::outlined:
        return c.text;
    case Kind::text:
        return c.brandFg;
    }
    return c.text;
}

// An outlined button's icon is quieter than its label, but only in the plain enabled state;
// disabled or with a role set, icon and label share one colour.
QColor Button::iconColor() const {
    if (m_kind == Kind::outlined && isEnabled() && !m_foreground)
        return AppContext(this).colors().textSecondary;
    return foregroundColor();
}

void Button::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = roundedShape(r, metrics::controlRadius);
    // Already holds the hover and pressed colour of the filled and outlined kinds, which is why
    // their `hover` below stays an invalid colour.
    const QColor bg = backgroundColor();
    if (m_kind == Kind::outlined)
        drawRoundedBox(p, r, metrics::controlRadius, bg, c.borderStrong, 1);
    else if (bg.alpha() > 0)
        p.fillPath(shape, bg);

    if (isEnabled()) {
        QColor hover;
        QColor splash;
        switch (m_kind) {
        case Kind::filled:
            // White at alpha 0x14, 20 of 255 or about 8 %, as the splash lies on a strong colour
            // here.
            splash = QColor::fromRgba(0x14FFFFFF);
            break;
        case Kind::outlined:
            splash = c.surfaceMuted;
            break;
        case Kind::text:
            hover = c.brandBg;
            splash = c.brandBg;
            break;
        }
        ink()->paint(p, shape, hover, splash);
        if (showsKeyboardFocus()) {
            // The keyboard's ring, as on fields and choices: a light tint alone on a filled
            // button was all but invisible, and in the dark theme near the ring's own colour.
            // A line of the surface keeps the ring apart from a filled button's colour.
            if (m_kind != Kind::filled)
                p.fillPath(shape, ctx.theme().focusColor);
            // The ring's box is drawn in by half the line's width and its radius reduced by as
            // much, which keeps the corners concentric. With a width of 2 the ring lies 1 in, and
            // the surface line of a filled button 2.5 in.
            const qreal w = metrics::focusRingWidth;
            drawRoundedBox(p, r.adjusted(w / 2, w / 2, -w / 2, -w / 2),
                           metrics::controlRadius - w / 2, QColor(), fixed::focusRing(), w);
            if (m_kind == Kind::filled)
                drawRoundedBox(p, r.adjusted(w + 0.5, w + 0.5, -w - 0.5, -w - 0.5),
                               metrics::controlRadius - w - 0.5, QColor(), c.surface, 1);
        }
    }

    // Set again at each paint, since the theme or the enabled state may have changed since
    // setBusy().
    if (m_busy) {
        m_spinner->setColor(foregroundColor());
        return;
    }

    const TextStyle label = ctx.text().labelLarge;
    const qreal tw = textWidth(text(), label);
    const qreal iconW =
        m_icon ? metrics::buttonIconSize + (text().isEmpty() ? 0 : metrics::buttonIconGap) : 0;
    // Icon and label are centred as one block, capped to the room between the paddings. In a
    // button 100 wide with padding 16, content of 40 starts at 30; content of 90 is capped to 68
    // and starts at 16, so it is cut on the right and not on both sides.
    const qreal content = std::min(tw + iconW, r.width() - 2 * paddingH());
    qreal x = (r.width() - content) / 2;
    if (m_icon) {
        drawIcon(p, QRectF(x, 0, metrics::buttonIconSize, r.height()), m_icon,
                 metrics::buttonIconSize, iconColor());
        x += iconW;
    }
    if (!text().isEmpty())
        drawTextLine(p, QRectF(x, 0, r.right() - paddingH() - x + 1, r.height()), text(), label,
                     Qt::AlignLeft, foregroundColor());
}

// Busy input is stopped here, before the base class can press, release or click. It is accepted so
// that it does not travel on to the parent widget, where a click on a busy row button might select
// the row.
bool Button::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (m_busy) {
            e->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return InkButton<>::event(e);
}

// Repeats of a held key do not reach click(), so holding Enter does not send the same action again
// and again.
void Button::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        markKeyboardFocus();
        click();
        return;
    }
    InkButton<>::keyPressEvent(e);
}

// A busy button keeps the arrow when it is enabled again; setBusy(false) brings the hand back.
void Button::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange)
        setCursor(isEnabled() && !m_busy ? Qt::PointingHandCursor : Qt::ArrowCursor);
    InkButton<>::changeEvent(e);
}

// With no text on the button, the tooltip doubles as the accessible name, the only label a screen
// reader gets. A later setToolTip() does not change that name.
IconButton::IconButton(char16_t icon, const QString& tooltip, Size size, QWidget* parent)
    : InkButton<>(parent)
    , m_icon(icon)
    , m_side(size == Size::small ? metrics::compactIconButtonSize : metrics::iconButtonSize)
    , m_iconSize(size == Size::small ? metrics::buttonIconSize : metrics::iconButtonIcon) {
    Tooltips::ensureInstalled();
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setIcon(char16_t icon) {
    m_icon = icon;
    update();
}

void IconButton::setIconColor(const QColor& color) {
    m_color = color;
    update();
}

// Repaints only: the icon's size plays no part in sizeHint(), so one larger than the side does not
// make the button grow.
void IconButton::setIconSize(qreal size) {
    m_iconSize = size;
    update();
}

void IconButton::setSide(qreal side) {
    m_side = side;
    updateGeometry();
}

QSize IconButton::sizeHint() const {
    const int s = int(std::ceil(m_side));
    return QSize(s, s);
}

// Disabled wins over a colour set by setIconColor(), and is faded further so that a lone icon
// reads as inactive.
QColor IconButton::currentIconColor() const {
    const AppColors& c = AppContext(this).colors();
    if (!isEnabled()) {
        QColor muted = c.textMuted;
        muted.setAlphaF(0.45);
        return muted;
    }
    return m_color.isValid() ? m_color : c.textSecondary;
}

void IconButton::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = roundedShape(r, metrics::controlRadius);
    if (isEnabled()) {
        ink()->paint(p, shape, ctx.colors().surfaceMuted, ctx.colors().surfaceMuted);
        // A button whose owner took it out of the Tab order shows no ring, even if it gets the
        // focus another way.
        if ((focusPolicy() & Qt::TabFocus) && showsKeyboardFocus()) {
            // The keyboard's ring, as on the buttons: the tint alone was lost under a hover.
            if (!ink()->hovered() && !isDown())
                p.fillPath(shape, ctx.theme().focusColor);
            const qreal w = metrics::focusRingWidth;
            drawRoundedBox(p, r.adjusted(w / 2, w / 2, -w / 2, -w / 2),
                           metrics::controlRadius - w / 2, QColor(), fixed::focusRing(), w);
        }
    }
    drawIcon(p, r, m_icon, m_iconSize, currentIconColor());
}

// Only the cursor is handled here; the event still goes on to the base class.
bool IconButton::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::EnabledChange:
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return InkButton<>::event(e);
}

} // namespace ovra::ui
