// Each administration page against the stand-in: a record created through its form, edited
// with its optional fields emptied and deactivated, and read back from the server.

#include "core/direction_repository.h"
#include "direction/admin_fixture.h"
#include "features/direction/admin_agents.h"
#include "features/direction/admin_fleet.h"
#include "features/direction/admin_routes.h"
#include "features/direction/admin_stations.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

using Fill = std::function<void(FormSheetState*)>;

// One row of the parametrised test below. The strings are expected values that must match exactly:
// both bodies are compared as whole strings, so key order and null against a missing key matter.
// `fillNew` leads to `postBody`, `toast` and `rowTitle`; `fillEdit` starts from the record just
// created and leads to `patchBody` and `editedTitle`.
struct PageCase {
    const char* name;
    std::function<SettingsPageBase*(state::ProviderScope&)> make;
    QString collection; // under /v1
    Fill fillNew;
    QString postBody;
    QString toast;
    QString rowTitle;
    Fill fillEdit;
    QString patchBody;
    QString editedTitle;
    // Checks the record as the server now holds it.
    std::function<void(const QJsonObject&)> readBack;
};

// GoogleTest puts this name at the end of the full test name, so each case needs its own name,
// made of letters and digits, such as "Stations".
std::string pageCaseName(const testing::TestParamInfo<PageCase>& info) {
    return info.param.name;
}

// Takes the first segmented control found under `root`, so it suits a form whose wanted control
// comes first. `index` counts from zero.
void clickSegment(QWidget* root, int index) {
    auto* seg = root->findChild<ui::SegmentedBase*>();
    ASSERT_TRUE(seg);
    // The click goes to the middle of the segment's own rectangle, so it does not depend on how
    // wide the labels make each segment.
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(index).center());
    drainEvents(1);
}

// Turns a switch from on to off through a real click. A click only toggles, so the switch is first
// required to be on; starting from off, the same click would activate the record.
void switchOff(QWidget* root, const QString& title) {
    ui::Switch* s = flagSwitch(root, title);
    ASSERT_TRUE(s) << title.toStdString();
    ASSERT_TRUE(s->isChecked());
    click(s);
    EXPECT_FALSE(s->isChecked());
}

// Only the lambdas and expected strings are built here. The pages and forms are made once a test
// runs, so the checks inside the lambdas count for that test.
QList<PageCase> cases() {
    return {
        {"Stations", [](state::ProviderScope& s) { return new StationsAdminScreen(s); },
         u"/v1/ops/direction/stations"_s,
         [](FormSheetState* f) {
             typeInto(f, u"Code"_s, u"tsd"_s);
             typeInto(f, u"Nom de la gare"_s, u"Tiassalé"_s);
             typeInto(f, u"Ville"_s, u"Tiassalé"_s);
             // Typed with spaces, sent as "0707121212" in the body below.
             typeInto(f, u"Téléphone de la gare"_s, u"07 07 12 12 12"_s);
             typeInto(f, u"Adresse"_s, u"Route de Divo"_s);
             EXPECT_FALSE(flagSwitch(f, u"Actif"_s)) << "a new station has no switch";
         },
         uR"({"code":"tsd","name":"Tiassalé","city":"Tiassalé","phone":"0707121212","address":"Route de Divo"})"_s,
         u"Gare enregistrée"_s, u"Tiassalé"_s,
         [](FormSheetState* f) {
             // The edit form is filled from the stored record, so the number comes back without
             // the spaces typed at creation.
             EXPECT_EQ(formText(f, u"Téléphone de la gare"_s)->text(), u"0707121212"_s);
             typeInto(f, u"Téléphone de la gare"_s, QString());
             // Three spaces must count as empty: the PATCH body carries null for the address, just
             // as for the phone that was really emptied.
             typeInto(f, u"Adresse"_s, u"   "_s);
             switchOff(f, u"Actif"_s);
         },
         uR"({"code":"TSD","name":"Tiassalé","city":"Tiassalé","phone":null,"address":null,"active":false})"_s,
         u"Tiassalé"_s,
         [](const QJsonObject& r) {
             // Qt tells a null value from a missing key, and `isNull` is true only for the first,
             // so the key must still be in the record.
             EXPECT_TRUE(r[u"phone"_s].isNull());
             EXPECT_TRUE(r[u"address"_s].isNull());
             EXPECT_FALSE(r[u"active"_s].toBool());
         }},
        {"Buses", [](state::ProviderScope& s) { return new BusesAdminScreen(s); },
         u"/v1/ops/direction/buses"_s,
         [](FormSheetState* f) {
             typeInto(f, u"Immatriculation"_s, u"8800 KL 01"_s);
             typeInto(f, u"Numéro de parc"_s, u"52"_s);
             // The field keeps "60" out of "601", and the body then carries the number 60 without
             // quotes.
             typeInto(f, u"Nombre de places passagers"_s, u"601"_s); // a third digit is refused
             EXPECT_EQ(formText(f, u"Nombre de places passagers"_s)->text(), u"60"_s);
         },
         uR"({"plate":"8800 KL 01","number":"52","capacity":60})"_s, u"Car enregistré"_s,
         u"Car 52"_s,
         [](FormSheetState* f) {
             // Without a park number the row can no longer be called "Car 52", so the edited title
             // falls back to the plate, "8800 KL 01".
             typeInto(f, u"Numéro de parc"_s, QString());
             switchOff(f, u"Actif"_s);
         },
         uR"({"plate":"8800 KL 01","number":null,"capacity":60,"active":false})"_s, u"8800 KL 01"_s,
         [](const QJsonObject& r) {
             EXPECT_TRUE(r[u"number"_s].isNull());
             EXPECT_FALSE(r[u"active"_s].toBool());
         }},
        {"Staff", [](state::ProviderScope& s) { return new StaffAdminScreen(s); },
         u"/v1/ops/direction/staff"_s,
         [](FormSheetState* f) {
             // Picks the second segment, which gives the role "CONVOYEUR" in the body.
             clickSegment(f, 1);
             typeInto(f, u"Nom complet"_s, u"Awa Diomandé"_s);
             typeInto(f, u"Téléphone"_s, u"05 05 12 34 56"_s);
         },
         uR"({"name":"Awa Diomandé","phone":"0505123456","role":"CONVOYEUR"})"_s, u"Enregistré"_s,
         u"Awa Diomandé"_s,
         [](FormSheetState* f) {
             typeInto(f, u"Téléphone"_s, QString());
             switchOff(f, u"Actif"_s);
         },
         uR"({"name":"Awa Diomandé","phone":null,"role":"CONVOYEUR","active":false})"_s,
         u"Awa Diomandé"_s,
         [](const QJsonObject& r) {
             EXPECT_TRUE(r[u"phone"_s].isNull());
             // The edit never touches the role, yet the PATCH sends it again; this checks that it
             // survives.
             EXPECT_EQ(r[u"role"_s].toString(), u"CONVOYEUR"_s);
             EXPECT_FALSE(r[u"active"_s].toBool());
         }},
        {"Routes", [](state::ProviderScope& s) { return new RoutesAdminScreen(s); },
         u"/v1/ops/direction/routes"_s,
         [](FormSheetState* f) {
             // The departure is chosen first because the terminus list depends on it: Yamoussoukro
             // must then be gone from the choices.
             choose(fieldControl<ui::DropDown>(f, u"Gare de départ"_s), u"Yamoussoukro"_s);
             auto* terminus = fieldControl<ui::DropDown>(f, u"Terminus"_s);
             EXPECT_FALSE(terminus->items().contains(u"Yamoussoukro"_s));
             EXPECT_FALSE(terminus->items().contains(u"Gagnoa"_s)) << "inactive";
             choose(terminus, u"Daloa"_s);
             typeInto(f, u"Durée (heures)"_s, u"2"_s);
             typeInto(f, u"Minutes"_s, u"30"_s);
             QList<ui::TextField*> fields;
             // Collects the visible stop fields afresh, recognised by their hints. They come in
             // pairs, name then price, in the order of the stops, so index 0 is the first name and
             // index 1 its price.
             const auto stopFields = [f] {
                 QList<ui::TextField*> out;
                 for (ui::TextField* t : f->findChildren<ui::TextField*>())
                     if (t->isVisibleTo(f->window()) &&
                         (t->hint() == u"Terminus"_s || t->hint() == u"Arrêt"_s ||
                          t->hint() == u"Prix"_s))
                         out.append(t);
                 return out;
             };
             fields = stopFields();
             // An ASSERT leaves only this lambda, not the test. It guards the indexing below,
             // which needs both fields of the terminus.
             ASSERT_EQ(fields.size(), 2);
             EXPECT_EQ(fields[0]->text(), u"Daloa"_s) << "the terminus's city";
             typeInto(fields[1], u"3500"_s);
             click(findButton(f, u"Ajouter un arrêt avant le terminus"_s));
             // The list must be read again after the new stop. It goes before the terminus, so
             // Daloa moves from index 0 to 2 and its price of 3500 from index 1 to 3.
             fields = stopFields();
             ASSERT_EQ(fields.size(), 4);
             EXPECT_EQ(fields[0]->hint(), u"Arrêt"_s);
             EXPECT_EQ(fields[2]->text(), u"Daloa"_s);
             typeInto(fields[0], u"Bouaflé"_s);
             // 4000 for the earlier stop is more than the 3500 of the terminus, so saving is
             // blocked. The 2000 typed next puts the prices in rising order and frees the button.
             typeInto(fields[1], u"4000"_s);
             EXPECT_FALSE(f->saveButton()->isEnabled()) << "prices go down to the terminus";
             typeInto(fields[1], u"2000"_s);
         },
         uR"({"fromStationId":"st-yak","toStationId":"st-dal","durationMinutes":150,"stops":[{"name":"Bouaflé","price":2000},{"name":"Daloa","price":3500}]})"_s,
         u"Ligne enregistrée"_s, u"Yamoussoukro → Daloa"_s,
         [](FormSheetState* f) {
             // The two ends of a route are fixed once it exists: the edit form offers no
             // departure, and the PATCH body names no station.
             EXPECT_FALSE(fieldControl<ui::DropDown>(f, u"Gare de départ"_s));
             EXPECT_EQ(formText(f, u"Durée (heures)"_s)->text(), u"2"_s);
             // The hours stay at 2, so the duration sent is 2 × 60 + 45 = 165 minutes, against 150
             // at creation.
             typeInto(f, u"Minutes"_s, u"45"_s);
             switchOff(f, u"Actif"_s);
         },
         uR"({"durationMinutes":165,"stops":[{"name":"Bouaflé","price":2000},{"name":"Daloa","price":3500}],"active":false})"_s,
         u"Yamoussoukro → Daloa"_s,
         [](const QJsonObject& r) {
             EXPECT_EQ(r[u"durationMinutes"_s].toInt(), 165);
             EXPECT_FALSE(r[u"active"_s].toBool());
         }},
        {"Agents", [](state::ProviderScope& s) { return new AgentsAdminScreen(s); },
         u"/v1/ops/direction/agents"_s,
         [](FormSheetState* f) {
             EXPECT_EQ(formText(f, u"Matricule"_s)->text(), u"OVRA-"_s);
             // The spaces around it are dropped and the letters put in capitals, giving
             // "OVRA-G003" in the body.
             typeInto(f, u"Matricule"_s, u" ovra-g003 "_s);
             typeInto(f, u"Nom complet"_s, u"Koffi Yao"_s);
             typeInto(f, u"Téléphone"_s, u"07 07 99 88 77"_s);
             // The expected body shows "****" in place of these digits, so the comparison proves
             // that a PIN was sent but not which one.
             typeInto(f, u"Code PIN (4 chiffres)"_s, u"4826"_s);
             EXPECT_FALSE(f->saveButton()->isEnabled()) << "no station yet";
             choose(fieldControl<ui::DropDown>(f, u"Gare"_s), u"Bouaké"_s);
         },
         uR"({"matricule":"OVRA-G003","name":"Koffi Yao","phone":"0707998877","role":"GUICHET","stationId":"st-bke","pin":"****"})"_s,
         u"Agent créé"_s, u"Koffi Yao"_s,
         [](FormSheetState* f) {
             EXPECT_FALSE(formText(f, u"Matricule"_s));
             typeInto(f, u"Téléphone"_s, QString());
             // Changing the role takes the station field away, and the body must then send
             // `stationId` as null, not leave out the key, so that the Bouaké chosen at creation
             // is cleared.
             choose(fieldControl<ui::DropDown>(f, u"Rôle"_s),
                    roleDescription(AgentRole::direction));
             EXPECT_FALSE(fieldControl<ui::DropDown>(f, u"Gare"_s)) << "no station for direction";
             switchOff(f, u"Accès autorisé"_s);
         },
         uR"({"name":"Koffi Yao","phone":null,"role":"DIRECTION","stationId":null,"active":false})"_s,
         u"Koffi Yao"_s,
         [](const QJsonObject& r) {
             EXPECT_TRUE(r[u"phone"_s].isNull());
             EXPECT_EQ(r[u"role"_s].toString(), u"DIRECTION"_s);
             EXPECT_TRUE(r[u"station"_s].isNull());
             EXPECT_FALSE(r[u"active"_s].toBool());
         }},
    };
}

class AdminPage : public testing::TestWithParam<PageCase> {};

// Runs one case through the whole life of a record: create, edit, deactivate, read back. Each
// stage needs the one before, so the steps that later ones rely on are ASSERTs.
TEST_P(AdminPage, CreatesEditsDeactivatesAndClearsEmptiedFields) {
    const PageCase& c = GetParam();
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(1280);
    SettingsPageBase* page = c.make(office.scope);
    window.setContent(page);
    ASSERT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));

    // Create.
    office.mark();
    click(page->addButton());
    FormSheetState* form = topForm(window);
    ASSERT_TRUE(form);
    // An untouched new form cannot be saved; after `fillNew` the same button must be enabled.
    EXPECT_FALSE(form->saveButton()->isEnabled());
    c.fillNew(form);
    ASSERT_TRUE(form->saveButton()->isEnabled());
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(window));
    EXPECT_TRUE(toastShows(window, c.toast));
    EXPECT_EQ(lastBody(office, u"POST"_s, c.collection), c.postBody);
    // The new row may come only after the sheet has closed, so it is waited for, not looked up
    // once.
    ASSERT_TRUE(waitUntil([&] { return rowTitled(page, c.rowTitle); }));
    EXPECT_FALSE(rowTitled(page, c.rowTitle)->isInactive());

    // Edit: the emptied optional fields are cleared, and the record is deactivated.
    office.mark();
    rowTitled(page, c.rowTitle)->tap();
    // The sheet of the creation is closed, so the pointer is set to the form that the tap opened.
    form = topForm(window);
    ASSERT_TRUE(form);
    c.fillEdit(form);
    ASSERT_TRUE(form->saveButton()->isEnabled());
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(window));
    // The id is not known in advance. The trailing slash makes the search match a single record's
    // path, and its last segment is used as the id further down.
    const QString patched = lastPath(office, u"PATCH"_s, c.collection + u'/');
    ASSERT_FALSE(patched.isEmpty());
    EXPECT_EQ(lastBody(office, u"PATCH"_s, patched), c.patchBody);
    // The title alone is not enough: for stations, staff, routes and agents it is the same before
    // and after the edit, so the old row would match at once. Waiting for the inactive state as
    // well makes sure the list was refreshed.
    ASSERT_TRUE(waitUntil([&] {
        SettingsRow* row = rowTitled(page, c.editedTitle);
        return row && row->isInactive();
    }));

    // Read back from the server.
    const QString id = patched.section(u'/', -1);
    const auto repo = office.scope.read(directionRepositoryProvider);
    // The client takes paths without the version, so the first three characters go:
    // "/v1/ops/direction/buses" becomes "/ops/direction/buses".
    const QJsonArray all = run(repo->api().get<QJsonArray>(c.collection.mid(3)));
    QJsonObject record;
    for (const auto& v : all)
        if (v[u"id"_s].toString() == id)
            record = v.toObject();
    // The object stays empty when no entry has the id, so this also requires the server to keep
    // listing a deactivated record.
    ASSERT_FALSE(record.isEmpty()) << id.toStdString();
    c.readBack(record);
}

INSTANTIATE_TEST_SUITE_P(Direction, AdminPage, testing::ValuesIn(cases()), pageCaseName);

} // namespace
