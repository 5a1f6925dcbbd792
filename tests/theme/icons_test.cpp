// The bundled icon font is cut down to the icons the code names: each of them must still draw.

#include "core/platform/bundled_data.h"
#include "core/reports/management_reports.h"
#include "core/theme/icons.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPainterPath>
#include <QRawFont>

using namespace Qt::StringLiterals;

namespace {

TEST(Icons, EveryNamedIconHasAGlyphInTheBundledFont) {
    const QRawFont font(ovra::bundledFileData(u":/assets/fonts/lucide.ttf"_s), 24);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), QLatin1String(ovra::icons::fontFamily));
    for (const char16_t code : ovra::icons::all) {
        SCOPED_TRACE(QString::number(code, 16).toStdString());
        ASSERT_TRUE(font.supportsCharacter(QChar(code)));
        const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(code)));
        ASSERT_EQ(glyphs.size(), 1);
        // An outline, not the empty box a font keeps for what it dropped.
        EXPECT_FALSE(font.pathForGlyph(glyphs.front()).isEmpty());
    }
}

// The report kinds sit below the theme and carry their icons as plain code points.
TEST(Icons, TheReportKindsUseNamedIcons) {
    for (const ovra::ReportKind& kind : ovra::reportKinds()) {
        SCOPED_TRACE(kind.type.toStdString());
        EXPECT_NE(std::find(std::begin(ovra::icons::all), std::end(ovra::icons::all), kind.icon),
                  std::end(ovra::icons::all));
    }
}

TEST(Icons, TheFamilyIsRegisteredForTheScreens) {
    EXPECT_TRUE(QFontDatabase::families().contains(QLatin1String(ovra::icons::fontFamily)));
}

} // namespace
