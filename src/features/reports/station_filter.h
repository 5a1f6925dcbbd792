#pragma once

// The station filter of the direction's reports: "Toutes les gares" (no station), then the
// stations by name in list order, 240 wide with the stations pin.

#include "core/models_direction.h"
#include "core/widgets/drop_down.h"

#include <functional>
#include <optional>

namespace ovra::features {

// `onChoose` gets the chosen station's id, or none for all stations; it runs while `context`
// lives.
ui::DropDown* stationFilter(const QList<AdminStation>& stations,
                            const std::optional<QString>& selected, QObject* context,
                            std::function<void(std::optional<QString>)> onChoose);

} // namespace ovra::features
