/*
 * Draws a rounded card that stacks an optional header, a body and an optional footer in one
 * column, and a figure card built on it. The constructor settles whether there is a header, a
 * footer and a tap area; later calls swap the body or change the padding and subtitle. The figure
 * card passes only its tap callback to the base, puts its own column in as the body, and adapts to
 * the compact class in themeChanged(). Its foot row has no layout object: one function both
 * measures and places the badge and caption, so the reported height matches the arrangement shown.
 */
#include "core/widgets/panel.h"

#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/card_shadow.h"
#include "core/widgets/divider.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::ui {

namespace {
// The card's outline moved in by its 1 px border. The radius shrinks by the same 1 px (12 to 11),
// so that the inner and outer corners stay concentric.
QPainterPath innerShape(const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r.adjusted(1, 1, -1, -1), Panel::kRadius - 1, Panel::kRadius - 1);
    return path;
}

// A painted icon of a given size and colour role.
class IconGlyph : public ThemedWidget {
public:
    IconGlyph(char16_t icon, qreal size)
        : m_icon(icon)
        , m_size(size) {
        setFixedSize(int(size), int(size));
    }

protected:
    // The colour is read at each paint and not stored, so a repaint is enough to follow a theme
    // change.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawIcon(p, QRectF(rect()), m_icon, m_size, AppContext(this).colors().textMuted);
    }

private:
    char16_t m_icon;
    qreal m_size;
};
} // namespace

Panel::Panel(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_childBox(new QWidget(this))
    , m_footer(params.footer)
    , m_onTap(std::move(params.onTap))
    , m_ink(new Ink(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The ink exists in every panel, but without a callback there is no tap area and paintEvent()
    // leaves the ink out.
    if (m_onTap)
        new TapArea(this, m_ink, m_onTap);
    // Its surface is opaque in both themes (see paintEvent).
    CardShadow::attach(this, kRadius, QRect(), CardShadow::Inside::opaque);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The title decides whether there is a header at all: without one, the subtitle and the
    // actions passed in are not used and m_titles stays null.
    if (!params.title.isEmpty()) {
        m_header = new QWidget(this);
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(space::xl, space::lg, space::lg, space::lg);
        row->setSpacing(space::sm);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(0);
        titles->setContentsMargins(0, 0, 0, 0);
        m_title = new RichLabel(params.title, TextLook(TextRole::titleMedium));
        // Centred on the actions' line, as they are: beside a button taller than the title, a
        // title at the top stood above the button's label. The stretches take only the height
        // the titles leave, so that a subtitle still wraps.
        titles->addStretch(1);
        titles->addWidget(m_title);
        titles->addStretch(1);
        m_titles = titles;
        // Needs m_titles set and both stretches in place, because the subtitle is inserted in
        // front of the last item.
        setSubtitle(params.subtitle);
        row->addLayout(titles, 1);
        for (QWidget* a : params.actions)
            row->addWidget(a, 0, Qt::AlignVCenter);
        col->addWidget(m_header);
        col->addWidget(new Divider);
    }
    auto* box = new QVBoxLayout(m_childBox);
    box->setContentsMargins(params.padding);
    box->setSpacing(0);
    col->addWidget(m_childBox);
    // Comes after the box layout is made, since setChild() adds to m_childBox->layout(). A null
    // child equals the initial m_child and leaves the body empty.
    setChild(params.child);
    if (m_footer) {
        col->addWidget(new Divider);
        auto* foot = new QWidget(this);
        auto* f = new QVBoxLayout(foot);
        f->setContentsMargins(space::xl, space::md, space::xl, space::md);
        f->addWidget(m_footer);
        col->addWidget(foot);
    }
}

// Replaces the body and retires the one before it, so a caller must not go on using the old
// widget. Passing the current child again must do nothing, or the widget to be kept would itself
// be retired. Null empties the body.
void Panel::setChild(QWidget* child) {
    if (m_child == child)
        return;
    if (m_child) {
        m_childBox->layout()->removeWidget(m_child);
        retireWidget(m_child);
    }
    m_child = child;
    if (child)
        m_childBox->layout()->addWidget(child);
}

void Panel::setSubtitle(const QString& subtitle) {
    if (!m_titles)
        return;
    // The label and its gap are made with the first text that is not empty, and afterwards only
    // hidden and shown again.
    if (!m_subtitle) {
        if (subtitle.isEmpty())
            return;
        // Made inside the header: a widget without parent would show as a window of its own.
        m_subtitle = new RichLabel(subtitle, TextLook(TextRole::bodySmall), m_header);
        m_subtitleGap = new QWidget(m_header);
        m_subtitleGap->setFixedHeight(2);
        // Before the closing stretch.
        m_titles->insertWidget(m_titles->count() - 1, m_subtitleGap);
        m_titles->insertWidget(m_titles->count() - 1, m_subtitle);
    }
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_subtitleGap->setVisible(!subtitle.isEmpty());
}

void Panel::setPadding(const QMargins& padding) {
    m_childBox->layout()->setContentsMargins(padding);
}

// Climbs from `w` itself to the nearest panel and stops at the window. The panel test comes before
// the window test, so a panel that is a window still counts. For a widget at (20, 60) in the
// panel, the shape's left edge moves from 1 to -19 and its top from 1 to -59.
QPainterPath Panel::clipFor(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (const auto* panel = qobject_cast<const Panel*>(p)) {
            const QPoint offset = w->mapTo(panel, QPoint(0, 0));
            return innerShape(QRectF(panel->rect())).translated(-offset);
        }
        if (p->isWindow())
            break;
    }
    return {};
}

void Panel::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoundedBox(p, QRectF(rect()), kRadius, ctx.colors().surface, ctx.colors().border, 1);
    // The ink goes over the surface but inside the inner shape, so that it does not cover the
    // border.
    if (m_onTap)
        m_ink->paint(p, innerShape(QRectF(rect())), ctx.theme().hoverColor,
                     ctx.theme().splashColor);
}

// ---------------------------------------------------------------------------------------

namespace {

// The badge and the caption under a figure: side by side where the caption fits beside the
// badge, else the caption on its own line under it (two lines at most), never cut short
// while the card has the room for it.
class MetricFoot : public QWidget {
public:
    MetricFoot(QWidget* badge, RichLabel* caption)
        : m_badge(badge)
        , m_caption(caption) {
        for (QWidget* w : {m_badge, static_cast<QWidget*>(m_caption)})
            if (w)
                w->setParent(this);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layoutAt(width, false); }
    // After the badge was shown or hidden.
    void relayout() {
        // Both steps are needed: the first tells the parent layout that the height may differ, the
        // second places the children even when the size stays the same and no resize event
        // follows.
        updateGeometry();
        layoutAt(width(), true);
    }
    // At the width it has (once placed), as tall as its arrangement there needs.
    QSize sizeHint() const override { return {naturalWidth(), heightNow()}; }
    // The minimum width is 0, so that a long caption wraps in a narrow card instead of forcing the
    // card wider.
    QSize minimumSizeHint() const override { return {0, heightNow()}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        layoutAt(width(), true);
        // The height depends on the width, so a resize can make the last size hint out of date. It
        // is announced again only when the height really changed; otherwise each resize would ask
        // for another layout pass.
        if (const int h = heightNow(); h != m_shownHeight) {
            m_shownHeight = h;
            updateGeometry();
        }
    }
    bool event(QEvent* e) override {
        // With no layout on this widget, Qt reports a child's changed size hint to it as a
        // LayoutRequest.
        if (e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            layoutAt(width(), true);
        }
        return QWidget::event(e);
    }

private:
    static constexpr int kGap = 8;
    // The badge, unless hidden: then the caption takes its place.
    QWidget* badge() const { return m_badge && !m_badge->isHidden() ? m_badge : nullptr; }
    int naturalWidth() const {
        QWidget* b = badge();
        int w = b ? b->sizeHint().width() : 0;
        if (m_caption)
            w += (b ? kGap : 0) + m_caption->sizeHint().width();
        return w;
    }
    // Before the first placement the width may be 0, which would count as too narrow for anything;
    // the natural width stands in for it.
    int heightNow() const { return layoutAt(width() > 0 ? width() : naturalWidth(), false); }
    // Returns the height needed at `width`, and moves the children there only when `apply` is set.
    // With a badge of 80 by 24 and a one-line caption of 150 by 16, a width of 300 leaves 300 - 88
    // = 212 beside the badge: the caption goes at x 88, y 4, and the height is 24. A width of 200
    // leaves 112, so the caption goes below at y 30 and the height is 24 + 6 + 16 = 46.
    int layoutAt(int width, bool apply) const {
        QWidget* shown = badge();
        // Without a badge this is the default QSize, -1 by -1, so the std::max below yields the
        // caption's height.
        const QSize badge = shown ? shown->sizeHint() : QSize();
        if (!m_caption) {
            if (apply && shown)
                shown->setGeometry(QRect(QPoint(0, 0), badge));
            return badge.height();
        }
        const int beside = width - (shown ? badge.width() + kGap : 0);
        if (!shown || m_caption->sizeHint().width() <= beside) {
            const int h = std::max(badge.height(), m_caption->heightForWidth(std::max(0, beside)));
            if (apply) {
                if (shown)
                    shown->setGeometry(0, (h - badge.height()) / 2, badge.width(), badge.height());
                const int ch = m_caption->heightForWidth(std::max(0, beside));
                m_caption->setGeometry(width - beside, (h - ch) / 2, beside, ch);
            }
            return h;
        }
        const int ch = m_caption->heightForWidth(width);
        if (apply) {
            shown->setGeometry(QRect(QPoint(0, 0), badge));
            m_caption->setGeometry(0, badge.height() + 6, width, ch);
        }
        return badge.height() + 6 + ch;
    }

    QWidget* m_badge;
    RichLabel* m_caption;
    int m_shownHeight = -1;
};

} // namespace

Metric::Metric(Params params, QWidget* parent)
    : Panel(Panel::Params{.onTap = params.onTap}, parent)
    , m_body(new QWidget)
    , m_label(new RichLabel(params.label, TextLook(TextRole::labelMedium)))
    , m_value(new RichLabel(params.value, TextLook(TextRole::headlineMedium).tnum())) {
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(space::sm);
    top->addWidget(m_label, 1);
    if (params.icon) {
        m_icon = new IconGlyph(params.icon, 18);
        top->addWidget(m_icon, 0, Qt::AlignTop);
    }
    m_column->addLayout(top);
    // Must stay item 1, right after the top row, as themeChanged() finds it by index and sets its
    // height to 8 or 12.
    m_column->addSpacing(space::md);
    m_value->setScaleDown(true);
    m_column->addWidget(m_value);
    // The foot row exists exactly when there is a badge or a caption. A set m_caption or m_badge
    // therefore implies a set m_footRow, which setCaption() and setBadgeShown() rely on for their
    // casts.
    if (params.badge || !params.caption.isEmpty()) {
        m_column->addSpacing(space::sm);
        if (!params.caption.isEmpty()) {
            m_caption = new RichLabel(params.caption, TextLook(TextRole::bodySmall));
            m_caption->setMaxLines(2);
        }
        m_badge = params.badge;
        m_footRow = new MetricFoot(params.badge, m_caption);
        m_column->addWidget(m_footRow);
    }
    setChild(m_body);
    // Gives the padding, line limit, value style and gap their first values. It has to come last,
    // since it uses the labels and the column without checking them for null.
    themeChanged();
}

void Metric::setValue(const QString& value) {
    m_value->setText(value);
}

void Metric::setCaption(const QString& caption) {
    if (!m_caption)
        return;
    m_caption->setText(caption);
    static_cast<MetricFoot*>(m_footRow)->relayout();
}

void Metric::setBadgeShown(bool shown) {
    // Asks isHidden() and not isVisible(): a badge in a card that is not on screen yet is not
    // visible, though it was never hidden itself.
    if (!m_badge || shown == !m_badge->isHidden())
        return;
    m_badge->setVisible(shown);
    static_cast<MetricFoot*>(m_footRow)->relayout();
}

void Metric::themeChanged() {
    const bool compact = AppContext(this).compact();
    setPadding(compact ? QMargins(16, 16, 16, 16) : QMargins(20, 20, 20, 20));
    m_label->setMaxLines(compact ? 2 : 1);
    if (m_icon)
        m_icon->setVisible(!compact);
    m_value->setLook(TextLook(compact ? TextRole::headlineSmall : TextRole::headlineMedium).tnum());
    // The gap between the label row and the value (item 1 of the column).
    if (QLayoutItem* gap = m_column->itemAt(1); gap && gap->spacerItem()) {
        gap->spacerItem()->changeSize(0, compact ? 8 : 12, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed);
        // A spacer changed after it was added takes effect only once its layout is invalidated.
        m_column->invalidate();
    }
}

} // namespace ovra::ui
