/*
 * Gives a bundled file's bytes, pointing into the resource itself when it is stored uncompressed
 * and reading through QFile otherwise.
 */
#include "core/platform/bundled_data.h"

#include <QFile>
#include <QResource>

namespace ovra {

QByteArray bundledFileData(const QString& path) {
    const QResource resource(path);
    // fromRawData copies nothing, so the resource must stay registered while the array is in use.
    if (resource.isValid() && resource.data() &&
        resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       qsizetype(resource.size()));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ovra
