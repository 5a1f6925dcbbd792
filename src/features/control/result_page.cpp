/*
 * Shows a verdict page over the app and gives back one boolean. presentResult opens the page and
 * waits; a button, a tap where allowed, Escape or the timer leads to close, which stops the timer
 * and hands the value to closeSheet. A derived page fills the content column and then adds its
 * bottom row through setButtons. The page takes the focus when first shown and swallows other
 * keys, while its buttons refuse focus, so a reader's typing cannot press them.
 */
#include "features/control/result_page.h"

#include "core/theme/paint.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

namespace {
QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// Shared by sizeHint and paintEvent, so the width measured is the width drawn.
TextStyle buttonStyle() {
    TextStyle st;
    st.size = 16;
    st.weight = 600;
    st.lineHeight = 22;
    return st;
}
} // namespace

ResultButton::ResultButton(Params params, QWidget* parent)
    : QAbstractButton(parent)
    , m_params(std::move(params)) {
    setText(m_params.text);
    setCursor(Qt::PointingHandCursor);
    // The keyboard stays with the page: a reader's Enter or space presses nothing here.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ResultButton::sizeHint() const {
    // An 18 px icon and its 8 px gap, the same sum as in paintEvent. With 80 px of text the hint
    // is 80 + 26 + 32 = 138, the 32 leaving 16 px on either side.
    const qreal icon = m_params.icon ? 18 + 8 : 0;
    return QSize(int(std::ceil(textWidth(text(), buttonStyle()) + icon + 32)),
                 int(m_params.height));
}

QSize ResultButton::minimumSizeHint() const {
    return QSize(64, int(m_params.height));
}

void ResultButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal bw = m_params.borderWidth;
    // Moves the outline in by half its width, so that a stroke centred on it stays within the
    // widget: a 1 px border sits 0.5 px inside.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    QColor fg = Qt::white;
    if (m_params.filled) {
        drawRoundedBox(p, QRectF(rect()), 12, isDown() ? QColor(0xF2, 0xF2, 0xF2) : Qt::white);
        // A filled button inverts the colours: white box, text in the page's background colour.
        fg = m_params.background;
    } else {
        drawRoundedBox(p, r, 12, isDown() ? QColor(255, 255, 255, 40) : QColor(),
                       withAlpha(Qt::white, m_params.borderAlpha), bw);
    }
    const TextStyle st = buttonStyle().withColor(fg);
    const qreal tw = textWidth(text(), st);
    const qreal iw = m_params.icon ? 18 + 8 : 0;
    // Centres icon and text as one block: at a width of 200 with 80 px of text and an icon, x is
    // 47 and the text starts at 73.
    const qreal x = (width() - tw - iw) / 2;
    if (m_params.icon)
        drawIcon(p, QRectF(x, (height() - 18) / 2.0, 18, 18), m_params.icon, 18, fg);
    drawTextLine(p, QRectF(x + iw, 0, tw + 1, height()), text(), st, Qt::AlignLeft, fg);
}

GlyphView::GlyphView(char16_t glyph, qreal size, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_glyph(glyph)
    , m_size(size)
    , m_color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Lets a press on the glyph reach the page, where it counts as a tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GlyphView::sizeHint() const {
    return QSize(int(std::ceil(m_size)), int(std::ceil(m_size)));
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawIcon(p, QRectF(rect()), m_glyph, m_size, m_color);
}

// ---------------------------------------------------------------------------------------

ResultPage::ResultPage(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_params(params)
    , m_outer(new QVBoxLayout(this))
    , m_content(new QVBoxLayout) {
    setFocusPolicy(Qt::StrongFocus);
    m_outer->setContentsMargins(m_params.inset, m_params.inset, m_params.inset, m_params.inset);
    m_outer->setSpacing(0);
    // This stretch and its twin below centre the content; the button row is added after both and
    // so sits at the bottom.
    m_outer->addStretch(1);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    m_outer->addLayout(m_content);
    m_outer->addStretch(1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Only this page, and only while it is the one shown.
        const SheetRoute* route = sheetOf(this);
        if (route && !route->isClosed() && isVisible())
            close(m_params.timerValue);
    });
    // Counts from construction, not from the first show, so a page should be shown as soon as it
    // is made. Without selfCloseMs the timer never starts.
    if (m_params.selfCloseMs)
        m_timer.start(*m_params.selfCloseMs);
}

ResultPage::~ResultPage() {
    m_timer.stop();
}

void ResultPage::setButtons(const QList<QWidget*>& buttons, const QList<int>& stretches) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Buttons beyond the end of stretches get a stretch of 1.
    for (int i = 0; i < buttons.size(); ++i)
        row->addWidget(buttons[i], i < stretches.size() ? stretches[i] : 1);
    m_outer->addLayout(row);
}

void ResultPage::close(bool value) {
    // Stopped first, so that a timeout cannot follow and close the page a second time.
    m_timer.stop();
    closeSheet(this, value);
}

RichLabel* ResultPage::line(const QString& text, const TextLook& look) {
    auto* label = new RichLabel(text, look);
    label->setAlignment(Qt::AlignHCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

TextLook ResultPage::white(qreal size, int weight, qreal alpha) {
    // The line height follows the size, so 18 gives 23.4, rounded to 23. A caller can override it
    // on the returned look, as the parcel title does with 44.
    return TextLook(TextRole::bodyLarge)
        .size(size)
        .weight(weight)
        .lineHeight(std::round(size * 1.3))
        .color(withAlpha(Qt::white, alpha));
}

void ResultPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_params.background);
}

void ResultPage::mousePressEvent(QMouseEvent* e) {
    m_pressed = e->button() == Qt::LeftButton;
    e->accept();
}

void ResultPage::mouseReleaseEvent(QMouseEvent* e) {
    // A tap needs a left press on the page and a release within its bounds; dragging off before
    // letting go cancels it.
    const bool tap = m_pressed && rect().contains(e->position().toPoint());
    m_pressed = false;
    e->accept();
    if (tap && m_params.tapCloses)
        close(false);
}

void ResultPage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close(false);
        return;
    }
    // Everything else a reader types while the verdict is up (its code, its Enter) ends here.
    e->accept();
}

void ResultPage::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    // Once only, so a later show does not pull the focus back. keyPressEvent gets the reader's
    // keys only while the focus is on the page.
    if (!m_started) {
        m_started = true;
        setFocus(Qt::PopupFocusReason);
    }
}

void ResultPage::hideEvent(QHideEvent* e) {
    // However the page goes (button, tap, Escape, the window), its timer goes with it.
    m_timer.stop();
    ThemedWidget::hideEvent(e);
}

QCoro::Task<bool> presentResult(QWidget* context, ResultPage* page) {
    const std::optional<bool> result = co_await showAppPage<bool>(context, page);
    // A page that ends without a value counts as false, the same as closing it by Escape.
    co_return result.value_or(false);
}

} // namespace ovra::features
