#pragma once

#include <QString>
#include <QStringList>

namespace ovra {

// Registers the bundled fonts (Inter, its tabular-figure twin and the icon font) once per
// process; screens and documents both depend on them. Returns the families registered.
QStringList loadApplicationFonts();

} // namespace ovra
