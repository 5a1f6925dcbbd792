#include "core/widgets/panel.h"

#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/card_shadow.h"
#include "core/widgets/divider.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::ui {

namespace {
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
    if (m_onTap)
        new TapArea(this, m_ink, m_onTap);
    // Its surface is opaque in both themes (see paintEvent).
    CardShadow::attach(this, kRadius, QRect(), CardShadow::Inside::opaque);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (!params.title.isEmpty()) {
        m_header = new QWidget(this);
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(20, 16, 16, 16);
        row->setSpacing(8);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(0);
        titles->setContentsMargins(0, 0, 0, 0);
        m_title = new RichLabel(params.title, TextLook(TextRole::titleMedium));
        titles->addWidget(m_title);
        m_titles = titles;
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
    setChild(params.child);
    if (m_footer) {
        col->addWidget(new Divider);
        auto* foot = new QWidget(this);
        auto* f = new QVBoxLayout(foot);
        f->setContentsMargins(20, 12, 20, 12);
        f->addWidget(m_footer);
        col->addWidget(foot);
    }
}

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
    if (!m_subtitle) {
        if (subtitle.isEmpty())
            return;
        // Made inside the header: a widget without parent would show as a window of its own.
        m_subtitle = new RichLabel(subtitle, TextLook(TextRole::bodySmall), m_header);
        m_subtitleGap = new QWidget(m_header);
        m_subtitleGap->setFixedHeight(2);
        m_titles->addWidget(m_subtitleGap);
        m_titles->addWidget(m_subtitle);
    }
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_subtitleGap->setVisible(!subtitle.isEmpty());
}

void Panel::setPadding(const QMargins& padding) {
    m_childBox->layout()->setContentsMargins(padding);
}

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
    if (m_onTap)
        m_ink->paint(p, innerShape(QRectF(rect())), ctx.theme().hoverColor,
                     ctx.theme().splashColor);
}

// ---------------------------------------------------------------------------------------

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
    top->setSpacing(8);
    top->addWidget(m_label, 1);
    if (params.icon) {
        m_icon = new IconGlyph(params.icon, 18);
        top->addWidget(m_icon, 0, Qt::AlignTop);
    }
    m_column->addLayout(top);
    m_column->addSpacing(12);
    m_value->setScaleDown(true);
    m_column->addWidget(m_value);
    if (params.badge || !params.caption.isEmpty()) {
        m_column->addSpacing(8);
        m_footRow = new QWidget;
        auto* row = new QHBoxLayout(m_footRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (params.badge) {
            m_badge = params.badge;
            row->addWidget(m_badge, 0, Qt::AlignVCenter);
            m_badgeGap = new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            row->addItem(m_badgeGap);
        }
        if (!params.caption.isEmpty()) {
            m_caption = new RichLabel(params.caption, TextLook(TextRole::bodySmall));
            m_caption->setMaxLines(1);
            row->addWidget(m_caption, 1, Qt::AlignVCenter);
        } else {
            row->addStretch(1);
        }
        m_column->addWidget(m_footRow);
    }
    setChild(m_body);
    themeChanged();
}

void Metric::setValue(const QString& value) {
    m_value->setText(value);
}

void Metric::setCaption(const QString& caption) {
    if (m_caption)
        m_caption->setText(caption);
}

void Metric::setBadgeShown(bool shown) {
    if (!m_badge || shown == !m_badge->isHidden())
        return;
    m_badge->setVisible(shown);
    m_badgeGap->changeSize(shown ? 8 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_footRow->layout()->invalidate();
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
        m_column->invalidate();
    }
}

} // namespace ovra::ui
