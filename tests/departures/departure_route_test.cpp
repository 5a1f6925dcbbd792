// The departure page as its agents reach it through the route table: under the header, the
// banner of the parcels waiting for the coach, for the roles that load parcels, leading to the
// coach's parcel loading.

#include "core/cargo_control_providers.h"
#include "core/locations.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "features/departures/departure_detail_screen.h"
#include "features/departures/seat_map_view.h"
#include "features/mail/parcel_scan.h"
#include "features/mail/transfer_banner.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/route_pictures.h"
#include "support/window.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The page of `departure` opened by `agent`, once its header is shown.
DepartureDetailScreen* openDeparture(AppFrame& f, const QString& departure) {
    auto* page = f.open<DepartureDetailScreen>(loc::departure(departure));
    if (!page || !waitUntil([&] { return page->header() && page->header()->isVisible(); }, 8000))
        return nullptr;
    return page;
}

// The banner the page shows, once its proposal had time to come; null when none shows.
TransferBanner* shownBanner(DepartureDetailScreen* page, int waitMs) {
    TransferBanner* found = nullptr;
    waitUntil(
        [&] {
            found = nullptr;
            for (TransferBanner* b : page->findChildren<TransferBanner*>())
                if (b->isVisibleTo(page->window()) && !b->title().isEmpty())
                    found = b;
            return found != nullptr;
        },
        waitMs);
    return found;
}

struct BannerCase {
    const char* name;
    test::DemoAgent agent;
    QString departure;
    QString title; // empty: no banner
};

class DepartureBanner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(DepartureBanner, ShowsTheParcelsWaitingForTheCoachToThoseWhoLoadThem) {
    const BannerCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(c.agent));
    DepartureDetailScreen* page = openDeparture(f, c.departure);
    ASSERT_NE(page, nullptr);
    TransferBanner* banner = shownBanner(page, c.title.isEmpty() ? 1500 : 8000);
    if (c.title.isEmpty()) {
        EXPECT_EQ(banner, nullptr) << banner->title().toStdString();
        return;
    }
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->title(), c.title);
    EXPECT_TRUE(page->transferBannerSlot()->isAncestorOf(banner));
    // Right under the header, above the figures.
    drainEvents();
    const int headerBottom = page->header()->mapTo(page, QPoint(0, page->header()->height())).y();
    const int bannerTop = banner->mapTo(page, QPoint(0, 0)).y();
    EXPECT_GE(bannerTop, headerBottom);
    for (ui::Metric* m : page->findChildren<ui::Metric*>())
        EXPECT_GT(m->mapTo(page, QPoint(0, 0)).y(), bannerTop);
    f.shoot(f.window.get(), u"departure-route-banner-"_s + QString::fromLatin1(c.name));

    ASSERT_NE(banner->loadButton(), nullptr);
    click(banner->loadButton());
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<ParcelLoadScreen*>(f.page()) != nullptr; }));
    EXPECT_EQ(f.router().location(), loc::mailLoad(c.departure));
}

INSTANTIATE_TEST_SUITE_P(
    Roles, DepartureBanner,
    ::testing::Values(
        BannerCase{"chefGare", agents::chefGare, u"dep-07"_s, u"2 colis prêt(s) pour ce car"_s},
        BannerCase{"guichet", agents::guichet, u"dep-03"_s, u"1 colis prêt(s) pour ce car"_s},
        BannerCase{"courrier", agents::courrier, u"dep-07"_s, u"2 colis prêt(s) pour ce car"_s},
        BannerCase{"controleur", agents::controleur, u"dep-07"_s, {}},
        BannerCase{"departedCoach", agents::chefGare, u"dep-02"_s, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's widgets live from one state to the next: a reload, a new value of the departure
// and a new seat map leave every pointer taken before valid and the same, the passengers'
// table included; only a change of layout class makes them again.
TEST(DepartureRoute, StateChangesKeepTheWidgetsALayoutChangeRemakesThem) {
    Office counter(agents::controleur.matricule, agents::controleur.pin);
    AppFrame f(sharedStandin(), {1280, 1600});
    ASSERT_TRUE(f.signIn(agents::chefGare));
    DepartureDetailScreen* page = openDeparture(f, u"dep-03"_s);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->seatPlan()->mapView() != nullptr; }, 8000));
    drainEvents();
    const auto row = [&](const QString& label) -> ui::KeyValue* {
        for (ui::KeyValue* kv : page->findChildren<ui::KeyValue*>())
            if (kv->labelLabel()->text() == label && kv->isVisibleTo(page))
                return kv;
        return nullptr;
    };
    ASSERT_NE(row(u"Contrôle"_s), nullptr);
    auto* grid = page->passengers()->findChild<ui::DataGrid*>();
    ASSERT_NE(grid, nullptr);
    const QList<QPointer<QObject>> parts = {page->header(),
                                            page->seatPlan(),
                                            page->passengers(),
                                            grid,
                                            row(u"Contrôle"_s),
                                            findButton(page, u"Vendre"_s),
                                            page->seatPlan()->mapView()};
    const auto sameParts = [&] {
        for (const QPointer<QObject>& p : parts)
            if (!p)
                return false;
        return parts[0] == page->header() && parts[1] == page->seatPlan() &&
               parts[2] == page->passengers() &&
               parts[3] == page->passengers()->findChild<ui::DataGrid*>() &&
               parts[4] == row(u"Contrôle"_s) && parts[6] == page->seatPlan()->mapView();
    };
    const auto objects = [&] { return page->findChildren<QObject*>().size(); };
    const qsizetype before = objects();

    page->refresh();
    ASSERT_TRUE(waitUntil([&] {
        return !f.scope.read(departureProvider(u"dep-03"_s)).isLoading() &&
               !f.scope.read(seatMapProvider(u"dep-03"_s)).isLoading();
    }));
    drainEvents(5);
    EXPECT_TRUE(sameParts());
    EXPECT_EQ(objects(), before) << "a reload of the same values makes nothing";

    // A passenger boards: the departure's figures and the seat map change in place.
    std::optional<BoardPassenger> waiting;
    for (const BoardPassenger& p : run(counter.repo()->boarding(u"dep-03"_s)).passengers)
        if (!p.boarded && p.balance < 1)
            waiting = p;
    ASSERT_TRUE(waiting);
    const QString control = row(u"Contrôle"_s)->valueLabel()->text();
    run(counter.repo()->checkIn(u"dep-03"_s, waiting->code));
    page->refresh();
    ASSERT_TRUE(waitUntil([&] { return row(u"Contrôle"_s)->valueLabel()->text() != control; }));
    drainEvents(5);
    EXPECT_TRUE(sameParts());

    // The compact class makes the page again, for the same departure.
    f.resizeTo({400, 1600});
    drainEvents(5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return !parts[0] && page->header(); }));
    EXPECT_FALSE(parts[3]) << "the table gave way to the list";
    EXPECT_EQ(page->shownDeparture()->id, u"dep-03"_s);
    EXPECT_TRUE(findButton(page, u"Vendre"_s));
    EXPECT_EQ(page->header()->titleLabel()->text(),
              u"Départ 3 · "_s + page->shownDeparture()->toCity);
}

// An open departure as the station chief sees it and a departed one, through the route.
TEST(DepartureRoute, Pictures) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::chefGare));
    const auto departure = [&](const QString& id) -> QWidget* {
        DepartureDetailScreen* page = openDeparture(f, id);
        if (!page || !waitUntil([&] { return page->seatPlan()->mapView() != nullptr; }, 8000))
            return nullptr;
        return page;
    };
    shootRoute(
        f, u"detail-open"_s, [&] { return departure(u"dep-03"_s); }, 3400);
    shootRoute(
        f, u"detail-gone"_s, [&] { return departure(u"dep-02"_s); }, 3400);
}

} // namespace
