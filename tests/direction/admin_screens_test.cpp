// Pictures of the hub, every administration list and every form, in the three layout classes
// and both themes (saved under the test output folder, to be looked at), with the checks that
// hold in every one of them: the main action in view, titles not cut to nothing.

#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "direction/admin_fixture.h"
#include "features/direction/admin_agents.h"
#include "features/direction/admin_devices.h"
#include "features/direction/admin_fleet.h"
#include "features/direction/admin_hub.h"
#include "features/direction/admin_routes.h"
#include "features/direction/admin_stations.h"
#include "features/direction/brokers_admin.h"
#include "features/direction/rates_admin.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// One picture to take. `make` builds the page, `open` then brings it to the state wanted, and
// `form` tells the test which checks apply: those on the sheet, or none beyond the row widths when
// only the page content changes.
struct Shot {
    const char* name;
    std::function<QWidget*(state::ProviderScope&)> make;
    // Opens the form to picture over the page (nothing for the page alone).
    std::function<void(QWidget* page)> open = {};
    // Whether `open` opens a form (else it changes what the page shows).
    bool form = true;
};

// The same name also goes into the picture's file name, so two shots must not share one.
std::string shotName(const testing::TestParamInfo<Shot>& info) {
    return info.param.name;
}

// Tells when a page is ready to be pictured. A settings page knows its own state; any other page
// counts as ready once it has at least one row.
bool loaded(QWidget* page) {
    if (auto* p = qobject_cast<SettingsPageBase*>(page))
        return p->shown() == SettingsPageBase::Shown::data;
    return !rowsOf(page).isEmpty();
}

// Skips rows that cannot be tapped. If none can, nothing opens, and the caller fails when it looks
// for the form.
void openFirstRow(QWidget* page) {
    const QList<SettingsRow*> rows = rowsOf(page);
    ASSERT_FALSE(rows.isEmpty());
    for (SettingsRow* r : rows)
        if (r->isTappable()) {
            r->tap();
            return;
        }
}

// The cast is unchecked, so this may be used only for pages derived from `SettingsPageBase` that
// have an add button. Other shots find their button by its label.
void openAdd(QWidget* page) {
    click(static_cast<SettingsPageBase*>(page)->addButton());
}

// The makers are shared between shots of the same page, but every call builds a new page, so no
// shot sees a form left open by another.
QList<Shot> shots() {
    const auto stations = [](state::ProviderScope& s) { return new StationsAdminScreen(s); };
    const auto routes = [](state::ProviderScope& s) { return new RoutesAdminScreen(s); };
    const auto buses = [](state::ProviderScope& s) { return new BusesAdminScreen(s); };
    const auto staff = [](state::ProviderScope& s) { return new StaffAdminScreen(s); };
    const auto agents = [](state::ProviderScope& s) { return new AgentsAdminScreen(s); };
    const auto devices = [](state::ProviderScope& s) { return new DevicesAdminScreen(s); };
    const auto brokers = [](state::ProviderScope& s) { return new BrokersAdminScreen(s); };
    const auto rates = [](state::ProviderScope& s) { return new RatesAdminScreen(s); };
    return {
        {"hub", [](state::ProviderScope& s) { return new AdminHubScreen(s); }},
        {"stations", stations},
        {"station_new", stations, openAdd},
        {"station_edit", stations, openFirstRow},
        {"routes", routes},
        {"route_new", routes, openAdd},
        {"route_edit", routes, openFirstRow},
        {"buses", buses},
        {"bus_edit", buses, openFirstRow},
        {"staff", staff},
        {"staff_new", staff, openAdd},
        {"agents", agents},
        {"agent_new", agents, openAdd},
        {"agent_edit", agents, openFirstRow},
        {"devices", devices},
        {"device_authorize", devices,
         [](QWidget* page) { click(findButton(page, u"Autoriser"_s)); }},
        {"brokers", brokers},
        {"broker_edit", brokers, openFirstRow},
        {"rates", rates},
        {"rate_new", rates, [](QWidget* page) { click(findButton(page, u"Nouveau tarif"_s)); }},
        {"rate_edit", rates, openFirstRow},
        {"rates_parcels", rates,
         [](QWidget* page) {
             auto* screen = static_cast<RatesAdminScreen*>(page);
             // Segment 1 is the second tab, the one that holds the parcel grid.
             QTest::mouseClick(screen->tabs(), Qt::LeftButton, {},
                               screen->tabs()->segmentRect(1).center());
             // The grid does not exist until the tab has changed, hence the null check first. Its
             // texts and an enabled save button show that the prices have arrived; typing sooner
             // could be lost when they fill the boxes.
             ASSERT_TRUE(waitUntil([&] {
                 ParcelGridEditor* grid = screen->gridEditor();
                 return grid && grid->textsFor() && grid->saveButton()->isEnabled();
             }));
             drainEvents(5);
             // One price too low, to see how it is shown.
             typeInto(screen->gridEditor()->box({u"st-bke"_s, ParcelSize::petit}), u"50"_s);
         },
         false},
    };
}

class AdminScreens : public testing::TestWithParam<Shot> {};

// Each shot gives ten pictures, two themes by five widths. Window and page are new for each one,
// while the office, and so its server data, is shared by all ten.
TEST_P(AdminScreens, LookRightInEveryLayoutAndTheme) {
    const Shot& shot = GetParam();
    Office office(u"DIR-001"_s, u"7036"_s);
    // The theme belongs to one controller for the whole program, so it is remembered here and put
    // back at the end for the tests that follow.
    const ui::Brightness before = ui::ThemeController::instance().brightness();
    for (ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
        ui::ThemeController::instance().setBrightness(b);
        // The class name is only a label for messages, file names and the back link check; the
        // width alone decides the layout. Medium and expanded come twice, to see two widths of
        // each.
        for (auto [cls, width] :
             {std::pair{"compact", 360}, std::pair{"medium", 720}, std::pair{"medium", 900},
              std::pair{"expanded", 1280}, std::pair{"expanded", 1440}}) {
            TestWindow window(width, 900);
            QWidget* page = shot.make(office.scope);
            window.setContent(page);
            ASSERT_TRUE(waitUntil([&] { return loaded(page); })) << cls;
            drainEvents(5); // the rows just made are shown by the next turns of the loop
            // Three kinds of shot: a changed page, which gets no check of its own here, a form
            // over the page, and the page alone.
            if (shot.open && !shot.form) {
                shot.open(page);
            } else if (shot.open) {
                shot.open(page);
                FormSheetState* form = topForm(window);
                ASSERT_TRUE(form) << cls;
                // The save button is in view and wide enough to read.
                ui::Button* save = form->saveButton();
                // The button's rectangle is moved into window coordinates, so that a button pushed
                // below the 900 pixel height or past the side is caught.
                const QRect inWindow(save->mapTo(window.widget(), QPoint(0, 0)), save->size());
                EXPECT_TRUE(window.widget()->rect().contains(inWindow)) << cls;
                EXPECT_GE(save->width(), save->minimumSizeHint().width()) << cls;
                EXPECT_TRUE(form->hasFocus() || form->isAncestorOf(QApplication::focusWidget()))
                    << "the first field takes the keyboard";
            } else if (auto* p = qobject_cast<SettingsPageBase*>(page)) {
                // Compact pages lead back to the hub; the others have no back link.
                EXPECT_EQ(p->header()->backLink() != nullptr, std::string(cls) == "compact");
                // Not every page has an add button, so it is checked only where there is one.
                if (ui::Button* add = p->addButton()) {
                    const QRect at(add->mapTo(window.widget(), QPoint(0, 0)), add->size());
                    EXPECT_TRUE(window.widget()->rect().contains(at)) << cls;
                }
            }
            // Under a form this still measures the rows of the page behind it. At 360 pixels wide,
            // more than 200 must be left for each row.
            for (SettingsRow* r : rowsOf(page))
                EXPECT_GT(r->width(), 200) << cls;
            // Gives names such as "admin-station_new-dark-compact-360.png". The width is needed
            // because a class name can come twice for the same theme.
            window.shoot(QStringLiteral("admin-%1-%2-%3-%4.png")
                             .arg(QString::fromLatin1(shot.name),
                                  b == ui::Brightness::dark ? u"dark"_s : u"light"_s,
                                  QString::fromLatin1(cls), QString::number(width)));
        }
    }
    ui::ThemeController::instance().setBrightness(before);
}

INSTANTIATE_TEST_SUITE_P(Direction, AdminScreens, testing::ValuesIn(shots()), shotName);

} // namespace
