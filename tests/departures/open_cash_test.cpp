/*
 * Drives the dialog that opens a cash drawer, from the amount typed to the answer it gives. Dialog
 * starts openInto over a window and keeps the route, the form and a result that stays empty until
 * the dialog answers; true means the drawer is open, false that the agent cancelled. Tests act on
 * the field, the presets or the buttons, wait for the result or a toast, then compare the requests
 * recorded since office.mark() and the float the server holds. The window and the office must
 * outlive the Dialog, which refers to both.
 */
#include "core/async.h"
#include "core/format.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/departures/open_cash_dialog.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The dialog opened over a window, and what it finally answers.
struct Dialog {
    // openInto writes its answer through a pointer to result, so a Dialog may not be moved while
    // it runs. The events drained let the route open before it is looked up. Without a route, or
    // with other content in it, form stays null, which is why tests assert it before use.
    Dialog(TestWindow& window, Office& office)
        : window(window) {
        spawn(openInto(window.widget(), &office.scope, &result));
        drainEvents(5);
        route = OverlayHost::of(window.widget())->topRoute();
        if (auto* sheet = route ? qobject_cast<SheetLayout*>(route->content()) : nullptr)
            form = qobject_cast<OpenCashForm*>(sheet->body());
    }
    // The QPointer turns null when the route is destroyed, so a sheet already deleted counts as
    // closed just like one that is closing.
    bool isOpen() const { return route && !route->isClosed(); }
    // Gives the amounts in button order, as plain digits. The list is empty when the amount typed
    // is none of the presets, such as 15000.
    QStringList presetsHighlighted() const {
        QStringList out;
        for (CashPreset* p : form->presetButtons())
            if (p->isHighlighted())
                out.append(QString::number(p->amount()));
        return out;
    }
    // A toast on its way out counts as none, so a message that is already leaving cannot satisfy a
    // check.
    QString toastShown() const {
        SnackBar* bar = OverlayHost::of(window.widget())->currentToast();
        return bar && !bar->isLeaving() ? bar->message() : QString();
    }
    TestWindow& window;
    // Empty means not answered yet, which differs from false, the answer of a cancelled dialog.
    std::optional<bool> result;
    QPointer<SheetRoute> route;
    OpenCashForm* form = nullptr;
};

// Returns -1 for a closed drawer because 0 is a valid opening float.
qint64 openingFloatOnServer(Office& office) {
    const std::optional<CashSession> session = run(office.repo()->cash());
    return session ? session->openingFloat : -1;
}

TEST(OpenCash, AmountFieldPresetsAndButtonFollowWhatIsTyped) {
    Office office;
    TestWindow window(900);
    Dialog d(window, office);
    ASSERT_TRUE(d.form);
    QLineEdit* edit = d.form->amountField()->lineEdit();
    EXPECT_EQ(edit->text(), u"0"_s);
    // Focus may arrive a little after the sheet opens, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return edit->hasFocus(); }, 1000));

    const struct {
        std::function<void()> act;
        QString text;
        QStringList highlighted;
        QString button;
    } steps[] = {
        {[] {}, u"0"_s, {u"0"_s}, u"Ouvrir avec 0\u00a0F"_s},
        {[&] {
             edit->selectAll();
             QTest::keyClicks(edit, u"15000"_s);
         },
         u"15000"_s,
         {},
         u"Ouvrir avec 15\u00a0000\u00a0F"_s},
        {[&] { click(d.form->presetButtons()[3]); },
         u"20000"_s,
         {u"20000"_s},
         u"Ouvrir avec 20\u00a0000\u00a0F"_s},
        {[&] { edit->clear(); }, QString(), {u"0"_s}, u"Ouvrir avec 0\u00a0F"_s},
        // Letters are refused and an eighth digit does not go in.
        {[&] { QTest::keyClicks(edit, u"12a34567890"_s); },
         u"1234567"_s,
         {},
         u"Ouvrir avec 1\u00a0234\u00a0567\u00a0F"_s},
    };
    // The steps build on one another: each starts from the text the last one left. The first
    // digits typed replace the "0" because it is selected beforehand, and the final ones go into a
    // field just cleared. An emptied field counts as 0, so the 0 preset lights up and the button
    // offers 0 F.
    for (const auto& s : steps) {
        s.act();
        drainEvents();
        EXPECT_EQ(edit->text(), s.text);
        EXPECT_EQ(d.presetsHighlighted(), s.highlighted) << s.text.toStdString();
        EXPECT_EQ(d.form->openButton()->text(), s.button);
    }
    EXPECT_EQ(d.form->presetButtons()[2]->text(), u"10\u00a0000\u00a0F"_s);
    click(d.form->cancelButton());
    // Cancelling is an answer too: the result must be set, and set to false.
    ASSERT_TRUE(waitUntil([&] { return d.result.has_value(); }));
    EXPECT_FALSE(*d.result);
}

TEST(OpenCash, OpensTheDrawerWithTheFloatTyped) {
    Office office(u"ADJ-G01"_s, u"1470"_s); // drawer closed
    // Makes sure that the drawer starts closed; otherwise the float read at the end could come
    // from an earlier session.
    ASSERT_EQ(openingFloatOnServer(office), -1);
    TestWindow window(400); // compact: a bottom sheet
    Dialog d(window, office);
    ASSERT_TRUE(d.form);
    EXPECT_TRUE(d.route->isBottomSheet());
    QLineEdit* edit = d.form->amountField()->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, u"15000"_s);
    // Marked after the typing and just before Return, so the list below starts with the opening
    // itself.
    office.mark();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return d.result.has_value(); }));
    EXPECT_TRUE(*d.result);
    EXPECT_EQ(d.toastShown(), u"Caisse ouverte"_s);

    // One opening, then the drawer read again before the dialog answers.
    const QJsonArray calls = office.requestsSinceMark();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0][u"method"_s].toString(), u"POST"_s);
    EXPECT_EQ(calls[0][u"path"_s].toString(), u"/v1/ops/cash/open"_s);
    // The body is compared as text, which also pins the amount as a number and not a string.
    EXPECT_EQ(calls[0][u"body"_s].toString(), uR"({"openingFloat":15000})"_s);
    EXPECT_EQ(calls[1][u"method"_s].toString(), u"GET"_s)
        << calls[1][u"path"_s].toString().toStdString();
    // Asks the server itself, after the list of calls was taken, so this extra read is not counted
    // among the two.
    EXPECT_EQ(openingFloatOnServer(office), 15000);
}

TEST(OpenCash, ADrawerAlreadyOpenCountsAsOpened) {
    Office office(u"ADJ-G02"_s, u"2581"_s); // drawer open since the morning
    const qint64 before = openingFloatOnServer(office);
    // Zero or more means a session is open, which this case depends on.
    ASSERT_GE(before, 0);
    TestWindow window(900);
    Dialog d(window, office);
    click(d.form->presetButtons()[4]);
    click(d.form->openButton());
    ASSERT_TRUE(waitUntil([&] { return d.result.has_value(); }));
    EXPECT_TRUE(*d.result);
    EXPECT_EQ(d.toastShown(), u"Caisse ouverte"_s);
    // The float asked for with the preset is not applied: the dialog answers true and shows the
    // usual toast, but the server keeps the session it had.
    EXPECT_EQ(openingFloatOnServer(office), before); // the morning's session stays
}

TEST(OpenCash, ARefusalKeepsTheSheetAndTheAmount) {
    Office office(u"DIR-001"_s, u"7036"_s); // no station: the server refuses a drawer
    TestWindow window(900);
    Dialog d(window, office);
    click(d.form->presetButtons()[1]);
    click(d.form->openButton());
    // A refusal gives no result, since the dialog is still waiting for the agent, so the toast is
    // the sign that the server has answered.
    ASSERT_TRUE(waitUntil([&] { return !d.toastShown().isEmpty(); }));
    EXPECT_TRUE(OverlayHost::of(window.widget())->currentToast()->isError());
    EXPECT_TRUE(d.isOpen());
    EXPECT_FALSE(d.result.has_value());
    EXPECT_EQ(d.form->amountField()->text(), u"5000"_s);
    // The toast can come before the form is idle, so the button is only checked once the busy
    // state has ended.
    EXPECT_TRUE(waitUntil([&] { return !d.form->isBusy(); }));
    EXPECT_TRUE(d.form->openButton()->isEnabled());
}

// While the opening is on its way the sheet cannot be sent away nor sent again: the agent
// learns that the drawer opened.
TEST(OpenCash, WhileTheOpeningRunsTheSheetStaysAndSendsOnce) {
    // The 700 ms of latency leave time for the five attempts below while the request is still out.
    // The server is declared before the office that holds its address, so it is destroyed after
    // it.
    Standin slow({u"--authorize-all-devices"_s, u"--latency-ms"_s, u"700"_s});
    Office office({.matricule = u"ADJ-CG1"_s, .pin = u"6925"_s, .server = &slow});
    TestWindow window(900);
    Dialog d(window, office);
    ASSERT_TRUE(d.form);
    office.mark();
    QLineEdit* edit = d.form->amountField()->lineEdit();
    QTest::keyClick(edit, Qt::Key_Return);
    // The attempts only prove something once the opening is running, so the busy state is asserted
    // first.
    ASSERT_TRUE(waitUntil([&] { return d.form->isBusy(); }, 1000));

    QTest::keyClick(edit, Qt::Key_Return);                        // Enter again
    click(d.form->openButton());                                  // the button again
    QTest::keyClick(d.route, Qt::Key_Escape);                     // Escape
    click(d.form->sheet()->closeButton());                        // the close cross
    QTest::mouseClick(d.route, Qt::LeftButton, {}, QPoint(5, 5)); // a tap outside
    drainEvents();
    EXPECT_TRUE(d.isOpen());
    EXPECT_FALSE(d.result.has_value());
    EXPECT_FALSE(d.form->cancelButton()->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return d.result.has_value(); }, 5000));
    EXPECT_TRUE(*d.result);
    int opens = 0;
    // Each comparison adds 0 or 1. Calls are counted by path because the drawer is also read again
    // after the opening.
    for (const auto& call : office.requestsSinceMark())
        opens += call[u"path"_s].toString() == u"/v1/ops/cash/open"_s;
    EXPECT_EQ(opens, 1);
}

// A double click on the opening button: the first click opens the drawer and closes the
// sheet; the second lands on nothing (it used to press the "Caisse" tab under a bottom sheet).
TEST(OpenCash, TheSecondClickOfADoubleClickStaysOnTheSheet) {
    Office office(u"ADJ-G01"_s, u"1470"_s); // drawer closed
    TestWindow window(400);
    int behind = 0;
    // The button fills the window behind the sheet, so a click that gets past the sheet lands on
    // it and is counted in behind.
    auto* tab = new QPushButton(u"Caisse"_s);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QObject::connect(tab, &QAbstractButton::clicked, [&] { ++behind; });
    window.setContent(tab);
    Dialog d(window, office);
    ASSERT_TRUE(d.form);
    // The point clicked is computed from the button's position, so the sheet should have stopped
    // moving first.
    waitUntil([&] { return d.route->frame()->geometry() == d.route->targetFrameGeometry(); }, 1000);
    office.mark();
    QWidget* top = window.widget();
    // Kept in window coordinates, so the second click goes to the same place even when the button
    // is no longer there.
    const QPoint at = d.form->openButton()->mapTo(top, d.form->openButton()->rect().center());
    // As the window system delivers them: to whatever lies under the pointer.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    // The second click is sent only after the dialog has answered, the moment at which the sheet
    // is going away.
    ASSERT_TRUE(waitUntil([&] { return d.result.has_value(); }));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    drainEvents();
    EXPECT_TRUE(*d.result);
    EXPECT_EQ(behind, 0);
    int opens = 0;
    for (const auto& call : office.requestsSinceMark())
        opens += call[u"path"_s].toString() == u"/v1/ops/cash/open"_s;
    EXPECT_EQ(opens, 1);
}

TEST(OpenCash, SheetPictures) {
    Office office;
    for (ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
        // The brightness belongs to one controller shared by the whole process. It is put back to
        // light after the loops so that later tests do not run dark; the checks between are
        // EXPECTs, which do not return early.
        ThemeController::instance().setBrightness(b);
        for (auto [name, width] :
             {std::pair{"compact", 400}, std::pair{"medium", 900}, std::pair{"expanded", 1280}}) {
            TestWindow window(width, 700);
            Dialog d(window, office);
            d.form->amountField()->lineEdit()->selectAll();
            QTest::keyClicks(d.form->amountField()->lineEdit(), u"10000"_s);
            waitUntil(
                [&] { return d.route->frame()->geometry() == d.route->targetFrameGeometry(); },
                1000);
            // What the pictures are for: the sheet in its window's class, with its two buttons
            // in view and whole, the amount typed on the main one, no text cut.
            EXPECT_EQ(AppContext(d.form).layout(), layoutSizeFor(width)) << name;
            EXPECT_EQ(d.form->openButton()->text(), u"Ouvrir avec "_s + format::money(10000))
                << name;
            // The casts give both buttons one type, which the braced list needs. Inside this loop
            // b is a button and hides the brightness; the picture's name below uses the brightness
            // again.
            for (QAbstractButton* b : {static_cast<QAbstractButton*>(d.form->openButton()),
                                       static_cast<QAbstractButton*>(d.form->cancelButton())}) {
                EXPECT_TRUE(wholeInView(b)) << name << " " << b->text().toStdString();
                // A button narrower than its size hint has been squeezed, even when it is wholly
                // in view.
                EXPECT_GE(b->width(), b->sizeHint().width()) << name;
            }
            // Comparing with an empty list makes a failure print the texts that were cut.
            EXPECT_EQ(textsCutOff(d.route), QStringList()) << name;
            window.shoot(QStringLiteral("open-cash-%1-%2.png")
                             .arg(b == Brightness::dark ? u"dark"_s : u"light"_s,
                                  QString::fromLatin1(name)));
            // Cancelling sends no opening, so the one office serves all six pictures with its
            // drawer unchanged.
            click(d.form->cancelButton());
        }
    }
    ThemeController::instance().setBrightness(Brightness::light);
}

} // namespace
