// The coach door as the controller reaches it through the route table, with a keyboard-wedge
// reader: whatever was done last on the page (a filter, a passenger boarded by hand whose row
// went away, the validation sheet put away, the page itself, the mail tab and its filter), the
// next code read reaches the server, a ticket typed by hand going as a code.

#include "control/control_fixture.h"
#include "core/locations.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "support/app_frame.h"
#include "support/wedge.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Pairs a step with the label handed to SCOPED_TRACE, so a failure inside the shared read check
// names the action that came before it.
struct DoorAction {
    const char* what;
    std::function<void(BoardingScreen*)> act;
};

// Clicks the centre of segment i, counted from zero. The assertion returns from this helper alone,
// so a caller has to look at HasFatalFailure to stop the test.
void tapSegment(SegmentedBase* segments, int i) {
    ASSERT_NE(segments, nullptr);
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(i).center());
}

// One sign-in and one screen serve the whole run, so each action starts from the state the
// previous ones left. The mail tab comes last because it leaves the passenger list the earlier
// actions work on.
TEST(BoardingRouteScan, AfterEachActionTheNextCodeReadReachesTheServer) {
    Office journal(agents::controleur.matricule, agents::controleur.pin);
    AppFrame f(sharedStandin(), {1280, 1000});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::controleur));
    BoardingScreen* screen = f.open<BoardingScreen>(loc::departureControl(kOpen));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->rows().isEmpty(); }, 8000));
    drainEvents(5);
    OverlayHost* host = OverlayHost::of(f.window.get());
    // The key goes to the window rather than to a chosen widget, and the wait ends once no route
    // is left, so the next step starts on the bare page.
    const auto escape = [&] {
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return host->topRoute() == nullptr; }));
    };

    // A code read goes out as what it is, and its verdict is put away.
    int n = 0;
    // Marks the journal before typing, so that the first body found belongs to this read and not
    // to an earlier one.
    const auto readReaches = [&](const QString& typed, const QString& pathEnd,
                                 const QJsonObject& body) {
        journal.mark();
        readerTypes(f.window.get(), typed);
        ASSERT_TRUE(waitUntil([&] { return !bodiesTo(journal, pathEnd).isEmpty(); }))
            << "the code went nowhere";
        EXPECT_EQ(compact(bodiesTo(journal, pathEnd).first()), compact(body));
        ASSERT_TRUE(waitUntil([&] { return host->topRoute() && host->topRoute()->isFullPage(); }));
        escape();
        // The mail control may still be null here, as before its tab is opened, and then counts as
        // idle.
        ASSERT_TRUE(waitUntil([&] {
            return !screen->isBusy() &&
                   (!screen->mailControl() || !screen->mailControl()->isBusy());
        }));
        drainEvents(5);
    };

    const QList<DoorAction> actions{
        {"a filter", [](BoardingScreen* s) { tapSegment(s->filterSwitch(), 1); }},
        {"back to the passengers to board",
         [](BoardingScreen* s) { tapSegment(s->filterSwitch(), 0); }},
        {"a passenger boarded by hand, whose row goes away",
         [&](BoardingScreen* s) {
             // There is no break, so the last tappable row is taken.
             PassengerRow* row = nullptr;
             for (PassengerRow* r : s->rows())
                 if (r->isTappable())
                     row = r;
             ASSERT_NE(row, nullptr);
             // Copied before the click, because the row may be gone by the time the id is
             // compared.
             const QString ticketId = row->passenger().ticketId;
             // Puts the focus on the very row about to vanish, the case where later keystrokes
             // could lose their target.
             row->setFocus(Qt::TabFocusReason);
             click(row);
             ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }));
             QAbstractButton* yes = findButton(host->topRoute(), u"Faire monter"_s);
             ASSERT_NE(yes, nullptr);
             journal.mark();
             click(yes);
             // The confirmation is already a top route, so only a full page shows that the verdict
             // has replaced it.
             ASSERT_TRUE(
                 waitUntil([&] { return host->topRoute() && host->topRoute()->isFullPage(); }));
             // Boarding by hand sends the ticketId, where a read sends a code. With no request,
             // value(0) yields an empty object and the comparison fails without indexing an empty
             // list.
             EXPECT_EQ(compact(bodiesTo(journal, u"/check-in"_s).value(0)),
                       compact(QJsonObject{{u"ticketId"_s, ticketId}}));
             escape();
             // Searches the current rows by ticket id at every poll instead of touching the old
             // row pointer.
             ASSERT_TRUE(waitUntil([&] {
                 for (PassengerRow* r : s->rows())
                     if (r->passenger().ticketId == ticketId)
                         return false;
                 return true;
             }));
         }},
        {"the validation sheet, put away",
         [&](BoardingScreen* s) {
             ASSERT_NE(s->validateButton(), nullptr);
             click(s->validateButton());
             ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }));
             drainEvents(5);
             escape();
         }},
        {"the page itself, the focus on nothing",
         [](BoardingScreen* s) {
             // Clicks a corner of the counters, then clears whatever focus remains, so the read
             // starts with no focused widget.
             QTest::mouseClick(s->counters(), Qt::LeftButton, {}, QPoint(2, 2));
             if (QWidget* focus = QApplication::focusWidget())
                 focus->clearFocus();
         }},
    };
    for (const DoorAction& a : actions) {
        SCOPED_TRACE(a.what);
        a.act(screen);
        // A fatal assertion inside an action only leaves that lambda; this check ends the test.
        if (::testing::Test::HasFatalFailure())
            return;
        drainEvents(5);
        // Typed by hand from a torn ticket: a code, sent as one.
        const QString typed = u"kel-8rt3"_s + QString::number(n++);
        // The counter makes each code distinct: the first is typed kel-8rt30 and expected as
        // KEL-8RT30.
        readReaches(typed, u"/check-in"_s, QJsonObject{{u"code"_s, typed.toUpper()}});
        if (::testing::Test::HasFatalFailure())
            return;
    }

    // The mail tab: a parcel read after the tab itself, then after its filter.
    for (const DoorAction& a : QList<DoorAction>{
             {"the mail tab", [](BoardingScreen* s) { tapSegment(s->tabSwitch(), 1); }},
             {"the mail filter",
              [](BoardingScreen* s) {
                  // The tab's own pass has already waited for the mail control, so only its filter
                  // can still be missing here.
                  ASSERT_TRUE(waitUntil([&] { return s->mailControl()->filterSwitch(); }));
                  tapSegment(s->mailControl()->filterSwitch(), 1);
              }},
         }) {
        SCOPED_TRACE(a.what);
        a.act(screen);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] {
            return screen->mailControl() && screen->mailControl()->scanField() &&
                   screen->mailControl()->scanField()->isVisible();
        }));
        drainEvents(5);
        const QString typed = u"cl-4x7q"_s + QString::number(n++);
        // The counter carries on from the five door actions, so the first parcel is typed cl-4x7q5
        // and expected as CL-4X7Q5, on the parcel path.
        readReaches(typed, u"/parcels/check"_s, QJsonObject{{u"code"_s, typed.toUpper()}});
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // A fatal failure returns before this line, which is why the test also resets at its start.
    f.control(u"/_standin/reset"_s, {});
}

} // namespace
