// The hold screen reached as its agent does (signed in, through the route table): the item
// sheet taken from the keyboard, and the ticket field that has the keyboard again once a
// registration is over, so the next passenger's ticket is not read into the load field.

#include "core/locations.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "support/app_frame.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QString focusName() {
    QWidget* f = QApplication::focusWidget();
    if (!f)
        return u"nothing"_s;
    for (QWidget* w = f; w; w = w->parentWidget())
        if (!w->objectName().isEmpty())
            return w->objectName();
    return QString::fromLatin1(f->metaObject()->className());
}

TEST(HoldRoute, AfterARegistrationTheTicketFieldHasTheKeyboard) {
    Standin standin({u"--authorize-all-devices"_s});
    AppFrame f(standin);
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    auto* screen = f.open<HoldScreen>(loc::departureHold(u"dep-03"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->registerButton() != nullptr; }, 15000));
    drainEvents(10);
    ASSERT_TRUE(waitUntil([&] { return screen->ticketField()->lineEdit()->hasFocus(); }))
        << "on arrival: " << focusName().toStdString();

    // An owner without ticket, and a line chosen in the item sheet from the keyboard: Enter
    // chooses the focused rate, Enter on the chosen rate adds it.
    QAbstractButton* noTicket = findButton(screen, u"Pas de ticket (fret, expéditeur)"_s);
    ASSERT_NE(noTicket, nullptr);
    click(noTicket);
    TextField* owner = screen->ownerField();
    owner->lineEdit()->setFocus();
    owner->lineEdit()->insert(u"Kouadio Brou"_s);
    QWidget* add = nullptr;
    for (QWidget* w : screen->findChildren<QWidget*>(u"addItem"_s))
        if (w->isVisible())
            add = w;
    ASSERT_NE(add, nullptr);
    click(add);
    OverlayHost* host = OverlayHost::of(f.window.get());
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }));
    QTest::qWait(300);
    auto* form = host->topRoute()->findChild<HoldItemForm*>();
    ASSERT_NE(form, nullptr);
    auto* rate = form->findChild<ChoiceRow*>(u"rate:rt-val"_s);
    ASSERT_NE(rate, nullptr);
    rate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rate, Qt::Key_Return);
    EXPECT_TRUE(rate->isSelected());
    EXPECT_TRUE(screen->lines().isEmpty());
    QTest::keyClick(rate, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->lines().size() == 1; }))
        << "Enter on the chosen rate did not add it";
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() == nullptr; }));

    // Registered, its tag printed: the keyboard is back in the ticket field.
    ASSERT_TRUE(waitUntil([&] { return screen->registerButton()->isEnabled(); }));
    const qsizetype printed = f.printing->directs.size() + f.printing->dialogs.size();
    click(screen->registerButton());
    ASSERT_TRUE(
        waitUntil([&] { return !screen->submitting() && screen->lines().isEmpty(); }, 15000));
    EXPECT_TRUE(waitUntil(
        [&] { return f.printing->directs.size() + f.printing->dialogs.size() > printed; }));
    drainEvents(10);
    EXPECT_TRUE(waitUntil([&] { return screen->ticketField()->lineEdit()->hasFocus(); }, 2000))
        << "the next ticket would go to " << focusName().toStdString();
    EXPECT_FALSE(screen->scanField()->lineEdit()->hasFocus());
}

} // namespace
