#include "core/printing/document_fonts.h"

#include "core/platform/bundled_data.h"
#include "core/platform/fonts.h"

#include <mutex>

#include <QFontDatabase>
#include <QHash>

namespace ovra {

QString preparedDocumentFont(const QString& path) {
    if (!path.startsWith(QLatin1String(":/")))
        return {};
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.left(slash) + QStringLiteral("/doc") + path.mid(slash);
}

QString loadDocumentFont(const QString& path) {
    static std::mutex mutex;
    static QHash<QString, QString> loaded; // family by path; a file that failed is not listed
    std::lock_guard lock(mutex);
    if (auto it = loaded.constFind(path); it != loaded.constEnd())
        return *it;
    // A bundled face the build has already rewritten is registered as it stands: rewriting one
    // costs the first document of the process several milliseconds.
    const QString prepared = preparedDocumentFont(path);
    QByteArray data = prepared.isEmpty() ? QByteArray() : bundledFileData(prepared);
    if (data.isEmpty()) {
        data = bundledFileData(path);
        if (data.isEmpty())
            throw FontLoadError("cannot read the font " + path.toStdString());
        if (QByteArray patched = documentFace(data); !patched.isEmpty())
            data = std::move(patched);
    }
    // Registered from memory: the font stays usable whatever becomes of the file (a bundled face
    // is used in place).
    awaitFontConfiguration();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw FontLoadError("cannot load the font " + path.toStdString());
    loaded.insert(path, families.first());
    return families.first();
}

QFont documentFont(const QString& family, const QString& fallback, double pointSize, bool bold) {
    QFont f;
    f.setFamilies(fallback.isEmpty() ? QStringList{family} : QStringList{family, fallback});
    f.setPointSizeF(pointSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace ovra
