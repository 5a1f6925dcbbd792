// The authorised devices against the stand-in: authorisation, dismissal and withdrawal, and
// the refusals of a withdrawal or a dismissal, which are told and reload the list.

#include "core/api/device_store.h"
#include "core/locations.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "direction/admin_fixture.h"
#include "features/direction/admin_devices.h"
#include "support/app_frame.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const QString kPending = u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a0a"_s;
const QString kGuichet2 = u"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a02"_s;
const QString kDevices = u"/v1/ops/direction/devices"_s;

// Opens the devices page and waits for its data. The Office passed in supplies the scope and must
// outlive this object.
struct DevicesPage {
    explicit DevicesPage(Office& office, int width = 1280)
        : window(width, 900) {
        page = new DevicesAdminScreen(office.scope);
        window.setContent(page);
        EXPECT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));
        drainEvents(5);
    }
    // Null when either the row or the button is missing, so it also serves to check that an action
    // is or is not offered.
    QAbstractButton* buttonOf(const QString& rowTitle, const QString& button) {
        SettingsRow* row = rowTitled(page, rowTitle);
        return row ? findButton(row, button) : nullptr;
    }
    // Waits for the list read again after `since` calls of the journal.
    bool reloaded(Office& office) {
        // Looks only at calls since the last office.mark(), so the mark must be set after the page
        // has loaded; its first GET would satisfy the wait otherwise. The GET is awaited before
        // the state, because the page may still show the old data when the reload begins.
        return waitUntil([&] { return !callsTo(office, u"GET"_s, kDevices).isEmpty(); }) &&
               waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; });
    }
    // Answers the confirmation sheet on top.
    void confirmWith(const QString& button) {
        // The route on top may be one already closed, so being present is not enough. A failed
        // ASSERT here leaves only this helper: the calling test carries on.
        ASSERT_TRUE(waitUntil([&] { return window.topSheet() && !window.topSheet()->isClosed(); }));
        drainEvents(5);
        QAbstractButton* b = findButton(window.topSheet(), button);
        ASSERT_TRUE(b) << button.toStdString();
        click(b);
        ASSERT_TRUE(sheetClosed(window));
    }
    TestWindow window;
    DevicesAdminScreen* page;
};

// Follows one request from the waiting list to the registered devices: suggested values, the check
// on the name, the body sent and the list afterwards.
TEST(DevicesAdmin, AuthorisesAPendingDeviceWithItsNameAndStation) {
    Office office(u"DIR-001"_s, u"7036"_s);
    DevicesPage d(office);
    office.mark();
    click(d.buttonOf(u"Serge Yao (BKE-G01)"_s, u"Autoriser"_s));
    FormSheetState* form = topForm(d.window);
    ASSERT_TRUE(form);
    EXPECT_EQ(formText(form, u"Nom de l’appareil"_s)->text(), u"Poste de Serge Yao"_s);
    auto* station = fieldControl<ui::DropDown>(form, u"Gare"_s);
    ASSERT_TRUE(station);
    // QList::value gives an empty text for an index of -1, so a menu with nothing chosen fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(station->items().value(station->currentIndex()), u"Toutes les gares"_s);
    EXPECT_FALSE(station->items().contains(u"Gagnoa"_s)) << "inactive stations are not offered";
    // A single letter is too short a name and keeps the save button disabled.
    typeInto(form, u"Nom de l’appareil"_s, u"C"_s);
    EXPECT_FALSE(form->saveButton()->isEnabled());
    // The space at the end is deliberate: the body below must carry the name without it.
    typeInto(form, u"Nom de l’appareil"_s, u"Caisse 1 Bouaké "_s);
    choose(station, u"Bouaké"_s);
    EXPECT_EQ(form->saveButton()->text(), u"Autoriser"_s);
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(d.window));
    EXPECT_TRUE(toastShows(d.window, u"Appareil autorisé : Serge Yao peut se connecter."_s));
    EXPECT_EQ(
        lastBody(office, u"POST"_s, kDevices),
        uR"({"id":"0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a0a","label":"Caisse 1 Bouaké","stationId":"st-bke"})"_s);
    // The sheet closes before the new list is necessarily in, so the row under its new name is
    // waited for. Once it is there, the old request must be gone, and as it was the only one, the
    // empty message takes its place.
    ASSERT_TRUE(waitUntil([&] { return rowTitled(d.page, u"Caisse 1 Bouaké"_s); }));
    EXPECT_FALSE(rowTitled(d.page, u"Serge Yao (BKE-G01)"_s));
    EXPECT_TRUE(showsText(d.page, u"Aucune demande. Pour ajouter un appareil : installez "
                                  u"l’application, connectez-vous une fois avec un agent, puis "
                                  u"revenez ici."_s));
}

TEST(DevicesAdmin, IgnoringARequestDismissesItWithoutAWord) {
    Office office(u"DIR-001"_s, u"7036"_s);
    DevicesPage d(office);
    office.mark();
    click(d.buttonOf(u"Serge Yao (BKE-G01)"_s, u"Ignorer"_s));
    // No confirmation is answered here: the row goes after the one click, and the DELETE is then
    // looked up under the id of the request.
    ASSERT_TRUE(waitUntil([&] { return !rowTitled(d.page, u"Serge Yao (BKE-G01)"_s); }));
    EXPECT_EQ(callsTo(office, u"DELETE"_s, kDevices + u"/pending/"_s + kPending).size(), 1);
    EXPECT_TRUE(toastText(d.window).isEmpty());
}

TEST(DevicesAdmin, WithdrawsAnAccessOnlyOnceConfirmedAndNeverThisDevicesOwn) {
    Office office(u"DIR-001"_s, u"7036"_s);
    // This installation is one of the registered devices.
    const QString own = office.scope.read(deviceStoreProvider)->ownId();
    // Registered before the page opens, so that its first list already includes this installation.
    // The id is inserted between two raw string pieces to form the JSON body.
    office.control(u"/_standin/authorize-device"_s,
                   (uR"({"deviceId":")"_s + own + uR"(","label":"Poste direction"})"_s).toUtf8());
    DevicesPage d(office, 400);
    SettingsRow* mine = rowTitled(d.page, u"Poste direction  (cet appareil)"_s);
    ASSERT_TRUE(mine);
    // The device in use gets no withdraw button, and neither does one whose access is already
    // withdrawn; the latter still stays in the list.
    EXPECT_FALSE(findButton(mine, u"Retirer l’accès"_s));
    SettingsRow* withdrawn = rowTitled(d.page, u"Ancien guichet — Adjamé"_s);
    ASSERT_TRUE(withdrawn);
    EXPECT_TRUE(withdrawn->subtitle().endsWith(u" · accès retiré"_s));
    EXPECT_FALSE(findButton(withdrawn, u"Retirer l’accès"_s));

    const QString path = kDevices + u'/' + kGuichet2 + u"/revoke"_s;
    // One mark covers both attempts, so the count of one further down also proves that the
    // cancelled attempt sent nothing later.
    office.mark();
    click(d.buttonOf(u"Guichet 2 — Adjamé"_s, u"Retirer l’accès"_s));
    d.confirmWith(u"Annuler"_s);
    // Gives a wrongly sent call the chance to go out before the journal is read.
    drainEvents();
    EXPECT_TRUE(callsTo(office, u"POST"_s, path).isEmpty()) << "cancelled: nothing sent";

    click(d.buttonOf(u"Guichet 2 — Adjamé"_s, u"Retirer l’accès"_s));
    d.confirmWith(u"Retirer l’accès"_s);
    EXPECT_TRUE(toastShows(d.window, u"Accès retiré"_s));
    EXPECT_EQ(callsTo(office, u"POST"_s, path).size(), 1);
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again at each try, because a reload may replace the rows and a pointer kept
        // from before would then be stale.
        SettingsRow* row = rowTitled(d.page, u"Guichet 2 — Adjamé"_s);
        return row && row->subtitle().endsWith(u" · accès retiré"_s) &&
               !findButton(row, u"Retirer l’accès"_s);
    }));
}

// A withdrawal is asked in the danger tone, and so is its confirming button.
TEST(DevicesAdmin, TheWithdrawalIsConfirmedInTheDangerTone) {
    Office office; // the demo devices afresh
    // Runs in the whole application frame, signed in and navigated to the page, rather than in a
    // bare test window.
    AppFrame f(sharedStandin());
    ASSERT_TRUE(f.signIn(agents::direction));
    auto* page = f.open<DevicesAdminScreen>(loc::adminDevices());
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));
    drainEvents(5);
    SettingsRow* row = rowTitled(page, u"Guichet 2 — Adjamé"_s);
    ASSERT_TRUE(row);
    click(findButton(row, u"Retirer l’accès"_s));
    auto* host = ui::OverlayHost::of(f.window.get(), false);
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() && !host->topRoute()->isClosed(); }));
    drainEvents(5);
    auto* sure = qobject_cast<ui::Button*>(findButton(host->topRoute(), u"Retirer l’accès"_s));
    ASSERT_TRUE(sure);
    EXPECT_TRUE(sure->isDanger());
    EXPECT_EQ(sure->backgroundColor(), ui::AppContext(sure).colors().dangerFg);
    // Guards the check above: if the theme gave both colours the same value, matching the danger
    // colour would prove nothing.
    EXPECT_NE(sure->backgroundColor(), ui::AppContext(sure).colors().brand);
    // Ends by cancelling, so the device keeps its access.
    click(findButton(host->topRoute(), u"Annuler"_s));
}

TEST(DevicesAdmin, ARefusedWithdrawalOrDismissalIsToldAndTheListReadAgain) {
    const struct {
        const char* name;
        QString method;
        QString path;
        QString row;
        QString button;
        // Whether a confirmation sheet stands between the click and the call: the withdrawal has
        // one, the dismissal does not.
        bool confirms;
    } cases[] = {
        {"withdrawal", u"POST"_s, kDevices + u'/' + kGuichet2 + u"/revoke"_s,
         u"Guichet 2 — Adjamé"_s, u"Retirer l’accès"_s, true},
        {"dismissal", u"DELETE"_s, kDevices + u"/pending/"_s + kPending, u"Serge Yao (BKE-G01)"_s,
         u"Ignorer"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Office office(u"DIR-001"_s, u"7036"_s);
        DevicesPage d(office);
        // Arranged before the click, since it applies to the next matching call. The title given
        // here is the very text that the error toast must show.
        refuseNext(office, c.method, c.path, u"Service indisponible, réessayez."_s);
        // Set after the page has loaded, so that only the second reading of the list counts as a
        // reload.
        office.mark();
        click(d.buttonOf(c.row, c.button));
        if (c.confirms)
            d.confirmWith(u"Retirer l’accès"_s);
        EXPECT_TRUE(toastShows(d.window, u"Service indisponible, réessayez."_s, true));
        EXPECT_TRUE(d.reloaded(office)) << "the list is read again";
        // Counted after the reload, so a resend made along with it would show up as a second call.
        EXPECT_EQ(callsTo(office, c.method, c.path).size(), 1) << "sent once, not resent";
        drainEvents(5);
        // The server still holds it, and so does the screen.
        EXPECT_TRUE(d.buttonOf(c.row, c.button));
    }
}

} // namespace
