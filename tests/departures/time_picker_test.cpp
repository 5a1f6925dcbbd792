/*
 * Checks a time-of-day picker, first driven directly and then inside the sheet that showTimePicker
 * opens. The direct tests step or type and compare the time held with the text of the two fields.
 * The sheet tests spawn pickInto, which awaits the sheet and writes its answer through a pointer,
 * while the test body runs the event loop, finds the picker under the top route and works it with
 * keys and clicks. A filled result is the sign that the sheet has answered, so it is waited for
 * after a confirming or cancelling step.
 */
#include "core/async.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "core/widgets/time_picker.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace ovra;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

TEST(TimePicker, StepsWrapAroundTheDay) {
    // Hours and minutes wrap separately, with no carry: one minute after 7:59 is 7:00, not 8:00.
    // Steps larger than a turn are reduced, so 25 hours from 12:15 gives 13:15.
    const struct {
        QTime start;
        int hours, minutes;
        QTime end;
    } cases[] = {
        {QTime(23, 30), 1, 0, QTime(0, 30)},   {QTime(0, 10), -1, 0, QTime(23, 10)},
        {QTime(7, 59), 0, 1, QTime(7, 0)},     {QTime(7, 0), 0, -1, QTime(7, 59)},
        {QTime(12, 15), 25, 0, QTime(13, 15)},
    };
    for (const auto& c : cases) {
        TimeOfDayPicker picker(c.start);
        // Both steps run in every case and one of them is zero, so a zero step must leave the time
        // as it was.
        picker.stepHour(c.hours);
        picker.stepMinute(c.minutes);
        EXPECT_EQ(picker.time(), c.end) << c.start.toString().toStdString();
        EXPECT_EQ(picker.hourField()->text(), c.end.toString(u"HH"_s));
        EXPECT_EQ(picker.minuteField()->text(), c.end.toString(u"mm"_s));
    }
}

TEST(TimePicker, TypedDigitsArrowsAndOutOfRangeText) {
    TestWindow window(900);
    auto* picker = new TimeOfDayPicker(QTime(9, 5));
    window.setContent(picker);
    QLineEdit* hour = picker->hourField()->lineEdit();
    QLineEdit* minute = picker->minuteField()->lineEdit();

    // With the old text selected, the first digit replaces it instead of being added to it.
    hour->selectAll();
    QTest::keyClicks(hour, u"18"_s);
    EXPECT_EQ(picker->time(), QTime(18, 5));
    QTest::keyClick(minute, Qt::Key_Down); // 05 → 04
    EXPECT_EQ(picker->time(), QTime(18, 4));

    hour->selectAll();
    QTest::keyClicks(hour, u"27"_s); // "2" is an hour, "27" none: 02 kept, the field marked
    EXPECT_EQ(picker->time(), QTime(2, 4));
    EXPECT_TRUE(picker->hourField()->hasError());
    hour->selectAll();
    QTest::keyClicks(hour, u"x"_s); // letters do not go in
    EXPECT_NE(hour->text(), u"x"_s);
    // Emitted by hand because the test never moves the focus. The text goes from the refused 27
    // back to 02, the last hour accepted, and the mark goes with it.
    Q_EMIT hour->editingFinished(); // leaving the field shows the hour in force
    EXPECT_EQ(hour->text(), u"02"_s);
    EXPECT_FALSE(picker->hourField()->hasError());
}

// The outer optional stays empty until the sheet has answered; the inner one is empty when it was
// cancelled. The coroutine writes through out when it resumes, so the caller's variable must still
// exist then.
QCoro::Task<> pickInto(QWidget* context, QTime initial, std::optional<std::optional<QTime>>* out) {
    *out = co_await showTimePicker(context, initial);
}

TEST(TimePicker, SheetGivesThePickedTimeOrNothing) {
    for (bool confirm : {true, false}) {
        TestWindow window(900);
        std::optional<std::optional<QTime>> result;
        spawn(pickInto(window.widget(), QTime(6, 45), &result));
        drainEvents(5);
        SheetRoute* route = OverlayHost::of(window.widget())->topRoute();
        ASSERT_TRUE(route);
        auto* picker = route->findChild<TimeOfDayPicker*>();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->time(), QTime(6, 45));
        // Stepped in both rounds, so that cancelling is shown to drop a changed time (7:45) and
        // not merely an untouched one.
        picker->stepHour(1);
        click(findButton(route, confirm ? u"OK"_s : u"Annuler"_s));
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, confirm ? std::optional(QTime(7, 45)) : std::nullopt);
    }
}

} // namespace

namespace {

TEST(TimePicker, AnOutOfRangeMinuteIsNotAcceptedByEnterNorOk) {
    TestWindow window(900);
    // Key focus goes to a widget of the active window, and the minute field is focused below.
    window.widget()->activateWindow();
    std::optional<std::optional<QTime>> result;
    spawn(pickInto(window.widget(), QTime(6, 45), &result));
    drainEvents(5);
    SheetRoute* route = OverlayHost::of(window.widget())->topRoute();
    ASSERT_TRUE(route);
    auto* picker = route->findChild<TimeOfDayPicker*>();
    QLineEdit* minute = picker->minuteField()->lineEdit();
    minute->setFocus(Qt::TabFocusReason);
    minute->selectAll();
    // The 7 alone is a minute but 75 is not, so the error appears with the second digit.
    QTest::keyClicks(minute, u"75"_s);
    EXPECT_TRUE(picker->minuteField()->hasError());
    EXPECT_FALSE(picker->isValid());
    // Return would normally confirm the sheet, as it does further down. Here it must neither close
    // it nor rewrite the text, unlike leaving the field in the earlier test.
    QTest::keyClick(minute, Qt::Key_Return);
    drainEvents(5);
    EXPECT_FALSE(result.has_value()) << "Enter took the time while 75 showed in red";
    EXPECT_FALSE(route->isClosed());
    EXPECT_EQ(minute->text(), u"75"_s) << "the marked text stays to be mended";
    QAbstractButton* ok = findButton(route, u"OK"_s);
    EXPECT_FALSE(ok->isEnabled());

    // Correcting the text must enable the same button again, so ok is kept from above rather than
    // looked up anew. The hour was never touched, hence 6:15 at the end.
    minute->selectAll();
    QTest::keyClicks(minute, u"15"_s);
    EXPECT_TRUE(picker->isValid());
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(minute, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::optional(QTime(6, 15)));
}

TEST(TimePicker, TabGoesFromTheHoursToTheMinutes) {
    TestWindow window(900);
    window.widget()->activateWindow();
    std::optional<std::optional<QTime>> result;
    spawn(pickInto(window.widget(), QTime(6, 45), &result));
    SheetRoute* route = nullptr;
    // The assignment inside the condition keeps the route that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return (route = OverlayHost::of(window.widget())->topRoute()); }));
    auto* picker = route->findChild<TimeOfDayPicker*>();
    QLineEdit* hour = picker->hourField()->lineEdit();
    // No focus is set by the test: the opened sheet has to bring it to the hour by itself.
    ASSERT_TRUE(waitUntil([&] { return hour->hasFocus(); }, 2000)) << "typing starts with the hour";
    QTest::keyClick(hour, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), picker->minuteField()->lineEdit());
    // Then out of the picker: the step buttons are for the mouse (the arrows step).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(picker->isAncestorOf(QApplication::focusWidget()));
    dismissSheet(route->content());
}

} // namespace
