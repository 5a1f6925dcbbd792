/*
 * Sets up the shared quay pick screen for the hold: it supplies the texts and turns the chosen
 * departure's id into the location of its hold page.
 */
#include "core/locations.h"
#include "features/hold/hold_screen.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

HoldPickScreen::HoldPickScreen(state::ProviderScope& scope, QWidget* parent)
    : QuayPickScreen(scope,
                     {.objectName = u"holdPickScreen"_s,
                      .title = u"Bagages & fret"_s,
                      .subtitle = u"Choisissez le car en chargement."_s,
                      .open = [](const QString& id) { return loc::departureHold(id); }},
                     parent) {}

} // namespace ovra::features
