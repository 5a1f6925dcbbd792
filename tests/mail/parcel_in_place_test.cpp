// The parcel's page is made once per layout class: a new state of the parcel goes into the
// widgets already shown; another layout class makes the page anew where it was scrolled.

#include "core/locations.h"
#include "core/ops_repository.h"
#include "core/providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/page.h"
#include "features/mail/parcel_detail.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollBar>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

ui::PageScroll* shownPage(QWidget* screen) {
    for (auto* page : screen->findChildren<ui::PageScroll*>())
        if (page->isVisibleTo(screen))
            return page;
    return nullptr;
}

QString badgeOf(ui::PageScroll* page) {
    auto* header = page ? page->findChild<ui::PageHeader*>() : nullptr;
    auto* badge = header ? header->findChild<ui::StatusBadge*>() : nullptr;
    return badge ? badge->label() : QString();
}

TEST(ParcelInPlace, ANewStateKeepsThePageAndAnotherLayoutClassMakesItAnewWhereItWas) {
    AppFrame f(sharedStandin(), {1280, 480});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::courrier));
    auto* screen = f.open<ParcelDetailScreen>(loc::parcel(u"CL-4K7M2Q"_s));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return badgeOf(shownPage(screen)) == u"À expédier"_s; }));
    const QPointer<ui::PageScroll> page = shownPage(screen);
    const QPointer<ui::PageHeader> header = page->findChild<ui::PageHeader*>();
    const QPointer<QWidget> timeline = page->findChild<QWidget*>(u"timeline"_s);
    const QPointer<ui::IconButton> menu = screen->menuButton();
    ASSERT_TRUE(menu && timeline);

    // Cancelled from elsewhere, then a reload.
    run(f.scope.read(opsRepositoryProvider)
            ->send(OpsRepository::cancellationAttempt(screen->parcel()->id, u"Erreur"_s)));
    screen->refresh();
    ASSERT_TRUE(waitUntil([&] { return badgeOf(shownPage(screen)) == u"Annulé"_s; }, 10000));
    EXPECT_EQ(shownPage(screen), page.data());
    EXPECT_EQ(page->findChild<ui::PageHeader*>(), header.data());
    EXPECT_EQ(page->findChild<QWidget*>(u"timeline"_s), timeline.data());
    EXPECT_TRUE(menu) << "the menu button is hidden, not deleted";
    EXPECT_EQ(screen->menuButton(), nullptr);

    // Scrolled, then the phone's layout class: a page of its own, at the same place.
    QScrollBar* bar = page->verticalScrollBar();
    ASSERT_GE(bar->maximum(), 120);
    bar->setValue(120);
    f.resizeTo({400, 480});
    ASSERT_TRUE(waitUntil([&] { return !page; }));
    ui::PageScroll* phone = shownPage(screen);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(badgeOf(phone), u"Annulé"_s);
    EXPECT_TRUE(waitUntil([&] { return phone->verticalScrollBar()->value() == 120; }));
    f.control(u"/_standin/reset"_s, {});
}

} // namespace
