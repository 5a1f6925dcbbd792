#pragma once

// Saving a report's file into Downloads without ever replacing one silently: a name already
// taken gets " (2)", " (3)"… before its extension.

#include "core/platform/file_saver.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::features {

// The path written. Throws SaveError when no free name is left or the file cannot be written.
QCoro::Task<QString> saveAsNewFile(const FileSaver& saver, QString name, QString extension,
                                   QByteArray bytes);

} // namespace ovra::features
