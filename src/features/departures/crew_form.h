#pragma once

// The sheet that changes a departure's crew (driver and conveyor), saved from the sheet itself.

#include "core/models.h"
#include "core/state/provider.h"

#include <functional>

class QWidget;

namespace ovra::features {

// The sheet's content for `departure`, choosing among the people of `refs`. `settled` runs
// once a save has ended, however it ended, so the page can read the crew the server has.
QWidget* crewSheet(state::ProviderScope& scope, const Departure& departure, const References& refs,
                   std::function<void()> settled);

} // namespace ovra::features
