#pragma once

// The byte work on font files that document fonts need, with Qt Core alone: the build runs it
// too, to bundle the document faces ready to register.

#include <QByteArray>

namespace ovra {

// The TrueType or OpenType font `font` with its contextual alternates ("calt") out of reach of
// the shaper and " PDF" added to its family names ("Inter PDF"); the glyphs, metrics and
// PostScript name stay. Empty when the font has no such feature or cannot be read as a font.
QByteArray withoutContextualAlternates(const QByteArray& font);

// The face as documents print with it: withoutContextualAlternates, and the invisible format
// controls it lacks (direction marks and isolates, word joiner) mapped to its own zero-width
// space, so that no text of a document falls to a face the system picks. Empty when
// withoutContextualAlternates is.
QByteArray documentFace(const QByteArray& font);

} // namespace ovra
