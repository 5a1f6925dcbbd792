/*
 * Tests the form that ends the control of a departure, from the button on the boarding screen to
 * the headcount and note that are posted. openSheet takes the user's way to the form, and the
 * tests then step the headcount and compare with the counts read from the repo beforehand. The gap
 * is the headcount less the boarded count; while it is not zero, the form shows a sentence and a
 * note field and holds back the submit until the note is long enough. A success closes the sheet,
 * a failure leaves it open with its values.
 */
#include "control_fixture.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/control/validate_control_sheet.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Plain pointers to widgets that live in the window, for use while it stands. The form is null
// when the sheet did not open, so callers assert it first.
struct SheetAt {
    BoardingScreen* screen;
    ValidateControlForm* form;
};

SheetAt openSheet(Office& office, TestWindow& window) {
    BoardingScreen* screen = openBoarding(office, window, kOpen);
    EXPECT_TRUE(screen->validateButton());
    click(screen->validateButton());
    ValidateControlForm* form = nullptr;
    // The sheet and its form are looked up again on every try, since the sheet may be there before
    // the form is.
    EXPECT_TRUE(waitUntil([&] {
        return window.topSheet() &&
               (form = window.topSheet()->findChild<ValidateControlForm*>()) != nullptr;
    }));
    drainEvents();
    return {screen, form};
}

TEST(ValidateControl, WithoutGapSendsTheHeadcountAloneAndLeavesForTheDeparture) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    TestWindow window(1280);
    auto [screen, form] = openSheet(office, window);
    ASSERT_TRUE(form);
    EXPECT_TRUE(showsText(window.topSheet(), u"Valider le "_s + b.departure.title()));
    EXPECT_EQ(form->headcount(), b.counts.boarded);
    EXPECT_EQ(form->gapLabel()->text(), u"Aucun"_s);
    EXPECT_FALSE(form->noteField()->isVisible());
    EXPECT_FALSE(form->sentenceLabel()->isVisible());
    EXPECT_TRUE(form->submitButton()->isEnabled());
    office.mark();
    click(form->submitButton());
    ASSERT_TRUE(waitUntil([&] { return office.navigator->last() == u"/departures/dep-03"_s; }));
    const QList<QJsonObject> sent = bodiesTo(office, u"/control"_s);
    ASSERT_EQ(sent.size(), 1);
    // With no gap and no note the body has no note key at all, not an empty one.
    EXPECT_EQ(sent[0], (QJsonObject{{u"headcount"_s, b.counts.boarded}}));
    ASSERT_TRUE(window.toast());
    QString expected =
        b.departure.title() + u" parti · "_s + QString::number(b.counts.boarded) + u" à bord"_s;
    // With 40 sold and 38 boarded the message would end in "2 absent(s)"; when everyone is aboard
    // that part is left out.
    if (b.counts.sold - b.counts.boarded >= 1)
        expected += u" · "_s + QString::number(b.counts.sold - b.counts.boarded) + u" absent(s)"_s;
    EXPECT_EQ(window.toast()->message(), expected);
    EXPECT_FALSE(window.topSheet());
}

TEST(ValidateControl, AGapNeedsItsNoteAndSendsIt) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    TestWindow window(900);
    auto [screen, form] = openSheet(office, window);
    ASSERT_TRUE(form);
    click(form->plusButton());
    EXPECT_EQ(form->headcount(), b.counts.boarded + 1);
    EXPECT_EQ(form->gapLabel()->text(), u"+1"_s);
    EXPECT_EQ(form->sentenceLabel()->text(), u"1 personne(s) à bord sans ticket scanné."_s);
    EXPECT_TRUE(form->noteField()->isVisible());
    EXPECT_FALSE(form->submitButton()->isEnabled());
    window.shoot(u"control-validate-gap.png"_s);
    form->noteEdit()->setFocus();
    QTest::keyClicks(form->noteEdit(), u"  ab  "_s);
    EXPECT_FALSE(form->submitButton()->isEnabled()); // two characters besides the spaces
    // The note is measured without its outer spaces. "  ab  " counts as 2 and is too short; with
    // the c it becomes "ab  c", where the inner spaces stay, and that is enough.
    QTest::keyClicks(form->noteEdit(), u"c"_s);
    ASSERT_TRUE(form->submitButton()->isEnabled());
    office.mark();
    click(form->submitButton());
    ASSERT_TRUE(waitUntil([&] { return !window.topSheet(); }));
    const QList<QJsonObject> sent = bodiesTo(office, u"/control"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
              (QJsonObject{{u"headcount"_s, b.counts.boarded + 1}, {u"note"_s, u"ab  c"_s}}));
}

TEST(ValidateControl, ANoteKeptAfterTheGapCloses) {
    Office office(kController, kControllerPin);
    const Boarding b = boardingOf(office, kOpen);
    TestWindow window(900);
    auto [screen, form] = openSheet(office, window);
    ASSERT_TRUE(form);
    click(form->minusButton());
    click(form->minusButton());
    EXPECT_EQ(form->gapLabel()->text(), u"-2"_s);
    // The sentence gives the gap without its sign, and its wording changes with the direction.
    EXPECT_EQ(form->sentenceLabel()->text(), u"2 ticket(s) scanné(s) mais personne à la place."_s);
    form->noteEdit()->setFocus();
    QTest::keyClicks(form->noteEdit(), u" Deux descendus "_s);
    EXPECT_TRUE(form->submitButton()->isEnabled());
    // Two steps up bring the gap from -2 back to 0. The note field hides, but its text is kept and
    // still goes out with the headcount, trimmed.
    click(form->plusButton());
    click(form->plusButton());
    EXPECT_FALSE(form->noteField()->isVisible());
    office.mark();
    click(form->submitButton());
    ASSERT_TRUE(waitUntil([&] { return !window.topSheet(); }));
    const QList<QJsonObject> sent = bodiesTo(office, u"/control"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
              (QJsonObject{{u"headcount"_s, b.counts.boarded}, {u"note"_s, u"Deux descendus"_s}}));
}

TEST(ValidateControl, HeadcountStaysWithinZeroAndTwoHundred) {
    Boarding b;
    b.departure.id = u"dep-x"_s;
    // One below the limit: the first click gives 200 and the next two change nothing.
    b.counts.boarded = 199;
    b.counts.sold = 199;
    Office office;
    TestWindow window(900);
    auto* form = new ValidateControlForm(office.scope, b);
    window.setContent(form);
    window.setContent(form->footer()); // below the form, as its sheet places it
    click(form->plusButton());
    click(form->plusButton());
    click(form->plusButton());
    EXPECT_EQ(form->headcount(), 200);
    b.counts.boarded = 1;
    auto* low = new ValidateControlForm(office.scope, b);
    window.setContent(low);
    window.setContent(low->footer());
    EXPECT_TRUE(low->minusButton()->isEnabled());
    click(low->minusButton());
    EXPECT_EQ(low->headcount(), 0);
    EXPECT_FALSE(low->minusButton()->isEnabled());
    // Calls step directly, because the disabled button takes no clicks. This shows that the limit
    // holds in step itself and not just in the button.
    low->step(-1);
    EXPECT_EQ(low->headcount(), 0);
}

TEST(ValidateControl, AFailureKeepsTheSheetWithItsValues) {
    // Declared before the office that points to it, so it is destroyed after it.
    Standin server({u"--authorize-all-devices"_s});
    Office office({.matricule = kController, .pin = kControllerPin, .server = &server});
    TestWindow window(900);
    auto [screen, form] = openSheet(office, window);
    ASSERT_TRUE(form);
    click(form->plusButton());
    form->noteEdit()->setFocus();
    QTest::keyClicks(form->noteEdit(), u"abc"_s);
    ASSERT_TRUE(form->submitButton()->isEnabled());
    // Stopped after the sheet is open and filled in, so that the submit is the call that fails.
    server.stop();
    click(form->submitButton());
    ASSERT_TRUE(waitUntil([&] { return window.toast() && window.toast()->isError(); }, 15000));
    ASSERT_TRUE(window.topSheet());
    EXPECT_EQ(form->noteEdit()->toPlainText(), u"abc"_s);
    // The submit is enabled again after the error, so the same headcount and note can be sent once
    // more without retyping.
    EXPECT_TRUE(form->submitButton()->isEnabled());
    // The app must not leave for the departure page when the control was not recorded.
    EXPECT_TRUE(office.navigator->locations.isEmpty());
}

} // namespace
