#pragma once

// What the boarding screen shows, computed from the boarding list alone: the screen's widgets
// are made once per layout class and take these values through their setters.

#include "core/theme/tone.h"
#include "core/widgets/data_grid.h"
#include "features/control/boarding_screen.h"

#include <array>
#include <optional>

namespace ovra::features {

struct BoardingView {
    // One figure card: value, caption under it.
    struct Figure {
        QString value;
        QString caption;
        bool operator==(const Figure&) const = default;
    };
    // The empty state in place of the list, when it shows nothing.
    enum class Empty { none, noTicket, allAboard, nobodyAboard };

    QString title;
    QString subtitle;
    std::optional<ui::CellBadge> badge; // nothing while the boarding has not come
    bool open = false;
    bool canValidate = false;

    QString passengersTab;
    // The closed summary.
    ui::Tone closedTone = ui::Tone::success;
    QString closedTitle;
    QString closedDetail;
    // À bord, À monter, Places libres, Soute.
    std::array<Figure, 4> figures;
    bool complete = false; // the "Complet" badge on the first figure
    // The passengers panel.
    QString listSubtitle;
    QStringList filterLabels;
    QList<BoardPassenger> shown;
    Empty empty = Empty::none;

    // The header of a boarding not come yet (loading or failed).
    static BoardingView waiting();
    static BoardingView of(const Boarding& b, BoardingScreen::Show filter);
};

} // namespace ovra::features
