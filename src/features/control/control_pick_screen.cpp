/*
 * Sets up QuayPickScreen for the control flow: it supplies the object name, the title and
 * subtitle, and a function turning a departure id into its control location.
 */
#include "features/control/control_pick_screen.h"

#include "core/locations.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

ControlPickScreen::ControlPickScreen(state::ProviderScope& scope, QWidget* parent)
    : QuayPickScreen(scope,
                     {.objectName = u"controlPickScreen"_s,
                      .title = u"Contrôle"_s,
                      .subtitle = u"Choisissez le car à la porte duquel vous contrôlez."_s,
                      .open = [](const QString& id) { return loc::departureControl(id); }},
                     parent) {}

} // namespace ovra::features
