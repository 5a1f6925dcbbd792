/*
 * Sizes and paints the small pieces of the sale form and fits the expanded page to its window. A
 * payment option measures and draws its label through the same word-breaking function, so the
 * width it asks for matches the lines it paints; its state comes in through set() and shows at the
 * next paint. The toast floor registers with its window's overlay host when shown, and the bottom
 * bar inherits that. The scroll area does its own sizing, after each resize and each layout
 * request of its content.
 */
#include "features/sales/sale_form_parts.h"

#include "core/api/error_codes.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"

#include <cmath>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace ovra::features::sale_parts {

using namespace ovra::ui;

// Fills each line greedily. With words 50 and 45 wide and a space of 4, a room of 99 gives one
// line and a room of 60 gives two. There is always at least one line, since splitting an empty
// text still yields one empty word.
QStringList PayOption::linesOf(const QString& text, qreal room, const TextStyle& style) {
    QStringList lines;
    for (const QString& word : text.split(u' ')) {
        if (!lines.isEmpty() && textWidth(lines.last() + u' ' + word, style) <= room)
            lines.last() += u' ' + word;
        else
            lines.append(word);
    }
    return lines;
}

PayOption::PayOption(PayMethod method, QWidget* parent)
    : InkButton<>(parent)
    , m_method(method) {
    setObjectName(u"pay:"_s + method.label());
    setCursor(Qt::PointingHandCursor);
}

// The explicit update() matters when only the selection changes: setEnabled() with an unchanged
// value repaints nothing.
void PayOption::set(bool selected, bool tappable) {
    m_selected = selected;
    setEnabled(tappable);
    update();
}

// Leaves out the icon's room, because paintEvent drops the icon when space is short. A widest word
// of 50 gives 2 * 8 + 50 = 66; rounding up keeps a fractional width from falling short.
QSize PayOption::sizeHint() const {
    const AppContext ctx(this);
    return {int(std::ceil(2 * kPad + labelWidth(ctx.text().labelLarge))), ctx.compact() ? 52 : 46};
}

void PayOption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    if (!isEnabled())
        p.setOpacity(0.5);
    // The inset is half of the 1.5 px pen, which is centred on the path, so the thicker outline of
    // a chosen option isn't clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    p.fillPath(shape, m_selected ? c.brandBg : c.surface);
    p.strokePath(shape, QPen(m_selected ? c.brand : c.borderStrong, m_selected ? 1.5 : 1));
    ink()->paint(p, shape, c.surfaceSubtle, c.border);
    if (showsFocus())
        drawRoundedBox(p, box, 10, QColor(), fixed::focusRing(), metrics::fieldFocusWidth);
    const QColor fg = m_selected ? c.brandFg : c.text;
    TextStyle style = ctx.text().labelLarge;
    const QString label = m_method.label();
    // For a label width of 50 the icon needs 16 + 24 + 50 = 90 px. At 80 px it is left out, and
    // the text has 64 px to itself.
    const bool withIcon = width() >= 2 * kPad + kIconRoom + labelWidth(style);
    const qreal icon = withIcon ? kIconRoom : 0;
    // One line when it fits, else broken between words.
    const QStringList lines = linesOf(label, width() - 2 * kPad - icon, style);
    qreal textW = 0;
    for (const QString& line : lines)
        textW = std::max(textW, textWidth(line, style));
    const qreal w = icon + textW;
    // Centres icon and text as one block: in 120 px, 24 + 50 starts at x = 23. A block too wide
    // for that starts at the padding instead of left of it.
    const qreal x = std::max(kPad, (width() - w) / 2);
    if (withIcon) {
        const bool cash = m_method == PayMethod::cash;
        drawIcon(p, QRectF(x, 0, 16, height()), cash ? icons::banknotes : icons::phone, 16, fg);
    }
    const qreal lineH = style.lineHeight;
    // Two lines of 20 in a height of 46 start at 3.
    const qreal top = (height() - lineH * lines.size()) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i)
        drawTextLine(p, QRectF(x + icon, top + i * lineH, width() - x - icon - 4, lineH), lines[i],
                     style, Qt::AlignLeft, fg);
}

// Tries the widest word as the line width first. Two words of 50 and 45 fit on two lines, so the
// answer is 50; three words of 40 would need three lines, so the full one-line width is returned.
qreal PayOption::labelWidth(const TextStyle& style) const {
    qreal word = 0;
    for (const QString& w : m_method.label().split(u' '))
        word = std::max(word, textWidth(w, style));
    return linesOf(m_method.label(), word, style).size() <= 2 ? word
                                                              : textWidth(m_method.label(), style);
}

ErrorState* seatMapError(std::exception_ptr error, std::function<void()> onRetry) {
    auto* state = new ErrorState(error, std::move(onRetry));
    // Only the network error has its text replaced; the others keep what ErrorState shows. The
    // label is tested because it can be null.
    if (describeError(error).code == errc::network && state->messageLabel())
        state->messageLabel()->setText(u"Plan des places indisponible sans réseau."_s);
    return state;
}

Notice::Notice(const QString& message, Button* action) {
    setObjectName(u"cashNotice"_s);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(16, 10, 10, 10);
    l->setSpacing(space::md);
    m_text = new RichLabel(message, TextLook(TextRole::bodyMedium).color(&AppColors::warningFg));
    l->addSpacing(space::xxl); // the drawer icon is painted there
    l->addWidget(m_text, 1, Qt::AlignVCenter);
    l->addWidget(action, 0, Qt::AlignVCenter);
}

void Notice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors& c = AppContext(this).colors();
    drawRoundedBox(p, QRectF(rect()), 10, c.warningBg, c.warningLine);
    // The icon covers x 16 to 34, starting at the layout's left margin, so the margin and the gap
    // in the constructor must change together with these numbers.
    drawIcon(p, QRectF(16, 0, 18, height()), icons::cashDrawer, 18, c.warningFg);
}

void ToastFloor::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    // Done on show and not in a constructor, where a widget without a parent is its own window().
    OverlayHost::of(window())->keepToastsAbove(this);
}

void BottomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppColors& c = AppContext(this).colors();
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

FillScroll::FillScroll(QWidget* content) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves the content's size to fit().
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    // Must come after setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
}

void FillScroll::resizeEvent(QResizeEvent* e) {
    Themed<QScrollArea>::resizeEvent(e);
    fit();
}

bool FillScroll::eventFilter(QObject* watched, QEvent* event) {
    // A content whose needs change, for instance when a notice appears, posts a LayoutRequest
    // without any resize of the viewport. The event is passed on, so the normal handling still
    // takes place.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        fit();
    return Themed<QScrollArea>::eventFilter(watched, event);
}

void FillScroll::fit() {
    QWidget* w = widget();
    // The minimum hint is used, not the size hint, so the panels shrink and scroll inside before
    // the page does. With a minimum of 560, a viewport of 700 gives a page of 700; one of 400
    // gives 560, and the page scrolls by 160.
    const int least = w->minimumSizeHint().height();
    const int h = std::max(viewport()->height(), least);
    w->setGeometry(0, 0, viewport()->width(), h);
}

} // namespace ovra::features::sale_parts
