#pragma once

// The faces of the PDF documents (thermal rolls and A4 reports).
//
// Text in documents is shaped, so joined scripts print joined and Inter's kerning applies.
// Inter has no Arabic letters: a bundled Arabic face stands behind it. Inter's contextual
// alternates (a colon raised between figures, a hyphen set for capitals, "->" drawn as an arrow)
// are glyphs that no character maps to, so a PDF's text layer would read "07:30" as "07 30".
// Qt 6.4 cannot switch one feature off for one font, so the documents register their own copy
// of such a face with that feature out of reach, under a family of its own, and the screens keep
// theirs. That copy also maps the invisible direction controls the documents set values apart
// with (Inter has none of them): otherwise each of them is drawn from a face the system picks,
// which the PDF then embeds.

#include "core/printing/font_tables.h"

#include <stdexcept>

#include <QByteArray>
#include <QFont>
#include <QString>

namespace ovra {

// A bundled font that could not be loaded.
class FontLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Arabic face files, beside Inter's in the asset folder.
inline constexpr auto kArabicRegularFile = "NotoSansArabicUI-Regular.ttf";
inline constexpr auto kArabicBoldFile = "NotoSansArabicUI-Bold.ttf";

// Registers the font file at `path` for documents, once for the process and from any thread,
// and returns its family. A face with contextual alternates is registered as `documentFace`
// makes it. A file that cannot be read or registered throws
// FontLoadError and is not kept, so the next call tries it again.
QString loadDocumentFont(const QString& path);

// Where the build puts the rewritten twin of the bundled face at `path` (":/assets/fonts/doc/…"
// beside ":/assets/fonts/…"); empty for a file outside the resources.
QString preparedDocumentFont(const QString& path);

// A document font: `family` first, `fallback` (when given) for the letters it lacks, the size in
// points, shaped, without hinting so that advances are exact on any device.
QFont documentFont(const QString& family, const QString& fallback, double pointSize, bool bold);

} // namespace ovra
