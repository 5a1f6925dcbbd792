// The hold page's frame and its owner section: what it watches, its loading and error states,
// its layout by class, and the ticket lookup with the stop choice.

#include "features/hold/hold_screen.h"

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/models_control.h"
#include "core/navigator.h"
#include "core/phone.h"
#include "core/platform/haptics.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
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
#include "core/widgets/scan_focus.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/departures/departure_visuals.h"
#include "features/hold/hold_widgets.h"
#include "features/mail/transfer_banner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Only the characters a filter keeps, at most `max` of them; true when the text changed.
bool keepOnly(QLineEdit* edit, const std::function<bool(QChar)>& keep, qsizetype max) {
    const QString t = edit->text();
    QString kept;
    for (const QChar ch : t)
        if (keep(ch))
            kept.append(ch);
    // For a phone number the limit is 14, just what five pairs and four spaces take: "07 07 07 07
    // 07". The cut comes after the filtering, so rejected characters do not use up the room.
    kept.truncate(max);
    // This also ends the recursion: setText below emits textChanged, whose handler calls this
    // function again, and the second pass finds nothing left to remove.
    if (kept == t)
        return false;
    // setText moves the cursor to the end, so the old position is read first and capped at the new
    // length: "0707x" with the cursor at 5 becomes "0707" with the cursor at 4.
    const int cursor = std::min<int>(edit->cursorPosition(), int(kept.size()));
    edit->setText(kept);
    edit->setCursorPosition(cursor);
    return true;
}

// The widget that has the keyboard, when it is `field` or inside it.
bool holdsFocus(const QWidget* field) {
    // isAncestorOf does not count the widget itself, hence the separate comparison.
    const QWidget* f = QApplication::focusWidget();
    return f && (f == field || field->isAncestorOf(f));
}

// Shows or hides a part of the page; hidden, it lets go of the keyboard rather than pass it on
// to the next control, as the part's removal did when the section was built again.
void showPart(QWidget* part, bool on) {
    // This has to come before the hiding, because Qt hands the focus on while it hides the widget
    // that has it.
    if (!on && holdsFocus(part))
        QApplication::focusWidget()->clearFocus();
    part->setVisible(on);
}

} // namespace

// The four text fields are made once here and lent to each page that buildPage makes, so what was
// typed outlives a change of layout. The page itself comes from render, once the watches have
// given their first values.
HoldScreen::HoldScreen(state::ProviderScope& scope, QString departureId, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_id(std::move(departureId)) {
    setObjectName(u"holdScreen"_s);
    column(this);

    m_ticket = new TextField(u"Scanner le ticket ou taper son n°"_s, icons::scanCode);
    m_ticket->setObjectName(u"ticket"_s);
    // Capitals for on-screen keyboards only: a ticket's QR payload goes out as the reader typed
    // it, a code upper-cased. Read or typed, the text says which it is by its length, as at the
    // coach door: a ticket number typed by hand is looked up as a code, a torn QR's too.
    m_ticket->lineEdit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    // Shared by Enter and the search button. An empty field starts no lookup; otherwise the code
    // and the QR payload go on as two optionals, as ScannedTicket sorted them.
    const auto lookUpTyped = [this] {
        const ScannedTicket read = ScannedTicket::of(m_ticket->text());
        if (!read.isEmpty())
            spawn(lookup(read.code, read.qr));
    };
    connect(m_ticket, &TextField::submitted, this, lookUpTyped);
    // The search button and the spinner that stands in its place while a lookup runs; the
    // field owns them for good.
    auto* suffix = new QWidget;
    auto* sx = new QHBoxLayout(suffix);
    sx->setContentsMargins(0, 0, 0, 0);
    sx->setSpacing(0);
    m_search = new IconButton(icons::search, u"Rechercher"_s, IconButton::Size::normal, suffix);
    m_search->setObjectName(u"lookup"_s);
    connect(m_search, &QAbstractButton::clicked, this, lookUpTyped);
    m_lookupSpinner = new Spinner(18, 2, suffix);
    m_lookupSpinner->setObjectName(u"lookupSpinner"_s);
    // applyOwner swaps the button and the spinner from here on, according to whether a lookup
    // runs.
    m_lookupSpinner->hide();
    sx->addWidget(m_search);
    sx->addWidget(m_lookupSpinner, 0, Qt::AlignCenter);
    m_ticket->setSuffix(suffix);

    m_owner = new TextField(u"Nom du propriétaire"_s, icons::person);
    m_owner->setObjectName(u"owner"_s);
    connect(m_owner, &TextField::textChanged, this, [this] { refreshFooter(); });
    connect(m_owner, &TextField::submitted, this,
            [this] { m_phone->lineEdit()->setFocus(Qt::OtherFocusReason); });

    m_phone = new TextField(u"07 07 07 07 07"_s, icons::phone);
    m_phone->setObjectName(u"ownerPhone"_s);
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Listens to the line edit itself, so pasted text is filtered too. When keepOnly changes the
    // text this handler runs a second time inside the first, and the footer is then refreshed
    // twice to the same result.
    connect(m_phone->lineEdit(), &QLineEdit::textChanged, this, [this] {
        keepOnly(
            m_phone->lineEdit(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u' '; }, 14);
        refreshFooter();
    });
    // The owner entered, the next step is the first item.
    connect(m_phone, &TextField::submitted, this, [this] {
        // Only while there is no line yet: later, Enter in the phone field must not open another
        // item.
        if (m_lines.isEmpty() && !locked())
            spawn(editItem(std::nullopt));
    });

    m_scan = new TextField(u"Scanner une étiquette pour la charger"_s, icons::scan);
    m_scan->setObjectName(u"loadScan"_s);
    // Cleared at once, so that the next tag can be read while this one is sent.
    connect(m_scan, &TextField::submitted, this, [this] {
        const QString code = m_scan->text().trimmed();
        m_scan->setText(QString());
        if (!code.isEmpty())
            spawn(load(code));
    });

    // Without a page the fields have no place to be seen; buildOwner and buildHold show them again
    // when they take them.
    for (TextField* f : {m_ticket, m_owner, m_phone, m_scan}) {
        f->setParent(this);
        f->hide();
    }

    // The flag's new value is ignored, because locked() is what the rest of the page asks before
    // it accepts a change.
    m_submitting.setOnChange([this](bool) { setBusyLook(locked()); });
    // The next passenger's ticket is scanned into the ticket field, whatever was done before;
    // while a passenger is chosen, a code read with the focus on nothing goes to the load field.
    ScanFocus::attach(this, m_ticket, {m_scan});

    const QString id = m_id;
    // watch returns the current value and reports later ones through the callback, which stores
    // the value before it renders, since render reads the members and takes no argument.
    m_departure = scope.watch(this, departureProvider(id), [this](const auto& v) {
        m_departure = v;
        render();
    });
    m_rates = scope.watch(this, cargoRatesProvider, [this](const auto& v) {
        m_rates = v;
        render();
    });
    // Kept known while the page is open: a drawer known to be closed queues nothing offline.
    scope.watch(this, cashProvider, [](const auto&) {});
    render();
}

HoldScreen::~HoldScreen() = default;

// A chosen passenger takes precedence over the typed field, here and in ownerPhone, so the
// registration, the queued items and the validity check agree on who the owner is.
QString HoldScreen::ownerName() const {
    if (m_passenger)
        return m_passenger->name;
    return m_owner->text().trimmed();
}

// A passenger without a phone gives an empty string. The typed number is returned as it stands,
// spaces included.
QString HoldScreen::ownerPhone() const {
    if (m_passenger)
        return m_passenger->phone.value_or(QString());
    return m_phone->text();
}

// Price times quantity over the drafted lines: two pieces at 1500 and one at 500 make 3500. No
// lines make 0.
qint64 HoldScreen::total() const {
    qint64 sum = 0;
    for (const HoldLine& l : m_lines)
        sum += l.draft.price * l.draft.quantity;
    return sum;
}

// Gathers the form's state into a plain value, so that holdBatchValid can judge it without knowing
// the widgets.
HoldBatch HoldScreen::batch() const {
    return {.ownerName = ownerName(),
            .phoneValid = ownerPhoneValid(),
            .lines = m_lines.size(),
            .total = total(),
            .stopChosen = m_stop.has_value()};
}

bool HoldScreen::valid() const {
    return holdBatchValid(batch());
}

// With a passenger the typed field is not looked at, and a passenger without a phone passes as
// well.
bool HoldScreen::ownerPhoneValid() const {
    return m_passenger || Phone::optionalValid(m_phone->text());
}

// A departure that is not loaded counts as closed. submit() asks this for a new registration but
// not when it resends an unresolved one.
bool HoldScreen::departureOpen() const {
    return m_departure.hasValue() && m_departure.value().status.isOpen();
}

// A hidden box gives an empty list. isHidden tells whether the box itself was hidden, so chips are
// still returned while the whole window is off screen. The casts hold because syncStops puts
// nothing but ChoiceChips into m_chips.
QList<ChoiceChip*> HoldScreen::stopChips() const {
    QList<ChoiceChip*> out;
    if (m_stopsBox && !m_stopsBox->isHidden())
        for (const KeyedWidget& k : m_chips)
            out.append(static_cast<ChoiceChip*>(k.widget));
    return out;
}

// Replaces Qt's tab order, which follows creation and reparenting and would be upset by the fields
// that move from page to page. Without a page, or when the helper finds no target, Qt's own order
// applies.
bool HoldScreen::focusNextPrevChild(bool next) {
    if (m_page) {
        // The header first, then the work column, then the hold beside it.
        const QPointer<QWidget> work = m_workColumn;
        const QPointer<QWidget> hold = m_holdPanel.data();
        // Whatever lies in neither column gets 0, so the transfer banner is reached together with
        // the header, before the work column (1) and the hold (2).
        const auto group = [work, hold](const QWidget* w) {
            if (work && work->isAncestorOf(w))
                return 1;
            return hold && hold->isAncestorOf(w) ? 2 : 0;
        };
        if (focusInReadingOrder(m_page, next, group))
            return true;
    }
    return ThemedWidget::focusNextPrevChild(next);
}

// A theme change matters here only when it moves the page to another layout class. A negative
// m_builtLayout means that no full page is up, and the waiting page does not depend on the class.
void HoldScreen::themeChanged() {
    if (m_builtLayout >= 0 && m_builtLayout != int(AppContext(this).layout()))
        render();
}

// ---- The frame ----------------------------------------------------------------------------

void HoldScreen::render() {
    // The page needs both the departure and the rates; as long as one has no value, the waiting
    // page stands in for it.
    const bool ready = m_departure.hasValue() && m_rates.hasValue();
    if (!ready) {
        showWaiting();
        return;
    }
    // Set only while there is no stop, so a choice already made survives later renders. A route
    // through A, B and C starts on C.
    const Departure& d = m_departure.value();
    // The stop defaults to the end of the route.
    if (!m_stop && !d.destinations.isEmpty())
        m_stop = d.destinations.last().name;
    // A different layout, or the -1 left by the waiting page, calls for a full build. With the
    // same layout a changed departure is written into the existing widgets, which keeps focus and
    // scroll position; new rates alone reach only the footer.
    if (m_builtLayout != int(AppContext(this).layout()))
        buildPage(d);
    else if (!m_shown || *m_shown != d)
        applyDeparture(d, false);
    refreshFooter();
}

// Makes the fields children of the screen again. Left inside a page, they would be deleted with
// it, and the members would point to nothing.
void HoldScreen::parkFields() {
    for (TextField* f : {m_ticket, m_owner, m_phone, m_scan}) {
        f->setParent(this);
        f->hide();
    }
}

// The panel is built on the first call and updated by the following ones; m_waitingPanel being
// null is the sign that it has to be built.
void HoldScreen::showWaiting() {
    if (!m_waitingPanel) {
        // The fields leave the old page before it is given up below. Clearing m_shown and setting
        // m_builtLayout to -1 makes the next successful render build the page from scratch.
        parkFields();
        m_shown.reset();
        m_builtLayout = -1;
        auto* body = new QWidget;
        column(body);
        m_waitingRows = new LoadingRows(4);
        body->layout()->addWidget(m_waitingRows);
        m_waitingPanel = new Panel({.child = body});
        auto* page = new PageScroll({.children = {m_waitingPanel}});
        if (m_pageBox)
            layout()->removeWidget(m_pageBox);
        replaceLater(m_pageBox, page);
        m_page = page;
        layout()->addWidget(page);
    }
    // The departure's error goes first; the retry reloads what failed.
    std::exception_ptr error;
    // An error counts only when no reload is under way, so after a press on retry the loading rows
    // come back in place of the old message.
    if (m_departure.hasError() && !m_departure.isLoading())
        error = m_departure.error();
    else if (m_rates.hasError() && !m_rates.isLoading())
        error = m_rates.error();
    // Exception pointers compare by identity: renders that bring the same error keep the widget,
    // and with it the focus on its button, while a new failure gets a new one.
    if (error && (!m_waitingError || error != m_waitingErrorShown)) {
        // The departure is reloaded in either case, the rates only when they failed too.
        auto* shown = new ErrorState(error, [this] {
            m_scope.invalidate(departureProvider(m_id));
            if (m_rates.hasError())
                m_scope.invalidate(cargoRatesProvider);
        });
        m_waitingPanel->child()->layout()->addWidget(shown);
        replaceLater(m_waitingError, shown);
        m_waitingErrorShown = error;
    }
    m_waitingRows->setVisible(!error);
    if (m_waitingError)
        m_waitingError->setVisible(bool(error));
    m_waitingPanel->setObjectName(error ? u"holdError"_s : u"holdLoading"_s);
}

// Builds a whole new page around the four lasting fields. The order counts: note the focus, park
// the fields, retire the old page, forget its widgets, build the parts, lay them out, and only
// then fill in the state and give the focus back.
void HoldScreen::buildPage(const Departure& d) {
    const AppContext ctx(this);
    // Noted before parkFields, which hides the fields and so drops the focus. The pointer stays
    // good through the build because the fields are not deleted with the page.
    const bool hadFocus =
        holdsFocus(m_scan) || holdsFocus(m_ticket) || holdsFocus(m_owner) || holdsFocus(m_phone);
    QWidget* focused = hadFocus ? QApplication::focusWidget() : nullptr;
    m_builtLayout = int(ctx.layout());
    parkFields();
    if (m_pageBox) {
        layout()->removeWidget(m_pageBox);
        retireWidget(m_pageBox);
    }
    // These widgets belong to the page just retired. With m_chips empty, syncStops makes new chips
    // instead of reusing the old ones, and a null m_waitingPanel lets showWaiting build its panel
    // again.
    m_chips.clear();
    m_waitingPanel = nullptr;
    m_waitingRows = nullptr;
    m_waitingError = nullptr;
    m_waitingErrorShown = nullptr;

    QWidget* header = buildHeader(d);
    buildOwner();
    buildItems();
    m_workColumn = new QWidget;
    auto* work = column(m_workColumn, ctx.compact() ? space::lg : space::xl);
    work->addWidget(m_ownerPanel);
    work->addWidget(m_itemsPanel);
    buildHold(d);

    auto* row = new QWidget;
    // Side by side, the two columns share the width 6 to 5, about 600 and 500 out of 1100 pixels,
    // each keeping its own height from the top. Otherwise the hold goes under the work column.
    if (ctx.expanded()) {
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(space::xxl);
        r->addWidget(m_workColumn, 6, Qt::AlignTop);
        r->addWidget(m_holdPanel, 5, Qt::AlignTop);
    } else {
        auto* r = column(row, ctx.compact() ? space::lg : space::xl);
        r->addWidget(m_workColumn);
        r->addWidget(m_holdPanel);
    }

    // Scope and id are copied to locals before the await, so nothing after it goes through the
    // page. Awaiting the cargo keeps the pull going until the list has its answer; the cash and
    // report data that refreshData invalidates are not waited for.
    auto* page = new PageScroll({.children = {header}, .onRefresh = [this]() -> QCoro::Task<> {
                                     state::ProviderScope* s = &m_scope;
                                     const QString id = m_id;
                                     refreshData();
                                     try {
                                         co_await s->future(departureCargoProvider(id));
                                     } catch (...) {
                                         // The failure shows in the list; the pull just ends.
                                     }
                                 }});
    page->addSpacing(ctx.compact() ? space::lg : space::xxl);
    // The parcels waiting for this coach, for the roles that load them.
    m_banner = new TransferBanner(m_scope, d);
    page->addWidget(m_banner);
    page->addWidget(row);
    m_page = page;
    m_pageBox = page;
    layout()->addWidget(page);
    // Shown now rather than from the event loop, so that the focus can go back into it.
    page->show();

    // The new widgets start without the screen's state: departure, owner, lines and busy look are
    // applied here, after the parts they write to exist.
    applyDeparture(d, true);
    applyOwner();
    syncLines();
    setBusyLook(locked());
    if (focused)
        focused->setFocus(Qt::OtherFocusReason);
    else if (!m_passenger && !m_noTicket)
        m_ticket->lineEdit()->setFocus(Qt::OtherFocusReason); // the first field on arrival
}

// The badge is kept in a member so that applyDeparture can change it in place.
QWidget* HoldScreen::buildHeader(const Departure& d) {
    const HoldPageView v = holdPageView(d);
    m_badge = new StatusBadge(v.badge.label, v.badge.tone, v.badge.dot);
    m_header =
        new PageHeader({.title = v.title,
                        .subtitle = v.subtitle,
                        .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::hold()); },
                        .badge = m_badge});
    return m_header;
}

// Writes a departure into widgets that already exist, for a new page as well as for an update.
// m_shown is what render compares the next value with; lookup reads the stops from it, and submit
// refuses to start without it.
void HoldScreen::applyDeparture(const Departure& d, bool fresh) {
    m_shown = d;
    const HoldPageView v = holdPageView(d);
    m_header->titleLabel()->setText(v.title);
    if (RichLabel* subtitle = m_header->subtitleLabel())
        subtitle->setText(v.subtitle);
    m_badge->set(v.badge.label, v.badge.tone, v.badge.dot);
    m_holdPanel->titleLabel()->setText(v.holdTitle);
    syncStops(v.stops);
    // On a fresh page the banner was constructed with this same departure a moment ago.
    if (!fresh)
        m_banner->setDeparture(d);
}

// ---- The owner ----------------------------------------------------------------------------

void HoldScreen::buildOwner() {
    // Builds the widgets of all three modes (passenger, ticket, no ticket) at once; applyOwner
    // then shows those of the current one. Switching modes therefore creates nothing and loses
    // nothing typed.
    m_ownerBody = new QWidget;
    auto* body = column(m_ownerBody, space::lg);

    // A passenger found.
    m_passengerCard = new PassengerCard([this] { clearPassenger(); });
    body->addWidget(m_passengerCard);

    // Ticket mode: the field, the lookup's failure under it, and the way out without ticket.
    m_ticketBox = new QWidget;
    auto* tb = column(m_ticketBox, 6);
    tb->addWidget(m_ticket);
    // parkFields hid the field explicitly, and that stays in force under a new parent. From here
    // its visibility follows the box around it.
    m_ticket->show();
    m_lookupErrorLabel =
        new RichLabel({}, TextLook(TextRole::bodySmall).weight(600).color(&AppColors::dangerFg));
    m_lookupErrorLabel->setObjectName(u"lookupError"_s);
    tb->addWidget(m_lookupErrorLabel);
    body->addWidget(m_ticketBox);
    Button* none = textButton(u"Pas de ticket (fret, expéditeur)"_s);
    none->setObjectName(u"noTicket"_s);
    connect(none, &QAbstractButton::clicked, this, [this] { setNoTicket(true); });
    m_noTicketButton = none;
    body->addWidget(none, 0, Qt::AlignLeft);

    // "Pas de ticket" mode: the owner typed.
    m_ownerGrid = new Grid(
        {.children = {new Field({.label = u"Propriétaire"_s, .child = m_owner}),
                      new Field({.label = u"Téléphone"_s, .optional = true, .child = m_phone})},
         .columns = {.compact = 1, .medium = 2, .expanded = 2},
         .spacing = space::md});
    m_owner->show();
    m_phone->show();
    body->addWidget(m_ownerGrid);
    Button* back = textButton(u"Scanner un ticket à la place"_s);
    back->setObjectName(u"backToTicket"_s);
    connect(back, &QAbstractButton::clicked, this, [this] { setNoTicket(false); });
    m_backButton = back;
    body->addWidget(back, 0, Qt::AlignLeft);

    // The stop where the items leave the coach.
    m_stopsBox = new QWidget;
    auto* sl = column(m_stopsBox, space::sm);
    sl->addWidget(new RichLabel(u"Destination"_s, TextLook(TextRole::titleSmall)));
    m_chipsBox = new QWidget;
    auto* flow = new FlowLayout(m_chipsBox, space::sm, space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(m_chipsBox);
    body->addWidget(m_stopsBox);

    m_ownerPanel =
        new Panel({.title = u"1. Propriétaire"_s,
                   .subtitle = u"Scannez le ticket du passager : ses bagages lui sont rattachés."_s,
                   .child = m_ownerBody});
    m_ownerPanel->setObjectName(u"ownerPanel"_s);
}

// The one place where the owner's state reaches the widgets: callers change the members first,
// then call this. Before the first page there is nothing to write to, and buildPage calls it again
// once there is.
void HoldScreen::applyOwner() {
    if (!m_ownerBody)
        return;
    const HoldOwnerView v =
        holdOwnerView(m_passenger.has_value(), m_noTicket, m_looking, m_lookupError);
    // Without a passenger the card keeps its former content, which does not show because the card
    // is hidden just below.
    if (m_passenger)
        m_passengerCard->setPassenger(*m_passenger);
    showPart(m_passengerCard, v.mode == OwnerMode::passenger);
    showPart(m_ticketBox, v.mode == OwnerMode::ticket);
    showPart(m_noTicketButton, v.mode == OwnerMode::ticket);
    m_search->setVisible(!v.looking);
    m_lookupSpinner->setVisible(v.looking);
    // Read-only and not disabled: a disabled field would lose the keyboard focus during the
    // lookup.
    m_ticket->lineEdit()->setReadOnly(v.looking);
    m_ticket->setError(v.error.has_value());
    m_lookupErrorLabel->setText(v.error.value_or(QString()));
    m_lookupErrorLabel->setVisible(v.error.has_value());
    showPart(m_ownerGrid, v.mode == OwnerMode::noTicket);
    showPart(m_backButton, v.mode == OwnerMode::noTicket);
    showPart(m_stopsBox, v.stopsShown);
}

// Brings the chips in line with the route's stops, keyed by name, so chips of stops that remain
// are kept. An unchanged list returns before the layout is touched.
void HoldScreen::syncStops(const QStringList& names) {
    auto* flow = static_cast<FlowLayout*>(m_chipsBox->layout());
    QStringList held;
    for (const KeyedWidget& k : m_chips)
        held.append(k.key);
    if (held == names)
        return;
    // The factory may refer to names because it is used during this call; the click handler
    // outlives it and copies the name. The update step is empty, as a chip with the same key
    // already bears the right text.
    m_chips = reuseByKey(
        m_chips, names,
        [this, &names](qsizetype i) -> QWidget* {
            const QString& name = names[i];
            auto* chip = new ChoiceChip(name, m_stop == name);
            // refreshStops recognises a chip by this object name, so the two must keep the same
            // form.
            chip->setObjectName(u"stop:"_s + name);
            connect(chip, &QAbstractButton::clicked, this, [this, name] { chooseStop(name); });
            return chip;
        },
        [](QWidget*, qsizetype) {});
    // Deletes the layout items, not the chips they hold. All chips are then added again, because
    // new ones may belong between those that were kept.
    while (QLayoutItem* item = flow->takeAt(0))
        delete item;
    QList<ChoiceChip*> all;
    for (const KeyedWidget& k : m_chips) {
        flow->addWidget(k.widget);
        all.append(static_cast<ChoiceChip*>(k.widget));
    }
    ChoiceChip::groupForTab(all);
    refreshStops();
}

void HoldScreen::setNoTicket(bool on) {
    if (locked() || m_noTicket == on)
        return;
    // State first, then applyOwner, then the focus: the field about to get it lies in a part that
    // is hidden until applyOwner has run.
    m_noTicket = on;
    applyOwner();
    refreshFooter();
    if (on)
        m_owner->lineEdit()->setFocus(Qt::OtherFocusReason);
    else
        focusTicket();
}

void HoldScreen::focusTicket() {
    // What the field still holds is selected: the next code read replaces it.
    m_ticket->lineEdit()->setFocus(Qt::OtherFocusReason);
    m_ticket->lineEdit()->selectAll();
}

// The section falls back to ticket mode, since lookup set m_noTicket to false when it chose the
// passenger. The stop is left as it is.
void HoldScreen::clearPassenger() {
    if (locked())
        return;
    m_passenger.reset();
    applyOwner();
    refreshFooter();
    focusTicket();
}

void HoldScreen::chooseStop(const QString& name) {
    if (locked())
        return;
    m_stop = name;
    refreshStops();
    refreshFooter();
}

// Without a stop the text compared is just "stop:", which matches no chip that has a name.
void HoldScreen::refreshStops() {
    for (ChoiceChip* chip : stopChips())
        chip->setSelected(chip->objectName() == u"stop:"_s + m_stop.value_or(QString()));
}

// Runs one lookup at a time: it sets the busy state, asks the repository, lets the user pick when
// the ticket covers several people, and then restores the field on success and failure alike.
QCoro::Task<> HoldScreen::lookup(std::optional<QString> code, std::optional<QString> qr) {
    if (m_looking || locked())
        co_return;
    Alive<HoldScreen> alive(this);
    m_looking = true;
    m_lookupError.reset();
    applyOwner();
    // An unexpected exception is kept until the field has been released below, then thrown again.
    // Thrown straight on, it would leave m_looking set, and each later lookup would return at
    // once.
    std::exception_ptr unexpected;
    try {
        const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
        const QList<TicketPassenger> found = co_await repo->findPassenger(m_id, code, qr);
        if (!alive)
            co_return;
        std::optional<TicketPassenger> chosen;
        // One match is taken without a question; from two on the user picks. A sheet closed
        // without a choice leaves chosen empty, and the owner stays as it was.
        if (found.size() == 1)
            chosen = found.first();
        else if (found.size() >= 2)
            chosen = co_await pickPassenger(found);
        // Tested a second time because the sheet is another wait during which the page can go.
        if (alive && chosen) {
            m_passenger = chosen;
            m_noTicket = false;
            m_ticket->setText(QString());
            // What was typed for an owner without ticket is not this passenger's.
            m_owner->setText(QString());
            m_phone->setText(QString());
            // Compared without regard to case, but the route's own spelling is stored, since chips
            // are matched exactly: a ticket to "KORHOGO" selects the stop "Korhogo".
            std::optional<QString> matched;
            if (m_shown)
                for (const Destination& dest : m_shown->destinations)
                    if (dest.name.compare(chosen->destination, Qt::CaseInsensitive) == 0) {
                        matched = dest.name;
                        break;
                    }
            // A destination that is not on the route does not replace a stop already set; it is
            // used only when there is none.
            if (matched)
                m_stop = matched;
            else if (!m_stop)
                m_stop = chosen->destination;
            haptics::selectionClick();
        }
    } catch (const ApiError& e) {
        qCWarning(lcUi).noquote() << "hold lookup refused:" << e.toString();
        if (alive)
            m_lookupError = e.isNetwork()
                                ? u"Pas de réseau : tapez le nom du propriétaire (Pas de ticket)."_s
                                : e.message();
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (alive) {
        // Cleared before applyOwner, which reads it to choose between the search button and the
        // spinner.
        m_looking = false;
        m_ticket->lineEdit()->setReadOnly(false);
        applyOwner();
        refreshFooter();
        // Refused, the code stays to be corrected.
        if (!m_passenger)
            focusTicket();
    }
    if (unexpected)
        std::rethrow_exception(unexpected);
}

QCoro::Task<std::optional<TicketPassenger>>
HoldScreen::pickPassenger(QList<TicketPassenger> found) {
    // The builder holds its own copy of the passengers, and each row's handler a copy of its
    // passenger, so neither depends on the caller's list.
    SheetBuilder builder = [found]() -> QWidget* {
        auto* body = new QWidget;
        auto* l = column(body, 4);
        for (const TicketPassenger& p : found) {
            auto* row = new TicketHolderRow(p);
            // Closing the sheet with p makes it the result of the showAppSheet call below.
            QObject::connect(row, &QAbstractButton::clicked, body,
                             [body, p] { closeSheet(body, p); });
            l->addWidget(row);
        }
        // Queued because the body is not yet part of a sheet while the builder runs and could not
        // take the focus. With body as the context, the call is dropped if the body is destroyed
        // first.
        if (!found.isEmpty())
            QMetaObject::invokeMethod(
                body,
                [body] {
                    // With its focus ring: Enter takes the first passenger.
                    if (auto* first = body->findChild<TicketHolderRow*>())
                        first->setFocus(Qt::TabFocusReason);
                },
                Qt::QueuedConnection);
        auto* sheet = new SheetLayout({.title = u"Ticket de groupe"_s,
                                       .subtitle = u"À qui sont ces bagages ?"_s,
                                       .icon = icons::people,
                                       .tone = Tone::neutral,
                                       .body = body});
        sheet->setObjectName(u"groupSheet"_s);
        return sheet;
    };
    co_return co_await showAppSheet<TicketPassenger>(this, builder, 440);
}

} // namespace ovra::features
