#pragma once

// What a departure's page shows, computed from the departure and the agent's role alone: the
// page's widgets are made once per layout class and take these values through their setters.

#include "core/models.h"
#include "core/widgets/data_grid.h"
#include "features/departures/departure_detail_screen.h"

#include <optional>

namespace ovra::features {

// A phone number that wraps as one word.
QString wholePhone(const std::optional<QString>& phone);

struct DepartureView {
    QString title;
    QString subtitle;
    ui::CellBadge badge;
    DepartureActions can;
    bool sellEnabled = false;
    // Passagers, Places libres, Recette.
    QString sold;
    QString free;
    QString revenue;
    // The "Informations" rows; the optional ones are left out when empty.
    QString line;
    QString when;
    QString bus;
    QString driver;
    QString conveyor;
    std::optional<QString> online;
    std::optional<QString> control;
    qreal fill = 0;
    QList<Destination> stops;
    QString planSubtitle;

    static DepartureView of(const Departure& d, std::optional<AgentRole> role);
};

} // namespace ovra::features
