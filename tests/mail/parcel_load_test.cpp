// Loading a departing coach by wedge-typed scans against the stand-in: each answer's message,
// the lists and the progress that follow, the parcels held until another day, and a coach that
// no longer loads.

#include "core/widgets/badges.h"
#include "core/widgets/panel.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_scan.h"
#include "mail/scan_fixture.h"

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

class Loading : public ScanScreenTest<ParcelLoadScreen> {
protected:
    // An empty list is enough to go on: listed() gives 0 for it and -1 while the list is not
    // shown.
    void open(const QString& departure, int width = 1280) {
        openScreen(departure, u"Chargés"_s, width);
    }
};

TEST_F(Loading, ScansByWedgeWithTheirMessagesAndLists) {
    open(u"dep-07"_s);
    // Taken from the screen rather than written here: the check after the scan is relative, one
    // fewer than this.
    const int ready = listed(u"À scanner pour ce car"_s);
    ASSERT_GT(ready, 0);
    EXPECT_EQ(listed(u"Chargés"_s), 0);
    // Held until tomorrow: the day is shown.
    bool dated = false;
    // The prefix alone is 10 characters, so a label passes with at least 7 more after it; one such
    // badge is enough.
    for (StatusBadge* b : screen->findChildren<StatusBadge*>())
        dated = dated || (b->label().startsWith(u"Pas avant "_s) && b->label().size() > 16);
    EXPECT_TRUE(dated);
    window->shoot(u"parcel-load-before.png"_s);

    // callsTo() counts from this mark, so the single call found below is this scan's.
    office.mark();
    // The spaces typed around the code must not reach the request body checked below.
    EXPECT_EQ(toastAfter(u"  CL-4K7M2Q "_s), u"Chargé : CL-4K7M2Q pour Bouaké"_s);
    EXPECT_FALSE(window->toast()->isError());
    // The list may follow its message, hence the wait; the other list must have changed by the
    // same moment.
    ASSERT_TRUE(waitUntil([&] { return listed(u"Chargés"_s) == 1; }));
    EXPECT_EQ(listed(u"À scanner pour ce car"_s), ready - 1);
    const QList<QJsonObject> calls = callsTo(office, u"POST"_s, u"/parcels/load"_s);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0][u"body"_s].toString(), uR"({"code":"CL-4K7M2Q"})"_s);

    EXPECT_EQ(toastAfter(u"CL-4K7M2Q"_s), u"CL-4K7M2Q est déjà enregistré"_s);
    EXPECT_FALSE(window->toast()->isError());
    QTest::qWait(200);
    window->shoot(u"parcel-load-already.png"_s);
    const QString held = toastAfter(u"CL-R5N8WD"_s);
    EXPECT_TRUE(held.startsWith(u"CL-R5N8WD ne part pas avant "_s)) << held.toStdString();
    EXPECT_TRUE(window->toast()->isError());
    EXPECT_EQ(toastAfter(u"CL-ZZZZZZ"_s), u"Étiquette inconnue ou colis annulé"_s);
    EXPECT_TRUE(window->toast()->isError());
    // A blank read sends nothing.
    office.mark();
    wedge(u"   "_s);
    // Nothing on the screen marks that a read was ignored, so a fixed time is left for a call to
    // show up.
    QTest::qWait(300);
    EXPECT_TRUE(callsTo(office, u"POST"_s, u"/parcels/load"_s).isEmpty());
    window->shoot(u"parcel-load-after.png"_s);
}

TEST_F(Loading, ADepartedCoachLoadsNoMore) {
    // Not through open(), which waits for a list: here the notice tells that the screen is ready.
    window = std::make_unique<TestWindow>(900, 800);
    screen = new ParcelLoadScreen(office.scope, u"dep-02"_s);
    window->setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return showsText(screen, u"Ce car ne charge plus"_s); }));
    EXPECT_FALSE(screen->scanBar()->isVisibleTo(window->widget()));
}

TEST_F(Loading, ScreensInEachLayoutAndTheme) {
    shootEach(
        u"parcel-load"_s,
        [&]() -> QWidget* {
            // Each call makes a screen of its own and waits for its text before giving it back.
            auto* s = new ParcelLoadScreen(office.scope, u"dep-07"_s);
            waitUntil([&] { return showsText(s, u"Chargés"_s); });
            QTest::qWait(200);
            return s;
        },
        1200);
}

} // namespace
