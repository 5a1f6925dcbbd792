// The period picker: what taps make of the period, the keyboard alone from the first day to
// the confirmation, the bounds, and the sheet's answer; pictures in each class and theme.

#include "core/async.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ovra;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A fixed date that is also the last day allowed in most tests below, so the results do not depend
// on the day they are run.
const QDate kToday(2026, 3, 18);

QDate day(int d) {
    return QDate(2026, 3, d);
}

// A series of taps and the period they should leave. An empty start or end means that the picker
// should return a null QDate for it.
struct TapCase {
    const char* name;
    QList<int> taps; // days of March 2026
    std::optional<int> start;
    std::optional<int> end;
};

// GoogleTest finds this by the type of its argument and uses it to print the parameter; without
// it, a failure would show the raw bytes of the struct.
void PrintTo(const TapCase& c, std::ostream* os) {
    *os << c.name;
}

class DateRangeTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P(DateRangeTaps, MakeThePeriod) {
    const TapCase& c = GetParam();
    // Picking is allowed from the 2nd to today.
    DateRangePicker picker({.first = day(2), .last = kToday, .today = kToday});
    for (int d : c.taps)
        picker.pick(day(d));
    EXPECT_EQ(picker.start(), c.start ? day(*c.start) : QDate());
    EXPECT_EQ(picker.end(), c.end ? day(*c.end) : QDate());
    // There is a range only when both ends are set; a start alone is not reported as a period.
    EXPECT_EQ(picker.range().has_value(), c.start && c.end);
}

// A day earlier than a lone start replaces it, so 9 then 5 leaves only the 5th. After a complete
// period the next tap begins a new one, so 5, 9, 12 leaves only the 12th. Bounds are checked
// before either rule: with the 5th picked, the 1st is ignored and does not become the new start.
INSTANTIATE_TEST_SUITE_P(
    Picker, DateRangeTaps,
    ::testing::Values(TapCase{"firstThenLater", {5, 9}, 5, 9},
                      TapCase{"sameDayTwice", {5, 5}, 5, 5},
                      TapCase{"earlierDayStartsAgain", {9, 5}, 5, std::nullopt},
                      TapCase{"thirdTapStartsANewPeriod", {5, 9, 12}, 12, std::nullopt},
                      TapCase{"dayAfterTheLastIsIgnored", {19}, std::nullopt, std::nullopt},
                      TapCase{"dayBeforeTheFirstIsIgnored", {5, 1}, 5, std::nullopt}),
    [](const ::testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

TEST(DateRangePicker, SaysWhatIsPickedAndWhatComesNext) {
    DateRangePicker picker({.first = day(2), .last = kToday, .today = kToday});
    EXPECT_EQ(picker.monthLabel()->text(), u"Mars 2026"_s);
    EXPECT_EQ(picker.summaryLabel()->text(), u"Choisissez le premier jour."_s);
    picker.pick(day(5));
    EXPECT_EQ(picker.summaryLabel()->text(), u"Du 5 mars · choisissez le dernier jour."_s);
    picker.pick(day(9));
    EXPECT_EQ(picker.summaryLabel()->text(), u"Du 5 mars au 9 mars"_s);
    // The period from the 5th to the 9th is complete, so the first of these picks starts again on
    // the 12th and the second closes it on the same day. A single day has its own wording.
    picker.pick(day(12));
    picker.pick(day(12));
    EXPECT_EQ(picker.summaryLabel()->text(), u"Le 12 mars"_s);
}

TEST(DateRangePicker, MonthsStayWithinTheBounds) {
    DateRangePicker picker(
        {.initial = DateRange{day(10), day(12)}, .first = QDate(2026, 1, 20), .last = kToday});
    // The picker opens on the month of the initial period, and shownMonth() gives the first day of
    // that month.
    EXPECT_EQ(picker.shownMonth(), day(1));
    EXPECT_FALSE(picker.nextButton()->isEnabled()) << "nothing after today's month";
    // Two steps go from March to January, the month of the first allowed day. That day is the
    // 20th, so January is still shown although most of it cannot be picked.
    click(picker.previousButton());
    click(picker.previousButton());
    EXPECT_EQ(picker.shownMonth(), QDate(2026, 1, 1));
    EXPECT_FALSE(picker.previousButton()->isEnabled());
    // The keyboard does not leave the bounds either.
    picker.moveFocus(QDate(2025, 12, 24));
    EXPECT_EQ(picker.focusDay(), QDate(2026, 1, 20));
    EXPECT_EQ(picker.shownMonth(), QDate(2026, 1, 1));
}

// A plain coroutine that takes the options by value, so they live in its frame while the sheet is
// open. The target of out must outlive the sheet, because it is written only when the sheet
// closes.
QCoro::Task<> pickInto(QWidget* context, DateRangeSheet options,
                       std::optional<std::optional<DateRange>>* out) {
    *out = co_await showDateRangePicker(context, std::move(options));
}

// The outer optional tells whether the sheet has answered, and the inner one holds the period or
// nothing for a cancel. The picker belongs to the open sheet and must not be used after it has
// closed.
struct Opened {
    std::optional<std::optional<DateRange>> result;
    DateRangePicker* picker = nullptr;
};

// Opens the sheet and fills in the picker, leaving the coroutine waiting for the answer. It
// returns void because the ASSERT macros need that.
void open(TestWindow& window, Opened& o, std::optional<DateRange> initial) {
    spawn(pickInto(window.widget(),
                   {.helpText = u"Période"_s,
                    .initial = initial,
                    .first = kToday.addDays(-365),
                    .last = kToday,
                    .today = kToday},
                   &o.result));
    drainEvents(5);
    SheetRoute* route = OverlayHost::of(window.widget())->topRoute();
    ASSERT_TRUE(route);
    // The picker's rectangles are used for clicks and pictures afterwards, so the sheet should
    // have come to rest first.
    QTest::qWait(300); // the entrance
    o.picker = route->findChild<DateRangePicker*>();
    ASSERT_TRUE(o.picker);
}

TEST(DateRangeSheet, KeyboardAlonePicksAndConfirmsAPeriod) {
    TestWindow window(900);
    Opened o;
    open(window, o, DateRange{day(10), day(10)});
    QWidget* view = o.picker->monthView();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); })) << "the calendar takes the keys";
    EXPECT_EQ(o.picker->focusDay(), day(10));
    // From the 10th, a week up is the 3rd and a day right is the 4th. The initial period was
    // complete, so Return there starts a new one. A week down is the 11th, End goes to the Sunday
    // of that week, and Return sets the 15th as the last day.
    QTest::keyClick(view, Qt::Key_Up);    // 3rd
    QTest::keyClick(view, Qt::Key_Right); // 4th
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Down); // 11th
    QTest::keyClick(view, Qt::Key_End);  // Sunday the 15th
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(o.picker->range(), (DateRange{day(4), day(15)}));
    EXPECT_FALSE(o.result.has_value()) << "picking the last day does not close the sheet";
    // The period is complete and the focus is still on its last day, so this Return confirms it.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return o.result.has_value(); }));
    EXPECT_EQ(*o.result, (DateRange{day(4), day(15)}));
}

TEST(DateRangeSheet, EscapeAndCancelGiveNothing) {
    for (bool escape : {true, false}) {
        TestWindow window(900);
        Opened o;
        open(window, o, std::nullopt);
        // A whole valid period is picked before leaving, so an empty answer shows that it was
        // dropped and not merely that there was nothing to give.
        o.picker->pick(day(3));
        o.picker->pick(day(6));
        if (escape)
            QTest::keyClick(o.picker->monthView(), Qt::Key_Escape);
        else
            click(findButton(window.widget(), u"Annuler"_s));
        ASSERT_TRUE(waitUntil([&] { return o.result.has_value(); }));
        // The outer optional is set, which means answered, and the inner one is empty, which means
        // no period.
        EXPECT_EQ(*o.result, std::nullopt);
    }
}

TEST(DateRangeSheet, TappedDaysAndOk) {
    TestWindow window(900);
    Opened o;
    open(window, o, std::nullopt);
    QAbstractButton* ok = findButton(window.widget(), u"OK"_s);
    ASSERT_TRUE(ok);
    QWidget* view = o.picker->monthView();
    QTest::mouseClick(view, Qt::LeftButton, {}, o.picker->dayRect(day(16)).center());
    EXPECT_FALSE(ok->isEnabled()) << "one end only";
    // A day after today cannot be picked.
    QTest::mouseClick(view, Qt::LeftButton, {}, o.picker->dayRect(day(20)).center());
    // Had the 20th been taken as the last day, the period would be complete and the button
    // enabled. The start on the 16th is kept, so the 17th can still close the period.
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(view, Qt::LeftButton, {}, o.picker->dayRect(day(17)).center());
    ASSERT_TRUE(ok->isEnabled());
    click(ok);
    ASSERT_TRUE(waitUntil([&] { return o.result.has_value(); }));
    EXPECT_EQ(*o.result, (DateRange{day(16), day(17)}));
}

// Takes one picture for each theme and width, six in all, with names such as
// date-range-picker-dark-medium.png. The theme is set before each window is created, and the
// earlier one is restored at the end.
TEST(DateRangeSheet, Pictures) {
    const Brightness before = ThemeController::instance().brightness();
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        for (auto [name, width] :
             {std::pair{"compact", 360}, std::pair{"medium", 720}, std::pair{"expanded", 1280}}) {
            TestWindow window(width, 760);
            Opened o;
            open(window, o, DateRange{day(9), day(13)});
            // Giving the reason as Tab tells the view that the focus came from the keyboard, which
            // widgets may draw differently from a click.
            o.picker->monthView()->setFocus(Qt::TabFocusReason);
            window.shoot(u"date-range-picker-%1-%2.png"_s.arg(
                b == Brightness::dark ? u"dark"_s : u"light"_s, QString::fromLatin1(name)));
            // The coroutine still holds a pointer to this pass's result, so the sheet is closed
            // and its answer awaited before that variable goes out of scope.
            dismissSheet(o.picker);
            ASSERT_TRUE(waitUntil([&] { return o.result.has_value(); }));
        }
    }
    ThemeController::instance().setBrightness(before);
}

} // namespace
