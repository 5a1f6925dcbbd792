#pragma once

// What the sale form shows of the sale being typed, as plain values: computed from the form
// and the flow's flags, then applied to the widgets with setters.

#include "core/models.h"
#include "features/sales/sale_flow.h"

#include <optional>

#include <QString>

namespace ovra::features {

// What the state depends on besides the form itself.
struct SaleFormFacts {
    bool expanded = false;   // the seat map beside the ticket
    bool hasBrokers = false; // brokers to choose from
    bool busy = false;       // the sale is being sent
    bool unresolved = false; // the server has not confirmed the last sale
    bool canSell = false;    // see SaleFormView::canSell
};

struct SaleFormState {
    QString total;
    QString seatLine;     // beside "Choisir" (compact and medium)
    QString seatSubtitle; // under the seat panel's title (expanded)
    bool seatChosen = false;
    QString detail; // under "Total à encaisser" (expanded)
    QString button;
    bool reasonShown = false;
    bool brokersShown = false;
    // The line under the broker chips, with a broker and a destination; `brokerPriceMissing`
    // when the broker has no price there.
    std::optional<QString> brokerLine;
    bool brokerPriceMissing = false;
    bool phoneError = false;
    QString phoneHelp;
    // Nothing of the sale changes while it is sent, nor while the server has not confirmed it.
    bool locked = false;
    bool busy = false;
    bool buttonEnabled = false;
};

SaleFormState saleFormState(const SaleForm& form, const SaleFormFacts& facts);

// The line under the page's title: from, to, bus and the seats left.
QString departureSubtitle(const Departure& d);

} // namespace ovra::features
