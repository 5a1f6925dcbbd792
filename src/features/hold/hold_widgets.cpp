/*
 * Paints the hold page's tiles, cards and rows, and updates them in place when their data changes.
 * CargoList shows one child at a time for a loading, failed, empty or filled hold, and passes the
 * items to RowColumn. RowColumn matches rows to item ids through reuseByKey, so a known item keeps
 * its widget while new ones are made and missing ones retired. Row buttons read the item held at
 * the moment of the press, which is why a reused row needs no new connections. Two helpers work on
 * whole boxes: one moves keyboard focus by position, the other empties a box before it is filled
 * again.
 */
#include "features/hold/hold_widgets.h"

#include "core/format.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_view.h"

#include <algorithm>
#include <tuple>

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QMultiHash>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace

// Collects the controls that Tab may reach under root, orders them by group, then row, then left
// edge, and moves the focus one place from the control that has it. It returns false without
// touching the focus when there is no place to go, so the caller can fall back on another way of
// moving it. Positions are read afresh at each call, so a page laid out differently needs no tab
// order of its own.
bool focusInReadingOrder(QWidget* root, bool next,
                         const std::function<int(const QWidget*)>& group) {
    struct Placed {
        QWidget* w;
        int group;
        QRect r;
    };
    QList<Placed> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A control with a focus proxy is left out because it would hand the focus on to another
        // widget, which is considered in its own right if it lies under root. Visibility is tested
        // up to the window, so a control inside a hidden section is skipped although it is not
        // hidden itself.
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isEnabled() ||
            !w->isVisibleTo(root->window()) || OverlayHost::isCovered(w))
            continue;
        controls.append({w, group ? group(w) : 0, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    }
    // This first sort uses exact tops only. Overlap cannot be part of the comparison because it is
    // not transitive: heights 0 to 40 and 30 to 70 overlap, as do 30 to 70 and 60 to 100, but the
    // first and last do not, and std::sort needs a consistent order.
    std::sort(controls.begin(), controls.end(), [](const Placed& a, const Placed& b) {
        return std::make_tuple(a.group, a.r.top(), a.r.left()) <
               std::make_tuple(b.group, b.r.top(), b.r.left());
    });
    // Controls side by side (their heights overlap) form one row, read from the left.
    for (qsizetype start = 0; start < controls.size();) {
        // A row grows while the next control of the same group starts more than 2 pixels above the
        // lowest bottom so far. A field at top 10 with height 40 has its bottom at 49, so a button
        // with its top at 46 joins the row and one at 47 starts the next.
        qsizetype end = start + 1;
        int bottom = controls[start].r.bottom();
        while (end < controls.size() && controls[end].group == controls[start].group &&
               controls[end].r.top() < bottom - 2) {
            bottom = std::max(bottom, controls[end].r.bottom());
            ++end;
        }
        std::sort(controls.begin() + start, controls.begin() + end,
                  [](const Placed& a, const Placed& b) { return a.r.left() < b.r.left(); });
        start = end;
    }
    const QWidget* focus = QApplication::focusWidget();
    qsizetype at = -1;
    // The focus may sit on a widget inside a listed control, so an ancestor counts as a match too.
    // When several match, the last in reading order is kept.
    for (qsizetype i = 0; i < controls.size() && focus; ++i)
        if (controls[i].w == focus || controls[i].w->isAncestorOf(focus))
            at = i;
    if (at < 0)
        return false;
    // There is no wrapping: stepping past the first or last control returns false.
    const qsizetype to = next ? at + 1 : at - 1;
    if (to < 0 || to >= controls.size())
        return false;
    controls[to].w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Empties the box but keeps its layout, which can then be filled again. The layout items go first,
// since deleting an item does not delete the widget it holds.
void clearBox(QWidget* box) {
    if (QLayout* l = box->layout())
        while (QLayoutItem* item = l->takeAt(0))
            delete item; // spacers and nested layouts; the widgets are handled below
    for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        // Detaching takes the widget out of the box's children at once, while the deletion waits
        // for the event loop. A widget can therefore clear the box it stands in from its own
        // signal handler without being destroyed during the call.
        w->setParent(nullptr);
        w->deleteLater();
    }
}

// ---- AddTile ------------------------------------------------------------------------------

AddTile::AddTile(char16_t icon, QString title, QString subtitle, QWidget* parent)
    : InkButton<>(parent)
    , m_icon(icon)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(m_title);
    setAccessibleName(m_title);
}

QSize AddTile::sizeHint() const {
    return {320, 76};
}

QSize AddTile::minimumSizeHint() const {
    return {160, 76};
}

// Layers go from back to front: surface, ink, focus tint, outline, then icon and text. Painting
// the ink any later would cover the content.
void AddTile::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.5 pixel pen, so the dashed outline falls wholly inside the widget
    // instead of being cut at its edges.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = rounded(box, 10);
    QPen dashed(c.borderStrong, 1.5, Qt::DashLine);
    p.fillPath(shape, c.surface);
    ink()->paint(p, shape, c.surfaceSubtle, c.surfaceMuted);
    if (showsKeyboardFocus())
        p.fillPath(shape, ctx.theme().focusColor);
    p.strokePath(shape, showsKeyboardFocus() ? QPen(c.brand, 2) : dashed);
    const QRectF tile(16, (height() - 40) / 2.0, 40, 40);
    drawRoundedBox(p, tile, 10, c.brandBg);
    drawIcon(p, tile, m_icon, 20, c.brandFg);
    const qreal x = tile.right() + 14;
    const QRectF text(x, 0, width() - x - 12, height());
    // The two lines get equal boxes shifted by 20 pixels. At the hinted height of 76 the title has
    // 8 to 48 and the subtitle 28 to 68, so they stay 20 pixels apart although the boxes overlap.
    drawTextLine(p, text.adjusted(0, 0, 0, -height() / 2.0 + 2).translated(0, 8), m_title,
                 ctx.text().titleSmall);
    drawTextLine(p, text.adjusted(0, height() / 2.0 - 2, 0, 0).translated(0, -8), m_subtitle,
                 ctx.text().bodySmall);
}

// ---- TicketHolderRow -------------------------------------------------------------------------

TicketHolderRow::TicketHolderRow(TicketPassenger passenger, QWidget* parent)
    : InkButton<>(parent)
    , m_passenger(std::move(passenger)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(m_passenger.name);
    setAccessibleName(m_passenger.name);
    setObjectName(u"passenger:"_s + m_passenger.seat);
}

QSize TicketHolderRow::sizeHint() const {
    return {360, 60};
}

QSize TicketHolderRow::minimumSizeHint() const {
    return {160, 60};
}

void TicketHolderRow::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    ink()->paint(p, shape, c.surfaceSubtle, c.surfaceMuted);
    if (showsKeyboardFocus()) {
        p.fillPath(shape, ctx.theme().focusColor);
        p.strokePath(rounded(QRectF(rect()).adjusted(1, 1, -1, -1), 9),
                     QPen(fixed::focusRing(), metrics::focusRingWidth));
    }
    const QSizeF chip = CodeChip::measure(m_passenger.seat, ctx);
    // The 36 pixel minimum lines up the names of rows with short seat codes: each starts at 12 +
    // 36 + 14 = 62. A wider chip pushes its own text to the right.
    const QRectF chipBox(12, (height() - chip.height()) / 2, std::max<qreal>(chip.width(), 36),
                         chip.height());
    CodeChip::paint(p, chipBox, m_passenger.seat, ctx);
    const qreal x = chipBox.right() + 14;
    // The 36 pixels kept free at the right hold the marker, which starts 32 pixels from the edge,
    // so a long name stops 4 pixels before it.
    const QRectF text(x, 0, width() - x - 36, height());
    drawTextLine(p, QRectF(text.x(), 10, text.width(), 20), m_passenger.name,
                 ctx.text().titleSmall);
    drawTextLine(p, QRectF(text.x(), 31, text.width(), 18), m_passenger.destination,
                 ctx.text().bodySmall);
    drawIcon(p, QRectF(width() - 32, 0, 20, height()), icons::openMarker, 18, c.textMuted);
}

// ---- TintBox, SeatBox -----------------------------------------------------------------------

TintBox::TintBox(QWidget* parent)
    : ThemedWidget(parent) {}

void TintBox::paintEvent(QPaintEvent*) {
    const AppColors& c = AppContext(this).colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoundedBox(p, QRectF(rect()), 12, c.successBg, c.successLine);
}

SeatBox::SeatBox(QString seat, QWidget* parent)
    : ThemedWidget(parent)
    , m_seat(std::move(seat)) {
    setObjectName(u"seatBox"_s);
}

// The same seat again costs no repaint.
void SeatBox::setSeat(const QString& seat) {
    if (seat == m_seat)
        return;
    m_seat = seat;
    update();
}

QSize SeatBox::sizeHint() const {
    return {56, 56};
}

void SeatBox::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoundedBox(p, QRectF(rect()), 10, c.surface, c.successLine);
    drawTextLine(p, QRectF(0, 6, width(), 14), u"Place"_s,
                 ctx.text().labelSmall.withColor(c.successFg), Qt::AlignHCenter);
    drawTextLine(p, QRectF(2, 20, width() - 4, height() - 24), m_seat,
                 Tnum::tnum(ctx.text().titleLarge).withWeight(700).withColor(c.successFg),
                 Qt::AlignHCenter);
}

// Builds the card with empty texts; setPassenger fills them, and can do so again for another
// passenger without rebuilding the card or reconnecting its button.
PassengerCard::PassengerCard(std::function<void()> onChange, QWidget* parent)
    : TintBox(parent) {
    setObjectName(u"passengerCard"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(14);
    m_seat = new SeatBox({});
    row->addWidget(m_seat, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    m_name = new RichLabel({}, TextLook(TextRole::titleMedium));
    m_name->setObjectName(u"passengerName"_s);
    text->addWidget(m_name);
    m_line = new RichLabel({}, TextLook(TextRole::bodySmall).color(&AppColors::successFg));
    m_line->setObjectName(u"passengerLine"_s);
    text->addWidget(m_line);
    row->addLayout(text, 1);
    Button* change = outlinedButton(u"Changer"_s);
    change->setObjectName(u"changeOwner"_s);
    connect(change, &QAbstractButton::clicked, this, std::move(onChange));
    row->addWidget(change, 0, Qt::AlignVCenter);
}

void PassengerCard::setPassenger(const TicketPassenger& p) {
    m_seat->setSeat(p.seat);
    m_name->setText(p.name);
    m_line->setText(passengerLine(p));
}

// ---- PhotoView ----------------------------------------------------------------------------

PhotoView::PhotoView(const QByteArray& bytes, QWidget* parent)
    : ThemedWidget(parent) {
    // Bytes that cannot be decoded leave the pixmap null, and the view then has no height and
    // paints nothing.
    m_picture.loadFromData(bytes);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Keeps the picture's proportions. An 800 by 600 picture takes 360 pixels of height at a width of
// 480, and stays at 600 when the width is 1000.
int PhotoView::heightForWidth(int width) const {
    if (m_picture.isNull() || m_picture.width() == 0)
        return 0;
    // Never shown larger than the picture itself.
    const int w = std::min(width, m_picture.width());
    return int(std::lround(double(w) * m_picture.height() / m_picture.width()));
}

QSize PhotoView::sizeHint() const {
    return {480, heightForWidth(480)};
}

void PhotoView::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The smaller ratio makes the whole picture fit, and the cap at 1 below prevents enlarging. In
    // a 480 by 300 view an 800 by 600 picture has ratios 0.6 and 0.5, so it is drawn at 400 by
    // 300, starting 40 pixels from the left and against the top.
    const qreal scale =
        std::min(double(width()) / m_picture.width(), double(height()) / m_picture.height());
    const QSizeF shown = QSizeF(m_picture.size()) * std::min(scale, 1.0);
    const QRectF target(QPointF((width() - shown.width()) / 2, 0), shown);
    p.setClipPath(rounded(target, 12));
    p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

// ---- Rows kept by key ---------------------------------------------------------------------

QList<KeyedWidget> reuseByKey(const QList<KeyedWidget>& held, const QStringList& keys,
                              const std::function<QWidget*(qsizetype)>& make,
                              const std::function<void(QWidget*, qsizetype)>& update) {
    // Each held widget is taken out of this pool when a key claims it, so one widget never serves
    // two positions. A multi-hash keeps every widget even when a key occurs twice; a plain hash
    // would lose one, which would then be neither reused nor retired.
    QMultiHash<QString, QWidget*> spare;
    for (const KeyedWidget& k : held)
        spare.insert(k.key, k.widget);
    QList<KeyedWidget> out;
    out.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QWidget* w = nullptr;
        if (const auto it = spare.find(keys[i]); it != spare.end()) {
            w = it.value();
            spare.erase(it);
            // Only reused widgets are updated; make has to return one already filled for position
            // i.
            update(w, i);
        } else {
            w = make(i);
        }
        out.append({keys[i], w});
    }
    // What no key claimed belongs to entries that have left the list.
    for (QWidget* gone : std::as_const(spare))
        retireWidget(gone);
    return out;
}

RowColumn::RowColumn(QWidget* parent)
    : QWidget(parent)
    , m_column(column(this)) {}

// Brings the column to the given keys, in their order. Dividers carry no data, so they are matched
// by number alone: 3 rows need 2, and an empty list needs none.
void RowColumn::sync(const QStringList& keys, const std::function<QWidget*(qsizetype)>& make,
                     const std::function<void(QWidget*, qsizetype)>& update) {
    // Taken before the rows are replaced, to tell afterwards whether the layout has to change.
    const QList<QWidget*> before = rows();
    m_rows = reuseByKey(m_rows, keys, make, update);
    const QList<QWidget*> now = rows();
    const qsizetype dividers = std::max<qsizetype>(0, now.size() - 1);
    while (m_dividers.size() > dividers)
        retireWidget(m_dividers.takeLast());
    // Widgets are compared, not their contents. When the same ones stand in the same order, update
    // has already refreshed them and the number of dividers is unchanged, so the layout is left
    // alone.
    const bool same = now == before;
    while (m_dividers.size() < dividers)
        m_dividers.append(new Divider);
    if (same)
        return;
    // Laid again in the new order; the widgets themselves stay.
    while (QLayoutItem* item = m_column->takeAt(0))
        delete item;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (i > 0)
            m_column->addWidget(m_dividers[i - 1]);
        m_column->addWidget(now[i]);
        now[i]->show();
    }
}

QList<QWidget*> RowColumn::rows() const {
    QList<QWidget*> out;
    out.reserve(m_rows.size());
    for (const KeyedWidget& k : m_rows)
        out.append(k.widget);
    return out;
}

// ---- CargoRow, CargoList ------------------------------------------------------------------

CargoRow::CargoRow(const CargoItem& item, bool compact, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions)) {
    // Builds the parts once for the given width class. The compact choice only decides where the
    // buttons go and is fixed for the life of the row, so another layout needs new rows.
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(0, 10, 0, 10);
    r->setSpacing(space::sm);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* first = new QHBoxLayout;
    first->setSpacing(space::sm);
    m_code = new CodeChip(item.code);
    first->addWidget(m_code, 0, Qt::AlignVCenter);
    m_destination = new RichLabel({}, TextLook(TextRole::labelLarge));
    m_destination->setMaxLines(1);
    first->addWidget(m_destination, 1, Qt::AlignVCenter);
    m_free = new StatusBadge(u"Prix libre"_s, Tone::warning, true);
    first->addWidget(m_free, 0, Qt::AlignVCenter);
    text->addLayout(first);
    m_what = new RichLabel({}, TextLook(TextRole::bodyMedium));
    m_what->setMaxLines(2);
    text->addWidget(m_what);
    m_who = new RichLabel({}, TextLook(TextRole::bodySmall));
    m_who->setMaxLines(2);
    text->addWidget(m_who);

    // The buttons act on the item the row shows when they are pressed.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space::xs);
    auto* see = new IconButton(icons::photo, u"Voir la photo"_s);
    see->setObjectName(u"seePhoto"_s);
    // The handler captures the row rather than an item, so after setItem the same connection acts
    // on the new item.
    connect(see, &QAbstractButton::clicked, this, [this] { m_actions.photo(m_item); });
    m_photo = see;
    buttons->addWidget(see);
    auto* reprint = new IconButton(icons::printer, u"Réimprimer l’étiquette"_s);
    reprint->setObjectName(u"reprint"_s);
    connect(reprint, &QAbstractButton::clicked, this, [this] { m_actions.reprint(m_item); });
    buttons->addWidget(reprint);
    m_loaded = new StatusBadge(u"Chargé"_s, Tone::success, true);
    buttons->addWidget(m_loaded, 0, Qt::AlignVCenter);
    m_buttons = buttons;

    if (compact) {
        // Narrow: the actions under the text, at the right.
        auto* stack = new QVBoxLayout;
        stack->setSpacing(6);
        stack->addLayout(text);
        auto* end = new QHBoxLayout;
        end->addStretch(1);
        end->addLayout(buttons);
        stack->addLayout(end);
        r->addLayout(stack, 1);
    } else {
        r->addLayout(text, 1);
        r->addLayout(buttons, 0);
    }
    // This comes last because setItem writes to the labels and badges and may add the load button
    // to the button row, all of which must exist by then.
    setItem(item);
}

// Refills the whole row for the item, whether it is a first fill, a changed item or one that has
// just been loaded. m_item is replaced first, since the button handlers read it.
void CargoRow::setItem(const CargoItem& item) {
    m_item = item;
    setObjectName(u"cargo:"_s + item.code);
    m_code->setCode(item.code);
    m_destination->setText(item.destination);
    m_free->setVisible(item.freePrice);
    m_what->setText(piecesLabel(item.quantity, item.label));
    m_who->setText(cargoOwnerLine(item));
    m_photo->setVisible(item.hasPhoto);
    m_loaded->setVisible(item.loaded);
    // "Charger" goes with the item's loading rather than hiding: a loaded item has none.
    if (item.loaded && m_load) {
        // The button leaves the layout before it is retired, and clearing the pointer lets a later
        // item that is not loaded get a new one.
        m_buttons->removeWidget(m_load);
        retireWidget(m_load);
        m_load = nullptr;
    } else if (!item.loaded && !m_load) {
        // Reached only when the row has no such button, so repeated updates of an item still to be
        // loaded do not pile up buttons. It is appended after the hidden loaded badge.
        Button* load = outlinedButton(u"Charger"_s);
        load->setObjectName(u"load"_s);
        connect(load, &QAbstractButton::clicked, this, [this] { m_actions.load(m_item.id); });
        m_buttons->addWidget(load, 0, Qt::AlignVCenter);
        m_load = load;
    }
}

CargoList::CargoList(bool compact, CargoRow::Actions actions, QWidget* parent)
    : ThemedWidget(parent)
    , m_compact(compact)
    , m_actions(std::move(actions))
    , m_column(column(this))
    , m_loading(new LoadingRows(4))
    , m_empty(
          new EmptyState({.icon = icons::luggage,
                          .title = u"Soute vide"_s,
                          .message = u"Les bagages et le fret enregistrés apparaissent ici."_s}))
    , m_rows(new RowColumn) {
    // The three permanent children start hidden, so nothing shows until the first setValue picks
    // one. The error view is made only when needed.
    for (QWidget* w : {static_cast<QWidget*>(m_loading), static_cast<QWidget*>(m_empty),
                       static_cast<QWidget*>(m_rows)}) {
        w->hide();
        m_column->addWidget(w);
    }
}

// Chooses what to show in order of certainty: a settled value, then a settled error, then loading.
// The case that remains is a reload that still carries a value; if items are already on screen
// they are left as they are, so the list does not flicker while it refreshes.
void CargoList::setValue(const state::AsyncValue<QList<CargoItem>>& v) {
    if (v.hasValue() && !v.isLoading() && !v.hasError()) {
        showItems(v.value());
    } else if (v.hasError() && !v.isLoading()) {
        // A settled error replaces the list even if the value still carries earlier items. Those
        // come back once a reload starts with them.
        m_items.reset();
        // The same error reported again keeps its view; only a different one builds another.
        if (!m_errorView || m_error != v.error()) {
            retireWidget(m_errorView);
            m_error = v.error();
            m_errorView = new ErrorState(m_error);
            m_column->addWidget(m_errorView);
        }
        showOnly(m_errorView, Shown::error);
    } else if (!v.hasValue()) {
        m_items.reset();
        showOnly(m_loading, Shown::loading);
    } else if (m_shown != Shown::data) {
        showItems(*v.valueOrNull()); // reloading over earlier items: show those
    }
}

// Equal items are skipped only while the list is what is shown. After an error or loading, the
// same items must pass through again to make the list visible.
void CargoList::showItems(const QList<CargoItem>& items) {
    if (m_shown == Shown::data && m_items == items)
        return;
    m_items = items;
    QStringList keys;
    keys.reserve(items.size());
    // The id, not the position, is the key: when an item is inserted at the top, the rows below
    // move down with their widgets instead of being refilled with their neighbours' data.
    for (const CargoItem& item : items)
        keys.append(item.id);
    // The callbacks capture by reference, which holds because sync calls them before it returns
    // and does not keep them.
    m_rows->sync(
        keys, [&](qsizetype i) { return new CargoRow(items[i], m_compact, m_actions); },
        [&](QWidget* w, qsizetype i) {
            auto* row = static_cast<CargoRow*>(w);
            if (!(row->item() == items[i]))
                row->setItem(items[i]);
        });
    // An empty hold counts as data as well, so a reload over it leaves the empty message in place
    // instead of going back to the loading rows. The sync above has already retired the last rows.
    showOnly(items.isEmpty() ? static_cast<QWidget*>(m_empty) : m_rows, Shown::data);
}

// Hides the other children as it shows the chosen one, so two states are never visible together.
// The error view is tested because it may not have been made yet.
void CargoList::showOnly(QWidget* w, Shown what) {
    m_shown = what;
    for (QWidget* each : {static_cast<QWidget*>(m_loading), static_cast<QWidget*>(m_empty),
                          static_cast<QWidget*>(m_rows), static_cast<QWidget*>(m_errorView)})
        if (each)
            each->setVisible(each == w);
}

// ---- DraftRow -----------------------------------------------------------------------------

namespace {

// The tappable middle of a drafted line.
class DraftBlock : public ThemedWidget {
public:
    DraftBlock(std::function<void()> onTap, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_ink(new Ink(this)) {
        setObjectName(u"editLine"_s);
        // The tap area is given the ink that this block paints, so the ink has to be created
        // first.
        m_tap = new TapArea(this, m_ink, std::move(onTap));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppContext ctx(this);
        m_ink->paint(p, rounded(QRectF(rect()), 8), ctx.theme().hoverColor,
                     ctx.theme().splashColor);
        // The focus ring is drawn here, over the ink, from the state of the tap area, because that
        // is what holds the keyboard focus.
        if (m_tap->showsKeyboardFocus())
            p.strokePath(rounded(QRectF(rect()).adjusted(1, 1, -1, -1), 7),
                         QPen(fixed::focusRing(), metrics::focusRingWidth));
    }

private:
    Ink* m_ink;
    TapArea* m_tap;
};

} // namespace

// The three actions are connected once, and setDraft does not renew them, so they have to stay
// right for whichever draft the row shows later.
DraftRow::DraftRow(const CargoDraft& draft, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_draft(draft) {
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(0, space::sm, 0, space::sm);
    r->setSpacing(10);
    m_thumb = new PhotoThumb(draft.photo, 44);
    m_thumb->setObjectName(u"linePhoto"_s);
    connect(m_thumb, &QAbstractButton::clicked, this, std::move(actions.photo));
    r->addWidget(m_thumb, 0, Qt::AlignVCenter);

    auto* block = new DraftBlock(std::move(actions.edit));
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(6, 4, 6, 4);
    col->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(space::sm);
    m_what = new RichLabel({}, TextLook(TextRole::titleSmall));
    m_what->setMaxLines(1);
    first->addWidget(m_what, 1);
    m_free = new StatusBadge(u"Prix libre"_s, Tone::warning, true);
    first->addWidget(m_free, 0, Qt::AlignVCenter);
    col->addLayout(first);
    m_each = new RichLabel({}, TextLook(TextRole::bodySmall));
    m_each->setMaxLines(2);
    col->addWidget(m_each);
    r->addWidget(block, 1);

    m_amount = new RichLabel({}, TextLook(TextRole::titleSmall).tnum());
    m_amount->setObjectName(u"lineAmount"_s);
    m_amount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    r->addWidget(m_amount, 0, Qt::AlignVCenter);
    auto* remove = new IconButton(icons::remove, u"Retirer"_s, IconButton::Size::small);
    remove->setObjectName(u"removeLine"_s);
    connect(remove, &QAbstractButton::clicked, this, std::move(actions.remove));
    r->addWidget(remove, 0, Qt::AlignVCenter);
    // The thumbnail already has this photo and m_draft already equals the draft, so this call
    // fills the texts without decoding the picture a second time.
    setDraft(draft);
}

void DraftRow::setDraft(const CargoDraft& d) {
    // Decoding a photo costs: only a new one is given to the thumbnail.
    if (d.photo != m_draft.photo)
        m_thumb->setPhoto(d.photo);
    // Stored after the photo comparison above: storing it earlier would make the two photos equal,
    // and a new picture would never reach the thumbnail.
    m_draft = d;
    m_what->setText(piecesLabel(d.quantity, d.label));
    m_free->setVisible(d.freePrice);
    // The small line gives the unit price, while the amount at the right is for the whole line: 3
    // pieces at 1500 show 1500 here and 4500 there.
    QString each = format::money(d.price) + u" l’unité"_s;
    if (!d.photo)
        each += u" · sans photo"_s;
    m_each->setText(each);
    m_amount->setText(format::money(d.price * d.quantity));
}

} // namespace ovra::features
