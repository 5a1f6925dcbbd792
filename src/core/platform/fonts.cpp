#include "core/platform/fonts.h"

#include "core/platform/bundled_data.h"
#include "core/printing/document_fonts.h"

#include <QFontDatabase>
#include <QtGlobal>

namespace ovra {

QStringList loadApplicationFonts() {
    // The faces the theme's styles use: weights 400 to 700 of Inter and of its tabular twin, the
    // Arabic face behind them for names written in Arabic, and the icon font. The ExtraBold faces
    // are bundled but no style asks for weight 800, and each face registered costs start-up time
    // and memory.
    static const char* const kFaces[] = {"Inter-Regular.ttf",
                                         "Inter-Medium.ttf",
                                         "Inter-SemiBold.ttf",
                                         "Inter-Bold.ttf",
                                         "InterTnum-Regular.ttf",
                                         "InterTnum-Medium.ttf",
                                         "InterTnum-SemiBold.ttf",
                                         "InterTnum-Bold.ttf",
                                         kArabicRegularFile,
                                         kArabicBoldFile,
                                         "lucide.ttf"};
    static const QStringList families = [] {
        QStringList out;
        for (const char* face : kFaces) {
            const QString path = QStringLiteral(":/assets/fonts/") + QLatin1String(face);
            const int id = QFontDatabase::addApplicationFontFromData(bundledFileData(path));
            if (id < 0) {
                qWarning("Could not load the font %s", face);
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
