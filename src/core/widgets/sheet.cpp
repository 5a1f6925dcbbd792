/*
 * Modal content is opened on an overlay host, laid out in a common frame, and closed by finding
 * the enclosing route from any widget inside it. The open functions hand a widget to the host and
 * return its route; content later calls the close or dismiss helpers, which climb the parent chain
 * to that same route. SheetLayout stacks a header, a scrolling body and an optional footer, and
 * BodyWatch passes body height changes up to the route, since the scroll area stops them. The
 * yes/no question builds on all of this and waits for the value its buttons close the sheet with.
 */
#include "core/widgets/sheet.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/card_shadow.h"
#include "core/widgets/divider.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace ovra::ui {

// The builder runs here, before the host opens anything, so what it captures by reference need
// only live through this call. An absent builder, or one that returns null, still opens a sheet,
// with an empty widget as content.
SheetRoute* openAppSheet(QWidget* context, const SheetBuilder& builder, qreal maxWidth) {
    OverlayHost* host = OverlayHost::of(context);
    QWidget* content = builder ? builder() : nullptr;
    if (!content)
        content = new QWidget;
    return host->open(content, maxWidth);
}

SheetRoute* openAppPage(QWidget* context, QWidget* page) {
    return OverlayHost::of(context)->openPage(page ? page : new QWidget);
}

// Ancestors are searched before `inside` itself, so a route passed in gives the route around it
// when there is one, and itself otherwise. Null gives null, because both the loop and the cast
// accept it.
SheetRoute* sheetOf(const QWidget* inside) {
    for (QWidget* w = inside ? inside->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* route = qobject_cast<SheetRoute*>(w))
            return route;
    if (auto* route = qobject_cast<SheetRoute*>(const_cast<QWidget*>(inside)))
        return route;
    return nullptr;
}

// The flag is set outright, not counted: after two holds, a single release frees the sheet.
void holdSheet(QWidget* inside, bool hold) {
    SheetRoute* route = sheetOf(inside);
    if (!route)
        return;
    route->setDismissible(!hold);
    // The walk starts at `inside` itself, so passing the SheetLayout works as well as passing a
    // control of its body. A layout below `inside` is not on this path and keeps its button as it
    // is.
    for (QWidget* w = inside; w && w != route; w = w->parentWidget())
        if (auto* layout = qobject_cast<SheetLayout*>(w))
            layout->closeButton()->setEnabled(!hold);
}

// The stored type has to match the one awaited: awaitRoute<bool> turns a sheet closed with an int
// into an empty result, as if it had been dismissed.
void closeSheet(QWidget* inside, std::any value) {
    if (SheetRoute* route = sheetOf(inside))
        route->finish(std::move(value));
}

void dismissSheet(QWidget* inside) {
    if (SheetRoute* route = sheetOf(inside))
        route->dismiss();
}

// ---------------------------------------------------------------------------------------

FeaturedIcon::FeaturedIcon(char16_t icon, Tone tone, qreal size, QWidget* parent)
    : ThemedWidget(parent)
    , m_icon(icon)
    , m_tone(Tone::info)
    , m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_tone was set to info first because setTone ignores an unchanged tone. Had it been set to
    // `tone` directly, a neutral tile would return early and miss its shadow; an info tile returns
    // early too, but needs none.
    setTone(tone);
}

void FeaturedIcon::setIcon(char16_t icon) {
    m_icon = icon;
    update();
}

void FeaturedIcon::setTone(Tone tone) {
    if (tone == m_tone)
        return;
    m_tone = tone;
    // The shadow belongs to the neutral tone alone, so it is attached or detached with each real
    // change of tone. Its radius of 10 matches the box drawn in paintEvent.
    if (tone == Tone::neutral)
        CardShadow::attach(this, 10);
    else
        CardShadow::detach(this);
    update();
}

QSize FeaturedIcon::sizeHint() const {
    // Rounded up so that a fractional side is not clipped: 47.5 asks for 48 pixels.
    const int s = int(std::ceil(m_size));
    return QSize(s, s);
}

void FeaturedIcon::paintEvent(QPaintEvent*) {
    const AppColors& c = AppContext(this).colors();
    QPainter p(this);
    const QRectF r(0, 0, m_size, m_size);
    const bool neutral = m_tone == Tone::neutral;
    drawRoundedBox(p, r, 10, neutral ? c.surface : ToneColors::bg(c, m_tone),
                   neutral ? c.border : ToneColors::line(c, m_tone), 1);
    // The icon scales with the tile: a side of 48 gives an icon of about 22.
    drawIcon(p, r, m_icon, 0.46 * m_size, neutral ? c.textSecondary : ToneColors::fg(c, m_tone));
}

// ---------------------------------------------------------------------------------------

namespace {

// Tells the sheet holding a SheetLayout that its body changed height. The body sits in a
// scroll area, outside any layout, so the change reaches no layout above it: the sheet would
// keep the height of its first content.
class BodyWatch : public QObject {
public:
    // Being a child of the sheet, the watch is deleted with it, which keeps m_sheet valid for as
    // long as the filter can run.
    BodyWatch(QWidget* body, SheetLayout* sheet)
        : QObject(sheet)
        , m_sheet(sheet) {
        body->installEventFilter(this);
    }

protected:
    // It returns false on every path: the scroll area filters the same widget and must still get
    // the request to resize the content.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::LayoutRequest)
            return false;
        // Looked up at each request, not stored, because the layout is built before the host puts
        // it under a route. Requests that come earlier have no sheet to tell.
        SheetRoute* route = sheetOf(m_sheet);
        if (!route)
            return false;
        // Up to the frame: the cached heights of every level are stale.
        for (QWidget* w = m_sheet; w && w != route->frame(); w = w->parentWidget())
            w->updateGeometry();
        // Put off to the next turn of the event loop. Qt calls the filter installed last first, so
        // at this point neither the scroll area nor the body's own layout has handled the request,
        // and measuring now could use the old arrangement.
        QTimer::singleShot(0, route, [route = QPointer<SheetRoute>(route)] {
            if (route)
                route->relayout();
        });
        return false;
    }

private:
    SheetLayout* m_sheet;
};

} // namespace

// A missing body is replaced by an empty widget, so body() is not null after construction. A
// missing footer stays null and leaves out the divider and its box. Body and footer are reparented
// by the layouts they are added to, which makes them part of the sheet.
SheetLayout::SheetLayout(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_header(new QWidget(this))
    , m_body(params.body ? params.body : new QWidget)
    , m_footer(params.footer) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(space::xxl, space::xxl, space::md, space::lg);
    header->setSpacing(0);
    // An icon of 0 means no tile: the titles then start at the left margin and iconTile() returns
    // null.
    if (params.icon) {
        m_tile = new FeaturedIcon(params.icon, params.tone, 48, m_header);
        header->addWidget(m_tile, 0, Qt::AlignTop);
        header->addSpacing(space::lg);
    }
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    m_title = new RichLabel(params.title, TextLook(TextRole::titleLarge), m_header);
    titles->addWidget(m_title);
    // Without a subtitle no label is made, so subtitleLabel() is null and the 2 pixel gap is not
    // left under the title.
    if (!params.subtitle.isEmpty()) {
        titles->addSpacing(2);
        m_subtitle = new RichLabel(
            params.subtitle, TextLook(TextRole::bodyMedium).color(&AppColors::textMuted), m_header);
        titles->addWidget(m_subtitle);
    }
    // The stretch gives the titles all the width the tile and close button leave, so long ones
    // wrap there instead of pushing the button out.
    header->addLayout(titles, 1);
    auto* close =
        new IconButton(icons::close, QStringLiteral("Fermer"), IconButton::Size::normal, m_header);
    // The button dismisses rather than finishes, so whoever awaits the sheet gets no value from
    // it.
    connect(close, &QAbstractButton::clicked, this, [this] { dismissSheet(this); });
    m_close = close;
    header->addWidget(close, 0, Qt::AlignTop);
    outer->addWidget(m_header);

    // The side and bottom margins are inside the scrolled box: the scroll bar runs along the
    // sheet's edge, not beside the text, and the bottom space scrolls with the content.
    m_bodyBox = new QWidget;
    auto* bodyLayout = new QVBoxLayout(m_bodyBox);
    bodyLayout->setContentsMargins(space::xxl, 0, space::xxl, space::xxl);
    bodyLayout->setSpacing(0);
    bodyLayout->addWidget(m_body);
    m_scroll = new VScroll(m_bodyBox, this);
    // Only the scroll stretches, and its minimum height is 0, so when the sheet is short of room
    // the body gives way and scrolls while header and footer stay in view.
    outer->addWidget(m_scroll, 1);
    new BodyWatch(m_bodyBox, this);

    if (m_footer) {
        m_footerBox = new QWidget(this);
        auto* f = new QVBoxLayout(m_footerBox);
        f->setContentsMargins(0, 0, 0, 0);
        f->setSpacing(0);
        // The divider sits in the outer layout, which has no margins, so it spans the full width;
        // only the controls below it are inset.
        f->addWidget(new Divider(Qt::Horizontal, m_footerBox));
        auto* inner = new QVBoxLayout;
        inner->setContentsMargins(space::xxl, space::lg, space::xxl, space::xl);
        inner->addWidget(m_footer);
        f->addLayout(inner);
        outer->addWidget(m_footerBox);
    }
}

// The content is measured directly, not through the scroll area's current height, so the result
// does not depend on how far the body is squeezed now. A header of 96, a body of 300 and a footer
// of 77 ask for 473.
int SheetLayout::heightForWidth(int width) const {
    // As short as the content allows: header, the whole body, footer.
    return heightAt(m_header, width) + m_scroll->contentHeight(width) +
           (m_footerBox ? heightAt(m_footerBox, width) : 0);
}

QSize SheetLayout::sizeHint() const {
    const int w = 480;
    return QSize(w, heightForWidth(w));
}

// Two cases. When the needs exceed the room, each is cut in proportion: needs 200, 80, 80 in 300
// give 166, 66, 66. Otherwise large needs are kept and the rest is split evenly: 160, 60, 60 in
// 300 give 160, 70, 70. Divisions round down, so the sum can fall a few pixels short of `room`.
QList<int> shareWidths(const QList<int>& needs, int room) {
    const int n = int(needs.size());
    QList<int> widths(n, 0);
    int needed = 0;
    for (int need : needs)
        needed += need;
    if (needed > room) {
        for (int i = 0; i < n; ++i)
            widths[i] = needed > 0 ? needs[i] * room / needed : room / n;
        return widths;
    }
    // Whoever needs more than an equal share of what is left keeps its need.
    QList<bool> kept(n, false);
    // Keeping one need lowers the share of the others, so the pass repeats until nothing changes.
    // With 95, 130, 60 in 300 the share is 100 and only 130 is kept; the share drops to 85, so 95
    // is kept on the next pass and the last gets 75.
    int left = room;
    int sharing = n;
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        for (int i = 0; i < n; ++i)
            if (!kept[i] && needs[i] > left / sharing) {
                kept[i] = true;
                left -= needs[i];
                --sharing;
                changed = true;
            }
    }
    for (int i = 0; i < n; ++i)
        widths[i] = kept[i] ? needs[i] : left / std::max(1, sharing);
    return widths;
}

namespace {

// Equal shares of the row, except that a button whose label needs more than its share (a
// long amount on a phone's sheet) takes what it needs and the others share the rest; only a
// row too narrow for every label cuts them, each in proportion.
class ButtonRow : public QWidget {
public:
    // The row has no layout: it becomes the buttons' parent, and so their owner, and sets their
    // geometry itself in place().
    ButtonRow(const QList<QWidget*>& buttons, int gap)
        : m_buttons(buttons)
        , m_gap(gap) {
        for (QWidget* b : buttons) {
            b->setParent(this);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QList<QWidget*> buttons = shown();
        int w = gaps(buttons);
        for (QWidget* b : buttons)
            w += b->sizeHint().width();
        return {w, height(buttons)};
    }
    QSize minimumSizeHint() const override {
        const QList<QWidget*> buttons = shown();
        int w = gaps(buttons);
        for (QWidget* b : buttons)
            w += b->minimumSizeHint().width();
        return {w, height(buttons)};
    }

protected:
    bool event(QEvent* e) override {
        // A label that changes may change the shares.
        if (e->type() == QEvent::LayoutRequest) {
            // Both calls are needed: the first tells the layout above that the hints changed, the
            // second moves the buttons even when the row's own width stays the same and no resize
            // follows.
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    static int height(const QList<QWidget*>& buttons) {
        int h = 0;
        for (QWidget* b : buttons)
            h = std::max(h, b->sizeHint().height());
        return h;
    }
    // Hidden buttons count for neither width nor gap, so the others close up over them.
    QList<QWidget*> shown() const {
        QList<QWidget*> out;
        for (QWidget* b : m_buttons)
            if (!b->isHidden())
                out.append(b);
        return out;
    }
    int gaps(const QList<QWidget*>& buttons) const {
        // One gap less than there are buttons; the lower bound keeps an empty row from getting a
        // negative width.
        return std::max<int>(0, int(buttons.size()) - 1) * m_gap;
    }
    void place() {
        const QList<QWidget*> buttons = shown();
        const int n = int(buttons.size());
        if (n == 0)
            return;
        const int room = std::max(0, width() - gaps(buttons));
        QList<int> need;
        for (QWidget* b : buttons)
            need.append(b->sizeHint().width());
        const QList<int> widths = shareWidths(need, room);
        const int h = height(buttons);
        int x = 0;
        for (int i = 0; i < n; ++i) {
            // The last button runs to the row's edge and takes up the pixels lost to rounding:
            // three equal buttons, 12 apart in 301, get 92, 92 and 93.
            buttons[i]->setGeometry(x, 0, i == n - 1 ? width() - x : widths[i], h);
            x += widths[i] + m_gap;
        }
    }

    QList<QWidget*> m_buttons;
    int m_gap;
};

} // namespace

QWidget* buttonRow(const QList<QWidget*>& buttons, int gap) {
    return new ButtonRow(buttons, gap);
}

// The strings are taken by value because the coroutine outlives the call: they stay in its frame
// while the sheet is open, and the builder's references point there.
QCoro::Task<bool> confirm(QWidget* context, QString confirmLabel, char16_t icon, QString message,
                          QString title, Tone tone) {
    // Named first: GCC 12 frees the captures of a lambda written inside a co_await twice.
    const SheetBuilder build = [&]() -> QWidget* {
        auto* body =
            new RichLabel(message, TextLook(TextRole::bodyMedium).color(&AppColors::textSecondary));
        Button* cancel = outlinedButton(QStringLiteral("Annuler"));
        Button* ok = filledButton(confirmLabel);
        ok->setDanger(tone == Tone::danger); // a question in the danger tone confirms in it
        QWidget* footer = buttonRow({cancel, ok});
        auto* sheet = new SheetLayout({.title = title,
                                       .subtitle = {},
                                       .icon = icon,
                                       .tone = tone,
                                       .body = body,
                                       .footer = footer});
        // Each connection has the sheet as its context, so it ends when the sheet is destroyed.
        QObject::connect(cancel, &QAbstractButton::clicked, sheet,
                         [sheet] { closeSheet(sheet, false); });
        QObject::connect(ok, &QAbstractButton::clicked, sheet,
                         [sheet] { closeSheet(sheet, true); });
        return sheet;
    };
    // The answer has three outcomes: true, false, or nothing when the sheet was dismissed.
    // Dismissal counts as a no.
    const std::optional<bool> answer = co_await showAppSheet<bool>(context, build, 440);
    co_return answer.value_or(false);
}

void toast(QWidget* context, const QString& message, bool error) {
    toast(context, message, error ? ToastTone::error : ToastTone::success);
}

// Without a host for `context` the message is dropped silently.
void toast(QWidget* context, const QString& message, ToastTone tone) {
    if (OverlayHost* host = OverlayHost::of(context))
        host->showToast(message, tone);
}

} // namespace ovra::ui
