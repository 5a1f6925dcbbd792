// The hold's "Ticket de groupe" sheet from the keyboard, reached through the route table: it
// opens on its first passenger with the focus ring (Enter takes them), Tab goes between the
// close button and the passengers with no stop that shows nothing, and the stop chips of the
// page are one Tab stop.

#include "core/locations.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_screen.h"
#include "features/hold/hold_widgets.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"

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

// A ticket code shared by several passengers of `departure`.
QString groupCode(Office& office, const QString& departure) {
    QHash<QString, int> seats;
    for (const BoardPassenger& p : run(office.repo()->boarding(departure)).passengers)
        ++seats[p.code];
    for (auto it = seats.cbegin(); it != seats.cend(); ++it)
        if (it.value() >= 2)
            return it.key();
    return {};
}

TEST(HoldGroupSheetRoute, TheKeyboardGoesFromTheCloseButtonToThePassengersWithItsRing) {
    Office office(agents::bagagiste.matricule, agents::bagagiste.pin);
    const QString code = groupCode(office, u"dep-03"_s);
    ASSERT_FALSE(code.isEmpty());
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    HoldScreen* screen = f.open<HoldScreen>(loc::departureHold(u"dep-03"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->ticketField()->isVisible(); }, 15000));
    drainEvents(5);

    // The stops: one Tab stop for all of them.
    const QList<ChoiceChip*> stops = screen->stopChips();
    if (stops.size() >= 2) {
        int reachable = 0;
        for (ChoiceChip* chip : stops)
            reachable += chip->focusPolicy() & Qt::TabFocus ? 1 : 0;
        EXPECT_EQ(reachable, 1) << "each stop takes a Tab stop";
    }

    QLineEdit* ticket = screen->ticketField()->lineEdit();
    ticket->setFocus();
    QTest::keyClicks(ticket, code);
    QTest::keyClick(ticket, Qt::Key_Return);
    OverlayHost* host = OverlayHost::of(f.window.get());
    SheetRoute* sheet = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            sheet = host->topRoute();
            return sheet && sheet->findChild<QWidget*>(u"groupSheet"_s);
        },
        10000));
    QTest::qWait(350); // its entrance
    const QList<TicketHolderRow*> rows = sheet->findChildren<TicketHolderRow*>();
    ASSERT_GE(rows.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == rows.first(); }))
        << "the sheet does not open on its first passenger";
    EXPECT_TRUE(showsFocusRing(rows.first()));

    // Back to the close button, and forth to the first passenger again: nothing between.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QWidget* close = QApplication::focusWidget();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(close))
        << "before the first passenger: " << close->metaObject()->className();
    EXPECT_FALSE(showsFocusRing(rows.first()));
    QTest::keyClick(close, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows.first()) << "a stop that shows nothing";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rows[1]);
    drainEvents();
    EXPECT_TRUE(showsFocusRing(rows[1]));
    const QString seat = rows[1]->passenger().seat;
    QTest::keyClick(rows[1], Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->passenger().has_value(); }));
    EXPECT_EQ(screen->passenger()->seat, seat);
}

} // namespace
