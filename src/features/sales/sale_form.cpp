/*
 * Keeps the widgets of the ticket sale screen in step with the sale flow, which holds the form.
 * Input goes from a field, row, chip or seat through SaleFlow::edit and comes back by the flow's
 * changed signal into refresh(), which writes the form onto the page. Departure, seat map, cash
 * and brokers arrive through setters that store the value before applying it, so they may come
 * before the page exists. The page is built once a departure is known; until then a status page
 * shows loading rows or the error.
 */
#include "features/sales/sale_form.h"

#include "core/async.h"
#include "core/format.h"
#include "core/platform/haptics.h"
#include "core/theme/icons.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/sale_form_parts.h"
#include "features/sales/sale_form_state.h"

#include <memory>
#include <utility>

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

// The fields and the switch are made once here, while arrange() can run again for another layout
// class, so their connections are made once too and what was typed does not depend on the page.
SaleFormView::SaleFormView(SaleFlow* flow, Hooks hooks, QWidget* parent)
    : ThemedWidget(parent)
    , m_flow(flow)
    , m_hooks(std::move(hooks)) {
    m_name = new TextField(u"Ex. Kouassi Aya Marie"_s, icons::person);
    m_name->setObjectName(u"name"_s);
    m_phone = new TextField(u"07 07 07 07 07"_s, icons::phone);
    m_phone->setObjectName(u"phone"_s);
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_reason = new TextField(u"Raison : ex. agent en mission"_s);
    m_reason->setObjectName(u"reason"_s);
    m_free = new Switch;
    m_free->setObjectName(u"free"_s);

    connect(m_name, &TextField::textChanged, this,
            [this](const QString& t) { m_flow->edit([&](SaleForm& f) { f.passengerName = t; }); });
    // Typed or pasted, only digits, spaces and "+" stay, at most 14 of them.
    connect(m_phone->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) {
        // Pasting "07-08 a" leaves "0708 ". Writing that back emits textChanged again, and it is
        // this second call, where kept equals t, that reaches the flow; the early return keeps the
        // raw text out of the form.
        QString kept;
        for (const QChar ch : t)
            if ((ch >= u'0' && ch <= u'9') || ch == u' ' || ch == u'+')
                kept.append(ch);
        // Spaces count towards the limit: ten digits in pairs, as in the placeholder, take 10 + 4
        // = 14 characters.
        kept.truncate(14);
        if (kept != t) {
            m_phone->lineEdit()->setText(kept);
            return;
        }
        m_flow->edit([&](SaleForm& f) { f.phone = kept; });
    });
    connect(m_phone, &TextField::submitted, this, [this] { sell(); });
    connect(m_reason, &TextField::textChanged, this,
            [this](const QString& t) { m_flow->edit([&](SaleForm& f) { f.freeReason = t; }); });
    m_free->setCheckable(true);
    connect(m_free, &QAbstractButton::toggled, this,
            [this](bool on) { m_flow->edit([&](SaleForm& f) { f.free = on; }); });
    connect(m_flow, &SaleFlow::changed, this, [this] { refresh(); });
    // The flow emits changed before nextSale, so the form is already reset when the name takes the
    // focus.
    connect(m_flow, &SaleFlow::nextSale, this, [this] { focusName(); });

    m_departureLoading = new LoadingRows(4);
    m_statusBody = columnWidget();
    m_statusBody->layout()->addWidget(m_departureLoading);
    m_statusPage = new PageScroll({.children = {new Panel({.child = m_statusBody})}});
    column(this)->addWidget(m_statusPage);
}

bool SaleFormView::canSell() const {
    if (!m_departure.hasValue() || m_flow->busy())
        return false;
    // A sale the server has not confirmed goes again as it went, whatever came since.
    if (m_flow->unresolved())
        return true;
    // A new sale needs both: a complete form is still refused when the departure is no longer
    // open. The unconfirmed sale above skips these two checks, but not the ones for a departure
    // value and a running sale.
    return m_flow->form().valid() && m_departure.value().status.isOpen();
}

// Enter in the phone field comes here without passing the button, whose disabled state would not
// stop it, hence the check. The flow takes the departure by value, so a later setDeparture() does
// not alter a sale under way.
void SaleFormView::sell() {
    if (!canSell())
        return;
    spawn(m_flow->_sell(m_departure.value()));
}

void SaleFormView::setDeparture(const state::AsyncValue<Departure>& value) {
    m_departure = value;
    // The last destination of the list is the default; one already chosen survives a reload. On
    // the first call the edit's changed signal finds no button yet and refresh() returns at once.
    if (value.hasValue() && !value.value().destinations.isEmpty() && !m_flow->form().destination)
        m_flow->edit([&](SaleForm& f) { f.destination = value.value().destinations.last(); });
    // A reload that still carries its previous value passes this test, so the page stays up
    // meanwhile.
    if (!value.hasValue()) {
        showStatus();
        return;
    }
    // A page just built shows with the layout's next pass, as the first focus expects.
    const bool built = !m_p.page;
    if (built)
        arrange();
    else
        applyDeparture(value.value());
    m_statusPage->hide();
    if (!built)
        m_p.page->show();
    // Rows made again for new destinations start without the form's selection, and the departure's
    // status decides whether the button is enabled, so the form is applied once more.
    refresh();
}

// Without a departure the page is its loading rows or its failure.
void SaleFormView::showStatus() {
    // An error kept during a retry does not count as failed, which brings the loading rows back
    // until the answer is there.
    const bool failed = m_departure.hasError() && !m_departure.isLoading();
    // The same error after another try reuses the widget already there; a different one gets a new
    // widget.
    if (failed && m_departure.error() != m_shownDepartureError) {
        m_shownDepartureError = m_departure.error();
        auto* error = new ErrorState(m_departure.error(), [this] {
            if (m_hooks.retryDeparture)
                m_hooks.retryDeparture();
        });
        m_statusBody->layout()->addWidget(error);
        replaceLater(m_departureError, error);
    }
    m_departureLoading->setVisible(!failed);
    if (m_departureError)
        m_departureError->setVisible(failed);
    if (m_p.page)
        m_p.page->hide();
    m_statusPage->show();
}

// The departure's title, seats left, status and destinations on the page built for it.
void SaleFormView::applyDeparture(const Departure& d) {
    m_p.header->titleLabel()->setText(u"Vente · "_s + d.title());
    if (RichLabel* subtitle = m_p.header->subtitleLabel())
        subtitle->setText(departureSubtitle(d));
    if (m_p.badge && m_hooks.badge) {
        // The hook's badge is a throwaway source: its label, tone and dot are copied to the badge
        // on the page, and the unique_ptr deletes it at the end of the block.
        const std::unique_ptr<StatusBadge> fresh(m_hooks.badge(d));
        if (fresh)
            m_p.badge->set(fresh->label(), fresh->tone(), fresh->hasDot());
    }
    if (m_p.ticketPanel)
        m_p.ticketPanel->setSubtitle(d.title());
    applyDestinations(d.destinations);
}

// One row per destination; the rows stay while the destinations do.
void SaleFormView::applyDestinations(const QList<Destination>& destinations) {
    if (destinations == m_p.shownDestinations && !m_p.destinationRows.isEmpty())
        return;
    // Row i stands for shownDestinations[i]; refresh() relies on this to mark the selected row, so
    // both lists must change together.
    m_p.shownDestinations = destinations;
    // The member is emptied before the rows are retired, so it never holds a row on its way out.
    for (ChoiceRow* row : std::exchange(m_p.destinationRows, {}))
        retireWidget(row);
    auto* l = m_p.destinations->layout();
    for (const Destination& dest : destinations) {
        auto* row = new ChoiceRow(
            {.title = dest.name, .trailing = format::money(dest.price), .onTap = [this, dest] {
                 m_flow->edit([&](SaleForm& f) { f.destination = dest; });
             }});
        row->setObjectName(u"destination:"_s + dest.name);
        l->addWidget(row);
        m_p.destinationRows.append(row);
    }
}

void SaleFormView::setSeatMap(const state::AsyncValue<SeatMap>& value) {
    m_seats = value;
    applySeats();
}

// The seat panel of the expanded page: the map (made once, then recoloured; scaled down to
// fit the panel, never up), its failure or its loading rows.
void SaleFormView::applySeats() {
    if (!m_p.seatBody)
        return;
    auto* l = static_cast<QVBoxLayout*>(m_p.seatBody->layout());
    const bool shown = m_seats.hasValue();
    // A map already known outranks an error: when a reload fails but the value remains, the map
    // stays on screen.
    const bool failed = !shown && m_seats.hasError() && !m_seats.isLoading();
    // The existing view takes the new map and has its selection set again from the form.
    if (shown && m_p.seatFit) {
        m_p.seatFit->setMap(m_seats.value());
        m_p.seatMap->setSelected(m_flow->form().seat);
    } else if (shown) {
        m_p.seatFit = new FittedSeatMap({.map = m_seats.value(),
                                         .selected = m_flow->form().seat,
                                         .onTap = [this](const Seat& s) { tapSeat(s); }});
        m_p.seatMap = m_p.seatFit->view();
        l->addWidget(m_p.seatFit);
    }
    if (failed && m_seats.error() != m_p.shownSeatsError) {
        m_p.shownSeatsError = m_seats.error();
        ErrorState* error = sale_parts::seatMapError(m_seats.error(), [this] {
            if (m_hooks.retrySeats)
                m_hooks.retrySeats();
        });
        l->addWidget(error);
        replaceLater(m_p.seatsError, error);
    }
    if (m_p.seatFit)
        m_p.seatFit->setVisible(shown);
    if (m_p.seatsError)
        m_p.seatsError->setVisible(failed);
    // Map, error and loading rows exclude one another: loading shows when there is neither a value
    // nor a final failure.
    m_p.seatsLoading->setVisible(!shown && !failed);
}

void SaleFormView::setCash(const state::AsyncValue<std::optional<CashSession>>& value) {
    m_cash = value;
    applyCash();
}

void SaleFormView::applyCash() {
    // The notice needs a settled answer that holds no session. While the cash value loads or is
    // unknown it stays hidden, so a closed drawer is not announced too early.
    if (m_p.notice)
        m_p.notice->setVisible(m_cash.hasValue() && !m_cash.isLoading() && !m_cash.value());
}

void SaleFormView::setBrokers(const QList<Broker>& brokers) {
    // An equal list leaves the chips in place, and with them any keyboard focus they hold.
    if (brokers == m_brokers)
        return;
    m_brokers = brokers;
    applyBrokers();
    refresh();
}

// "Personne" and one chip per broker, made again when the brokers change.
void SaleFormView::applyBrokers() {
    if (!m_p.brokerFlow)
        return;
    for (ChoiceChip* chip : std::exchange(m_p.brokerChips, {})) {
        m_p.brokerFlow->removeWidget(chip);
        retireWidget(chip);
    }
    if (m_brokers.isEmpty())
        return;
    // "Personne" exists only beside real brokers; with an empty list the flow stays empty.
    auto* none = new ChoiceChip(u"Personne"_s);
    none->setObjectName(u"broker:none"_s);
    connect(none, &QAbstractButton::clicked, this,
            [this] { m_flow->edit([](SaleForm& f) { f.broker.reset(); }); });
    m_p.brokerChips.append(none);
    for (const Broker& b : m_brokers) {
        auto* chip = new ChoiceChip(b.place ? b.name + u" ("_s + *b.place + u")"_s : b.name);
        // This name is also the key by which refresh() finds the chip of the chosen broker.
        chip->setObjectName(u"broker:"_s + b.id);
        connect(chip, &QAbstractButton::clicked, this,
                [this, b] { m_flow->edit([&](SaleForm& f) { f.broker = b; }); });
        m_p.brokerChips.append(chip);
    }
    for (ChoiceChip* chip : m_p.brokerChips)
        m_p.brokerFlow->addWidget(chip);
    // One answer to one question: a single Tab stop, the arrows among the brokers.
    ChoiceChip::groupForTab(m_p.brokerChips);
}

// A change of colours alone needs no new page; only another layout class than the one last
// arranged does.
void SaleFormView::themeChanged() {
    // Without a departure there is no page to build: it comes with the departure.
    if (m_arrangedFor != int(AppContext(this).layout()))
        arrange();
}

void SaleFormView::focusName() {
    QLineEdit* edit = m_name->lineEdit();
    // isVisibleTo() also holds while the window itself is not shown yet, so an early focus is not
    // lost. A field under a sheet is left alone, as the sheet has the keyboard.
    if (edit->isVisibleTo(window()) && !OverlayHost::isCovered(edit))
        edit->setFocus(Qt::OtherFocusReason);
}

void SaleFormView::tapSeat(const Seat& seat) {
    if (!seat.isFree()) {
        toast(this, u"Place "_s + seat.number + u" déjà prise"_s, true);
        return;
    }
    haptics::selectionClick();
    // Tapping the chosen seat again clears it, which hands the choice back to the automatic seat.
    // During a locked sale the flow drops the edit.
    m_flow->edit([&](SaleForm& f) {
        if (f.seat == seat.number)
            f.seat.reset();
        else
            f.seat = seat.number;
    });
}

void SaleFormView::pickSeat() {
    // The sheet works on a copy of the map taken as it opens; a map arriving later does not change
    // the sheet.
    const std::optional<SeatMap> map =
        m_seats.hasValue() ? std::optional<SeatMap>(m_seats.value()) : std::nullopt;
    SheetBuilder builder = [this, map]() -> QWidget* {
        auto* body = new QWidget;
        auto* l = column(body);
        l->addWidget(new SeatLegend(true));
        l->addSpacing(space::lg);
        if (map) {
            // Scaled down to fit the sheet (a 5-wide coach in a phone's sheet), never up.
            l->addWidget(new FittedSeatMap({.map = *map,
                                            .selected = m_flow->form().seat,
                                            .onTap = [this, body](const Seat& s) {
                                                if (!s.isFree())
                                                    return;
                                                // Unlike tapSeat(), a tap on the seat already chosen
                                                // keeps it, since the tap also closes the sheet.
                                                m_flow->edit(
                                                    [&](SaleForm& f) { f.seat = s.number; });
                                                closeSheet(body, true);
                                            }}));
        } else if (m_seats.hasError()) {
            l->addWidget(sale_parts::seatMapError(m_seats.error(), {}));
        } else {
            l->addWidget(new LoadingRows(4));
        }
        return new SheetLayout({.title = u"Choisir la place"_s,
                                .subtitle = u"Touchez une place libre."_s,
                                .body = body});
    };
    openAppSheet(this, builder);
}

// The sale the server has not confirmed, as it went.
void SaleFormView::refreshAttempt() {
    QWidget* box = m_p.attemptNotice->parentWidget();
    const PendingAttempt<SentSale>& a = m_flow->attempt();
    if (!a.shown()) {
        box->hide();
        return;
    }
    // Read from the sale as sent, not from the current form. The amount follows price(): with a
    // destination at 5000 and a broker price of 4500 it shows 4500, and 0 for a free ticket.
    const SaleForm& f = a.sent().form;
    const QString method = f.free ? u"Gratuit"_s : f.method.label();
    m_p.attemptNotice->set(u"Vente non confirmée par le serveur"_s,
                           {{u"Passager"_s, f.passengerName.trimmed()},
                            {u"Destination"_s, f.destination ? f.destination->name : u"—"_s},
                            {u"Place"_s, f.seat ? *f.seat : u"automatique"_s},
                            {u"Montant"_s, format::money(f.price()) + u" · "_s + method}},
                           AttemptNotice::statusOf(a));
    box->show();
}

// Follows the form: texts, selections, price, validity and the button's label.
void SaleFormView::refresh() {
    // The flow can signal before the page is built; the button serves as the sign that its widgets
    // exist.
    if (!m_p.button)
        return;
    const SaleForm& f = m_flow->form();
    // Writing only on a difference keeps the cursor in place while typing and ends the loop of
    // setText, textChanged, edit and changed. It also puts the old text back when the flow refused
    // an edit.
    if (m_name->text() != f.passengerName)
        m_name->setText(f.passengerName);
    if (m_phone->text() != f.phone)
        m_phone->setText(f.phone);
    if (m_reason->text() != f.freeReason)
        m_reason->setText(f.freeReason);
    if (m_free->isChecked() != f.free) {
        // Without the blocker, toggled would send the value just read from the form back into it
        // as a new edit.
        const QSignalBlocker block(m_free);
        m_free->setChecked(f.free);
    }
    for (qsizetype i = 0; i < m_p.destinationRows.size(); ++i)
        m_p.destinationRows[i]->setSelected(f.destination &&
                                            m_p.shownDestinations[i].name == f.destination->name);
    const auto methods = PayMethod::values();
    // A free ticket has no payment method, so both flags are false for every option, though the
    // form keeps its method for when the switch goes off again.
    for (int i = 0; i < m_p.payOptions.size() && i < int(methods.size()); ++i)
        m_p.payOptions[i]->set(!f.free && f.method == methods[i], !f.free);
    for (ChoiceChip* chip : m_p.brokerChips)
        chip->setSelected(f.broker ? chip->objectName() == u"broker:"_s + f.broker->id
                                   : chip->objectName() == u"broker:none"_s);

    // The seat panel's presence tells which layout was built, so the texts match the page on
    // screen even if the window has changed since.
    const SaleFormState s = saleFormState(f, {.expanded = m_p.seatPanel != nullptr,
                                              .hasBrokers = !m_brokers.isEmpty(),
                                              .busy = m_flow->busy(),
                                              .unresolved = m_flow->unresolved(),
                                              .canSell = canSell()});
    m_p.reasonBox->setVisible(s.reasonShown);
    m_p.brokerBox->setVisible(s.brokersShown);
    m_p.brokerLine->setVisible(s.brokerLine.has_value());
    if (s.brokerLine) {
        m_p.brokerLine->setText(*s.brokerLine);
        m_p.brokerLine->setLook(
            TextLook(TextRole::bodySmall)
                .weight(600)
                .color(s.brokerPriceMissing ? &AppColors::dangerFg : &AppColors::textSecondary));
    }
    if (m_p.seatText)
        m_p.seatText->setText(s.seatLine);
    if (m_p.seatPanel) {
        m_p.seatPanel->setSubtitle(s.seatSubtitle);
        m_p.clearSeat->setVisible(s.seatChosen);
        if (m_p.seatMap)
            m_p.seatMap->setSelected(f.seat);
    }
    m_p.total->setText(s.total);
    refreshAttempt();
    if (m_p.detail)
        m_p.detail->setText(s.detail);
    m_p.button->setText(s.button);
    m_phone->setError(s.phoneError);
    m_p.phoneField->setHelp(s.phoneHelp);
    if (RichLabel* help = m_p.phoneField->helpLabel())
        help->setLook(TextLook(TextRole::bodySmall).color(&AppColors::dangerFg));
    // Nothing of the sale changes while it is sent, nor while the server has not confirmed
    // it: the seat, the fields, the choices.
    m_p.formBox->setEnabled(!s.locked);
    // The seat map and the clear button are locked on their own, and the null checks cover the
    // layout without them.
    if (m_p.seatBody)
        m_p.seatBody->setEnabled(!s.locked);
    if (m_p.clearSeat)
        m_p.clearSeat->setEnabled(!s.locked);
    m_p.button->setBusy(s.busy);
    m_p.button->setEnabled(s.buttonEnabled);
}

} // namespace ovra::features
