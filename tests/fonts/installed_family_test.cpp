// This program runs on a machine where another "Inter" is installed: its font configuration adds
// the folder installed/, holding an Inter Regular cut from the bundled bold weight, as an agent's
// computer may hold an older or newer Inter than the one the application bundles. The screens,
// measured and laid out with the bundled faces, must keep drawing them.

#include "core/platform/bundled_data.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QRawFont>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr char kInstalledFolder[] = OVRA_SOURCE_DIR "/tests/fonts/installed";

// Before main: the font configuration is read once per process, before the first font.
const bool kInstalledInter = [] {
    static QTemporaryDir dir;
    QFile conf(dir.filePath(u"fonts.conf"_s));
    if (!dir.isValid() || !conf.open(QIODevice::WriteOnly))
        return false;
    const QByteArray installed = kInstalledFolder;
    conf.write("<?xml version=\"1.0\"?>\n<fontconfig>\n  <cachedir>" +
               QFile::encodeName(dir.filePath(u"cache"_s)) +
               "</cachedir>\n"
               "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
               "  <dir>" +
               installed + "</dir>\n</fontconfig>\n");
    conf.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(conf.fileName()));
    return true;
}();

bool configurationListsFolder(const char* folder) {
    FcStrList* dirs = FcConfigGetFontDirs(nullptr);
    bool found = false;
    while (FcChar8* dir = FcStrListNext(dirs))
        found = found || qstrcmp(reinterpret_cast<const char*>(dir), folder) == 0;
    FcStrListDone(dirs);
    return found;
}

TEST(BundledFonts, WinOverAnotherCopyOfTheirFamilyOnTheMachine) {
    ASSERT_TRUE(kInstalledInter);
    // The other copy is on the machine as far as fontconfig knows.
    ASSERT_TRUE(configurationListsFolder(kInstalledFolder));
    const struct {
        QFont::Weight weight;
        const char* file;
    } faces[] = {{QFont::Normal, "Inter-Regular.ttf"},
                 {QFont::Medium, "Inter-Medium.ttf"},
                 {QFont::DemiBold, "Inter-SemiBold.ttf"},
                 {QFont::Bold, "Inter-Bold.ttf"}};
    for (const auto& face : faces) {
        QFont font(u"Inter"_s);
        font.setPixelSize(20);
        font.setWeight(face.weight);
        const QRawFont drawn = QRawFont::fromFont(font);
        const QRawFont bundled(
            ovra::bundledFileData(u":/assets/fonts/"_s + QLatin1String(face.file)), 20);
        ASSERT_TRUE(drawn.isValid() && bundled.isValid()) << face.file;
        // The checksum of the whole file, in the header: which file the glyphs come from.
        EXPECT_EQ(drawn.fontTable("head").mid(8, 4).toHex().toStdString(),
                  bundled.fontTable("head").mid(8, 4).toHex().toStdString())
            << face.file;
    }
}

} // namespace
