// The sale screen from the keyboard alone, reached through the route table: the choices of
// "Client apporté par" are one stop of the Tab chain, and whatever the keyboard is on (a
// destination, a broker) wears the focus ring, which a pointer resting on it does not.

#include "core/locations.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/form.h"
#include "core/widgets/text_field.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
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

TEST(SaleKeyboardRoute, TheBrokersAreOneTabStopAndTheKeyboardsChoiceWearsTheRing) {
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<SaleScreen>(loc::sell(u"dep-04"_s));
    ASSERT_NE(screen, nullptr);
    QList<ChoiceChip*> brokers;
    ASSERT_TRUE(waitUntil(
        [&] {
            brokers = screen->findChildren<ChoiceChip*>(QRegularExpression(u"^broker:"_s));
            return brokers.size() >= 2 && brokers.first()->isVisible();
        },
        10000))
        << "no brokers to choose from";
    drainEvents(5);
    const QList<ChoiceRow*> destinations =
        screen->findChildren<ChoiceRow*>(QRegularExpression(u"^destination:"_s));
    ASSERT_FALSE(destinations.isEmpty());

    // Once round the Tab chain from the first destination.
    destinations.first()->setFocus(Qt::TabFocusReason);
    QWidget* start = QApplication::focusWidget();
    ASSERT_EQ(start, destinations.first());
    drainEvents();
    EXPECT_TRUE(showsFocusRing(destinations.first())) << "a destination shows no focus";
    int brokerStops = 0;
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        if (auto* chip = qobject_cast<ChoiceChip*>(now); chip && brokers.contains(chip)) {
            ++brokerStops;
            drainEvents();
            EXPECT_TRUE(showsFocusRing(chip)) << chip->text().toStdString() << " shows no focus";
            // The arrows go on to the next broker, with the ring.
            QTest::keyClick(chip, Qt::Key_Right);
            auto* next = qobject_cast<ChoiceChip*>(QApplication::focusWidget());
            ASSERT_TRUE(next && next != chip && brokers.contains(next));
            drainEvents();
            EXPECT_TRUE(showsFocusRing(next));
            EXPECT_FALSE(showsFocusRing(chip));
            // Space chooses it.
            QTest::keyClick(next, Qt::Key_Space);
            drainEvents();
            EXPECT_TRUE(next->isSelected());
        }
    }
    EXPECT_EQ(brokerStops, 1) << "the brokers take one Tab stop each";

    // A pointer resting on a row shows its hover tint, not the ring.
    destinations.first()->clearFocus();
    QTest::mouseMove(destinations.first(), destinations.first()->rect().center());
    drainEvents();
    EXPECT_FALSE(showsFocusRing(destinations.first()));
}

} // namespace
