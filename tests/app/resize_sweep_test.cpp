// Every screen an agent reaches, signed in with its role, survives the window crossing the
// layout bounds back and forth in both themes: pages that rebuild on a new layout class must
// never leave a widget reached after its deletion (run under AddressSanitizer too).

#include "core/locations.h"
#include "core/printing/ticket_printer.h"
#include "core/theme_mode.h"
#include "core/widgets/states.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

struct SweepCase {
    const char* name;
    test::DemoAgent agent;
    QStringList locations;
};

std::string nameOf(const testing::TestParamInfo<SweepCase>& info) {
    return info.param.name;
}

const SweepCase kCases[] = {
    {"guichet",
     agents::guichetOpen,
     {loc::home(), loc::departures(), loc::departure(u"dep-04"_s), loc::sell(u"dep-04"_s),
      loc::sell(u"dep-07"_s), loc::sellPick(), loc::history(), loc::bookings(), loc::cash(),
      loc::reports(), loc::settings(), loc::mail(), loc::mailNew(), loc::parcel(u"CL-4K7M2Q"_s),
      loc::hold(), loc::departureHold(u"dep-04"_s), loc::mailLoad(u"dep-04"_s)}},
    // A closed drawer: the cash screen and the sale show their notice.
    {"guichetClosed", agents::guichet, {loc::cash(), loc::sell(u"dep-04"_s)}},
    {"controleur",
     agents::controleur,
     {loc::home(), loc::control(), loc::departure(u"dep-03"_s),
      loc::departureControl(u"dep-03"_s)}},
    {"soute", agents::bagagiste, {loc::hold(), loc::departureHold(u"dep-03"_s)}},
    {"courrier", agents::courrier, {loc::mail(), loc::mailArrival(u"dep-08"_s)}},
    {"chefGare",
     agents::chefGare,
     {loc::home(), loc::departure(u"dep-03"_s), loc::managementReports(),
      loc::managementReport(u"summary"_s)}},
    {"direction",
     agents::direction,
     {loc::home(), loc::admin(), loc::adminRoutes(), loc::adminStations(), loc::adminBuses(),
      loc::adminStaff(), loc::adminAgents(), loc::adminDevices(), loc::adminRates(),
      loc::adminBrokers()}},
};

// Each width crosses a bound from the one before, down and back up; the short window is the
// one whose height moves the pages' scroll bars in and out.
const QSize kSweep[] = {{1440, 900}, {1100, 800}, {720, 800},  {360, 740}, {720, 800},
                        {1100, 800}, {1440, 900}, {1280, 700}, {720, 700}, {1280, 800}};

bool loading(QWidget* page) {
    for (auto* rows : page->findChildren<ui::LoadingRows*>())
        if (rows->isVisibleTo(page))
            return true;
    return false;
}

class ResizeSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(ResizeSweep, EveryScreenKeepsItsPageAcrossTheLayoutBoundsInBothThemes) {
    const SweepCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(c.agent));
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        run(f.scope.notifier(themeModeProvider)->set(mode));
        for (const QString& location : c.locations) {
            SCOPED_TRACE(QString(location + (mode == ThemeMode::dark ? u" dark"_s : u" light"_s))
                             .toStdString());
            f.resizeTo({1280, 800});
            QWidget* before = f.page();
            const bool there = f.router().location() == location;
            f.router().go(location);
            ASSERT_TRUE(waitUntil([&] {
                return f.router().location() == location && f.page() &&
                       (there || f.page() != before);
            })) << "the route did not show its page";
            const QPointer<QWidget> page = f.page();
            // Its data in, so that the rebuilds on a new layout class are the full ones.
            waitUntil([&] { return page && !loading(page); }, 3000);
            for (const QSize size : kSweep) {
                f.resizeTo(size);
                ASSERT_TRUE(page) << "the page went at " << size.width() << "x" << size.height();
                ASSERT_EQ(f.page(), page.data());
                ASSERT_EQ(f.router().location(), location);
                EXPECT_FALSE(page->visibleRegion().isEmpty()) << size.width();
            }
            EXPECT_TRUE(f.window->shell() != nullptr) << "signed out";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, ResizeSweep, testing::ValuesIn(kCases), nameOf);

} // namespace
