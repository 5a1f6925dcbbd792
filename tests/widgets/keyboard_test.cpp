// The kit's choices from the keyboard alone: rows, segments and table rows reached by Tab and
// taken with the keys, and the calendar day picker.

#include "core/async.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace ovra;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Sends synthetic key events to kit widgets and checks where focus, cursor and selection end up.
// The callbacks write into local counters and lists, which are the record of what was tapped or
// chosen. Moving and choosing are checked apart, so a move that also chose something would show up
// in that record. The date picker is tested as a bare widget and then through its sheet, where a
// coroutine stores the answer and the test polls for it. Column frames the last test, which starts
// from a field's inner editor.
TEST(KeyboardChoices, TabReachesTappableRowsAndSpaceOrEnterTapsThem) {
    TestWindow window(600);
    int taps = 0;
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    auto* first = new ChoiceRow({.title = u"Bouaké"_s, .onTap = [&] { ++taps; }});
    auto* inert = new ChoiceRow({.title = u"Man"_s});
    // Adds 10 where the first row adds 1, so the total tells which row was tapped: 1 after Space,
    // then 11. A second tap on the first row would give 2.
    auto* second = new ChoiceRow({.title = u"Korhogo"_s, .onTap = [&] { taps += 10; }});
    col->addWidget(first);
    col->addWidget(inert);
    col->addWidget(second);
    window.setContent(box);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_EQ(taps, 1);
    QTest::keyClick(window.widget(), Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus()) << "a row without tap is skipped";
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(taps, 11);
    // This is what makes Tab skip the row: Qt leaves widgets with NoFocus out of the Tab chain.
    EXPECT_EQ(inert->focusPolicy(), Qt::NoFocus);
}

TEST(KeyboardChoices, ArrowsMoveBetweenSegmentsAndSpaceOrEnterChooses) {
    TestWindow window(600);
    QList<int> chosen;
    auto* seg = new Segmented<int>({.options = {{1, u"Un"_s}, {2, u"Deux"_s}, {3, u"Trois"_s}},
                                    .value = 1,
                                    .onChanged = [&](const int& v) { chosen.append(v); }});
    // The test selects the tapped segment itself. This signal carries an index from 0 to 2, while
    // onChanged carries the option's value from 1 to 3, so the last choice is value 1 at index 0.
    QObject::connect(seg, &SegmentedBase::tapped, seg, [seg](int i) { seg->setSelectedIndex(i); });
    window.setContent(seg);
    seg->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(seg->focusIndex(), 0) << "the keys start on the chosen segment";
    QTest::keyClick(seg, Qt::Key_Right);
    QTest::keyClick(seg, Qt::Key_Right);
    QTest::keyClick(seg, Qt::Key_Right); // already at the end
    EXPECT_EQ(seg->focusIndex(), 2);
    EXPECT_TRUE(chosen.isEmpty()) << "moving chooses nothing";
    // Space takes index 2 (value 3), Return takes index 1 (value 2), and the keypad's Enter takes
    // index 0 (value 1) after a Left that had nowhere to go.
    QTest::keyClick(seg, Qt::Key_Space);
    QTest::keyClick(seg, Qt::Key_Left);
    QTest::keyClick(seg, Qt::Key_Return);
    QTest::keyClick(seg, Qt::Key_Left);
    QTest::keyClick(seg, Qt::Key_Left); // already at the start
    QTest::keyClick(seg, Qt::Key_Enter);
    EXPECT_EQ(chosen, (QList<int>{3, 2, 1}));
    EXPECT_EQ(seg->selectedIndex(), 0);
}

TEST(KeyboardChoices, UpDownAndEnterOpenATableRow) {
    TestWindow window(800);
    QStringList opened;
    QList<TRow> rows;
    // Each callback copies its code, since the loop variable is gone by the time a key opens the
    // row; the list is shared by reference.
    for (const QString& code : {u"CL-AAAAA1"_s, u"CL-AAAAA2"_s, u"CL-AAAAA3"_s})
        rows.append({.cells = {CellText{code}}, .onTap = [&opened, code] { opened.append(code); }});
    rows[1].onTap = {}; // a row that opens nothing is stepped over
    auto* grid = new DataGrid({.columns = {Col{u"Code"_s}}, .rows = rows});
    window.setContent(grid);
    EXPECT_EQ(grid->focusPolicy(), Qt::TabFocus);
    grid->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(grid->currentRow(), 0);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentRow(), 2);
    // The keypad's Enter opens row 2. Up then steps over row 1 again, back to row 0, which Space
    // opens, hence the third code before the first.
    QTest::keyClick(grid, Qt::Key_Enter);
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(opened, (QStringList{u"CL-AAAAA3"_s, u"CL-AAAAA1"_s}));
    // The new row has no onTap, so the grid must leave the Tab chain: the focus policy follows the
    // current rows, not those it was built with.
    grid->setRows({{.cells = {CellText{u"x"_s}}}});
    EXPECT_EQ(grid->focusPolicy(), Qt::NoFocus);
}

TEST(DatePicker, KeysMoveInsideTheRangeOnly) {
    const QDate today(2026, 12, 14);
    // The arguments are the initial day, then the first and last days allowed. Thirty days after
    // 14 December is 13 January, so the range touches just two months.
    DatePicker picker(today.addDays(-3), today, today.addDays(30));
    EXPECT_EQ(picker.date(), today) << "an initial day before the range starts at its first";
    EXPECT_EQ(picker.monthTitle(), u"décembre 2026"_s);
    EXPECT_FALSE(picker.previousButton()->isEnabled());
    QTest::keyClick(&picker, Qt::Key_Left);
    EXPECT_EQ(picker.date(), today);
    // Down adds a week and Right a day: 14 + 7 + 1 = 22.
    QTest::keyClick(&picker, Qt::Key_Down);
    QTest::keyClick(&picker, Qt::Key_Right);
    EXPECT_EQ(picker.date(), QDate(2026, 12, 22));
    // A month after 22 December would be 22 January, nine days past the end of the range.
    QTest::keyClick(&picker, Qt::Key_PageDown);
    EXPECT_EQ(picker.date(), QDate(2027, 1, 13)) << "a month ahead, held at the last day";
    EXPECT_EQ(picker.monthTitle(), u"janvier 2027"_s);
    EXPECT_FALSE(picker.nextButton()->isEnabled());
    picker.setDate(QDate(2027, 1, 14));
    EXPECT_EQ(picker.date(), QDate(2027, 1, 13)) << "a day past the range is held at its last";
    picker.setDate(QDate(2026, 12, 31));
    EXPECT_EQ(picker.monthTitle(), u"décembre 2026"_s);
}

TEST(DatePicker, SheetAnswersThePickedDayOrNothing) {
    TestWindow window(900);
    const QDate today = QDate::currentDate();
    // The outer optional says whether the sheet has answered, the inner one holds the day.
    // Cancelling therefore gives a filled outer optional around an empty inner one, which differs
    // from no answer yet.
    std::optional<std::optional<QDate>> answer;
    // The closure is kept in a named local because the coroutine reads its captures through it
    // after each suspension; a temporary lambda would be destroyed too early.
    auto ask = [&]() -> QCoro::Task<> {
        answer = co_await showDatePicker(window.widget(), today, today, today.addDays(30),
                                         u"Envoyer à partir du"_s);
    };
    spawn(ask());
    ASSERT_TRUE(waitUntil([&] { return window.topSheet() != nullptr; }));
    QTest::qWait(300);
    auto* picker = window.topSheet()->findChild<DatePicker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(showsText(window.topSheet(), u"Envoyer à partir du"_s));
    window.shoot(u"date-picker.png"_s);
    // The test never sets this focus: the sheet has to give it to the picker by itself.
    ASSERT_TRUE(waitUntil([&] { return picker->hasFocus(); }));
    QTest::keyClick(picker, Qt::Key_Right);
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, today.addDays(1));

    // Without this reset the wait after the second sheet would end at once on the first answer.
    answer.reset();
    spawn(ask());
    ASSERT_TRUE(waitUntil([&] { return window.topSheet() != nullptr; }));
    QTest::qWait(300);
    click(findButton(window.topSheet(), u"Annuler"_s));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

// Stacks the given widgets in an activated window. The layout makes them children of the box, so
// the caller's raw pointers are not theirs to delete.
struct Column {
    explicit Column(const QList<QWidget*>& widgets)
        : window(400, 500) {
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        for (QWidget* w : widgets)
            col->addWidget(w);
        window.setContent(box);
        // A widget only reports keyboard focus while its window is the active one, so the hasFocus
        // checks depend on this.
        window.widget()->activateWindow();
        drainEvents(5);
    }
    TestWindow window;
};

TEST(KitKeyboard, ARowIsReachedByTabAndTappedWithSpaceOrEnter) {
    int taps = 0;
    auto* field = new TextField(u"Nom"_s);
    auto* row = new ChoiceRow({.title = u"Valise"_s, .onTap = [&] { ++taps; }});
    Column column({field, row});
    field->lineEdit()->setFocus();
    // Window activation can arrive later through the event loop, so focus is polled for instead of
    // being checked once.
    ASSERT_TRUE(waitUntil([&] { return field->lineEdit()->hasFocus(); }));
    // Enter in a field is the field's, even with a tappable row around.
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(taps, 0);
    QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus());
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(taps, 2);
    // Neither another key nor Space with Ctrl held may tap the row, so the count stays at 2.
    QTest::keyClick(row, Qt::Key_A);
    QTest::keyClick(row, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(taps, 2);
}

} // namespace
