// The dashboard's figures at the window widths it is used at: the lines stay told apart, the
// period choice fits the phone's width, the rail keeps its entries clear.

#include "core/theme/paint.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "features/direction/dashboard_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

void tapSegment(SegmentedBase* control, int index) {
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
}

bool figuresShown(DashboardScreen& s) {
    return s.body() && !qobject_cast<Panel*>(s.body());
}

// The texts of the right-aligned (figure) columns of `grid` that their column cannot hold.
QStringList figuresCut(DataGrid* grid) {
    QStringList out;
    const AppContext ctx(grid);
    const auto spans = grid->columnSpans(grid->width());
    for (int c = 0; c < grid->columns().size(); ++c) {
        const Col& col = grid->columns()[c];
        if (!(col.align & Qt::AlignRight))
            continue;
        const qreal room = spans[size_t(c)].second;
        if (textWidth(col.label, ctx.text().labelSmall) > room)
            out << col.label;
        for (const TRow& row : grid->rows()) {
            const auto* t = c < row.cells.size() ? std::get_if<CellText>(&row.cells[c]) : nullptr;
            if (!t)
                continue;
            TextStyle main = ctx.text().bodyMedium.withWeight(t->strong ? 500 : 400);
            if (t->tnum)
                main = Tnum::tnum(main);
            if (textWidth(t->text, main) > room)
                out << t->text;
        }
    }
    return out;
}

// The figures view of the last 30 days, as the direction opens it.
DashboardScreen* openFigures(AppFrame& f) {
    if (!f.signIn(agents::direction))
        return nullptr;
    auto* screen = qobject_cast<DashboardScreen*>(f.page());
    if (!screen)
        return nullptr;
    tapSegment(screen->viewControl(), 1);
    tapSegment(screen->periodControl(), 2);
    waitUntil([&] { return figuresShown(*screen); });
    drainEvents();
    return screen;
}

TEST(DashboardWidths, TheLinesShowTheirDestinationAndTheirFiguresWhole) {
    Office office;
    for (const int width : kCheckedWidths) {
        SCOPED_TRACE(width);
        AppFrame f(sharedStandin(), {width, 900});
        DashboardScreen* screen = openFigures(f);
        ASSERT_TRUE(screen);
        const QList<RouteLabelCell*> cells = screen->findChildren<RouteLabelCell*>();
        ASSERT_GE(cells.size(), 2);
        QStringList shown;
        for (RouteLabelCell* cell : cells) {
            const QString label = cell->accessibleName();
            // "→ " and the destination, of which a phone keeps what its column holds.
            const qsizetype arrow = label.lastIndexOf(u"→ "_s);
            ASSERT_GT(arrow, 0) << label.toStdString();
            const QString end = width == 360 ? label.right(4) : label.mid(arrow);
            EXPECT_TRUE(cell->shownText().endsWith(end))
                << cell->shownText().toStdString() << " for " << label.toStdString();
            shown << cell->shownText();
        }
        shown.removeDuplicates();
        EXPECT_EQ(shown.size(), cells.size()) << shown.join(u" | "_s).toStdString();
        DataGrid* lines = qobject_cast<DataGrid*>(cells.first()->parentWidget());
        ASSERT_TRUE(lines);
        EXPECT_EQ(figuresCut(lines), QStringList());
        screen->page()->ensureWidgetVisible(lines, 0, 0);
        f.shoot(f.window.get(),
                u"dashboard-lines-"_s + QString::number(width) + pixelRatioSuffix());
    }
}

// At a desk's widths, where the lines share the row with the agents, each line keeps its origin
// beside its destination: two lines into the same city are told apart.
TEST(DashboardWidths, AtADeskTheLinesKeepTheirOrigin) {
    for (const int width : {1280, 1440}) {
        SCOPED_TRACE(width);
        AppFrame f(sharedStandin(), {width, 900});
        DashboardScreen* screen = openFigures(f);
        ASSERT_TRUE(screen);
        const QList<RouteLabelCell*> cells = screen->findChildren<RouteLabelCell*>();
        ASSERT_GE(cells.size(), 2);
        for (RouteLabelCell* cell : cells) {
            const QString label = cell->accessibleName();
            const QString origin = label.left(label.indexOf(u" → "_s));
            ASSERT_FALSE(origin.isEmpty()) << label.toStdString();
            EXPECT_TRUE(cell->shownText().startsWith(origin.left(3)))
                << cell->shownText().toStdString() << " for " << label.toStdString();
        }
        DataGrid* lines = qobject_cast<DataGrid*>(cells.first()->parentWidget());
        ASSERT_TRUE(lines);
        EXPECT_EQ(figuresCut(lines), QStringList());
    }
}

TEST(DashboardWidths, APhoneHoldsThePeriodChoiceWithoutScrollingOrCuttingIt) {
    Office office;
    AppFrame f(sharedStandin(), {360, 800});
    ASSERT_TRUE(f.signIn(agents::direction));
    auto* screen = qobject_cast<DashboardScreen*>(f.page());
    ASSERT_TRUE(screen);
    // The page is built again as each answer comes in, and a control built last is shown and
    // laid out only once the event loop has run: look at the controls once they are.
    waitUntil(
        [&] { return wholeInView(screen->viewControl()) && wholeInView(screen->periodControl()); });
    for (SegmentedBase* control : {screen->viewControl(), screen->periodControl()}) {
        SCOPED_TRACE(control->labels().join(u", "_s).toStdString());
        EXPECT_TRUE(wholeInView(control));
        // The full width of the page's column, in no sideways scroller.
        EXPECT_EQ(control->width(), screen->header()->width());
        for (QWidget* w = control->parentWidget(); w && w != screen; w = w->parentWidget())
            EXPECT_FALSE(qobject_cast<QScrollArea*>(w) && w != screen->page())
                << w->metaObject()->className();
        // Each label within its segment, less the least padding it keeps on each side.
        const TextStyle label = AppContext(control).text().labelLarge;
        for (int i = 0; i < control->labels().size(); ++i)
            EXPECT_LE(textWidth(control->labels()[i], label) + 8, control->segmentRect(i).width())
                << control->labels()[i].toStdString();
    }
    f.shoot(f.window.get(), u"dashboard-period-360"_s + pixelRatioSuffix());
}

TEST(DashboardWidths, TheRailOfAShortWindowScrollsWithoutABar) {
    Office office;
    AppFrame f(sharedStandin(), {720, 450}); // 1440 × 900 at 200 %
    ASSERT_TRUE(f.signIn(agents::direction));
    auto* entries = f.window->findChild<QScrollArea*>(u"railEntries"_s);
    ASSERT_TRUE(entries);
    drainEvents();
    EXPECT_GT(entries->verticalScrollBar()->maximum(), 0); // the entries do scroll
    EXPECT_FALSE(entries->verticalScrollBar()->isVisible());
    f.shoot(f.window.get(), u"dashboard-rail-720x450"_s + pixelRatioSuffix());
}

} // namespace
