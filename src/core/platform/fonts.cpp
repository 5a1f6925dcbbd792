#include "core/platform/fonts.h"

#include "core/logging.h"
#include "core/platform/bundled_data.h"
#include "core/printing/document_fonts.h"

#include <future>
#include <mutex>

#include <QFontDatabase>
#include <QtGlobal>

#ifdef OVRA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace ovra {

namespace {

#ifdef OVRA_HAVE_FONTCONFIG
// Every family of the bundled faces, the documents' twins included.
constexpr const char* kBundledFamilies[] = {"Inter",  "Inter Tnum", "Noto Sans Arabic UI",
                                            "lucide", "Inter PDF",  "Inter Tnum PDF"};

// The system's configuration, with a rule that leaves out of the font list any installed font
// of a bundled family. Qt's fontconfig database registers both copies under one family and, for
// some weights, draws with the installed one. Application fonts are added past this rule.
void readFontConfiguration() {
    FcConfig* config = FcInitLoadConfig();
    if (!config)
        return;
    QByteArray rules = "<?xml version=\"1.0\"?>\n<fontconfig><selectfont><rejectfont>";
    for (const char* family : kBundledFamilies)
        rules += QByteArray("<pattern><patelt name=\"family\"><string>") + family +
                 "</string></patelt></pattern>";
    rules += "</rejectfont></selectfont></fontconfig>";
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.constData()),
                                        FcTrue))
        qWarning("The font configuration refused the rule hiding installed copies of the bundled "
                 "fonts");
    // A configuration that cannot list the fonts is left to fontconfig's own start.
    if (FcConfigBuildFonts(config))
        FcConfigSetCurrent(config);
    FcConfigDestroy(config);
}
#else
void readFontConfiguration() {}
#endif

std::shared_future<void> configurationRead;
std::once_flag started;

} // namespace

void startReadingFontConfiguration() {
    std::call_once(
        started, [] { configurationRead = std::async(std::launch::async, readFontConfiguration); });
}

void awaitFontConfiguration() {
    // Read here when nothing started it: a thread of its own would only add its start.
    std::call_once(started, [] {
        configurationRead = std::async(std::launch::deferred, readFontConfiguration);
    });
    configurationRead.wait();
}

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
        awaitFontConfiguration();
        qCDebug(lcStartup) << "font configuration read";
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
