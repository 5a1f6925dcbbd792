/*
 * Pins down the theme from its plain tables up to live widgets: width classes, text sizes, tone
 * colours and tabular digits are compared with expected values, then real windows are shown and
 * resized to see the theme follow them. The window tests change a size, a parent or the
 * brightness, run drainEvents so that pending events are handled, and only then read the result.
 * AppContext is built anew for each read, while Probe counts the restyles that reach a living
 * widget. Brightness is shared by the whole process through ThemeController, so the test that
 * switches it restores it with BrightnessGuard.
 */
#include "core/theme/app_context.h"
#include "core/theme/text_look.h"
#include "core/theme/tone.h"
#include "core/widgets/text_field.h"
#include "support/run.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include <QFontMetricsF>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace ovra::ui;
using ovra::test::drainEvents;

namespace {

// Puts the brightness back when the scope ends, also when a fatal assertion returns early from the
// test. Without it a dark palette would leak into later tests in the same process:
// RingFollowsState compares colours without choosing a brightness first.
class BrightnessGuard {
public:
    BrightnessGuard()
        : m_before(ThemeController::instance().brightness()) {}
    ~BrightnessGuard() { ThemeController::instance().setBrightness(m_before); }

private:
    // Read once, at construction, so the guard has to be declared before the test's first
    // setBrightness.
    Brightness m_before;
};

TEST(LayoutSize, BoundsOfTheThreeClasses) {
    // The fractions just under a bound show that widths are not rounded up: 719.9 stays compact
    // and 1099.99 stays medium, while 720 and 1100 already belong to the next class. NaN compares
    // false with every number, so its row fixes the class such a width ends in.
    const struct {
        qreal width;
        LayoutSize expected;
    } cases[] = {
        {0, LayoutSize::compact},
        {719, LayoutSize::compact},
        {719.9, LayoutSize::compact},
        {720, LayoutSize::medium},
        {1099.99, LayoutSize::medium},
        {1100, LayoutSize::expanded},
        {4000, LayoutSize::expanded},
        {std::numeric_limits<qreal>::quiet_NaN(), LayoutSize::compact},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layoutSizeFor(c.width), c.expected) << c.width;
}

TEST(Theme, CompactChangesOnlySizesHeightsAndMetrics) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const AppTheme normal = buildTheme(b);
        const AppTheme compact = buildTheme(b, true);
        EXPECT_EQ(normal.colors, compact.colors);
        EXPECT_EQ(normal.scheme, compact.scheme);
        EXPECT_EQ(normal.controlHeight, 40);
        EXPECT_EQ(compact.controlHeight, 48);
        EXPECT_EQ(normal.fieldPaddingV, 11);
        EXPECT_EQ(compact.fieldPaddingV, 14);
        // Fatal, because reading an empty optional on the next line would be undefined.
        ASSERT_TRUE(normal.snackBarWidth.has_value());
        EXPECT_EQ(*normal.snackBarWidth, 420);
        EXPECT_FALSE(compact.snackBarWidth.has_value());

        // slot, normal size, compact size, normal line height, compact line height
        const struct {
            // Size and line height vary independently: bodyMedium goes from 14 on a line of 20 to
            // 15 on 22, headlineMedium grows to 25 but keeps its line of 32, and bodyLarge stays
            // 16 on 24.
            TextRole role;
            qreal size, compactSize, line, compactLine;
        } rows[] = {
            {TextRole::displaySmall, 30, 30, 38, 38},  {TextRole::headlineMedium, 24, 25, 32, 32},
            {TextRole::headlineSmall, 20, 20, 30, 30}, {TextRole::titleLarge, 18, 18, 28, 28},
            {TextRole::titleMedium, 16, 16, 24, 24},   {TextRole::titleSmall, 14, 15, 20, 21},
            {TextRole::bodyLarge, 16, 16, 24, 24},     {TextRole::bodyMedium, 14, 15, 20, 22},
            {TextRole::bodySmall, 12, 13, 18, 18},     {TextRole::labelLarge, 14, 15, 20, 20},
            {TextRole::labelMedium, 14, 14, 20, 20},   {TextRole::labelSmall, 12, 12, 18, 18},
        };
        for (const auto& r : rows) {
            const TextStyle& n = styleOf(normal.text, r.role);
            const TextStyle& c = styleOf(compact.text, r.role);
            EXPECT_EQ(n.size, r.size) << int(r.role);
            EXPECT_EQ(c.size, r.compactSize) << int(r.role);
            EXPECT_EQ(n.lineHeight, r.line) << int(r.role);
            EXPECT_EQ(c.lineHeight, r.compactLine) << int(r.role);
            // The remaining traits are only compared between the two themes, so a change made to
            // both alike passes here.
            EXPECT_EQ(n.weight, c.weight);
            EXPECT_EQ(n.letterSpacing, c.letterSpacing);
            EXPECT_EQ(n.color, c.color);
        }
    }
}

// The literals are in 0xAARRGGBB order, and fromRgba keeps the alpha byte, so the leading FF
// stands for an opaque colour.
TEST(Theme, TextStylesUseTheirPaletteColours) {
    const AppTheme dark = buildTheme(Brightness::dark);
    EXPECT_EQ(dark.text.bodyLarge.color, QColor::fromRgba(0xFFCECFD2));  // textSecondary
    EXPECT_EQ(dark.text.bodySmall.color, QColor::fromRgba(0xFF94969C));  // textMuted
    EXPECT_EQ(dark.text.titleLarge.color, QColor::fromRgba(0xFFF5F5F6)); // text
    EXPECT_EQ(dark.text.labelSmall.letterSpacing, 0.1);
    EXPECT_EQ(dark.text.displaySmall.letterSpacing, -0.6);
    EXPECT_EQ(dark.scheme.outline, QColor::fromRgba(0xFF475467));
    EXPECT_EQ(dark.scheme.surfaceContainerLowest, QColor::fromRgba(0xFF0C111D));
}

// The expected colours are read from the palette itself, so the table checks which field each tone
// takes and not the field's value. The line of the brand tone is the exception: one literal that
// holds in both palettes.
TEST(Tone, ColoursOfEveryToneInBothPalettes) {
    for (const AppColors* c : {&AppColors::light(), &AppColors::dark()}) {
        const struct {
            Tone tone;
            QColor fg, bg, line;
        } rows[] = {
            {Tone::neutral, c->textSecondary, c->surfaceMuted, c->border},
            {Tone::brand, c->brandFg, c->brandBg, QColor::fromRgba(0xFFEDB9D5)},
            {Tone::success, c->successFg, c->successBg, c->successLine},
            {Tone::warning, c->warningFg, c->warningBg, c->warningLine},
            {Tone::danger, c->dangerFg, c->dangerBg, c->dangerLine},
            {Tone::info, c->infoFg, c->infoBg, c->infoLine},
        };
        for (const auto& r : rows) {
            EXPECT_EQ(ToneColors::fg(*c, r.tone), r.fg);
            EXPECT_EQ(ToneColors::bg(*c, r.tone), r.bg);
            EXPECT_EQ(ToneColors::line(*c, r.tone), r.line);
        }
    }
    // Spot checks against the palette table.
    EXPECT_EQ(ToneColors::fg(AppColors::dark(), Tone::brand), QColor::fromRgba(0xFFDD8AB6));
    EXPECT_EQ(ToneColors::bg(AppColors::light(), Tone::warning), QColor::fromRgba(0xFFFFFAEB));
}

TEST(Tnum, DigitsShareOneWidthAndOtherStyleTraitsStay) {
    const TextStyle base = buildTheme(Brightness::light).text.headlineMedium;
    const TextStyle tab = Tnum::tnum(base);
    EXPECT_TRUE(tab.tabular);
    EXPECT_EQ(tab.size, base.size);
    EXPECT_EQ(tab.weight, base.weight);
    EXPECT_EQ(tab.letterSpacing, base.letterSpacing);
    EXPECT_EQ(Tnum::tnum(tab), tab); // applying it twice changes nothing
    const QFontMetricsF tabular(tab.font());
    // QFont::family gives back the name asked for even when Qt substitutes another font, so the
    // widths measured below are what proves that the digits really are tabular.
    EXPECT_EQ(tab.font().family(), QStringLiteral("Inter Tnum"));
    EXPECT_DOUBLE_EQ(tabular.horizontalAdvance(QStringLiteral("1111")),
                     tabular.horizontalAdvance(QStringLiteral("0000")));
    // The counter-check: without tabular digits the two runs must differ, or the equality above
    // would say nothing about tnum.
    const QFontMetricsF proportional(base.withLetterSpacing(0).font());
    EXPECT_NE(proportional.horizontalAdvance(QStringLiteral("1111")),
              proportional.horizontalAdvance(QStringLiteral("0000")));
}

TEST(AppContext, FollowsTheWindowWidthOnEveryRead) {
    QWidget window;
    // No layout sizes the child, so it keeps its small default width. The medium and expanded
    // results below can therefore only come from the window.
    auto* child = new QWidget(&window);
    window.resize(719, 400);
    window.show();
    drainEvents();
    EXPECT_EQ(AppContext(child).layout(), LayoutSize::compact);
    EXPECT_TRUE(AppContext(child).compact());
    EXPECT_EQ(AppContext(child).text().bodyMedium.size, 15);
    window.resize(720, 400);
    drainEvents();
    EXPECT_EQ(AppContext(child).layout(), LayoutSize::medium);
    EXPECT_EQ(AppContext(child).text().bodyMedium.size, 14);
    window.resize(1100, 400);
    drainEvents();
    EXPECT_TRUE(AppContext(child).expanded());
}

// The shown window has to stay alive through the whole test, as the page takes its class from it.
TEST(AppContext, APageNotYetInItsWindowTakesTheShownWindowsClass) {
    QWidget window;
    window.resize(1280, 800);
    window.show();
    drainEvents();
    QWidget page; // built before it joins the window
    EXPECT_TRUE(AppContext(&page).expanded());
    auto* child = new QWidget(&page);
    EXPECT_TRUE(AppContext(child).expanded());
    // Until here nobody has given the page a size, and the 1280 of the shown window decides. Once
    // resized, its own 500 wins, although it is still not shown.
    page.resize(500, 300); // a window of its own size
    EXPECT_TRUE(AppContext(child).compact());
}

// Counts how often a widget is re-styled.
class Probe : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;
    int restyles = 0;

protected:
    // A virtual call made while the base class is being constructed would not reach this override,
    // so the count covers only what happens to a finished Probe.
    void themeChanged() override { ++restyles; }
};

TEST(ThemeChange, RestylesLiveWidgetsWithoutLosingTypedText) {
    BrightnessGuard guard;
    // Set explicitly, so that the switch to dark further down is a real change whatever brightness
    // was in force before.
    ThemeController::instance().setBrightness(Brightness::light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new TextField(QStringLiteral("Matricule"));
    auto* probe = new Probe;
    layout->addWidget(field);
    layout->addWidget(probe);
    layout->addStretch();
    window.resize(900, 400);
    window.show();
    drainEvents();
    field->lineEdit()->setFocus();
    field->lineEdit()->insert(QStringLiteral("AB-12"));
    const int afterShow = probe->restyles;
    EXPECT_EQ(afterShow, 1);
    // Three pixels down lies inside the ring and above the text, which starts after 11 of padding,
    // so the pixel shows the plain fill.
    const QColor lightFill = field->grab().toImage().pixelColor(field->width() / 2, 3);
    EXPECT_EQ(lightFill, QColor::fromRgba(0xFFFFFFFF));
    EXPECT_EQ(field->height(), 46); // 11 + 24 + 11

    ThemeController::instance().setBrightness(Brightness::dark);
    drainEvents();
    EXPECT_EQ(probe->restyles, afterShow + 1);
    EXPECT_EQ(field->text(), QStringLiteral("AB-12"));
    // The insertion left the cursor behind the five characters. Finding it still there shows that
    // the line edit was restyled in place and not replaced.
    EXPECT_EQ(field->lineEdit()->cursorPosition(), 5);
    const QColor darkFill = field->grab().toImage().pixelColor(field->width() / 2, 3);
    EXPECT_EQ(darkFill, QColor::fromRgba(0xFF161B26));
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), QColor::fromRgba(0xFFF5F5F6));

    // Resizing within the class re-styles nothing; crossing 720 does, once.
    window.resize(800, 400);
    drainEvents();
    EXPECT_EQ(probe->restyles, afterShow + 1);
    window.resize(700, 400);
    drainEvents();
    EXPECT_EQ(probe->restyles, afterShow + 2);
    EXPECT_EQ(field->height(), 52); // 14 + 24 + 14 in the compact theme
    EXPECT_EQ(field->text(), QStringLiteral("AB-12"));
    EXPECT_EQ(field->lineEdit()->font().pixelSize(), 16);
}

TEST(ThemeChange, WidgetMovedToAnotherWindowTakesItsClass) {
    QWidget narrow;
    narrow.resize(500, 300);
    QWidget wide;
    wide.resize(1200, 300);
    auto* probe = new Probe(&narrow);
    narrow.show();
    wide.show();
    drainEvents();
    EXPECT_EQ(probe->restyles, 1);
    probe->setParent(&wide);
    // setParent hides a widget, even when the new parent is on screen, so it has to be shown
    // again.
    probe->show();
    drainEvents();
    // The move and the new show together cost one restyle, not one each.
    EXPECT_EQ(probe->restyles, 2);
    EXPECT_TRUE(AppContext(probe).expanded());
}

TEST(TextField, RingFollowsState) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new TextField;
    auto* other = new TextField;
    layout->addWidget(field);
    layout->addWidget(other);
    window.resize(900, 300);
    window.show();
    window.activateWindow();
    // Gives the focus to the other field, so that the first one starts at rest. The window is
    // activated before, since a widget only really holds the focus in the active window.
    other->lineEdit()->setFocus();
    drainEvents();
    EXPECT_EQ(field->ring(), TextField::Ring::enabled);
    EXPECT_EQ(field->ringColor(), QColor::fromRgba(0xFFD0D5DD));
    EXPECT_EQ(field->ringWidth(), 1.0);
    field->setError(true);
    EXPECT_EQ(field->ringColor(), QColor::fromRgba(0xFFF04438));
    field->lineEdit()->setFocus();
    drainEvents();
    // Fatal, because the focused rings expected below mean nothing if the platform did not grant
    // the focus.
    ASSERT_TRUE(field->lineEdit()->hasFocus());
    EXPECT_EQ(field->ring(), TextField::Ring::focusedError);
    EXPECT_EQ(field->ringWidth(), 1.5);
    field->setError(false);
    // The error is gone but the focus is not, so this is the colour of the plain focused ring.
    EXPECT_EQ(field->ringColor(), QColor::fromRgba(0xFFC5568F));
    field->setEnabled(false);
    // Read with no drainEvents in between: the ring has to follow the disabling at once, even on
    // the field that had the focus.
    EXPECT_EQ(field->ring(), TextField::Ring::disabled);
    EXPECT_EQ(field->ringColor(), QColor::fromRgba(0xFFEAECF0));
}

} // namespace
