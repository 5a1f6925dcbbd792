/*
 * Draws and drives the form controls. Field stacks a painted label, an input and a help line that
 * can come and go. SegmentedBase keeps the selected, hovered, pressed and keyboard segments as
 * separate indices; mouse and keyboard both end in tap, which selects and then emits, and painting
 * and hit testing share segmentRect. ChoiceRow runs the callbacks it was given and changes its
 * look only when setSelected is called. Callbacks may destroy the control that runs them, so they
 * are called last or from a copy.
 */
#include "core/widgets/form.h"

#include "core/theme/paint.h"
#include "core/widgets/card_shadow.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::ui {

namespace {
const QString kOptional = QStringLiteral("  facultatif");
constexpr qreal kSegPadH = 16;
constexpr qreal kRowRadius = 10;
constexpr qreal kRadio = 18;
constexpr qreal kRadioDot = 7;

// Enter on a chosen row runs the form's action. It sees the keys before the row's tap area,
// which takes every Enter as a tap.
class EnterSubmits : public QObject {
public:
    EnterSubmits(QWidget* row, std::function<bool()> submit)
        : QObject(row)
        , m_submit(std::move(submit)) {
        // The row is also the QObject parent, so the filter lives exactly as long as the row it
        // watches.
        row->installEventFilter(this);
    }

protected:
    // Returning true swallows the key. When the submit function returns false, the key goes on to
    // the row as if there were no filter.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* e = static_cast<QKeyEvent*>(event);
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier, so that is ignored along with Shift;
        // Ctrl, Alt or Meta make the key a shortcut and leave it alone.
        const bool plain = (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0;
        if (!enter || !plain || e->isAutoRepeat())
            return false;
        const std::function<bool()> submit = m_submit; // may delete the row, and this filter
        return submit();
    }

private:
    std::function<bool()> m_submit;
};

} // namespace

// The label of a field, with the optional mark in its own style.
class FieldLabel : public ThemedWidget {
public:
    FieldLabel(QString label, bool optional)
        : m_label(std::move(label))
        , m_optional(optional) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return m_optional ? m_label + kOptional : m_label; }
    QSize sizeHint() const override {
        const AppContext ctx(this);
        const TextStyle main = ctx.text().labelMedium.withColor(ctx.colors().textSecondary);
        qreal w = textWidth(m_label, main);
        if (m_optional)
            w += textWidth(kOptional, ctx.text().bodySmall);
        // Rounded up, as a width cut to whole pixels could clip the last letter.
        return QSize(int(std::ceil(w)), int(main.lineHeight));
    }
    // A zero minimum width lets a long label shrink with its form instead of forcing the form
    // wider.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        const TextStyle main = ctx.text().labelMedium.withColor(ctx.colors().textSecondary);
        // The label is served first. When it fills the whole width, w equals width() and the
        // optional mark is left with no room.
        const qreal w = std::min<qreal>(width(), textWidth(m_label, main));
        drawTextLine(p, QRectF(0, 0, w + 1, height()), m_label, main);
        if (m_optional)
            drawTextLine(p, QRectF(w, 0, width() - w, height()), kOptional, ctx.text().bodySmall);
    }

private:
    QString m_label;
    bool m_optional;
};

// A field without an input gets an empty widget, so m_child is not null. Label and input are
// created or passed in on their own; adding them to the layout makes the field their parent.
Field::Field(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_label(new FieldLabel(params.label, params.optional))
    , m_child(params.child ? params.child : new QWidget) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_col = new QVBoxLayout(this);
    m_col->setContentsMargins(0, 0, 0, 0);
    m_col->setSpacing(0);
    m_col->addWidget(m_label);
    m_col->addSpacing(6);
    m_col->addWidget(m_child);
    // Comes last because setHelp appends to the end of the column, below the input.
    setHelp(params.help);
}

// Empty text removes the help line, the first text creates it with its gap, and later texts only
// replace the wording.
void Field::setHelp(const QString& help) {
    if (help.isEmpty()) {
        if (m_help) {
            // The gap and the help line go together.
            delete m_col->takeAt(m_col->indexOf(m_help) - 1);
            // The label leaves after its gap because the gap is found from the label's index:
            // label row 0, gap 1, input 2, gap 3, help 4. takeAt hands the spacer over to the
            // caller, hence the delete.
            m_col->removeWidget(m_help);
            replaceLater(m_help, nullptr);
        }
        return;
    }
    if (!m_help) {
        m_col->addSpacing(6);
        m_help = new RichLabel(help, TextLook(TextRole::bodySmall));
        m_col->addWidget(m_help);
    }
    m_help->setText(help);
}

QString Field::labelText() const {
    return m_label->text();
}

QWidget* Field::labelRow() const {
    return m_label;
}

// ---------------------------------------------------------------------------------------

SegmentedBase::SegmentedBase(QStringList labels, int selected, bool expand, QWidget* parent)
    : ThemedWidget(parent)
    , m_labels(std::move(labels))
    , m_selected(selected)
    , m_expand(expand)
    , m_ink(new Ink(this)) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    CardShadow::attach(this, metrics::controlRadius);
    // With nothing selected (-1) the keyboard starts on the first segment.
    m_focus = std::max(0, m_selected);
}

void SegmentedBase::setLabels(const QStringList& labels) {
    if (labels == m_labels)
        return;
    // The selected and focused indices stay as they are, so the new list should have the same
    // segments in the same order. Widths come from the texts, hence the new geometry.
    m_labels = labels;
    updateGeometry();
    update();
}

// Does not emit tapped, so a form can set a value back from its own handler without starting
// another round.
void SegmentedBase::setSelectedIndex(int index) {
    if (index == m_selected)
        return;
    m_selected = index;
    // While the control has the focus, the keyboard stays on the segment the user moved to;
    // otherwise it follows the selection.
    if (index >= 0 && !hasFocus())
        m_focus = index;
    update();
}

void SegmentedBase::keyPressEvent(QKeyEvent* e) {
    const int count = int(m_labels.size());
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Arrows move the keyboard position without selecting. They stop at both ends rather than
        // wrap, and the key is consumed there too, so it does not reach the parent.
        const int to = m_focus + (e->key() == Qt::Key_Right ? 1 : -1);
        if (to >= 0 && to < count) {
            m_focus = to;
            m_keyboardFocus = true;
            update();
        }
        return;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_focus >= 0 && m_focus < count)
            tap(m_focus);
        return;
    default:
        ThemedWidget::keyPressEvent(e);
    }
}

void SegmentedBase::focusInEvent(QFocusEvent* e) {
    // The ring is for keyboard users: focus gained by Tab or Shift+Tab shows it, focus from a
    // click does not. Either way the keyboard starts from the selected segment if there is one.
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    if (m_selected >= 0)
        m_focus = m_selected;
    update();
}

void SegmentedBase::focusOutEvent(QFocusEvent*) {
    m_keyboardFocus = false;
    update();
}

qreal SegmentedBase::segmentHeight() const {
    return AppContext(this).compact() ? 44 : 38;
}

// Text width plus 16 on each side, rounded up: a text of 40.3 gives 73. sizeHint and segmentRect
// both start from these widths.
std::vector<qreal> SegmentedBase::naturalWidths() const {
    const TextStyle st = AppContext(this).text().labelLarge;
    std::vector<qreal> out;
    for (const QString& l : m_labels)
        out.push_back(std::ceil(2 * kSegPadH + textWidth(l, st)));
    return out;
}

QSize SegmentedBase::sizeHint() const {
    qreal w = 0;
    for (qreal x : naturalWidths())
        w += x;
    return QSize(int(w), int(segmentHeight()));
}

QSize SegmentedBase::minimumSizeHint() const {
    // An expanding control may shrink to 48 per segment, so three segments need at least 144. A
    // fixed one does not go below its natural size.
    return m_expand ? QSize(int(m_labels.size()) * 48, int(segmentHeight())) : sizeHint();
}

// Painting, hit testing and the focus ring all use this rectangle, so they cannot disagree. An
// index out of range gives an empty rectangle, which contains no point.
QRect SegmentedBase::segmentRect(int index) const {
    if (index < 0 || index >= m_labels.size())
        return {};
    std::vector<qreal> widths = naturalWidths();
    if (m_expand) {
        const qreal n = qreal(m_labels.size());
        // Equal parts are used when each label fits its share with full padding: at a width of
        // 300, three segments get 100 each if none needs more.
        const qreal share = width() / n;
        if (std::all_of(widths.begin(), widths.end(), [&](qreal w) { return w <= share; }))
            return QRectF(index * share, 0, share, height()).toAlignedRect();
        // Too narrow for equal parts: each label keeps its own width and the room left (or
        // missing) is shared alike, so a long label is not cut while a short one has spare.
        qreal text = 0;
        for (qreal& w : widths) {
            w -= 2 * kSegPadH;
            text += w;
        }
        // At a width of 200, natural widths of 132 and 52 hold texts of 100 and 20. The 80 left
        // over gives each segment 40, so they become 140 and 60. The result is negative when the
        // texts alone are too wide.
        const qreal extra = (width() - text) / n;
        for (qreal& w : widths)
            w += extra;
    }
    qreal x = 0;
    for (int i = 0; i < index; ++i)
        x += widths[i];
    return QRectF(x, 0, widths[index], height()).toAlignedRect();
}

int SegmentedBase::indexAt(const QPoint& pos) const {
    // Rectangles are rounded outwards, so neighbours can overlap by a pixel; the lower index wins
    // there.
    for (int i = 0; i < m_labels.size(); ++i)
        if (segmentRect(i).contains(pos))
            return i;
    return -1;
}

void SegmentedBase::resizeEvent(QResizeEvent*) {
    update();
}

void SegmentedBase::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // QRect::right() is the last pixel inside, hence the 1 added. The frame ends with the segments
    // when the widget is wider, and is held to the widget when rounding goes past it.
    const int total = m_labels.isEmpty() ? 0 : segmentRect(int(m_labels.size()) - 1).right() + 1;
    const QRectF frame(0, 0, std::min(total, width()), height());
    // The clip lies one pixel inside the frame so that the fills keep to the rounded corners. The
    // border is drawn after the clip is lifted.
    QPainterPath clip;
    clip.addRoundedRect(frame.adjusted(1, 1, -1, -1), metrics::controlRadius - 1,
                        metrics::controlRadius - 1);
    p.save();
    p.setClipPath(clip);
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRectF r = segmentRect(i);
        const bool sel = i == m_selected;
        p.fillRect(r, sel ? c.surfaceMuted : (i == m_hover ? c.surfaceSubtle : c.surface));
        if (i == m_focus && m_keyboardFocus && hasFocus())
            p.fillRect(r, ctx.theme().focusColor);
        // m_pressed is not cleared on release, so the ink is still painted on its segment for as
        // long as it is active.
        if (i == m_pressed && m_ink->active()) {
            QPainterPath seg;
            seg.addRect(r);
            m_ink->paint(p, seg, QColor(), ctx.theme().splashColor);
        }
        if (i > 0)
            p.fillRect(QRectF(r.left(), 0, 1, height()), c.borderStrong);
        // A label too wide for the segment gives up its padding before it is cut.
        const qreal need = textWidth(m_labels[i], ctx.text().labelLarge);
        // Padding runs from 16 down to 4: a text of 80 in a segment of 100 gets 10 on each side,
        // and below 4 the text is what gives way.
        const qreal pad = std::clamp((r.width() - need) / 2, 4.0, qreal(kSegPadH));
        drawTextLine(p, r.adjusted(pad, 0, -pad, 0), m_labels[i], ctx.text().labelLarge,
                     Qt::AlignHCenter, sel ? c.text : c.textSecondary);
    }
    p.restore();
    drawRoundedBox(p, frame, metrics::controlRadius, QColor(), c.borderStrong, 1);
    // Reached by the keyboard: the ring of the fields around the segment the arrows are on.
    if (m_keyboardFocus && hasFocus() && m_focus >= 0 && m_focus < m_labels.size())
        drawRoundedBox(p, QRectF(segmentRect(m_focus)).adjusted(1.5, 1.5, -1.5, -1.5),
                       metrics::controlRadius - 1, QColor(), fixed::focusRing(),
                       metrics::fieldFocusWidth);
}

void SegmentedBase::mouseMoveEvent(QMouseEvent* e) {
    const int i = indexAt(e->position().toPoint());
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void SegmentedBase::leaveEvent(QEvent*) {
    m_hover = -1;
    update();
}

void SegmentedBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // Using the mouse hides the keyboard ring, but the keyboard position moves to the pressed
    // segment so that the arrows carry on from there.
    m_keyboardFocus = false;
    m_pressed = indexAt(e->position().toPoint());
    if (m_pressed >= 0) {
        m_focus = m_pressed;
        m_ink->press(e->position());
    }
}

void SegmentedBase::mouseReleaseEvent(QMouseEvent* e) {
    // Released before any test, so the ink also ends when the button comes up outside the pressed
    // segment, which does not count as a tap.
    m_ink->release();
    const int i = indexAt(e->position().toPoint());
    const int pressed = m_pressed;
    if (e->button() == Qt::LeftButton && i >= 0 && i == pressed)
        tap(i);
}

void SegmentedBase::tap(int index) {
    // The control shows the tapped value at once, before the form hears of it: content that is
    // not rebuilt on a change (a sheet) would otherwise keep showing the old value while the new
    // one is sent. A form that refuses the value sets its own back.
    setSelectedIndex(index);
    Q_EMIT tapped(index);
}

// ---------------------------------------------------------------------------------------

ChoiceRow::ChoiceRow(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_selected(params.selected)
    , m_onTap(std::move(params.onTap))
    , m_onSubmit(std::move(params.onSubmit))
    , m_title(new RichLabel(params.title, TextLook(TextRole::titleSmall)))
    , m_ink(new Ink(this))
    , m_markPos(params.selected ? 1 : 0) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without onTap the row gets no tap area and no place in the Tab order, and onSubmit is not
    // wired up either.
    if (m_onTap) {
        new TapArea(this, m_ink, m_onTap);
        setFocusPolicy(Qt::StrongFocus);
        // Qt calls the event filter installed last first, so this one has to be created after the
        // tap area to see Enter ahead of it.
        if (m_onSubmit)
            new EnterSubmits(this, [this] {
                // On a row not yet chosen, Enter is let through and acts as a tap; it submits only
                // once the row is selected.
                if (!m_selected)
                    return false;
                // Runs from a copy because submitting may delete the row, and m_onSubmit with it.
                const auto submit = m_onSubmit;
                submit();
                return true;
            });
    }
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    texts->addWidget(m_title);
    if (!params.subtitle.isEmpty()) {
        m_subtitle = new RichLabel(params.subtitle, TextLook(TextRole::bodySmall));
        texts->addWidget(m_subtitle);
    }
    m_row->addLayout(texts, 1);
    if (!params.trailing.isEmpty()) {
        m_row->addSpacing(space::md);
        m_trailing = new RichLabel(params.trailing, TextLook(TextRole::titleSmall).tnum());
        m_trailing->setMaxLines(1);
        m_row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
    // The radio mark is painted in the room left at the right end.
    m_row->addSpacing(12 + int(kRadio));
    m_mark.setDuration(150);
    connect(&m_mark, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_markPos = v.toReal();
        update();
    });
    // Needs the row layout and the labels to exist: it sets the margins as well as the colours.
    restyle();
}

// Changes the look only and does not call onTap, so the owner can call it from its own tap
// handler.
void ChoiceRow::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_mark.stop();
    // Starts from where the mark is now, so a change of mind halfway through the animation turns
    // back without a jump.
    m_mark.setStartValue(m_markPos);
    m_mark.setEndValue(selected ? 1.0 : 0.0);
    // A hidden row takes the end position at once, so it does not open in the middle of an
    // animation.
    if (isVisible())
        m_mark.start();
    else
        m_markPos = selected ? 1 : 0;
    restyle();
    update();
}

qreal ChoiceRow::contentOpacity() const {
    return m_onTap || m_selected ? 1.0 : 0.5;
}

void ChoiceRow::themeChanged() {
    restyle();
}

void ChoiceRow::restyle() {
    const AppContext ctx(this);
    const int v = ctx.compact() ? 14 : 12;
    m_row->setContentsMargins(16, v, 16, v);
    const qreal o = contentOpacity();
    // The labels are child widgets that paint themselves, so the painter opacity set in paintEvent
    // does not reach them. Their colours are faded instead: an alpha of 0.8 at opacity 0.5 becomes
    // 0.4.
    auto faded = [o](QColor c) {
        c.setAlphaF(c.alphaF() * o);
        return c;
    };
    const QColor titleColor = faded(m_selected ? ctx.colors().brandFg : ctx.colors().text);
    m_title->setLook(TextLook(TextRole::titleSmall).color(titleColor));
    if (m_subtitle)
        m_subtitle->setLook(TextLook(TextRole::bodySmall).color(faded(ctx.colors().textMuted)));
    if (m_trailing)
        m_trailing->setLook(TextLook(TextRole::titleSmall).tnum().color(titleColor));
}

void ChoiceRow::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(contentOpacity());
    const QRectF r(rect());
    if (m_selected)
        drawRoundedBox(p, r, kRowRadius, c.brandBg, c.brand, 1.5);
    else
        drawRoundedBox(p, r, kRowRadius, c.surface, c.border, 1);
    if (m_onTap) {
        QPainterPath shape;
        shape.addRoundedRect(r, kRowRadius, kRowRadius);
        m_ink->paint(p, shape, m_selected ? QColor() : ctx.theme().hoverColor,
                     ctx.theme().splashColor);
    }
    // Over the hover tint (which the keyboard's focus also lights), whole inside the row.
    if (m_keyboardFocus && hasFocus())
        drawRoundedBox(p, r.adjusted(1, 1, -1, -1), kRowRadius - 1, QColor(), fixed::focusRing(),
                       metrics::focusRingWidth);
    // Keeps to the right end whatever the width: in a row 300 wide and 50 high the mark spans 267
    // to 285 across and 16 to 34 down.
    const QRectF mark(r.right() - 16 - kRadio + 1, r.center().y() - kRadio / 2, kRadio, kRadio);
    const qreal t = m_markPos;
    const QColor fill = mixColors(c.surface, c.brand, t);
    const QColor line = mixColors(c.borderStrong, c.brand, t);
    drawRoundedBox(p, mark, kRadio / 2, fill, line, 1);
    if (t > 0) {
        // The dot grows with the animation, 3.5 across at the halfway point and 7 at the end.
        // drawEllipse takes radii, hence the halves.
        const qreal d = kRadioDot * t;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(mark.center(), d / 2, d / 2);
    }
}

void ChoiceRow::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // A shortcut with Ctrl or Alt is not a tap.
    const bool plain = (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0;
    // Follows the same rule as the filter: Enter on the chosen row submits if it can, while Space
    // and Enter on another row tap. Auto-repeat is left out so that holding the key does not fire
    // again and again.
    if (m_onTap && plain && !e->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Either may close the sheet holding this row: run a copy, touch nothing after.
        const bool submit = key != Qt::Key_Space && m_selected && m_onSubmit;
        const auto run = submit ? m_onSubmit : m_onTap;
        run();
        return;
    }
    ThemedWidget::keyPressEvent(e);
}

void ChoiceRow::focusInEvent(QFocusEvent* e) {
    // As in the segmented picker, only focus that arrives by Tab shows the ring.
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    update();
    ThemedWidget::focusInEvent(e);
}

void ChoiceRow::focusOutEvent(QFocusEvent* e) {
    m_keyboardFocus = false;
    update();
    ThemedWidget::focusOutEvent(e);
}

} // namespace ovra::ui
