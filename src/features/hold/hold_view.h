#pragma once

// What the hold page shows, worked out from the departure, the hold's items and the page's own
// state, apart from the widgets: the page builds its widgets once per layout class and gives
// them these values with their setters.

#include "core/models.h"
#include "core/widgets/data_grid.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace ovra::features {

// The parts that follow the departure.
struct HoldPageView {
    QString title;    // the page header's
    QString subtitle; // origin, destination city and bus
    ui::CellBadge badge;
    QString holdTitle; // the hold panel's
    QStringList stops; // the names of the departure's stops, in its order
    bool operator==(const HoldPageView&) const = default;
};
HoldPageView holdPageView(const Departure& departure);

// Which body the owner section shows.
enum class OwnerMode { passenger, ticket, noTicket };

struct HoldOwnerView {
    OwnerMode mode = OwnerMode::ticket;
    bool looking = false;
    std::optional<QString> error; // under the ticket field
    bool stopsShown = true;       // not beside a passenger found
    bool operator==(const HoldOwnerView&) const = default;
};
HoldOwnerView holdOwnerView(bool passengerFound, bool noTicket, bool looking,
                            const std::optional<QString>& lookupError);

// The items section's footer: its figures and the register button.
struct HoldFooterView {
    QString count;
    QString total;
    QString registerLabel;
    bool enabled = false;
    bool busy = false;
    bool operator==(const HoldFooterView&) const = default;
};
struct HoldBatch {
    QString ownerName;      // the passenger's, else the one typed, trimmed
    bool phoneValid = true; // the passenger's, else the one typed is blank or a valid number
    qsizetype lines = 0;
    qint64 total = 0;
    bool stopChosen = false;
};
// Lines, a stop, an owner of two characters at least and no refused phone.
bool holdBatchValid(const HoldBatch& batch);
QString holdRegisterLabel(const HoldBatch& batch);
// Where the registration stands.
struct HoldRegistration {
    bool submitting = false;  // it runs
    bool locked = false;      // it runs, or the server has not confirmed it
    bool unconfirmed = false; // the page shows the attempt the server has not confirmed
};
HoldFooterView holdFooterView(const HoldBatch& batch, bool departureOpen,
                              const HoldRegistration& registration);

// The line under a found passenger's name: the ticket, the stop and the phone when known.
QString passengerLine(const TicketPassenger& passenger);
// The hold panel's subtitle: the pieces and their amount.
QString holdFigures(const QList<CargoItem>& items);
// The owner line of an item of the hold: the name, the seat when known and the amount.
QString cargoOwnerLine(const CargoItem& item);
// "2 × Valise".
QString piecesLabel(qint64 quantity, const QString& label);

} // namespace ovra::features
