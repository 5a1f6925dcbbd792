// The administration pattern: phones, field filters, the paged row panel, and the form sheet
// held while its save runs (a stand-in that answers slowly), its banner, its keyboard.

#include "core/widgets/badges.h"
#include "core/widgets/paginator.h"
#include "core/widgets/rich_label.h"
#include "direction/admin_fixture.h"
#include "features/direction/admin_routes.h"
#include "features/direction/admin_stations.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// `cleanPhone` prepares what is sent and gives no value when nothing is left, so a field holding
// only spaces counts as empty. `phoneForEditing` goes the other way, from the stored number to the
// text of the field.
TEST(AdminPattern, PhonesLoseOnlyTheirSpacesAndTheirFirstPrefixForEditing) {
    const struct {
        QString typed;
        std::optional<QString> sent;
    } clean[] = {
        {u"07 07 12 12 12"_s, u"0707121212"_s},
        {u"+225 07 07 12 12 12"_s, u"+2250707121212"_s}, // the "+" stays
        {u"   "_s, std::nullopt},
        {QString(), std::nullopt},
        {u"07\u00A007"_s, u"07\u00A007"_s}, // only ordinary spaces go
    };
    for (const auto& c : clean)
        EXPECT_EQ(cleanPhone(c.typed), c.sent) << c.typed.toStdString();
    // The four characters "+225" go and the ten digits stay; a number without that prefix is left
    // as it is, and no number gives an empty field.
    EXPECT_EQ(phoneForEditing(u"+2250707121212"_s), u"0707121212"_s);
    EXPECT_EQ(phoneForEditing(u"0707121212"_s), u"0707121212"_s);
    EXPECT_EQ(phoneForEditing(std::nullopt), QString());
}

// The order of the steps shows in the third row: "1a2b3c4d5" becomes "12345" and is then cut to
// "1234". Cutting to four first would leave "1a2b", and so only "12". The last row shows that
// filtering does not trim, as the space after "Gare" is kept.
TEST(AdminPattern, FieldFiltersRunDigitsThenPhoneThenLength) {
    const struct {
        const char* why;
        QString typed;
        bool digits, phone;
        // No value means no limit on the length.
        std::optional<int> max;
        QString kept;
    } cases[] = {
        {"digits only", u"12a3 4"_s, true, false, std::nullopt, u"1234"_s},
        {"phone characters", u"+225 07-07a"_s, false, true, std::nullopt, u"+225 0707"_s},
        {"length after filtering", u"1a2b3c4d5"_s, true, false, 4, u"1234"_s},
        {"plain text", u"Gare d’Adjamé"_s, false, false, 5, u"Gare "_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormText::filtered(c.typed, c.digits, c.phone, c.max), c.kept) << c.why;
}

// Checks both sides of the paging threshold: ten rows are all shown with no page bar, while 45
// rows show the first twenty and a bar.
TEST(AdminPattern, AListPagesItsRowsByTwentyFromElevenRows) {
    const auto list = [](int n) {
        QList<RowMaker> rows;
        // The index is captured by value because the makers run after this loop has ended.
        for (int i = 0; i < n; ++i)
            rows.append([i]() -> QWidget* {
                return new SettingsRow({.title = u"Ligne "_s + QString::number(i + 1)});
            });
        return rows;
    };
    TestWindow window(900);
    QWidget* ten = settingsList({.rows = list(10)});
    window.setContent(ten);
    EXPECT_EQ(rowsOf(ten).size(), 10);
    EXPECT_FALSE(ten->findChild<ui::Paginator*>());

    TestWindow other(900);
    QWidget* many = settingsList({.rows = list(45)});
    other.setContent(many);
    // Only the rows of the current page count here: 45 rows make pages of 20, 20 and 5.
    EXPECT_EQ(rowsOf(many).size(), 20);
    auto* bar = many->findChild<ui::Paginator*>();
    ASSERT_TRUE(bar);
    // The expected text comes from the paginator's own function, so a change of wording does not
    // break this test, but a wrong range or total does.
    EXPECT_TRUE(showsText(many, ui::Paginator::rangeText(1, 20, 45, u"lignes"_s)));
    EXPECT_EQ(rowsOf(many).first()->title(), u"Ligne 1"_s);
}

// Being inactive changes only how the row looks: one that is both inactive and tappable must still
// open, or a deactivated record could never be reached again from its list.
TEST(AdminPattern, AnInactiveRowIsDimmedAndBadgedAndATappableOneOpensFromTheKeyboard) {
    TestWindow window(900);
    int taps = 0;
    auto* row = new SettingsRow({.title = u"Gagnoa"_s, .onTap = [&] { ++taps; }, .inactive = true});
    window.setContent(row);
    EXPECT_DOUBLE_EQ(row->contentOpacity(), 0.55);
    auto* badge = row->findChild<ui::StatusBadge*>();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->label(), u"Désactivé"_s);
    // Key presses are acted on by the row itself, so it takes the focus first. Return and Space
    // must each count one tap, which makes two.
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(taps, 2);
}

// A slow stand-in: the save is still on its way while the agent tries to leave.
TEST(FormSheet, IsHeldWhileItsSaveRunsSoTheCreatedRecordIsShownOnce) {
    // The 600 ms delay keeps the POST pending long enough for all the checks made between the tap
    // and the closing of the sheet.
    Office office({.matricule = u"DIR-001"_s,
                   .pin = u"7036"_s,
                   .ownServer = true,
                   .serverOptions = {u"--latency-ms"_s, u"600"_s}});
    TestWindow window(1280);
    auto* page = new StationsAdminScreen(office.scope);
    window.setContent(page);
    // This wait and the one for the new row are given a longer limit because the server delays its
    // answers.
    ASSERT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }, 8000));
    office.mark();
    click(page->addButton());
    FormSheetState* form = topForm(window);
    ASSERT_TRUE(form);
    typeInto(form, u"Code"_s, u"TSD"_s);
    typeInto(form, u"Nom de la gare"_s, u"Tiassalé"_s);
    typeInto(form, u"Ville"_s, u"Tiassalé"_s);
    click(form->saveButton());
    click(form->saveButton()); // a second tap while it runs
    // The checks below mean something only while the save is running, so the test stops here if it
    // has already ended.
    ASSERT_TRUE(form->isBusy());

    // Nothing closes the sheet while the server works: Escape, the close button, "Annuler".
    ui::SheetRoute* route = window.topSheet();
    // The route must ignore Escape for now; in the refusal test below, the same key closes the
    // sheet once no save is running.
    QTest::keyClick(route, Qt::Key_Escape);
    EXPECT_FALSE(route->isClosed());
    EXPECT_FALSE(form->cancelButton()->isEnabled());
    EXPECT_FALSE(route->isDismissible());
    auto* layout = route->findChild<ui::SheetLayout*>();
    EXPECT_FALSE(layout->closeButton()->isEnabled());
    // And the form is read-only.
    EXPECT_FALSE(formText(form, u"Code"_s)->field()->lineEdit()->isEnabled());
    // The save button has its own busy state, apart from that of the form checked above.
    EXPECT_TRUE(form->saveButton()->isBusy());

    ASSERT_TRUE(sheetClosed(window));
    EXPECT_TRUE(toastShows(window, u"Gare enregistrée"_s));
    ASSERT_TRUE(waitUntil([&] { return rowTitled(page, u"Tiassalé"_s); }, 8000));
    // Counted last, once the row is in the list, so that a second POST caused by the second tap
    // would have had time to show.
    EXPECT_EQ(callsTo(office, u"POST"_s, u"/v1/ops/direction/stations"_s).size(), 1);
}

// Two refusals follow each other. The first is planted with `refuseNext` and used up by the first
// save; the second is the server's own answer, because the code "ADJ" already belongs to a
// station.
TEST(FormSheet, ARefusalShowsInTheBannerUntilTheNextSaveStarts) {
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(900);
    auto* page = new StationsAdminScreen(office.scope);
    window.setContent(page);
    ASSERT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));
    // Planted before the save, for POST only, so reading the list is not affected.
    refuseNext(office, u"POST"_s, u"/v1/ops/direction/stations"_s, u"Réessayez plus tard."_s);
    click(page->addButton());
    FormSheetState* form = topForm(window);
    ASSERT_TRUE(form);
    typeInto(form, u"Code"_s, u"ADJ"_s); // taken
    typeInto(form, u"Nom de la gare"_s, u"Adjamé 2"_s);
    typeInto(form, u"Ville"_s, u"Abidjan"_s);
    click(form->saveButton());
    ASSERT_TRUE(waitUntil([&] { return form->error().has_value(); }));
    EXPECT_EQ(form->errorBanner()->text(), u"Réessayez plus tard."_s);
    EXPECT_TRUE(form->errorBanner()->isVisibleTo(form));
    // A refusal must leave the form ready for another try, with the button enabled and the typed
    // values in place.
    EXPECT_TRUE(form->saveButton()->isEnabled());
    EXPECT_EQ(formText(form, u"Nom de la gare"_s)->text(), u"Adjamé 2"_s) << "values kept";

    // Enter saves again: the server's own refusal replaces the first.
    QTest::keyClick(formText(form, u"Ville"_s)->field()->lineEdit(), Qt::Key_Return);
    // Waits for the exact text: any error at all would also match the first refusal if it were
    // still there.
    ASSERT_TRUE(waitUntil([&] { return form->error() == u"Ce code de gare existe déjà."_s; }));
    EXPECT_EQ(form->errorBanner()->text(), u"Ce code de gare existe déjà."_s);
    EXPECT_FALSE(window.topSheet()->isClosed());

    // Escape leaves without a save.
    QTest::keyClick(window.topSheet(), Qt::Key_Escape);
    ASSERT_TRUE(sheetClosed(window));
    // The toast is tied to a successful save, so leaving after two refusals must show none.
    EXPECT_TRUE(toastText(window).isEmpty());
}

// Nothing is clicked inside the form, so the first turn of the loop checks the focus given on
// opening, and each later turn checks where the Tab before it led.
TEST(FormSheet, OpensOnItsFirstFieldAndTabWalksTheFieldsInOrder) {
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(900);
    auto* page = new StationsAdminScreen(office.scope);
    window.setContent(page);
    ASSERT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));
    click(page->addButton());
    FormSheetState* form = topForm(window);
    ASSERT_TRUE(form);
    // This is the order expected on screen; a field added to the station form must be added here
    // at its place.
    const QStringList order{u"Code"_s, u"Nom de la gare"_s, u"Ville"_s, u"Téléphone de la gare"_s,
                            u"Adresse"_s};
    for (const QString& label : order) {
        EXPECT_EQ(QApplication::focusWidget(), formText(form, label)->field()->lineEdit())
            << label.toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

// The route form needs the stations for its lists, so it reads them before opening. When that read
// fails, the reason goes to a toast and no sheet appears.
TEST(FormSheet, AFormWhoseListCannotBeReadTellsWhyAndDoesNotOpen) {
    Office office(u"DIR-001"_s, u"7036"_s);
    TestWindow window(900);
    auto* page = new RoutesAdminScreen(office.scope);
    window.setContent(page);
    ASSERT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));
    // Planted only after the page shows its data, so the refusal falls on the read made by the
    // form and not on one made while the page loads.
    refuseNext(office, u"GET"_s, u"/v1/ops/direction/stations"_s, u"Gares indisponibles."_s);
    click(page->addButton());
    EXPECT_TRUE(toastShows(window, u"Gares indisponibles."_s, true));
    // No sheet at all may be left behind, not even an empty one.
    EXPECT_FALSE(window.topSheet());
    // Once the list can be read, the form opens (the failed read is dropped a turn later).
    drainEvents();
    click(page->addButton());
    EXPECT_TRUE(topForm(window));
}

} // namespace
