// The day picker between two bounds: keys and taps move the day inside them only, and its
// sheet gives the day chosen or nothing.

#include "core/async.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace ovra::ui;
using ovra::test::drainEvents;
using ovra::test::waitUntil;

namespace {

// Both bounds fall inside a month, so December 2025 and December 2026 each have days on either
// side of a bound. Days and whole months can then be tested against the limits separately.
const QDate kFirst(2025, 12, 20);
const QDate kLast(2026, 12, 16);

// One key press: the day selected before it, the key, and the day expected after it. The name
// becomes part of the test's name, so it has to be unique and made only of letters, digits or
// underscores.
struct Key {
    const char* name;
    QDate from;
    Qt::Key key;
    QDate to;
};

std::string nameOf(const testing::TestParamInfo<Key>& info) {
    return info.param.name;
}

class DatePickerKeys : public testing::TestWithParam<Key> {};

TEST_P(DatePickerKeys, MoveTheDayWithinTheBounds) {
    const Key& k = GetParam();
    DatePicker picker(k.from, kFirst, kLast);
    picker.resize(360, 400);
    picker.show();
    QTest::keyClick(&picker, k.key);
    EXPECT_EQ(picker.date(), k.to);
    // month() is compared with the first day of the month of the expected date, so a move across a
    // month's end must also turn the page.
    EXPECT_EQ(picker.month(), QDate(k.to.year(), k.to.month(), 1)) << "its month is shown";
}

// A month back from 31 March lands on 28 February, the last day that month has. Moves past a bound
// stop on it instead of being refused: 13 December plus a week would be the 20th and gives the
// 16th, and 30 December 2025 less a month would be in November and gives 20 December.
INSTANTIATE_TEST_SUITE_P(
    Widgets, DatePickerKeys,
    testing::Values(Key{"LeftADay", QDate(2026, 6, 10), Qt::Key_Left, QDate(2026, 6, 9)},
                    Key{"RightIntoTheNextMonth", QDate(2026, 6, 30), Qt::Key_Right,
                        QDate(2026, 7, 1)},
                    Key{"UpAWeek", QDate(2026, 6, 10), Qt::Key_Up, QDate(2026, 6, 3)},
                    Key{"DownAWeek", QDate(2026, 6, 10), Qt::Key_Down, QDate(2026, 6, 17)},
                    Key{"PageUpAMonth", QDate(2026, 3, 31), Qt::Key_PageUp, QDate(2026, 2, 28)},
                    Key{"RightStopsAtTheLastDay", kLast, Qt::Key_Right, kLast},
                    Key{"DownStopsAtTheLastDay", kLast.addDays(-3), Qt::Key_Down, kLast},
                    Key{"LeftStopsAtTheFirstDay", kFirst, Qt::Key_Left, kFirst},
                    Key{"PageUpStopsAtTheFirstDay", kFirst.addDays(10), Qt::Key_PageUp, kFirst}),
    nameOf);

TEST(DatePicker, StartsInsideItsBoundsAndTapsOnlyAcceptDaysInThem) {
    // A starting day outside the bounds is moved to the nearest one, so the picker does not open
    // on a day that it would refuse.
    EXPECT_EQ(DatePicker(kLast.addDays(40), kFirst, kLast).date(), kLast);
    EXPECT_EQ(DatePicker(kFirst.addDays(-1), kFirst, kLast).date(), kFirst);

    DatePicker picker(QDate(2026, 12, 10), kFirst, kLast);
    picker.resize(360, 400);
    picker.show();
    drainEvents();
    EXPECT_FALSE(picker.canStep(1)) << "no month after the last day's";
    EXPECT_TRUE(picker.canStep(-1));
    EXPECT_FALSE(picker.nextButton()->isEnabled());
    int picks = 0;
    QObject::connect(&picker, &DatePicker::picked, [&](QDate) { ++picks; });
    // A day after the last one is drawn but cannot be taken.
    const QRect after = picker.dayRect(QDate(2026, 12, 17));
    // Checked first, because a click at the centre of an empty rectangle would miss the day and
    // the test would pass without proving anything.
    ASSERT_FALSE(after.isEmpty());
    QTest::mouseClick(&picker, Qt::LeftButton, {}, after.center());
    EXPECT_EQ(picker.date(), QDate(2026, 12, 10));
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.dayRect(QDate(2026, 12, 3)).center());
    EXPECT_EQ(picker.date(), QDate(2026, 12, 3));
    EXPECT_EQ(picks, 0) << "one tap selects";
    // The day is already selected, and the whole double click emits picked just once.
    QTest::mouseDClick(&picker, Qt::LeftButton, {}, picker.dayRect(QDate(2026, 12, 3)).center());
    EXPECT_EQ(picks, 1) << "a second tap picks";
}

TEST(DatePicker, ItsSheetGivesTheDayOnEnterAndNothingOnEscape) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new QWidget;
    layout->addWidget(page);
    window.resize(900, 700);
    window.show();
    drainEvents();
    // Each pass moves from the 10th to the 9th before closing the sheet. Enter then gives the 9th,
    // while Escape gives nothing although the selection had moved.
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_Return, std::optional(QDate(2026, 12, 9))},
          std::pair{Qt::Key_Escape, std::optional<QDate>()}}) {
        // Kept apart from the answer, because an empty answer is a valid outcome and cannot show
        // that the sheet has closed.
        bool done = false;
        std::optional<QDate> answer;
        // The pointers are passed as parameters and not captured, since parameters are copied into
        // the coroutine's frame while captures would stay in the lambda. What they point to is
        // local to this pass, so the pass has to wait for done.
        const auto ask = [](QWidget* page, bool* done,
                            std::optional<QDate>* answer) -> QCoro::Task<> {
            *answer = co_await showDatePicker(page, QDate(2026, 12, 10), kFirst, kLast);
            *done = true;
        };
        ovra::spawn(ask(page, &done, &answer));
        OverlayHost* host = OverlayHost::of(&window, false);
        ASSERT_TRUE(waitUntil([&] { return host && host->topRoute(); }));
        auto* picker = host->topRoute()->findChild<DatePicker*>();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(waitUntil([&] { return picker->hasFocus(); })) << "the days take the keys";
        QTest::keyClick(picker, Qt::Key_Left);
        // Goes to the widget that has the focus, as a real key would, so the sheet may handle it
        // instead of the picker.
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(answer, expected);
        // Both passes use the same window. The old route has to be gone before the next pass, or
        // topRoute() could return the sheet that is closing.
        waitUntil([&] { return !host->topRoute(); }, 1000);
    }
}

} // namespace
