// The sale form's page, built once per layout class: the compact and medium page (the form in
// a scroll above a bottom bar with the total and the button) and the expanded one (the seat
// map beside the ticket, whose footer holds the total and the button).

#include "core/theme/icons.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_form_parts.h"
#include "features/sales/sale_form_state.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

// Builds the page for the current layout class, once a departure is at hand. The text fields
// and the switch move from one build to the next, so nothing typed is lost.
void SaleFormView::arrange() {
    const AppContext ctx(this);
    // Recorded before the early return below, so this layout class counts as arranged even when
    // there was no departure to build from.
    m_arrangedFor = int(ctx.layout());
    // A field that had the focus has it again in the new page.
    QWidget* focused = QApplication::focusWidget();
    QWidget* refocus = nullptr;
    // The focus sits in the inner line edit, not in the TextField around it, so that is what gets
    // compared. This must run before the fields are hidden below: Qt takes the focus away from a
    // widget that is hidden.
    for (TextField* f : {m_name, m_phone, m_reason})
        if (focused == f->lineEdit())
            refocus = focused;
    if (focused == m_free)
        refocus = m_free;
    // As children of the old page these four would be deleted along with it, so they are moved
    // under the form first. They stay hidden until buildPassenger and buildPayment place them and
    // show them again.
    for (QWidget* kept : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_phone),
                          static_cast<QWidget*>(m_reason), static_cast<QWidget*>(m_free)})
        kept->setParent(this), kept->hide();
    // The old page may be re-styled by the walk that brought us here: it goes later, not now.
    if (m_p.page)
        layout()->removeWidget(m_p.page);
    retireWidget(m_p.page);
    m_p = {};
    // Without a departure value nothing is built, and the kept widgets wait, hidden, under the
    // form. Code that runs before the first successful build therefore can't count on a page.
    if (!m_departure.hasValue())
        return;
    const Departure& d = m_departure.value();

    QWidget* header = buildHeader(d);
    Button* openCash = textButton(u"Ouvrir la caisse"_s);
    // The hook is tested at the click, because calling an empty std::function throws.
    connect(openCash, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.openCash)
            m_hooks.openCash();
    });
    // Both layouts use this notice: it is made here and placed below the header by whichever page
    // builder runs.
    m_p.notice = new sale_parts::Notice(
        u"Votre caisse est fermée. Ouvrez-la pour encaisser les billets."_s, openCash);

    m_p.destinations = new QWidget;
    column(m_p.destinations, 8);
    auto* form = new QWidget;
    form->setObjectName(u"ticketForm"_s);
    m_p.formBox = form;
    auto* fl = column(form);
    fl->addWidget(section(u"Destination"_s, m_p.destinations));
    // The expanded page has the seat map in its own panel and so gets no seat row. The seat text
    // thus exists only in the compact and medium layouts, while the seat panel, the clear button
    // and the total's detail line exist only in the expanded one; code that updates them has to
    // allow for the absent ones.
    if (!ctx.expanded())
        fl->addWidget(section(u"Place"_s, buildSeatRow()));
    fl->addWidget(section(u"Passager"_s, buildPassenger()));
    fl->addWidget(section(u"Paiement"_s, buildPayment(), true));

    // Both page builders create the total, the attempt notice and the button, which is why the
    // button can be used right after this without a test.
    m_p.page = ctx.expanded() ? buildExpandedPage(header, form) : buildCompactPage(header, form);
    m_p.button->setObjectName(u"sell"_s);
    connect(m_p.button, &QAbstractButton::clicked, this, [this] { sell(); });
    layout()->addWidget(m_p.page);
    // The new labels and chip rows start empty, so the values already held are applied again. This
    // has to wait until the page builder has run, since part of the widgets are made there.
    applyCash();
    applyDeparture(d);
    applyBrokers();
    applySeats();
    refresh();
    // A restored focus comes before the first-time focus. In that case m_focusedOnce is left as it
    // was, so a later build with nothing focused can still send the keyboard to the name field.
    if (refocus) {
        refocus->setFocus(Qt::OtherFocusReason);
    } else if (!m_focusedOnce) {
        // The first field takes the keyboard once the page is laid out.
        m_focusedOnce = true;
        // A zero timer fires from the event loop, after this function has returned. With the form
        // as its context object, the call is dropped if the form is destroyed first.
        QTimer::singleShot(0, this, [this] { focusName(); });
    }
}

QWidget* SaleFormView::buildHeader(const Departure& d) {
    m_p.badge = m_hooks.badge ? m_hooks.badge(d) : nullptr;
    m_p.header = new PageHeader({.title = u"Vente · "_s + d.title(),
                                 .subtitle = departureSubtitle(d),
                                 .onBack = m_hooks.back,
                                 .badge = m_p.badge});
    return m_p.header;
}

// Stands in for the seat map where none is on the page: the label takes the width the button
// leaves, and the button leads to pickSeat.
QWidget* SaleFormView::buildSeatRow() {
    auto* seatRow = new QWidget;
    auto* sr = new QHBoxLayout(seatRow);
    sr->setContentsMargins(0, 0, 0, 0);
    m_p.seatText = new RichLabel({}, TextLook(TextRole::bodyLarge).weight(600));
    m_p.seatText->setObjectName(u"seatText"_s);
    sr->addWidget(m_p.seatText, 1, Qt::AlignVCenter);
    Button* choose = outlinedButton(u"Choisir"_s, icons::seat);
    choose->setObjectName(u"chooseSeat"_s);
    connect(choose, &QAbstractButton::clicked, this, [this] { pickSeat(); });
    sr->addWidget(choose);
    return seatRow;
}

QWidget* SaleFormView::buildPassenger() {
    auto* passenger = new QWidget;
    auto* pl = column(passenger);
    pl->addWidget(new Field({.label = u"Nom complet"_s, .child = m_name}));
    pl->addSpacing(space::md);
    m_p.phoneField = new Field({.label = u"Téléphone"_s, .optional = true, .child = m_phone});
    pl->addWidget(m_p.phoneField);
    // arrange() hid both fields explicitly, and Qt keeps such a widget hidden even when its new
    // parent is shown, so each needs its own show().
    m_name->show();
    m_phone->show();
    return passenger;
}

QWidget* SaleFormView::buildPayment() {
    auto* pay = new QWidget;
    auto* payL = column(pay);
    // With fitChildren the column count depends on the size hints of the options, which is why
    // PayOption::sizeHint asks for no more than the broken label needs.
    auto* grid = new Grid({.columns = {2, 3, 3}, .spacing = 8, .fitChildren = true});
    for (const PayMethod m : PayMethod::values()) {
        auto* option = new sale_parts::PayOption(m);
        // The click doesn't mark the option as chosen, it only writes the method into the flow's
        // form. The method is captured by value because the loop variable is gone by the time of
        // the click.
        connect(option, &QAbstractButton::clicked, this,
                [this, m] { m_flow->edit([&](SaleForm& f) { f.method = m; }); });
        grid->addWidget(option);
        m_p.payOptions.append(option);
    }
    payL->addWidget(grid);
    payL->addSpacing(space::lg);
    auto* freeRow = new QWidget;
    auto* fr = new QHBoxLayout(freeRow);
    fr->setContentsMargins(0, 0, 0, 0);
    auto* freeText = new QWidget;
    auto* ft = column(freeText);
    ft->addWidget(new RichLabel(u"Billet gratuit"_s, TextLook(TextRole::titleSmall)));
    ft->addWidget(new RichLabel(u"Raison obligatoire, visible dans le rapport."_s,
                                TextLook(TextRole::bodySmall)));
    fr->addWidget(freeText, 1);
    fr->addWidget(m_free, 0, Qt::AlignVCenter);
    m_free->show();
    payL->addWidget(freeRow);
    payL->addWidget(buildBrokers());
    // The gap above the reason belongs to this box, so hiding the box removes the gap along with
    // the field.
    m_p.reasonBox = new QWidget;
    auto* rl = column(m_p.reasonBox);
    rl->addSpacing(space::md);
    rl->addWidget(m_reason);
    m_reason->show();
    payL->addWidget(m_p.reasonBox);
    return pay;
}

// "Client apporté par", its chips (filled by applyBrokers) and the broker's price line.
QWidget* SaleFormView::buildBrokers() {
    m_p.brokerBox = new QWidget;
    auto* bl = column(m_p.brokerBox);
    bl->addSpacing(space::lg);
    bl->addWidget(new RichLabel(u"Client apporté par"_s, TextLook(TextRole::titleSmall)));
    bl->addSpacing(space::sm);
    auto* chips = new QWidget;
    m_p.brokerFlow = new FlowLayout(chips, 6, 6);
    m_p.brokerFlow->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(chips);
    m_p.brokerLine = new RichLabel({}, TextLook(TextRole::bodySmall).weight(600));
    m_p.brokerLine->setObjectName(u"brokerLine"_s);
    bl->addSpacing(6);
    bl->addWidget(m_p.brokerLine);
    return m_p.brokerBox;
}

// Relies on the check in arrange() that the departure has a value, as its title is read here for
// the ticket panel.
QWidget* SaleFormView::buildExpandedPage(QWidget* header, QWidget* form) {
    m_p.clearSeat = textButton(u"Effacer"_s);
    // Clearing leaves the form without a seat rather than putting another one in its place.
    connect(m_p.clearSeat, &QAbstractButton::clicked, this,
            [this] { m_flow->edit([](SaleForm& f) { f.seat.reset(); }); });
    m_p.seatBody = new QWidget;
    auto* sl = column(m_p.seatBody);
    sl->addWidget(new SeatLegend(true));
    sl->addSpacing(space::xl);
    m_p.seatsLoading = new LoadingRows(4);
    sl->addWidget(m_p.seatsLoading);
    m_p.seatPanel = new Panel({.title = u"Place"_s,
                               .subtitle = u"Automatique : première place libre"_s,
                               .actions = {m_p.clearSeat},
                               .child = new VScroll(m_p.seatBody)});
    m_p.seatPanel->setObjectName(u"seatPanel"_s);

    // As a ToastFloor, the footer keeps toasts above the total and the button once this page is
    // shown.
    auto* totalBox = new sale_parts::ToastFloor;
    totalBox->setObjectName(u"totalBox"_s);
    auto* tl = column(totalBox);
    m_p.attemptNotice = new AttemptNotice;
    tl->addWidget(boxedNotice(m_p.attemptNotice, QMargins(0, 0, 0, space::md)));
    auto* totalRow = new QHBoxLayout;
    auto* totalText = new QVBoxLayout;
    totalText->addWidget(new RichLabel(u"Total à encaisser"_s, TextLook(TextRole::titleSmall)));
    m_p.detail = new RichLabel({}, TextLook(TextRole::bodySmall));
    m_p.detail->setObjectName(u"totalDetail"_s);
    totalText->addWidget(m_p.detail);
    totalRow->addLayout(totalText, 1);
    m_p.total = new RichLabel({}, TextLook(TextRole::displaySmall).weight(700).tnum());
    m_p.total->setObjectName(u"total"_s);
    // A fixed width policy holds the amount at its size hint, so when room is short the text
    // beside it gives way and not the figure.
    m_p.total->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    totalRow->addWidget(m_p.total, 0, Qt::AlignVCenter);
    tl->addLayout(totalRow);
    tl->addSpacing(space::lg);
    m_p.button = filledButton({}, icons::printer);
    m_p.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // the full width
    tl->addWidget(m_p.button);
    // Both panels scroll inside themselves: the total and its button stay in view at every
    // window height.
    m_p.ticketPanel = new Panel({.title = u"Billet"_s,
                                 .subtitle = m_departure.value().title(),
                                 .child = new VScroll(form),
                                 .footer = totalBox});
    m_p.ticketPanel->setObjectName(u"ticketPanel"_s);

    auto* row = new QWidget;
    auto* rowL = new QHBoxLayout(row);
    rowL->setContentsMargins(0, 0, 0, 0);
    rowL->setSpacing(space::xxl);
    // The stretch factors split the width in the ratio 6 to 5: of 1100 px, the seats get 600 and
    // the ticket 500, as long as neither minimum is in the way. With AlignTop a panel grows no
    // taller than its size hint and stays at the top of a higher row, yet still shrinks with a
    // lower one.
    rowL->addWidget(m_p.seatPanel, 6, Qt::AlignTop);
    rowL->addWidget(m_p.ticketPanel, 5, Qt::AlignTop);
    auto* page = new QWidget;
    page->setObjectName(u"expandedPage"_s);
    auto* centred = new CenteredLayout(page, 1360);
    centred->setContentsMargins(32, 32, 32, 24);
    auto* inner = columnWidget(0);
    centred->addWidget(inner);
    auto* col = static_cast<QVBoxLayout*>(inner->layout());
    col->addWidget(header);
    col->addSpacing(32);
    col->addWidget(m_p.notice);
    col->addSpacing(space::lg);
    // The row takes the height that the header and the notice leave. FillScroll fits the page to
    // the viewport, and the two together bound the panels' height; without that bound the inner
    // scrolls would have nothing to do.
    col->addWidget(row, 1);
    return new sale_parts::FillScroll(page);
}

QWidget* SaleFormView::buildCompactPage(QWidget* header, QWidget* form) {
    auto* page = new QWidget;
    auto* col = column(page);
    auto* scroll = new PageScroll({.children = {header}, .maxWidth = 1360});
    scroll->addSpacing(space::xl);
    scroll->addWidget(m_p.notice);
    scroll->addSpacing(space::lg);
    scroll->addWidget(new Panel({.child = form}));
    // Only the scroll has a stretch, so it absorbs changes in window height while the notice and
    // the bar below keep their own.
    col->addWidget(scroll, 1);
    // Above the bar and its button, in view whatever the form's scroll.
    m_p.attemptNotice = new AttemptNotice;
    col->addWidget(
        boxedNotice(m_p.attemptNotice, QMargins(space::lg, space::sm, space::lg, space::sm)));

    // BottomBar is a ToastFloor too, so this layout keeps toasts off its button in the same way as
    // the expanded footer.
    auto* bar = new sale_parts::BottomBar;
    bar->setObjectName(u"bottomBar"_s);
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(space::lg, space::md, space::lg, space::md);
    bl->setSpacing(space::lg);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(0);
    totals->addWidget(new RichLabel(u"Total"_s, TextLook(TextRole::labelSmall)));
    m_p.total = new RichLabel({}, TextLook(TextRole::titleLarge).weight(700).tnum());
    m_p.total->setObjectName(u"total"_s);
    totals->addWidget(m_p.total);
    bl->addLayout(totals);
    m_p.button = filledButton({});
    m_p.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bl->addWidget(m_p.button, 1);
    col->addWidget(bar);
    return page;
}

// The space below a section is part of its own box, so the sections can be stacked without spacing
// between them; `last` leaves it out at the end of the form.
QWidget* SaleFormView::section(const QString& title, QWidget* content, bool last) {
    auto* box = new QWidget;
    auto* l = column(box);
    l->addWidget(new RichLabel(title, TextLook(TextRole::titleSmall)));
    l->addSpacing(space::md);
    l->addWidget(content);
    if (!last)
        l->addSpacing(space::xxl);
    return box;
}

} // namespace ovra::features
