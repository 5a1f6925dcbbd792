#pragma once

// French texts that several screens show word for word.

#include <QStringView>

namespace ovra::msg {

// Any failure of a print action (the settings' test print shows the printer's own words).
inline constexpr QStringView printFailed =
    u"Impression impossible. Vérifiez l’imprimante dans Réglages.";
// A failure that is not the server's refusal: the program's own text is never shown.
inline constexpr QStringView genericError = u"Une erreur est survenue. Réessayez.";
// A phone typed in an optional field that the server would refuse (the sale, the hold).
inline constexpr QStringView fixPhone = u"Corrigez le numéro de téléphone";

} // namespace ovra::msg
