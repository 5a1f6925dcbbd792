/*
 * Builds the frame of a page: a scrolling column centred under a width limit, a header whose badge
 * and actions move with the room, and a grid of equal columns. The layout class read from the
 * theme chooses margins, text sizes and column counts, and resize, theme and layout events run the
 * placing code again. Placement is worked out from size hints and the width at hand, so running it
 * twice gives the same answer. In the scroll, wheel and mouse both feed one pull distance; its end
 * either hides the indicator or starts a refresh coroutine, during which no new pull begins.
 */
#include "core/widgets/page.h"

#include "core/async.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/ink.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/spinner.h"

#include <cmath>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ovra::ui {

// The owner must not have a layout yet: Qt refuses to install a second one on the same widget. The
// margins are set to zero because a new layout otherwise takes those of the style.
QVBoxLayout* columnOf(QWidget* owner, int spacing) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QWidget* columnWidget(int spacing, QWidget* parent) {
    auto* w = new QWidget(parent);
    columnOf(w, spacing);
    return w;
}

// Hiding takes the widget out of sight and out of its layout's sums at once, while the deletion
// waits for the event loop, so a widget can be retired from a handler of its own signal. Null is
// accepted.
void retireWidget(QWidget* w) {
    if (w) {
        w->hide();
        w->deleteLater();
    }
}

void clearLater(QLayout* layout) {
    // Taking item 0 moves the rest down, so the loop ends when the layout is empty. Deleting an
    // item does not delete its widget, which is why the widget is retired first; a spacer has no
    // widget and passes null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        retireWidget(item->widget());
        delete item;
    }
}

// ---------------------------------------------------------------------------------------

CenteredLayout::CenteredLayout(QWidget* parent, int maxWidth)
    : QLayout(parent)
    , m_maxWidth(maxWidth) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns the item but not the widget in it, which belongs to its parent widget.
CenteredLayout::~CenteredLayout() {
    delete m_item;
}

void CenteredLayout::setMaxWidth(int w) {
    m_maxWidth = w;
    invalidate();
}

// This layout holds a single item: a second one takes the place of the first, whose widget stays a
// child of its parent but is no longer placed.
void CenteredLayout::addItem(QLayoutItem* item) {
    delete m_item;
    m_item = item;
}

QLayoutItem* CenteredLayout::takeAt(int index) {
    if (index != 0)
        return nullptr;
    // The member is emptied as the item is handed over, so the caller owns it and the destructor
    // does not delete it again. A second call gives null, which ends loops that take items until
    // none is left.
    return std::exchange(m_item, nullptr);
}

// Width of the content inside an outer width that includes the margins. With a limit of 1200 and
// side margins of 32, 1400 gives 1200 and 1000 gives 936; an outer width smaller than the margins
// gives 0, never a negative width.
int CenteredLayout::innerWidth(int outer) const {
    const QMargins m = contentsMargins();
    return std::max(0, std::min(m_maxWidth, outer - m.left() - m.right()));
}

QSize CenteredLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    QSize s = m_item ? m_item->sizeHint() : QSize();
    s.setWidth(std::min(s.width(), m_maxWidth));
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize CenteredLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    QSize s = m_item ? m_item->minimumSize() : QSize();
    // The minimum is capped like the hint, so wide content cannot push the page past the limit.
    s.setWidth(std::min(s.width(), m_maxWidth));
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int CenteredLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    if (!m_item)
        return m.top() + m.bottom();
    // Measured at the width setGeometry will give, margins removed and limit applied; at any other
    // width the height of wrapped text would not match what is shown.
    const int w = innerWidth(width);
    const int h =
        m_item->hasHeightForWidth() ? m_item->heightForWidth(w) : m_item->sizeHint().height();
    return h + m.top() + m.bottom();
}

void CenteredLayout::setGeometry(const QRect& r) {
    // The base call records the rectangle that geometry() reports.
    QLayout::setGeometry(r);
    if (!m_item)
        return;
    const QMargins m = contentsMargins();
    const QRect inner = r.marginsRemoved(m);
    const int w = innerWidth(r.width());
    // What is left beside the content is split in two. With r 1400 wide from x 0, side margins of
    // 32 and a limit of 1200, inner is 1336 wide, so the content starts at 32 + 68 = 100. It gets
    // the full inner height.
    m_item->setGeometry(QRect(inner.x() + (inner.width() - w) / 2, inner.y(), w, inner.height()));
}

// ---------------------------------------------------------------------------------------

FlowBox::FlowBox(int hSpacing, int vSpacing, QWidget* parent)
    : QWidget(parent)
    , m_flow(new FlowLayout(this, hSpacing, vSpacing)) {}

void FlowBox::add(QWidget* w) {
    m_flow->addWidget(w);
}

// ---------------------------------------------------------------------------------------

namespace {

// "Retour": a back arrow and the word, tappable with an ink of radius 6.
class BackLink : public InkButton<> {
public:
    explicit BackLink(QWidget* parent = nullptr)
        : InkButton<>(parent) {
        setText(QStringLiteral("Retour"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Icon of 16, gap of 6, then the text, rounded up so its last letter is not cut. The 22 at
        // which paintEvent starts the text is the sum of the first two: change them together.
        const TextStyle st = AppContext(this).text().labelMedium;
        return QSize(int(std::ceil(16 + 6 + textWidth(text(), st))), int(st.lineHeight));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        ink()->paint(p, shape, ctx.colors().surfaceMuted, ctx.theme().splashColor);
        const QColor muted = ctx.colors().textMuted;
        drawIcon(p, QRectF(0, 0, 16, height()), icons::back, 16, muted);
        drawTextLine(p, QRectF(22, 0, width() - 22, height()), text(), ctx.text().labelMedium,
                     Qt::AlignLeft, muted);
        // The ring is inset because painting outside the widget's own rectangle is clipped.
        if (showsKeyboardFocus()) {
            p.setRenderHint(QPainter::Antialiasing);
            drawRoundedBox(p, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, QColor(),
                           fixed::focusRing(), metrics::fieldFocusWidth);
        }
    }
    // Enter follows it as a click does.
    void keyPressEvent(QKeyEvent* e) override {
        // Auto-repeat is left out so that holding Enter goes back once, not through several pages.
        // Nothing of the button is touched after click(), which runs the handler at once.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
            click();
            return;
        }
        InkButton<>::keyPressEvent(e);
    }
};

// Keeps a header's badge beside its title while both hold on one line of the title block,
// and puts it on a line of its own under the title otherwise: the title then breaks only when
// it is too long alone.
class BadgePlacer : public QObject {
public:
    // Expects the title row to hold title, gap, badge and stretch in that order, with the badge
    // row empty: that is the state m_below starts from, and place() finds the gap and the badge's
    // slot by index.
    BadgePlacer(QWidget* header, QWidget* block, QWidget* title, QWidget* badge,
                QHBoxLayout* titleRow, QHBoxLayout* badgeRow)
        : QObject(header)
        , m_block(block)
        , m_title(title)
        , m_badge(badge)
        , m_titleRow(titleRow)
        , m_badgeRow(badgeRow) {
        block->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A resize changes the room; a layout request tells that the title or the badge may have a
        // new size hint. The event is then passed on, since the block's own layout needs it too.
        if (watched == m_block &&
            (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    void place() {
        const int room = m_block->width();
        if (room <= 0)
            return;
        // The gap after the title closes from 12 to 10 px rather than send under it a badge
        // that fits after it (each size hint rounds its width up).
        const int spare = room - m_title->sizeHint().width() - m_badge->sizeHint().width();
        // With 400 px of room, a title of 290 and a badge of 100 leave 10, so the badge stays
        // beside with a gap of 10. A title of 291 leaves 9 and sends it below; one of 270 leaves
        // 30, and the gap stops at 12.
        const bool below = spare < 10;
        if (!below) {
            // The gap is touched only when its width differs: invalidating the row posts another
            // layout request, which comes back here, and would do so without end.
            if (QSpacerItem* gap =
                    m_titleRow->itemAt(1) ? m_titleRow->itemAt(1)->spacerItem() : nullptr;
                gap && gap->sizeHint().width() != std::min(12, spare)) {
                gap->changeSize(std::min(12, spare), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
                m_titleRow->invalidate();
            }
        }
        if (below == m_below)
            return;
        m_below = below;
        if (below) {
            m_titleRow->removeWidget(m_badge);
            // The space above the badge is a margin set only while it is below, so the empty row
            // adds no height when the badge is beside the title.
            m_badgeRow->setContentsMargins(0, space::sm, 0, 0);
            m_badgeRow->addWidget(m_badge, 0, Qt::AlignLeft);
            m_badgeRow->addStretch(1);
        } else {
            m_badgeRow->removeWidget(m_badge);
            // The badge's own item went with removeWidget; what remains is the stretch, which
            // would pile up at each move if it were kept.
            while (QLayoutItem* item = m_badgeRow->takeAt(0))
                delete item;
            m_badgeRow->setContentsMargins(0, 0, 0, 0);
            // After the title and its gap, before the stretch.
            m_titleRow->insertWidget(2, m_badge, 0, Qt::AlignVCenter);
        }
    }

    QWidget* m_block;
    QWidget* m_title;
    QWidget* m_badge;
    QHBoxLayout* m_titleRow;
    QHBoxLayout* m_badgeRow;
    bool m_below = false;
};

} // namespace

PageHeader::PageHeader(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_title(new RichLabel(params.title, TextLook(TextRole::headlineMedium)))
    , m_titleBlock(new QWidget(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_title->setMaxLines(2);
    auto* block = new QVBoxLayout(m_titleBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    if (params.onBack) {
        auto* back = new BackLink;
        // The header is the context of the connection, so the handler is dropped when the header
        // goes.
        connect(back, &QAbstractButton::clicked, this, params.onBack);
        m_back = back;
        block->addWidget(back, 0, Qt::AlignLeft);
        block->addSpacing(space::sm);
    }
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    titleRow->addWidget(m_title, 0);
    if (params.badge) {
        // BadgePlacer counts on this order: the gap is item 1 and the badge item 2.
        titleRow->addSpacing(space::md);
        titleRow->addWidget(params.badge, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    block->addLayout(titleRow);
    if (params.badge) {
        // Where the badge goes when the title needs the whole width.
        auto* badgeRow = new QHBoxLayout;
        badgeRow->setContentsMargins(0, 0, 0, 0);
        block->addLayout(badgeRow);
        // Owned by the header, which is its QObject parent, so the pointer need not be kept.
        new BadgePlacer(this, m_titleBlock, m_title, params.badge, titleRow, badgeRow);
    }
    // Comes after the badge row is added, because the subtitle is appended to the end of the title
    // block and must stand under the badge.
    setSubtitle(params.subtitle);
    if (!params.actions.isEmpty()) {
        m_actions = new FlowBox(12, 12, this);
        for (QWidget* a : params.actions)
            m_actions->add(a);
    }
    arrange();
}

// The label and its gap are made at the first text that is not empty, so a header without a
// subtitle carries neither. Later an empty text hides both, leaving no stray gap under the title.
void PageHeader::setSubtitle(const QString& subtitle) {
    if (!m_subtitle) {
        if (subtitle.isEmpty())
            return;
        m_subtitleGap = new QWidget(m_titleBlock);
        m_subtitleGap->setFixedHeight(space::xs);
        m_subtitle = new RichLabel(subtitle, TextLook(TextRole::bodyLarge), m_titleBlock);
        m_titleBlock->layout()->addWidget(m_subtitleGap);
        m_titleBlock->layout()->addWidget(m_subtitle);
    }
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_subtitleGap->setVisible(!subtitle.isEmpty());
}

// A new layout class changes the title's size and can also turn the header, since compact windows
// stack the actions.
void PageHeader::themeChanged() {
    m_title->setLook(
        TextLook(AppContext(this).expanded() ? TextRole::displaySmall : TextRole::headlineMedium));
    arrange();
}

void PageHeader::resizeEvent(QResizeEvent* e) {
    ThemedWidget::resizeEvent(e);
    arrange();
}

// Needed after an action is shown or hidden: arrange() counts the visible ones, and the header's
// own width need not change for the answer to differ.
void PageHeader::actionsChanged() {
    if (m_actions)
        m_actions->flow()->invalidate();
    arrange();
}

void PageHeader::arrange() {
    const bool compact = AppContext(this).compact();
    // The actions shown, on one row at the spacing they have there, so the answer does not
    // depend on the arrangement in force. Before its first resize the header has no width to
    // go by.
    int shown = 0;
    int row = 0;
    if (m_actions) {
        const FlowLayout* flow = m_actions->flow();
        for (int i = 0; i < flow->count(); ++i)
            shown += flow->itemAt(i)->isEmpty() ? 0 : 1;
        // Stacked actions stand 8 apart, those beside the title 12. Three actions of 100 px hint
        // at 316 when stacked; 4 px more for each of the two gaps makes 324, the same as when
        // beside. Without this the header could flip back and forth at widths between the two.
        row = flow->sizeHint().width() + (12 - flow->horizontalSpacing()) * std::max(0, shown - 1);
    }
    const bool any = shown > 0;
    // A width of 0 counts as roomy, so until the first resize the layout class alone decides.
    const bool roomy = !any || width() <= 0 || row + 16 + kMinTitleWidth <= width();
    const bool beside = any && !compact && roomy;
    // Nothing changed, so the layout is left alone; this runs at each resize, and invalidating it
    // there would ask for needless layout passes. The test on m_box lets the first call through to
    // build it.
    if (m_box && beside == m_beside && any == m_anyAction)
        return;
    m_beside = beside;
    m_anyAction = any;
    // One layout turned, never replaced: this runs on theme and show events, while the
    // parent's layout may be activating and holding on to ours.
    if (!m_box) {
        m_box = new QBoxLayout(QBoxLayout::TopToBottom, this);
        m_box->setContentsMargins(0, 0, 0, 0);
        m_box->setSpacing(0);
        m_box->addWidget(m_titleBlock);
        if (m_actions) {
            // The box owns the spacer; the pointer is kept so its size can be changed when the box
            // turns.
            m_actionsGap = new QSpacerItem(0, space::lg, QSizePolicy::Minimum, QSizePolicy::Fixed);
            m_box->addItem(m_actionsGap);
            m_box->addWidget(m_actions);
        }
    }
    m_box->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (m_actions) {
        // A gap between the title and the actions, across or down; none without actions.
        const int gap = any ? space::lg : 0;
        if (beside)
            m_actionsGap->changeSize(gap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        else
            m_actionsGap->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_actions->setVisible(any);
        // A spacer's new size takes effect only once its layout is invalidated.
        m_box->invalidate();
    }
    // Beside, the title block takes all the spare width and pushes the actions to the far edge,
    // both aligned at the bottom. Stacked, the empty alignment lets each fill the whole width.
    m_box->setStretchFactor(m_titleBlock, beside ? 1 : 0);
    m_box->setAlignment(m_titleBlock, beside ? Qt::AlignBottom : Qt::Alignment());
    if (m_actions) {
        m_box->setAlignment(m_actions, beside ? Qt::AlignBottom : Qt::Alignment());
        // These are the spacings the row width above corrects for: a change to the 12 here must be
        // made there as well.
        m_actions->flow()->setSpacings(beside ? 12 : 8, beside ? 12 : 8);
        m_actions->flow()->setLineAlignment(beside ? Qt::AlignRight : Qt::AlignLeft);
    }
}

// ---------------------------------------------------------------------------------------

// The refresh indicator: a round chip at the top holding the arc of the pull, then the
// spinner while the refresh runs.
class RefreshIndicator : public ThemedWidget {
public:
    explicit RefreshIndicator(QWidget* parent)
        : ThemedWidget(parent)
        , m_spinner(new Spinner(24, 2.5, this)) {
        // Clicks go through the chip to what lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(40, 40);
        m_spinner->setGeometry(8, 8, 24, 24);
        m_spinner->hide();
    }
    void setProgress(qreal p) {
        m_progress = p;
        update();
    }
    void setSpinning(bool on) { m_spinner->setVisible(on); }
    // Visibility depends on the parents too: this is false while the chip itself is hidden, even
    // after setSpinning(true).
    bool spinning() const { return m_spinner->isVisible(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 19, c.surface, c.border, 1);
        if (!m_spinner->isVisible()) {
            QPen pen(c.brand, 2.5);
            p.setPen(pen);
            // Qt counts arcs in sixteenths of a degree, from three o'clock, positive
            // anticlockwise. This one starts at the top and runs clockwise: half a pull draws 150
            // degrees, a full one 300, and pulling further adds nothing.
            p.drawArc(QRectF(9.25, 9.25, 21.5, 21.5), 90 * 16,
                      -int(std::min<qreal>(1, m_progress) * 300 * 16));
        }
    }

private:
    Spinner* m_spinner;
    qreal m_progress = 0;
};

PageScroll::PageScroll(Params params, QWidget* parent)
    : VScroll(nullptr, parent)
    , m_page(new QWidget)
    , m_centred(new CenteredLayout(m_page, params.maxWidth))
    , m_column(new QWidget)
    , m_onRefresh(std::move(params.onRefresh)) {
    auto* col = new QVBoxLayout(m_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_centred->addWidget(m_column);
    for (QWidget* w : params.children)
        col->addWidget(w);
    setWidget(m_page);
    m_page->installEventFilter(this);
    // The indicator and its timer exist only with a refresh handler, so pullBy() and endPull()
    // must not be reached without one; the wheel and mouse handlers test m_onRefresh first.
    if (m_onRefresh) {
        m_indicator = new RefreshIndicator(this);
        m_indicator->hide();
        m_wheelEnd = new QTimer(this);
        m_wheelEnd->setSingleShot(true);
        // A wheel has no release, so 160 ms without a wheel event counts as letting go.
        m_wheelEnd->setInterval(160);
        connect(m_wheelEnd, &QTimer::timeout, this, &PageScroll::endPull);
    }
    // Sets the first margins. A virtual call made in a constructor stops at this class, so an
    // override in a derived class does not run here.
    themeChanged();
}

void PageScroll::addWidget(QWidget* w) {
    static_cast<QVBoxLayout*>(m_column->layout())->addWidget(w);
}

void PageScroll::addSpacing(int px) {
    static_cast<QVBoxLayout*>(m_column->layout())->addSpacing(px);
}

QWidget* PageScroll::refreshIndicator() const {
    return m_indicator;
}

void PageScroll::themeChanged() {
    VScroll::themeChanged();
    // Setting the page polished its children while the scroll had no window of its own yet:
    // they took the class of a detached widget. Now that the scroll sees its window, so do they.
    ThemeController::restyle(m_page);
    const AppContext ctx(this);
    const int side = ctx.expanded() ? 32 : ctx.compact() ? 16 : 24;
    const int top = ctx.compact() ? 16 : 32;
    m_centred->setContentsMargins(side, top, side, 48);
}

void PageScroll::resizeEvent(QResizeEvent* e) {
    VScroll::resizeEvent(e);
    placeIndicator();
}

void PageScroll::placeIndicator() {
    if (!m_indicator)
        return;
    const qreal travel = m_refreshing ? 1.0 : std::min<qreal>(1.0, pullProgress());
    // The chip is 40 high, so it starts just out of sight above the edge, at -40. Half a pull puts
    // it at -12, a full pull or a running refresh at 16.
    const int y = int(-40 + travel * 56);
    m_indicator->move((width() - m_indicator->width()) / 2, y);
    m_indicator->raise();
}

// Takes the whole pull so far, not a step, which is why the wheel handler adds its delta to m_pull
// first. It is capped at one and a half times the trigger distance, so moving back soon shows an
// effect; zero or less hides the chip.
void PageScroll::pullBy(qreal dy) {
    m_pull = std::clamp<qreal>(dy, 0, kPullDistance * 1.5);
    m_indicator->setVisible(m_pull > 0);
    m_indicator->setProgress(pullProgress());
    placeIndicator();
}

void PageScroll::endPull() {
    if (m_refreshing)
        return;
    // Shared end of a mouse drag and of a wheel pull. Reaching the distance exactly is enough to
    // refresh.
    if (m_pull >= kPullDistance) {
        startRefresh();
    } else {
        m_pull = 0;
        m_indicator->hide();
    }
}

void PageScroll::startRefresh() {
    // Set before the coroutine starts: a refresh that ends without suspending clears it within the
    // call below, and setting it afterwards would leave it on for good.
    m_refreshing = true;
    m_pull = 0;
    m_indicator->show();
    m_indicator->setSpinning(true);
    placeIndicator();
    // The lambda captures nothing and gets its data as parameters, which are copied into the
    // coroutine; captures would die with the lambda at the end of this statement, while the
    // coroutine may still be waiting. The guarded pointer turns null if the page is destroyed
    // meanwhile.
    spawn([](QPointer<PageScroll> self, std::function<QCoro::Task<>()> refresh) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await refresh();
        } catch (...) {
            // The failure is kept so that the indicator is reset either way, then thrown on to
            // whoever runs the task.
            failure = std::current_exception();
        }
        if (self) {
            self->m_refreshing = false;
            self->m_indicator->setSpinning(false);
            self->m_indicator->hide();
        }
        if (failure)
            std::rethrow_exception(failure);
    }(this, m_onRefresh));
}

void PageScroll::wheelEvent(QWheelEvent* e) {
    QScrollBar* bar = verticalScrollBar();
    // Touchpads may report pixels, which are used as they are. A plain wheel reports angles: one
    // notch of 120 becomes 40 px.
    const qreal dy = e->pixelDelta().isNull() ? e->angleDelta().y() / 3.0 : e->pixelDelta().y();
    // A pull starts only at the very top and on an upward turn. Once it is under way, downward
    // turns come here too and shrink it, instead of scrolling the page beneath the chip.
    if (m_onRefresh && !m_refreshing && bar->value() == bar->minimum() && (dy > 0 || m_pull > 0)) {
        // Scrolling up past the top pulls the page down.
        pullBy(m_pull + dy);
        // Starting a running timer restarts it, so the pull ends 160 ms after the last event of a
        // series.
        m_wheelEnd->start();
        e->accept();
        return;
    }
    VScroll::wheelEvent(e);
}

bool PageScroll::viewportEvent(QEvent* e) {
    if (m_onRefresh && !m_refreshing) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            // The press only notes where a pull could start, and only at the top of the page. It
            // still goes to the base class, so an ordinary click is unaffected.
            if (me->button() == Qt::LeftButton &&
                verticalScrollBar()->value() == verticalScrollBar()->minimum()) {
                m_dragging = true;
                m_dragFrom = me->position().y();
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                const qreal dy = static_cast<QMouseEvent*>(e)->position().y() - m_dragFrom;
                if (dy > 0) {
                    pullBy(dy);
                    // A downward move is used up by the pull; other moves go on to the base class.
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                endPull();
            }
            break;
        default:
            break;
        }
    }
    return VScroll::viewportEvent(e);
}

// ---------------------------------------------------------------------------------------

Grid::Grid(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_columns(params.columns)
    , m_spacing(params.spacing)
    , m_compactSpacing(params.compactSpacing)
    , m_fitChildren(params.fitChildren) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    for (QWidget* w : params.children)
        addWidget(w);
}

void Grid::addWidget(QWidget* w) {
    // Reparenting hides a widget, hence the explicit show below. The grid has no QLayout: it keeps
    // its own list and places the cells itself.
    w->setParent(this);
    m_children.append(w);
    w->show();
    updateGeometry();
}

// At least 1 in each class, since the cell width is a division by this number.
int Grid::columnCount() const {
    switch (AppContext(this).layout()) {
    case LayoutSize::compact:
        return std::max(1, m_columns.compact);
    case LayoutSize::medium:
        return std::max(1, m_columns.medium);
    case LayoutSize::expanded:
        return std::max(1, m_columns.expanded);
    }
    return 1;
}

int Grid::spacing() const {
    // A negative compact spacing means none was given; 0 is a real value and leaves no gap.
    return AppContext(this).compact() && m_compactSpacing >= 0 ? m_compactSpacing : m_spacing;
}

int Grid::columnsFor(int width) const {
    int n = columnCount();
    if (!m_fitChildren)
        return n;
    int widest = 0;
    for (const auto& c : m_children)
        if (c && !c->isHidden())
            widest = std::max(widest, c->sizeHint().width());
    // Columns are dropped until the widest visible child fits. At 600 px with a spacing of 20 and
    // a widest child of 200, three columns give 186.7 each, so two are used, at 290. A single
    // column is kept even when it is too narrow.
    while (n > 1 && (width - (n - 1) * spacing()) / qreal(n) < widest)
        --n;
    return n;
}

qreal Grid::cellWidth(int width) const {
    const int n = columnsFor(width);
    return (width - (n - 1) * spacing()) / qreal(n);
}

// Measures and, with `apply`, also places. Both uses share one path, so the height promised to the
// parent is the height the cells take.
int Grid::place(int width, bool apply) const {
    const int n = columnsFor(width);
    const int s = spacing();
    const qreal cell = cellWidth(width);
    // Hidden and deleted children are left out before counting, so those after them move up and
    // leave no hole.
    QList<QWidget*> shown;
    for (const auto& c : m_children)
        if (c && !c->isHidden())
            shown.append(c);
    int y = 0;
    for (int row = 0; row * n < shown.size(); ++row) {
        int rowHeight = 0;
        QList<std::pair<QWidget*, QRect>> placed;
        for (int col = 0; col < n && row * n + col < shown.size(); ++col) {
            QWidget* w = shown[row * n + col];
            // The edges are rounded, not the width, so errors do not add up along a row. At 100
            // px, three columns and a spacing of 10, the cells span 0 to 27, 37 to 63 and 73 to
            // 100: they end exactly at the right edge.
            const int x0 = int(std::round(col * (cell + s)));
            const int x1 = int(std::round(col * (cell + s) + cell));
            const int h = heightAt(w, x1 - x0);
            // The tallest cell sets where the next row starts; shorter ones keep their own height.
            rowHeight = std::max(rowHeight, h);
            placed.append({w, QRect(x0, y, x1 - x0, h)});
        }
        if (apply)
            for (const auto& [w, r] : placed)
                w->setGeometry(r);
        y += rowHeight + s;
    }
    // The loop adds a spacing after each row, the last included, so one is taken off: rows of 50
    // and 70 with a spacing of 10 bring y to 140 and give 130.
    return shown.isEmpty() ? 0 : y - s;
}

int Grid::heightForWidth(int width) const {
    return place(width, false);
}

QSize Grid::sizeHint() const {
    // Before it is laid out the grid may be very narrow, which would make wrapped cells look very
    // tall; 320 is the least width the hint is worked out for.
    const int w = std::max(width(), 320);
    return QSize(w, heightForWidth(w));
}

// Lets the parent make the grid as narrow as it needs.
QSize Grid::minimumSizeHint() const {
    return QSize(0, 0);
}

void Grid::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

// The column count and the spacing follow the layout class, so the cells can move even when the
// grid's own width stays the same.
void Grid::themeChanged() {
    place(width(), true);
}

bool Grid::event(QEvent* e) {
    // Without a QLayout on the grid, Qt sends it this event when a visible child's size hint
    // changes, and nothing else would place the cells again.
    if (e->type() == QEvent::LayoutRequest) {
        // A cell's size changed: tell the parent and place the cells again.
        updateGeometry();
        place(width(), true);
    }
    return ThemedWidget::event(e);
}

} // namespace ovra::ui
