// The direction's figures through the route table over a server that answers a year of days
// and five hundred agents: one strip of painted day bars, scrolled to its last days, with each
// day's label, share and tooltip's text; the first twelve agents; the period still asks for its
// days; a resize across the layout classes rebuilds the figures without a crash.

#include "core/format.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/form.h"
#include "core/widgets/hscroll.h"
#include "features/direction/dashboard_screen.h"
#include "support/long_answers.h"
#include "support/stub_frame.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

class YearFigures : public ::testing::Test {
protected:
    YearFigures()
        : desk("DIRECTION") {
        desk.server.route("GET", u"/ops/direction/stations"_s, StubReply::json(200, "[]"));
        desk.server.route("GET", u"/ops/direction/dashboard"_s,
                          StubReply::json(200, dashboardAnswer({.days = 365, .agents = 500})));
    }
    // The home page of the direction, on its figures.
    DashboardScreen* openFigures() {
        EXPECT_TRUE(desk.signIn());
        auto* screen = qobject_cast<DashboardScreen*>(desk.frame.page());
        if (!screen)
            return nullptr;
        SegmentedBase* view = screen->viewControl();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->segmentRect(1).center());
        EXPECT_TRUE(waitUntil([&] { return bars(screen) != nullptr; }, 10000));
        drainEvents(5);
        return screen;
    }
    static DayBars* bars(DashboardScreen* screen) {
        return screen->body() ? screen->body()->findChild<DayBars*>() : nullptr;
    }

    StubFrame desk;
};

TEST_F(YearFigures, AYearIsOneStripOfDaysScrolledToItsLastDays) {
    DashboardScreen* screen = openFigures();
    ASSERT_TRUE(screen);
    DayBars* strip = bars(screen);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->dayCount(), 365);
    EXPECT_EQ(strip->barWidth(), 16);
    EXPECT_TRUE(strip->findChildren<QWidget*>().isEmpty()) << "the days are painted";
    const QDate first(2025, 3, 1);
    EXPECT_EQ(strip->label(0), u"1"_s);
    EXPECT_EQ(strip->label(364), QString::number(first.addDays(364).day()));
    // Day 364: income 400000 + (364 × 7919) mod 250000, tickets and other by the same rule.
    const qint64 income = 400000 + (364 * 7919) % 250000;
    EXPECT_EQ(strip->toolTipOf(364), format::longDate(QDateTime(first.addDays(364), QTime(12, 0))) +
                                         u'\n' + format::money(income) + u" · "_s +
                                         QString::number(120 + 364 % 40) + u" passagers"_s);
    qint64 scale = 0;
    for (int i = 0; i < 365; ++i)
        scale = std::max<qint64>(scale, 400000 + (i * 7919) % 250000);
    EXPECT_DOUBLE_EQ(strip->segments(364).first,
                     qreal(300000 + (364 * 7919) % 150000) * DayBars::kHeight / qreal(scale));

    // The strip opens on its last days, whose tooltip is the day's.
    auto* scroll = qobject_cast<HScroll*>(strip->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0) << "a year is wider than the window";
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), scroll->horizontalScrollBar()->maximum());
    const QRect last = strip->columnRect(364);
    EXPECT_TRUE(strip->visibleRegion().contains(last.center()));
    EXPECT_EQ(strip->columnAt(last.center().x()), 364);
    EXPECT_EQ(strip->columnAt(last.left() - 1), 363);

    // Twelve of the five hundred agents.
    bool twelve = false;
    for (DataGrid* g : screen->body()->findChildren<DataGrid*>())
        twelve = twelve || (g->columns().size() == 3 && g->rowCount() == 12);
    EXPECT_TRUE(twelve);
}

TEST_F(YearFigures, AWeekHasWideBarsLabelledByDayAndThePeriodAsksForItsDays) {
    desk.server.route("GET", u"/ops/direction/dashboard"_s,
                      StubReply::json(200, dashboardAnswer({.days = 7})));
    DashboardScreen* screen = openFigures();
    ASSERT_TRUE(screen);
    DayBars* strip = bars(screen);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->barWidth(), 44);
    EXPECT_EQ(strip->label(0), u"1 mars"_s);
    // Seven columns fill no window: they stand at the strip's right end.
    EXPECT_EQ(strip->columnRect(6).right(), strip->width() - 1);

    const int asked = desk.server.count("GET", u"/ops/direction/dashboard"_s);
    SegmentedBase* period = screen->periodControl();
    QTest::mouseClick(period, Qt::LeftButton, {}, period->segmentRect(2).center()); // 30 jours
    ASSERT_TRUE(waitUntil(
        [&] { return desk.server.count("GET", u"/ops/direction/dashboard"_s) == asked + 1; }));
    const auto calls = desk.server.requests("GET", u"/ops/direction/dashboard"_s);
    const QUrlQuery q(calls.back().query);
    const QDate from = QDate::fromString(q.queryItemValue(u"from"_s), Qt::ISODate);
    const QDate to = QDate::fromString(q.queryItemValue(u"to"_s), Qt::ISODate);
    EXPECT_EQ(from.daysTo(to), 29);
}

TEST_F(YearFigures, AResizeAcrossTheLayoutClassesRebuildsTheFigures) {
    DashboardScreen* screen = openFigures();
    ASSERT_TRUE(screen);
    for (const int width : {700, 1100, 719, 721, 1099, 1101, 360, 1280}) {
        SCOPED_TRACE(width);
        desk.frame.resizeTo({width, 900});
        ASSERT_TRUE(waitUntil([&] { return bars(screen) != nullptr; }));
        EXPECT_EQ(bars(screen)->dayCount(), 365);
    }
}

} // namespace
