#pragma once

// "/control": the open departures of the service day, to pick the coach whose door the
// controller stands at.

#include "features/departures/quay_pick_screen.h"

namespace ovra::features {

class ControlPickScreen : public QuayPickScreen {
    Q_OBJECT
public:
    explicit ControlPickScreen(state::ProviderScope& scope, QWidget* parent = nullptr);
};

} // namespace ovra::features
