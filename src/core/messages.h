#pragma once

// French texts that several screens show word for word.

#include <QStringView>

namespace ovra::msg {

// Any failure of a print action (the settings' test print shows the printer's own words).
inline constexpr QStringView printFailed =
    u"Impression impossible. Vérifiez l’imprimante dans Réglages.";
// A failure that is not the server's refusal: the program's own text is never shown.
inline constexpr QStringView genericError = u"Une erreur est survenue. Réessayez.";

} // namespace ovra::msg
