/*
 * Draws a themed box around a frameless, transparent QLineEdit that holds the text and the
 * keyboard focus. The outer widget paints the background, border, icon and hint, and the line edit
 * lies on top. The border state is not stored: ring() works it out from focus, enabled state and
 * error flag whenever it is asked, so a change to one of these only needs a repaint. applyStyle()
 * carries the theme into the line edit and ends in relayout(), which places the children by hand.
 * Two helpers at the end build a field for amounts and read its text as a number.
 */
#include "core/widgets/text_field.h"

#include "core/theme/paint.h"
#include "core/widgets/rich_label.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace ovra::ui {

TextField::TextField(const QString& hint, char16_t prefixIcon, QWidget* parent)
    : ThemedWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_hint(hint)
    , m_prefix(prefixIcon)
    , m_look(TextLook(TextRole::bodyLarge).color(&AppColors::text)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus given to the outer widget goes on to the line edit, so callers can treat the field as
    // one control.
    setFocusProxy(m_edit);
    setCursor(Qt::IBeamCursor);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Focus events reach the line edit and not this widget, which needs them to repaint its
    // border.
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) {
        update(); // the hint shows only while empty
        Q_EMIT textChanged(t);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, &TextField::submitted);
    applyStyle();
}

void TextField::setHint(const QString& hint) {
    m_hint = hint;
    m_edit->setAccessibleDescription(hint);
    update();
}

void TextField::setPrefixIcon(char16_t icon) {
    m_prefix = icon;
    relayout();
    update();
}

void TextField::setSuffix(QWidget* suffix) {
    // The previous suffix is deleted at once, so pointers to it end here. Passing null just
    // removes it.
    delete m_suffix;
    m_suffix = suffix;
    if (m_suffix) {
        m_suffix->setParent(this);
        // Changing a widget's parent hides it, so it has to be shown again.
        m_suffix->show();
    }
    relayout();
}

void TextField::setError(bool error) {
    if (error == m_error)
        return;
    m_error = error;
    update();
}

void TextField::setTextLook(const TextLook& look) {
    m_look = look;
    applyStyle();
    // The size hint depends on the line height of the look, so the surrounding layout must ask for
    // it again.
    updateGeometry();
}

qreal TextField::inputLineHeight() const {
    return m_look.resolve(this).lineHeight;
}

QSize TextField::sizeHint() const {
    const AppContext ctx(this);
    // Rounded up so the line is not clipped: a padding of 10 and a line height of 23.5 give 43.5,
    // hence 44.
    const int h = int(std::ceil(2 * ctx.theme().fieldPaddingV + inputLineHeight()));
    return QSize(240, h);
}

QSize TextField::minimumSizeHint() const {
    return QSize(96, sizeHint().height());
}

// Disabled wins over error, and error over plain focus: a disabled field with an error shows the
// disabled border.
TextField::Ring TextField::ring() const {
    const bool focused = m_edit->hasFocus();
    if (!isEnabled())
        return Ring::disabled;
    if (m_error)
        return focused ? Ring::focusedError : Ring::error;
    return focused ? Ring::focused : Ring::enabled;
}

QColor TextField::ringColor() const {
    const AppColors& c = AppContext(this).colors();
    switch (ring()) {
    case Ring::enabled:
        return c.borderStrong;
    case Ring::disabled:
        return c.border;
    case Ring::focused:
        return fixed::focusRing();
    // Both error states share one colour; ringWidth() tells the focused one apart.
    case Ring::error:
    case Ring::focusedError:
        return fixed::errorRing();
    }
    return c.borderStrong;
}

qreal TextField::ringWidth() const {
    const Ring r = ring();
    return r == Ring::focused || r == Ring::focusedError ? metrics::fieldFocusWidth : 1.0;
}

void TextField::applyStyle() {
    const AppContext ctx(this);
    const TextStyle st = m_look.resolve(ctx.colors(), ctx.text());
    m_edit->setFont(st.font());
    QPalette pal = m_edit->palette();
    // Both groups get the same colours, so the field looks alike when its window is not the active
    // one.
    for (auto g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Text, st.color);
        pal.setColor(g, QPalette::Base, Qt::transparent);
        pal.setColor(g, QPalette::Window, Qt::transparent);
        QColor sel = ctx.colors().brand;
        sel.setAlphaF(0.3);
        pal.setColor(g, QPalette::Highlight, sel);
        pal.setColor(g, QPalette::HighlightedText, st.color);
        // The hint is painted by paintEvent(), so a placeholder of the line edit itself stays
        // invisible.
        pal.setColor(g, QPalette::PlaceholderText, Qt::transparent);
    }
    pal.setColor(QPalette::Disabled, QPalette::Text, ctx.colors().textMuted);
    pal.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
    m_edit->setAutoFillBackground(false);
    relayout();
}

void TextField::relayout() {
    const AppContext ctx(this);
    const qreal left = m_prefix ? metrics::fieldPrefixMinWidth : metrics::fieldPaddingH;
    const qreal right = m_suffix ? 4 : metrics::fieldPaddingH;
    const int h = height();
    const int suffixW = m_suffix ? m_suffix->sizeHint().width() : 0;
    const int editH = int(std::ceil(inputLineHeight()));
    m_edit->setGeometry(int(left), (h - editH) / 2,
                        std::max(0, int(width() - left - right - suffixW)), editH);
    if (m_suffix) {
        const QSize s = m_suffix->sizeHint();
        m_suffix->setGeometry(int(width() - right - s.width()), (h - s.height()) / 2, s.width(),
                              s.height());
    }
    Q_UNUSED(ctx);
}

void TextField::themeChanged() {
    applyStyle();
}

void TextField::resizeEvent(QResizeEvent* e) {
    relayout();
    ThemedWidget::resizeEvent(e);
}

// Only asks for a repaint and lets the event through, as the line edit must still handle it. The
// repaint runs later, when hasFocus() already tells the new state.
bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return ThemedWidget::eventFilter(watched, event);
}

void TextField::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange)
        update();
    ThemedWidget::changeEvent(e);
}

void TextField::mousePressEvent(QMouseEvent* e) {
    // Clicks on the icon or the padding land here, outside the line edit, and should still start
    // typing.
    m_edit->setFocus(Qt::MouseFocusReason);
    ThemedWidget::mousePressEvent(e);
}

void TextField::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoundedBox(p, QRectF(rect()), metrics::controlRadius, ctx.colors().surface, ringColor(),
                   ringWidth());
    if (m_prefix)
        drawIcon(p, QRectF(0, 0, metrics::fieldPrefixMinWidth, height()), m_prefix,
                 metrics::iconSize, ctx.colors().textMuted);
    if (m_edit->text().isEmpty() && !m_hint.isEmpty()) {
        const TextStyle hintStyle = ctx.text().bodyMedium.withColor(ctx.colors().textMuted);
        drawTextLine(p, QRectF(m_edit->geometry()).adjusted(2, 0, 0, 0), m_hint, hintStyle);
    }
}

TextField* moneyField(int maxDigits, const TextLook& look, const QString& accessibleName,
                      QWidget* parent) {
    auto* field = new TextField(QString(), 0, parent);
    field->setTextLook(look);
    QLineEdit* edit = field->lineEdit();
    edit->setMaxLength(maxDigits);
    // For 3 digits the pattern is [0-9]{0,3}; the lower bound of 0 lets the field be emptied.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), field));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setAccessibleName(accessibleName);
    auto* unit = new RichLabel(QStringLiteral("F CFA"),
                               TextLook(TextRole::bodyMedium).color(&AppColors::textMuted));
    unit->setMaxLines(1);
    auto* unitBox = new QWidget;
    auto* unitRow = new QHBoxLayout(unitBox);
    // relayout() leaves only 4 to the right of a suffix, so the unit brings its own padding.
    unitRow->setContentsMargins(0, 0, int(metrics::fieldPaddingH), 0);
    unitRow->addWidget(unit);
    field->setSuffix(unitBox);
    return field;
}

// "1500" gives 1500. As failures give 0 too, a caller cannot tell an empty field from a typed zero
// by the result.
qint64 wholeFrancs(const QString& text) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? v : 0;
}

} // namespace ovra::ui
