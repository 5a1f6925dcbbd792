// "Le car part" on the departure's page reached by the station chief through the route table:
// the confirmation keeps the line break between its figures and its warning.

#include "core/locations.h"
#include "core/providers.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/departures/departure_detail_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Signs in at two window widths, opens the departure, clicks through to the confirmation sheet and
// checks the lines its message shows, then cancels. Each width gets its own AppFrame, so no page
// or sheet carries over.
TEST(DepartureRoute, TheDepartureConfirmationKeepsItsTwoLines) {
    for (const QSize size : {QSize(900, 800), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        AppFrame f(sharedStandin(), size);
        ASSERT_TRUE(f.signIn(agents::chefGare));
        auto* screen = f.open<DepartureDetailScreen>(loc::departure(u"dep-03"_s));
        ASSERT_NE(screen, nullptr);
        QAbstractButton* gone = nullptr;
        // The lambda stores the button it finds in gone, so the click below uses the one that
        // ended the wait.
        ASSERT_TRUE(
            waitUntil([&] { return (gone = findButton(screen, u"Le car part"_s)) != nullptr; }));
        click(gone);
        OverlayHost* host = OverlayHost::of(f.window.get());
        ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }));
        // QPointer turns null if the route is destroyed, which the last check relies on.
        const QPointer<SheetRoute> route = host->topRoute();
        // Lets the sheet reach its final geometry before its lines are read; the result is
        // ignored, so a timeout after 1000 ms does not fail the test.
        waitUntil([&] { return route->frame()->geometry() == route->targetFrameGeometry(); }, 1000);
        drainEvents();
        auto* sheet = qobject_cast<SheetLayout*>(route->content());
        ASSERT_NE(sheet, nullptr);
        auto* message = qobject_cast<RichLabel*>(sheet->body());
        ASSERT_NE(message, nullptr);
        const QStringList lines = message->shownLines();
        // Guards lines[0] and lines[1] below, since a lost break could leave a single line.
        ASSERT_GE(lines.size(), 2) << message->text().toStdString();
        EXPECT_TRUE(lines[0].endsWith(u"."_s)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(u"recette"_s));
        EXPECT_TRUE(lines[1].startsWith(u"Après validation"_s)) << lines[1].toStdString();
        // A dropped break would join the sentences as "F.Après" within one line.
        for (const QString& l : lines)
            EXPECT_FALSE(l.contains(u"F.Après"_s));
        f.shoot(f.window.get(), u"route-depart-confirm-%1"_s.arg(size.width()));
        // Nothing leaves: the agent cancels; the closed sheet may already be gone.
        click(findButton(sheet, u"Annuler"_s));
        EXPECT_TRUE(!route || route->isClosed());
    }
}

} // namespace
