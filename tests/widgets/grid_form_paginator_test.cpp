/*
 * Checks the table, form and paging controls by putting them in a real window, sending mouse
 * clicks and reading back their geometry, state and callback values. Events are drained between a
 * change and its check where layout, visibility or deletion may settle later. Pure calculations,
 * such as column spans and page numbers, are called directly without a window. Callbacks write
 * into locals captured by reference, which lets a test compare exactly what was reported and in
 * which order.
 */
#include "core/theme/app_context.h"
#include "core/theme/icons.h"
#include "core/widgets/badges.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "support/run.h"
#include "widgets/controls_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

using namespace ovra::ui;
using ovra::test::drainEvents;
using ovra::test::Window;

namespace {

// ---------------------------------------------------------------------------------------
// Data grid

DataGrid* sampleGrid(QList<TRow> rows, EmptyState* empty = nullptr) {
    // One fixed column and two flexible ones at 3 : 1, the last right-aligned; the tests below
    // rely on this shape, so each row they pass has three cells. A null empty state leaves the
    // header alone when there are no rows.
    return new DataGrid(
        {.columns = {Col{.label = QStringLiteral("N°"), .width = 56},
                     Col{.label = QStringLiteral("Nom"), .flex = 3},
                     Col{.label = QStringLiteral("Montant"), .flex = 1, .align = Qt::AlignRight}},
         .rows = std::move(rows),
         .empty = empty});
}

// Each span is a pair of left edge and width. The last column starts at 92 + 654 + 16 = 762 and is
// 218 wide, so it ends at 980, exactly the right padding away from 1000.
TEST(DataGrid, ColumnsShareTheFreeWidthByFlex) {
    DataGrid grid({.columns = {Col{.width = 56}, Col{.flex = 3}, Col{.flex = 1}}});
    const auto spans = grid.columnSpans(1000);
    // 1000 − 2 × 20 padding − 56 fixed − 2 × 16 gaps = 872 shared 3 : 1.
    EXPECT_DOUBLE_EQ(spans[0].first, 20);
    EXPECT_DOUBLE_EQ(spans[0].second, 56);
    EXPECT_DOUBLE_EQ(spans[1].first, 20 + 56 + 16);
    EXPECT_DOUBLE_EQ(spans[1].second, 872 * 3 / 4.0);
    EXPECT_DOUBLE_EQ(spans[2].second, 872 / 4.0);
}

TEST(DataGrid, EmptyRowsShowTheEmptyStateOrTheHeaderAlone) {
    {
        auto* grid = sampleGrid({});
        Window w(900, {grid});
        // The extra pixel is the line under the header; it counts even with no row below, and the
        // first row or the empty state starts after it.
        EXPECT_EQ(grid->height(), DataGrid::kHeaderHeight + 1);
    }
    {
        auto* empty =
            new EmptyState({.icon = ovra::icons::parcel, .title = QStringLiteral("Rien")});
        auto* grid = sampleGrid({}, empty);
        Window w(900, {grid});
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->y(), DataGrid::kHeaderHeight + 1);
        EXPECT_EQ(grid->height(), DataGrid::kHeaderHeight + 1 + empty->height());
        grid->setRows({TRow{.cells = {CellText{QStringLiteral("1")}, CellText{QStringLiteral("A")},
                                      CellText{QStringLiteral("5")}}}});
        drainEvents();
        // The empty state is hidden, not destroyed, when rows arrive: the pointer is still read
        // here after the events have run.
        EXPECT_FALSE(empty->isVisible());
    }
}

TEST(DataGrid, RowsAreTappableAcrossTheirWidthOnlyWithAnAction) {
    int taps = 0;
    auto* grid =
        sampleGrid({TRow{.cells = {CellText{QStringLiteral("1")}, CellText{QStringLiteral("Awa")},
                                   CellText{QStringLiteral("1 000 F")}},
                         .onTap = [&] { ++taps; }},
                    TRow{.cells = {CellText{QStringLiteral("2")},
                                   CellText{.text = QStringLiteral("Yao"), .sub = QString()},
                                   CellText{QStringLiteral("2 000 F")}}}});
    Window w(900, {grid});
    const QRect first = grid->rowRect(0);
    const QRect second = grid->rowRect(1);
    EXPECT_EQ(first.height(), DataGrid::kMinRowHeight);
    // QRect::bottom() is the last pixel inside the rectangle, so top == bottom + 1 would mean
    // touching rows; + 2 leaves one pixel free.
    EXPECT_EQ(second.top(), first.bottom() + 2); // the divider between them
    // Both clicks fall in the 20-pixel side padding, outside every column, to prove that the whole
    // row reacts and not just its cells.
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(2, first.center().y()));
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(grid->width() - 3, first.center().y()));
    EXPECT_EQ(taps, 2);
    // The second row has no onTap, so the count must stay at 2.
    QTest::mouseClick(grid, Qt::LeftButton, {}, second.center());
    EXPECT_EQ(taps, 2);
}

TEST(DataGrid, IsATableInEveryLayoutClass) {
    // The compact layouts of screens show lists of their own; the grid itself stays a table.
    auto* grid =
        sampleGrid({TRow{.cells = {CellText{QStringLiteral("1")}, CellText{QStringLiteral("Awa")},
                                   CellText{QStringLiteral("1 000 F")}}}});
    // 400 is a compact width, yet the first row still starts under a header and all three columns
    // remain.
    Window w(400, {grid});
    EXPECT_EQ(grid->rowRect(0).top(), DataGrid::kHeaderHeight + 1);
    EXPECT_EQ(grid->columnSpans(grid->width()).size(), 3u);
}

TEST(DataGrid, WidgetCellsArePlacedAndReplacedWithTheirRows) {
    // The grid takes the widget as its child and disposes of it when its row goes. The QPointer
    // turns null on destruction, which lets the test observe the deletion without touching freed
    // memory.
    auto* badge = new StatusBadge(QStringLiteral("Payé"), Tone::success);
    QPointer<StatusBadge> alive(badge);
    auto* grid = sampleGrid(
        {TRow{.cells = {CellText{QStringLiteral("1")}, CellText{QStringLiteral("Awa")}, badge}}});
    Window w(900, {grid});
    EXPECT_EQ(badge->parentWidget(), grid);
    const auto spans = grid->columnSpans(grid->width());
    // Right-aligned in its column, centred in the row.
    EXPECT_NEAR(badge->geometry().right() + 1, spans[2].first + spans[2].second, 1);
    EXPECT_NEAR(badge->geometry().center().y(), grid->rowRect(0).center().y(), 1);
    grid->setRows({});
    // Must be read before events are drained: the badge is only scheduled for deletion at this
    // point, so the raw pointer is still valid.
    EXPECT_FALSE(badge->isVisible()) << "hidden with its row, before it is deleted";
    drainEvents();
    // Deferred deletions are asked for by type because processing events outside a running event
    // loop leaves them pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// Guards the cost of long lists: the grid has its full height inside the scroll page, but a paint
// must walk only the rows that cross the visible area.
TEST(DataGrid, ThousandRowsPaintOnlyWhatIsInView) {
    QList<TRow> rows;
    for (int i = 0; i < 1000; ++i)
        rows.append(TRow{.cells = {CellText{QString::number(i + 1)},
                                   CellText{.text = QStringLiteral("Passager %1").arg(i),
                                            .sub = QStringLiteral("KEL-%1").arg(i)},
                                   CellBadge{QStringLiteral("Payé"), Tone::success}},
                         .onTap = [] {}});
    auto* grid = sampleGrid(std::move(rows));
    auto* page = new PageScroll({.children = {new Panel({.child = grid, .padding = QMargins()})}});
    Window w(1200, {page}, 800);
    drainEvents(5);
    EXPECT_EQ(grid->rowCount(), 1000);
    // 1000 rows of 64 pixels and the 999 dividers between them, after the header and its line.
    EXPECT_EQ(grid->height(), DataGrid::kHeaderHeight + 1 + 1000 * 64 + 999);
    // repaint() paints at once, whereas update() would only queue it, so lastPaintedRows()
    // describes this very position.
    grid->repaint();
    const auto [first, last] = grid->lastPaintedRows();
    EXPECT_EQ(first, 0);
    // Rows repeat every 65 pixels, so an 800-pixel window crosses about 13; index 14 leaves a
    // little margin.
    EXPECT_LE(last, 14);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum() / 2);
    grid->repaint();
    const auto [mid0, mid1] = grid->lastPaintedRows();
    // Half of the scroll range is about 32,000 pixels, near row 490. The bound of 400 proves that
    // painting starts at the scrolled place and not at row 0.
    EXPECT_GT(mid0, 400);
    EXPECT_LE(mid1 - mid0, 14);
}

// A sub text that is set but empty must not reserve height, or rows with and without a second line
// would be spaced for text nobody sees.
TEST(CellText, EmptySecondLineShowsOneLine) {
    QWidget w;
    const AppContext ctx(&w);
    EXPECT_EQ(cellTextHeight(CellText{.text = QStringLiteral("A"), .sub = QString()}, ctx),
              ctx.text().bodyMedium.lineHeight);
    EXPECT_EQ(
        cellTextHeight(CellText{.text = QStringLiteral("A"), .sub = QStringLiteral("b")}, ctx),
        ctx.text().bodyMedium.lineHeight + ctx.text().bodySmall.lineHeight);
}

// ---------------------------------------------------------------------------------------
// Form controls

TEST(Field, OptionalMarkFollowsTheLabel) {
    Field optional(
        {.label = QStringLiteral("Téléphone"), .optional = true, .child = new TextField});
    EXPECT_EQ(optional.labelText(), QStringLiteral("Téléphone  facultatif"));
    Field plain({.label = QStringLiteral("Nom"), .child = new TextField});
    EXPECT_EQ(plain.labelText(), QStringLiteral("Nom"));
    EXPECT_EQ(plain.helpLabel(), nullptr);
    // The help label exists only while there is help text: setting some creates it, setting an
    // empty string takes it away again, so callers must expect null.
    plain.setHelp(QStringLiteral("Tel qu’écrit sur la pièce."));
    ASSERT_NE(plain.helpLabel(), nullptr);
    plain.setHelp(QString());
    EXPECT_EQ(plain.helpLabel(), nullptr);
}

// A click on the current segment is reported like any other, so onChanged can receive the value
// already held. Here "b" is selected first and still comes before "a" in the list.
TEST(Segmented, TappingTheSelectedSegmentStillReports) {
    QList<QString> seen;
    auto* seg =
        new Segmented<QString>({.options = {{QStringLiteral("a"), QStringLiteral("Tous")},
                                            {QStringLiteral("b"), QStringLiteral("Ouverts")}},
                                .value = QStringLiteral("b"),
                                .onChanged = [&](const QString& v) { seen.append(v); }});
    Window w(900, {seg});
    EXPECT_EQ(seg->selectedIndex(), 1);
    EXPECT_EQ(seg->height(), 38);
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(1).center());
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(0).center());
    EXPECT_EQ(seen, (QList<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    // A value matching no option is accepted and gives index -1, so code using selectedIndex() as
    // a list index has to handle it.
    seg->setValue(QStringLiteral("zzz"));
    EXPECT_EQ(seg->selectedIndex(), -1); // nothing highlighted
}

// Dimming needs both conditions: no onTap and not selected. The chosen row has no onTap either but
// stays fully opaque, since it shows the current choice.
TEST(ChoiceRow, WithoutTapItIsDimmedUnlessSelectedAndDoesNothing) {
    int taps = 0;
    auto* idle = new ChoiceRow({.title = QStringLiteral("Korhogo")});
    auto* chosen = new ChoiceRow({.selected = true, .title = QStringLiteral("Bouaké")});
    auto* live = new ChoiceRow({.title = QStringLiteral("Man"), .onTap = [&] { ++taps; }});
    Window w(900, {idle, chosen, live});
    EXPECT_EQ(idle->contentOpacity(), 0.5);
    EXPECT_EQ(chosen->contentOpacity(), 1.0);
    EXPECT_EQ(live->contentOpacity(), 1.0);
    QTest::mouseClick(idle, Qt::LeftButton);
    QTest::mouseClick(live, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(chosen->titleLabel()->style().color, AppContext(chosen).colors().brandFg);
}

// ---------------------------------------------------------------------------------------
// Paginator and Paged

TEST(Paginator, PageNumbersWithGaps) {
    // Zero stands for a gap. The first page, the last page and the neighbours of the current one
    // are listed without duplicates. Page 5 of 10 keeps 4 to 6 with a gap on both sides; page 4 of
    // 7 keeps 3 to 5, and the single pages 2 and 6 are printed instead of gaps.
    const struct {
        int page, pages;
        QList<int> expected;
    } cases[] = {
        {1, 10, {1, 2, 0, 10}},
        {3, 10, {1, 2, 3, 4, 0, 10}},
        {5, 10, {1, 0, 4, 5, 6, 0, 10}},
        {10, 10, {1, 0, 9, 10}},
        {8, 8, {1, 0, 7, 8}},
        {4, 7, {1, 2, 3, 4, 5, 6, 7}},
        {1, 1, {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paginator::numbers(c.page, c.pages), c.expected) << c.page << "/" << c.pages;
}

// Page 3 at 20 per page starts at 2 × 20 + 1 = 41 and is cut at the total, 57. No results still
// count as one page, so a current page of 1 stays valid, and an exact multiple such as 60 adds no
// empty page.
TEST(Paginator, RangeTextAndPageCount) {
    const QString u = QStringLiteral("passagers");
    EXPECT_EQ(Paginator::rangeText(1, 20, 57, u), QStringLiteral("1–20 sur 57 passagers"));
    EXPECT_EQ(Paginator::rangeText(3, 20, 57, u), QStringLiteral("41–57 sur 57 passagers"));
    EXPECT_EQ(Paginator::rangeText(1, 20, 0, u), QStringLiteral("Aucun résultat"));
    EXPECT_EQ(Paginator::pageCount(0, 20), 1);
    EXPECT_EQ(Paginator::pageCount(57, 20), 3);
    EXPECT_EQ(Paginator::pageCount(60, 20), 3);
}

TEST(Paginator, ButtonsActiveOnlyWhereThereIsSomewhereToGo) {
    QList<int> asked;
    auto* bar = new Paginator({.page = 3,
                               .pageSize = 20,
                               .total = 57,
                               .onPage = [&](int p) { asked.append(p); },
                               .onPageSize = [](int) {},
                               .unit = QStringLiteral("passagers")});
    Window w(900, {bar});
    // Stops the test here if the bar is compact, because that form has no first-page button and
    // the lookups below would return null.
    ASSERT_FALSE(bar->isCompactForm());
    EXPECT_FALSE(bar->navButton(QStringLiteral("Page suivante"))->isEnabled());
    EXPECT_FALSE(bar->navButton(QStringLiteral("Dernière page"))->isEnabled());
    EXPECT_TRUE(bar->navButton(QStringLiteral("Première page"))->isEnabled());
    // The bar only asks for a page; it moves when its owner calls setState. This handler just
    // records, so the bar remains on page 3 throughout.
    QTest::mouseClick(bar->navButton(QStringLiteral("Page précédente")), Qt::LeftButton);
    QTest::mouseClick(bar->navButton(QStringLiteral("Première page")), Qt::LeftButton);
    EXPECT_EQ(asked, (QList<int>{2, 1}));
    const QList<QAbstractButton*> pages = bar->pageButtons();
    ASSERT_EQ(pages.size(), 3);
    for (QAbstractButton* b : pages) // the current page does not react
        QTest::mouseClick(b, Qt::LeftButton);
    // Buttons 1 and 2 add their numbers and 3 stays silent. Had the bar moved by itself to page 1,
    // the additions would have been 2 and 3.
    EXPECT_EQ(asked, (QList<int>{2, 1, 1, 2}));

    // With a total of 0 the only page is both first and last, so there is nowhere to go in either
    // direction.
    bar->setState(1, 20, 0);
    drainEvents();
    for (const QString& label : {QStringLiteral("Première page"), QStringLiteral("Page précédente"),
                                 QStringLiteral("Page suivante"), QStringLiteral("Dernière page")})
        EXPECT_FALSE(bar->navButton(label)->isEnabled()) << label.toStdString();

    // A size that is not offered: the menu shows 10, the range still counts by 25.
    bar->setState(1, 25, 57);
    EXPECT_EQ(bar->sizeMenu()->currentIndex(), 0);
    EXPECT_NE(bar->findChild<RichLabel*>(), nullptr);
}

// The form follows the current width and not the one at creation: the same bar is compact at 500
// and full again after the window grows to 900.
TEST(Paginator, CompactFormBelow720) {
    auto* bar = new Paginator({.page = 2,
                               .pageSize = 20,
                               .total = 57,
                               .onPage = [](int) {},
                               .unit = QStringLiteral("ventes")});
    Window w(500, {bar});
    EXPECT_TRUE(bar->isCompactForm());
    EXPECT_EQ(bar->sizeMenu(), nullptr);
    EXPECT_TRUE(bar->navButton(QStringLiteral("Page précédente"))->isEnabled());
    EXPECT_EQ(bar->navButton(QStringLiteral("Première page")), nullptr);
    w.widget->resize(900, 700);
    drainEvents();
    EXPECT_FALSE(bar->isCompactForm());
}

// Two pages are involved: the stored one, which the user chose, and the shown one, which is
// limited to what the list has. The builder records each slice it is given, so lastSlice tells
// what is on display.
TEST(Paged, SlicesAndKeepsItsPageAcrossNewLists) {
    QList<int> lastSlice;
    auto make = [&](int count) {
        QList<int> items;
        for (int i = 1; i <= count; ++i)
            items.append(i);
        return items;
    };
    auto* paged = new Paged<int>({.items = make(10),
                                  .builder =
                                      [&](const QList<int>& slice) {
                                          lastSlice = slice;
                                          return new QWidget;
                                      },
                                  .unit = QStringLiteral("passagers")});
    Window w(900, {paged});
    EXPECT_EQ(paged->paginator(), nullptr); // 10 items: no bar
    EXPECT_EQ(lastSlice.size(), 10);

    paged->setItems(make(11));
    // Eleven items fit on one page of 20, yet the bar is there with a single page button: its
    // presence depends on the item count, not on having several pages.
    ASSERT_NE(paged->paginator(), nullptr);
    EXPECT_EQ(paged->paginator()->pageButtons().size(), 1);

    paged->setItems(make(57));
    drainEvents();
    QTest::mouseClick(paged->paginator()->navButton(QStringLiteral("Dernière page")),
                      Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(paged->storedPage(), 3);
    // The third page of 20 starts at item 41 and holds the remaining 17.
    EXPECT_EQ(lastSlice.first(), 41);
    EXPECT_EQ(lastSlice.last(), 57);

    // A shorter list shows its last page without forgetting the page chosen.
    paged->setItems(make(15));
    // Only the paginator is limited to page 1; storedPage() stays at 3. Slices are read right
    // after setItems, with no events drained, so it must rebuild before returning.
    EXPECT_EQ(paged->storedPage(), 3);
    EXPECT_EQ(paged->paginator()->page(), 1);
    EXPECT_EQ(lastSlice.size(), 15);

    // A new size always returns to page 1.
    paged->setItems(make(57));
    // The stored page 3 takes effect again as soon as the list is long enough, without another
    // click.
    EXPECT_EQ(lastSlice.first(), 41);
    // Emitting activated stands in for a user picking the entry at index 2.
    Q_EMIT paged->paginator()->sizeMenu()->activated(2); // 50 per page
    drainEvents();
    // Keeping page 3 at 50 per page would point past the 57 items, which fill only two pages;
    // after the reset the slice holds items 1 to 50.
    EXPECT_EQ(paged->storedPage(), 1);
    EXPECT_EQ(paged->pageSize(), 50);
    EXPECT_EQ(lastSlice.size(), 50);
}

} // namespace
