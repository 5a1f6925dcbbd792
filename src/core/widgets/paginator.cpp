/*
 * Draws the page bar and runs the paging of a list. A Paginator makes all its controls anew from
 * m_p whenever its state changes, and a click only calls the owner's callback with a target page
 * or size. PagedBase is such an owner: the callback stores the page or size and calls its
 * rebuild(), which fills or builds the body, learns the page really shown, and hands that to the
 * bar through setState(). The clicked button is therefore replaced while its own click is still
 * running, so old widgets are deleted later, not at once.
 */
#include "core/widgets/paginator.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"

#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::ui {

namespace {

const QString kFirst = QStringLiteral("Première page");
const QString kPrevious = QStringLiteral("Page précédente");
const QString kNext = QStringLiteral("Page suivante");
const QString kLast = QStringLiteral("Dernière page");

// A page number: brand-filled for the current page (which does not react), plain otherwise.
class PageButton : public InkButton<> {
public:
    PageButton(int number, bool current)
        : m_current(current) {
        setText(QString::number(number));
        setAttribute(Qt::WA_Hover, !current);
        setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The current page does nothing: Tab passes it by.
        if (current)
            setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override {
        // 8 px on each side of the text, but never narrower than the button is high: a text 10
        // wide gives 26, so 32; one 30 wide gives 46. Rounded up so that a fraction of a pixel
        // does not cut the number.
        const qreal w = std::max<qreal>(32, 16 + textWidth(text(), style()));
        return QSize(int(std::ceil(w)), 32);
    }

protected:
    // Used for both measuring and painting, so the heavier weight of the current page is counted
    // in its width.
    TextStyle style() const {
        const AppContext ctx(this);
        const TextStyle base = Tnum::tnum(ctx.text().labelMedium);
        return m_current ? base.withColor(Qt::white).withWeight(700)
                         : base.withColor(ctx.colors().text).withWeight(500);
    }
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        const QRectF r(rect());
        QPainterPath shape;
        shape.addRoundedRect(r, 8, 8);
        if (m_current)
            drawRoundedBox(p, r, 8, ctx.colors().brand);
        else
            ink()->paint(p, shape, ctx.colors().surfaceMuted, ctx.colors().surfaceMuted);
        if (showsKeyboardFocus())
            drawFocusRing(p, r, 8);
        drawTextLine(p, r, text(), style(), Qt::AlignHCenter);
    }
    bool event(QEvent* e) override {
        if (m_current &&
            (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
             e->type() == QEvent::MouseButtonDblClick)) {
            // Accepted as well as handled, so that the click does not travel on to the parent
            // widget.
            e->accept();
            return true; // the current page does not react
        }
        return InkButton<>::event(e);
    }

private:
    bool m_current;
};

// "…" in a box 28 wide.
QWidget* gapMark() {
    auto* l = new RichLabel(QStringLiteral("…"), TextLook(TextRole::bodySmall));
    l->setAlignment(Qt::AlignHCenter);
    l->setMaxLines(1);
    l->setFixedWidth(28);
    return l;
}

} // namespace

Paginator::Paginator(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_p(std::move(params)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

// Size and total are brought into range here, but `page` is taken as it is: the caller passes one
// that exists. The controls are made again even when nothing has changed.
void Paginator::setState(int page, int pageSize, int total) {
    m_p.page = page;
    m_p.pageSize = std::max(1, pageSize);
    m_p.total = std::max(0, total);
    rebuild();
}

int Paginator::pageCount(int total, int pageSize) {
    pageSize = std::max(1, pageSize);
    // Division rounded up: 41 items by 20 give 60 / 20 = 3 pages, 40 items give 59 / 20 = 2. An
    // empty list still counts as one page.
    return total <= 0 ? 1 : (total + pageSize - 1) / pageSize;
}

QString Paginator::rangeText(int page, int pageSize, int total, const QString& unit) {
    if (total == 0)
        return QStringLiteral("Aucun résultat");
    // Computed in 64 bits, as page times size may exceed an int. Page 3 of 45 items by 20 starts
    // at 41, and its end, 60, is cut to 45.
    const qint64 first = qint64(page - 1) * pageSize + 1;
    const qint64 last = std::clamp<qint64>(qint64(page) * pageSize, 0, total);
    return QString::number(first) + QStringLiteral("–") + QString::number(last) +
           QStringLiteral(" sur ") + QString::number(total) + QLatin1Char(' ') + unit;
}

// Up to 7 pages are all listed. Beyond that come the first, the last, the current page and its
// neighbours, with a 0 wherever numbers are skipped: page 5 of 10 gives 1 0 4 5 6 0 10, page 1 of
// 10 gives 1 2 0 10. That is at most 7 entries as well.
QList<int> Paginator::numbers(int page, int pages) {
    QList<int> out;
    if (pages <= 7) {
        for (int i = 1; i <= pages; ++i)
            out.append(i);
        return out;
    }
    QList<int> picked;
    for (int n : {1, pages, page - 1, page, page + 1})
        if (n >= 1 && n <= pages && !picked.contains(n))
            picked.append(n);
    std::sort(picked.begin(), picked.end());
    for (int i = 0; i < picked.size(); ++i) {
        if (i > 0 && picked[i] - picked[i - 1] > 1)
            out.append(0);
        out.append(picked[i]);
    }
    return out;
}

QAbstractButton* Paginator::navButton(const QString& label) const {
    // The label is looked up as the button's tooltip. Null when the present form lacks the button:
    // the compact form has no first and last page.
    for (auto* b : findChildren<IconButton*>())
        if (b->toolTip() == label)
            return b;
    return nullptr;
}

QList<QAbstractButton*> Paginator::pageButtons() const {
    QList<QAbstractButton*> out;
    // PageButton has no Q_OBJECT, so findChildren cannot search for it by type and the cast picks
    // it out. Empty in the compact form.
    for (auto* b : findChildren<QAbstractButton*>())
        if (dynamic_cast<PageButton*>(b))
            out.append(b);
    return out;
}

DropDown* Paginator::sizeMenu() const {
    return m_sizeMenu;
}

void Paginator::themeChanged() {
    // Only a change into or out of the compact class needs other controls.
    if (AppContext(this).compact() != m_compactForm)
        rebuild();
}

void Paginator::rebuild() {
    // The bar is small: it is made again from the owner's values. The old controls go later,
    // as this may run inside one of their clicks.
    const QObjectList old = children(); // a copy: the loop takes children away
    for (QObject* child : old) {
        if (!child->isWidgetType())
            continue;
        auto* w = static_cast<QWidget*>(child);
        w->hide();
        // Detached at once, so that navButton(), pageButtons() and the next rebuild do not meet a
        // control that is waiting for deletion.
        w->setParent(nullptr);
        w->deleteLater();
    }
    // A widget holds one layout at a time: the old one must be gone before the new row is set on
    // `this`. This does not delete the widgets it arranged.
    delete layout();
    m_compactForm = AppContext(this).compact();

    const int pages = pageCount(m_p.total, m_p.pageSize);
    const bool hasPrevious = m_p.page > 1;
    const bool hasNext = m_p.page < pages;
    // A button is disabled when there is no page to go to or no callback. Its target is fixed
    // here, which holds because each new state makes new buttons.
    auto nav = [this](char16_t icon, const QString& label, bool active, int target) {
        auto* b = new IconButton(icon, label, IconButton::Size::small);
        b->setEnabled(active && m_p.onPage);
        if (active && m_p.onPage) {
            const std::function<void(int)> onPage = m_p.onPage;
            connect(b, &QAbstractButton::clicked, this, [onPage, target] { onPage(target); });
        }
        return b;
    };
    auto* range =
        new RichLabel(rangeText(m_p.page, m_p.pageSize, m_p.total, m_p.unit),
                      TextLook(TextRole::bodySmall).color(&AppColors::textSecondary).tnum());
    range->setMaxLines(1);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    // The compact form has just the previous and next buttons, with the page and the range on two
    // lines between them, and no size menu.
    if (m_compactForm) {
        row->setContentsMargins(space::md, space::sm, space::md, space::sm);
        row->addWidget(nav(icons::previousPage, kPrevious, hasPrevious, m_p.page - 1));
        auto* middle = new QVBoxLayout;
        middle->setSpacing(0);
        auto* pageOf = new RichLabel(QStringLiteral("Page ") + QString::number(m_p.page) +
                                         QStringLiteral(" sur ") + QString::number(pages),
                                     TextLook(TextRole::labelLarge).tnum());
        pageOf->setAlignment(Qt::AlignHCenter);
        pageOf->setMaxLines(1);
        range->setAlignment(Qt::AlignHCenter);
        middle->addWidget(pageOf);
        middle->addWidget(range);
        // The stretch gives the middle all spare width, keeping the two buttons at the edges.
        row->addLayout(middle, 1);
        row->addWidget(nav(icons::nextPage, kNext, hasNext, m_p.page + 1));
        return;
    }
    row->setContentsMargins(space::xl, space::md, space::xl, space::md);
    range->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(range);
    row->addSpacing(space::lg);
    auto small = [](const QString& t) {
        auto* l = new RichLabel(t, TextLook(TextRole::bodySmall));
        l->setMaxLines(1);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return l;
    };
    row->addWidget(small(QStringLiteral("Afficher")));
    row->addSpacing(space::sm);
    m_sizeMenu = new DropDown(DropDown::Look::compact);
    QStringList labels;
    for (int s : m_p.sizes)
        labels.append(QString::number(s));
    m_sizeMenu->setItems(labels);
    const int shown = int(m_p.sizes.indexOf(m_p.pageSize));
    // indexOf gives -1 for a size that is not offered, and the menu then shows its first entry;
    // m_p.pageSize stays as it was.
    m_sizeMenu->setCurrentIndex(shown >= 0 ? shown : 0);
    const QList<int> sizes = m_p.sizes;
    const std::function<void(int)> onSize = m_p.onPageSize;
    connect(m_sizeMenu, &DropDown::activated, this, [onSize, sizes](int i) {
        if (onSize && i >= 0 && i < sizes.size())
            onSize(sizes[i]);
    });
    row->addWidget(m_sizeMenu);
    row->addSpacing(space::sm);
    row->addWidget(small(QStringLiteral("par page")));
    row->addStretch(1);
    row->addWidget(nav(icons::firstPage, kFirst, hasPrevious, 1));
    row->addWidget(nav(icons::previousPage, kPrevious, hasPrevious, m_p.page - 1));
    for (int n : numbers(m_p.page, pages)) {
        if (n == 0) {
            row->addWidget(gapMark());
            continue;
        }
        row->addSpacing(2);
        auto* b = new PageButton(n, n == m_p.page);
        if (n != m_p.page && m_p.onPage) {
            const std::function<void(int)> onPage = m_p.onPage;
            connect(b, &QAbstractButton::clicked, this, [onPage, n] { onPage(n); });
        }
        row->addWidget(b);
        row->addSpacing(2);
    }
    row->addWidget(nav(icons::nextPage, kNext, hasNext, m_p.page + 1));
    row->addWidget(nav(icons::lastPage, kLast, hasNext, pages));
}

// ---------------------------------------------------------------------------------------

PagedBase::PagedBase(QString unit, int pageSize, QWidget* parent)
    : ThemedWidget(parent)
    , m_unit(std::move(unit))
    , m_size(std::max(1, pageSize)) {
    // Only the empty column is made here. The first rebuild() is left to the derived constructor,
    // since it calls pure virtual methods that do not exist yet at this point.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
}

void PagedBase::themeChanged() {
    // The -1 test keeps a theme change that comes before the first build from reaching those
    // virtual methods.
    if (m_builtLayout != -1 && m_builtLayout != int(AppContext(this).layout()))
        rebuild();
}

void PagedBase::rebuild() {
    int shownPage = 1;
    // The present body is reused only within the same layout class and if fillPage() accepts it;
    // otherwise a new one is built. m_page keeps the page asked for even when a shorter list makes
    // shownPage smaller, so a list that grows again returns to it.
    if (m_body && m_builtLayout == int(AppContext(this).layout()) &&
        fillPage(m_body, m_page, m_size, &shownPage)) {
        showBar(shownPage);
        return;
    }
    clearLater(layout());
    // clearLater() has also taken the divider and the bar. Without these resets showBar() would
    // update a bar that is about to be deleted.
    m_divider = nullptr;
    m_bar = nullptr;
    m_builtLayout = int(AppContext(this).layout());
    m_body = buildPage(m_page, m_size, &shownPage);
    // The builder may return null: the column then has no body, and the next rebuild() builds
    // again.
    if (m_body)
        layout()->addWidget(m_body);
    showBar(shownPage);
}

void PagedBase::showBar(int shownPage) {
    // The same limit as in Paged::pageItems(), which gives the whole list up to 10 items. The two
    // must change together, or a cut list could be left without a bar.
    if (itemCount() <= 10) {
        retireWidget(m_divider);
        retireWidget(m_bar);
        m_divider = nullptr;
        m_bar = nullptr;
        return;
    }
    if (m_bar) {
        // The existing bar is kept and told the clamped page, not m_page.
        m_bar->setState(shownPage, m_size, itemCount());
        return;
    }
    m_divider = new Divider;
    // Added after the body, which rebuild() has already put in the column, so the order is body,
    // divider, bar.
    layout()->addWidget(m_divider);
    m_bar = new Paginator({.page = shownPage,
                           .pageSize = m_size,
                           .total = itemCount(),
                           .onPage =
                               [this](int p) {
                                   m_page = p;
                                   rebuild();
                               },
                           .onPageSize =
                               [this](int s) {
                                   m_size = std::max(1, s);
                                   // A page number means other items under another size: page 4
                                   // starts at item 31 by 10 but at item 151 by 50. So a new size
                                   // starts from the first page.
                                   m_page = 1;
                                   rebuild();
                               },
                           .unit = m_unit,
                           .sizes = {10, 20, 50, 100}},
                          this); // made in place, so it takes this window's layout class at once
    layout()->addWidget(m_bar);
}

} // namespace ovra::ui
