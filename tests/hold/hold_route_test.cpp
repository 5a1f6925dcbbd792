// The hold page as the hold agent reaches it through the route table: the banner of the parcels
// waiting for the coach under its header, leading to the coach's parcel loading, the
// navigation marking the hold's own entry on both pages, and an owner's phone checked before
// the registration.

#include "app/app_shell.h"
#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/messages.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/text_field.h"
#include "features/departures/departure_visuals.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "features/mail/parcel_scan.h"
#include "features/mail/transfer_banner.h"
#include "support/app_frame.h"
#include "support/group_ticket.h"
#include "support/office.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The reset comes first because the banner's expected count of two parcels rests on the server's
// starting data, which other tests sharing it can change. The pick page is opened before the hold
// so that the active entry is checked after moving between two pages of the same section.
TEST(HoldRoute, TheHoldPageShowsTheParcelsReadyForTheCoachAndLeadsToTheirLoading) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    ASSERT_NE(f.open<HoldPickScreen>(loc::hold()), nullptr);
    HoldScreen* hold = f.open<HoldScreen>(loc::departureHold(u"dep-07"_s));
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(f.activeEntries(), QStringList{loc::hold()}) << "not the departures list";

    // Looked up again on every poll, so a banner replaced while the page loads is not held on to.
    // The poll that succeeds leaves the pointer used below, and it also waits for the owner panel,
    // whose position is compared later.
    TransferBanner* banner = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            banner = hold->findChild<TransferBanner*>();
            return banner && banner->isVisibleTo(hold->window()) && banner->loadButton() &&
                   hold->ownerPanel();
        },
        8000));
    EXPECT_EQ(banner->title(), u"2 colis prêt(s) pour ce car"_s);
    drainEvents();
    // Under the header, above the owner section.
    auto* header = hold->findChild<ui::PageHeader*>();
    ASSERT_NE(header, nullptr);
    // Both edges are expressed in the hold page's coordinates, otherwise widgets with different
    // parents could not be compared. A header 60 high at y 0 maps to 60, and a banner starting
    // exactly there passes.
    const int bannerTop = banner->mapTo(hold, QPoint(0, 0)).y();
    EXPECT_GE(bannerTop, header->mapTo(hold, QPoint(0, header->height())).y());
    EXPECT_GT(hold->ownerPanel()->mapTo(hold, QPoint(0, 0)).y(), bannerTop);
    f.shoot(f.window.get(), u"hold-route-banner-1280"_s);

    click(banner->loadButton());
    // The cast gives null for a page of another type, so the wait ends once the loading page has
    // replaced the hold. The hold and banner pointers are not used after this.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ParcelLoadScreen*>(f.page()) != nullptr; }));
    EXPECT_EQ(f.router().location(), loc::mailLoad(u"dep-07"_s));
    // The hold agent has no mail counter entry: the loading page stays under the departures.
    EXPECT_EQ(f.activeEntries(), QStringList{loc::departures()});
}

// A phone typed for an owner without ticket that the server would refuse holds the
// registration back (queued offline, the item would be refused after its tag was printed);
// a number it takes, with the country code or not, lets it go.
TEST(HoldRoute, APhoneTheServerWouldRefuseHoldsTheRegistrationBack) {
    AppFrame f(sharedStandin(), {1280, 900});
    // The last check finds the registered item by its owner's name, so items left under that name
    // on the shared server have to be gone before the test starts.
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    HoldScreen* hold = f.open<HoldScreen>(loc::departureHold(u"dep-03"_s));
    ASSERT_NE(hold, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hold->registerButton() != nullptr; }, 15000));
    hold->setNoTicket(true);
    drainEvents(5);
    hold->ownerField()->lineEdit()->insert(u"Kouadio Brou"_s);
    click(hold->findChild<QWidget*>(u"addItem"_s));
    ui::OverlayHost* host = ui::OverlayHost::of(f.window.get());
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }));
    QTest::qWait(300);
    auto* form = host->topRoute()->findChild<HoldItemForm*>();
    ASSERT_NE(form, nullptr);
    click(form->findChild<QWidget*>(u"rate:rt-val"_s));
    click(form->doneButton());
    // With a name typed and one line added, the phone is the one thing left that can hold the
    // register button back in the cases below.
    ASSERT_TRUE(waitUntil([&] { return hold->lines().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() == nullptr; }));

    QLineEdit* phone = hold->phoneField()->lineEdit();
    // Spaces do not count. "07 07 99" has 6 digits and "070799887766" has 12, both refused.
    // "2250707998877" is 225 followed by the ten digits 0707998877 and is taken, while
    // "22507079988" leaves 8 digits after 225 and is refused. An empty phone is taken, as the
    // number is optional.
    const struct {
        QString typed;
        bool taken;
    } cases[] = {{u"07 07 99"_s, false},    {u"070799887766"_s, false},  {u"2250707998877"_s, true},
                 {u"22507079988"_s, false}, {u"07 07 99 88 77"_s, true}, {QString(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        phone->setText(c.typed);
        drainEvents(2);
        EXPECT_EQ(hold->registerButton()->isEnabled(), c.taken);
        EXPECT_EQ(hold->phoneField()->hasError(), !c.taken);
        // The comparison with the label is itself compared with the expected verdict, so a button
        // that kept the phone message after a good number fails as well as one that did not show
        // it after a bad one.
        EXPECT_EQ(hold->registerButton()->text() == msg::fixPhone, !c.taken)
            << hold->registerButton()->text().toStdString();
    }

    phone->setText(u"07 07 99"_s);
    drainEvents(2);
    f.shoot(f.window.get(), u"hold-route-phone-refused-1280"_s);
    // Calling submit directly goes round the disabled button, so the phone rule has to hold inside
    // submit too. The line still being there afterwards shows that it returned without
    // registering.
    spawn(hold->submit()); // as Enter or a stray press would
    drainEvents(10);
    EXPECT_FALSE(hold->submitting());
    EXPECT_EQ(hold->lines().size(), 1) << "nothing registered";

    phone->setText(u"07 07 99 88 77"_s);
    drainEvents(2);
    click(hold->registerButton());
    // An idle page alone does not prove success, since a refusal also ends the submission but
    // keeps the lines. The emptied list tells the two apart.
    ASSERT_TRUE(waitUntil([&] { return !hold->submitting() && hold->lines().isEmpty(); }, 15000));
    // Without this flag, a registration that stored nothing under the name would skip the phone
    // check in the loop and pass. The phone typed with spaces is expected back as bare digits.
    bool found = false;
    for (const CargoItem& item :
         run(f.scope.read(opsRepositoryProvider)->departureCargo(u"dep-03"_s)))
        if (item.ownerName == u"Kouadio Brou"_s) {
            found = true;
            EXPECT_EQ(item.ownerPhone, u"0707998877"_s);
        }
    EXPECT_TRUE(found);
}

// The counterpart of the first test: the same loading page is marked under the mail counter for an
// agent who has that entry, where the hold agent sees it under the departures.
TEST(HoldRoute, TheLoadingPageMarksTheMailCounterForThoseWhoHaveIt) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::chefGare));
    ASSERT_NE(f.open<ParcelLoadScreen>(loc::mailLoad(u"dep-07"_s)), nullptr);
    EXPECT_EQ(f.activeEntries(), QStringList{loc::mail()});
    ASSERT_NE(f.open<HoldScreen>(loc::departureHold(u"dep-07"_s)), nullptr);
    EXPECT_EQ(f.activeEntries(), QStringList{loc::hold()});
    // The sale stays under the departures.
    f.router().go(loc::sell(u"dep-07"_s));
    ASSERT_TRUE(waitUntil([&] { return f.router().location() == loc::sell(u"dep-07"_s); }));
    drainEvents();
    EXPECT_EQ(f.activeEntries(), QStringList{loc::departures()});
}

// One page is resized through the three widths instead of being reopened, so it has to change
// between board and tiles while live.
TEST(HoldRoute, ThePickListShowsEveryColumnAtEachWidth) {
    AppFrame f(sharedStandin(), {720, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    HoldPickScreen* pick = f.open<HoldPickScreen>(loc::hold());
    ASSERT_NE(pick, nullptr);
    for (int width : {720, 900, 1280}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 900});
        // The panel is asked again on each poll, since a resize may swap its content. Either
        // layout will do, and the branch below checks whichever is present.
        ASSERT_TRUE(waitUntil(
            [&] {
                return pick->panel() &&
                       (pick->panel()->board() || !pick->panel()->tiles().isEmpty());
            },
            8000));
        drainEvents(10);
        // Every coach with its takings in view: the board whole, or one tile per coach.
        if (DepartureBoard* board = pick->panel()->board()) {
            ui::DataGrid* grid = board->grid();
            ASSERT_NE(grid, nullptr);
            // A scroll area's content has the viewport as its parent and the scroll area as its
            // grandparent, hence the two steps up. A grid wider than the viewport would put
            // columns out of sight.
            auto* scroll = qobject_cast<QAbstractScrollArea*>(grid->parentWidget()->parentWidget());
            ASSERT_NE(scroll, nullptr);
            EXPECT_LE(grid->width(), scroll->viewport()->width()) << "nothing past the right edge";
        } else {
            EXPECT_EQ(pick->panel()->tiles().size(), pick->panel()->departures().size());
        }
        for (const Departure& d : pick->panel()->departures())
            EXPECT_TRUE(showsText(pick->panel(), format::money(d.revenue))) << d.id.toStdString();
        f.shoot(f.window.get(), u"hold-route-pick-"_s + QString::number(width));
    }
}

TEST(HoldRoute, AMixedCaseQrPayloadFindsTheSeatItWasPrintedFor) {
    Office counter(agents::guichetOpen.matricule, agents::guichetOpen.pin);
    const GroupTicket group = paidGroupTicket(counter, u"dep-03"_s);
    ASSERT_GE(group.payloadBySeat.size(), 2) << group.code.toStdString();
    // Taking the last of at least two seats means a lookup that settled for the first holder would
    // not match the seat and name expected below.
    const QString seat = group.payloadBySeat.keys().last();
    const QString payload = group.payloadBySeat[seat];
    // If the payload had no lower-case letter, a field or request that turned it to upper case
    // would go unnoticed.
    ASSERT_NE(payload, payload.toUpper()) << "a payload in mixed case";

    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    HoldScreen* hold = f.open<HoldScreen>(loc::departureHold(u"dep-03"_s));
    ASSERT_NE(hold, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hold->ticketField()->isVisible(); }, 8000));
    QLineEdit* edit = hold->ticketField()->lineEdit();
    edit->setFocus();
    // The mark is set after the page has loaded, just before the scan. The requests read back are
    // the server's, so the frame's lookup appears there although another agent's office reads
    // them.
    counter.mark();
    QTest::keyClicks(edit, payload);
    EXPECT_EQ(edit->text(), payload) << "the field keeps what the reader typed";
    QTest::keyClick(edit, Qt::Key_Return);
    // One seat of the group: no sheet asking whose bags these are.
    ASSERT_TRUE(waitUntil([&] { return hold->passenger().has_value(); }, 8000));
    EXPECT_EQ(hold->passenger()->seat, seat);
    EXPECT_EQ(hold->passenger()->name, group.nameBySeat[seat]);
    QStringList bodies;
    for (const auto& r : counter.requestsSinceMark())
        if (r[u"path"_s].toString().endsWith(u"/passenger"_s))
            bodies << r[u"body"_s].toString();
    // A scanned payload goes out once, under "qr" and in its own case, unlike a number typed by
    // hand, which is sent in upper case under "code".
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(bodies[0].toUtf8()).object(),
              (QJsonObject{{u"qr"_s, payload}}));
}

} // namespace
