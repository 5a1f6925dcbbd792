#pragma once

#include <QByteArray>
#include <QString>

namespace ovra {

// The bytes of a bundled file (fonts, images drawn as plain pixels). A file bundled uncompressed
// in the resources is handed over in place (no copy: only the pages read become resident);
// anything else is read. Empty when it cannot be read.
QByteArray bundledFileData(const QString& path);

} // namespace ovra
