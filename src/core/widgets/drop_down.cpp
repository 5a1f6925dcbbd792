/*
 * Shows one entry of a list in a rounded box and opens a popup menu to change it. A click runs
 * openMenu, which refills the menu from the labels, asks menuPlace for a spot and pops it up;
 * choosing an entry sets the index and emits activated. Setting the index from code repaints
 * without that signal.
 */
#include "core/widgets/drop_down.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/popup_menu.h"

#include <cmath>

#include <QPainter>

namespace ovra::ui {

namespace {
constexpr qreal kCompactHeight = 32;
constexpr qreal kCompactPadH = 8;
constexpr qreal kChevronGap = 4;
constexpr qreal kPrefixIcon = 18;
constexpr qreal kPrefixGap = 8;
constexpr int kMenuGap = 4;    // between the box and its list
constexpr int kMenuMargin = 8; // between the list and the window's edge
} // namespace

DropDown::DropDown(Look look, QWidget* parent)
    : Themed<QAbstractButton>(parent)
    , m_kind(look)
    , m_text(look == Look::compact ? TextLook(TextRole::bodySmall).color(&AppColors::text).tnum()
                                   : TextLook(TextRole::bodyLarge).color(&AppColors::text))
    , m_menu(new PopupMenu(this)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(look == Look::compact ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  QSizePolicy::Fixed);
    m_menu->setItemLook(m_text);
    // Space on the focused button ends in clicked as well, so keyboard and pointer share this
    // path.
    connect(this, &QAbstractButton::clicked, this, &DropDown::openMenu);
}

// The choice is kept by position, not by label: index 1 stays 1 whatever the new text there, and
// index 3 becomes -1 when only two labels are left.
void DropDown::setItems(const QStringList& labels) {
    m_items = labels;
    if (m_current >= m_items.size())
        m_current = -1;
    updateGeometry();
    update();
}

void DropDown::setCurrentIndex(int index) {
    // An index out of range means no entry. The size need not be updated, as sizeHint already
    // measures every label.
    m_current = index >= 0 && index < m_items.size() ? index : -1;
    update();
}

void DropDown::setHint(const QString& hint) {
    m_hint = hint;
    update();
}

void DropDown::setPrefixIcon(char16_t icon) {
    m_prefix = icon;
    updateGeometry();
    update();
}

void DropDown::setTextLook(const TextLook& look) {
    m_text = look;
    // The menu gets the same look, so its entries match the text in the box.
    m_menu->setItemLook(look);
    updateGeometry();
    update();
}

TextStyle DropDown::textStyle() const {
    return m_text.resolve(this);
}

QSize DropDown::sizeHint() const {
    const AppContext ctx(this);
    const TextStyle st = textStyle();
    // Measures the hint and all the labels, so the box does not change width with the choice.
    qreal widest = textWidth(m_hint, st);
    for (const QString& s : m_items)
        widest = std::max(widest, textWidth(s, st));
    if (m_kind == Look::compact) {
        // Rounded up so the text is not short of a fraction of a pixel: a widest label of 49.3
        // gives 16 + 49.3 + 4 + 16 = 85.3, hence 86.
        const qreal w = 2 * kCompactPadH + widest + kChevronGap + 16;
        return QSize(int(std::ceil(w)), int(kCompactHeight));
    }
    const qreal h = 2 * ctx.theme().fieldPaddingV + st.lineHeight;
    const qreal w = 2 * metrics::fieldPaddingH + widest + kChevronGap + metrics::iconSize +
                    (m_prefix ? kPrefixIcon + kPrefixGap : 0);
    return QSize(int(std::ceil(std::max<qreal>(w, 160))), int(std::ceil(h)));
}

void DropDown::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const bool compact = m_kind == Look::compact;
    QColor outline = compact ? c.border : c.borderStrong;
    qreal ow = 1;
    // Being disabled comes before focus, so a disabled box does not show the focus ring.
    if (!isEnabled())
        outline = c.border;
    else if (hasFocus()) {
        outline = fixed::focusRing();
        ow = metrics::fieldFocusWidth;
    }
    QColor fill = compact ? Qt::transparent : c.surface;
    if (isEnabled() && (m_hover || isDown()))
        fill = compact ? c.surfaceSubtle : c.surface;
    drawRoundedBox(p, r, metrics::controlRadius, fill, outline, ow);
    const qreal padH = compact ? kCompactPadH : metrics::fieldPaddingH;
    const qreal chevron = compact ? 16 : metrics::iconSize;
    const TextStyle st = textStyle();
    const bool hasValue = m_current >= 0;
    const QString shown = hasValue ? m_items.at(m_current) : m_hint;
    const QColor color = !isEnabled() || !hasValue ? c.textMuted : st.color;
    qreal left = padH;
    if (m_prefix) {
        drawIcon(p, QRectF(padH, 0, kPrefixIcon, r.height()), m_prefix, kPrefixIcon, c.textMuted);
        left += kPrefixIcon + kPrefixGap;
    }
    drawTextLine(p, QRectF(left, 0, r.width() - left - padH - chevron - kChevronGap, r.height()),
                 shown, st, Qt::AlignLeft, color);
    drawIcon(p, QRectF(r.width() - padH - chevron, 0, chevron, r.height()), icons::dropDown,
             chevron, c.textMuted);
}

bool DropDown::event(QEvent* e) {
    // WA_Hover, set in the constructor, makes these events arrive. They still go on to the base
    // class.
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
        m_hover = e->type() == QEvent::HoverEnter;
        update();
    }
    return Themed<QAbstractButton>::event(e);
}

void DropDown::openMenu() {
    // Refilled at each opening, so the index captured by each action matches the labels of that
    // moment.
    m_menu->clear();
    for (int i = 0; i < m_items.size(); ++i) {
        QAction* a = m_menu->addAction(m_items.at(i));
        connect(a, &QAction::triggered, this, [this, i] {
            setCurrentIndex(i);
            Q_EMIT activated(i);
        });
    }
    m_menu->setMinimumWidth(width());
    // Lifts the cap menuPlace may have set at an earlier opening; without this the list would stay
    // shortened even where it now fits.
    m_menu->setMaximumHeight(QWIDGETSIZE_MAX);
    m_menu->popup(menuPlace(m_menu->sizeHint().height()));
}

QPoint DropDown::menuPlace(int menuHeight) {
    // Inside the window: below the box when the list fits there, else above it, else on the
    // roomier side with the list scrolling.
    QWidget* win = window();
    const int top = win->mapToGlobal(QPoint(0, 0)).y() + kMenuMargin;
    const int bottom = win->mapToGlobal(QPoint(0, win->height())).y() - kMenuMargin;
    const QPoint below = mapToGlobal(QPoint(0, height() + kMenuGap));
    const int above = mapToGlobal(QPoint(0, 0)).y() - kMenuGap;
    const int roomBelow = bottom - below.y();
    const int roomAbove = above - top;
    // In a window from y 0 to 800, a box at 700 that is 48 high has 40 below and 688 above. A list
    // of 300 opens upwards at 696 - 300 = 396; one of 900 is capped to 688 and starts at 8.
    if (menuHeight <= roomBelow)
        return below;
    if (menuHeight <= roomAbove)
        return QPoint(below.x(), above - menuHeight);
    const bool up = roomAbove > roomBelow;
    const int room = std::max(up ? roomAbove : roomBelow, 0);
    m_menu->setMaximumHeight(room);
    return up ? QPoint(below.x(), above - room) : below;
}

} // namespace ovra::ui
