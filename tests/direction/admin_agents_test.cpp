// The agents page: the weak-PIN warning, editing oneself, the station filter, and an agent
// whose role this version does not know (served by the scriptable stub server, since the
// stand-in knows every role).

#include "core/api/token_store.h"
#include "core/platform/prefs.h"
#include "core/platform/secrets.h"
#include "core/providers.h"
#include "core/widgets/rich_label.h"
#include "direction/admin_fixture.h"
#include "features/direction/admin_agents.h"
#include "support/stub_server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// One row of the table below. The name ends up in the test's name, so it must be unique and made
// of letters and digits only.
struct PinCase {
    const char* name;
    const char* pin;
    bool weak;
};

std::string pinName(const testing::TestParamInfo<PinCase>& info) {
    return info.param.name;
}

class WeakPin : public testing::TestWithParam<PinCase> {};

TEST_P(WeakPin, IsToldApartFromASoundOne) {
    EXPECT_EQ(isWeakPin(QString::fromLatin1(GetParam().pin)), GetParam().weak);
}

// A run moves by exactly one at each digit: 1234 and 3210 count, 1357 moves by two and does not,
// and 7890 does not because 9 to 0 is no step of one. 123 is a run but has only three digits, and
// the empty text is not weak either. 6815 and 9281 are neither repeats nor runs, so a rule built
// on those two patterns alone would fail here.
INSTANTIATE_TEST_SUITE_P(
    Agents, WeakPin,
    testing::Values(PinCase{"RepeatedDigit", "1111", true}, PinCase{"RepeatedZero", "0000", true},
                    PinCase{"RunUp", "1234", true}, PinCase{"RunUpFromZero", "0123", true},
                    PinCase{"RunDown", "9876", true}, PinCase{"RunDownToZero", "3210", true},
                    PinCase{"ListedCodeOne", "6815", true}, PinCase{"ListedCodeTwo", "9281", true},
                    PinCase{"Sound", "4826", false}, PinCase{"OddSteps", "1357", false},
                    PinCase{"WrapsNoRun", "7890", false}, PinCase{"ThreeDigits", "123", false},
                    PinCase{"Empty", "", false}),
    pinName);

// Opens the agents page and returns once its data is shown. The page reads from the office's
// scope, so the Office must be declared before this object and outlive it.
struct AgentsPage {
    explicit AgentsPage(Office& office)
        : window(1280, 900) {
        page = new AgentsAdminScreen(office.scope);
        window.setContent(page);
        // The constructor cannot use ASSERT, which returns from the function, so a failed load is
        // reported and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));
        drainEvents(5);
    }
    TestWindow window;
    AgentsAdminScreen* page;
};

// Finds the line by its exact text, whether visible or not, so that a test can hold it while
// hidden and watch it appear. Null when the form has no such line.
ui::RichLabel* weakLine(QWidget* form) {
    for (ui::RichLabel* l : form->findChildren<ui::RichLabel*>())
        if (l->text() == u"Code trop simple."_s)
            return l;
    return nullptr;
}

TEST(AgentsAdmin, AWeakPinIsWarnedWithoutNamingItAndStillSaves) {
    Office office(u"DIR-001"_s, u"7036"_s);
    AgentsPage a(office);
    rowTitled(a.page, u"Aminata Koné"_s)->tap();
    FormSheetState* form = topForm(a.window);
    ASSERT_TRUE(form);
    ui::RichLabel* line = weakLine(form);
    ASSERT_TRUE(line);
    // The codes go in one after another in the same form, so the warning must come and also go:
    // 1234 is a run, 1235 breaks it at the last digit. The series ends on 0000 so that a weak code
    // is in the field when the form is saved.
    const struct {
        QString pin;
        bool warned;
    } steps[] = {{u"12"_s, false},  {u"1234"_s, true},  {u"1235"_s, false},
                 {u"6815"_s, true}, {u"4826"_s, false}, {u"0000"_s, true}};
    for (const auto& s : steps) {
        typeInto(form, u"Nouveau code PIN"_s, s.pin);
        // Visibility is asked relative to the form, so it depends on the line and what lies
        // between the two, not on the window being on screen.
        EXPECT_EQ(line->isVisibleTo(form), s.warned) << s.pin.toStdString();
        EXPECT_FALSE(line->text().contains(s.pin)) << "the warning never shows the code";
    }
    EXPECT_TRUE(form->saveButton()->isEnabled()) << "a weak code does not block";
    // Journal lookups start at this mark, so the body read below comes from this save.
    office.mark();
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(a.window));
    EXPECT_TRUE(toastShows(a.window, u"Agent mis à jour"_s));
    // The comparison is on the raw text, so the order of the keys counts too. The pin reads as
    // asterisks although 0000 was typed: this shows that a pin went along, not which one.
    EXPECT_EQ(
        lastBody(office, u"PATCH"_s, u"/v1/ops/direction/agents/ag-g01"_s),
        uR"({"name":"Aminata Koné","phone":"0707112233","role":"GUICHET","stationId":"st-adj","pin":"****","active":true})"_s);
}

// The signed-in agent opens their own row. The role is shown but locked, while station and access
// have no visible control at all; the saved body must then hold the name and phone alone, without
// role, stationId or active.
TEST(AgentsAdmin, EditingOneselfChangesNeitherRoleNorAccess) {
    Office office(u"DIR-001"_s, u"7036"_s);
    AgentsPage a(office);
    SettingsRow* me = rowTitled(a.page, u"Mireille Ehui"_s);
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->subtitle().contains(u"Toutes les gares"_s));
    me->tap();
    FormSheetState* form = topForm(a.window);
    ASSERT_TRUE(form);
    EXPECT_FALSE(fieldControl<ui::DropDown>(form, u"Rôle"_s)->isEnabled());
    // The lookup helpers skip hidden widgets, so null here means that the control is not shown.
    EXPECT_FALSE(flagSwitch(form, u"Accès autorisé"_s));
    EXPECT_FALSE(fieldControl<ui::DropDown>(form, u"Gare"_s));
    typeInto(form, u"Nom complet"_s, u"Mireille Ehui Kouamé"_s);
    office.mark();
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(a.window));
    EXPECT_EQ(lastBody(office, u"PATCH"_s, u"/v1/ops/direction/agents/ag-d01"_s),
              uR"({"name":"Mireille Ehui Kouamé","phone":"0707778899"})"_s);
}

TEST(AgentsAdmin, TheStationFilterNarrowsTheList) {
    Office office(u"DIR-001"_s, u"7036"_s);
    AgentsPage a(office);
    ui::DropDown* filter = a.page->filterMenu();
    // The row data being shown does not prove that the menu is filled, so the station entries are
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return filter->items().contains(u"Gagnoa"_s); }))
        << "every station, inactive ones too";
    choose(filter, u"Bouaké"_s);
    drainEvents(5);
    QStringList names;
    for (SettingsRow* r : rowsOf(a.page))
        names << r->title();
    // The lists are compared in order, so a change in the sorting of rows fails here as well.
    EXPECT_EQ(names, (QStringList{u"Serge Yao"_s, u"Fatou Bamba"_s}));
    // A station without agents must give the empty message rather than leave the previous rows,
    // and the next choice must bring all ten back.
    choose(filter, u"Gagnoa"_s);
    drainEvents(5);
    EXPECT_TRUE(rowsOf(a.page).isEmpty());
    EXPECT_TRUE(showsText(a.page, u"Aucun agent"_s));
    choose(filter, u"Toutes les gares"_s);
    drainEvents(5);
    EXPECT_EQ(rowsOf(a.page).size(), 10);
}

// A server that knows a role this version does not.
class UnknownRole : public testing::Test {
protected:
    // Preferences go to a temporary folder, secrets stay in memory and navigation is only
    // recorded, so the page runs without the installation's own data.
    UnknownRole()
        : scope({prefsProvider.overrideWithValue(
                     SettingsPrefs::open(dir.filePath(u"preferences.ini"_s))),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 apiConfigProvider.overrideWithValue(config()),
                 navigatorProvider.overrideWithValue(std::make_shared<RecordingNavigator>())}) {
        server.route("GET", u"/ops/direction/agents"_s,
                     StubReply::json(200, R"([{"id":"ag-x","matricule":"ADJ-A01",
                         "name":"Rose Gnagne","phone":"0707000001","role":"AUDITEUR",
                         "station":{"id":"st-1","name":"Abidjan Adjamé"},"active":true}])"));
        // Two stations, so that the test can move the agent from st-1 to st-2 while leaving the
        // role alone.
        server.route("GET", u"/ops/direction/stations"_s,
                     StubReply::json(200, R"([{"id":"st-1","code":"ADJ","name":"Abidjan Adjamé",
                         "city":"Abidjan"},{"id":"st-2","code":"BKE","name":"Bouaké",
                         "city":"Bouaké"}])"));
        server.route("PATCH", u"/ops/direction/agents/ag-x"_s, StubReply::json(200, "{}"));
    }
    ApiConfig config() {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        return c;
    }
    // The order of these members matters: they are built as declared, and building the scope
    // already calls server.baseUrl() through config() and dir.filePath(). With scope first, it
    // would use objects not yet constructed.
    StubServer server;
    QTemporaryDir dir;
    state::ProviderScope scope;
};

TEST_F(UnknownRole, IsShownAsReadAndNeverSentBack) {
    TestWindow window(1280);
    auto* page = new AgentsAdminScreen(scope);
    window.setContent(page);
    ASSERT_TRUE(waitUntil([&] { return rowTitled(page, u"Rose Gnagne"_s); }));
    SettingsRow* row = rowTitled(page, u"Rose Gnagne"_s);
    // The unknown role appears as the raw word from the server, in the place where a known one
    // would have its label.
    EXPECT_EQ(row->subtitle(), u"ADJ-A01 · AUDITEUR · Abidjan Adjamé · jamais connecté"_s);
    row->tap();
    FormSheetState* form = topForm(window);
    ASSERT_TRUE(form);
    auto* role = fieldControl<ui::DropDown>(form, u"Rôle"_s);
    ASSERT_TRUE(role);
    EXPECT_FALSE(role->isEnabled()) << "a role this version does not know cannot be changed";
    // With no entry selected, the form holds no role that could go out by mistake; a fallback to
    // the first entry would change the agent's role on save.
    EXPECT_EQ(role->currentIndex(), -1) << "not shown as a cashier";
    typeInto(form, u"Nom complet"_s, u"Rose Gnagne Aka"_s);
    // Changing name and station makes the save a real one, so the missing role key in the body
    // below means it was left out on purpose of the edit, not for want of changes.
    choose(fieldControl<ui::DropDown>(form, u"Gare"_s), u"Bouaké"_s);
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(window));
    const auto patches = server.requests("PATCH", u"/ops/direction/agents/ag-x"_s);
    // Exactly one request: a repeated save would otherwise go unseen, since only the first body is
    // read.
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(
        patches.front().body,
        QByteArray(
            R"({"name":"Rose Gnagne Aka","phone":"0707000001","stationId":"st-2","active":true})"));
}

} // namespace
