/*
 * Runs the boarding control of one departure. The screen watches the boarding record, turns each
 * value into a BoardingView with the current filter, and render() writes that view into widgets
 * that are built for the layout and then updated in place. Codes from the scan field and rows
 * tapped by hand meet in check(), which sends the check-in and invalidates the providers; the rows
 * and figures change when the watch delivers the new record, not from the answer. Tab, filter and
 * theme changes go through render() too, which must have built header and body before it fills
 * them. Validating hands over to a sheet, then leaves for the departure's page.
 */
#include "features/control/boarding_screen.h"

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scan_focus.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/control/boarding_view.h"
#include "features/control/mail_control.h"
#include "features/control/scan_field.h"
#include "features/control/scan_result_page.h"
#include "features/control/validate_control_sheet.h"
#include "features/departures/departure_visuals.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The seat number on a 40 × 40 tile: success colours once aboard.
class SeatTile : public ThemedWidget {
public:
    SeatTile(QString seat, bool boarded)
        : m_seat(std::move(seat))
        , m_boarded(boarded) {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side: the box runs from 0.5 to 39.5, so a 1 px line centred on
        // its edge fills whole pixels and is not cut by the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        drawRoundedBox(p, r, 8, m_boarded ? c.successBg : c.surfaceSubtle,
                       m_boarded ? c.successLine : c.border, 1);
        const TextStyle st = Tnum::tnum(ctx.text().titleSmall);
        drawTextLine(p, QRectF(rect()), m_seat, st, Qt::AlignHCenter,
                     m_boarded ? c.successFg : c.text);
    }

private:
    QString m_seat;
    bool m_boarded;
};

// The bar under the page in the compact layout: surface with a hairline on top.
class BottomBar : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, 0, width(), 1), c.border);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Row

PassengerRow::PassengerRow(const BoardPassenger& passenger, std::function<void()> onTap,
                           QWidget* parent)
    : ThemedWidget(parent)
    , m_passenger(passenger)
    , m_onTap(std::move(onTap))
    , m_tile(new SeatTile(passenger.seat, passenger.boarded))
    , m_badge(nullptr)
    , m_ink(new Ink(this)) {
    setObjectName(u"passengerRow"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without a handler the row only informs: no tap area, no hand cursor, and paintEvent stops
    // before the ink, the focus ring and the marker.
    if (m_onTap) {
        m_tap = new TapArea(this, m_ink, m_onTap);
        setCursor(Qt::PointingHandCursor);
    }
    auto* row = new QHBoxLayout(this);
    // The 40 on the right keeps the badge off the marker painted by hand: 16 of margin, 16 of
    // icon, 8 of air.
    row->setContentsMargins(space::lg, space::md, m_onTap ? 40 : space::lg, space::md);
    row->setSpacing(space::md);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new RichLabel(passenger.name, TextLook(TextRole::titleSmall), this);
    name->setMaxLines(1);
    auto* line = new RichLabel(detail(passenger), TextLook(TextRole::bodySmall), this);
    line->setMaxLines(1);
    names->addWidget(name);
    names->addWidget(line);
    row->addLayout(names, 1);

    // Being aboard wins over money still due, so a boarded passenger with a balance shows no
    // "Reste". Otherwise a balance of 0 gives "À monter" and one of 500 gives "Reste" with the
    // amount.
    if (passenger.boarded) {
        const QString at = passenger.boardedAt ? format::time(*passenger.boardedAt) : QString();
        // The trim removes the space left at the end when the boarding has no time.
        m_badge = new StatusBadge(QString(u"À bord "_s + at).trimmed(), Tone::success, true, this);
    } else if (passenger.balance < 1) {
        m_badge = new StatusBadge(u"À monter"_s, Tone::neutral, true, this);
    } else {
        m_badge = new StatusBadge(u"Reste "_s + format::money(passenger.balance), Tone::warning,
                                  true, this);
    }
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
}

// Destination and code, with " · en ligne" added for a ticket whose online flag is set. It needs
// only the record, no widget.
QString PassengerRow::detail(const BoardPassenger& p) {
    QString out = p.destination + u" · "_s + p.code;
    if (p.online)
        out += u" · en ligne"_s;
    return out;
}

void PassengerRow::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_onTap)
        return;
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    // The ink is cut to the card around the row, so hover and splash do not spill over its
    // corners. An empty path means no clip, and the row's whole rectangle is used.
    const QPainterPath card = Panel::clipFor(this);
    if (!card.isEmpty())
        shape = shape.intersected(card);
    m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
    // Reached by Tab: the ring of the other controls, not the hover tint alone.
    if (m_tap && m_tap->showsKeyboardFocus()) {
        p.setClipPath(shape);
        // The ring is drawn half its width inside the edge, so that the full stroke stays within
        // the row.
        const qreal w = metrics::focusRingWidth;
        drawRoundedBox(p, QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 6, QColor(),
                       fixed::focusRing(), w);
        // The clip was for the ring alone; the marker below is painted without it.
        p.setClipping(false);
    }
    drawIcon(p, QRectF(width() - 16 - 16, (height() - 16) / 2.0, 16, 16), icons::openMarker, 16,
             ctx.colors().textMuted);
}

// ---------------------------------------------------------------------------------------
// Screen

BoardingScreen::BoardingScreen(state::ProviderScope& scope, QString departureId, QWidget* parent)
    : ThemedWidget(parent)
    , m_id(std::move(departureId))
    , m_scope(scope)
    , m_busy([this](bool on) {
        // The scan field and button used here are created in the constructor's body, so the busy
        // flag must not change before they exist.
        m_scan->setBusy(on);
        m_scanButton->setBusy(on);
        m_scanButton->setEnabled(!on);
    }) {
    setObjectName(u"boardingScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // These boxes stay for the life of the screen. buildHeader() and buildBody() replace only what
    // is inside them, so a rebuild cannot change the order of the page.
    m_headerBox = columnWidget(0);
    m_gapAfterHeader = new QWidget;
    m_stateBox = columnWidget(0);
    m_loading = loadingPanel(4);
    m_stateBox->layout()->addWidget(m_loading);
    m_tabsBox = columnWidget(0);
    m_passengersBox = columnWidget(space::lg);
    m_scan = new ScanField(u"Scannez le ticket ou tapez son code"_s, icons::scanCode);
    m_scanPanel = new Panel(
        {.child = m_scan, .padding = QMargins(space::lg, space::lg, space::lg, space::lg)});
    // Closed summary or scan panel, counters, list: each in its holder, in this order.
    m_closedBox = columnWidget(0);
    m_countersBox = columnWidget(0);
    m_listBox = columnWidget(0);
    for (QWidget* w : {m_closedBox, m_scanPanel, m_countersBox, m_listBox})
        m_passengersBox->layout()->addWidget(w);
    m_mailBox = columnWidget(0);
    m_mailBox->setObjectName(u"mailBox"_s);

    auto* content = columnWidget(0);
    auto* col = static_cast<QVBoxLayout*>(content->layout());
    col->addWidget(m_headerBox);
    col->addWidget(m_gapAfterHeader);
    col->addWidget(m_stateBox);
    col->addWidget(m_tabsBox);
    col->addSpacing(space::lg);
    col->addWidget(m_passengersBox);
    col->addWidget(m_mailBox);
    // The refresh holds the scope and its own copy of the id, not the screen.
    const QString id = m_id;
    state::ProviderScope* s = &m_scope;
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [s, id]() -> QCoro::Task<> {
                                 // Invalidated first, so that the future awaited next is the one
                                 // of a new read and the pull lasts as long as the reload.
                                 s->invalidate(boardingProvider(id));
                                 try {
                                     co_await s->future(boardingProvider(id));
                                 } catch (...) {
                                     // The failure shows on the page; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page, 1);

    m_bottom = new BottomBar;
    auto* bar = new QHBoxLayout(m_bottom);
    bar->setContentsMargins(space::lg, space::md, space::lg, space::md);
    bar->setSpacing(space::md);
    m_bottomValidate = outlinedButton(u"Valider"_s);
    m_scanButton = filledButton(u"Scanner un ticket"_s, icons::scan);
    // A button keeps its own width: without this its stretch spread the rest around the two.
    m_scanButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->addWidget(m_bottomValidate);
    bar->addWidget(m_scanButton, 1);
    outer->addWidget(m_bottom);
    connect(m_bottomValidate, &QAbstractButton::clicked, this, [this] { spawn(validate()); });
    connect(m_scanButton, &QAbstractButton::clicked, this, [this] {
        // While a check runs, the button does not move the focus.
        if (!m_busy)
            m_scan->takeFocus();
    });
    connect(m_scan, &ScanField::submitted, this, &BoardingScreen::submitTyped);
    // A ticket read with the focus on nothing that takes text (a filter, a row just boarded,
    // the page) goes into the scan field; after a sheet or an action the field has the keys.
    ScanFocus::attach(this, m_scan->field());

    // The callback serves later changes. The state at the start is the value returned, which is
    // why the first render is called by hand below.
    m_value =
        scope.watch(this, boardingProvider(m_id), [this](const state::AsyncValue<Boarding>& v) {
            m_value = v;
            render();
        });
    render();
}

// False as well while there is no value yet, loading or failed.
bool BoardingScreen::isOpen() const {
    return m_value.hasValue() && m_value.value().departure.status.isOpen();
}

SegmentedBase* BoardingScreen::tabSwitch() const {
    return m_tabs;
}

SegmentedBase* BoardingScreen::filterSwitch() const {
    return m_filterSwitch;
}

// Asks for the box's own hidden flag, not for real visibility: the summary still counts when the
// tab or window around it is not on screen.
QWidget* BoardingScreen::closedSummary() const {
    return m_closed && !m_closedBox->isHidden() ? m_closed : nullptr;
}

// The header's button in the wide layout, the bottom bar's in the compact one, null when neither
// is offered, as on the compact mail tab. The header's is judged relative to the header, the bar
// by its real visibility.
Button* BoardingScreen::validateButton() const {
    if (m_headerValidate && m_headerValidate->isVisibleTo(m_header))
        return m_headerValidate;
    return m_bottom->isVisible() ? m_bottomValidate : nullptr;
}

// The new filter is stored before render(), which writes it back to the switch. If the switch
// reports that value again, the test for equality ends it there instead of looping.
void BoardingScreen::setFilter(Show show) {
    if (show == m_filter)
        return;
    m_filter = show;
    render();
}

// Back on the passengers, the scan field takes the keys only while boarding is open; once closed,
// its panel is hidden and the summary stands in its place.
void BoardingScreen::setTab(Tab tab) {
    if (tab == m_tab)
        return;
    m_tab = tab;
    render();
    if (m_tab == Tab::passengers && isOpen())
        m_scan->takeFocus();
}

// Fills the widgets again; they are rebuilt only if the compact flag has changed as well.
void BoardingScreen::themeChanged() {
    render();
}

// Makes the header for the current layout, with an empty badge and a provisional title:
// applyHeader() must follow. The compact header has no validate button, since the bottom bar
// carries it.
void BoardingScreen::buildHeader() {
    const bool compact = AppContext(this).compact();
    m_gapAfterHeader->setFixedHeight(compact ? space::lg : space::xxl);
    QList<QWidget*> actions;
    // Reset first, so that in the compact layout no pointer to the old header's button remains.
    m_headerValidate = nullptr;
    if (!compact) {
        m_headerValidate = filledButton(u"Valider le départ"_s, icons::validateDeparture);
        connect(m_headerValidate, &QAbstractButton::clicked, this, [this] { spawn(validate()); });
        actions.append(m_headerValidate);
    }
    m_badge = new StatusBadge(QString(), Tone::neutral, true);
    auto* header =
        new PageHeader({.title = u"Contrôle"_s,
                        .actions = actions,
                        .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::control()); },
                        .badge = m_badge});
    retireWidget(m_header);
    m_header = header;
    m_headerBox->layout()->addWidget(header);
}

// Builds the tabs, summary, counters and list for the current layout, mostly with blank texts that
// render() fills afterwards. The tab and filter chosen live in m_tab and m_filter, not in the
// switches, so a rebuild keeps them.
void BoardingScreen::buildBody() {
    const bool compact = AppContext(this).compact();
    auto* tabs =
        new Segmented<Tab>({.options = {{Tab::passengers, QString()}, {Tab::mail, u"Courrier"_s}},
                            .value = m_tab,
                            .onChanged = [this](const Tab& t) { setTab(t); },
                            .expand = compact});
    retireWidget(m_tabs);
    m_tabs = tabs;
    m_tabsBox->layout()->addWidget(tabs);
    // No alignment lets the compact switch fill the width; in the wide layout it keeps its own
    // width on the left.
    m_tabsBox->layout()->setAlignment(tabs, compact ? Qt::Alignment() : Qt::AlignLeft);

    // The closed summary, in the place of the scan panel once the boarding is closed.
    auto* summary = columnWidget(0);
    summary->setObjectName(u"closedSummary"_s);
    auto* sc = static_cast<QVBoxLayout*>(summary->layout());
    m_closedIcon = new FeaturedIcon(icons::validateDeparture, Tone::success, 48);
    sc->addWidget(m_closedIcon, 0, Qt::AlignHCenter);
    sc->addSpacing(space::md);
    m_closedTitle = new RichLabel(QString(), TextLook(TextRole::titleMedium));
    m_closedTitle->setAlignment(Qt::AlignHCenter);
    sc->addWidget(m_closedTitle);
    sc->addSpacing(space::xs);
    m_closedDetail =
        new RichLabel(QString(), TextLook(TextRole::bodyMedium).color(&AppColors::textSecondary));
    m_closedDetail->setAlignment(Qt::AlignHCenter);
    sc->addWidget(m_closedDetail);

    m_complete = new StatusBadge(u"Complet"_s, Tone::success, true);
    // The order is a contract with BoardingView: applyBody() pairs these with v.figures by index,
    // and the "Complet" badge belongs to index 0. The four stand in two rows of two when compact,
    // in one row otherwise.
    m_figures = {
        new Metric(
            {.label = u"À bord"_s, .caption = u" "_s, .badge = m_complete, .icon = icons::boarded}),
        new Metric({.label = u"À monter"_s, .caption = u" "_s, .icon = icons::notBoarded}),
        new Metric({.label = u"Places libres"_s, .caption = u" "_s, .icon = icons::seat}),
        new Metric({.label = u"Soute"_s, .caption = u" "_s, .icon = icons::luggage})};
    auto* counters = new Grid({.children = {m_figures.begin(), m_figures.end()},
                               .columns = {.compact = 2, .medium = 4, .expanded = 4},
                               .spacing = space::lg,
                               .compactSpacing = space::sm});

    auto* body = columnWidget(0);
    auto* col = static_cast<QVBoxLayout*>(body->layout());
    // The options start without text and get theirs from v.filterLabels by position, so this order
    // and that of the labels must stay the same.
    m_filterSwitch = new Segmented<Show>({.options = {{Show::waiting, QString()},
                                                      {Show::boarded, QString()},
                                                      {Show::all, QString()}},
                                          .value = m_filter,
                                          .onChanged = [this](const Show& s) { setFilter(s); },
                                          .expand = compact});
    auto* filterRow = new QWidget;
    auto* fr = new QHBoxLayout(filterRow);
    fr->setContentsMargins(space::lg, space::md, space::lg, space::md);
    fr->addWidget(m_filterSwitch, compact ? 1 : 0);
    if (!compact)
        fr->addStretch(1);
    col->addWidget(filterRow);
    col->addWidget(new Divider);
    m_empty = new EmptyState({.icon = icons::people, .title = u" "_s, .padding = 32});
    col->addWidget(m_empty);
    m_rowsBox = columnWidget(0);
    col->addWidget(m_rowsBox);
    // The old rows and dividers sit inside the old list and go with it. Forgetting them here makes
    // showPassengers() create new ones for the new box rather than reuse widgets about to be
    // retired.
    m_rows.clear();
    m_dividers.clear();
    auto* list = new Panel({.title = u"Passagers"_s, .child = body, .padding = QMargins()});

    auto* closed = new Panel({.child = summary});
    // The old widgets are retired while the members still point to them; only then do the members
    // take the new ones.
    retireWidget(m_closed);
    retireWidget(m_counters);
    retireWidget(m_list);
    m_closed = closed;
    m_counters = counters;
    m_list = list;
    m_closedBox->layout()->addWidget(m_closed);
    m_countersBox->layout()->addWidget(m_counters);
    m_listBox->layout()->addWidget(m_list);
    m_bodyBuilt = true;
}

// Brings the whole page in line with the value, tab, filter and layout. The order matters: build
// for the layout, deal with a missing value, then fill. It may be called at any moment and as
// often as needed.
void BoardingScreen::render() {
    const bool compact = AppContext(this).compact();
    if (m_builtCompact != compact) {
        m_builtCompact = compact;
        buildHeader();
        // Before the first value there is no body to rebuild; it is made further down, once there
        // is something to fill it with.
        if (m_bodyBuilt)
            buildBody();
    }
    // The value is tested before any error, so a state that holds both keeps the page up. Without
    // a value only the header, with waiting texts, and the state box remain.
    if (!m_value.hasValue()) {
        applyHeader(BoardingView::waiting());
        showState();
        m_tabsBox->hide();
        m_passengersBox->hide();
        m_mailBox->hide();
        m_bottom->hide();
        return;
    }
    m_stateBox->hide();
    replaceLater(m_error, nullptr); // a later failure shows its own
    if (!m_bodyBuilt)
        buildBody();
    const BoardingView v = BoardingView::of(m_value.value(), m_filter);
    applyHeader(v);
    m_tabs->setLabels({v.passengersTab, u"Courrier"_s});
    m_tabs->setValue(m_tab);
    m_tabsBox->show();
    // On the mail tab the passengers' widgets are not filled. They catch up when setTab() renders
    // again.
    if (m_tab == Tab::mail) {
        showMail(v.open);
        return;
    }
    m_mailBox->hide();
    m_passengersBox->show();
    applyBody(v);
    m_bottom->setVisible(compact && v.open);
    m_bottomValidate->setEnabled(v.canValidate);
    // Once only: later renders, after a reload or a filter change, must not pull the focus from
    // where the agent is working.
    if (v.open && !m_focusedOnce) {
        m_focusedOnce = true;
        m_scan->takeFocus();
    }
}

// The loading rows, or the failure with its retry.
void BoardingScreen::showState() {
    m_stateBox->show();
    const bool failed = m_value.hasError();
    // One panel serves as long as the failure lasts, so repeated renders do not stack several. It
    // is retired as soon as the state is no longer an error.
    if (failed && !m_error) {
        const QString id = m_id;
        // The retry only invalidates the provider; the loading rows and the outcome come back
        // through the watch.
        m_error =
            errorPanel(m_value.error(), [this, id] { m_scope.invalidate(boardingProvider(id)); });
        m_stateBox->layout()->addWidget(m_error);
    } else if (!failed && m_error) {
        retireWidget(m_error);
        m_error = nullptr;
    }
    m_loading->setVisible(!failed);
}

void BoardingScreen::applyHeader(const BoardingView& v) {
    m_header->titleLabel()->setText(v.title);
    m_header->setSubtitle(v.subtitle);
    // Without a badge in the view the old label stays in the widget, but hidden by the next line.
    if (v.badge)
        m_badge->set(v.badge->label, v.badge->tone, true);
    m_badge->setVisible(v.badge.has_value());
    // Null in the compact layout, where render() sets the bottom bar's button instead.
    if (m_headerValidate) {
        m_headerValidate->setVisible(v.open);
        m_headerValidate->setEnabled(v.canValidate);
    }
    // Comes last, when the button's visibility is settled, so the header takes the final state
    // into account.
    m_header->actionsChanged();
}

// Fills everything whether shown or not. The open flag then picks one of two for the same place:
// the scan panel while open, the closed summary after.
void BoardingScreen::applyBody(const BoardingView& v) {
    m_closedIcon->setTone(v.closedTone);
    m_closedTitle->setText(v.closedTitle);
    m_closedDetail->setText(v.closedDetail);
    m_closedBox->setVisible(!v.open);
    m_scanPanel->setVisible(v.open);
    // Needs v.figures to hold at least as many entries as there are metrics, in the same order.
    for (qsizetype i = 0; i < m_figures.size(); ++i) {
        m_figures[i]->setValue(v.figures[std::size_t(i)].value);
        m_figures[i]->setCaption(v.figures[std::size_t(i)].caption);
    }
    m_figures[0]->setBadgeShown(v.complete);
    m_list->setSubtitle(v.listSubtitle);
    m_filterSwitch->setLabels(v.filterLabels);
    m_filterSwitch->setValue(m_filter);
    showPassengers(v);
}

// Sets the empty state, then matches the rows to the view's passengers, keeping the widgets whose
// record has not changed so that a reload does not rebuild the whole list.
void BoardingScreen::showPassengers(const BoardingView& v) {
    switch (v.empty) {
    case BoardingView::Empty::none:
        break;
    case BoardingView::Empty::noTicket:
    case BoardingView::Empty::allAboard:
        m_empty->iconTile()->setIcon(icons::successCheck);
        m_empty->titleLabel()->setText(v.empty == BoardingView::Empty::noTicket
                                           ? u"Aucun ticket vendu"_s
                                           : u"Tout le monde est à bord"_s);
        break;
    case BoardingView::Empty::nobodyAboard:
        m_empty->iconTile()->setIcon(icons::people);
        m_empty->titleLabel()->setText(u"Personne à bord"_s);
        break;
    }
    m_empty->setVisible(v.empty != BoardingView::Empty::none);

    // The rows of records still shown stay; the others go, new records get a row.
    QMultiHash<QString, PassengerRow*> before;
    // A multi-hash, so that two rows with the same ticket id are both kept track of and neither is
    // lost.
    for (PassengerRow* r : m_rows)
        before.insert(r->passenger().ticketId, r);
    QList<PassengerRow*> rows;
    rows.reserve(v.shown.size());
    for (const BoardPassenger& p : v.shown) {
        // Only someone not yet aboard, while boarding is open, can be boarded by hand.
        const bool tappable = v.open && !p.boarded;
        PassengerRow* row = nullptr;
        // Entries with the same key lie next to each other, so the walk stops at the first other
        // key. A row takes its content in its constructor, so both record and tappability must
        // match: a passenger who has just boarded gets a new row, and so does one still waiting
        // when the boarding closes.
        for (auto it = before.find(p.ticketId); it != before.end() && it.key() == p.ticketId; ++it)
            if ((*it)->passenger() == p && (*it)->isTappable() == tappable) {
                row = *it;
                // Taken out so that the row cannot serve twice and is not retired below. The loop
                // ends at once, as the iterator is no longer valid.
                before.erase(it);
                break;
            }
        if (!row) {
            std::function<void()> tap;
            // The passenger is captured by value: the view it comes from is a local of render()
            // and is gone long before a tap.
            if (tappable)
                tap = [this, p] { spawn(manual(p)); };
            row = new PassengerRow(p, std::move(tap));
        }
        rows.append(row);
    }
    // What is left matched no passenger of the new view.
    for (PassengerRow* gone : std::as_const(before))
        retireWidget(gone);
    m_rows = std::move(rows);
    // One divider between two rows: 5 rows need 4, 1 row needs 0, and the max keeps an empty list
    // from asking for -1.
    const qsizetype dividers = std::max<qsizetype>(0, m_rows.size() - 1);
    while (m_dividers.size() > dividers)
        retireWidget(m_dividers.takeLast());
    while (m_dividers.size() < dividers)
        m_dividers.append(new Divider);

    // Kept and new rows may alternate in any order, so the layout is emptied and filled again.
    // Deleting an item frees only the layout's entry; the widget itself stays.
    QLayout* l = m_rowsBox->layout();
    while (QLayoutItem* item = l->takeAt(0))
        delete item;
    // Gives row 0, divider 0, row 1, divider 1, row 2: divider i - 1 stands above row i.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (i > 0)
            l->addWidget(m_dividers[i - 1]);
        l->addWidget(m_rows[i]);
    }
    m_rowsBox->setVisible(!m_rows.isEmpty());
}

// The mail tab keeps its control (and what is typed in it) while the open flag holds.
void BoardingScreen::showMail(bool open) {
    // The control gets the open flag when it is made, so a change of flag needs a new one, and
    // what was typed in the old one is lost. The null left in m_mail triggers the creation below.
    if (m_mail && m_mail->isOpen() != open)
        replaceLater(m_mail, nullptr);
    if (!m_mail) {
        m_mail = new MailControl(m_scope, m_id, open, m_mailBox);
        m_mailBox->layout()->addWidget(m_mail);
        // A parcel's code read with the focus on nothing goes into the tab's own field.
        QList<QWidget*> others;
        // The control may have no scan field.
        if (m_mail->scanField())
            others.append(m_mail->scanField()->field());
        ScanFocus::attach(this, m_scan->field(), others);
    }
    m_mailBox->show();
    m_passengersBox->hide();
    m_bottom->hide();
}

// Input that reads as nothing is dropped without a request. Otherwise the code and QR parts go on
// as they were read, with no ticket id.
void BoardingScreen::submitTyped(const QString& typed) {
    const ScannedTicket read = ScannedTicket::of(typed);
    if (!read.isEmpty())
        spawn(check(read.code, read.qr, std::nullopt));
}

// Sends one check-in, named by code or QR from the field, or by ticket id from manual(), and shows
// its result. The request captures the scope, id and repository by value, so it does not reach
// into the screen.
QCoro::Task<> BoardingScreen::check(std::optional<QString> code, std::optional<QString> qr,
                                    std::optional<QString> ticketId) {
    state::ProviderScope* scope = &m_scope;
    const QString id = m_id;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    std::function<QCoro::Task<CheckInResult>()> send = [scope, id, repo, code, qr,
                                                        ticketId]() -> QCoro::Task<CheckInResult> {
        CheckInResult result = co_await repo->checkIn(id, code, qr, ticketId);
        // Reached once the server has answered, even if the result is a refusal; an exception
        // skips both. The departures are invalidated along with this boarding, so their list is
        // read again too.
        scope->invalidate(boardingProvider(id));
        scope->invalidate(departuresProvider);
        co_return result;
    };
    std::function<QCoro::Task<bool>(QWidget*, CheckInResult)> show = [](QWidget* owner,
                                                                        CheckInResult result) {
        return showScanResult(owner, std::move(result), false);
    };
    co_await checkFromField<CheckInResult>(this, m_busy, m_scan, u"boarding check"_s,
                                           std::move(send), std::move(show));
}

// Boards a passenger without a scan, after the agent confirms having seen the paper ticket. The
// passenger is taken by value because the row tapped may be retired by a render while the question
// is up.
QCoro::Task<> BoardingScreen::manual(BoardPassenger p) {
    Alive<BoardingScreen> alive(this);
    const bool yes =
        co_await confirm(this, u"Faire monter"_s, icons::boarded,
                         p.name + u" · place "_s + p.seat + u" · "_s + p.destination +
                             u".\nVérifiez son ticket papier (code "_s + p.code + u")."_s,
                         u"Faire monter sans scan ?"_s);
    // The screen may have been closed during the question, so it is tested before check() uses its
    // members.
    if (!yes || !alive)
        co_return;
    co_await check(std::nullopt, std::nullopt, p.ticketId);
}

// Opens the validation sheet on the boarding now shown; does nothing before a value has come.
QCoro::Task<> BoardingScreen::validate() {
    if (!m_value.hasValue())
        co_return;
    Alive<BoardingScreen> alive(this);
    // A copy, since the watch may replace m_value while the sheet is open; the sheet and the
    // navigation then refer to the same departure.
    const Boarding boarding = m_value.value();
    state::ProviderScope* scope = &m_scope;
    const bool done = co_await showValidateControl(this, *scope, boarding);
    // Moves on only if the sheet ended with a validation and the screen still exists, so an agent
    // who has already left is not taken elsewhere.
    if (done && alive)
        scope->read(navigatorProvider)->go(loc::departure(boarding.departure.id));
}

} // namespace ovra::features
