// The hold as its agent reaches it through the route table, with a keyboard-wedge reader:
// whatever was pressed last (a row's "Charger" that turns into its badge, a stop, the payment,
// a tag's reprint, the mode of the owner, the page itself), the next code read reaches the
// server; and a ticket number typed by hand is looked up as a code, as at the coach door.

#include "core/async.h"
#include "core/locations.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/form.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_screen.h"
#include "support/app_frame.h"
#include "support/wedge.h"
#include "support/window.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The visible button of `screen` named `name`, or null.
QAbstractButton* holdButtonNamed(QWidget* screen, const QString& name) {
    for (QAbstractButton* b : screen->findChildren<QAbstractButton*>(name))
        if (b->isVisible())
            return b;
    return nullptr;
}

struct HoldAction {
    const char* what;
    std::function<void(HoldScreen*)> act;
};

TEST(HoldRouteScan, AfterEachActionTheNextCodeReadReachesTheServer) {
    Office journal(agents::bagagiste.matricule, agents::bagagiste.pin);
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    HoldScreen* screen = f.open<HoldScreen>(loc::departureHold(u"dep-03"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return holdButtonNamed(screen, u"load"_s) != nullptr; }, 15000));
    drainEvents(5);

    const QList<HoldAction> actions{
        {"Charger, which turns into its badge",
         [](HoldScreen* s) {
             const qsizetype before = s->findChildren<QAbstractButton*>(u"load"_s).size();
             click(holdButtonNamed(s, u"load"_s));
             // The list comes back without the button that had the focus.
             ASSERT_TRUE(waitUntil(
                 [&] { return s->findChildren<QAbstractButton*>(u"load"_s).size() < before; },
                 8000));
         }},
        {"a stop", [](HoldScreen* s) { click(s->stopChips().first()); }},
        {"the payment",
         [](HoldScreen* s) {
             auto* methods = s->findChild<SegmentedBase*>(u"method"_s);
             QTest::mouseClick(methods, Qt::LeftButton, {}, methods->segmentRect(1).center());
         }},
        {"a tag's reprint", [](HoldScreen* s) { click(holdButtonNamed(s, u"reprint"_s)); }},
        {"no ticket, then a ticket after all",
         [](HoldScreen* s) {
             click(holdButtonNamed(s, u"noTicket"_s));
             drainEvents();
             click(holdButtonNamed(s, u"backToTicket"_s));
         }},
        {"the page itself, the focus on nothing",
         [](HoldScreen* s) {
             QTest::mouseClick(s->ownerPanel(), Qt::LeftButton, {}, QPoint(4, 4));
             if (QWidget* focus = QApplication::focusWidget())
                 focus->clearFocus();
         }},
    };
    int n = 0;
    for (const HoldAction& a : actions) {
        SCOPED_TRACE(a.what);
        a.act(screen);
        if (::testing::Test::HasFatalFailure())
            return;
        drainEvents(5);
        // Typed by hand from a torn ticket: a code, sent as one.
        const QString typed = u"kel-8rt3"_s + QString::number(n++);
        journal.mark();
        readerTypes(f.window.get(), typed);
        ASSERT_TRUE(waitUntil([&] { return !callsTo(journal, u"/passenger"_s).isEmpty(); }))
            << "the code went nowhere";
        EXPECT_EQ(compact(callsTo(journal, u"/passenger"_s).first().body),
                  compact(QJsonObject{{u"code"_s, typed.toUpper()}}));
        ASSERT_TRUE(waitUntil([&] { return !screen->looking(); }));
    }

    // A passenger chosen: the ticket field is gone, and a tag read after a tap on the payment
    // loads it.
    const QString ticket = [&] {
        const QList<BoardPassenger> all = run(journal.repo()->boarding(u"dep-03"_s)).passengers;
        for (const BoardPassenger& p : all)
            if (std::count_if(all.begin(), all.end(),
                              [&](const BoardPassenger& o) { return o.code == p.code; }) == 1)
                return p.code;
        return QString();
    }();
    ASSERT_FALSE(ticket.isEmpty());
    spawn(screen->lookup(ticket, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return screen->passenger().has_value(); }, 8000));
    auto* methods = screen->findChild<SegmentedBase*>(u"method"_s);
    QTest::mouseClick(methods, Qt::LeftButton, {}, methods->segmentRect(2).center());
    drainEvents(5);
    journal.mark();
    readerTypes(f.window.get(), u"BG-7K2M9P"_s);
    EXPECT_TRUE(waitUntil([&] { return !callsTo(journal, u"/cargo/BG-7K2M9P/load"_s).isEmpty(); }))
        << "the tag went nowhere";
}

} // namespace
