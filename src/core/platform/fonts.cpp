#include "core/platform/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QtGlobal>

namespace ovra {

QStringList loadApplicationFonts() {
    static const QStringList families = [] {
        QStringList out;
        const QDir dir(QStringLiteral(":/assets/fonts"));
        const QStringList files =
            dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
        for (const QString& file : files) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            if (id < 0) {
                qWarning("Could not load the font %s", qPrintable(file));
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!out.contains(family))
                    out << family;
        }
        return out;
    }();
    return families;
}

} // namespace ovra
