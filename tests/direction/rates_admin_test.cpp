// The tariffs page against the stand-in: the parcel grid saved with the prices of stations it
// does not show kept, a price under 100 holding the save back, the free-price switch and its
// refusal, and the hold tariffs' sheet.

#include "core/direction_repository.h"
#include "core/widgets/form.h"
#include "direction/admin_fixture.h"
#include "features/direction/rates_admin.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Each test builds an Office signed in as the direction, then a RatesPage on the same scope, and
// drives the page with real clicks and typing. What the page did is judged from three sides: what
// it shows, the calls recorded since the last office.mark(), and in the first test the grid read
// back through the repository. Refusals are armed just before the click meant to meet them. The
// grid tests wait for the boxes to be filled before they type, while the other two start from the
// tab the page opens on.
const QString kGrid = u"/v1/ops/direction/parcel-rates"_s;

// Declare the Office first: the page is built on its scope, and reverse destruction then takes the
// window down before the office.
struct RatesPage {
    explicit RatesPage(Office& office, int width = 1280)
        : window(width, 900) {
        page = new RatesAdminScreen(office.scope);
        window.setContent(page);
    }
    // Shows the parcels tab and waits for the first station's grid in the boxes.
    ParcelGridEditor* grid() {
        QTest::mouseClick(page->tabs(), Qt::LeftButton, {}, page->tabs()->segmentRect(1).center());
        drainEvents();
        ParcelGridEditor* editor = page->gridEditor();
        EXPECT_TRUE(editor);
        // An origin alone is not enough: textsFor() must name the same station, so that the boxes
        // hold its prices and a late load cannot replace what a test types. The third condition
        // needs a box for st-bke, so this wait suits a page that opens on another origin, since an
        // origin has no row of its own.
        EXPECT_TRUE(waitUntil([&] {
            return editor->origin() && editor->textsFor() == editor->origin() &&
                   editor->box({u"st-bke"_s, ParcelSize::petit});
        }));
        drainEvents(5);
        return editor;
    }
    TestWindow window;
    RatesAdminScreen* page;
};

TEST(ParcelGrid, ASaveKeepsThePricesOfStationsThePageDoesNotShow) {
    Office office(u"DIR-001"_s, u"7036"_s);
    const auto repo = office.scope.read(directionRepositoryProvider);
    // Gagnoa is inactive: the page shows no row for it, but Adjamé still has a price there.
    ParcelGrid seeded = run(repo->parcelGrid(u"st-adj"_s));
    // Stored through the repository before the page exists, so the grid the page loads already
    // holds this price although no box can show it.
    seeded.insert({u"st-gag"_s, ParcelSize::petit}, 1800);
    run(repo->saveParcelGrid(u"st-adj"_s, seeded));

    RatesPage r(office);
    ParcelGridEditor* grid = r.grid();
    EXPECT_EQ(grid->origin(), u"st-adj"_s) << "the first active station";
    EXPECT_FALSE(grid->box({u"st-gag"_s, ParcelSize::petit})) << "no row for an inactive station";
    EXPECT_FALSE(grid->box({u"st-adj"_s, ParcelSize::petit})) << "no row for the origin itself";
    EXPECT_EQ(grid->text({u"st-bke"_s, ParcelSize::petit}), u"2000"_s);

    typeInto(grid->box({u"st-bke"_s, ParcelSize::petit}), u"2200"_s);
    typeInto(grid->box({u"st-yak"_s, ParcelSize::enveloppe}), QString()); // no more envelopes
    // The seeding above also saved a grid, so the mark comes after it and the count of one PUT
    // covers the click alone.
    office.mark();
    click(grid->saveButton());
    // 30 boxes, one emptied, and Gagnoa's price carried through.
    EXPECT_TRUE(toastShows(r.window, u"Grille courrier enregistrée (30 prix)"_s));
    ASSERT_EQ(callsTo(office, u"PUT"_s, kGrid).size(), 1);

    const ParcelGrid saved = run(repo->parcelGrid(u"st-adj"_s));
    EXPECT_EQ(saved.size(), 30);
    ASSERT_TRUE(saved.find({u"st-bke"_s, ParcelSize::petit}));
    EXPECT_EQ(*saved.find({u"st-bke"_s, ParcelSize::petit}), 2200);
    EXPECT_FALSE(saved.contains({u"st-yak"_s, ParcelSize::enveloppe}));
    ASSERT_TRUE(saved.find({u"st-gag"_s, ParcelSize::petit}));
    EXPECT_EQ(*saved.find({u"st-gag"_s, ParcelSize::petit}), 1800);
    // The boxes keep what was typed.
    EXPECT_EQ(grid->text({u"st-yak"_s, ParcelSize::enveloppe}), QString());
}

TEST(ParcelGrid, APriceUnderOneHundredHoldsTheSaveBack) {
    Office office(u"DIR-001"_s, u"7036"_s);
    RatesPage r(office);
    ParcelGridEditor* grid = r.grid();
    const ParcelGridKey cell{u"st-khg"_s, ParcelSize::grand};
    ASSERT_TRUE(grid->saveButton()->isEnabled());
    // Only 1 to 99 block. 100 is the lowest price accepted, while 0 and an empty box pass as well.
    // The order matters: 100 follows 99 in the same cell, which proves that the error and the
    // disabled button clear once the value is corrected.
    const struct {
        QString typed;
        bool blocks;
    } steps[] = {{u"50"_s, true}, {u"1"_s, true},     {u"99"_s, true},   {u"100"_s, false},
                 {u"0"_s, false}, {QString(), false}, {u"6500"_s, false}};
    for (const auto& s : steps) {
        typeInto(grid->box(cell), s.typed);
        EXPECT_EQ(grid->hasLowPrice(), s.blocks) << s.typed.toStdString();
        EXPECT_EQ(grid->saveButton()->isEnabled(), !s.blocks) << s.typed.toStdString();
        EXPECT_EQ(grid->box(cell)->hasError(), s.blocks) << s.typed.toStdString();
    }
    typeInto(grid->box(cell), u"50"_s);
    office.mark();
    click(grid->saveButton());
    // The click on a disabled button does nothing by itself, so save() is also started directly to
    // show that it holds back too and does not rely on the button.
    QMetaObject::invokeMethod(grid, [grid] { spawn(grid->save()); });
    // A call that must not happen cannot be waited for, so the events are given time to run before
    // the record is read.
    drainEvents(10);
    EXPECT_TRUE(callsTo(office, u"PUT"_s, kGrid).isEmpty()) << "nothing sent while a cell is low";
}

TEST(ParcelGrid, ARefusedSaveIsToastedAndTheBoxesStayAsTyped) {
    Office office(u"DIR-001"_s, u"7036"_s);
    RatesPage r(office);
    ParcelGridEditor* grid = r.grid();
    typeInto(grid->box({u"st-man"_s, ParcelSize::moyen}), u"3900"_s);
    // Armed for PUT only and after the grid has loaded, so the refusal meets the save and not a
    // read.
    refuseNext(office, u"PUT"_s, kGrid, u"Grille refusée."_s);
    click(grid->saveButton());
    EXPECT_TRUE(toastShows(r.window, u"Grille refusée."_s, true));
    EXPECT_EQ(grid->text({u"st-man"_s, ParcelSize::moyen}), u"3900"_s);
    // Waited for rather than checked at once, since the toast may show before the save has
    // finished and freed the button.
    EXPECT_TRUE(waitUntil([&] { return grid->saveButton()->isEnabled(); }));
}

TEST(ParcelGrid, AnotherOriginDropsThePricesNotSaved) {
    Office office(u"DIR-001"_s, u"7036"_s);
    RatesPage r(office);
    ParcelGridEditor* grid = r.grid();
    typeInto(grid->box({u"st-bke"_s, ParcelSize::petit}), u"9999"_s);
    choose(grid->originMenu(), u"Bouaké"_s);
    // The wait is on textsFor(), not on origin(), so the next line reads Bouaké's prices and not
    // texts left from Adjamé. The st-adj box it reads exists only now that Adjamé is no longer the
    // origin.
    ASSERT_TRUE(waitUntil([&] { return grid->textsFor() == u"st-bke"_s; }));
    EXPECT_EQ(grid->text({u"st-adj"_s, ParcelSize::petit}), u"2000"_s);
    choose(grid->originMenu(), u"Abidjan Adjamé"_s);
    ASSERT_TRUE(waitUntil([&] { return grid->textsFor() == u"st-adj"_s; }));
    // The typed 9999 was never saved, so coming back shows the stored 2000.
    EXPECT_EQ(grid->text({u"st-bke"_s, ParcelSize::petit}), u"2000"_s);
}

TEST(FreePrice, TurnsOnOnceReadAgainAndARefusalIsToasted) {
    Office office(u"DIR-001"_s, u"7036"_s);
    RatesPage r(office);
    ASSERT_TRUE(waitUntil([&] { return r.page->freePriceSwitch(); }));
    ui::Switch* toggle = flagSwitch(r.page, u"Prix libre des bagages"_s);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());

    refuseNext(office, u"PATCH"_s, u"/v1/ops/direction/settings"_s, u"Réglage indisponible."_s);
    click(toggle);
    EXPECT_TRUE(toastShows(r.window, u"Réglage indisponible."_s, true));
    // The switch is looked up by its label again after each answer instead of reusing toggle, so
    // the checks hold even if the page has built a new one.
    EXPECT_FALSE(flagSwitch(r.page, u"Prix libre des bagages"_s)->isChecked())
        << "the stored setting";

    office.mark();
    click(flagSwitch(r.page, u"Prix libre des bagages"_s));
    EXPECT_TRUE(
        toastShows(r.window, u"Prix libre autorisé (à la prochaine connexion des bagagistes)"_s));
    // The body is compared whole, so the change must send this one setting and nothing else.
    EXPECT_EQ(lastBody(office, u"PATCH"_s, u"/v1/ops/direction/settings"_s),
              uR"({"cargoFreePrice":true})"_s);
    EXPECT_TRUE(waitUntil([&] {
        ui::Switch* s = flagSwitch(r.page, u"Prix libre des bagages"_s);
        return s && s->isChecked();
    }));
}

TEST(CargoRates, ANewFreightTariffAndItsDeactivation) {
    Office office(u"DIR-001"_s, u"7036"_s);
    RatesPage r(office);
    ASSERT_TRUE(waitUntil([&] { return !rowsOf(r.page).isEmpty(); }));
    office.mark();
    click(findButton(r.page, u"Nouveau tarif"_s));
    FormSheetState* form = topForm(r.window);
    ASSERT_TRUE(form);
    // The kind is picked by position: the second segment gives the freight hint below and is sent
    // as FRET.
    auto* kind = form->findChild<ui::SegmentedBase*>();
    ASSERT_TRUE(kind);
    QTest::mouseClick(kind, Qt::LeftButton, {}, kind->segmentRect(1).center());
    EXPECT_EQ(formText(form, u"Article"_s)->field()->hint(), u"Ex. Sac de riz 50 kg"_s);
    typeInto(form, u"Article"_s, u"Sac de maïs 100 kg"_s);
    // The floor of the parcel grid applies here too: 99 keeps the button disabled and 7500 frees
    // it.
    typeInto(form, u"Prix (F)"_s, u"99"_s);
    EXPECT_FALSE(form->saveButton()->isEnabled());
    typeInto(form, u"Prix (F)"_s, u"7500"_s);
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(r.window));
    EXPECT_TRUE(toastShows(r.window, u"Tarif enregistré"_s));
    // The comparison is on text, so the order of the members counts as well as their values.
    EXPECT_EQ(lastBody(office, u"POST"_s, u"/v1/ops/direction/cargo-rates"_s),
              uR"({"kind":"FRET","label":"Sac de maïs 100 kg","price":7500})"_s);
    ASSERT_TRUE(waitUntil([&] { return rowTitled(r.page, u"Sac de maïs 100 kg"_s); }));

    rowTitled(r.page, u"Sac de maïs 100 kg"_s)->tap();
    form = topForm(r.window);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->findChild<ui::SegmentedBase*>()) << "the kind cannot change";
    click(flagSwitch(form, u"Actif"_s));
    office.mark();
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(r.window));
    // The path ends with an id the test does not know, so it is found by its prefix and then used
    // to fetch the body.
    const QString path = lastPath(office, u"PATCH"_s, u"/v1/ops/direction/cargo-rates/"_s);
    EXPECT_EQ(lastBody(office, u"PATCH"_s, path),
              uR"({"label":"Sac de maïs 100 kg","price":7500,"active":false})"_s);
    // A deactivated tariff stays in the list and is only marked inactive, so the row must still be
    // found.
    EXPECT_TRUE(waitUntil([&] {
        SettingsRow* row = rowTitled(r.page, u"Sac de maïs 100 kg"_s);
        return row && row->isInactive();
    }));
}

} // namespace
