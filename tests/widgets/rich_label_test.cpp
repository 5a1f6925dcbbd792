// The rich label's lines at a width: one line while the text fits, broken at words once it does
// not, cut after the line limit, and broken where the text breaks.

#include "core/widgets/rich_label.h"

#include <cmath>
#include <gtest/gtest.h>

#include <QFontMetricsF>

using namespace ovra::ui;
using namespace Qt::StringLiterals;

namespace {

// Widths come from the text's measured advance in the label's own font, so the cases hold whatever
// font the machine resolves.
TEST(RichLabelLines, OneLineWhileItFitsThenBrokenAtWords) {
    RichLabel label(u"Passager numéro 42 · place 7, 8"_s, TextLook(TextRole::bodySmall));
    const qreal natural = QFontMetricsF(label.style().font()).horizontalAdvance(label.text());
    struct Case {
        const char* name;
        qreal width;
        int lines;
    };
    // The middle case pins the boundary: a width equal to the text's advance still counts as
    // fitting.
    const Case cases[] = {{"wide", natural + 40, 1},
                          {"exactly as wide", natural, 1},
                          {"a little narrower", natural - 1, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(label.lineCount(c.width), c.lines) << c.name;
    // Truncating and then taking one off keeps the whole-pixel width below the text's: 180.6 gives
    // 179. The space at the break belongs to neither line.
    label.resize(int(natural) - 1, 40);
    EXPECT_EQ(label.shownLines(), (QStringList{u"Passager numéro 42 · place 7,"_s, u"8"_s}));
    label.resize(int(natural) + 40, 40);
    EXPECT_EQ(label.shownLines(), QStringList{label.text()});
    // The height is a whole number of pixels, so a fractional line height rounds up: 16.5 gives
    // 17.
    EXPECT_EQ(label.heightForWidth(int(natural) + 40), int(std::ceil(label.style().lineHeight)));
}

TEST(RichLabelLines, ALineBreakATrailingSpaceAndTheLineLimit) {
    RichLabel broken(u"Abidjan\nBouaké"_s);
    EXPECT_EQ(broken.lineCount(1000), 2) << "a line break breaks the line, however wide";
    RichLabel spaced(u"Bouaké "_s);
    spaced.resize(1000, 40);
    EXPECT_EQ(spaced.shownLines(), QStringList{u"Bouaké"_s});
    RichLabel limited(u"un deux trois quatre cinq six sept huit neuf dix"_s);
    limited.setMaxLines(2);
    const qreal narrow =
        QFontMetricsF(limited.style().font()).horizontalAdvance(u"un deux trois"_s);
    // Truncating alone could leave less than three words' width; 80.4 becomes 81 here. Ten words
    // then overflow two lines.
    limited.resize(int(narrow) + 1, 40);
    const QStringList lines = limited.shownLines();
    // Stops the test here on a wrong count, since last() needs a non-empty list.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(u"…"_s));
    EXPECT_TRUE(limited.isElided());
}

} // namespace
