#pragma once

#include <QString>
#include <QStringList>

namespace ovra {

// Starts reading the system's font configuration on a thread of its own. Qt would read it on the
// UI thread at the first text measured, some milliseconds of parsing and font lists; started
// first thing in main, it overlaps the application object's construction. The configuration it
// makes hides the machine's own copies of the bundled families (another version of Inter, with
// other metrics), so that every face of those families is the bundled one. Once per process.
void startReadingFontConfiguration();

// Returns once that configuration is in force, reading it on the calling thread when nothing
// started it. Called before the first font is registered or looked up: Qt would otherwise read
// fontconfig's default one.
void awaitFontConfiguration();

// Registers the bundled fonts (Inter, its tabular-figure twin and the icon font) once per
// process; screens and documents both depend on them. Returns the families registered.
QStringList loadApplicationFonts();

} // namespace ovra
