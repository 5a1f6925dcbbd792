// The hold page from the keyboard alone: an owner without ticket, a line through the item
// sheet, the method and the register button, then the hold's scan field.

#include "features/hold/hold_item_sheet.h"
#include "hold/hold_screen_fixture.h"

#include <QApplication>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QWidget* focused() {
    return QApplication::focusWidget();
}

// The focus sits on `w` or inside it.
bool focusOn(const QWidget* w) {
    return w && focused() && (focused() == w || w->isAncestorOf(focused()));
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), Qt::Key(key), modifiers);
    drainEvents(3);
}

TEST_F(HoldScreenTest, AnOwnerWithoutTicketAndALineAreRegisteredFromTheKeyboardAlone) {
    signIn();
    HoldScreen* screen = show(u"dep-03"_s);
    ASSERT_TRUE(waitUntil([&] { return focusOn(screen->ticketField()); }, 2000));
    // Enter on a blank ticket field sends nothing.
    qint64 since = lastRequest();
    press(Qt::Key_Return);
    EXPECT_TRUE(calls(u"POST"_s, u"/passenger"_s, since).isEmpty());

    // Tab: the search button at the end of the field, then "Pas de ticket".
    press(Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), u"lookup"_s);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), u"noTicket"_s);
    press(Qt::Key_Space);
    ASSERT_TRUE(screen->noTicket());
    ASSERT_TRUE(waitUntil([&] { return focusOn(screen->ownerField()); }));
    QTest::keyClicks(focused(), u"Kouadio Brou"_s);
    press(Qt::Key_Return);
    ASSERT_TRUE(focusOn(screen->phoneField()));
    QTest::keyClicks(focused(), u"0707998877"_s);
    // Enter: the first line's sheet, its kind first.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
    QTest::qWait(350);
    auto* form = topSheet()->findChild<HoldItemForm*>();
    ASSERT_TRUE(waitUntil([&] { return focusOn(form->kindControl()); }));
    press(Qt::Key_Right); // onto Fret, then chosen
    press(Qt::Key_Space);
    EXPECT_TRUE(form->freight());
    press(Qt::Key_Left); // back to Bagage
    press(Qt::Key_Return);
    EXPECT_FALSE(form->freight());
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn(form->rateRows().first())) << focused()->objectName().toStdString();
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn(form->rateRows()[1]));
    press(Qt::Key_Space); // the second rate
    EXPECT_EQ(form->rate()->id, form->rateRows()[1]->objectName().mid(5));
    // Escape leaves the sheet without a line.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));
    EXPECT_TRUE(screen->lines().isEmpty());

    // Again, to the end: Tab past the rates, the quantity and the photo to the button.
    if (!focusOn(screen->phoneField()))
        screen->phoneField()->lineEdit()->setFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
    QTest::qWait(350);
    form = topSheet()->findChild<HoldItemForm*>();
    ASSERT_TRUE(waitUntil([&] { return focusOn(form->kindControl()); }));
    press(Qt::Key_Tab);
    press(Qt::Key_Return); // the first rate, chosen with Enter
    ASSERT_TRUE(form->rate());
    for (int i = 0; i < 20 && !focusOn(form->doneButton()); ++i)
        press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn(form->doneButton()));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return screen->lines().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));

    // The method, then the register button.
    screen->phoneField()->lineEdit()->setFocus();
    for (int i = 0; i < 20 && focused()->objectName() != u"method"_s; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focused()->objectName(), u"method"_s);
    press(Qt::Key_Right);
    press(Qt::Key_Space);
    EXPECT_EQ(screen->method(), PayMethod::wave);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), screen->registerButton());
    since = lastRequest();
    press(Qt::Key_Space);
    ASSERT_TRUE(waitToast(u"1 bagage(s) enregistré(s)"_s));
    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(bodyOf(batches[0])[u"method"_s].toString(), u"WAVE"_s);
    EXPECT_EQ(bodyOf(batches[0])[u"ownerPhone"_s].toString(), u"0707998877"_s);
    // Then the hold: its scan field comes after the lines.
    for (int i = 0; i < 20 && !focusOn(screen->scanField()); ++i)
        press(Qt::Key_Tab);
    EXPECT_TRUE(focusOn(screen->scanField()));
}

} // namespace
