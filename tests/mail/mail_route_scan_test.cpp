// The mail counter's scanning pages as its agent reaches them through the route table, with a
// keyboard-wedge reader: whatever was pressed last (a tab, the search's clear button, a scan
// bar's send button, the acknowledgement's buttons, the page itself), the next code read
// reaches the server. And the counter opened again from the navigation starts afresh.

#include "core/locations.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/text_field.h"
#include "features/mail/mail_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_scan.h"
#include "support/app_frame.h"
#include "support/downloads.h"
#include "support/wedge.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// One row of a test's table: `act` does something on the page, then eachThenRead sends a code.
// `what` names the row in the trace of a failure; it is a bare pointer, so the rows give it string
// literals.
struct ScanStep {
    const char* what;
    std::function<void()> act;
};

// With no widget focused this does nothing, so the step can follow any other one.
void focusOnNothing() {
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
}

class MailRouteScan : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on an app that
    // is not signed in.
    void SetUp() override { ASSERT_TRUE(f.signIn(agents::courrier)); }

    // After each step, the code read with `code(n)` makes a call whose path ends with
    // `pathEnd(n)`.
    void eachThenRead(const QList<ScanStep>& steps, const std::function<QString(int)>& code,
                      const std::function<QString(int)>& pathEnd,
                      const std::function<void()>& after = {}) {
        // The step's index goes to `code` and `pathEnd`, so each step reads a code of its own.
        int n = 0;
        for (const ScanStep& s : steps) {
            SCOPED_TRACE(s.what);
            // An ASSERT inside `act` leaves only that lambda: the failure is recorded, but the
            // loop still reads the code and goes on to the next steps.
            s.act();
            drainEvents(5);
            // Marked after the action and before the code, so that a call made by an earlier step,
            // or by the action itself, is not taken for the one this code must cause.
            journal.mark();
            // The reader is given the window and not a field: which widget takes the keys is left
            // to the page, which is what the test checks.
            readerTypes(f.window.get(), code(n));
            EXPECT_TRUE(waitUntil([&] { return !callsTo(journal, pathEnd(n)).isEmpty(); }))
                << "the code went nowhere";
            // Calling an empty std::function throws, hence the test before it. When given, `after`
            // runs behind every step, the last one included.
            if (after)
                after();
            ++n;
        }
    }

    // A second session of the same agent beside the app's own, through which the tests look up the
    // calls that reached the server.
    Office journal{agents::courrier.matricule, agents::courrier.pin};
    AppFrame f{sharedStandin(), {1280, 1000}};
};

// Each step ends on the parcel that its code opened, so the `after` function brings the counter
// back before the next step acts on it.
TEST_F(MailRouteScan, TheCounterSearchTakesEveryCodeRead) {
    MailScreen* mail = f.open<MailScreen>(loc::mail());
    ASSERT_NE(mail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return mail->tabs() != nullptr; }, 8000));
    // One code for each step, taken by index: a fourth step needs a fourth code here, or codes[n]
    // runs past the end of the list.
    const QStringList codes{u"CL-M2P6ZE"_s, u"CL-4K7M2Q"_s, u"CL-W9M3FX"_s};
    const QList<ScanStep> steps{
        {"a tab",
         [&] {
             // Index 2 is the third tab, "À remettre". The rectangle is in the coordinates of the
             // tabs widget, which is also the widget clicked.
             SegmentedBase* tabs = mail->tabs();
             QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->segmentRect(2).center());
         }},
        {"the clear button of a search",
         [&] {
             mail->searchField()->setText(u"Kouassi"_s);
             QTest::keyClick(mail->searchField()->lineEdit(), Qt::Key_Return);
             // The search must be in force before its clear button is used, otherwise the click
             // would clear only text in the box.
             ASSERT_TRUE(waitUntil([&] { return !mail->searchText().isEmpty(); }));
             drainEvents();
             QAbstractButton* clear = nullptr;
             // The field may hold other buttons that are hidden; the visible one is taken as the
             // clear button, and the last one wins if there are several.
             for (auto* b : mail->searchField()->findChildren<QAbstractButton*>())
                 if (b->isVisible())
                     clear = b;
             ASSERT_NE(clear, nullptr);
             click(clear);
         }},
        {"the page, the focus on nothing", [] { focusOnNothing(); }},
    };
    // The code is sent in lower case and the path expected in capitals: "cl-m2p6ze" must lead to
    // "/parcels/CL-M2P6ZE".
    eachThenRead(
        steps, [&](int n) -> QString { return codes[n].toLower(); },
        [&](int n) -> QString { return u"/parcels/"_s + codes[n]; },
        [&] {
            // The code opened its parcel; back to the counter for the next step.
            EXPECT_TRUE(waitUntil([&] { return qobject_cast<ParcelDetailScreen*>(f.page()); }));
            // The steps hold `mail` by reference, so the router must give back the same page: on
            // another one they would act on a screen that is no longer shown.
            ASSERT_EQ(f.open<MailScreen>(loc::mail()), mail);
        });
}

TEST_F(MailRouteScan, TheLoadingAndReceivingPagesTakeEveryCodeRead) {
    // Kept for the whole test: the saved acknowledgement is looked for in its files.
    TempDownloads downloads;
    auto* load = f.open<ParcelLoadScreen>(loc::mailLoad(u"dep-07"_s));
    ASSERT_NE(load, nullptr);
    drainEvents(5);
    // Counting from 10 keeps two digits, so that each code has six characters after the hyphen: n
    // = 0 gives CL-ZZ0010, n = 1 gives CL-ZZ0011.
    const auto code = [](int n) -> QString { return u"CL-ZZ00"_s + QString::number(10 + n); };
    // Both steps expect the same path, so only the mark set before each reading tells the second
    // call from the first.
    eachThenRead({{"the scan bar's send button",
                   [&] {
                       // The button is not looked up by its label: each visible button of the scan
                       // bar is pressed.
                       for (auto* b : load->scanBar()->findChildren<QAbstractButton*>())
                           if (b->isVisible())
                               click(b);
                   }},
                  {"the page, the focus on nothing", [] { focusOnNothing(); }}},
                 code, [](int) -> QString { return u"/departures/dep-07/parcels/load"_s; });

    auto* receive = f.open<ParcelReceiveScreen>(loc::mailArrival(u"dep-08"_s));
    ASSERT_NE(receive, nullptr);
    // The save button is enabled once the page is ready; the steps below press the buttons without
    // waiting for them.
    ASSERT_TRUE(waitUntil([&] { return receive->saveButton()->isEnabled(); }, 8000));
    eachThenRead({{"Imprimer, the acknowledgement printed",
                   [&] {
                       // The recorded print dialogs pile up, so the step waits for one more than
                       // before, then for the save button to be enabled again, which shows that
                       // the printing has ended.
                       const qsizetype before = f.printing->dialogs.size();
                       click(receive->printButton());
                       ASSERT_TRUE(waitUntil([&] {
                           return f.printing->dialogs.size() > before &&
                                  receive->saveButton()->isEnabled();
                       }));
                   }},
                  {"Accusé de réception, the acknowledgement saved",
                   [&] {
                       click(receive->saveButton());
                       // Two waits in this order: the file exists first, then the page is free
                       // again. The next code is read only after both.
                       ASSERT_TRUE(waitUntil([&] { return !downloads.files().isEmpty(); }, 8000));
                       ASSERT_TRUE(waitUntil([&] { return receive->saveButton()->isEnabled(); }));
                   }},
                  {"the page, the focus on nothing", [] { focusOnNothing(); }}},
                 code, [](int) -> QString { return u"/ops/parcels/receive"_s; });
}

// Opened again from its entry of the navigation, the counter starts as it does the first
// time: first tab, no search, page 1; "Retour" and the router keep it as it was.
TEST_F(MailRouteScan, TheNavigationOpensTheCounterAfresh) {
    MailScreen* mail = f.open<MailScreen>(loc::mail());
    ASSERT_NE(mail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return mail->tabs() != nullptr; }, 8000));
    mail->searchField()->setText(u"Kouassi"_s);
    QTest::keyClick(mail->searchField()->lineEdit(), Qt::Key_Return);
    // No wait is needed: the Return key sets the search text before keyClick comes back.
    ASSERT_EQ(mail->searchText(), u"Kouassi"_s);
    // A trip to a parcel and back through the router, to show first that the search survives it.
    // Without this, an empty search at the end would not prove that the navigation entry cleared
    // it.
    ASSERT_NE(f.open<ParcelDetailScreen>(loc::parcel(u"CL-M2P6ZE"_s)), nullptr);
    ASSERT_EQ(f.open<MailScreen>(loc::mail()), mail) << "the router keeps the page";
    EXPECT_EQ(mail->searchText(), u"Kouassi"_s);

    ASSERT_NE(f.open<ParcelDetailScreen>(loc::parcel(u"CL-M2P6ZE"_s)), nullptr);
    QWidget* entry = nullptr;
    // The entries of the side navigation are known by their object name, "nav:" followed by the
    // location they lead to.
    for (QWidget* w : f.window->shell()->sideLinks())
        if (w->objectName() == u"nav:"_s + loc::mail())
            entry = w;
    ASSERT_NE(entry, nullptr);
    click(entry);
    MailScreen* again = nullptr;
    // The page is asked of the frame again instead of going on with `mail`: the checks below bear
    // on whatever page the entry brought up.
    ASSERT_TRUE(waitUntil([&] {
        again = qobject_cast<MailScreen*>(f.page());
        return again != nullptr;
    }));
    // The search in force and the text in the box are two things, and both must be empty.
    EXPECT_TRUE(again->searchText().isEmpty());
    EXPECT_TRUE(again->searchField()->text().isEmpty());
    EXPECT_EQ(again->tab(), MailTab::send);
    EXPECT_EQ(again->query().page, 1);
}

} // namespace
