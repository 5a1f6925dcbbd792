#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ovra {

// Registers the bundled fonts (Inter, its tabular-figure twin and the icon font) once per
// process; screens and documents both depend on them. Returns the families registered.
QStringList loadApplicationFonts();

// The bytes of a font file for QFontDatabase::addApplicationFontFromData. A font bundled
// uncompressed in the resources is handed over in place (no copy: only the pages the font
// engine reads become resident); anything else is read. Empty when it cannot be read.
QByteArray fontFileData(const QString& path);

} // namespace ovra
