#pragma once

// The byte work on font files that document fonts need, with Qt Core alone: the build runs it
// too, to bundle the document faces ready to register.

#include <QByteArray>

namespace ovra {

// The TrueType or OpenType font `font` with its contextual alternates ("calt") out of reach of
// the shaper and " PDF" added to its family names ("Inter PDF"); the glyphs, metrics and
// PostScript name stay. Empty when the font has no such feature or cannot be read as a font.
QByteArray withoutContextualAlternates(const QByteArray& font);

} // namespace ovra
